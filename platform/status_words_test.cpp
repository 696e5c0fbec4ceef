/*
 * Checks the exact wording of the message builders and which status codes count as not there,
 * without touching a file.
 */
#include "platform/status_words.h"

#include <gtest/gtest.h>

namespace dtw {
namespace {

TEST(StatusWords, AFileIsNamedWithTheHostPathAndWordsThatSayMore) {
  struct Case {
    const char* name;
    HostStatus status;
    const char* described;
  };
  const Case cases[] = {
      {"DIR1.TXT",
       {5, "/srv/bbs/DIR1.TXT", "Permission denied"},
       "DIR1.TXT (/srv/bbs/DIR1.TXT): Permission denied"},
      // A host path that is the name itself, or none, says nothing more.
      {"/srv/bbs/DIR1.TXT",
       {5, "/srv/bbs/DIR1.TXT", "Permission denied"},
       "/srv/bbs/DIR1.TXT: Permission denied"},
      {"D:\\DIR1.TXT", {3, "", "DOSDRIVE_D is not set"}, "D:\\DIR1.TXT: DOSDRIVE_D is not set"},
      {"DIR1.TXT", {5, "/srv/bbs/DIR1.TXT", ""}, "DIR1.TXT (/srv/bbs/DIR1.TXT)"},
  };
  for (const Case& c : cases) {
    // A mismatch does not stop the later rows; the first and last share a name, so the expected
    // text tells them apart.
    EXPECT_EQ(describe(c.name, c.status), c.described) << c.name;
  }
}

TEST(StatusWords, ACodeIsSaidWithTheHostsWordsWhereThereAreAny) {
  // The status carries a host path, yet codeText must leave it out.
  EXPECT_EQ(codeText({5, "/srv/bbs/udlog0.txt", "not a regular file"}),
            "DOS code 5, not a regular file");
  EXPECT_EQ(codeText({29, "/srv/bbs/udlog0.txt", ""}), "DOS code 29");
}

TEST(StatusWords, OnlyAFileOrAFolderNotFoundIsNotThere) {
  EXPECT_TRUE(isNotThere({dos::kFileNotFound, {}, {}}));
  EXPECT_TRUE(isNotThere({dos::kPathNotFound, {}, {}}));
  EXPECT_FALSE(isNotThere({dos::kAccessDenied, {}, {}}));
  // An empty status is what an operation returns on success, so it must not count as missing.
  EXPECT_FALSE(isNotThere({}));
}

}  // namespace
}  // namespace dtw
