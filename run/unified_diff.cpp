#include "run/unified_diff.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <dtl/dtl.hpp>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dtw {
namespace {

// How far ahead, in lines of each text, a line that differs is matched at
// once: a window small enough that the shortest edit of it costs little,
// a change as long as it still shown whole, only in steps.
constexpr std::size_t kWindow = 16;
// How many equal lines in a row are a place where the two texts meet again.
constexpr std::size_t kFollowing = 3;

// One text's lines ahead of the place the diff has come to, each with a
// hash, so that most lines that differ are told apart without a look at
// their bytes.
class Ahead {
 public:
  explicit Ahead(ReadText read) : lines_(std::move(read)) {}
  // Whether the text has a line at index i from here.
  bool has(std::size_t i) {
    while (ahead_.size() <= i && !ended_) {
      Line line;
      if (lines_.next(line.text)) {
        line.hash = std::hash<std::string>{}(line.text);
        ahead_.push_back(std::move(line));
      } else {
        ended_ = true;
      }
    }
    return i < ahead_.size();
  }
  const std::string& operator[](std::size_t i) const { return ahead_[i].text; }
  // Whether line i here is line j of other.
  bool same(std::size_t i, const Ahead& other, std::size_t j) const {
    return ahead_[i].hash == other.ahead_[j].hash && ahead_[i].text == other.ahead_[j].text;
  }
  void drop(std::size_t count) {
    ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(count));
  }
  std::size_t held() const { return ahead_.size(); }

 private:
  struct Line {
    std::string text;
    std::size_t hash = 0;
  };
  VisibleLines lines_;
  std::deque<Line> ahead_;
  bool ended_ = false;
};

std::array<std::string, kWindow + 1> padding(char side) {
  std::array<std::string, kWindow + 1> lines;
  for (std::size_t k = 0; k < lines.size(); ++k)
    lines[k] = std::string("\n") + side + std::to_string(k);
  return lines;
}

using Place = std::pair<std::size_t, std::size_t>;  // a line of each text ahead
using Script = std::vector<std::pair<std::string_view, dtl::elemInfo>>;

// The nearest pair of lines that kFollowing equal lines begin (or, where
// both texts end within the window, that run equal to both their ends):
// the texts meet again there.
std::optional<Place> meetingPlace(const Ahead& old, const Ahead& now, bool bothWhole) {
  const std::size_t oldLines = old.held();
  const std::size_t newLines = now.held();
  for (std::size_t k = 1; oldLines > 0 && newLines > 0 && k + 2 <= oldLines + newLines; ++k) {
    std::size_t least = k >= newLines ? k - (newLines - 1) : 0;
    for (std::size_t i = std::min(k, oldLines - 1) + 1; i-- > least;) {
      std::size_t j = k - i;
      std::size_t equal = 0;
      while (equal < kFollowing && i + equal < oldLines && j + equal < newLines &&
             old.same(i + equal, now, j + equal)) {
        ++equal;
      }
      bool toTheEnds = bothWhole && i + equal == oldLines && j + equal == newLines;
      if (equal == kFollowing || toTheEnds) return Place{i, j};
    }
  }
  return std::nullopt;
}

// The shortest edit of the lines before end (some of each text), in the
// order a whole-file diff gives it: what is taken out before what is put
// in, and of two ways as short, the one that takes out first. oldFirst:
// the text before has fewer lines than the one after, which decides, of
// two edits as short, the one a whole-file diff takes; each window is
// matched the same way round, padded with lines that match nothing.
Script shortestEdit(const Ahead& old, const Ahead& now, Place end, bool oldFirst) {
  std::vector<std::string_view> a(end.first);
  std::vector<std::string_view> b(end.second);
  for (std::size_t i = 0; i < end.first; ++i) a[i] = old[i];
  for (std::size_t j = 0; j < end.second; ++j) b[j] = now[j];
  // No line holds a line end: these match no line and each other not.
  static const std::array<std::string, kWindow + 1> kNothingA = padding('a');
  static const std::array<std::string, kWindow + 1> kNothingB = padding('b');
  if (oldFirst) {
    for (std::size_t k = 0; b.size() <= a.size(); ++k) b.push_back(kNothingB[k]);
  } else {
    for (std::size_t k = 0; a.size() < b.size(); ++k) a.push_back(kNothingA[k]);
  }
  dtl::Diff<std::string_view, std::vector<std::string_view>> diff(a, b);
  diff.compose();
  return diff.getSes().getSequence();
}

