// Boards on which two listings of one walk would want one DIR<j>.NEW (one
// host file reached through links, "..", a slot path without a closing
// backslash in another letter case, a second hard link), and one where a
// link stands at DIR<j>.NEW. Each board is run whole, and again on a copy
// with its slots annotated one at a time (every other slot excluded): the
// listings the walk leaves must be those, each holding its own content with
// its count, and the run must end well.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <system_error>

#include "dos/dos_codes.h"
#include "tests/e2e/board_run.h"
#include "tests/e2e/shared_listing_boards.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;
using testing::readFileBytes;
using testing::writeFileBytes;

// A listing's content before the run, told apart by its tag, and after.
std::string listingOf(const std::string& tag) {
  return crlf({"FILE1.ZIP  from " + tag});
}
std::string annotatedOf(const std::string& tag) {
  return crlf({"FILE1.ZIP  from " + tag, " [DL: 2]"});
}

// Makes the board's files below drive (C:); a reason when this host cannot.
using Setup = std::function<std::optional<std::string>(const fs::path& drive)>;

struct SharedNewCase {
  std::string name;
  std::vector<std::string> slots;  // a listing folder for each slot, relative to C:\BBS
  Setup setup;
  // Each listing file (below the drive) with the tag it must end annotated with.
  std::vector<std::pair<std::string, std::string>> annotated;
  // Files (below the drive) that must end as they were.
  std::vector<std::pair<std::string, std::string>> untouched;
  std::vector<std::string> links;  // names (below the drive) that must still be links
  // Links stand where the run makes its DIR<j>.NEW files: Wine removes
  // what such a link leads to, not the link, so there the run refuses to
  // remove it and stops.
  bool linksAtTheNewName = false;
  // What a dry run of the board first says of each listing, slot by slot
  // (empty: no dry run).
  std::vector<std::string> dryRunSays = {};
};

// The outcome of each listing in a dry run's report, in its order: the
// text after "listing <n> <name> (<host path>): ".
std::vector<std::string> listingOutcomes(const std::string& report) {
  std::vector<std::string> outcomes;
  for (std::size_t at = report.find("    listing "); at != std::string::npos;
       at = report.find("    listing ", at + 1)) {
    const std::size_t end = report.find('\n', at);
    const std::size_t outcome = report.find("): ", at);
    if (outcome < end) outcomes.push_back(report.substr(outcome + 3, end - outcome - 3));
  }
  return outcomes;
}

void PrintTo(const SharedNewCase& c, std::ostream* os) {
  *os << c.name;
}

void put(const fs::path& at, std::string_view bytes) {
  fs::create_directories(at.parent_path());
  writeFileBytes(at, bytes);
}

// A listing beside another whose name differs from it in letter case
// alone, or why the host cannot have both.
std::optional<std::string> putBesideByCase(const fs::path& at, const std::string& tag) {
#ifdef _WIN32
  if (auto why =
          onLinux("printf 'FILE1.ZIP  from " + tag + "\\r\\n' > '" + at.filename().string() + "'",
                  at.parent_path())) {
    return why;
  }
#else
  put(at, listingOf(tag));
#endif
  return std::nullopt;
}

