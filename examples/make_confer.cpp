// Makes a board's CONFER.CFG from its readable description, so that the
// binary file never has to be kept as an opaque blob. `make_confer --help`
// prints the description's syntax (kSyntax below).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/confer_cfg.h"

namespace {

using dtw::ConferenceSlot;
using dtw::kConferenceSlotSize;
using dtw::kMaxListings;

// A description without a `slots` statement writes this many records, and the slot vector starts
// at this size too. At 718 bytes a record, the default output is 143,600 bytes.
constexpr int kDefaultSlots = 200;

// A raw string, so the backslashes of the DOS paths stand as they are printed. Its limits (718,
// 200, 1..9, 66, 717) are typed text, not taken from the constants, and have to be changed
// together with them.
constexpr const char* kSyntax = R"(usage: make_confer [--allow-no-backslash] DESCRIPTION OUTPUT
       make_confer --help

Writes OUTPUT, a board's CONFER.CFG (718-byte conference slots), from
DESCRIPTION, a text file of one statement a line; "#" starts a comment that
runs to the line's end, and blank lines are ignored:

  slots N                  slots written (0..255, default 200: every slot)
  slot K                   the statements below fill slot K (1..255)
    path0 PATH             the slot's own path; a slot without one is not in
                           use, and its listings are never looked at
    listing J PATH [keep]  the folder of listing J (1..9), ending in "\": the
                           listing's name (DIR<J>.TXT) is appended to it as it
                           is; "keep" leaves the listing alone
    count N                the listing count (0..255; default: the highest J)
    keep J                 sets keep flag J (1..9)
    raw OFFSET HH...       the board's own bytes at an offset of the slot
                           (0..717), two hex digits each

A PATH is a DOS path of at most 66 characters without blanks, such as
C:\BBS\FILES\UTIL\. Every byte not named is zero.

A listing folder without its closing backslash (C:\BBS\FILES\UTIL) names
C:\BBS\FILES\UTILDIR1.TXT, not a file in the folder: it is refused unless
--allow-no-backslash is given (to reproduce such a board).

Example:
  slot 1                          # Main Board
    path0     C:\BBS\MAIN\
    listing 1 C:\BBS\FILES\UTIL\
    listing 2 C:\BBS\FILES\NEW\ keep
)";

// One record as it will be written, with two notes that never reach the output: they serve to work
// out the listing count in writeConfer.
struct Slot {
  // The empty braces zero the record. The syntax promises zero for bytes not named, and main takes
  // a non-zero byte as the sign that a slot was filled.
  ConferenceSlot bytes{};
  int highestListing = 0;
  // Kept apart from the count's value so that an explicit `count 0` stands and is not replaced by
  // highestListing.
  bool countGiven = false;
};

// Ends the process with exit code 1, while a wrong command line gives 2 in main. As it does not
// return, callers go on without handling the failed case.
[[noreturn]] void fail(const std::string& where, const std::string& message) {
  std::cerr << "make_confer: " << where << ": " << message << "\n";
  std::exit(1);
}

// Takes the next word of the line as a decimal number within low..high, both included. Requiring
// strtol to stop at the word's end refuses "12x" as well as "abc"; a number too big for long comes
// back clamped and fails the range test.
int readInt(std::istringstream& words, const std::string& where, const char* what, int low,
            int high) {
  std::string word;
  if (!(words >> word)) fail(where, std::string("missing ") + what);
  char* end = nullptr;
  long value = std::strtol(word.c_str(), &end, 10);
  if (*end != '\0' || value < low || value > high) {
    fail(where, std::string(what) + " '" + word + "' is not " + std::to_string(low) + ".." +
                    std::to_string(high));
  }
  return static_cast<int>(value);
}

// Index 0 is the slot's own path, 1..9 the folders of its listings. The length is counted in bytes
// and tested before the record is touched.
void putPath(Slot& slot, int index, const std::string& path, const std::string& where) {
  if (path.size() > dtw::kSlotPathCapacity) fail(where, "a path holds at most 66 characters");
  dtw::setSlotPath(slot.bytes, index, path);
}

