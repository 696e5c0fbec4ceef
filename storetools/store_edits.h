// --forget and --rename: the store written anew without some records, or
// with a record renamed. Names are compared as counting compares them,
// ignoring ASCII case, so that every spelling an older program split a
// name into is taken together.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/stage_context.h"
#include "formats/store_file.h"
#include "platform/platform.h"

namespace dtw {

// A name a download line could give: 1 to 12 characters, no blank, no
// control byte.
bool isDownloadName(std::string_view name);

struct Forgotten {
  std::vector<DownloadRecord> removed;  // in store order
  std::vector<std::string> unknown;     // names no record has, as given
};

// Removes every record whose name equals one of names ignoring ASCII case, a
// name longer than a record's cut to its first 12 characters as the count
// cuts a download's.
Forgotten forgetNames(std::vector<DownloadRecord>& records, std::span<const std::string> names);

struct Renamed {
  bool found = false;  // a record of oldName was there
  int merged = 0;      // records that went into the one kept
  std::int16_t downloads = 0;
  std::size_t kept = 0;  // the kept record's number
};

// Every record of oldName (cut to 12, as the count cuts a download's name) or
// newName (ignoring ASCII case) becomes one: the first of them in the store
// keeps its place and its conference, takes newName and the sum of their
// counts (held within what a record holds), and the others go. Nothing
// changes when oldName has no record.
Renamed renameRecords(std::vector<DownloadRecord>& records, std::string_view oldName,
                      std::string_view newName);

// The tools themselves, on the working directory's store.
void forgetInStore(StageContext& context, std::span<const std::string> names, bool dryRun);
void renameInStore(StageContext& context, std::string_view oldName, std::string_view newName,
                   bool dryRun);

}  // namespace dtw
