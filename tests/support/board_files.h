// Board files for tests: the text of logs and listings, and the record files
// made and read through formats/, the program's own codecs. In CONFER.CFG
// every byte the program must not interpret is filler, so that a wrong
// offset shows.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dtw::testing {

struct TestSlot {
  std::string path0 = "C:\\BBS\\CONF\\";  // empty: the slot is not in use
  std::vector<std::string> listings;      // listing directories 1..n
  int listingCount = -1;                  // -1: as many as listings
  std::vector<int> keep;                  // listings whose keep flag is set
};

// One 718-byte record.
std::string conferenceSlotBytes(const TestSlot& slot);
// A whole file: slot k is slots[k - 1].
std::string conferenceFile(const std::vector<TestSlot>& slots);

// One record of DW-FILE.DAT.
struct StoreRecord {
  std::string name;
  int downloads = 0;
  int conference = 1;
  bool operator==(const StoreRecord&) const = default;
};
void PrintTo(const StoreRecord& record, std::ostream* out);
using Records = std::vector<StoreRecord>;

// DW-FILE.DAT holding these records, in this order.
std::string storeFile(const Records& counts);
// The whole records of a DW-FILE.DAT.
Records recordsOf(std::string_view store);

// DW-LAST.DAT with a record for each of the ten nodes: the marker given, or
// an empty one.
std::string markerFile(const std::map<int, std::string>& byNode);
// Node n's marker in a DW-LAST.DAT ("" when it has no whole record).
std::string markerOf(std::string_view markers, int node);

// Lines as a text file, each ended by CR LF.
std::string crlf(const std::vector<std::string>& lines);
// The stamp of a log line made at the given second of a day.
std::string stamp(int second);
// A node log's download line as the board writes it.
std::string downloadLine(const std::string& stamp, const std::string& file, int conference);

}  // namespace dtw::testing
