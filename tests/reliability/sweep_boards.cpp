#include "tests/reliability/sweep_boards.h"

#include <algorithm>
#include <regex>
#include <set>

#include "counting/commit_journal.h"
#include "formats/confer_cfg.h"
#include "formats/marker_file.h"
#include "formats/store_file.h"
#include "tests/support/board_files.h"

namespace dtw::testing {
namespace {

// The arguments that leave the slots from `first` to 200 alone. Each slot
// the walk visits costs its operations in every run and a faulted run for
// each of them; slots beyond the configured ones all cost the same four,
// which the short CONFER.CFG board sweeps on two of them.
std::vector<std::string> slotsFrom(int first) {
  std::vector<std::string> arguments;
  for (int k = first; k <= 200; ++k) arguments.push_back(std::to_string(k));
  return arguments;
}

TestSlot slot(const std::string& path0, std::vector<std::string> listings) {
  TestSlot made;
  made.path0 = path0;
  made.listings = std::move(listings);
  return made;
}

// Nothing counted before: the store, the markers and the bulletin are made.
// Three nodes have logged downloads (node 1 is still writing its last line)
// and three conferences have a listing each, all of which gain counts.
}  // namespace

std::vector<std::string> sortedRecords(const std::string& bytes) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + kDownloadRecordSize <= bytes.size(); at += kDownloadRecordSize) {
    records.push_back(bytes.substr(at, kDownloadRecordSize));
  }
  std::sort(records.begin(), records.end());
  return records;
}

SweptBoard firstRun() {
  Files files;
  files["BBS/CONFER.CFG"] = conferenceFile({
      slot("C:\\BBS\\UTIL\\", {"C:\\BBS\\FILES\\UTIL\\"}),
      slot("C:\\BBS\\GAMES\\", {"C:\\BBS\\FILES\\GAMES\\"}),
      slot("C:\\BBS\\TEXT\\", {"C:\\BBS\\FILES\\TEXT\\"}),
  });
  files["BBS/udlog0.txt"] = crlf({"03/02/2027 20:15:02 login  Ann Lee  14400 baud",
                                  downloadLine("03/02/2027 20:16:40", "PKZ.ZIP", 1),
                                  downloadLine("03/02/2027 20:18:12", "TETRIS.ZIP", 2),
                                  "03/02/2027 20:30:00 logoff Ann Lee  15 min"});
  files["BBS/udlog1.txt"] = crlf({downloadLine("03/02/2027 21:01:00", "STORY.TXT", 3),
                                  downloadLine("03/02/2027 21:05:00", "PKZ.ZIP", 1)}) +
                            "03/02/2027 21:50:00 down QEDIT.ZIP 98";
  files["BBS/udlog2.txt"] = crlf({downloadLine("03/02/2027 22:00:00", "DOOM.ZIP", 2),
                                  downloadLine("03/02/2027 22:04:00", "TETRIS.ZIP", 2)});
  files["BBS/FILES/UTIL/DIR1.TXT"] = crlf(
      {"PKZ.ZIP     202574  Compressor", " the one everybody uses", "QEDIT.ZIP    98304  Editor"});
  files["BBS/FILES/GAMES/DIR1.TXT"] = crlf(
      {"TETRIS.ZIP   40960  Falling blocks", "DOOM.ZIP    500000  Shareware episode", " [DL: 0]"});
  files["BBS/FILES/TEXT/DIR1.TXT"] = crlf({"STORY.TXT     2048  A short story", "...", "END.TXT"});
  return {"first-run", files, slotsFrom(4)};
}

