// Every committed corpus file through its fuzz target, so that what the
// fuzzers once found (inputs that crashed, inputs that reached new code)
// stays checked by the targets' models in every test run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "tests/support/scratch_dir.h"

namespace dtw::fuzzing {
namespace {

struct Target {
  const char* name;  // its folder in fuzz/corpus
  int (*run)(const std::uint8_t*, std::size_t);
};

const Target kTargets[] = {
    {"log_lines", fuzzLogLines},
    {"listing", fuzzListing},
    {"conference_slots", fuzzConferenceSlots},
    {"count_store", fuzzCountStore},
    {"marker_file", fuzzMarkerFile},
    {"commit_journal", fuzzCommitJournal},
};

void PrintTo(const Target& target, std::ostream* out) {
  *out << target.name;
}

struct CorpusReplay : ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EveryFilePassesTheTargetsChecks) {
  std::filesystem::path folder =
      std::filesystem::path(DTW_SOURCE_DIR) / "fuzz" / "corpus" / GetParam().name;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << folder;
  for (const std::filesystem::path& file : files) {
    std::string bytes = dtw::testing::readFileBytes(file);
    try {
      GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const CheckFailed& failed) {
      ADD_FAILURE() << file.filename().string() << ": " << failed.what;
    } catch (const ExitCalled& exit) {
      ADD_FAILURE() << file.filename().string() << ": an unexpected stop with code " << exit.code;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& target) {
                           return std::string(target.param.name);
                         });

}  // namespace
}  // namespace dtw::fuzzing
