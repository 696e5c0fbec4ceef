// A power cut at every file operation of whole runs. For each board: one
// run without a cut gives the number of file operations N and the board as
// it should be afterwards; then for every k in 1..N the power goes right
// before the kth operation (and once more after the run's last), on a fresh
// copy of the board, with each kind of loss: what no flush made durable is
// gone, and of the bytes written since a file's last flush all, a tail or
// all but the length they gave it; of a folder's changes since its last
// flush all or none. After each cut:
// - every listing and the bulletin is whole: its old bytes or its new ones;
// - a cut once the run has ended loses nothing of it;
// - one run on what is left leaves the board exactly as the single run
//   without a cut did: the store whole, every download counted once,
//   nothing left behind.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "run/run.h"
#include "tests/reliability/sweep_boards.h"
#include "tests/support/board_files.h"
#include "tests/support/memory_platform.h"

namespace dtw::testing {
namespace {

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

void writeAll(MemoryPlatform& host, FileHandle file, std::string_view text) {
  EXPECT_TRUE(host.writeFile(file, bytesOf(text)).ok());
}

// What the disk in memory keeps of each kind of change when the power goes.
struct ModelCase {
  const char* what;
  std::function<void(MemoryPlatform&)> change;  // on a disk holding A.TXT "old" in C:\BBS
  PowerLoss loss;
  Files expected;  // the files below C:\BBS afterwards
};

TEST(PowerCutModel, KeepsWhatWasMadeDurableAndLosesTheRest) {
  auto create = [](MemoryPlatform& host, std::string_view name, std::string_view text) {
    OpenResult made = host.createFile(name);
    EXPECT_TRUE(made.status.ok());
    writeAll(host, made.handle, text);
    return made.handle;
  };
  auto appendToA = [](MemoryPlatform& host) {
    OpenResult opened = host.openFile("A.TXT", 2);
    ASSERT_TRUE(opened.status.ok());
    ASSERT_TRUE(host.seekFile(opened.handle, 3).ok());
    writeAll(host, opened.handle, "-new-tail");
  };
  const PowerLoss all{DataLoss::All, FolderLoss::All};
  const PowerLoss torn{DataLoss::TornTail, FolderLoss::All};
  const PowerLoss zeros{DataLoss::ZerosKeptLength, FolderLoss::All};
  const PowerLoss entriesKept{DataLoss::All, FolderLoss::Nothing};
  const std::string zero(1, '\0');
  const ModelCase cases[] = {
      {"an append never flushed", appendToA, all, {{"A.TXT", "old"}}},
      {"an append torn", appendToA, torn, {{"A.TXT", "old-new"}}},
      {"an append with its length kept",
       appendToA,
       zeros,
       {{"A.TXT", "old" + std::string(9, '\0')}}},
      {"an append flushed",
       [&](MemoryPlatform& host) {
         appendToA(host);
         ASSERT_TRUE(host.syncFile(0).ok());
         appendToA(host);
       },
       all,
       {{"A.TXT", "old-new-tail"}}},
      {"a file written over in place, its length kept",
       [](MemoryPlatform& host) {
         OpenResult opened = host.openFile("A.TXT", 2);
         writeAll(host, opened.handle, "OL");
       },
       zeros,
       {{"A.TXT", "old"}}},
      {"a create over a file, cut short",
       [&](MemoryPlatform& host) { create(host, "A.TXT", "newer"); },
       all,
       {{"A.TXT", "old"}}},
      {"a create over a file, its length kept",
       [&](MemoryPlatform& host) { create(host, "A.TXT", "newer"); },
       zeros,
       {{"A.TXT", std::string(5, '\0')}}},
      {"a file flushed, its folder not",
       [&](MemoryPlatform& host) { ASSERT_TRUE(host.syncFile(create(host, "B.NEW", "b")).ok()); },
       all,
       {{"A.TXT", "old"}}},
      {"a file flushed, its folder's entry on the disk",
       [&](MemoryPlatform& host) { ASSERT_TRUE(host.syncFile(create(host, "B.NEW", "b")).ok()); },
       entriesKept,
       {{"A.TXT", "old"}, {"B.NEW", "b"}}},
      {"a folder flushed, the file not",
       [&](MemoryPlatform& host) {
         create(host, "B.NEW", "b");
         ASSERT_TRUE(host.syncDirectoryOf("B.NEW").ok());
       },
       all,
       {{"A.TXT", "old"}, {"B.NEW", ""}}},
      {"a rename never flushed",
       [&](MemoryPlatform& host) {
         ASSERT_TRUE(host.syncFile(create(host, "B.NEW", "b")).ok());
         ASSERT_TRUE(host.syncDirectoryOf("B.NEW").ok());
         ASSERT_TRUE(host.renameOver("B.NEW", "A.TXT").ok());
       },
       all,
       {{"A.TXT", "old"}, {"B.NEW", "b"}}},
      {"a rename on the disk before the new file's bytes",
       [&](MemoryPlatform& host) {
         create(host, "B.NEW", "b");
         ASSERT_TRUE(host.renameOver("B.NEW", "A.TXT").ok());
       },
       entriesKept,
       {{"A.TXT", ""}}},
      {"a replacement",
       [&](MemoryPlatform& host) {
         ASSERT_TRUE(host.syncFile(create(host, "B.NEW", "b")).ok());
         ASSERT_TRUE(host.replaceFile("B.NEW", "A.TXT").ok());
       },
       all,
       {{"A.TXT", "b"}}},
      {"an erase never flushed",
       [](MemoryPlatform& host) { ASSERT_TRUE(host.eraseFile("A.TXT").ok()); },
       all,
       {{"A.TXT", "old"}}},
      {"an erase flushed",
       [](MemoryPlatform& host) {
         ASSERT_TRUE(host.eraseFile("A.TXT").ok());
         ASSERT_TRUE(host.syncDirectoryOf("A.TXT").ok());
       },
       all,
       {}},
      {"files flushed together, their folders with them, no other",
       [&](MemoryPlatform& host) {
         ASSERT_TRUE(host.closeFile(create(host, "B.NEW", "b")).ok());
         ASSERT_TRUE(host.closeFile(create(host, "C.NEW", "c")).ok());
         ASSERT_TRUE(host.closeFile(create(host, "SUB\\D.NEW", "d")).ok());
         const std::string names[] = {"B.NEW"};
         ASSERT_TRUE(host.syncTogether(names).status.ok());
       },
       all,
       {{"A.TXT", "old"}, {"B.NEW", "b"}, {"C.NEW", ""}}},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform host("C:\\BBS");
    host.put("A.TXT", "old");
    host.makeDirectory("SUB");
    c.change(host);
    host.cutPower(c.loss);
    Files below;
    for (const auto& [path, bytes] : filesOf(host)) below[path.substr(4)] = bytes;  // "BBS/"
    EXPECT_EQ(below, c.expected);
    EXPECT_FALSE(host.closeFile(0).ok()) << "the open files went with the power";
  }
}

TEST(PowerCutModel, TheCutComesInPlaceOfTheOperation) {
  MemoryPlatform host("C:\\BBS");
  host.cutPowerAt(3, {});
  OpenResult made = host.createFile("B.NEW");
  writeAll(host, made.handle, "b");
  EXPECT_THROW(host.syncFile(made.handle), PowerCut);
  EXPECT_EQ(host.operations.size(), 2u);
  EXPECT_EQ(host.find("B.NEW"), nullptr);
}

std::string lossName(PowerLoss loss) {
  std::string name = loss.data == DataLoss::All        ? "bytes lost"
                     : loss.data == DataLoss::TornTail ? "a tail of the bytes lost"
                                                       : "bytes lost, lengths kept";
  return name +
         (loss.folders == FolderLoss::All ? ", folder changes lost" : ", folder changes kept");
}

class PowerCutSweep : public ::testing::Test {
 protected:
  struct Ran {
    int exitCode = -1;
    bool cut = false;
    std::size_t operations = 0;
    Files after;
  };

