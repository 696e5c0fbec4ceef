#include "formats/marker_file.h"

#include <string>

#include "sharedtext/share_mode.h"

namespace dtw {
namespace {

// A node's scan reads its record, and makes the file when it is missing.
constexpr std::uint32_t kSiteReadOpen = 0x0023'0001;
constexpr std::uint32_t kSiteReadSeek = 0x0023'0005;
constexpr std::uint32_t kSiteRead = 0x0023'0006;
constexpr std::uint32_t kSiteReadBeyondEnd = 0x0023'0007;
constexpr std::uint32_t kSiteReadClose = 0x0023'0008;
constexpr std::uint32_t kSiteCreate = 0x0023'0002;
constexpr std::uint32_t kSiteCreateWrite = 0x0023'0003;
constexpr std::uint32_t kSiteCreateClose = 0x0023'0004;
constexpr std::uint32_t kSiteCreateSync = 0x0023'000E;
constexpr std::uint32_t kSiteCreateReplace = 0x0023'000F;
// A node's commit writes its record.
constexpr std::uint32_t kSiteCommitOpen = 0x0023'0009;
constexpr std::uint32_t kSiteCommitSeek = 0x0023'000A;
constexpr std::uint32_t kSiteCommitWrite = 0x0023'000B;
constexpr std::uint32_t kSiteCommitSync = 0x0023'000C;
constexpr std::uint32_t kSiteCommitClose = 0x0023'000D;
// A journal's recovery writes the journalled record.
constexpr std::uint32_t kSiteRestoreOpen = 0x0024'0012;
constexpr std::uint32_t kSiteRestoreSize = 0x0024'0014;
constexpr std::uint32_t kSiteRestoreBeyondEnd = 0x0024'0015;
constexpr std::uint32_t kSiteRestoreSeek = 0x0024'0016;
constexpr std::uint32_t kSiteRestoreWrite = 0x0024'0017;
constexpr std::uint32_t kSiteRestoreSync = 0x0024'0018;
constexpr std::uint32_t kSiteRestoreClose = 0x0024'0019;

void check(Console& console, const HostStatus& status, std::uint32_t site,
           std::string_view operation, std::string_view dosName) {
  if (!status.ok()) stopWithError(console, site, operation, dosName, status);
}

// What a marker file too short to hold node's record is: damaged.
HostStatus beyondEnd(Platform& host, int node) {
  return {
      dos::kReadPastEnd, host.hostPathOf(kMarkerFileName),
      "record " + std::to_string(node) + " lies beyond the end of the file; the file is damaged"};
}

// Writes node's record in place, flushes and closes the file.
void writeRecord(Console& console, FileHandle file, int node, const MarkerRecord& record,
                 std::uint32_t seekSite, std::uint32_t writeSite, std::uint32_t syncSite,
                 std::uint32_t closeSite) {
  Platform& host = *console.host;
  check(console, host.seekFile(file, markerOffset(node)), seekSite, "seek in", kMarkerFileName);
  check(console, host.writeFile(file, record), writeSite, "write", kMarkerFileName);
  check(console, host.syncFile(file), syncSite, "flush", kMarkerFileName);
  check(console, host.closeFile(file), closeSite, "close", kMarkerFileName);
}

}  // namespace

MarkerRecord makeMarkerRecord(std::string_view marker) {
  MarkerRecord record{};
  ByteWriter writer{record, kMarkerLength};
  writeShortString(writer, marker, kMarkerCapacity);
  return record;
}

std::optional<MarkerRecord> readMarkerRecord(Console& console, int node) {
  Platform& host = *console.host;
  OpenResult opened = host.openFile(kMarkerFileName, ShareMode);
  if (opened.status.code == dos::kFileNotFound) return std::nullopt;
  check(console, opened.status, kSiteReadOpen, "open", kMarkerFileName);
  check(console, host.seekFile(opened.handle, markerOffset(node)), kSiteReadSeek, "seek in",
        kMarkerFileName);
  MarkerRecord record{};
  ReadResult read = host.readFile(opened.handle, record);
  check(console, read.status, kSiteRead, "read", kMarkerFileName);
  if (read.count < record.size()) {
    stopWithError(console, kSiteReadBeyondEnd, "read", kMarkerFileName, beyondEnd(host, node));
  }
  check(console, host.closeFile(opened.handle), kSiteReadClose, "close", kMarkerFileName);
  return record;
}

void createMarkerFile(Console& console, int node, const MarkerRecord& record,
                      const std::function<void()>& created) {
  std::array<std::uint8_t, kMarkerFileSize> file{};
  ByteWriter writer{file, markerOffset(node)};
  writeBytes(writer, record);
  Platform& host = *console.host;
  OpenResult opened = host.createFile(kNewMarkerFileName);
  check(console, opened.status, kSiteCreate, "create", kNewMarkerFileName);
  if (created) created();
  check(console, host.writeFile(opened.handle, file), kSiteCreateWrite, "write",
        kNewMarkerFileName);
  check(console, host.syncFile(opened.handle), kSiteCreateSync, "flush", kNewMarkerFileName);
  check(console, host.closeFile(opened.handle), kSiteCreateClose, "close", kNewMarkerFileName);
  check(console, host.replaceFile(kNewMarkerFileName, kMarkerFileName), kSiteCreateReplace,
        "replace", kMarkerFileName);
}

FileHandle openMarkerFileForCommit(Console& console) {
  OpenResult opened = console.host->openFile(kMarkerFileName, ShareMode);
  check(console, opened.status, kSiteCommitOpen, "open", kMarkerFileName);
  return opened.handle;
}

void commitMarkerRecord(Console& console, FileHandle file, int node, const MarkerRecord& record) {
  writeRecord(console, file, node, record, kSiteCommitSeek, kSiteCommitWrite, kSiteCommitSync,
              kSiteCommitClose);
}

void restoreMarkerRecord(Console& console, int node, const MarkerRecord& record) {
  Platform& host = *console.host;
  OpenResult opened = host.openFile(kMarkerFileName, ShareMode);
  if (opened.status.code == dos::kFileNotFound) {
    createMarkerFile(console, node, record);
    return;
  }
  check(console, opened.status, kSiteRestoreOpen, "open", kMarkerFileName);
  SizeResult size = host.fileSize(opened.handle);
  check(console, size.status, kSiteRestoreSize, "get the size of", kMarkerFileName);
  if (size.size < markerOffset(node) + kMarkerRecordSize) {
    stopWithError(console, kSiteRestoreBeyondEnd, "write", kMarkerFileName, beyondEnd(host, node));
  }
  writeRecord(console, opened.handle, node, record, kSiteRestoreSeek, kSiteRestoreWrite,
              kSiteRestoreSync, kSiteRestoreClose);
}

}  // namespace dtw