// The slots as the description has filled them so far.
struct Description {
  int slotCount = kDefaultSlots;
  // Grows when a statement names a higher slot and never shrinks, so its size can differ from
  // slotCount; main compares the two before writing.
  std::vector<Slot> slots = std::vector<Slot>(kDefaultSlots);
  // A number rather than a pointer, because a resize of the vector may move the slots.
  std::size_t current = 0;  // the slot the statements fill, from 1; 0 before the first
  bool allowNoBackslash = false;
};

// Relies on takeStatement having refused slot statements before the first `slot`: with current at
// 0, the index below would wrap around.
void takeListing(std::istringstream& words, const std::string& where, Description& description) {
  Slot& slot = description.slots[description.current - 1];
  int j = readInt(words, where, "listing", 1, kMaxListings);
  std::string path, flag;
  if (!(words >> path)) fail(where, "missing path");
  // Only a backslash counts as the closing separator here; a folder ending in "/" is refused too.
  if (!path.ends_with('\\') && !description.allowNoBackslash) {
    fail(where, "listing " + std::to_string(j) + "'s folder " + path +
                    " has no closing backslash, so the listing would be " + path + "DIR" +
                    std::to_string(j) + ".TXT; write " + path +
                    "\\ (or pass --allow-no-backslash to make it so)");
  }
  putPath(slot, j, path, where);
  // The word is optional, and leaving it out does not clear a flag that an earlier `keep J` has
  // set.
  if (words >> flag) {
    if (flag != "keep") fail(where, "expected 'keep' after the path, not '" + flag + "'");
    dtw::setSlotKeepsListing(slot.bytes, j, true);
  }
  // Keeps the highest number rather than the last one, so listings may come in any order: 3 and
  // then 1 still gives a count of 3.
  if (j > slot.highestListing) slot.highestListing = j;
}

// Writes straight into the record, over whatever earlier statements put there, so the order of the
// statements matters.
void takeRaw(std::istringstream& words, const std::string& where, Slot& slot) {
  int offset = readInt(words, where, "offset", 0, kConferenceSlotSize - 1);
  std::string hex;
  std::size_t at = static_cast<std::size_t>(offset);
  while (words >> hex) {
    char* end = nullptr;
    unsigned long value = std::strtoul(hex.c_str(), &end, 16);
    // strtoul takes a sign, so "-1" passes the length test and wraps to a huge value; the test
    // against 0xFF refuses it.
    if (*end != '\0' || hex.size() != 2 || value > 0xFF)
      fail(where, "'" + hex + "' is no hex byte");
    // Tested before each store: with offset 716 and three bytes, 716 and 717 are filled and the
    // third byte stops the run.
    if (at >= kConferenceSlotSize) fail(where, "raw bytes run past the end of the record");
    slot.bytes[at++] = static_cast<std::uint8_t>(value);
  }
}

// A statement of the slot being filled.
void takeSlotStatement(const std::string& keyword, std::istringstream& words,
                       const std::string& where, Description& description) {
  Slot& slot = description.slots[description.current - 1];
  if (keyword == "path0") {
    std::string path;
    if (!(words >> path)) fail(where, "missing path");
    putPath(slot, 0, path, where);
  } else if (keyword == "listing") {
    takeListing(words, where, description);
  } else if (keyword == "count") {
    dtw::setSlotListingCount(
        slot.bytes, static_cast<std::uint8_t>(readInt(words, where, "listing count", 0, 255)));
    slot.countGiven = true;
  } else if (keyword == "keep") {
    // Sets the flag alone; unlike `listing J`, it does not raise the default count.
    int j = readInt(words, where, "listing", 1, kMaxListings);
    dtw::setSlotKeepsListing(slot.bytes, j, true);
  } else if (keyword == "raw") {
    takeRaw(words, where, slot);
  } else {
    fail(where, "unknown statement '" + keyword + "'");
  }
}