  // One run of the board on a fresh platform holding `files`; cutAt 0: no
  // cut, N + 1: the power goes once the run has ended.
  static Ran run(const SweptBoard& b, const Files& files, int cutAt = 0, PowerLoss loss = {}) {
    MemoryPlatform host("C:\\BBS");
    lay(host, files);
    host.setEnv("BOARDROOT", "C:\\BBS");
    if (cutAt > 0) host.cutPowerAt(cutAt, loss);
    Ran ran;
    try {
      ran.exitCode = exitCodeOf([&] { runMain(host, b.arguments); });
    } catch (const PowerCut&) {
      ran.cut = true;
    }
    if (cutAt > 0 && !ran.cut && static_cast<int>(host.operations.size()) + 1 == cutAt) {
      host.cutPower(loss);
      ran.cut = true;
    }
    ran.operations = host.operations.size();
    ran.after = filesOf(host);
    return ran;
  }

  // What is wrong after a cut and the run on what it left, one line each.
  std::string checkCut(const SweptBoard& b, const Files& cut) const {
    std::string wrong;
    std::set<std::string> whole = {"BBS/TOPDOWNS.ASC"};
    for (const auto& [path, bytes] : b.files) {
      if (isListing(path)) whole.insert(path);
    }
    for (const std::string& path : whole) {
      std::optional<std::string> now = fileIn(cut, path);
      if (now != fileIn(b.files, path) && now != fileIn(reference_, path)) {
        wrong +=
            "  " + path + " is neither old nor new after the cut: " + contentText(path, now) + "\n";
      }
    }
    Ran recovery = run(b, cut);
    if (recovery.exitCode != 0) {
      wrong += "  the run after the cut ended with " + std::to_string(recovery.exitCode) + "\n";
    }
    std::string differs = differences(recovery.after, reference_);
    if (!differs.empty()) wrong += "  after the run on what the cut left:\n" + differs;
    return wrong;
  }