const SharedNewCase kCases[] = {
    // A slot through "..", and a link elsewhere that leads into that folder.
    {"dot_dot_and_link",
     {"..\\files\\", "links\\"},
     [](const fs::path& c) {
       put(c / "files/DIR1.txt", listingOf("files"));
       put(c / "files/other.txt", listingOf("other"));
       return symbolicLink("../../files/other.txt", c / "BBS/links/DIR1.txt");
     },
     {{"files/DIR1.txt", "files"}, {"files/other.txt", "other"}},
     {},
     {"BBS/links/DIR1.txt"}},
    // Two links: the second listing's name is a link in the folder where
    // the first one's DIR1.NEW waits.
    {"link_beside_a_waiting_listing",
     {"g\\", "..\\f\\"},
     [](const fs::path& c) -> std::optional<std::string> {
       put(c / "f/list.txt", listingOf("f"));
       put(c / "t/list.txt", listingOf("t"));
       if (auto why = symbolicLink("../../f/list.txt", c / "BBS/g/DIR1.txt")) return why;
       return symbolicLink("../t/list.txt", c / "f/DIR1.txt");
     },
     {{"f/list.txt", "f"}, {"t/list.txt", "t"}},
     {},
     {"BBS/g/DIR1.txt", "f/DIR1.txt"}},
    // No link: two slot paths without a closing backslash, one folder, two
    // listings whose names differ in letter case alone.
    {"names_apart_by_case",
     {"files\\util", "files\\UTIL"},
     [](const fs::path& c) -> std::optional<std::string> {
       put(c / "BBS/files/utilDIR1.txt", listingOf("lower"));
       if (auto why = putBesideByCase(c / "BBS/files/UTILDIR1.txt", "upper")) return why;
       if (readFileBytes(c / "BBS/files/utilDIR1.txt") != listingOf("lower")) {
         return std::string("this host's folders are blind to letter case");
       }
       return std::nullopt;
     },
     {{"BBS/files/utilDIR1.txt", "lower"}, {"BBS/files/UTILDIR1.txt", "upper"}},
     {},
     {}},
    // A listing with a second hard link, reached by two names of one folder.
    {"hard_link_through_two_spellings",
     {"files\\", "..\\BBS\\files\\"},
     [](const fs::path& c) -> std::optional<std::string> {
       put(c / "BBS/files/DIR1.txt", listingOf("files"));
       std::error_code error;
       fs::create_hard_link(c / "BBS/files/DIR1.txt", c / "BBS/other.lst", error);
       if (error) return "this host makes no hard links (" + error.message() + ")";
       return std::nullopt;
     },
     {{"BBS/files/DIR1.txt", "files"}},
     {{"BBS/other.lst", listingOf("files")}},
     {},
     false,
     // The second slot's listing is the first one's file, whichever way
     // its name is spelled.
     {"changed: count lines 1 added, 0 changed, 0 removed",
      "passed over: the same file as a listing before it"}},
    // Links planted at DIR1.NEW, one to a file elsewhere and one to no
    // file: the run writes through neither.
    {"links_planted_at_the_new_name",
     {"files\\", "more\\"},
     [](const fs::path& c) -> std::optional<std::string> {
       put(c / "BBS/files/DIR1.txt", listingOf("files"));
       put(c / "BBS/more/DIR1.txt", listingOf("more"));
       put(c / "victim.txt", "not a listing\r\n");
       if (auto why = symbolicLink("../../victim.txt", c / "BBS/files/DIR1.NEW")) return why;
       return symbolicLink("../../nowhere.txt", c / "BBS/more/DIR1.NEW");
     },
     {{"BBS/files/DIR1.txt", "files"}, {"BBS/more/DIR1.txt", "more"}},
     {{"victim.txt", "not a listing\r\n"}},
     {},
     true},
};

// Every entry below root but the run's own files in C:\BBS: a link as the
// name it holds, a file as its bytes.
Tree listingsTree(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().lexically_relative(root).generic_string();
    if (name.starts_with("BBS/DW-") || name.starts_with("BBS/TOPDOWNS") ||
        name.starts_with("BBS/udlog") || name == "BBS/CONFER.CFG") {
      continue;
    }
    if (it->is_symlink()) {
      tree[name] = "link to " + fs::read_symlink(it->path()).generic_string();
    } else if (it->is_regular_file()) {
      tree[name] = readFileBytes(it->path());
    }
  }
  return tree;
}

// The board below at: its slots in CONFER.CFG, a log with two downloads
// of FILE1.ZIP.
std::optional<std::string> makeBoardOf(const SharedNewCase& c, const fs::path& at) {
  std::vector<testing::TestSlot> slots;
  for (const std::string& folder : c.slots) {
    testing::TestSlot slot;
    slot.listings = {folder};
    slots.push_back(slot);
  }
  put(at / "BBS/CONFER.CFG", testing::conferenceFile(slots));
  put(at / "BBS/udlog0.txt", crlf({testing::downloadLine(testing::stamp(100), "FILE1.ZIP", 1),
                                   testing::downloadLine(testing::stamp(200), "FILE1.ZIP", 1)}));
  return c.setup(at);
}

