/*
 * Reads and writes the marker file, which holds one fixed-size record for each node. Single
 * records are updated in place and flushed, while a new or wholly rewritten file goes through a
 * replacement file that takes the real name at the end. Functions taking a StageContext stop the
 * run when an operation fails or a needed record is cut off. Those taking only HostFiles report
 * what they could read and never stop it. For a commit, the file is opened first and the handle
 * then passed to the record write, which closes it.
 */
#include "recordfiles/marker_file_io.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dos/open_mode.h"
#include "failure/checked_operation.h"
#include "fileio/replacement.h"
#include "fileio/whole_file.h"
#include "formats/byte_cursor.h"
#include "platform/status_words.h"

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
  // These are references, so the sites bound here must outlive the struct; the constexpr tables
  // below need objects with static storage.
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
HostStatus beyondEnd(HostFiles& files, int node) {
  return {
      dos::kReadPastEnd, files.hostPathOf(kMarkerFileName),
      "record " + std::to_string(node) + " lies beyond the end of the file; the file is damaged"};
}

// Writes node's record in place, flushes and closes the file.
void writeRecord(StageContext& context, FileHandle file, int node, const MarkerRecord& record,
                 const RecordWriteSites& sites) {
  // The flush comes before the close so that the record is on disk when this returns. The handle
  // is used up here: callers must not close it or write through it again.
  check(context.console, sites.seek, kMarkerFileName,
        context.files.seekFile(file, markerOffset(node)));
  check(context.console, sites.write, kMarkerFileName, context.files.writeFile(file, record));
  check(context.console, sites.flush, kMarkerFileName, context.files.syncFile(file));
  check(context.console, sites.close, kMarkerFileName, context.files.closeFile(file));
}

HostStatus damagedPoint(HostFiles& files, int node) {
  return {dos::kReadPastEnd, files.hostPathOf(kMarkerFileName),
          "the resume point of node " + std::to_string(node) +
              "'s record fails its check; the file is damaged"};
}

}  // namespace

// A missing file gives nullopt, which callers can tell apart from a record of zeros. A file that
// exists but is too short, or whose record fails pointDamaged, stops the run instead.
std::optional<MarkerRecord> readMarkerRecord(StageContext& context, int node) {
  OpenResult opened = context.files.openFile(kMarkerFileName, kRecordFileMode);
  // This must come before the check below, which would treat a missing file as a failure.
  if (opened.status.code == dos::kFileNotFound) return std::nullopt;
  check(context.console, site::kScanMarkerOpen, kMarkerFileName, opened.status);
  check(context.console, site::kScanMarkerSeek, kMarkerFileName,
        context.files.seekFile(opened.handle, markerOffset(node)));
  MarkerRecord record{};
  ReadResult read = context.files.readFile(opened.handle, record);
  check(context.console, site::kScanMarkerRead, kMarkerFileName, read.status);
  // Reading past the end shows up as a low count with a good status, so the status check above
  // does not catch it.
  if (read.count < record.size()) {
    stopAt(context.console, site::kScanMarkerBeyondEnd, kMarkerFileName,
           beyondEnd(context.files, node));
  }
  check(context.console, site::kScanMarkerClose, kMarkerFileName,
        context.files.closeFile(opened.handle));
  if (pointDamaged(record)) {
    stopAt(context.console, site::kScanMarkerDamaged, kMarkerFileName,
           damagedPoint(context.files, node));
  }
  return record;
}

void createMarkerFile(StageContext& context, int node, const MarkerRecord& record,
                      const std::function<void()>& created) {
  // The whole image starts as zeros and only this node's record is filled in, so the other nodes
  // begin with zeroed records.
  std::array<std::uint8_t, kMarkerFileSize> file{};
  ByteWriter writer{file, markerOffset(node)};
  writeBytes(writer, record);
  Replacement markers =
      beginReplacement(context, kNewMarkerFileName, kMarkerFileName, kNewMarkerSites);
  // The callback is optional. It runs once the replacement has been begun but before any bytes are
  // written or the file gets its real name.
  if (created) created();
  writeReplacement(context, markers, file);
  commitReplacement(context, markers);
}

// Any failure to open or read counts as no recorded count. The close result is ignored, as the
// bytes are already in memory.
bool markerFileRecordsACount(HostFiles& files) {
  OpenResult opened = files.openFile(kMarkerFileName, readAccessOf(kRecordFileMode));
  if (!opened.status.ok()) return false;
  std::array<std::uint8_t, kMarkerFileSize> file{};
  ReadResult read = files.readFile(opened.handle, file);
  files.closeFile(opened.handle);
  if (!read.status.ok()) return false;
  // Only the bytes actually read are passed on, so the zero padding of a short file is not taken
  // for its contents.
  return recordsACountedLog(std::span<const std::uint8_t>(file).first(read.count));
}

