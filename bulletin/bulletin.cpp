#include "bulletin/bulletin.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "dos/dos_path.h"
#include "failure/checked_operation.h"
#include "fileio/replacement.h"
#include "formats/store_file.h"

namespace dtw {
namespace {

constexpr ReplacementSites kReplacementSites{
    site::kBulletinCreate, site::kBulletinWrite,   site::kBulletinFlush,
    site::kBulletinClose,  site::kBulletinReplace,
};

constexpr std::string_view kBulletinName = "TOPDOWNS.ASC";
constexpr std::string_view kNewBulletinName = "TOPDOWNS.NEW";

constexpr std::size_t kTableRuleWidth = 78;
constexpr std::size_t kNameField = 16;
constexpr std::size_t kNoteIndent = 57;
constexpr std::size_t kSummaryIndent = 17;
constexpr std::size_t kColumnGap = 7;

// A heading line in code page 437, made at compile time from the glyphs as
// they are drawn, so that the source shows the picture the callers see.
template <std::size_t N>
struct BoxLine {
  std::array<char, N> bytes{};
  std::size_t size = 0;
  bool unknownGlyph = false;
  constexpr std::string_view view() const { return {bytes.data(), size}; }
};

struct BoxGlyph {
  std::string_view utf8;
  char cp437;
};

constexpr BoxGlyph kBoxGlyphs[] = {
    {"╢", '\xB6'}, {"╖", '\xB7'}, {"║", '\xBA'}, {"╜", '\xBD'}, {"─", '\xC4'},
    {"╟", '\xC7'}, {"╨", '\xD0'}, {"╥", '\xD2'}, {"╙", '\xD3'}, {"╓", '\xD6'},
};

template <std::size_t N>
consteval BoxLine<N> boxLine(const char (&utf8)[N]) {
  BoxLine<N> line;
  std::string_view text(utf8, N - 1);
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      line.bytes[line.size++] = text[i++];
      continue;
    }
    bool matched = false;
    for (const BoxGlyph& glyph : kBoxGlyphs) {
      if (text.substr(i, glyph.utf8.size()) == glyph.utf8) {
        line.bytes[line.size++] = glyph.cp437;
        i += glyph.utf8.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      line.unknownGlyph = true;
      return line;
    }
  }
  return line;
}

constexpr auto kHeading1 =
    boxLine("     ╓╥╖╓─╖╥─╖    ╓╖╓╖    ╥─╖╓─╖╥ ╥╥─╖╥  ╓─╖╓─╖╥─╖╓╖ ╥─╖    ╥─╖╥╥  ╓╖ ╓╖");
constexpr auto kHeading2 =
    boxLine("      ║ ║ ║╟─╜    ╓╜║║    ║ ║║ ║║║║║ ║║  ║ ║╟─╢║ ║╟─ ║ ║    ╟─ ║║  ╟─ ╙─╖");
constexpr auto kHeading3 =
    boxLine("      ║ ║ ║║      ║ ║║    ║ ║║ ║║║║║ ║║  ║ ║║ ║║ ║║  ║ ║    ║  ║║  ║    ║");
constexpr auto kHeading4 =
    boxLine("      ╨ ╙─╜╨      ╙╜╙╜    ╨─╜╙─╜╙╨╜╨ ╙╨─╜╙─╜╨ ╨╨─╜╙─╜╨─╜    ╨  ╨╨─╜╙─╜╙─╜");
static_assert(!kHeading1.unknownGlyph && kHeading1.size == 72);
static_assert(!kHeading2.unknownGlyph && kHeading2.size == 73);
static_assert(!kHeading3.unknownGlyph && kHeading3.size == 73);
static_assert(!kHeading4.unknownGlyph && kHeading4.size == 73);

// Under the heading's right end. It must stay the same from run to run (a
// date would make every bulletin differ), so it says what the table is.
constexpr std::string_view kHeadingNote = "All-time ranking";
static_assert(kHeadingNote.size() == 16);

constexpr std::string_view kColumnHeads =
    "     PLACE:   FILENAME:       DOWNS:     PLACE:   FILENAME:       DOWNS:";

void appendLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append("\r\n");
}

