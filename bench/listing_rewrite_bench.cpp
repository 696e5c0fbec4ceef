// The listing rewrite over many listings: 25 directories of nine listings,
// each of 60 entries with a description, continuation lines and some old
// count lines,
// through the real path (shared open, 20480-byte buffer, whole-line
// reading, store lookups, the new listing written and, when it differs,
// put in the old one's place with its fsyncs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/store_file.h"
#include "listing/listing_annotator.h"
#include "platform/posix_platform.h"
#include "run/run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDirectories = 25;
constexpr int kListingsPerDirectory = 9;
constexpr int kListings = kDirectories * kListingsPerDirectory;
constexpr int kEntriesPerListing = 60;

// The real host, but quiet: a terminal redraw is not what is measured.
class QuietPlatform : public dtw::PosixPlatform {
 public:
  using PosixPlatform::PosixPlatform;
  bool stdoutIsTerminal() override { return false; }
};

std::string nameOf(int i) {
  static const char* kExtensions[] = {".ZIP", ".ARJ", ".LZH", ".TXT", ".EXE"};
  return "FILE" + std::to_string(i) + kExtensions[i % 5];
}

std::string listingText(int listing, std::mt19937& rng) {
  std::string text = ".-----------------------------------------------------------\r\n";
  text += ". Files of area " + std::to_string(listing) + "\r\n\r\n";
  text += "----- Utilities -----\r\n\r\n";
  for (int e = 0; e < kEntriesPerListing; ++e) {
    std::string name = nameOf(listing * kEntriesPerListing + e);
    text += name + std::string(14 - name.size(), ' ') + std::to_string(1000 + rng() % 900000) +
            "  03-01-94  A file of the board with a description of its own\r\n";
    for (unsigned more = rng() % 4; more > 0; --more) {
      text += "                            more about what the file holds\r\n";
    }
    if (rng() % 5 == 0) text += " [DL: " + std::to_string(rng() % 40) + "]\r\n";
  }
  text += ".-----------------------------------------------------------\r\n";
  return text;
}

dtw::DownloadRecord recordOf(const std::string& name, std::int16_t downloads) {
  return dtw::makeDownloadRecord(name, downloads, 1);
}

struct Listings {
  fs::path folder;
  std::vector<std::string> pristine;
  std::uint64_t bytes = 0;

  Listings() {
    std::string pattern = (fs::temp_directory_path() / "dtw-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    for (int d = 0; d < kDirectories; ++d) fs::create_directories(folder / directoryOf(d));
    std::mt19937 rng(11);
    for (int i = 0; i < kListings; ++i) pristine.push_back(listingText(i, rng));
    putBack();
    for (const std::string& text : pristine) bytes += text.size();
  }
  ~Listings() { fs::remove_all(folder); }

  static std::string directoryOf(int d) { return "AREA" + std::to_string(d); }
  static fs::path listingPath(int i) {
    return fs::path(directoryOf(i / kListingsPerDirectory)) /
           ("DIR" + std::to_string(i % kListingsPerDirectory + 1) + ".TXT");
  }
  void putBack() {
    for (int i = 0; i < kListings; ++i) {
      std::ofstream out(folder / listingPath(i), std::ios::binary | std::ios::trunc);
      out.write(pristine[static_cast<std::size_t>(i)].data(),
                static_cast<std::streamsize>(pristine[static_cast<std::size_t>(i)].size()));
    }
  }
  // A store where half the listed files were downloaded, each `bump` more
  // times than its base count.
  void writeStore(int bump) {
    std::string store;
    for (int i = 0; i < kListings * kEntriesPerListing; i += 2) {
      dtw::DownloadRecord r = recordOf(nameOf(i), static_cast<std::int16_t>(1 + i % 50 + bump));
      store.append(reinterpret_cast<const char*>(r.data()), r.size());
    }
    std::ofstream out(folder / "DW-FILE.DAT", std::ios::binary | std::ios::trunc);
    out.write(store.data(), static_cast<std::streamsize>(store.size()));
  }
  void annotateAll() {
    QuietPlatform host(folder.string());
    auto run = std::make_unique<dtw::Run>(host);
    run->store.bind(run->context, "DW-FILE.DAT");
    for (int d = 0; d < kDirectories; ++d) {
      for (int j = 1; j <= kListingsPerDirectory; ++j) {
        dtw::ListingWalk walk;
        dtw::annotateListing(run->context, run->store, directoryOf(d) + "\\", j, walk);
        dtw::commitListings(run->context, run->store, walk);
      }
    }
    benchmark::DoNotOptimize(run->context.spinner.phase);
  }
};

Listings& listings() {
  static Listings instance;
  return instance;
}

// Listings already annotated with the store's counts: every line is read,
// classified, looked up and written to DIR<j>.NEW, which then goes again.
void BM_RewriteUnchanged(benchmark::State& state) {
  Listings& l = listings();
  l.putBack();
  l.writeStore(0);
  l.annotateAll();
  for (auto _ : state) l.annotateAll();
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::uint64_t>(state.iterations()) * l.bytes));
}
BENCHMARK(BM_RewriteUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every listing gets new counts: each one is replaced, its new file
// fsynced before the rename and its directory after it.
void BM_RewriteChanged(benchmark::State& state) {
  Listings& l = listings();
  l.putBack();
  int bump = 0;
  for (auto _ : state) {
    state.PauseTiming();
    l.writeStore(++bump % 2);
    state.ResumeTiming();
    l.annotateAll();
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::uint64_t>(state.iterations()) * l.bytes));
}
BENCHMARK(BM_RewriteChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
