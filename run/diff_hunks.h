// The hunks of a unified diff, made from its edits as they come: grouped
// with their context, and written with their lines read again from the two
// texts, so that of a hunk only its shape is held.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/visible_lines.h"

namespace dtw {

// Takes the next piece of the diff's output.
using WriteText = std::function<void(std::string_view)>;

enum class Edit : std::uint8_t { Common, Delete, Add };

// What a hunk shows, in order: its leading context, then runs of lines
// each kept, taken out or put in. The lines themselves are read again from
// the texts when the hunk is written, so that a hunk as long as the file
// costs a few bytes a run.
class EditRuns {
 public:
  void add(Edit edit, std::uint32_t count = 1) {
    if (count == 0) return;
    if (!runs_.empty() && editOf(runs_.back()) == edit && countOf(runs_.back()) + count <= kMax) {
      runs_.back() += count;
      return;
    }
    runs_.push_back(static_cast<std::uint32_t>(edit) << kShift | count);
  }
  bool empty() const { return runs_.empty(); }
  void clear() { runs_.clear(); }
  template <typename Each>
  void forEach(Each each) const {
    for (std::uint32_t run : runs_) each(editOf(run), countOf(run));
  }

 private:
  static constexpr int kShift = 30;
  static constexpr std::uint32_t kMax = (std::uint32_t{1} << kShift) - 1;
  static Edit editOf(std::uint32_t run) { return static_cast<Edit>(run >> kShift); }
  static std::uint32_t countOf(std::uint32_t run) { return run & kMax; }
  std::vector<std::uint32_t> runs_;
};

// Writes the hunks: the lines of each read again, in order, from the two
// texts, and the output handed on in pieces. The texts, names and write
// must outlive it.
class HunkWriter {
 public:
  HunkWriter(const OpenText& before, const OpenText& after, std::string_view beforeName,
             std::string_view afterName, const WriteText& write)
      : before_(before),
        after_(after),
        beforeName_(beforeName),
        afterName_(afterName),
        write_(write) {}

  // A hunk "@@ -a,b +c,d @@" whose first line is line firstOld of the text
  // before and firstNew of the one after (counted from 1), under its
  // header; the first hunk under the "--- " and "+++ " lines.
  void hunk(long long a, long long b, long long c, long long d, long long firstOld,
            long long firstNew, const EditRuns& runs);
  // Hands on what is still held.
  void finish();

 private:
  void take(VisibleLines& lines, long long& at);
  void skipTo(VisibleLines& lines, long long& at, long long first);
  void line(char mark, VisibleLines& lines, long long& at);

  const OpenText& before_;
  const OpenText& after_;
  std::string_view beforeName_;
  std::string_view afterName_;
  const WriteText& write_;
  std::optional<VisibleLines> old_;
  std::optional<VisibleLines> new_;
  long long oldAt_ = 1;  // the line each reads next
  long long newAt_ = 1;
  std::string line_;
  std::string out_;
};

// Groups the edits, as they come, into hunks: three lines of context
// before and after each change, and two changes with fewer than five
// unchanged lines between them in one hunk. It sees each edit with the
// two after it (or the end), which is all its grouping looks ahead.
class HunkMaker {
 public:
  explicit HunkMaker(HunkWriter& writer) : writer_(writer) {}

  // One edit; commonsAhead counts the kept lines among it and the two
  // edits after it, last says it is the last edit of all.
  void edit(Edit edit, int commonsAhead, bool last);

 private:
  // A line taken out or put in.
  void changed(Edit edit, bool last);
  // A kept line, line oldLine of the text before and newLine after.
  void kept(long long oldLine, long long newLine, bool last);
  // A kept line before the hunk's first change.
  void leadingLine(long long oldLine, long long newLine);
  // The taken-out lines since the last kept one, then the put-in ones.
  void join();
  const EditRuns& runs();
  void reset();

  HunkWriter& writer_;
  long long oldLine_ = 1;  // the line numbers of the next edit
  long long newLine_ = 1;
  long long a_ = 0, b_ = 0, c_ = 0, d_ = 0;  // @@ -a,b +c,d @@
  long long firstOld_ = 0, firstNew_ = 0;    // where the leading context starts
  long long middle_ = 0;                     // kept lines since the last change
  long long leading_ = 0;
  std::uint32_t adds_ = 0;
  std::uint32_t deletes_ = 0;
  bool isMiddle_ = false;
  bool isAfter_ = false;
  EditRuns change_;
  EditRuns shown_;
};

// Hands the edits to the hunk maker with the two after each.
class EditQueue {
 public:
  explicit EditQueue(HunkMaker& maker) : maker_(maker) {}
  void push(Edit edit, std::size_t count = 1);
  // Hands on the edits still held, the last of them as the last of all.
  void finish();

 private:
  void pop(bool ending);

  HunkMaker& maker_;
  std::deque<Edit> edits_;
};

}  // namespace dtw
