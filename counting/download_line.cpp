#include "counting/download_line.h"

#include <algorithm>

#include "counting/download_record.h"
#include "run/number_reading.h"

namespace dtw {
namespace {

constexpr std::string_view kDownWord = " down ";
constexpr std::string_view kConferenceTag = "conf:";
// Where the conference text starts when a line has no "conf:".
constexpr std::size_t kUntaggedConferenceOffset = 4;

// The characters before the first blank, cut to capacity; a text that no
// blank ends gives nothing.
std::string_view beforeBlank(std::string_view text, std::size_t capacity) {
  std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {};
  return text.substr(0, std::min(blank, capacity));
}

}  // namespace

std::optional<DownloadLine> parseDownloadLine(std::string_view line) {
  std::size_t down = line.find(kDownWord);
  if (down == std::string_view::npos) return std::nullopt;
  DownloadLine parsed;
  parsed.stamp = line.substr(0, std::min(line.size(), kStampLength));
  // The name follows the " down " that made this a download line; a "down"
  // inside an earlier word (a caller named Sundowner) has no say.
  std::string_view rest = line.substr(down + kDownWord.size());
  parsed.fileName = beforeBlank(rest, kRecordNameCapacity);
  std::size_t tag = rest.find(kConferenceTag);
  rest.remove_prefix(tag == std::string_view::npos
                         ? std::min(rest.size(), kUntaggedConferenceOffset)
                         : tag + kConferenceTag.size());
  parsed.conference = readNumberLow8(beforeBlank(rest, kConferenceTextCapacity));
  return parsed;
}

}  // namespace dtw
