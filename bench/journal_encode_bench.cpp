// The journal of a first run's commit: every record of a large board's
// store is new, so the one node's journal holds them all. The argument is
// the number of records journalled (12,500 and 50,000: the medium and the
// large board's first night).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/journal_file.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"

namespace {

void BM_EncodeFirstRunJournal(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<dtw::DownloadRecord> records;
  std::vector<std::uint32_t> numbers;
  records.reserve(count);
  numbers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    records.push_back(dtw::makeDownloadRecord("F" + std::to_string(i) + ".ZIP",
                                              static_cast<std::int16_t>(i % 300),
                                              static_cast<std::uint8_t>(i % 200)));
    numbers.push_back(static_cast<std::uint32_t>(i));
  }
  const dtw::MarkerRecord marker = dtw::makeMarkerRecord("01-02-95 03:04:05");
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes = dtw::encodeJournal(3, marker, numbers, records);
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(count * dtw::kJournalEntrySize));
}
BENCHMARK(BM_EncodeFirstRunJournal)->Arg(12'500)->Arg(50'000)->Unit(benchmark::kMicrosecond);

}  // namespace
