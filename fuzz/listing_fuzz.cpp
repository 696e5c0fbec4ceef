// A listing of any bytes rewritten against a small count store. The result
// must be the listing the rewrite's rules give for its lines (whole lines,
// ended by a CR, a CR LF or a bare LF, up to the first Ctrl-Z): written
// with CR LF, one count line in every downloaded entry's block and at most
// one in any entry's block, zero count lines dropped; then the bytes from
// the first Ctrl-Z on, as they were. A listing that would come out byte
// for byte the same is left as it is (never replaced), and no DIR1.NEW is
// left behind.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/store_file.h"
#include "fuzz/fuzz_targets.h"
#include "listing/listing_annotator.h"
#include "run/run.h"
#include "tests/support/board_files.h"

namespace dtw::fuzzing {
namespace {

// The store: a name in upper and one in lower case, a header word, the
// empty name (an older program's: no entry line finds it), a zero, a
// negative count and the largest one.
const std::map<std::string, std::int16_t, std::less<>> kCounts = {
    {"FILE1.ZIP", 5}, {"file1.zip", 12}, {"FILE3.ZIP", 2}, {"-----", 3},
    {"", 1},          {"ZERO.ZIP", 0},   {"NEG.ZIP", -4},  {"MAX.ZIP", 32767}};

std::string storeBytes() {
  dtw::testing::Records records;
  for (const auto& [name, downloads] : kCounts) records.push_back({name, downloads});
  return dtw::testing::storeFile(records);
}

// The name's record, else the first in the store's order that differs
// from it only in the case of ASCII letters.
std::int16_t countOf(std::string_view name) {
  if (name.empty()) return 0;
  auto found = kCounts.find(name);
  if (found != kCounts.end()) return found->second;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (const auto& [stored, downloads] : kCounts) {
    if (std::ranges::equal(stored, name, {}, upper, upper)) return downloads;
  }
  return 0;
}

// The lines the rewrite takes: at least one (an empty listing reads as one
// empty line), each whole.
std::vector<std::string_view> modelLines(std::string_view listing) {
  std::string_view text = listing.substr(0, std::min(listing.find('\x1A'), listing.size()));
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  do {
    std::size_t stop = std::min(text.find_first_of("\r\n", pos), text.size());
    lines.push_back(text.substr(pos, stop - pos));
    pos = stop;
    if (pos < text.size()) {
      bool cr = text[pos] == '\r';
      ++pos;
      if (cr && pos < text.size() && text[pos] == '\n') ++pos;
    }
  } while (pos < text.size());
  return lines;
}

bool beginsWithBlank(std::string_view line) {
  return !line.empty() && line[0] == ' ';
}

bool isCountLine(std::string_view line) {
  return beginsWithBlank(line) && line.substr(1, 5) == "[DL: ";
}

std::string modelRewrite(std::string_view listing) {
  std::vector<std::string_view> lines = modelLines(listing);
  std::string out;
  auto put = [&](std::string_view line) { out.append(line).append("\r\n"); };
  std::size_t i = 0;
  while (i < lines.size()) {
    std::string_view line = lines[i++];
    bool entry = !line.empty() && line[0] != ' ' && line[0] != '.';
    if (!entry) {
      if (line != " [DL: 0]") put(line);
      continue;
    }
    std::size_t blank = line.find(' ');
    std::int16_t downloads = countOf(blank == std::string_view::npos ? "" : line.substr(0, blank));
    put(line);
    std::string countLine = " [DL: " + std::to_string(downloads) + "]";
    // The block: the lines after the entry that begin with a blank. Its
    // first count line is its one: the current count there, or as it was
    // for a file with no count (but a zero); later ones go.
    bool counted = false;
    for (; i < lines.size() && beginsWithBlank(lines[i]); ++i) {
      if (!isCountLine(lines[i])) {
        put(lines[i]);
      } else if (!counted) {
        counted = true;
        if (downloads > 0) {
          put(countLine);
        } else if (lines[i] != " [DL: 0]") {
          put(lines[i]);
        }
      }
    }
    if (!counted && downloads > 0) put(countLine);
  }
  std::size_t ctrlZ = listing.find('\x1A');
  if (ctrlZ != std::string_view::npos) out.append(listing.substr(ctrlZ));
  return out;
}

}  // namespace

int fuzzListing(const std::uint8_t* data, std::size_t size) {
  std::string_view listing = textOf(data, size);
  MemoryPlatform host;
  host.put("DW-FILE.DAT", storeBytes());
  host.put("L\\DIR1.TXT", listing);
  auto run = std::make_unique<Run>(host);
  run->store.bind(run->context, "DW-FILE.DAT");

  int exitCode = exitCodeOf([&] {
    ListingWalk walk;
    annotateListing(run->context, run->store, "L\\", 1, walk);
    commitListings(run->context, run->store, walk);
  });
  expect(exitCode == -1, "a listing in memory is always rewritten");
  std::string expected = modelRewrite(listing);
  const Bytes* result = host.find("L\\DIR1.TXT");
  expect(result != nullptr, "the listing is still there");
  expect(
      std::string_view(reinterpret_cast<const char*>(result->data()), result->size()) == expected,
      "the listing is the rewrite of its lines");
  expect(host.find("L\\DIR1.NEW") == nullptr, "no DIR1.NEW is left behind");
  expect((host.replacements() == 0) == (expected == listing),
         "a listing is replaced exactly when its rewrite differs from it");
  expect(host.find("DW-FILE.DAT")->size() == kCounts.size() * kDownloadRecordSize,
         "a rewrite leaves the store alone");
  return 0;
}

}  // namespace dtw::fuzzing
