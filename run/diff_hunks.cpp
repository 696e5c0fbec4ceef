/*
 * Turns a stream of edits into the text of a unified diff. EditQueue holds two edits back so that
 * HunkMaker can see what follows each one; HunkMaker gathers runs until a hunk can close, then
 * passes its shape to HunkWriter, which reads the lines again. Both texts are read forward only,
 * so hunks must come in ascending order. The last edits and output stay held until
 * EditQueue::finish and then HunkWriter::finish are called.
 */
#include "run/diff_hunks.h"

namespace dtw {
namespace {

// The lines of context around a change, and the unchanged lines between
// two changes that still keep them in one hunk (fewer than five).
constexpr long long kContext = 3;
constexpr std::size_t kOutputChunk = 65536;

}  // namespace

void HunkWriter::hunk(long long a, long long b, long long c, long long d, long long firstOld,
                      long long firstNew, const EditRuns& runs) {
  // The texts are opened only at the first hunk, so a diff without hunks puts out nothing, not
  // even the name lines.
  if (!old_) {
    out_.append("--- ").append(beforeName_).append("\n+++ ").append(afterName_).append("\n");
    old_.emplace(before_());
    new_.emplace(after_());
  }
  out_.append("@@ -")
      .append(std::to_string(a))
      .append(",")
      .append(std::to_string(b))
      .append(" +")
      .append(std::to_string(c))
      .append(",")
      .append(std::to_string(d))
      .append(" @@\n");
  skipTo(*old_, oldAt_, firstOld);
  skipTo(*new_, newAt_, firstNew);
  runs.forEach([&](Edit edit, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      switch (edit) {
        case Edit::Common:
          line(' ', *old_, oldAt_);
          // The kept line is shown from the text before; its twin is read and dropped to keep both
          // readers in step.
          take(*new_, newAt_);
          break;
        case Edit::Delete:
          line('-', *old_, oldAt_);
          break;
        case Edit::Add:
          line('+', *new_, newAt_);
          break;
      }
    }
  });
}

void HunkWriter::finish() {
  if (!out_.empty()) write_(out_);
  out_.clear();
}

void HunkWriter::take(VisibleLines& lines, long long& at) {
  if (!lines.next(line_)) line_.clear();  // a text that changed under the diff
  // Counted even when no line was read, so that skipTo ends and the hunk stays as long as its
  // header says.
  ++at;
}

void HunkWriter::skipTo(VisibleLines& lines, long long& at, long long first) {
  while (at < first) take(lines, at);
}

void HunkWriter::line(char mark, VisibleLines& lines, long long& at) {
  take(lines, at);
  out_.push_back(mark);
  out_.append(line_).push_back('\n');
  if (out_.size() >= kOutputChunk) finish();
}

void HunkMaker::edit(Edit edit, int commonsAhead, bool last) {
  long long oldLine = oldLine_;
  long long newLine = newLine_;
  if (edit != Edit::Add) ++oldLine_;
  if (edit != Edit::Delete) ++newLine_;
  if (edit == Edit::Common) {
    kept(oldLine, newLine, last);
  } else {
    changed(edit, last);
  }
  if (!isAfter_ || change_.empty()) return;
  // With four kept lines between two changes, the third sees itself, the fourth and a change:
  // commonsAhead is 2 and the hunk goes on. With five it is 3, so the hunk closes and the other
  // two lead the next one.
  if (commonsAhead < kContext && !last) {
    // Another change close behind: the hunk goes on.
    middle_ = 0;
    isAfter_ = false;
    return;
  }
  // A hunk without context before it starts the texts: after a hunk,
  // the next is written only once two more kept lines follow.
  if (leading_ == 0) firstOld_ = firstNew_ = 1;
  writer_.hunk(a_ == 0 ? 1 : a_, b_, c_ == 0 ? 1 : c_, d_, firstOld_, firstNew_, runs());
  reset();
}

// Changes are only counted here; join puts the deletes first, so add, delete, add is shown as one
// delete and two adds.
void HunkMaker::changed(Edit edit, bool last) {
  middle_ = 0;
  isMiddle_ = true;
  if (edit == Edit::Add) {
    ++adds_;
    ++d_;
  } else {
    ++deletes_;
    ++b_;
  }
  if (last) {
    join();
    isAfter_ = true;
  }
}

void HunkMaker::kept(long long oldLine, long long newLine, bool last) {
  ++b_;
  ++d_;
  if (change_.empty() && adds_ == 0 && deletes_ == 0) leadingLine(oldLine, newLine);
  if (isMiddle_ && !isAfter_) {
    ++middle_;
    join();
    change_.add(Edit::Common);
    if (middle_ >= kContext || last) isAfter_ = true;
  }
}

void HunkMaker::leadingLine(long long oldLine, long long newLine) {
  if (leading_ < kContext) {
    if (a_ == 0 && c_ == 0) {
      a_ = oldLine;
      c_ = newLine;
    }
    if (leading_ == 0) {
      firstOld_ = oldLine;
      firstNew_ = newLine;
    }
    ++leading_;
    return;
  }
  // The context before a change is its last three kept lines.
  ++a_;
  ++c_;
  ++firstOld_;
  ++firstNew_;
  // Takes back what kept has just counted: with five kept lines before a change, a_ goes 1, 2, 3
  // while b_ stays 3.
  --b_;
  --d_;
}

void HunkMaker::join() {
  change_.add(Edit::Delete, deletes_);
  change_.add(Edit::Add, adds_);
  deletes_ = 0;
  adds_ = 0;
}

const EditRuns& HunkMaker::runs() {
  shown_.clear();
  shown_.add(Edit::Common, static_cast<std::uint32_t>(leading_));
  change_.forEach([&](Edit edit, std::uint32_t count) { shown_.add(edit, count); });
  return shown_;
}

void HunkMaker::reset() {
  a_ = b_ = c_ = d_ = 0;
  middle_ = 0;
  leading_ = 0;
  adds_ = deletes_ = 0;
  isMiddle_ = isAfter_ = false;
  change_.clear();
}

void EditQueue::push(Edit edit, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    edits_.push_back(edit);
    // At most two edits stay held between calls, so the last one pushed is still here for finish
    // to mark as last.
    if (edits_.size() == 3) pop(false);
  }
}

void EditQueue::finish() {
  while (!edits_.empty()) pop(true);
}

void EditQueue::pop(bool ending) {
  int commons = 0;
  for (Edit edit : edits_) commons += edit == Edit::Common ? 1 : 0;
  Edit edit = edits_.front();
  edits_.pop_front();
  maker_.edit(edit, commons, ending && edits_.empty());
}

}  // namespace dtw
