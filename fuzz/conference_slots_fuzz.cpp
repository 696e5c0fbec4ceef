// The slot walk over a CONFER.CFG of any bytes. The listings it opens must
// be exactly those the file's records name, slot by slot and in order:
// for every whole record whose path 0 is not empty, listing directory j
// (1 up to the listing count, read as 9 above 9) unless its keep flag is
// set or the directory is empty. A record cut short by the end of the
// file, and every slot beyond it, is not in use.
//
// Every directory "L\" holds a listing with a downloaded entry, so that
// slots naming it have their listings rewritten too.
#include <memory>
#include <string>
#include <vector>

#include "formats/confer_cfg.h"
#include "formats/store_file.h"
#include "fuzz/fuzz_targets.h"
#include "listing/conference_slots.h"
#include "run/run.h"
#include "tests/support/board_files.h"

namespace dtw::fuzzing {
namespace {

constexpr std::string_view kListing = "FILE1.ZIP Some file\r\n [DL: 4]\r\n";
constexpr std::string_view kAnnotated = "FILE1.ZIP Some file\r\n [DL: 5]\r\n";

// The listings the walk must open, in order.
std::vector<std::string> modelListings(std::string_view file) {
  std::vector<std::string> names;
  for (std::size_t k = 1; k <= kSlotCount; ++k) {
    std::size_t at = (k - 1) * kConferenceSlotSize;
    if (file.size() < at + kConferenceSlotSize) break;
    std::string_view record = file.substr(at, kConferenceSlotSize);
    auto byte = [&](std::size_t offset) { return static_cast<std::uint8_t>(record[offset]); };
    if (byte(kSlotPaths) == 0) continue;
    int count = std::min<int>(byte(kSlotListingCount), kMaxListings);
    for (int j = 1; j <= count; ++j) {
      std::size_t field = kSlotPaths + kSlotPathSize * static_cast<std::size_t>(j);
      std::size_t length = std::min<std::size_t>(byte(field), kSlotPathCapacity);
      if (byte(kSlotKeepFlags + static_cast<std::size_t>(j)) != 0 || length == 0) continue;
      names.push_back(std::string(record.substr(field + 1, length)) + "DIR" + std::to_string(j) +
                      ".txt");
    }
  }
  return names;
}

}  // namespace

int fuzzConferenceSlots(const std::uint8_t* data, std::size_t size) {
  std::string_view file = textOf(data, size);
  MemoryPlatform host;
  host.put("CONFER.CFG", file);
  host.put("DW-FILE.DAT", dtw::testing::storeFile({{"FILE1.ZIP", 5}}));
  for (int j = 1; j <= kMaxListings; ++j) host.put("L\\DIR" + std::to_string(j) + ".TXT", kListing);
  auto run = std::make_unique<Run>(host);
  run->store.bind(run->context, "DW-FILE.DAT");

  int exitCode = exitCodeOf(
      [&] { annotateListings(run->context, run->store, run->homeDirectory, run->exclusions); });
  expect(exitCode == -1, "a CONFER.CFG of any bytes never stops the walk");
  std::vector<std::string> listings;
  for (const std::string& name : host.opened()) {
    if (name != "CONFER.CFG" && name != "DW-FILE.DAT") listings.push_back(name);
  }
  expect(listings == modelListings(file), "the listings opened are those the records name");
  for (int j = 1; j <= kMaxListings; ++j) {
    std::string name = "L\\DIR" + std::to_string(j);
    bool named = false;
    for (const std::string& opened : listings) {
      named = named || host.key(opened) == host.key(name + ".txt");
    }
    const Bytes* listing = host.find(name + ".TXT");
    expect(listing != nullptr && host.find(name + ".NEW") == nullptr, "every listing stays whole");
    std::string_view bytes(reinterpret_cast<const char*>(listing->data()), listing->size());
    expect(bytes == (named ? kAnnotated : kListing), "a listing named is annotated, no other");
  }
  return 0;
}

}  // namespace dtw::fuzzing
