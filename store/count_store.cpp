#include "store/count_store.h"

#include <algorithm>
#include <cassert>
#include <span>

#include "recordfiles/store_file_io.h"

namespace dtw {

// Counts a name that waited for its record: what countDownloads stands for.
void CountStore::countWaiting(const NameIndex::Waiting& waiting) {
  std::size_t found = index_.find(records_, waiting);
  if (found == NameIndex::kNone) {
    found = records_.size();
    records_.push_back(makeDownloadRecord(waiting.name(), 0, waiting.conference));
    index_.added(records_);
  }
  if (pending_.size() < records_.size()) {
    pending_.reserve(records_.capacity());
    pending_.resize(records_.size());
  }
  if (!counting_ || found < firstPending_) firstPending_ = found;
  counting_ = true;
  // Held at 65535, beyond what saturates a record: the sum a record gets is
  // the same as from the whole count.
  pending_[found] = static_cast<std::uint16_t>(
      std::min<std::uint32_t>(pending_[found] + std::min(waiting.count, 0xFFFFu), 0xFFFFu));
}

void CountStore::countAllWaiting() {
  for (; !index_.queueEmpty(); index_.dropOldest()) countWaiting(index_.oldest());
}

// Reads the whole store once; a missing store is an empty one.
void CountStore::load() {
  if (loaded_) return;
  exists_ = readStoreRecords(*context_, fileName_, records_);
  index_.build(records_, records_.capacity());
  loaded_ = true;
}

void CountStore::bind(StageContext& context, std::string_view fileName) {
  *this = CountStore{};
  context_ = &context;
  fileName_.assign(fileName);
}

std::int16_t CountStore::lookupEntryDownloads(std::string_view name, RunRecorder& recorder) {
  load();
  countAllWaiting();
  if (name.empty()) return 0;
  std::size_t found = index_.findExactFirst(records_, name);
  if (found == NameIndex::kNone) return 0;
  recorder.recordShown(found, records_.size());
  return recordDownloads(records_[found]);
}

void CountStore::ensureExists() {
  load();
  if (exists_) return;
  createStoreFile(*context_, fileName_);
  exists_ = true;
}

void CountStore::countDownloads(std::string_view name, std::uint8_t conference,
                                std::uint32_t count) {
  if (!exists_) ensureExists();
  if (index_.queueFull()) {
    countWaiting(index_.oldest());
    index_.dropOldest();
  }
  // The record the oldest name queued most likely counts on, a few names
  // from now: its pending count is fetched while the others are looked up.
  std::size_t likelyRecord = index_.queue(records_, name, conference, count);
  if (likelyRecord < pending_.size()) __builtin_prefetch(&pending_[likelyRecord]);
}

std::vector<std::uint32_t> CountStore::settleCounts() {
  countAllWaiting();
  std::vector<std::uint32_t> changed;
  if (!counting_) return changed;
  // Counted first, so that a first run's commit of most of the store grows
  // no list beside it.
  std::span<const std::uint16_t> pending =
      std::span(pending_).subspan(firstPending_, records_.size() - firstPending_);
  changed.reserve(pending.size() -
                  static_cast<std::size_t>(std::count(pending.begin(), pending.end(), 0)));
  for (std::size_t i = firstPending_; i < records_.size(); ++i) {
    if (pending_[i] == 0) continue;
    std::int64_t count = std::min<std::int64_t>(pending_[i], kMaxDownloads);
    DownloadRecord& record = records_[i];
    std::int64_t sum = std::min<std::int64_t>(recordDownloads(record) + count, kMaxDownloads);
    setRecordDownloads(record, static_cast<std::int16_t>(sum));
    pending_[i] = 0;
    changed.push_back(static_cast<std::uint32_t>(i));
  }
  counting_ = false;
  return changed;
}

void CountStore::writeSettledRecords(std::span<const std::uint32_t> changed) {
  if (changed.empty()) return;
  // One write from the first changed record to the end: records in between
  // are written with the bytes they already have.
  std::size_t first = changed.front();
  writeStoreRecords(*context_, fileName_, first, std::span(records_).subspan(first));
}

std::int32_t CountStore::countFiles() {
  load();
  countAllWaiting();
  return static_cast<std::int32_t>(records_.size());
}

void CountStore::forEachRecord(const std::function<void(const DownloadRecord&)>& visit) const {
  assert(loaded_ && index_.queueEmpty());
  for (const DownloadRecord& record : records_) visit(record);
}

}  // namespace dtw
