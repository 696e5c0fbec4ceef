// A dry run predicts the real run. Each board is laid twice, alike: a dry
// run (with its diffs) goes over one copy, the real run over the other, and
// what the dry run's report says is held against what the real run then
// does: each listing's outcome, its count-line figures and its new text,
// the bulletin, the store, the warnings, the exit code and the site of a
// stop; and the dry run's copy is left as it was. The comparison reads only
// the report's lines and the boards' files, so that a board is all a new
// row needs: on a real disk, the built program run as a sysop runs it (as
// the board's own user, under a memory limit, where the row asks), and on
// the fake platform, whose faults no disk can be made to have.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "dos/cp437.h"
#include "dos/dos_codes.h"
#include "formats/store_file.h"
#include "run/dry_run_report.h"
#include "tests/e2e/board_run.h"
#include "tests/e2e/shared_listing_boards.h"
#include "tests/reliability/sweep_boards.h"
#include "tests/support/board.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The last component of a board's path, '/' or '\\' before it.
std::string nameOf(const std::string& path) {
  std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool startsWithCaseless(const std::string& text, const std::string& start) {
  return text.size() >= start.size() &&
         std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

std::size_t countLinesIn(const std::optional<std::string>& text) {
  std::size_t count = 0;
  if (!text) return count;
  for (const std::string& line : visibleLines(*text)) count += line.starts_with(" [DL: ");
  return count;
}

// The text the unified diff lines[at..] turns `before` into (as visibleLines
// shows it); at ends past the diff. Nothing when the diff does not apply.
std::optional<std::vector<std::string>> applyDiff(const std::vector<std::string>& before,
                                                  const std::vector<std::string>& lines,
                                                  std::size_t& at) {
  if (at + 1 >= lines.size() || !lines[at].starts_with("--- ") ||
      !lines[at + 1].starts_with("+++ ")) {
    return std::nullopt;
  }
  at += 2;
  std::vector<std::string> after;
  std::size_t from = 0;  // the next line of before
  while (at < lines.size() && lines[at].starts_with("@@ -")) {
    std::size_t oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;
    if (std::sscanf(lines[at].c_str(), "@@ -%zu,%zu +%zu,%zu @@", &oldStart, &oldCount, &newStart,
                    &newCount) != 4) {
      return std::nullopt;
    }
    ++at;
    std::size_t start = oldCount == 0 ? oldStart : oldStart - 1;
    if (start < from || start > before.size()) return std::nullopt;
    after.insert(after.end(), before.begin() + static_cast<std::ptrdiff_t>(from),
                 before.begin() + static_cast<std::ptrdiff_t>(start));
    from = start;
    std::size_t oldSeen = 0, newSeen = 0;
    while (oldSeen < oldCount || newSeen < newCount) {
      if (at >= lines.size() || lines[at].empty()) return std::nullopt;
      char kind = lines[at][0];
      std::string text = lines[at].substr(1);
      ++at;
      if (kind == ' ' || kind == '-') {
        if (from >= before.size() || before[from] != text) return std::nullopt;
        ++from;
        ++oldSeen;
      }
      if (kind == ' ' || kind == '+') {
        after.push_back(text);
        ++newSeen;
      }
      if (kind != ' ' && kind != '-' && kind != '+') return std::nullopt;
    }
  }
  after.insert(after.end(), before.begin() + static_cast<std::ptrdiff_t>(from), before.end());
  return after;
}

// One run as the comparison sees it.
struct RunSeen {
  int code = -1;
  std::string out;
  std::string err;
};

// The two copies of a board, by the paths their trees name files with, and
// how a host path of the report is one of those paths.
struct BoardsSeen {
  Tree dryBefore, dryAfter;  // the copy the dry run went over
  Tree before, after;        // the real run's
  std::function<std::string(const std::string& hostPath)> pathOf;
  std::string home;  // the home's path with its separator: "BBS/"
};

// Whether a file of the board is one the run keeps for itself: its store,
// markers, journal, lock and bulletin files in the home, and the DIR<j>.NEW
// files a listing is written to.
bool runsOwnFile(const std::string& path, const std::string& home) {
  const std::string name = nameOf(path);
  return startsWithCaseless(path, home + "DW-") || startsWithCaseless(path, home + "TOPDOWNS.") ||
         (name.size() > 4 && startsWithCaseless(name.substr(name.size() - 4), ".NEW"));
}

std::optional<std::string> fileIn(const Tree& board, const std::string& path) {
  auto found = board.find(path);
  if (found == board.end()) return std::nullopt;
  return found->second;
}

// Every file's bytes but the lock files', which a dry run takes too.
Tree withoutLocks(Tree tree) {
  std::erase_if(tree, [](const auto& file) { return file.first.ends_with(".LCK"); });
  return tree;
}

std::int64_t downloadsIn(const std::optional<std::string>& store) {
  std::int64_t sum = 0;
  if (store) {
    for (const testing::StoreRecord& record : testing::recordsOf(*store)) sum += record.downloads;
  }
  return sum;
}

// Holds the dry run's report against what the real run did.
void expectPredicted(RunSeen dry, const RunSeen& real, const BoardsSeen& boards) {
  EXPECT_TRUE(withoutLocks(boards.dryAfter) == withoutLocks(boards.dryBefore))
      << "the dry run changed the board";
  // A dry run words what it would do to a journal in the conditional; the
  // real run says it did it.
  for (std::string* words : {&dry.out, &dry.err}) {
    *words = replaceAll(*words, ": would complete the commit ", ": completed the commit ");
    *words = replaceAll(*words, ": would drop a commit", ": dropped a commit");
  }
  const Tree& before = boards.before;
  const Tree& after = boards.after;

  EXPECT_EQ(dry.code, real.code) << dry.out << dry.err;
  EXPECT_EQ(dry.err, real.err);
  ASSERT_TRUE(dry.out.starts_with(real.out)) << dry.out << "\nthe real run's screen:\n" << real.out;
  const std::string reportText = dry.out.substr(real.out.size());
  const std::vector<std::string> report = linesOf(reportText);
  SCOPED_TRACE("the report:\n" + reportText);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), "Exit code: " + std::to_string(real.code));
  // The warnings, each as stderr had it, and the stop, with its site.
  std::vector<std::string> warned;
  std::string stopLine;
  for (const std::string& line : linesOf(real.err)) {
    const std::string warning = "downtallywarden: warning: ";
    if (line.starts_with(warning)) warned.push_back(terminalText(line.substr(warning.size())));
    if (line.starts_with("downtallywarden: cannot ")) stopLine = line;
  }
  std::vector<std::string> reported;
  std::optional<std::string> stop;
  const std::string stopMark = "The run would stop: ";
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report[i].ends_with(" warning") || report[i].ends_with(" warnings")) {
      while (i + 1 < report.size() && report[i + 1].starts_with("  ")) {
        reported.push_back(report[++i].substr(2));
      }
    }
    if (report[i].starts_with(stopMark)) stop = report[i].substr(stopMark.size());
  }
  EXPECT_EQ(reported, warned);
  std::size_t runtime = real.out.rfind("Runtime error ");
  if (runtime == std::string::npos) {
    EXPECT_EQ(stop, std::nullopt);
  } else {
    std::string site = real.out.substr(runtime, real.out.find('\r', runtime) - runtime);
    EXPECT_EQ(stop, site + " " + terminalText(stopLine));
  }

  // Each listing as the report has it, against what the real run left.
  std::set<std::string> changed;  // files reported changed, below the drive
  // Files a listing line says the run leaves as they are, and that line:
  // unless another listing line names the same file as changed.
  std::vector<std::pair<std::string, std::string>> left;
  for (std::size_t i = 0; i < report.size(); ++i) {
    const std::string& line = report[i];
    if (!line.starts_with("    listing ")) continue;
    std::size_t open = line.find(" (");
    std::size_t close = line.find("): ", open);
    ASSERT_NE(close, std::string::npos) << line;
    const std::string path = line.substr(open + 2, close - open - 2);
    const std::string outcome = line.substr(close + 3);
    std::optional<std::string> was = fileIn(before, boards.pathOf(path));
    std::optional<std::string> is = fileIn(after, boards.pathOf(path));
    int added = 0, altered = 0, removed = 0;
    if (std::sscanf(outcome.c_str(), "changed: count lines %d added, %d changed, %d removed",
                    &added, &altered, &removed) != 3) {
      left.emplace_back(boards.pathOf(path), line);
      continue;
    }
    changed.insert(boards.pathOf(path));
    EXPECT_NE(is, was) << line;
    ASSERT_TRUE(was && is) << line;
    EXPECT_EQ(static_cast<long long>(countLinesIn(is)) - static_cast<long long>(countLinesIn(was)),
              added - removed)
        << line;
    EXPECT_GT(added + altered + removed, 0) << line;
    std::size_t at = i + 1;
    std::optional<std::vector<std::string>> predicted = applyDiff(visibleLines(*was), report, at);
    ASSERT_TRUE(predicted) << "no diff that applies after " << line;
    EXPECT_EQ(*predicted, visibleLines(*is)) << line;
    i = at - 1;
  }
  for (const auto& [path, line] : left) {
    if (changed.contains(path)) continue;
    auto was = before.find(path);
    auto is = after.find(path);
    EXPECT_TRUE(was == before.end() ? is == after.end()
                                    : is != after.end() && is->second == was->second)
        << line;
  }
  // The files the report names as a link's target: the bulletin's.
  std::set<std::string> linkedTo;
  for (std::size_t at = reportText.find("(a link to "); at != std::string::npos;
       at = reportText.find("(a link to ", at + 1)) {
    std::size_t from = at + 11;
    linkedTo.insert(boards.pathOf(reportText.substr(from, reportText.find(')', from) - from)));
  }
  // No listing the real run changed went unsaid. A file that changed just
  // as a reported one did is another name of it (a link, which Wine shows
  // as the file it leads to).
  std::set<std::pair<std::string, std::string>> reportedChanges;
  for (const std::string& path : changed) {
    auto was = before.find(path);
    auto is = after.find(path);
    if (was != before.end() && is != after.end()) reportedChanges.emplace(was->second, is->second);
  }
  for (const auto& [path, bytes] : after) {
    auto old = before.find(path);
    if (runsOwnFile(path, boards.home) || (old != before.end() && old->second == bytes)) continue;
    if (startsWithCaseless(nameOf(path), "udlog")) continue;
    if (old != before.end() && reportedChanges.contains({old->second, bytes})) continue;
    EXPECT_TRUE(changed.contains(path) || linkedTo.contains(path))
        << path << " changed, unreported";
  }

  // The bulletin: the file the stage writes, a link's target for a link.
  auto bulletin = std::find_if(report.begin(), report.end(), [](const std::string& line) {
    return line.starts_with("Bulletin ");
  });
  ASSERT_NE(bulletin, report.end());
  std::string bulletinPath = boards.home + "TOPDOWNS.ASC";
  std::size_t linked = bulletin->find(" (a link to ");
  if (linked != std::string::npos) {
    bulletinPath =
        boards.pathOf(bulletin->substr(linked + 12, bulletin->find("): ", linked) - linked - 12));
  }
  std::optional<std::string> wasBulletin = fileIn(before, bulletinPath);
  std::optional<std::string> isBulletin = fileIn(after, bulletinPath);
  std::string said = bulletin->substr(bulletin->rfind(": ") + 2);
  if (said == "would change") {
    EXPECT_TRUE(wasBulletin && isBulletin && *wasBulletin != *isBulletin) << *bulletin;
  } else if (said == "would be made") {
    EXPECT_TRUE(!wasBulletin && isBulletin) << *bulletin;
  } else {
    EXPECT_EQ(isBulletin, wasBulletin) << *bulletin;
  }

  // The store: its records before and after, and the downloads added.
  auto store = std::find_if(report.begin(), report.end(),
                            [](const std::string& line) { return line.starts_with("Store "); });
  ASSERT_NE(store, report.end());
  std::optional<std::string> wasStore = fileIn(before, boards.home + "DW-FILE.DAT");
  std::optional<std::string> isStore = fileIn(after, boards.home + "DW-FILE.DAT");
  std::ostringstream expected;
  expected << ": " << (wasStore ? wasStore->size() / kDownloadRecordSize : 0)
           << (wasStore && wasStore->size() / kDownloadRecordSize == 1 ? " record" : " records")
           << " before, " << (isStore ? isStore->size() / kDownloadRecordSize : 0) << " after; "
           << downloadsIn(isStore) - downloadsIn(wasStore) << " downloads added; ";
  EXPECT_NE(store->find(expected.str()), std::string::npos)
      << *store << "\nwanted " << expected.str();
}