  // leastOperations is the number of operations a whole run of the board
  // makes today, as a floor: a sweep that tried fewer cuts swept a run that
  // did less, however few operations went missing; a change that makes a
  // run do less on purpose lowers it.
  void sweep(const SweptBoard& b, int leastOperations) {
    Ran uncut = run(b, b.files);
    ASSERT_EQ(uncut.exitCode, 0);
    reference_ = uncut.after;
    const int n = static_cast<int>(uncut.operations);
    ASSERT_GE(n, leastOperations) << b.name << ": the run without a cut made too few operations";
    std::array<int, kPowerLosses.size()> tried{};
    std::array<int, kPowerLosses.size()> damaged{};
    std::set<Files> disks;
    for (int k = 1; k <= n + 1; ++k) {
      for (std::size_t l = 0; l < kPowerLosses.size(); ++l) {
        Ran cut = run(b, b.files, k, kPowerLosses[l]);
        if (!cut.cut || cut.operations != static_cast<std::size_t>(k - 1)) {
          ADD_FAILURE() << b.name << ", k = " << k << ": the power did not go there ("
                        << cut.operations << " operations made)";
          continue;
        }
        ++tried[l];
        disks.insert(cut.after);
        std::string wrong = checkCut(b, cut.after);
        if (k == n + 1) {
          // The lock file holds nothing; whether its name outlived the run
          // does not matter.
          Files durable = cut.after;
          Files done = reference_;
          durable.erase("BBS/DW-FILE.LCK");
          done.erase("BBS/DW-FILE.LCK");
          std::string lost = differences(durable, done);
          if (!lost.empty()) wrong += "  the ended run had not made all it did durable:\n" + lost;
        }
        if (!wrong.empty()) {
          ++damaged[l];
          ADD_FAILURE() << b.name << ", power cut before operation " << k << " ("
                        << lossName(kPowerLosses[l]) << "):\n"
                        << wrong;
        }
      }
    }
    int all = 0;
    int allDamaged = 0;
    std::string perLoss;
    for (std::size_t l = 0; l < kPowerLosses.size(); ++l) {
      all += tried[l];
      allDamaged += damaged[l];
      perLoss += "\n[ POWERCUT ]   " + lossName(kPowerLosses[l]) + ": " + std::to_string(tried[l]) +
                 " cuts, damaged: " + std::to_string(damaged[l]);
    }
    EXPECT_EQ(all, static_cast<int>(kPowerLosses.size()) * (n + 1));
    RecordProperty("operations", n);
    RecordProperty("cut_states", all);
    RecordProperty("distinct_disks", static_cast<int>(disks.size()));
    RecordProperty("damaged", allDamaged);
    std::printf(
        "[ POWERCUT ] %s: %d operations, %d cut states (%zu distinct disks), damaged: %d%s\n",
        b.name.c_str(), n, all, disks.size(), allDamaged, perLoss.c_str());
  }

 private:
  Files reference_;
};

TEST_F(PowerCutSweep, FirstRun) {
  sweep(firstRun(), 177);
}

TEST_F(PowerCutSweep, NightlyRun) {
  sweep(nightly(), 176);
}

TEST_F(PowerCutSweep, RunAfterAStopInACommit) {
  sweep(interruptedCommit(), 140);
}

// The power went right after a commit's journal was durable: neither the
// store nor the marker holds any of it, and the run completes it, the
// store's new record included.
TEST_F(PowerCutSweep, RunAfterACutBehindAJournal) {
  SweptBoard b = interruptedCommit();
  b.name = "journal-only";
  b.files["BBS/DW-FILE.DAT"] = storeFile({{"PKZ.ZIP", 2}});
  sweep(b, 140);
}

}  // namespace
}  // namespace dtw::testing
