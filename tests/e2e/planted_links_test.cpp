// A symbolic link planted at a name where the run makes a file of its own
// (a new file it then puts in place of another, its journal, its first
// store) leads to a victim file elsewhere: the run removes the link and
// makes its file there, never writing through it, and ends as it ends on
// the board without the link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos/dos_codes.h"
#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

struct PlantedLinkCase {
  std::string name;  // below C:\BBS, where the link is planted
  bool victimThere;  // the link leads to a file, or to where one would be made
};

void PrintTo(const PlantedLinkCase& c, std::ostream* os) {
  *os << c.name << (c.victimThere ? " to a file" : " to no file");
}

// A link to no file stands for the names the run also opens before it
// makes them (the journal, the store): one to a file would be read there
// as the run's own, which is another matter. Where the first create of a
// truncating kind would make the victim, it must never come into being.
const PlantedLinkCase kCases[] = {
    {"TOPDOWNS.NEW", true}, {"TOPDOWNS.NEW", false}, {"DW-LAST.NEW", true},
    {"DW-LAST.NEW", false}, {"DW-FILE.JNL", false},  {"DW-FILE.DAT", false},
};

class PlantedLink : public BoardRun, public ::testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(PlantedLink, IsRemovedNeverWrittenThrough) {
  const PlantedLinkCase& c = GetParam();
  copyBoard();
  BinaryRun plain = run();
  ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  const Tree expected = tree();

  fs::remove_all(drive);
  copyBoard();
  const fs::path victim = scratch.path / "victim.txt";
  const std::string victimBytes = "the victim's own bytes\r\n";
  if (c.victimThere) testing::writeFileBytes(victim, victimBytes);
  if (auto why = symbolicLink("../../victim.txt", home() / c.name)) GTEST_SKIP() << *why;

  BinaryRun linked = run();
  if (c.victimThere) {
    EXPECT_EQ(testing::readFileBytes(victim), victimBytes);
  } else {
    EXPECT_FALSE(fs::exists(victim)) << "the run made a file through the link";
  }
  if (underWine()) {
    // Wine removes what a Linux link leads to, not the link: the run
    // refuses to remove one to a file and stops there, in the host's
    // words. One to no file Wine does not see at all until the run's
    // create finds something there, and the run stops at that.
    const int code = c.victimThere ? dos::kAccessDenied : dos::kFileExists;
    const std::string said = c.victimThere
                                 ? "a link this host removes only with the file it leads to"
                                 : "cannot create " + c.name + " (";
    EXPECT_EQ(linked.exitCode, code) << linked.out << linked.err;
    EXPECT_NE(linked.err.find(said), std::string::npos) << linked.err;
    return;
  }
  EXPECT_EQ(linked.exitCode, 0) << linked.out << linked.err;
  EXPECT_EQ(linked.out, plain.out);
  EXPECT_EQ(linked.err, plain.err);
  EXPECT_EQ(tree(), expected);
  EXPECT_FALSE(fs::is_symlink(home() / c.name));
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedLink, ::testing::ValuesIn(kCases), [](const auto& param) {
  std::string name = param.param.name;
  for (char& ch : name) {
    if (ch == '.' || ch == '-') ch = '_';
  }
  return name + (param.param.victimThere ? "_to_a_file" : "_to_no_file");
});

}  // namespace
}  // namespace dtw::e2e
