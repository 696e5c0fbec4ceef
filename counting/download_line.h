// A download line of a node's transfer log. The log's format is the board's;
// all that is relied on is a stamp in the first 19 characters, " down "
// followed by the file name up to the next blank, and later "conf:"
// followed by the conference number up to the next blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dtw {

inline constexpr std::size_t kStampLength = 19;
inline constexpr std::size_t kConferenceTextCapacity = 3;

// Views into the parsed line: they live as long as the line does.
struct DownloadLine {
  std::string_view stamp;     // the node's pending marker: the first 19 characters, or all
  std::string_view fileName;  // 1 to 12 characters
  std::uint8_t conference =
      0;  // the conference text (at most 3 characters) as a number, low 8 bits
};

// The download a log line records, or nothing when the line holds no " down "
// or names no file there (the name is empty when a second blank follows
// "down" or no blank ends the name).
std::optional<DownloadLine> parseDownloadLine(std::string_view line);

}  // namespace dtw