class DryRunPrediction;

// Lays the board at the fixture's drive; a reason when this host cannot.
using Lay = std::function<std::optional<std::string>(DryRunPrediction& board)>;

struct PredictionCase {
  std::string name;
  Lay lay;
  std::vector<std::string> arguments = {};  // of both runs
  std::optional<int> code = {};             // the real run's exit code, where the row is a stop
};

void PrintTo(const PredictionCase& c, std::ostream* os) {
  *os << c.name;
}

class DryRunPrediction : public BoardRun, public ::testing::WithParamInterface<PredictionCase> {
 public:
  using BoardRun::appendLog;
  using BoardRun::copyBoard;
  using BoardRun::home;
  using BoardRun::layGoldenBoard;
  using BoardRun::putFile;
  const fs::path& at() const { return drive; }

  // Lays the case's board at `where`, which becomes the drive runs go to.
  std::optional<std::string> layAt(const fs::path& where) {
    drive = where;
    fs::create_directories(where.parent_path());
    return GetParam().lay(*this);
  }

  // A run of the board as its runs go: as its user, under its limits.
  BinaryRun runBoard(const std::vector<std::string>& arguments) {
    return runBinary(BinaryCall{home(), boardEnvironment(drive), arguments}, setup);
  }

  // Shell lines run before the program, for both runs: "ulimit -v 1000".
  void limitRuns(const std::string& shellLine) { setup.shellSetup = shellLine; }

#ifndef _WIN32
  ~DryRunPrediction() override {
    // Before the scratch folder goes: whatever a row mounted in it.
    for (const fs::path& folder : mounts_) ::umount2(folder.c_str(), MNT_DETACH);
  }

