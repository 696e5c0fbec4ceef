// The count store's index at the boards' sizes: the downloads of a night
// counted in memory (what the node scan asks of the store per download
// line), and the listings' lookups, exact and case-blind. The argument is
// the number of distinct names: 3,125, 12,500, 50,000 and 200,000, the
// small, medium, large and four-times-large boards. Each name is
// downloaded 30 times on average, half of the downloads spread evenly over
// all names, half piled onto a few popular ones, as on those boards.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/stage_context.h"
#include "platform/posix_platform.h"
#include "store/count_store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDownloadsPerName = 30;

// Distinct 8.3 names in upper case, in a fixed order for a given count.
std::vector<std::string> namesOf(std::size_t count) {
  std::mt19937_64 rng(count);
  const char* extensions[] = {".ZIP", ".ARJ", ".EXE", ".TXT", ".LZH", ".QWK"};
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Letters, then the number that makes it distinct, in at most 8.
    std::string number = std::to_string(i);
    std::string name;
    for (std::size_t letters = 2 + rng() % 4; letters > 0 && name.size() + number.size() < 8;
         --letters) {
      name += static_cast<char>('A' + rng() % 26);
    }
    names.push_back(name + number + extensions[rng() % std::size(extensions)]);
  }
  return names;
}

// A night's downloaded names one after the other, as the log lines bring
// them: read in order, as a scan reads its lines.
struct Download {
  std::array<char, 15> text{};
  std::uint8_t size = 0;
  std::string_view name() const { return {text.data(), size}; }
};

std::vector<Download> downloadsOf(const std::vector<std::string>& names) {
  std::mt19937_64 rng(names.size() + 1);
  std::vector<Download> order(names.size() * kDownloadsPerName);
  for (Download& download : order) {
    const std::string& name = names[rng() % 2 ? rng() % names.size() : rng() % 20];
    std::copy(name.begin(), name.end(), download.text.begin());
    download.size = static_cast<std::uint8_t>(name.size());
  }
  return order;
}

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "dtw-store-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
};

// Every download of a night counted into an empty store, the names new to
// it appended in the order first counted, then settled.
void BM_CountNames(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> names = namesOf(count);
  std::vector<Download> order = downloadsOf(names);
  Folder folder;
  dtw::PosixPlatform host(folder.path.string());
  auto context = std::make_unique<dtw::StageContext>(host);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(folder.path / "DW-FILE.DAT");
    dtw::CountStore store;
    store.bind(*context, "DW-FILE.DAT");
    store.ensureExists();
    state.ResumeTiming();
    for (const Download& download : order) {
      store.countDownloads(download.name(), 1);
    }
    benchmark::DoNotOptimize(store.settleCounts().size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(order.size()));
}
BENCHMARK(BM_CountNames)
    ->Arg(3125)
    ->Arg(12500)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

// The lookups of listings twice as long as the store: every name once as
// counted, once in lower case (the case-blind fallback), and as many names
// again that no record has in any case. With `ahead` nonzero, as a listing
// is annotated: `ahead` entries at a time (a read buffer's worth) are
// prefetched before they are looked up.
void listingLookups(benchmark::State& state, std::size_t ahead) {
  auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> names = namesOf(count);
  std::vector<std::string> entries;
  for (const std::string& name : names) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    entries.push_back(name);
    entries.push_back(lower);
    entries.push_back(name.substr(0, name.size() - 1) + "#");
  }
  std::shuffle(entries.begin(), entries.end(), std::mt19937_64(count));
  std::vector<std::string_view> views(entries.begin(), entries.end());
  Folder folder;
  dtw::PosixPlatform host(folder.path.string());
  auto context = std::make_unique<dtw::StageContext>(host);
  dtw::CountStore store;
  store.bind(*context, "DW-FILE.DAT");
  for (const std::string& name : names) store.countDownloads(name, 1);
  store.writeSettledRecords(store.settleCounts());
  for (auto _ : state) {
    // A new run's store: the index by folded name is made by its first
    // case-blind lookup, as in a run.
    state.PauseTiming();
    dtw::CountStore fresh;
    fresh.bind(*context, "DW-FILE.DAT");
    fresh.countFiles();
    state.ResumeTiming();
    std::int64_t found = 0;
    std::size_t piece = ahead == 0 ? views.size() : ahead;
    for (std::size_t at = 0; at < views.size(); at += piece) {
      std::span<const std::string_view> these =
          std::span(views).subspan(at, std::min(piece, views.size() - at));
      if (ahead != 0 && fresh.fetchesEntriesAhead()) fresh.prefetchEntries(these);
      for (std::string_view entry : these) {
        found += fresh.lookupEntryDownloads(entry);
      }
    }
    if (found != static_cast<std::int64_t>(2 * count)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}

void BM_ListingLookups(benchmark::State& state) {
  listingLookups(state, 0);
}
BENCHMARK(BM_ListingLookups)
    ->Arg(3125)
    ->Arg(12500)
    ->Arg(50000)
    ->Arg(200000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// A 20 KiB read buffer of a listing holds about 90 entries.
void BM_ListingLookupsAhead(benchmark::State& state) {
  listingLookups(state, 90);
}
BENCHMARK(BM_ListingLookupsAhead)
    ->Arg(3125)
    ->Arg(12500)
    ->Arg(50000)
    ->Arg(200000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
