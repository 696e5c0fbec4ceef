// The node scan over a large board: ten logs of about 8 MB each, through the
// real scan path (shared open, 20480-byte buffer, line reading, parser,
// tally, commit). DTW_BENCH_LOGS names a folder to keep the logs in (for
// comparing with cat); otherwise they live in a temporary folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "counting/node_scan.h"
#include "formats/marker_file.h"
#include "platform/posix_platform.h"
#include "run/run.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLogBytes = 8 * 1024 * 1024;

// The real host, but quiet: a terminal redraw is not what is measured.
class QuietPlatform : public dtw::PosixPlatform {
 public:
  using PosixPlatform::PosixPlatform;
  bool stdoutIsTerminal() override { return false; }
};

std::string stampOf(std::chrono::sys_seconds at) {
  auto day = std::chrono::floor<std::chrono::days>(at);
  std::chrono::year_month_day date{day};
  std::chrono::hh_mm_ss time{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// A node's log as the board writes it: a stamp, the caller, what happened.
void writeLog(const fs::path& path, unsigned seed) {
  std::mt19937 rng(seed);
  const char* callers[] = {"Ann Caller", "Bob Smith", "Sundowner", "The Sysop", "Eve Hacker"};
  std::string names[400];
  for (std::size_t i = 0; i < std::size(names); ++i) {
    names[i] = "FILE" + std::to_string(i) + (i % 3 == 0 ? ".ZIP" : i % 3 == 1 ? ".ARJ" : ".LZH");
  }
  std::chrono::sys_seconds at = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1};
  std::string bytes;
  bytes.reserve(kLogBytes + 256);
  while (bytes.size() < kLogBytes) {
    at += std::chrono::seconds(1 + rng() % 30);
    bytes += stampOf(at);
    bytes += ' ';
    bytes += callers[rng() % std::size(callers)];
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        bytes += " down " + names[rng() % std::size(names)] +
                 " conf:" + std::to_string(rng() % 40) +
                 " cps:" + std::to_string(900 + rng() % 3000) + " bytes:" + std::to_string(rng());
        break;
      case 5:
      case 6:
        bytes += " up " + names[rng() % std::size(names)] + " conf:3 cps:2100";
        break;
      case 7:
        bytes += " logged on at 14400 bps, node time 60 minutes";
        break;
      case 8:
        bytes += " looked for a download of " + names[rng() % std::size(names)];
        break;
      default:
        bytes += " logged off";
    }
    bytes += "\r\n";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Board {
  fs::path folder;
  bool temporary = false;
  std::uint64_t logBytes = 0;

  Board() {
    if (const char* keep = std::getenv("DTW_BENCH_LOGS"); keep != nullptr && *keep != '\0') {
      folder = keep;
    } else {
      std::string pattern = (fs::temp_directory_path() / "dtw-bench-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      folder = pattern;
      temporary = true;
    }
    fs::create_directories(folder / "BBS");
    for (int node = 0; node < dtw::kNodeCount; ++node) {
      fs::path log = folder / "BBS" / ("udlog" + std::to_string(node) + ".txt");
      if (!fs::exists(log)) writeLog(log, static_cast<unsigned>(node) + 1);
      logBytes += fs::file_size(log);
    }
  }
  ~Board() {
    if (temporary) fs::remove_all(folder);
  }
  void forgetCounts() {
    fs::remove(folder / "DW-FILE.DAT");
    fs::remove(folder / dtw::kMarkerFileName);
  }
  void scanAllNodes() {
    QuietPlatform host(folder.string());
    auto run = std::make_unique<dtw::Run>(host);
    run->homeDirectory = "BBS\\";
    run->store.bind(run->context, "DW-FILE.DAT");
    dtw::ScannedLogs scanned;
    for (int node = 0; node < dtw::kNodeCount; ++node) {
      dtw::scanNode(run->context, run->store, run->homeDirectory, node, scanned);
    }
    benchmark::DoNotOptimize(run->store.records().size());
  }
};

Board& board() {
  static Board instance;
  return instance;
}

// Every line of every log counted: no markers yet.
void BM_CountWholeLogs(benchmark::State& state) {
  Board& b = board();
  for (auto _ : state) {
    state.PauseTiming();
    b.forgetCounts();
    state.ResumeTiming();
    b.scanAllNodes();
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::uint64_t>(state.iterations()) * b.logBytes));
}
BENCHMARK(BM_CountWholeLogs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The nightly case on a board with nothing new: every log is read to its end
// looking for the marker, and nothing is counted.
void BM_NothingNew(benchmark::State& state) {
  Board& b = board();
  b.forgetCounts();
  b.scanAllNodes();
  for (auto _ : state) b.scanAllNodes();
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::uint64_t>(state.iterations()) * b.logBytes));
}
BENCHMARK(BM_NothingNew)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes through the same buffer, no lines.
void BM_ReadOnly(benchmark::State& state) {
  Board& b = board();
  QuietPlatform host(b.folder.string());
  std::array<std::uint8_t, 20480> buffer{};
  for (auto _ : state) {
    for (int node = 0; node < dtw::kNodeCount; ++node) {
      dtw::OpenResult opened = host.openFile("BBS\\udlog" + std::to_string(node) + ".txt", 0x40);
      if (!opened.status.ok()) std::abort();
      while (host.readFile(opened.handle, buffer).count > 0) {
      }
      host.closeFile(opened.handle);
    }
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::uint64_t>(state.iterations()) * b.logBytes));
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
