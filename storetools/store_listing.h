// --list: every record of the store, one line each, in the bulletin's
// order, for a sysop's eyes or (--csv) for a spreadsheet.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/stage_context.h"
#include "formats/store_file.h"
#include "platform/platform.h"

namespace dtw {

// The record numbers in the bulletin's order: downloads descending, ties
// in store order; the records with 0 or fewer downloads last, in store
// order.
std::vector<std::size_t> bulletinOrder(const std::vector<DownloadRecord>& records);

// A stored name as UTF-8 text: its code page 437 bytes as their glyphs,
// its control bytes in caret form, as stderr shows them.
std::string shownName(std::string_view name);

// The lines: "rank downloads name conference", the columns aligned.
std::string listText(const std::vector<DownloadRecord>& records);
// RFC 4180: a header row "rank,downloads,name,conference", every row ended
// by CR LF, a name with a comma, a quote or a line end quoted.
std::string listCsv(const std::vector<DownloadRecord>& records);

// Reads the store and writes the list on stdout; writes no file.
void listStore(StageContext& context, bool csv);

}  // namespace dtw