// Of a window without a meeting place, whose far end is no end of the
// texts, how many of the script's edits hold: those up to the last kept
// line of its first part.
std::size_t editsThatHold(const Script& script, std::size_t oldLines, std::size_t newLines) {
  std::size_t last = 0;
  bool kept = false;
  std::size_t firstKept = script.size();
  for (std::size_t e = 0; e < script.size(); ++e) {
    const auto& info = script[e].second;
    if (info.type != dtl::SES_COMMON) continue;
    firstKept = std::min(firstKept, e);
    std::size_t before = static_cast<std::size_t>(info.beforeIdx);
    std::size_t after = static_cast<std::size_t>(info.afterIdx);
    if (before <= oldLines * 3 / 4 && after <= newLines * 3 / 4) {
      last = e;
      kept = true;
    }
  }
  return kept ? last + 1 : firstKept;
}

// Hands on the script's first upTo edits but those of the padding (past
// end), the lines they take passed on from each text.
void takeEdits(const Script& script, std::size_t upTo, Place end, Ahead& old, Ahead& now,
               EditQueue& edits) {
  std::size_t taken = 0;
  std::size_t put = 0;
  for (std::size_t e = 0; e < upTo; ++e) {
    const auto& info = script[e].second;
    if (static_cast<std::size_t>(info.beforeIdx) > end.first ||
        static_cast<std::size_t>(info.afterIdx) > end.second) {
      continue;  // padding
    }
    switch (info.type) {
      case dtl::SES_COMMON:
        edits.push(Edit::Common);
        ++taken;
        ++put;
        break;
      case dtl::SES_DELETE:
        edits.push(Edit::Delete);
        ++taken;
        break;
      case dtl::SES_ADD:
        edits.push(Edit::Add);
        ++put;
        break;
    }
  }
  old.drop(taken);
  now.drop(put);
}

// The edits of the lines ahead, from a line that differs: up to the
// nearest place the texts meet again for a few lines (or to their ends),
// or, where they do not within the window, its first part.
void matchWindow(Ahead& old, Ahead& now, bool oldFirst, EditQueue& edits) {
  const std::size_t oldLines = old.held();
  const std::size_t newLines = now.held();
  const bool bothWhole = oldLines < kWindow && newLines < kWindow;
  std::optional<Place> meet = meetingPlace(old, now, bothWhole);
  Place end = meet ? *meet : Place{oldLines, newLines};
  if (end.first == 0 || end.second == 0) {
    edits.push(Edit::Delete, end.first);
    edits.push(Edit::Add, end.second);
    old.drop(end.first);
    now.drop(end.second);
    return;
  }
  Script script = shortestEdit(old, now, end, oldFirst);
  std::size_t upTo =
      !meet && !bothWhole ? editsThatHold(script, oldLines, newLines) : script.size();
  takeEdits(script, upTo, end, old, now, edits);
}

}  // namespace

void writeUnifiedDiff(const OpenText& before, const OpenText& after, std::string_view beforeName,
                      std::string_view afterName, const WriteText& write) {
  HunkWriter writer(before, after, beforeName, afterName, write);
  HunkMaker maker(writer);
  EditQueue edits(maker);
  const bool oldFirst = countVisibleLines(before()) < countVisibleLines(after());
  Ahead old(before());
  Ahead now(after());
  for (;;) {
    bool hasOld = old.has(0);
    bool hasNew = now.has(0);
    if (!hasOld && !hasNew) break;
    if (hasOld && hasNew && old.same(0, now, 0)) {
      edits.push(Edit::Common);
      old.drop(1);
      now.drop(1);
      continue;
    }
    old.has(kWindow - 1);
    now.has(kWindow - 1);
    matchWindow(old, now, oldFirst, edits);
  }
  edits.finish();
  writer.finish();
}

std::string unifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeName, std::string_view afterName) {
  std::string out;
  writeUnifiedDiff([before] { return readerOf(before); }, [after] { return readerOf(after); },
                   beforeName, afterName, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace dtw
