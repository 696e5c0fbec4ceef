// The lines of a file listing DIR<j>.TXT, by their first bytes: an entry
// line names a file; a line that begins with a blank continues the entry
// above it, and a count line " [DL: n]" is such a line; a line that begins
// with a '.' is neither. An empty line is none of these, and it ends an
// entry's block. An entry's block is its entry line and the lines after it
// that begin with a blank, and holds at most one count line: the first.
// The listing stage rewrites count lines by these rules; the store's
// rebuild reads them back by the same ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dtw {

inline constexpr std::string_view kCountMark = "[DL: ";
// What a run writes for no downloads, and removes where it finds it.
inline constexpr std::string_view kZeroCountLine = " [DL: 0]";
// An entry's file name is at most this many characters of its line.
inline constexpr std::size_t kEntryNameCapacity = 255;

// Listing j of a slot whose listing folder is directory (ending in a
// backslash).
inline std::string listingName(std::string_view directory, int j) {
  return std::string(directory) + "DIR" + std::to_string(j) + ".txt";
}

inline bool beginsWithBlank(std::string_view line) {
  return !line.empty() && line.front() == ' ';
}

inline bool isEntryLine(std::string_view line) {
  return !line.empty() && line.front() != ' ' && line.front() != '.';
}

inline bool isCountLine(std::string_view line) {
  return beginsWithBlank(line) && line.substr(1, kCountMark.size()) == kCountMark;
}

// The text before the first blank, at most kEntryNameCapacity characters
// of it; a line without a blank names no file. head is the line's start;
// blankAfterHead tells whether a blank stands in the line beyond it.
inline std::string_view entryFileName(std::string_view head, bool blankAfterHead) {
  std::size_t blank = head.find(' ');
  if (blank == std::string_view::npos && !blankAfterHead) return {};
  return head.substr(0, std::min(blank, kEntryNameCapacity));
}

// The downloads a count line shows: " [DL: " then decimal digits then ']'
// (what a run writes), saturating at 32767; nothing for any other line.
inline std::optional<std::int16_t> countLineDownloads(std::string_view line) {
  if (!isCountLine(line)) return std::nullopt;
  std::string_view rest = line.substr(1 + kCountMark.size());
  std::size_t digits = 0;
  std::int32_t value = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    value = std::min(value * 10 + (rest[digits] - '0'), std::int32_t{32767});
    ++digits;
  }
  if (digits == 0 || digits >= rest.size() || rest[digits] != ']') return std::nullopt;
  return static_cast<std::int16_t>(value);
}

}  // namespace dtw