// A night after earlier runs: new lines after the markers of nodes 0 and 1,
// node 3's log rotated (its marker is gone from it, so it is read from its
// start again), a listing whose counts stand and two that change, and a
// TOPDOWNS.NEW left by a run that stopped in the bulletin.
SweptBoard nightly() {
  Files files;
  files["BBS/CONFER.CFG"] = conferenceFile({
      slot("C:\\BBS\\UTIL\\", {"C:\\BBS\\FILES\\UTIL\\"}),
      slot("C:\\BBS\\GAMES\\", {"C:\\BBS\\FILES\\GAMES\\"}),
      slot("C:\\BBS\\DOCS\\", {"C:\\BBS\\FILES\\DOCS\\"}),
  });
  files["BBS/DW-FILE.DAT"] = storeFile({{"PKZ.ZIP", 5}, {"TETRIS.ZIP", 3}, {"MANUAL.TXT", 2}});
  files["BBS/DW-LAST.DAT"] = markerFile(
      {{0, "03/01/2027 20:16:40"}, {1, "03/01/2027 21:00:00"}, {3, "02/20/2027 10:00:00"}});
  files["BBS/udlog0.txt"] = crlf({downloadLine("03/01/2027 20:10:00", "PKZ.ZIP", 1),
                                  downloadLine("03/01/2027 20:16:40", "TETRIS.ZIP", 2),
                                  downloadLine("03/02/2027 20:01:00", "PKZ.ZIP", 1),
                                  downloadLine("03/02/2027 20:05:00", "NEWGAME.ZIP", 2)});
  files["BBS/udlog1.txt"] = crlf({downloadLine("03/01/2027 21:00:00", "MANUAL.TXT", 3),
                                  "03/01/2027 21:10:00 logoff Ann Lee  10 min",
                                  downloadLine("03/02/2027 21:30:00", "TETRIS.ZIP", 2)});
  files["BBS/udlog3.txt"] = crlf({downloadLine("03/02/2027 09:00:00", "NEWGAME.ZIP", 2),
                                  downloadLine("03/02/2027 09:02:00", "PKZ.ZIP", 1)});
  files["BBS/FILES/UTIL/DIR1.TXT"] =
      crlf({"PKZ.ZIP     202574  Compressor", " [DL: 5]", "QEDIT.ZIP    98304  Editor"});
  files["BBS/FILES/GAMES/DIR1.TXT"] =
      crlf({"TETRIS.ZIP   40960  Falling blocks", " [DL: 3]", "NEWGAME.ZIP  10240  Brand new"});
  files["BBS/FILES/DOCS/DIR1.TXT"] = crlf({"MANUAL.TXT    4096  The manual", " [DL: 2]"});
  files["BBS/TOPDOWNS.ASC"] = crlf({"", "     the bulletin of the night before"});
  files["BBS/TOPDOWNS.NEW"] = "\r\n     half a bul";
  return {"nightly", files, slotsFrom(4)};
}

// A CONFER.CFG that ends inside slot 3's record (the board never finished
// configuring it) and two slots that lie beyond its end, a slot whose second
// listing does not exist and one on a drive the host does not have; only
// node 4 has a log, and node 2's marker stands for a log that is gone.
SweptBoard shortConfig() {
  Files files;
  TestSlot util = slot("C:\\BBS\\UTIL\\", {"C:\\BBS\\FILES\\UTIL\\", "C:\\BBS\\FILES\\UTIL\\"});
  std::string config = conferenceFile({util, slot("C:\\BBS\\CDROM\\", {"D:\\CDROM\\"}),
                                       slot("C:\\BBS\\GAMES\\", {"C:\\BBS\\FILES\\GAMES\\"})});
  files["BBS/CONFER.CFG"] = config.substr(0, 2 * kConferenceSlotSize + 300);
  files["BBS/DW-FILE.DAT"] = storeFile({{"PKZ.ZIP", 5}});
  files["BBS/DW-LAST.DAT"] = markerFile({{2, "03/01/2027 20:00:00"}});
  files["BBS/udlog4.txt"] = crlf({downloadLine("03/02/2027 19:00:00", "PKZ.ZIP", 1),
                                  downloadLine("03/02/2027 19:03:00", "TETRIS.ZIP", 2)});
  files["BBS/FILES/UTIL/DIR1.TXT"] = crlf({"PKZ.ZIP     202574  Compressor", " [DL: 5]"});
  files["BBS/FILES/GAMES/DIR1.TXT"] = crlf({"TETRIS.ZIP   40960  Falling blocks"});
  files["BBS/TOPDOWNS.ASC"] = crlf({"", "     the bulletin of the night before"});
  return {"short-config", files, slotsFrom(6)};
}

