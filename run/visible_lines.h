// The lines of a text as a diff shows them, read in pieces so that a text
// of tens of megabytes is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Reads a text in memory, which must outlive the reader.
ReadText readerOf(std::string_view text);

// Counts a text's lines as VisibleLines splits them: each LF, each CR
// but one that a LF follows, and a last line without a line end.
std::uint64_t countVisibleLines(const ReadText& read);

}  // namespace dtw