void takeStatement(const std::string& keyword, std::istringstream& words, const std::string& where,
                   Description& description) {
  std::vector<Slot>& slots = description.slots;
  if (keyword == "slots") {
    description.slotCount = readInt(words, where, "number of slots", 0, 255);
    // A smaller number drops no slot already filled, so that main can still report it.
    if (static_cast<std::size_t>(description.slotCount) > slots.size()) {
      slots.resize(static_cast<std::size_t>(description.slotCount));
    }
  } else if (keyword == "slot") {
    int k = readInt(words, where, "slot", 1, 255);
    // Only the vector grows here, not slotCount: filling slot 201 also needs `slots 201` or more,
    // before or after it. Naming a slot a second time goes on filling it.
    if (static_cast<std::size_t>(k) > slots.size()) slots.resize(static_cast<std::size_t>(k));
    description.current = static_cast<std::size_t>(k);
  } else if (description.current == 0) {
    fail(where, "'" + keyword + "' before the first 'slot'");
  } else {
    takeSlotStatement(keyword, words, where, description);
  }
}

Description readDescription(const std::string& name, bool allowNoBackslash) {
  std::ifstream in(name);
  if (!in) fail(name, "cannot be read");
  Description description;
  description.allowNoBackslash = allowNoBackslash;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string where = name + ":" + std::to_string(number);
    // Removes the carriage return of a CRLF line; back() on an empty string is undefined, hence
    // the first test.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The comment sign is found anywhere in the line, so a path cannot contain "#".
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    takeStatement(keyword, words, where, description);
    std::string rest;
    // Refuses words that a statement left unread; `raw` has already read to the end of its line.
    if (keyword != "raw" && words >> rest) fail(where, "unexpected '" + rest + "'");
  }
  return description;
}

void writeConfer(const std::string& output, Description& description) {
  // Empties an existing output at once. The description has been read and checked by then, so an
  // error in it leaves the old file as it was.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!out) fail(output, "cannot be created");
  for (int k = 0; k < description.slotCount; ++k) {
    Slot& slot = description.slots[static_cast<std::size_t>(k)];
    if (!slot.countGiven) {
      dtw::setSlotListingCount(slot.bytes, static_cast<std::uint8_t>(slot.highestListing));
    }
    // Records follow each other without header or gap: slot K starts at byte 718 * (K - 1).
    out.write(reinterpret_cast<const char*>(slot.bytes.data()), kConferenceSlotSize);
  }
  // Closing writes out what is still buffered, so the test after it also sees a failure of the
  // last write.
  out.close();
  if (!out) fail(output, "cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::cout << kSyntax;
    return 0;
  }
  bool allowNoBackslash = false;
  // The option is recognised only as the first argument; anywhere else it fails the checks below.
  if (!arguments.empty() && arguments[0] == "--allow-no-backslash") {
    allowNoBackslash = true;
    arguments.erase(arguments.begin());
  }
  if (arguments.size() != 2 || arguments[0].starts_with("-")) {
    std::cerr << "usage: make_confer [--allow-no-backslash] DESCRIPTION OUTPUT\n"
                 "       make_confer --help   (the description's syntax)\n";
    return 2;
  }
  const std::string& name = arguments[0];
  Description description = readDescription(name, allowNoBackslash);
  // Looks at the slots beyond the number to be written, and refuses to drop one with content
  // silently. One that was named but left all zero passes.
  for (std::size_t k = static_cast<std::size_t>(description.slotCount);
       k < description.slots.size(); ++k) {
    for (std::uint8_t byte : description.slots[k].bytes) {
      if (byte != 0) fail(name, "slot " + std::to_string(k + 1) + " lies beyond the slots written");
    }
  }
  writeConfer(arguments[1], description);
  return 0;
}
