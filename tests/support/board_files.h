// Board files for tests, built field by field through formats/. In
// CONFER.CFG every byte the program must not interpret is filler, so that a
// wrong offset shows.
#pragma once

#include <cstdint>
#include <string>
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

// DW-FILE.DAT holding these names and counts, in this order.
std::string storeFile(const std::vector<std::pair<std::string, std::int16_t>>& counts);

}  // namespace dtw::testing
