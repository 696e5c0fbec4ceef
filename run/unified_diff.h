// The unified diff a dry run shows of a listing it would change: read line
// by line from the two files, in memory a few lines and the shape of one
// hunk, never the files themselves, so that a listing of tens of megabytes
// is diffed in about the time it takes to read it twice.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dtw {

// Reads the next bytes of a text into into; 0 at its end.
using ReadText = std::function<std::size_t(std::span<char> into)>;
// Reads a text from its start; called once for each pass over it.
using OpenText = std::function<ReadText()>;
// Takes the next piece of the diff's output.
using WriteText = std::function<void(std::string_view)>;

// The lines of a text as a diff shows them: code page 437 as UTF-8, each
// line with its line end made visible unless it is CR LF ("␍" for a lone
// CR, "␊" for a bare LF, "[no line end]" for a last line without one).
class VisibleLines {
 public:
  explicit VisibleLines(ReadText read) : read_(std::move(read)) {}
  // The next line into line; false at the end of the text.
  bool next(std::string& line);

 private:
  bool fill();

  ReadText read_;
  std::string bytes_;  // read, from at_ on not yet taken
  std::size_t at_ = 0;
  bool ended_ = false;
};

std::vector<std::string> visibleLines(std::string_view bytes);

// A unified diff of two texts' visible lines, under "--- " and "+++ " lines
// naming them, with three lines of context; nothing when they are the same.
// Lines are matched as they come: equal lines pass; at a line that
// differs, the shortest edit of the few lines ahead, up to where three
// equal lines in a row show the texts meet again (or, where they do not
// within the window, the edits of its first part), taken the way a diff of
// the whole texts takes it. Each text is opened three times: its lines
// counted, matched, and read again for the hunks.
void writeUnifiedDiff(const OpenText& before, const OpenText& after, std::string_view beforeName,
                      std::string_view afterName, const WriteText& write);

// The same of two texts in memory, whole.
std::string unifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeName, std::string_view afterName);

}  // namespace dtw