  // The board becomes its user's, who runs it from now on (the tests run
  // as root: the user is nobody, each run started through setpriv); a
  // reason when this host has no such user.
  std::optional<std::string> runAsBoardUser() {
    if (::geteuid() != 0) {
      user = ::geteuid();
      group = ::getegid();
      return std::nullopt;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "no user nobody to run the board as";
    user = nobody->pw_uid;
    group = nobody->pw_gid;
    const std::string asUser = "setpriv --reuid=" + std::to_string(user) +
                               " --regid=" + std::to_string(group) + " --clear-groups -- ";
    if (std::system((asUser + "test -x '" DTW_BINARY "' 2>/dev/null").c_str()) != 0) {
      return "setpriv is missing, or nobody cannot start " DTW_BINARY;
    }
    setup.shellSetup = "exec " + asUser + "\"$0\" \"$@\"";
    // The board belongs to its user, and the way to it is open.
    for (fs::path way = drive.parent_path(); way != scratch.path.parent_path();
         way = way.parent_path()) {
      if (auto why = owned(way, 0, 0, 0755)) return why;
    }
    for (const auto& entry : fs::recursive_directory_iterator(drive)) {
      if (::lchown(entry.path().c_str(), user, group) != 0) return "cannot chown the board";
    }
    return owned(drive, user, group, 0755);
  }

  static std::optional<std::string> owned(const fs::path& path, uid_t owner, gid_t ownerGroup,
                                          mode_t mode) {
    if (::chown(path.c_str(), owner, ownerGroup) != 0 || ::chmod(path.c_str(), mode) != 0) {
      return "cannot give " + path.string() + " its owner and mode: " + std::strerror(errno);
    }
    return std::nullopt;
  }

  // A small file system of its own at folder (below the drive), holding
  // what folder held, owned by the board's user; then readOnly or not.
  std::optional<std::string> mountAt(const fs::path& below, const std::string& size,
                                     bool readOnly) {
    const fs::path folder = drive / below;
    const fs::path kept = folder.parent_path() / (folder.filename().string() + ".kept");
    fs::rename(folder, kept);
    fs::create_directory(folder);
    std::string options =
        "size=" + size + ",mode=0755,uid=" + std::to_string(user) + ",gid=" + std::to_string(group);
    if (::mount("dtw-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      std::string why = std::strerror(errno);
      fs::remove(folder);
      fs::rename(kept, folder);
      return "cannot mount a file system here: " + why;
    }
    mounts_.push_back(folder);
    for (const auto& entry : fs::directory_iterator(kept)) {
      fs::copy_file(entry.path(), folder / entry.path().filename());
      if (auto why = owned(folder / entry.path().filename(), user, group, 0644)) return why;
    }
    fs::remove_all(kept);
    if (readOnly &&
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options.c_str()) != 0) {
      return std::string("cannot make the file system read-only: ") + std::strerror(errno);
    }
    return std::nullopt;
  }

  uid_t user = 0;
  gid_t group = 0;

 private:
  std::vector<fs::path> mounts_;
#else
  // Here the board has no other user, and the rows that would make one
  // end before they come to these.
  static std::optional<std::string> owned(const fs::path&, int, int, int) {
    return std::string("no owners and modes here");
  }
  std::optional<std::string> mountAt(const fs::path&, const std::string&, bool) {
    return std::string("no file systems of the test's own here");
  }
  int user = 0;
  int group = 0;
#endif

 private:
  HostSetup setup;
};

TEST_P(DryRunPrediction, TheRealRunDoesWhatTheDryRunSaid) {
  const PredictionCase& c = GetParam();
  const fs::path dryDrive = scratch.path / "A" / "C";
  const fs::path realDrive = scratch.path / "B" / "C";
  if (auto why = layAt(dryDrive)) GTEST_SKIP() << *why;
  const Tree dryBefore = tree();
  ASSERT_EQ(layAt(realDrive), std::nullopt);
  const Tree before = tree();

  std::vector<std::string> dryArguments = c.arguments;
  dryArguments.insert(dryArguments.begin(), {"--dry-run", "--diff"});
  drive = dryDrive;
  BinaryRun dry = runBoard(dryArguments);
  const Tree dryAfter = tree();
  drive = realDrive;
  BinaryRun real = runBoard(c.arguments);
  const Tree after = tree();
  if (c.code) {
    EXPECT_EQ(real.exitCode, *c.code) << real.out << real.err;
    EXPECT_NE(real.out.find("Runtime error "), std::string::npos) << real.out;
  }
  // The dry run's words as they are of the board the real run went over.
  dry.out = replaceAll(dry.out, dryDrive.string(), realDrive.string());
  dry.err = replaceAll(dry.err, dryDrive.string(), realDrive.string());
  expectPredicted(
      RunSeen{dry.exitCode, dry.out, dry.err}, RunSeen{real.exitCode, real.out, real.err},
      BoardsSeen{
          dryBefore, dryAfter, before, after,
          [&](const std::string& path) {
            return fs::path(path).lexically_normal().lexically_relative(realDrive).generic_string();
          },
          "BBS/"});
}

// A board laid by a function of the fixture's drive.
PredictionCase row(std::string name, Lay lay, std::vector<std::string> arguments = {},
                   std::optional<int> code = {}) {
  return {std::move(name), std::move(lay), std::move(arguments), code};
}

// The board as its user runs it: a night before, as that user, left the
// store and the marker file, one download came since; then, as root,
// `refuse` changes what the user may do.
Lay asBoardUser(Lay refuse) {
  return [refuse](DryRunPrediction& board) -> std::optional<std::string> {
#ifdef _WIN32
    (void)board;
    return std::string("the tests under Wine have no other user to run the board as");
#else
    board.copyBoard();
    if (auto why = board.runAsBoardUser()) return why;
    BinaryRun first = board.runBoard({});
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    board.appendLog(0, crlf({testing::downloadLine(testing::stamp(80000), "PKZ204G.ZIP", 1)}));
    return refuse(board);
#endif
  };
}

#ifndef _WIN32
// The limit on the address space of both runs of the huge listing: the
// real run streams its listings and passes in a sixth of it; a dry run
// that kept the listing and its diff whole fails well below it.
[[maybe_unused]] constexpr long kMemoryLimitKiB = 64 * 1024;

// UTIL\DIR1.TXT of 500,000 entries, every thousandth with a count line,
// and downloads of every hundredth and the entry after it: ten thousand
// count lines added or changed, all through the listing.
[[maybe_unused]] void layHugeListing(DryRunPrediction& board) {
  constexpr int kEntries = 500000;
  std::string listing;
  listing.reserve(kEntries * 40);
  char name[24];
  for (int entry = 0; entry < kEntries; ++entry) {
    std::snprintf(name, sizeof name, "F%07d.ZIP", entry);
    listing += name;
    listing += "  a file among half a million\r\n";
    if (entry % 1000 == 0) listing += " [DL: 2]\r\n";
  }
  board.putFile("BBS/FILES/UTIL/DIR1.TXT", listing);
  std::vector<std::string> downloads;
  for (int entry = 0; entry < kEntries; entry += entry % 2 == 0 ? 1 : 99) {
    std::snprintf(name, sizeof name, "F%07d.ZIP", entry);
    downloads.push_back(testing::downloadLine(testing::stamp(80000 + entry), name, 1));
  }
  board.appendLog(0, crlf(downloads));
}
#endif

std::vector<PredictionCase> predictionCases() {
  std::vector<PredictionCase> cases;
  for (const GoldenBoard& golden : goldenBoards()) {
    std::string name = "golden_" + replaceAll(golden.name, "-", "_");
    cases.push_back(row(
        name,
        [golden](DryRunPrediction& board) -> std::optional<std::string> {
          board.layGoldenBoard(golden);
          return std::nullopt;
        },
        golden.arguments));
  }
  for (const std::string& shared : sharedListingBoards()) {
    cases.push_back(
        row("shared_" + shared, [shared](DryRunPrediction& board) -> std::optional<std::string> {
#ifdef _WIN32
          // Under Wine the two files are the Linux file system's, which Wine
          // keeps apart while a Windows dry run takes them for one name.
          if (shared == "names_apart_by_case") {
            return std::string("a Windows folder holds no two names apart by case alone");
          }
#endif
          return laySharedListingBoard(shared, board.at());
        }));
  }
  // The bulletin kept in a folder of its own, TOPDOWNS.ASC a link to it,
  // and new downloads to rank.
  cases.push_back(row("linked_bulletin", [](DryRunPrediction& board) -> std::optional<std::string> {
    board.layGoldenBoard(goldenBoards()[1]);  // the night after a first run
    for (const auto& [node, lines] : secondNight()) board.appendLog(node, lines);
    fs::create_directories(board.at() / "BULLETIN");
    fs::rename(board.home() / "TOPDOWNS.ASC", board.at() / "BULLETIN" / "TOPDOWNS.ASC");
    return symbolicLink("../BULLETIN/TOPDOWNS.ASC", board.home() / "TOPDOWNS.ASC");
  }));
  // Text after a listing's Ctrl-Z, carried over as it is.
  cases.push_back(row("ctrl_z_tail", [](DryRunPrediction& board) -> std::optional<std::string> {
    board.copyBoard();
    std::string listing = testing::readFileBytes(board.at() / "BBS/FILES/UTIL/DIR1.TXT");
    board.putFile("BBS/FILES/UTIL/DIR1.TXT",
                  listing + "\x1A" + "QEDIT3.ZIP  after the end\r\n [DL: 9]\r\n");
    return std::nullopt;
  }));
  // A DIR<j>.NEW an earlier stop left beside its listing.
  cases.push_back(
      row("leftover_new_listing", [](DryRunPrediction& board) -> std::optional<std::string> {
        board.copyBoard();
        board.putFile("BBS/FILES/GAMES/DIR1.NEW", "half a listing of a run that stopped\r\n");
        return std::nullopt;
      }));
  // The night after a stop inside a node's commit: its journal whole, or
  // cut short by the stop.
  for (bool cut : {false, true}) {
    cases.push_back(row(cut ? "cut_journal" : "whole_journal",
                        [cut](DryRunPrediction& board) -> std::optional<std::string> {
                          for (auto [path, bytes] : testing::interruptedCommit().files) {
                            if (cut && path == "BBS/DW-FILE.JNL") bytes.resize(bytes.size() / 2);
                            board.putFile(path, bytes);
                          }
                          return std::nullopt;
                        }));
  }
  // As the board's own user, where the host refuses what the run needs.
  const fs::path util = "BBS/FILES/UTIL";
  cases.push_back(row("unwritable_listing_folder",
                      asBoardUser([util](DryRunPrediction& board) -> std::optional<std::string> {
                        return DryRunPrediction::owned(board.at() / util, 0, 0, 0755);
                      }),
                      {}, 5));
  cases.push_back(row("read_only_marker_file",
                      asBoardUser([](DryRunPrediction& board) -> std::optional<std::string> {
                        return DryRunPrediction::owned(board.home() / "DW-LAST.DAT", board.user,
                                                       board.group, 0444);
                      }),
                      {}, 5));
  // The same marker file read-only by its permissions alone, run as the
  // tests run: root on Linux, who may write it all the same; the read-only
  // attribute on Windows, which the run replaces the file past.
  cases.push_back(row("read_only_marker_file_as_the_tests_user",
                      [](DryRunPrediction& board) -> std::optional<std::string> {
                        board.layGoldenBoard(goldenBoards()[2]);  // the second night
                        fs::permissions(board.home() / "DW-LAST.DAT",
                                        fs::perms::owner_write | fs::perms::group_write |
                                            fs::perms::others_write,
                                        fs::perm_options::remove);
                        return std::nullopt;
                      }));
  // Anyone may make a file in the folder, but only a file's owner rename
  // another over it: the listing is root's.
  cases.push_back(row("sticky_folder_another_users_listing",
                      asBoardUser([util](DryRunPrediction& board) -> std::optional<std::string> {
                        if (auto why = DryRunPrediction::owned(board.at() / util, 0, 0, 01777))
                          return why;
                        return DryRunPrediction::owned(board.at() / util / "DIR1.TXT", 0, 0, 0666);
                      }),
                      {}, 5));
  cases.push_back(row("read_only_file_system",
                      asBoardUser([util](DryRunPrediction& board) -> std::optional<std::string> {
                        return board.mountAt(util, "64k", true);
                      }),
                      {}, 150));
  // Two pages, both taken by the folder's two listings.
  cases.push_back(row("full_file_system",
                      asBoardUser([util](DryRunPrediction& board) -> std::optional<std::string> {
                        return board.mountAt(util, "8k", false);
                      }),
                      {}, 101));
  // One listing of half a million entries, some of them downloaded, and
  // both runs under a limit on their memory that the real run keeps well
  // within.
  cases.push_back(row("listing_of_500000_entries_under_a_memory_limit",
                      [](DryRunPrediction& board) -> std::optional<std::string> {
#if defined(_WIN32)
                        (void)board;
                        return std::string("a Windows program here runs under no memory limit");
#elif defined(__SANITIZE_ADDRESS__)
                        (void)board;
                        return std::string(
                            "under the address sanitizer the program takes more address space "
                            "than any limit could allow");
#else
                        board.copyBoard();
                        layHugeListing(board);
                        board.limitRuns("ulimit -v " + std::to_string(kMemoryLimitKiB));
                        return std::nullopt;
#endif
                      }));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Boards, DryRunPrediction, ::testing::ValuesIn(predictionCases()),
                         [](const auto& param) { return param.param.name; });

// The fake platform's boards: slot 1's listing 1 lies in the home's folder
// F1, listing 2 on drive D:. Node 0 has logged downloads of names both
// listings show, a run before left the store and the marker file, and the
// lock files stand.
void layFakeBoard(testing::Board& board) {
  board.writeConfer(
      {testing::TestSlot{"C:\\BBS\\CONF\\", {"C:\\BBS\\F1\\", "D:\\FILES\\"}, -1, {}}});
  board.writeFile("C:\\BBS\\F1\\DIR1.TXT", "FOO.ZIP  a file\r\nBAR.ZIP  another\r\n");
  board.writeFile("D:\\FILES\\DIR2.TXT", "BAZ.ZIP  on drive D:\r\n");
  board.writeStore({{"FOO.ZIP", 4}});
  board.writeMarkers({});
  board.writeFile("C:\\BBS\\DW-FILE.LCK", "");
  board.writeLog(0, {testing::downloadLine(testing::stamp(1), "FOO.ZIP", 1),
                     testing::downloadLine(testing::stamp(2), "BAZ.ZIP", 1),
                     testing::downloadLine(testing::stamp(3), "BAR.ZIP", 1)});
}

// The fake board with what the host refuses or allows (on both copies),
// run dry and for real, the one held against the other; the real run's.
RunSeen predictedOnFake(const std::function<void(testing::MemoryPlatform&)>& refuse) {
  testing::Board dry;
  layFakeBoard(dry);
  refuse(dry.host);
  const Tree dryBefore = dry.host.files();
  int dryCode = dry.runOnce({"--dry-run", "--diff"});

  testing::Board real;
  layFakeBoard(real);
  refuse(real.host);
  const Tree before = real.host.files();
  RunSeen done{real.runOnce(), real.host.out, real.host.err};

  expectPredicted(RunSeen{dryCode, dry.host.out, dry.host.err}, done,
                  BoardsSeen{dryBefore, dry.host.files(), before, real.host.files(),
                             [](const std::string& path) { return path; }, "C:\\BBS\\"});
  return done;
}

TEST(DryRunPredictionOnTheFake, TheRealRunDoesWhatTheDryRunSaid) {
  struct FakeCase {
    const char* name;
    std::function<void(testing::MemoryPlatform&)> refuse;
    int code;          // the real run's exit code
    const char* what;  // the host path its stop names
  };
  const FakeCase cases[] = {
      {"a listing folder the run cannot change",
       [](testing::MemoryPlatform& host) { host.makeFolderUnwritable("C:\\BBS\\F1"); },
       dos::kAccessDenied, "C:\\BBS\\F1\\DIR1.NEW"},
      {"a read-only marker file",
       [](testing::MemoryPlatform& host) { host.makeReadOnly("C:\\BBS\\DW-LAST.DAT"); },
       dos::kAccessDenied, "C:\\BBS\\DW-LAST.DAT"},
      {"a read-only store",
       [](testing::MemoryPlatform& host) { host.makeReadOnly("C:\\BBS\\DW-FILE.DAT"); },
       dos::kAccessDenied, "C:\\BBS\\DW-FILE.DAT"},
      {"a home folder the run cannot change",
       [](testing::MemoryPlatform& host) { host.makeFolderUnwritable("C:\\BBS"); },
       dos::kAccessDenied, "C:\\BBS\\DW-FILE.JNL"},
      {"a listing on a read-only drive",
       [](testing::MemoryPlatform& host) { host.makeDriveReadOnly('D'); }, dos::kWriteProtected,
       "D:\\FILES\\DIR2.NEW"},
      {"a full disk", [](testing::MemoryPlatform& host) { host.limitFreeSpace('C', 0); },
       dos::kDiskWriteError, "C:\\BBS\\DW-FILE.JNL"},
      {"a listing's disk too full for its rewrite",
       [](testing::MemoryPlatform& host) { host.limitFreeSpace('D', 8); }, dos::kDiskWriteError,
       "D:\\FILES\\DIR2.NEW"},
      // What the host allows, the dry run does too: a read-only listing is
      // replaced in its folder, and keeps its permissions.
      {"a read-only listing",
       [](testing::MemoryPlatform& host) { host.makeReadOnly("C:\\BBS\\F1\\DIR1.TXT"); }, 0,
       nullptr},
  };
  for (const FakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunSeen done = predictedOnFake(c.refuse);
    EXPECT_EQ(done.code, c.code) << done.err;
    std::size_t stop = done.out.find("Runtime error ");
    if (c.what != nullptr) {
      ASSERT_NE(stop, std::string::npos) << done.out;
      EXPECT_NE(done.err.find(c.what), std::string::npos) << done.err;
    } else {
      EXPECT_EQ(stop, std::string::npos) << done.out;
    }
  }
}

// The space a run needs is what its files take at their largest, the
// store's journal, the new listings and the bulletin together, less what
// the files it replaces and erases gave back by then: on a disk with just
// that much free the dry run passes as the run does, and with a byte less
// both stop with a full disk at the same write.
TEST(DryRunPredictionOnTheFake, JustEnoughSpaceIsEnoughAndAByteLessIsAFullDisk) {
  auto realRun = [](std::uint64_t free) {
    testing::Board real;
    layFakeBoard(real);
    real.host.limitFreeSpace('C', free);
    return real.runOnce();
  };
  // The least free space the run itself passes with, by halving.
  std::uint64_t fails = 0;
  std::uint64_t passes = 1 << 20;
  ASSERT_EQ(realRun(passes), 0);
  ASSERT_EQ(realRun(fails), dos::kDiskWriteError);
  while (passes - fails > 1) {
    std::uint64_t middle = (fails + passes) / 2;
    (realRun(middle) == 0 ? passes : fails) = middle;
  }
  for (auto [free, code] : {std::pair{fails, int{dos::kDiskWriteError}}, std::pair{passes, 0}}) {
    SCOPED_TRACE(free);
    RunSeen done =
        predictedOnFake([free](testing::MemoryPlatform& host) { host.limitFreeSpace('C', free); });
    EXPECT_EQ(done.code, code);
  }
}

}  // namespace
}  // namespace dtw::e2e
