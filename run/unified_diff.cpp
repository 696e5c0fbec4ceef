#include "run/unified_diff.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <dtl/dtl.hpp>
#include <functional>
#include <optional>

#include "dos/cp437.h"

namespace dtw {
namespace {

constexpr std::size_t kReadChunk = 65536;
// How far ahead, in lines of each text, a line that differs is matched at
// once: a window small enough that the shortest edit of it costs little,
// a change as long as it still shown whole, only in steps.
constexpr std::size_t kWindow = 16;
// How many equal lines in a row are a place where the two texts meet again.
constexpr std::size_t kFollowing = 3;
// The lines of context around a change, and the unchanged lines between
// two changes that still keep them in one hunk (fewer than five).
constexpr long long kContext = 3;
constexpr std::size_t kOutputChunk = 65536;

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
// texts, and the output handed on in pieces.
class HunkWriter {
 public:
  HunkWriter(const OpenText& before, const OpenText& after, std::string_view beforeName,
             std::string_view afterName, const WriteText& write)
      : before_(before),
        after_(after),
        beforeName_(beforeName),
        afterName_(afterName),
        write_(write) {}

  // A hunk whose first line is line firstOld of the text before and
  // firstNew of the one after (counted from 1), under its header.
  void hunk(long long a, long long b, long long c, long long d, long long firstOld,
            long long firstNew, const EditRuns& runs) {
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

  void finish() {
    if (!out_.empty()) write_(out_);
    out_.clear();
  }

 private:
  void take(VisibleLines& lines, long long& at) {
    if (!lines.next(line_)) line_.clear();  // a text that changed under the diff
    ++at;
  }
  void skipTo(VisibleLines& lines, long long& at, long long first) {
    while (at < first) take(lines, at);
  }
  void line(char mark, VisibleLines& lines, long long& at) {
    take(lines, at);
    out_.push_back(mark);
    out_.append(line_).push_back('\n');
    if (out_.size() >= kOutputChunk) finish();
  }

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
  void edit(Edit edit, int commonsAhead, bool last) {
    long long oldLine = oldLine_;
    long long newLine = newLine_;
    if (edit != Edit::Add) ++oldLine_;
    if (edit != Edit::Delete) ++newLine_;
    switch (edit) {
      case Edit::Add:
        middle_ = 0;
        ++adds_;
        isMiddle_ = true;
        ++d_;
        if (last) {
          join();
          isAfter_ = true;
        }
        break;
      case Edit::Delete:
        middle_ = 0;
        ++deletes_;
        isMiddle_ = true;
        ++b_;
        if (last) {
          join();
          isAfter_ = true;
        }
        break;
      case Edit::Common:
        ++b_;
        ++d_;
        if (change_.empty() && adds_ == 0 && deletes_ == 0) {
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
          } else {
            // The context before a change is its last three kept lines.
            ++a_;
            ++c_;
            ++firstOld_;
            ++firstNew_;
            --b_;
            --d_;
          }
        }
        if (isMiddle_ && !isAfter_) {
          ++middle_;
          join();
          change_.add(Edit::Common);
          if (middle_ >= kContext || last) isAfter_ = true;
        }
        break;
    }
    if (!isAfter_ || change_.empty()) return;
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

 private:
  // The taken-out lines since the last kept one, then the put-in ones.
  void join() {
    change_.add(Edit::Delete, deletes_);
    change_.add(Edit::Add, adds_);
    deletes_ = 0;
    adds_ = 0;
  }
  const EditRuns& runs() {
    shown_.clear();
    shown_.add(Edit::Common, static_cast<std::uint32_t>(leading_));
    change_.forEach([&](Edit edit, std::uint32_t count) { shown_.add(edit, count); });
    return shown_;
  }
  void reset() {
    a_ = b_ = c_ = d_ = 0;
    middle_ = 0;
    leading_ = 0;
    adds_ = deletes_ = 0;
    isMiddle_ = isAfter_ = false;
    change_.clear();
  }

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
  void push(Edit edit, std::size_t count = 1) {
    for (std::size_t i = 0; i < count; ++i) {
      edits_.push_back(edit);
      if (edits_.size() == 3) pop(false);
    }
  }
  void finish() {
    while (!edits_.empty()) pop(true);
  }

 private:
  void pop(bool ending) {
    int commons = 0;
    for (Edit edit : edits_) commons += edit == Edit::Common ? 1 : 0;
    Edit edit = edits_.front();
    edits_.pop_front();
    maker_.edit(edit, commons, ending && edits_.empty());
  }
  HunkMaker& maker_;
  std::deque<Edit> edits_;
};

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

ReadText readerOf(std::string_view text) {
  return [text](std::span<char> into) mutable -> std::size_t {
    std::size_t count = std::min(into.size(), text.size());
    std::copy_n(text.data(), count, into.data());
    text.remove_prefix(count);
    return count;
  };
}

std::array<std::string, kWindow + 1> padding(char side) {
  std::array<std::string, kWindow + 1> lines;
  for (std::size_t k = 0; k < lines.size(); ++k)
    lines[k] = std::string("\n") + side + std::to_string(k);
  return lines;
}

// Counts a text's lines as VisibleLines splits them: each LF, each CR
// but one that a LF follows, and a last line without a line end.
std::uint64_t countLines(const ReadText& read) {
  // Room for a CR held over and a byte past the end, which the count
  // looks at only after a byte that is no CR.
  std::vector<char> chunk(kReadChunk + 2);
  std::uint64_t ends = 0;
  std::size_t held = 0;  // a CR kept from the chunk before, to see what follows it
  char last = '\n';
  for (;;) {
    std::size_t got = read(std::span<char>(chunk).subspan(held, kReadChunk));
    std::size_t size = held + got;
    if (got == 0) {
      ends += held;  // a CR at the very end
      break;
    }
    last = chunk[size - 1];
    // The last byte waits for the next chunk when it is a CR.
    std::size_t counted = chunk[size - 1] == '\r' ? size - 1 : size;
    std::uint64_t lf = 0;
    std::uint64_t lone = 0;
    for (std::size_t i = 0; i < counted; ++i) {
      lf += static_cast<std::uint64_t>(chunk[i] == '\n');
      lone += static_cast<std::uint64_t>((chunk[i] == '\r') & (chunk[i + 1] != '\n'));
    }
    ends += lf + lone;
    held = size - counted;
    if (held > 0) chunk[0] = '\r';
  }
  return ends + (last != '\n' && last != '\r' ? 1 : 0);
}

// The edits of the lines ahead, from a line that differs: up to the
// nearest place the texts meet again for a few lines (or to their ends),
// or, where they do not within the window, the first half of the window.
// Between, the shortest edit of the lines, in the order a whole-file diff
// gives it: what is taken out before what is put in, and of two ways as
// short, the one that takes out first.
// oldFirst: the text before has fewer lines than the one after, which
// decides, of two edits as short, the one a whole-file diff takes; each
// window is matched the same way round, padded with lines that match
// nothing.
void matchWindow(Ahead& old, Ahead& now, bool oldFirst, EditQueue& edits) {
  const std::size_t oldLines = old.held();
  const std::size_t newLines = now.held();
  const bool bothWhole = oldLines < kWindow && newLines < kWindow;
  // The nearest pair of lines that kFollowing equal lines begin (or that
  // run equal to both texts' ends): the texts meet again there.
  std::optional<std::pair<std::size_t, std::size_t>> meet;
  for (std::size_t k = 1; !meet && oldLines > 0 && newLines > 0 && k + 2 <= oldLines + newLines;
       ++k) {
    std::size_t least = k >= newLines ? k - (newLines - 1) : 0;
    for (std::size_t i = std::min(k, oldLines - 1) + 1; i-- > least;) {
      std::size_t j = k - i;
      std::size_t equal = 0;
      while (equal < kFollowing && i + equal < oldLines && j + equal < newLines &&
             old.same(i + equal, now, j + equal)) {
        ++equal;
      }
      bool toTheEnds = bothWhole && i + equal == oldLines && j + equal == newLines;
      if (equal == kFollowing || toTheEnds) {
        meet.emplace(i, j);
        break;
      }
    }
  }
  std::size_t oldEnd = meet ? meet->first : oldLines;
  std::size_t newEnd = meet ? meet->second : newLines;
  if (oldEnd == 0 || newEnd == 0) {
    edits.push(Edit::Delete, oldEnd);
    edits.push(Edit::Add, newEnd);
    old.drop(oldEnd);
    now.drop(newEnd);
    return;
  }
  std::vector<std::string_view> a(oldEnd);
  std::vector<std::string_view> b(newEnd);
  for (std::size_t i = 0; i < oldEnd; ++i) a[i] = old[i];
  for (std::size_t j = 0; j < newEnd; ++j) b[j] = now[j];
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
  const auto& script = diff.getSes().getSequence();
  // Without a meeting place, the window's far end is no end of the texts:
  // only the edits up to the last kept line of its first half hold.
  std::size_t upTo = script.size();
  if (!meet && !bothWhole) {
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
    upTo = kept ? last + 1 : firstKept;
  }
  std::size_t taken = 0;
  std::size_t put = 0;
  for (std::size_t e = 0; e < upTo; ++e) {
    const auto& info = script[e].second;
    if (static_cast<std::size_t>(info.beforeIdx) > oldEnd ||
        static_cast<std::size_t>(info.afterIdx) > newEnd) {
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

}  // namespace

bool VisibleLines::fill() {
  if (ended_) return false;
  bytes_.erase(0, at_);
  at_ = 0;
  std::size_t had = bytes_.size();
  bytes_.resize(had + kReadChunk);
  std::size_t got = read_(std::span<char>(bytes_.data() + had, kReadChunk));
  bytes_.resize(had + got);
  if (got == 0) ended_ = true;
  return got > 0;
}

// A line's bytes as the glyphs they show: printable ASCII, most of a
// listing, is its own glyph.
void appendShown(std::string& line, std::string_view bytes) {
  bool plain =
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (plain) {
    line.append(bytes);
  } else {
    appendCp437AsUtf8(line, bytes);
  }
}

bool VisibleLines::next(std::string& line) {
  std::size_t scanned = at_;  // no line end before it
  for (;;) {
    const char* begin = bytes_.data() + scanned;
    const char* stop = bytes_.data() + bytes_.size();
    const char* found = std::find_if(begin, stop, [](char c) { return c == '\r' || c == '\n'; });
    std::size_t end =
        found == stop ? std::string::npos : static_cast<std::size_t>(found - bytes_.data());
    // A CR at the end of what is read may be the first half of a CR LF.
    bool whole = end != std::string::npos && (bytes_[end] == '\n' || end + 1 < bytes_.size());
    if (!whole && !ended_) {
      // A long line is searched once: from where the last search ended
      // (a CR there looked at again), the bytes before it moved up by at_.
      std::size_t searchedTo = bytes_.size() - at_;
      fill();
      scanned = searchedTo > 0 && bytes_[searchedTo - 1] == '\r' ? searchedTo - 1 : searchedTo;
      continue;
    }
    if (at_ >= bytes_.size()) return false;
    line.clear();
    std::string_view rest = std::string_view(bytes_).substr(at_);
    if (end == std::string::npos) {
      appendShown(line, rest);
      line += "[no line end]";
      at_ = bytes_.size();
      return true;
    }
    appendShown(line, rest.substr(0, end - at_));
    if (bytes_[end] == '\r' && end + 1 < bytes_.size() && bytes_[end + 1] == '\n') {
      at_ = end + 2;
    } else {
      line += bytes_[end] == '\r' ? "\u240D" : "\u240A";
      at_ = end + 1;
    }
    return true;
  }
}

std::vector<std::string> visibleLines(std::string_view bytes) {
  VisibleLines lines(readerOf(bytes));
  std::vector<std::string> all;
  std::string line;
  while (lines.next(line)) all.push_back(line);
  return all;
}

void writeUnifiedDiff(const OpenText& before, const OpenText& after, std::string_view beforeName,
                      std::string_view afterName, const WriteText& write) {
  HunkWriter writer(before, after, beforeName, afterName, write);
  HunkMaker maker(writer);
  EditQueue edits(maker);
  const bool oldFirst = countLines(before()) < countLines(after());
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
