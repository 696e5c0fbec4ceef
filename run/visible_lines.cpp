#include "run/visible_lines.h"

#include <algorithm>

#include "dos/cp437.h"

namespace dtw {
namespace {

constexpr std::size_t kReadChunk = 65536;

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

ReadText readerOf(std::string_view text) {
  return [text](std::span<char> into) mutable -> std::size_t {
    std::size_t count = std::min(into.size(), text.size());
    std::copy_n(text.data(), count, into.data());
    text.remove_prefix(count);
    return count;
  };
}

std::uint64_t countVisibleLines(const ReadText& read) {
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

}  // namespace dtw
