/*
 * Prints the store as an aligned table or as CSV. listStore reads the records, tells the user
 * about a store that is not there or a journal left behind, and passes the records to listText or
 * listCsv. Both take their row order from bulletinOrder and their names from shownName, so the two
 * forms agree on rank and spelling and differ only in layout.
 */
#include "storetools/store_listing.h"

#include <algorithm>
#include <numeric>

#include "dos/cp437.h"
#include "formats/journal_file.h"
#include "recordfiles/marker_file_io.h"
#include "recordfiles/store_file_io.h"

namespace dtw {
namespace {

// Characters, not bytes: a glyph above 0x7F is two or three bytes of
// UTF-8 and one column.
std::size_t columnsOf(std::string_view utf8) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. Of C3 A4, C3 masks to C0 and
  // counts while A4 masks to 80 and does not: one column.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string padLeft(const std::string& text, std::size_t width) {
  // Text already wide enough is returned whole; the test also keeps the unsigned subtraction from
  // wrapping.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted.append("\"");
}

}  // namespace

std::vector<std::size_t> bulletinOrder(const std::vector<DownloadRecord>& records) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts record numbers and leaves the records alone. The sort must be stable, since equal counts
  // are to stay in store order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    std::int16_t x = recordDownloads(records[a]);
    std::int16_t y = recordDownloads(records[b]);
    // Two counts of 0 or less compare as equal, so 0 and -3 keep their store order; a positive
    // count goes before either.
    if (x <= 0 || y <= 0) return x > 0 && y <= 0;
    return x > y;
  });
  return order;
}

std::string shownName(std::string_view name) {
  std::string shown;
  for (char c : name) {
    // Without the cast, bytes above 0x7F would be negative where char is signed and be taken for
    // control bytes.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown.append(caretForm(std::string_view(&c, 1)));
    } else {
      appendCp437AsUtf8(shown, std::string_view(&c, 1));
    }
  }
  return shown;
}

std::string listText(const std::vector<DownloadRecord>& records) {
  const std::vector<std::size_t> order = bulletinOrder(records);
  const std::size_t rankWidth = std::to_string(records.size()).size();
  std::string out;
  for (std::size_t place = 0; place < order.size(); ++place) {
    const DownloadRecord& record = records[order[place]];
    std::string name = shownName(recordName(record));
    out.append(padLeft(std::to_string(place + 1), rankWidth)).append("  ");
    // Six columns hold the widest 16-bit count, -32768.
    out.append(padLeft(std::to_string(recordDownloads(record)), 6)).append("  ");
    // Pads to 12 columns plus a gap of 2: a name of 8 columns gets 6 spaces. Taking the larger
    // width first keeps the subtraction from going below zero for a longer name, which still gets
    // its 2.
    out.append(name).append(std::max<std::size_t>(columnsOf(name), 12) - columnsOf(name) + 2, ' ');
    out.append(std::to_string(record[kRecordConference])).append("\n");
  }
  return out;
}

std::string listCsv(const std::vector<DownloadRecord>& records) {
  std::string out = "rank,downloads,name,conference\r\n";
  const std::vector<std::size_t> order = bulletinOrder(records);
  for (std::size_t place = 0; place < order.size(); ++place) {
    const DownloadRecord& record = records[order[place]];
    out.append(std::to_string(place + 1)).append(",");
    out.append(std::to_string(recordDownloads(record))).append(",");
    out.append(csvField(shownName(recordName(record)))).append(",");
    out.append(std::to_string(record[kRecordConference])).append("\r\n");
  }
  return out;
}

void listStore(StageContext& context, bool csv) {
  std::vector<DownloadRecord> records;
  // A store that is not there does not end the listing: the code goes on to the output, where CSV
  // has its header row even with no records.
  if (!readStoreRecords(context, kStoreFileName, records)) {
    // A marker file that says logs were counted here tells a lost store
    // from a board where nothing was counted yet.
    notice(context.console,
           std::string(kStoreFileName) +
               (markerFileRecordsACount(context.files)
                    ? std::string(" is not there, while ") + kMarkerFileName +
                          " says the node logs were counted here: the store is lost; "
                          "restore it from a backup, or rebuild it from the listings "
                          "with --rebuild-store"
                    : std::string(" is not there: nothing has been counted in this "
                                  "directory")));
  }
  if (context.files.identifyName(kJournalFileName).status.ok()) {
    warn(context.console,
         std::string(kJournalFileName) +
             " holds a commit a stop interrupted: the next run completes it, and the "
             "counts listed may lack it");
  }
  context.console.writeStdout(csv ? listCsv(records) : listText(records));
}

}  // namespace dtw
