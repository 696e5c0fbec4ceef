// A DW-LAST.DAT of any bytes under the scans of nodes 0 to 9, of which
// nodes 0, 4 and 9 have the same small log. Node n's marker is record n;
// a file too short to hold record n, or a record n whose point carries the
// tag but fails its check, stops the run with code 100 at node n, after the
// nodes before it were counted. A node whose record holds a
// resume point that the log holds (the bytes before its end have its
// length and CRC-32) counts the download lines after it; otherwise it
// counts those after the run of lines that hold its marker (all of them
// when it is empty or in no line). Then, and only then, its record becomes
// the stamp of the last one and that line's point; every other byte of the
// file stays as it was.
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "counting/commit_journal.h"
#include "counting/download_line.h"
#include "counting/node_scan.h"
#include "formats/crc32.h"
#include "formats/journal_file.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "fuzz/fuzz_targets.h"
#include "run/run.h"

namespace dtw::fuzzing {
namespace {

// Two lines share a stamp: a marker's run of lines may be longer than one.
const std::array<std::string_view, 7> kLog = {
    "2024-03-01 10:00:00 Ann Caller logged on at 14400 bps",
    "2024-03-01 10:00:05 Ann Caller down FILE1.ZIP conf:1 cps:1800",
    "2024-03-01 10:00:09 Bob Caller down FILE2.ZIP conf:2 cps:1800",
    "2024-03-01 10:00:09 Bob Caller down FILE1.ZIP conf:2 cps:1800",
    "2024-03-01 10:01:00 Bob Caller logged off",
    "2024-03-01 10:02:00 Cy Caller down FILE3.ZIP conf:3 cps:1800",
    "2024-03-01 10:02:30 Cy Caller downloaded nothing",
};
constexpr std::array<bool, kNodeCount> kHasLog = {true,  false, false, false, true,
                                                  false, false, false, false, true};

struct ModelStore {
  std::vector<DownloadRecord> records;
  void count(std::string_view name, std::uint8_t conference) {
    for (DownloadRecord& r : records) {
      if (recordName(r) == name) {
        setRecordDownloads(r, static_cast<std::int16_t>(recordDownloads(r) + 1));
        return;
      }
    }
    records.push_back(makeDownloadRecord(name, 1, conference));
  }
};

bool holds(std::string_view line, std::string_view marker) {
  return line.find(marker) != std::string_view::npos;
}

// The first line a scan with this marker counts from.
std::size_t firstCounted(std::string_view marker) {
  if (marker.empty()) return 0;
  std::size_t i = 0;
  while (i < kLog.size() && !holds(kLog[i], marker)) ++i;
  if (i == kLog.size()) return 0;  // in no line: the whole log counts
  while (holds(kLog[i], marker) && i + 1 < kLog.size()) ++i;
  return holds(kLog[i], marker) ? kLog.size() : i;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The lines a scan takes from `offset` on, with where each ends: a point
// that holds may lie anywhere, not only at a line's end.
std::vector<std::pair<std::string_view, std::size_t>> linesFrom(std::string_view log,
                                                                std::size_t offset) {
  std::vector<std::pair<std::string_view, std::size_t>> lines;
  for (std::size_t pos = offset; pos < log.size();) {
    std::size_t stop = log.find_first_of("\r\n", pos);
    std::size_t next = stop + (log.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
    lines.emplace_back(log.substr(pos, std::min<std::size_t>(stop - pos, 255)), next);
    pos = next;
  }
  return lines;
}

// Node n's scan as the model has it; false when it stops at the marker
// file's end or at a damaged record.
bool modelNode(Bytes& markers, ModelStore& store, std::string_view log, int node) {
  std::size_t at = static_cast<std::size_t>(node) * kMarkerRecordSize;
  if (markers.size() < at + kMarkerRecordSize) return false;
  MarkerRecord old;
  std::copy_n(markers.begin() + static_cast<std::ptrdiff_t>(at), old.size(), old.begin());
  if (pointDamaged(old)) return false;
  if (!kHasLog[static_cast<std::size_t>(node)]) return true;
  std::string_view marker = markerText(old);
  std::size_t offset = 0;
  std::optional<LineExtent> point = resumePointOf(old);
  bool resumed =
      point && point->end <= log.size() &&
      crc32(bytesOf(log.substr(point->end - point->length, point->length))) == point->crc;
  if (resumed) {
    offset = point->end;
    // The log is whole: no line end completes a counted line later.
  } else {
    std::size_t first = firstCounted(marker);
    for (std::size_t i = 0; i < first; ++i) offset += kLog[i].size() + 2;
  }
  std::string_view stamp;
  std::optional<LineExtent> last;
  std::size_t start = offset;
  for (auto [line, next] : linesFrom(log, offset)) {
    if (std::optional<DownloadLine> download = parseDownloadLine(line)) {
      store.count(download->fileName, download->conference);
      stamp = download->stamp;
      last = LineExtent{next, static_cast<std::uint32_t>(next - start),
                        crc32(bytesOf(log.substr(start, next - start)))};
    }
    start = next;
  }
  if (!stamp.empty()) {
    MarkerRecord record = makeMarkerRecord(stamp, last);
    std::copy(record.begin(), record.end(), markers.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return true;
}

std::string_view bytesOf(const Bytes* file) {
  return file ? std::string_view(reinterpret_cast<const char*>(file->data()), file->size())
              : std::string_view();
}

}  // namespace

int fuzzMarkerFile(const std::uint8_t* data, std::size_t size) {
  MemoryPlatform host;
  host.put(kMarkerFileName, textOf(data, size));
  std::string log;
  for (std::string_view line : kLog) log.append(line).append("\r\n");
  for (int node = 0; node < kNodeCount; ++node) {
    if (kHasLog[static_cast<std::size_t>(node)]) {
      host.put("udlog" + std::to_string(node) + ".txt", log);
    }
  }
  auto run = std::make_unique<Run>(host);
  run->store.bind(run->context, "DW-FILE.DAT");

  Bytes markers(data, data + size);
  ModelStore store;
  int stopsAt = kNodeCount;
  for (int node = 0; node < kNodeCount && stopsAt == kNodeCount; ++node) {
    if (!modelNode(markers, store, log, node)) stopsAt = node;
  }
  int exitCode = exitCodeOf([&] {
    ScannedLogs scanned;
    for (int node = 0; node < kNodeCount; ++node)
      scanNode(run->context, run->store, run->homeDirectory, node, scanned);
  });
  expect(exitCode == (stopsAt < kNodeCount ? dos::kReadPastEnd : -1),
         "a marker file too short for a node, or a damaged record, stops the run at that "
         "node, with code 100");
  expect(bytesOf(host.find(kMarkerFileName)) == bytesOf(&markers),
         "only the records of nodes that counted change, to their last stamp and its point");
  std::string wantStore;
  for (const DownloadRecord& r : store.records) wantStore.append(r.begin(), r.end());
  expect(bytesOf(host.find("DW-FILE.DAT")) == wantStore,
         "the store holds the downloads after each node's marker");
  expect(host.find(kJournalFileName) == nullptr, "every commit that began was completed");
  return 0;
}

}  // namespace dtw::fuzzing