// The night after a run that stopped inside node 0's commit: the store got
// the commit's counts, the marker did not, and DW-FILE.JNL holds the whole
// commit, which this run completes before it counts node 0's one new line
// and node 1's log.
SweptBoard interruptedCommit() {
  Files files;
  files["BBS/CONFER.CFG"] = conferenceFile({slot("C:\\BBS\\UTIL\\", {"C:\\BBS\\FILES\\UTIL\\"})});
  files["BBS/DW-FILE.DAT"] = storeFile({{"PKZ.ZIP", 3}, {"QEDIT.ZIP", 1}});
  files["BBS/DW-LAST.DAT"] = markerFile({{0, "03/01/2027 20:00:00"}});
  CommitJournal journal;
  journal.node = 0;
  journal.marker = makeMarkerRecord("03/02/2027 20:05:00");
  journal.records = {{0, makeDownloadRecord("PKZ.ZIP", 3, 1)},
                     {1, makeDownloadRecord("QEDIT.ZIP", 1, 1)}};
  std::vector<std::uint8_t> bytes = encodeJournal(journal);
  files["BBS/DW-FILE.JNL"] = std::string(bytes.begin(), bytes.end());
  files["BBS/udlog0.txt"] = crlf({downloadLine("03/01/2027 20:00:00", "PKZ.ZIP", 1),
                                  downloadLine("03/02/2027 20:01:00", "PKZ.ZIP", 1),
                                  downloadLine("03/02/2027 20:05:00", "QEDIT.ZIP", 1),
                                  downloadLine("03/02/2027 21:00:00", "PKZ.ZIP", 1)});
  files["BBS/udlog1.txt"] = crlf({downloadLine("03/02/2027 22:00:00", "QEDIT.ZIP", 1)});
  files["BBS/FILES/UTIL/DIR1.TXT"] =
      crlf({"PKZ.ZIP     202574  Compressor", " [DL: 2]", "QEDIT.ZIP    98304  Editor"});
  files["BBS/TOPDOWNS.ASC"] = crlf({"", "     the bulletin of the night before"});
  return {"interrupted-commit", files, slotsFrom(2)};
}

void lay(MemoryPlatform& host, const Files& files) {
  for (const auto& [path, bytes] : files) host.put("C:\\" + path, bytes);
}

Files filesOf(const MemoryPlatform& host) {
  Files files;
  for (auto& [name, bytes] : host.files()) {
    std::string path = name.substr(3);  // below "C:\"
    std::replace(path.begin(), path.end(), '\\', '/');
    files[path] = std::move(bytes);
  }
  return files;
}

bool isListing(const std::string& path) {
  static const std::regex listing(R"(.*/DIR[1-9]\.TXT)");
  return std::regex_match(path, listing);
}

namespace {

std::string recordsText(const std::string& bytes) {
  std::string text;
  for (const StoreRecord& record : recordsOf(bytes)) {
    text += record.name + "=" + std::to_string(record.downloads) + " ";
  }
  if (bytes.size() % kDownloadRecordSize != 0) text += "+" + std::to_string(bytes.size() % 16);
  return text;
}

std::string markersText(const std::string& bytes) {
  std::string text;
  for (std::size_t node = 0; (node + 1) * kMarkerRecordSize <= bytes.size(); ++node) {
    text += "'" + markerOf(bytes, static_cast<int>(node)) + "' ";
  }
  if (bytes.size() % kMarkerRecordSize != 0) text += "+" + std::to_string(bytes.size() % 256);
  return text;
}

}  // namespace

std::string shown(std::string_view bytes) {
  std::string text;
  for (char c : bytes.substr(0, std::min<std::size_t>(bytes.size(), 120))) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return "\"" + text + (bytes.size() > 120 ? "\"..." : "\"");
}

// A file of the board in words a reader of a failure can use: the records
// of the store and the markers, or a text's size and, when it is compared
// with another, its first line that differs.
std::string contentText(const std::string& path, const std::optional<std::string>& bytes,
                        const std::optional<std::string>& other) {
  if (!bytes) return "missing";
  if (path.ends_with("DW-FILE.DAT")) return "[" + recordsText(*bytes) + "]";
  if (path.ends_with("DW-LAST.DAT")) return "[" + markersText(*bytes) + "]";
  std::string text = std::to_string(bytes->size()) + " bytes";
  if (!other) return text + " " + shown(*bytes);
  std::size_t at = 0;
  while (at < bytes->size() && at < other->size() && (*bytes)[at] == (*other)[at]) ++at;
  std::size_t line = bytes->rfind('\n', at == 0 ? 0 : at - 1);
  line = line == std::string::npos || at == 0 ? 0 : line + 1;
  return text + ", from byte " + std::to_string(line) + " " + shown(bytes->substr(line));
}

std::optional<std::string> fileIn(const Files& files, const std::string& path) {
  auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// The differences between two states of the board, one per line.
std::string differences(const Files& actual, const Files& expected) {
  std::set<std::string> paths;
  for (const auto& [path, bytes] : actual) paths.insert(path);
  for (const auto& [path, bytes] : expected) paths.insert(path);
  std::string text;
  for (const std::string& path : paths) {
    std::optional<std::string> got = fileIn(actual, path);
    std::optional<std::string> want = fileIn(expected, path);
    if (got == want) continue;
    text += "  " + path + " is " + contentText(path, got, want) + ", expected " +
            contentText(path, want, got) + "\n";
  }
  return text;
}

}  // namespace dtw::testing
