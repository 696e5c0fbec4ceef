// A dry run predicts the real run. Each board is laid twice, alike: a dry
// run (with its diffs) goes over one copy, the real run over the other, and
// what the dry run's report says is held against what the real run then
// does: each listing's outcome, its count-line figures and its new text,
// the bulletin, the store, the warnings, the exit code and the site of a
// stop. The comparison reads only the report's lines and the two boards, so
// that a board is all a new row needs.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "dos/cp437.h"
#include "formats/store_file.h"
#include "run/dry_run_report.h"
#include "tests/e2e/board_run.h"
#include "tests/e2e/shared_listing_boards.h"
#include "tests/reliability/sweep_boards.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

class DryRunPrediction;

// Lays the board at the fixture's drive; a reason when this host cannot.
using Lay = std::function<std::optional<std::string>(DryRunPrediction& board)>;

struct PredictionCase {
  std::string name;
  Lay lay;
  std::vector<std::string> arguments;  // of both runs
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
};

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

// A host path as the board's trees name it: below the drive, ".." taken out.
std::string belowDrive(const fs::path& drive, const std::string& path) {
  return fs::path(path).lexically_normal().lexically_relative(drive).generic_string();
}

// A file of a board, by its host path; nothing when it is not there.
std::optional<std::string> fileAt(const Tree& board, const fs::path& drive,
                                  const std::string& path) {
  auto found = board.find(belowDrive(drive, path));
  if (found == board.end()) return std::nullopt;
  return found->second;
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

// Whether a file of the board is one the run keeps for itself: its store,
// markers, journal, lock and bulletin files in the home, and the DIR<j>.NEW
// files a listing is written to.
bool runsOwnFile(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  return path.starts_with("BBS/DW-") || path.starts_with("BBS/TOPDOWNS.") || name.ends_with(".NEW");
}

std::int64_t downloadsIn(const std::optional<std::string>& store) {
  std::int64_t sum = 0;
  if (store) {
    for (const testing::StoreRecord& record : testing::recordsOf(*store)) sum += record.downloads;
  }
  return sum;
}

TEST_P(DryRunPrediction, TheRealRunDoesWhatTheDryRunSaid) {
  const PredictionCase& c = GetParam();
  const fs::path dryDrive = scratch.path / "A" / "C";
  const fs::path realDrive = scratch.path / "B" / "C";
  if (auto why = layAt(dryDrive)) GTEST_SKIP() << *why;
  ASSERT_EQ(layAt(realDrive), std::nullopt);
  const Tree before = tree();

  std::vector<std::string> dryArguments = c.arguments;
  dryArguments.insert(dryArguments.begin(), {"--dry-run", "--diff"});
  BinaryRun dry = runBinary(BinaryCall{dryDrive / "BBS", boardEnvironment(dryDrive), dryArguments});
  BinaryRun real =
      runBinary(BinaryCall{realDrive / "BBS", boardEnvironment(realDrive), c.arguments});
  const Tree after = tree();
  // The dry run's words as they are of the board the real run went over.
  dry.out = replaceAll(dry.out, dryDrive.string(), realDrive.string());
  dry.err = replaceAll(dry.err, dryDrive.string(), realDrive.string());
  // A dry run words what it would do to a journal in the conditional; the
  // real run says it did it.
  for (std::string* words : {&dry.out, &dry.err}) {
    *words = replaceAll(*words, ": would complete the commit ", ": completed the commit ");
    *words = replaceAll(*words, ": would drop a commit", ": dropped a commit");
  }

  EXPECT_EQ(dry.exitCode, real.exitCode) << dry.out << dry.err;
  EXPECT_EQ(dry.err, real.err);
  ASSERT_TRUE(dry.out.starts_with(real.out)) << dry.out << "\nthe real run's screen:\n" << real.out;
  const std::string reportText = dry.out.substr(real.out.size());
  const std::vector<std::string> report = linesOf(reportText);
  SCOPED_TRACE("the report:\n" + reportText);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), "Exit code: " + std::to_string(real.exitCode));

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
    std::optional<std::string> was = fileAt(before, realDrive, path);
    std::optional<std::string> is = fileAt(after, realDrive, path);
    int added = 0, altered = 0, removed = 0;
    if (std::sscanf(outcome.c_str(), "changed: count lines %d added, %d changed, %d removed",
                    &added, &altered, &removed) != 3) {
      left.emplace_back(belowDrive(realDrive, path), line);
      continue;
    }
    changed.insert(belowDrive(realDrive, path));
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
    if (runsOwnFile(path) || (old != before.end() && old->second == bytes)) continue;
    if (fs::path(path).filename().string().starts_with("udlog")) continue;
    if (old != before.end() && reportedChanges.contains({old->second, bytes})) continue;
    bool bulletin =
        reportText.find("(a link to " + (realDrive / path).string() + ")") != std::string::npos;
    EXPECT_TRUE(changed.contains(path) || bulletin) << path << " changed, unreported";
  }

  // The bulletin: the file the stage writes, a link's target for a link.
  auto bulletin = std::find_if(report.begin(), report.end(), [](const std::string& line) {
    return line.starts_with("Bulletin ");
  });
  ASSERT_NE(bulletin, report.end());
  std::string bulletinPath = (realDrive / "BBS" / "TOPDOWNS.ASC").string();
  std::size_t linked = bulletin->find(" (a link to ");
  if (linked != std::string::npos) {
    bulletinPath = bulletin->substr(linked + 12, bulletin->find("): ", linked) - linked - 12);
  }
  std::optional<std::string> wasBulletin = fileAt(before, realDrive, bulletinPath);
  std::optional<std::string> isBulletin = fileAt(after, realDrive, bulletinPath);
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
  std::optional<std::string> wasStore =
      fileAt(before, realDrive, (realDrive / "BBS/DW-FILE.DAT").string());
  std::optional<std::string> isStore =
      fileAt(after, realDrive, (realDrive / "BBS/DW-FILE.DAT").string());
  std::ostringstream expected;
  expected << ": " << (wasStore ? wasStore->size() / kDownloadRecordSize : 0)
           << (wasStore && wasStore->size() / kDownloadRecordSize == 1 ? " record" : " records")
           << " before, " << (isStore ? isStore->size() / kDownloadRecordSize : 0) << " after; "
           << downloadsIn(isStore) - downloadsIn(wasStore) << " downloads added; ";
  EXPECT_NE(store->find(expected.str()), std::string::npos)
      << *store << "\nwanted " << expected.str();
}

// A board laid by a function of the fixture's drive.
PredictionCase row(std::string name, Lay lay, std::vector<std::string> arguments = {}) {
  return {std::move(name), std::move(lay), std::move(arguments)};
}

std::optional<std::string> makeLink(const fs::path& target, const fs::path& at) {
#ifdef _WIN32
  (void)target;
  (void)at;
  return std::string("Wine makes no symbolic links");
#else
  std::error_code error;
  fs::create_symlink(target, at, error);
  if (error) return "this host makes no symbolic links (" + error.message() + ")";
  return std::nullopt;
#endif
}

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
    return makeLink("../BULLETIN/TOPDOWNS.ASC", board.home() / "TOPDOWNS.ASC");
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
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Boards, DryRunPrediction, ::testing::ValuesIn(predictionCases()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace dtw::e2e