class SharedNewListing : public BoardRun, public ::testing::WithParamInterface<SharedNewCase> {
 protected:
  std::optional<std::string> makeBoard(const fs::path& at) { return makeBoardOf(GetParam(), at); }
};

TEST_P(SharedNewListing, EachListingEndsWithItsOwnContent) {
  const SharedNewCase& c = GetParam();
  if (auto why = makeBoard(drive)) GTEST_SKIP() << *why;
  if (c.linksAtTheNewName && underWine()) {
    BinaryRun walk = run();
    EXPECT_EQ(walk.exitCode, dos::kAccessDenied) << walk.out << walk.err;
    EXPECT_NE(walk.err.find("a link this host removes only with the file it leads to"),
              std::string::npos)
        << walk.err;
    Tree walked = listingsTree(drive);
    for (const auto& [name, tag] : c.annotated) EXPECT_EQ(walked[name], listingOf(tag)) << name;
    for (const auto& [name, bytes] : c.untouched) EXPECT_EQ(walked[name], bytes) << name;
    EXPECT_FALSE(fs::exists(drive / "nowhere.txt")) << "a link at DIR1.NEW was written through";
    return;
  }
  if (!c.dryRunSays.empty()) {
    const Tree before = listingsTree(drive);
    BinaryRun dry = run({"--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    EXPECT_EQ(listingOutcomes(dry.out + dry.err), c.dryRunSays) << dry.out << dry.err;
    EXPECT_EQ(listingsTree(drive), before) << "the dry run wrote a listing";
  }
  const fs::path alone = scratch.path / "ALONE";
  ASSERT_EQ(makeBoard(alone), std::nullopt);

  BinaryRun walk = run();
  EXPECT_EQ(walk.exitCode, 0) << walk.out << walk.err;

  // The same board with one slot at a time, the others excluded.
  for (std::size_t k = 1; k <= c.slots.size(); ++k) {
    std::vector<std::string> excluded;
    for (std::size_t other = 1; other <= c.slots.size(); ++other) {
      if (other != k) excluded.push_back(std::to_string(other));
    }
    BinaryRun one = runBinary(BinaryCall{alone / "BBS", boardEnvironment(alone), excluded});
    ASSERT_EQ(one.exitCode, 0) << "slot " << k << "\n" << one.out << one.err;
  }

  Tree walked = listingsTree(drive);
  EXPECT_EQ(walked, listingsTree(alone));
  for (const auto& [name, tag] : c.annotated) {
    EXPECT_EQ(walked[name], annotatedOf(tag)) << name;
  }
  for (const auto& [name, bytes] : c.untouched) {
    EXPECT_EQ(walked[name], bytes) << name;
  }
  // Wine shows a Linux link as the file it leads to; that file's counts
  // show the link was not replaced by a file of its own.
  if (!underWine()) {
    for (const std::string& name : c.links) EXPECT_TRUE(fs::is_symlink(drive / name)) << name;
  }
  for (const auto& [name, bytes] : walked) {
    EXPECT_FALSE(name.ends_with(".NEW")) << name << " was left";
    EXPECT_NE(name, "nowhere.txt") << "a link at DIR1.NEW was written through";
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, SharedNewListing, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return param.param.name; });

}  // namespace

std::vector<std::string> sharedListingBoards() {
  std::vector<std::string> names;
  for (const SharedNewCase& c : kCases) names.push_back(c.name);
  return names;
}

std::optional<std::string> laySharedListingBoard(const std::string& name, const fs::path& at) {
  for (const SharedNewCase& c : kCases) {
    if (c.name == name) return makeBoardOf(c, at);
  }
  return "no board " + name;
}

}  // namespace dtw::e2e
