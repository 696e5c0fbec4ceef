// A dry run on a real disk, run as the board's user, meets what the host
// refuses where the run itself then does: a listing folder the user cannot
// write, a read-only marker file, a sticky folder whose listing is
// another's, a read-only file system, a full one. Each board is run dry,
// then for real on the same files (the dry run left them as they were),
// and the dry run's report is held against what the run did: the exit
// code, the run-time error with its site, and what stderr was told.
//
// The tests run as root; the board's user is then nobody, the run started
// through setpriv. The mounts need the right to mount; without it, or
// without that user, a case is skipped and says why.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "tests/e2e/board_run.h"

namespace dtw::e2e {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

// Why the board's user cannot be had on this host, or nothing.
using Setup = std::function<std::optional<std::string>(const fs::path& drive, uid_t, gid_t)>;

struct RefusalCase {
  std::string name;
  Setup setup;  // run as root on the copied board, before the runs
  int code;     // the run's exit code
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

std::optional<std::string> owned(const fs::path& path, uid_t user, gid_t group, mode_t mode) {
  if (::chown(path.c_str(), user, group) != 0 || ::chmod(path.c_str(), mode) != 0) {
    return "cannot give " + path.string() + " its owner and mode: " + std::strerror(errno);
  }
  return std::nullopt;
}

// A small file system of its own at folder, holding what folder held,
// owned by the board's user; then readOnly or not.
std::optional<std::string> mountAt(const fs::path& folder, const std::string& size, uid_t user,
                                   gid_t group, bool readOnly) {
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

const fs::path kListingFolder = "BBS/FILES/UTIL";

const RefusalCase kCases[] = {
    {"UnwritableListingFolder",
     [](const fs::path& drive, uid_t, gid_t) { return owned(drive / kListingFolder, 0, 0, 0755); },
     5},
    {"ReadOnlyMarkerFile",
     [](const fs::path& drive, uid_t user, gid_t group) {
       return owned(drive / "BBS/DW-LAST.DAT", user, group, 0444);
     },
     5},
    // Anyone may make a file in the folder, but only a file's owner rename
    // another over it: the listing is root's.
    {"StickyFolderAnotherUsersListing",
     [](const fs::path& drive, uid_t, gid_t) -> std::optional<std::string> {
       if (auto why = owned(drive / kListingFolder, 0, 0, 01777)) return why;
       return owned(drive / kListingFolder / "DIR1.TXT", 0, 0, 0666);
     },
     5},
    {"ReadOnlyFileSystem",
     [](const fs::path& drive, uid_t user, gid_t group) {
       return mountAt(drive / kListingFolder, "64k", user, group, true);
     },
     150},
    // Two pages, both taken by the folder's two listings.
    {"FullFileSystem",
     [](const fs::path& drive, uid_t user, gid_t group) {
       return mountAt(drive / kListingFolder, "8k", user, group, false);
     },
     101},
};

struct Outcome {
  int code = -1;
  std::string stop;  // "Runtime error NNN at XXXX:XXXX. <stderr's last line>", or empty
};

Outcome outcomeOf(const BinaryRun& run) {
  Outcome outcome{run.exitCode, {}};
  std::size_t at = run.out.find("Runtime error ");
  if (at == std::string::npos) return outcome;
  std::string err = run.err;
  if (err.ends_with('\n')) err.pop_back();
  outcome.stop =
      run.out.substr(at, run.out.find('\r', at) - at) + " " + err.substr(err.rfind('\n') + 1);
  return outcome;
}

Outcome predictionOf(const BinaryRun& run) {
  Outcome predicted{run.exitCode, {}};
  std::size_t report = run.out.find("\nDry run: ");
  EXPECT_NE(report, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nExit code: " + std::to_string(run.exitCode) + "\n", report),
            std::string::npos)
      << run.out;
  const std::string stopAt = "The run would stop: ";
  std::size_t stop = run.out.find(stopAt, report);
  if (stop != std::string::npos) {
    stop += stopAt.size();
    predicted.stop = run.out.substr(stop, run.out.find('\n', stop) - stop);
  }
  return predicted;
}

// Every file's bytes but the lock files', which the dry run takes.
Tree withoutLocks(Tree tree) {
  std::erase_if(tree, [](const auto& file) { return file.first.ends_with(".LCK"); });
  return tree;
}

class DryRunRefusalsOnDisk : public BoardRun, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  ~DryRunRefusalsOnDisk() override {
    // Before the scratch folder goes: whatever a case mounted in it.
    ::umount2((drive / kListingFolder).c_str(), MNT_DETACH);
  }
  // The board's user and how a run is started as that user; a reason when
  // this host has none.
  std::optional<std::string> boardUser() {
    if (::geteuid() != 0) {
      user_ = ::geteuid();
      group_ = ::getegid();
      return std::nullopt;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "no user nobody to run the board as";
    user_ = nobody->pw_uid;
    group_ = nobody->pw_gid;
    setup_.shellSetup = "exec setpriv --reuid=" + std::to_string(user_) +
                        " --regid=" + std::to_string(group_) + " --clear-groups -- \"$0\" \"$@\"";
    std::string probe = "setpriv --reuid=" + std::to_string(user_) +
                        " --regid=" + std::to_string(group_) +
                        " --clear-groups -- test -x '" DTW_BINARY "' 2>/dev/null";
    if (std::system(probe.c_str()) != 0) {
      return "setpriv is missing, or nobody cannot start " DTW_BINARY;
    }
    // The board belongs to its user, and the way to it is open.
    if (auto why = owned(scratch.path, 0, 0, 0755)) return why;
    for (const auto& entry : fs::recursive_directory_iterator(drive)) {
      if (::lchown(entry.path().c_str(), user_, group_) != 0) return "cannot chown the board";
    }
    return owned(drive, user_, group_, 0755);
  }
  BinaryRun runAsUser(const std::vector<std::string>& arguments) {
    return runBinary(BinaryCall{home(), boardEnvironment(drive), arguments}, setup_);
  }

  uid_t user_ = 0;
  gid_t group_ = 0;
  HostSetup setup_;
};

TEST_P(DryRunRefusalsOnDisk, TheDryRunStopsWhereTheRunStops) {
  const RefusalCase& c = GetParam();
  copyBoard();
  if (auto why = boardUser()) GTEST_SKIP() << *why;
  // A night before left the store and the marker file; one download since.
  BinaryRun first = runAsUser({});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  appendLog(0, crlf({testing::downloadLine(testing::stamp(80000), "PKZ204G.ZIP", 1)}));
  if (auto why = c.setup(drive, user_, group_)) GTEST_SKIP() << *why;

  const Tree before = withoutLocks(tree());
  BinaryRun dry = runAsUser({"-n"});
  EXPECT_EQ(withoutLocks(tree()), before) << "the dry run changed the board";
  Outcome predicted = predictionOf(dry);
  // The run's own stop stands before the report, as the report says it.
  EXPECT_EQ(outcomeOf(dry).stop, predicted.stop);

  BinaryRun real = runAsUser({});
  Outcome done = outcomeOf(real);
  EXPECT_EQ(done.code, c.code) << real.out << real.err;
  EXPECT_EQ(predicted.code, done.code) << dry.out << dry.err;
  EXPECT_EQ(predicted.stop, done.stop);
  EXPECT_NE(done.stop, "");
}

INSTANTIATE_TEST_SUITE_P(Boards, DryRunRefusalsOnDisk, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return param.param.name; });

#endif

}  // namespace
}  // namespace dtw::e2e
