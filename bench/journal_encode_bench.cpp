// The journal of a first run's commit: every record of a large board's
// store is new, so the one node's journal holds them all. The argument is
// the number of records journalled (12,500 and 50,000: the medium and the
// large board's first night). Encoded whole, and in the 64 KiB pieces a
// commit writes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/journal_file.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"

namespace {

struct FirstRunStore {
  std::vector<dtw::DownloadRecord> records;
  std::vector<std::uint32_t> numbers;
  dtw::MarkerRecord marker = dtw::makeMarkerRecord("01-02-95 03:04:05");

  explicit FirstRunStore(std::size_t count) {
    records.reserve(count);
    numbers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::string name = std::to_string(i);
      name.insert(name.begin(), 'F');
      name += ".ZIP";
      records.push_back(dtw::makeDownloadRecord(name, static_cast<std::int16_t>(i % 300),
                                                static_cast<std::uint8_t>(i % 200)));
      numbers.push_back(static_cast<std::uint32_t>(i));
    }
  }
};

void setJournalled(benchmark::State& state, std::size_t count) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(count * dtw::kJournalEntrySize));
}

void BM_EncodeFirstRunJournal(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const FirstRunStore store(count);
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes =
        dtw::encodeJournal(3, store.marker, store.numbers, store.records);
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  setJournalled(state, count);
}
BENCHMARK(BM_EncodeFirstRunJournal)->Arg(12'500)->Arg(50'000)->Unit(benchmark::kMicrosecond);

void BM_EncodeFirstRunJournalInPieces(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const FirstRunStore store(count);
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (auto _ : state) {
    dtw::JournalPieces pieces(3, store.marker, store.numbers, store.records);
    while (pieces.next(buffer) > 0) {
      benchmark::DoNotOptimize(buffer.data());
      benchmark::ClobberMemory();
    }
  }
  setJournalled(state, count);
}
BENCHMARK(BM_EncodeFirstRunJournalInPieces)
    ->Arg(12'500)
    ->Arg(50'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
