#include "recordfiles/marker_file_io.h"

#include <array>
#include <string>

#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "fileio/replacement.h"
#include "fileio/whole_file.h"
#include "formats/byte_cursor.h"

namespace dtw {
namespace {

// DW-LAST.DAT made anew is written whole as DW-LAST.NEW and renamed.
constexpr ReplacementSites kNewMarkerSites{
    site::kNewMarkerCreate, site::kNewMarkerWrite,   site::kNewMarkerFlush,
    site::kNewMarkerClose,  site::kNewMarkerReplace,
};

// Where writing one node's record in place stops the run: in a node's
// commit, or in a journal's recovery.
struct RecordWriteSites {
  const FailureSite& seek;
  const FailureSite& write;
  const FailureSite& flush;
  const FailureSite& close;
};

constexpr RecordWriteSites kCommitSites{site::kCommitMarkerSeek, site::kCommitMarkerWrite,
                                        site::kCommitMarkerFlush, site::kCommitMarkerClose};
constexpr RecordWriteSites kRestoreSites{site::kRecoveryMarkerSeek, site::kRecoveryMarkerWrite,
                                         site::kRecoveryMarkerFlush, site::kRecoveryMarkerClose};

// What a marker file too short to hold node's record is: damaged.
HostStatus beyondEnd(Platform& host, int node) {
  return {
      dos::kReadPastEnd, host.hostPathOf(kMarkerFileName),
      "record " + std::to_string(node) + " lies beyond the end of the file; the file is damaged"};
}

// Writes node's record in place, flushes and closes the file.
void writeRecord(Platform& host, Console& console, FileHandle file, int node,
                 const MarkerRecord& record, const RecordWriteSites& sites) {
  check(console, sites.seek, kMarkerFileName, host.seekFile(file, markerOffset(node)));
  check(console, sites.write, kMarkerFileName, host.writeFile(file, record));
  check(console, sites.flush, kMarkerFileName, host.syncFile(file));
  check(console, sites.close, kMarkerFileName, host.closeFile(file));
}

HostStatus damagedPoint(Platform& host, int node) {
  return {dos::kReadPastEnd, host.hostPathOf(kMarkerFileName),
          "the resume point of node " + std::to_string(node) +
              "'s record fails its check; the file is damaged"};
}

}  // namespace

std::optional<MarkerRecord> readMarkerRecord(Platform& host, Console& console, int node) {
  OpenResult opened = host.openFile(kMarkerFileName, kRecordFileMode);
  if (opened.status.code == dos::kFileNotFound) return std::nullopt;
  check(console, site::kScanMarkerOpen, kMarkerFileName, opened.status);
  check(console, site::kScanMarkerSeek, kMarkerFileName,
        host.seekFile(opened.handle, markerOffset(node)));
  MarkerRecord record{};
  ReadResult read = host.readFile(opened.handle, record);
  check(console, site::kScanMarkerRead, kMarkerFileName, read.status);
  if (read.count < record.size()) {
    stopAt(console, site::kScanMarkerBeyondEnd, kMarkerFileName, beyondEnd(host, node));
  }
  check(console, site::kScanMarkerClose, kMarkerFileName, host.closeFile(opened.handle));
  if (pointDamaged(record)) {
    stopAt(console, site::kScanMarkerDamaged, kMarkerFileName, damagedPoint(host, node));
  }
  return record;
}

void createMarkerFile(Platform& host, Console& console, int node, const MarkerRecord& record,
                      const std::function<void()>& created) {
  std::array<std::uint8_t, kMarkerFileSize> file{};
  ByteWriter writer{file, markerOffset(node)};
  writeBytes(writer, record);
  Replacement markers =
      beginReplacement(host, console, kNewMarkerFileName, kMarkerFileName, kNewMarkerSites);
  if (created) created();
  writeReplacement(host, console, markers, file);
  commitReplacement(host, console, markers);
}

bool markerFileRecordsACount(Platform& host) {
  OpenResult opened = host.openFile(kMarkerFileName, readAccessOf(kRecordFileMode));
  if (!opened.status.ok()) return false;
  std::array<std::uint8_t, kMarkerFileSize> file{};
  ReadResult read = host.readFile(opened.handle, file);
  host.closeFile(opened.handle);
  if (!read.status.ok()) return false;
  return recordsACountedLog(std::span<const std::uint8_t>(file).first(read.count));
}

std::optional<std::vector<std::uint8_t>> readMarkerFile(Platform& host, Console& console,
                                                        int lastNode) {
  static constexpr WholeReadSites kResetReadSites{site::kResetMarkerOpen, site::kResetMarkerSize,
                                                  site::kResetMarkerRead, site::kResetMarkerClose};
  // The file is ten records; a longer one (another program's) keeps its
  // tail as it stands.
  std::optional<std::vector<std::uint8_t>> bytes =
      readWholeFile(host, console, kMarkerFileName, kRecordFileMode, kResetReadSites);
  if (!bytes) return std::nullopt;
  if (bytes->size() < markerOffset(lastNode) + kMarkerRecordSize) {
    stopAt(console, site::kResetMarkerBeyondEnd, kMarkerFileName, beyondEnd(host, lastNode));
  }
  return bytes;
}

void replaceMarkerFile(Platform& host, Console& console, std::span<const std::uint8_t> bytes) {
  Replacement markers =
      beginReplacement(host, console, kNewMarkerFileName, kMarkerFileName, kNewMarkerSites);
  writeReplacement(host, console, markers, bytes);
  commitReplacement(host, console, markers);
}

FileHandle openMarkerFileForCommit(Platform& host, Console& console) {
  OpenResult opened = host.openFile(kMarkerFileName, kRecordFileMode);
  check(console, site::kCommitMarkerOpen, kMarkerFileName, opened.status);
  return opened.handle;
}

void commitMarkerRecord(Platform& host, Console& console, FileHandle file, int node,
                        const MarkerRecord& record) {
  writeRecord(host, console, file, node, record, kCommitSites);
}

void restoreMarkerRecord(Platform& host, Console& console, int node, const MarkerRecord& record) {
  OpenResult opened = host.openFile(kMarkerFileName, kRecordFileMode);
  if (opened.status.code == dos::kFileNotFound) {
    createMarkerFile(host, console, node, record);
    return;
  }
  check(console, site::kRecoveryMarkerOpen, kMarkerFileName, opened.status);
  SizeResult size = host.fileSize(opened.handle);
  check(console, site::kRecoveryMarkerSize, kMarkerFileName, size.status);
  if (size.size < markerOffset(node) + kMarkerRecordSize) {
    stopAt(console, site::kRecoveryMarkerBeyondEnd, kMarkerFileName, beyondEnd(host, node));
  }
  writeRecord(host, console, opened.handle, node, record, kRestoreSites);
}

}  // namespace dtw