// Keeps three cases apart: with no file, every node gets a zeroed record; if the open or read
// fails, every entry is empty; otherwise each entry is filled only when its record is whole and
// undamaged.
std::array<std::optional<MarkerRecord>, kNodeCount> peekMarkerRecords(HostFiles& files) {
  std::array<std::optional<MarkerRecord>, kNodeCount> records;
  OpenResult opened = files.openFile(kMarkerFileName, readAccessOf(kRecordFileMode));
  if (isNotThere(opened.status)) {
    records.fill(MarkerRecord{});
    return records;
  }
  if (!opened.status.ok()) return records;
  std::vector<std::uint8_t> file(kMarkerFileSize);
  ReadResult read = files.readFile(opened.handle, file);
  files.closeFile(opened.handle);
  if (!read.status.ok()) return records;
  for (int node = 0; node < kNodeCount; ++node) {
    std::size_t at = static_cast<std::size_t>(markerOffset(node));
    // The first record that does not fit whole ends the loop, leaving that node and those after it
    // empty. If the read stops partway through node 2's record, nodes 0 and 1 can still be filled.
    if (at + kMarkerRecordSize > read.count) break;
    MarkerRecord record;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), kMarkerRecordSize, record.begin());
    // A damaged record leaves only its own entry empty; the loop goes on to the next node.
    if (!pointDamaged(record)) records[static_cast<std::size_t>(node)] = record;
  }
  return records;
}

std::optional<std::vector<std::uint8_t>> readMarkerFile(StageContext& context, int lastNode) {
  static constexpr WholeReadSites kResetReadSites{site::kResetMarkerOpen, site::kResetMarkerSize,
                                                  site::kResetMarkerRead, site::kResetMarkerClose};
  // The file is ten records; a longer one (another program's) keeps its
  // tail as it stands.
  std::optional<std::vector<std::uint8_t>> bytes =
      readWholeFile(context, kMarkerFileName, kRecordFileMode, kResetReadSites);
  if (!bytes) return std::nullopt;
  // The file need only reach the end of lastNode's record, so one that is cut off after that point
  // is still accepted.
  if (bytes->size() < markerOffset(lastNode) + kMarkerRecordSize) {
    stopAt(context.console, site::kResetMarkerBeyondEnd, kMarkerFileName,
           beyondEnd(context.files, lastNode));
  }
  return bytes;
}

// The bytes become the entire new file, so they must include every record and any tail that is to
// be kept. The old file stays under its name until the commit step.
void replaceMarkerFile(StageContext& context, std::span<const std::uint8_t> bytes) {
  Replacement markers =
      beginReplacement(context, kNewMarkerFileName, kMarkerFileName, kNewMarkerSites);
  writeReplacement(context, markers, bytes);
  commitReplacement(context, markers);
}

// The caller owns the returned handle until it passes it to commitMarkerRecord, which closes it.
FileHandle openMarkerFileForCommit(StageContext& context) {
  OpenResult opened = context.files.openFile(kMarkerFileName, kRecordFileMode);
  check(context.console, site::kCommitMarkerOpen, kMarkerFileName, opened.status);
  return opened.handle;
}

void commitMarkerRecord(StageContext& context, FileHandle file, int node,
                        const MarkerRecord& record) {
  writeRecord(context, file, node, record, kCommitSites);
}

void restoreMarkerRecord(StageContext& context, int node, const MarkerRecord& record) {
  OpenResult opened = context.files.openFile(kMarkerFileName, kRecordFileMode);
  // Recovery can find no marker file at all. It is then built anew with this node's record, the
  // other nodes' being zeros, and there is no handle to close.
  if (opened.status.code == dos::kFileNotFound) {
    createMarkerFile(context, node, record);
    return;
  }
  check(context.console, site::kRecoveryMarkerOpen, kMarkerFileName, opened.status);
  SizeResult size = context.files.fileSize(opened.handle);
  check(context.console, site::kRecoveryMarkerSize, kMarkerFileName, size.status);
  // The size is checked before writing because a write past the end could extend the file instead
  // of failing, hiding the damage.
  if (size.size < markerOffset(node) + kMarkerRecordSize) {
    stopAt(context.console, site::kRecoveryMarkerBeyondEnd, kMarkerFileName,
           beyondEnd(context.files, node));
  }
  writeRecord(context, opened.handle, node, record, kRestoreSites);
}

}  // namespace dtw
