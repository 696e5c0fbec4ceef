#include "counting/download_line.h"

#include <algorithm>
#include <cstring>

#include "dos/number_reading.h"
#include "formats/store_file.h"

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

// The place of the first " down " in line. Found by its "w": a log line
// has few of them, where blanks stand every few characters.
std::size_t findDownWord(std::string_view line) {
  constexpr std::size_t kW = 3;  // the "w" within " down "
  std::size_t from = kW;
  while (from + kDownWord.size() - kW <= line.size()) {
    const void* w = std::memchr(line.data() + from, 'w', line.size() - from);
    if (w == nullptr) break;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(w) - line.data()) - kW;
    if (line.substr(at, kDownWord.size()) == kDownWord) return at;
    from = at + kW + 1;
  }
  return std::string_view::npos;
}

// The place of the first "conf:" in text. Found by its colon: the
// words before it ("cps" and the like) start with its "c" more often than
// they hold a colon.
std::size_t findConferenceTag(std::string_view text) {
  constexpr std::size_t kColon = kConferenceTag.size() - 1;
  std::size_t from = kColon;
  while (from < text.size()) {
    const void* colon = std::memchr(text.data() + from, ':', text.size() - from);
    if (colon == nullptr) break;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(colon) - text.data());
    if (text.substr(at - kColon, kColon) == kConferenceTag.substr(0, kColon)) return at - kColon;
    from = at + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<DownloadLine> parseDownloadLine(std::string_view line) {
  std::size_t down = findDownWord(line);
  if (down == std::string_view::npos) return std::nullopt;
  DownloadLine parsed;
  parsed.stamp = line.substr(0, std::min(line.size(), kStampLength));
  // The name follows the " down " that made this a download line; a "down"
  // inside an earlier word (a caller named Sundowner) has no say.
  std::string_view rest = line.substr(down + kDownWord.size());
  parsed.fileName = beforeBlank(rest, kRecordNameCapacity);
  // A second blank right after "down", or no blank after the name, leaves
  // no name: nothing was downloaded that could be counted or listed.
  if (parsed.fileName.empty()) return std::nullopt;
  std::size_t tag = findConferenceTag(rest);
  rest.remove_prefix(tag == std::string_view::npos
                         ? std::min(rest.size(), kUntaggedConferenceOffset)
                         : tag + kConferenceTag.size());
  parsed.conference = readNumberLow8(beforeBlank(rest, kConferenceTextCapacity));
  return parsed;
}

}  // namespace dtw
