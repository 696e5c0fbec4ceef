// The count store: how often each file was downloaded, kept in DW-FILE.DAT.
// The file is loaded once, on its first use, into memory with an index by
// name; changes are written through to it. Every failure still surfaces at
// the point of the run where an open of the file would meet it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "counting/download_record.h"
#include "platform/console.h"

namespace dtw {

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};

struct CountStore {
  std::string fileName;  // DOS name, bound once at start
  bool loaded = false;   // records mirror the file (or its absence)
  bool exists = false;   // the file is there
  // Invariant: once loaded, records[i] is the i-th whole record on disk.
  std::vector<DownloadRecord> records;
  // Names compare whole and exactly; the first record of a name wins, as a
  // search from the start of the file would find it.
  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> index;
};

// One file's downloads counted in one node's log, waiting to be committed.
struct PendingDownload {
  std::string name;         // as the record will hold it (at most 12)
  std::uint8_t conference;  // from the first line that counted it
  std::uint32_t count;
};

void bindStore(CountStore& store, std::string_view name);

// The downloads of the record named `name`, or 0. A missing store holds none.
std::int16_t lookupDownloads(Console& console, CountStore& store, std::string_view name);

// Makes sure the store exists, creating it empty when it does not (what the
// first counted download line needs).
void ensureStore(Console& console, CountStore& store);

// Counts one download of name.
void recordDownload(Console& console, CountStore& store, std::string_view name,
                    std::uint8_t conference);

// Applies a node's downloads in one write: existing records gain their counts
// (saturating at 32767), new names are appended in the order given. The
// store is flushed to disk before this returns.
void commitDownloads(Console& console, CountStore& store,
                     const std::vector<PendingDownload>& downloads);

// The number of records; a missing store has none.
std::int32_t countFiles(Console& console, CountStore& store);

// Hands every record to visit, in file order; a missing store has none.
void forEachRecord(Console& console, CountStore& store,
                   const std::function<void(const DownloadRecord&)>& visit);

}  // namespace dtw