// Callers read the bulletin on ANSI terminals: a control byte in a name
// (only a damaged log puts one there; DOS names hold none) would be an
// escape sequence on their screens. It is written as '?', and the store
// keeps the name's bytes as counted.
void appendName(std::string& out, const TopPlace& place) {
  for (char c : place.name) {
    auto byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  if (place.name.size() < kNameField) out.append(kNameField - place.name.size(), ' ');
}

// Counts of one to five digits fill seven characters; a negative one is
// padded as a count below 10.
std::size_t blanksAfterCount(std::int16_t downloads) {
  if (downloads < 10) return 6;
  if (downloads < 100) return 5;
  if (downloads < 1000) return 4;
  if (downloads < 10000) return 3;
  return 2;
}

void appendRow(std::string& out, const TopTable& table, int row) {
  const TopPlace& left = table.places[static_cast<std::size_t>(row - 1)];
  const TopPlace& right = table.places[static_cast<std::size_t>(row - 1 + kTopRows)];
  out.append(row == kTopRows ? 9 : 10, ' ');
  out.append(std::to_string(row)).append(".  ");
  appendName(out, left);
  out.append(std::to_string(left.downloads));
  out.append(blanksAfterCount(left.downloads) + kColumnGap, ' ');
  out.append(" ").append(std::to_string(row + kTopRows)).append(".  ");
  appendName(out, right);
  out.append(std::to_string(right.downloads));
  out.append("\r\n");
}

}  // namespace

void rankRecord(TopTable& table, std::string_view name, std::int16_t downloads) {
  table.totalDownloads =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(table.totalDownloads) +
                                static_cast<std::uint32_t>(std::int32_t{downloads}));
  auto& places = table.places;
  auto at = std::find_if(places.begin(), places.end(), [downloads](const TopPlace& place) {
    return place.downloads < downloads;
  });
  if (at == places.end()) return;
  std::move_backward(at, places.end() - 1, places.end());
  at->name.assign(name.substr(0, std::min(name.size(), kRecordNameCapacity)));
  at->downloads = downloads;
}

std::string bulletinText(const TopTable& table, std::int32_t filesCounted) {
  const std::string rule(kTableRuleWidth, '=');
  std::string out;
  out.reserve(2048);
  appendLine(out, "");
  appendLine(out, kHeading1.view());
  appendLine(out, kHeading2.view());
  appendLine(out, kHeading3.view());
  appendLine(out, kHeading4.view());
  appendLine(out, std::string(kNoteIndent, ' ').append(kHeadingNote));
  appendLine(out, "");
  appendLine(out, kColumnHeads);
  appendLine(out, rule);
  appendLine(out, "");
  for (int row = 1; row <= kTopRows; ++row) appendRow(out, table, row);
  appendLine(out, rule);
  appendLine(out, std::string(kSummaryIndent, ' ') + std::to_string(filesCounted) +
                      " Files downloaded at " + std::to_string(table.totalDownloads) +
                      " transfers.");
  appendLine(out, rule);
  return out;
}

void writeBulletin(StageContext& context, const CountStore& store, std::int32_t filesCounted,
                   RunRecorder& recorder) {
  endLine(context.console);
  writeText(context.console, "Writing Bulletin: TOPDOWNS.ASC");
  endLine(context.console);

  TopTable table;
  store.forEachRecord([&table](const DownloadRecord& record) {
    rankRecord(table, recordName(record), recordDownloads(record));
  });
  std::string text = bulletinText(table, filesCounted);

  // The old bulletin stays in place, whole, until the new one is complete
  // and on the disk; a stop on the way leaves TOPDOWNS.NEW for the next run
  // to replace. A TOPDOWNS.ASC that is a symbolic link (into the board's
  // bulletin folder) stays a link: the file it leads to is replaced, its
  // TOPDOWNS.NEW beside it, where the rename takes its place in one step.
  // A link that leads nowhere stops the run rather than become a plain
  // file that leaves the bulletin the callers see old.
  // For the dry run's report the stage is reached, the walk over, even
  // when the link then stops it.
  recorder.bulletinTarget(std::string(kBulletinName));
  ResolvedName resolved = context.files.resolveLinks(kBulletinName);
  check(context.console, site::kBulletinFollowLink, kBulletinName, resolved.status);
  std::string target(kBulletinName);
  std::string newName(kNewBulletinName);
  if (resolved.isLink) {
    target = resolved.name;
    newName = dos::folderOf(resolved.name) + std::string(kNewBulletinName);
  }
  recorder.bulletinTarget(target);
  Replacement bulletin = beginReplacement(context, newName, target, kReplacementSites);
  writeReplacement(context, bulletin,
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  commitReplacement(context, bulletin);
}

}  // namespace dtw
