/*
 * Keeps per-file download counts as an array of fixed-size records in memory, mirrored in one file
 * on disk. Each query or change first goes through load, which reads the file on first use and
 * returns at once afterwards. Changes are made in the array and the name index first, then written
 * back as one block that runs to the end of the file. No handle is kept between calls: each step
 * that touches the file opens and closes it itself. bindStore has to come first, since it sets the
 * file name the others use.
 */
#include "counting/count_store.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "sharedtext/share_mode.h"

namespace dtw {
namespace {

// Passed to stopWithError to tell which file operation failed. The open in load and the one in
// commitDownloads share kSiteOpen.
constexpr std::uint32_t kSiteOpen = 0x0021'0001;
constexpr std::uint32_t kSiteSize = 0x0021'0002;
constexpr std::uint32_t kSiteRead = 0x0021'0003;
constexpr std::uint32_t kSiteClose = 0x0021'0004;
constexpr std::uint32_t kSiteCreate = 0x0021'0005;
constexpr std::uint32_t kSiteSeek = 0x0021'0006;
constexpr std::uint32_t kSiteWrite = 0x0021'0007;
constexpr std::uint32_t kSiteSync = 0x0021'0008;

void closeStore(Console& console, CountStore& store, FileHandle file) {
  HostStatus closed = console.host->closeFile(file);
  if (!closed.ok()) stopWithError(console, kSiteClose, "close", store.fileName, closed);
}

// Reads the whole store once. Only "file not found" means an empty store;
// any other failure stops the run, so an existing store is never mistaken
// for an empty one and overwritten.
void load(Console& console, CountStore& store) {
  // The flag is set for a missing file too, so absence is also looked up only once.
  if (store.loaded) return;
  Platform& host = *console.host;
  OpenResult opened = host.openFile(store.fileName, ShareMode);
  if (opened.status.code == dos::kFileNotFound) {
    store.loaded = true;
    store.exists = false;
    return;
  }
  if (!opened.status.ok()) stopWithError(console, kSiteOpen, "open", store.fileName, opened.status);
  SizeResult size = host.fileSize(opened.handle);
  if (!size.status.ok())
    stopWithError(console, kSiteSize, "get the size of", store.fileName, size.status);
  // Division rounds down to whole records: a 40-byte file gives 2 records and 8 bytes left over.
  std::size_t whole = static_cast<std::size_t>(size.size / kDownloadRecordSize);
  if (size.size % kDownloadRecordSize != 0) {
    warn(console, store.fileName + " ends in a partial record of " +
                      std::to_string(size.size % kDownloadRecordSize) +
                      " bytes; it is ignored and the next new record is written over it");
  }
  store.records.resize(whole);
  // An empty file has no front() to point at, so the read is skipped. The records are 16-byte
  // arrays lying side by side, which lets one span cover them all.
  if (whole > 0) {
    std::span<std::uint8_t> bytes(store.records.front().data(), whole * kDownloadRecordSize);
    ReadResult read = host.readFile(opened.handle, bytes);
    if (!read.status.ok()) stopWithError(console, kSiteRead, "read", store.fileName, read.status);
    // Only another writer could have shortened the file; what was read is
    // what there is.
    store.records.resize(read.count / kDownloadRecordSize);
  }
  closeStore(console, store, opened.handle);
  store.index.reserve(store.records.size());
  for (std::uint32_t i = 0; i < store.records.size(); ++i) {
    // emplace leaves an existing key alone, so a repeated name keeps pointing at its earliest
    // record.
    store.index.emplace(std::string(recordName(store.records[i])), i);
  }
  store.loaded = true;
  store.exists = true;
}

}  // namespace

DownloadRecord makeDownloadRecord(std::string_view name, std::int16_t downloads,
                                  std::uint8_t conference) {
  DownloadRecord record{};
  name = name.substr(0, std::min(name.size(), kRecordNameCapacity));
  record[kRecordNameLength] = static_cast<std::uint8_t>(name.size());
  std::memcpy(record.data() + kRecordName, name.data(), name.size());
  setRecordDownloads(record, downloads);
  record[kRecordConference] = conference;
  return record;
}

void bindStore(CountStore& store, std::string_view name) {
  // Drops the records, index and flags of any earlier binding, so the next use loads from the new
  // file.
  store = CountStore{};
  store.fileName.assign(name);
}

std::int16_t lookupDownloads(Console& console, CountStore& store, std::string_view name) {
  load(console, store);
  auto found = store.index.find(name);
  return found == store.index.end() ? 0 : recordDownloads(store.records[found->second]);
}

void ensureStore(Console& console, CountStore& store) {
  load(console, store);
  if (store.exists) return;
  OpenResult created = console.host->createFile(store.fileName);
  if (!created.status.ok()) {
    stopWithError(console, kSiteCreate, "create", store.fileName, created.status);
  }
  // Only the file's existence is needed here; commitDownloads opens it again to write.
  closeStore(console, store, created.handle);
  store.exists = true;
}

void commitDownloads(Console& console, CountStore& store,
                     const std::vector<PendingDownload>& downloads) {
  ensureStore(console, store);
  std::size_t firstChanged = store.records.size();
  for (const PendingDownload& download : downloads) {
    // Capped before the cast to 16 bits below, where a larger count could turn negative.
    std::int64_t count = std::min<std::int64_t>(download.count, kMaxDownloads);
    // Names must already be at most 12 characters: the lookup takes them uncut, while the index
    // holds them as the record does.
    auto found = store.index.find(std::string_view(download.name));
    if (found != store.index.end()) {
      DownloadRecord& record = store.records[found->second];
      // Added in 64 bits so the sum cannot wrap before the cap: 32760 + 10 gives 32770, stored as
      // 32767.
      std::int64_t sum = std::min<std::int64_t>(recordDownloads(record) + count, kMaxDownloads);
      setRecordDownloads(record, static_cast<std::int16_t>(sum));
      firstChanged = std::min<std::size_t>(firstChanged, found->second);
    } else {
      store.records.push_back(
          makeDownloadRecord(download.name, static_cast<std::int16_t>(count), download.conference));
      // Indexed at once, so the same name later in this batch adds to the new record instead of
      // appending a second one.
      store.index.emplace(std::string(recordName(store.records.back())),
                          static_cast<std::uint32_t>(store.records.size() - 1));
    }
  }
  // True only when nothing was updated or appended, because an append makes the array longer than
  // firstChanged. The store has still been created by then.
  if (firstChanged == store.records.size()) return;

  // One write from the first changed record to the end: records in between
  // are written with the bytes they already have.
  Platform& host = *console.host;
  OpenResult opened = host.openFile(store.fileName, ShareMode);
  if (!opened.status.ok()) stopWithError(console, kSiteOpen, "open", store.fileName, opened.status);
  // With 5 records, a change to index 3 and one new name, firstChanged is 3: the write starts at
  // byte 48 and covers 3 records, 48 bytes.
  HostStatus status = host.seekFile(opened.handle, firstChanged * kDownloadRecordSize);
  if (!status.ok()) stopWithError(console, kSiteSeek, "seek in", store.fileName, status);
  std::span<const std::uint8_t> bytes(store.records[firstChanged].data(),
                                      (store.records.size() - firstChanged) * kDownloadRecordSize);
  status = host.writeFile(opened.handle, bytes);
  if (!status.ok()) stopWithError(console, kSiteWrite, "write", store.fileName, status);
  status = host.syncFile(opened.handle);
  if (!status.ok()) stopWithError(console, kSiteSync, "flush", store.fileName, status);
  closeStore(console, store, opened.handle);
}

void recordDownload(Console& console, CountStore& store, std::string_view name,
                    std::uint8_t conference) {
  commitDownloads(console, store, {PendingDownload{std::string(name), conference, 1}});
}

std::int32_t countFiles(Console& console, CountStore& store) {
  load(console, store);
  // Counts records, not distinct names: a name the file holds twice counts twice, though the index
  // has it once.
  return static_cast<std::int32_t>(store.records.size());
}

void forEachRecord(Console& console, CountStore& store,
                   const std::function<void(const DownloadRecord&)>& visit) {
  load(console, store);
  // visit gets references into the array, so it must not add records to this store: growth could
  // move them during the loop.
  for (const DownloadRecord& record : store.records) visit(record);
}

}  // namespace dtw
