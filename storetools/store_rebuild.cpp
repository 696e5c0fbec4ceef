#include "storetools/store_rebuild.h"

#include <algorithm>

#include "dos/ascii_case.h"
#include "failure/checked_operation.h"
#include "formats/journal_file.h"
#include "formats/listing_line.h"
#include "platform/status_words.h"
#include "recordfiles/confer_cfg_io.h"
#include "recordfiles/journal_file_io.h"
#include "recordfiles/store_file_io.h"
#include "sharedtext/listing_line_reader.h"
#include "sharedtext/text_reader.h"
#include "storetools/store_listing.h"

namespace dtw {
namespace {

// What a line's kind and an entry's name are decided by, as the listing
// stage decides them: a name is at most 255 characters, and a blank after.
constexpr std::size_t kHeadSize = 256;

std::string upperName(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), dos::upperAscii);
  return upper;
}

struct ListingLine {
  std::string head;  // the first kHeadSize bytes
  bool whole = false;
  bool blankAfterHead = false;
};

void readListingLine(ListingLineReader& text, ListingLine& line) {
  line.head.clear();
  line.whole = true;
  line.blankAfterHead = false;
  for (;;) {
    LinePiece piece = text.readLinePiece(kHeadSize);
    std::string_view bytes = piece.bytes;
    std::size_t room = kHeadSize - std::min(kHeadSize, line.head.size());
    line.head.append(bytes.substr(0, room));
    if (bytes.size() > room) {
      line.whole = false;
      if (bytes.substr(room).find(' ') != std::string_view::npos) line.blankAfterHead = true;
    }
    if (piece.end) return;
  }
}

std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Takes the count line of each entry's block of the open listing into the
// store.
void takeCountLines(Console& console, ListingLineReader& text, const std::string& listing,
                    std::uint8_t conference, RebuiltStore& store) {
  // The entry whose block the line being read is in, and whether the
  // block's count line has been met.
  std::string entry;
  bool inBlock = false;
  bool counted = false;
  ListingLine line;
  while (!text.atEndOfText()) {
    checkBreak(console);
    readListingLine(text, line);
    if (isEntryLine(line.head)) {
      entry = std::string(entryFileName(line.head, line.blankAfterHead));
      inBlock = true;
      counted = false;
      continue;
    }
    if (!beginsWithBlank(line.head)) {
      inBlock = false;
      continue;
    }
    if (!inBlock || counted || !isCountLine(line.head)) continue;
    counted = true;
    std::optional<std::int16_t> downloads =
        line.whole ? countLineDownloads(line.head) : std::nullopt;
    if (entry.empty() || !downloads || *downloads <= 0) continue;
    addCountLine(console, store, entry, *downloads, conference, listing);
  }
}

// A rebuild makes a store only where it is lost: one there ends it
// (exit 1), before it reads a listing; a look that fails stops it.
void refuseAStoreThere(StageContext& context) {
  IdentityResult there = context.files.identifyName(kStoreFileName);
  if (there.status.ok()) {
    notice(context.console, std::string(kStoreFileName) +
                                " is there: --rebuild-store makes a store only where it is lost "
                                "(move it away first to rebuild it)");
    endRun(context.console, 1);
  }
  if (!isNotThere(there.status)) {
    stopAt(context.console, site::kRebuildStoreLook, kStoreFileName, there.status);
  }
}

// What the rebuild made, or would make, of the listings' count lines.
void sayRebuilt(std::string& out, const RebuiltStore& store, bool dryRun) {
  std::int64_t downloads = 0;
  for (const DownloadRecord& record : store.records) downloads += recordDownloads(record);
  out.append(dryRun ? "would rebuild " : "rebuilt ")
      .append(kStoreFileName)
      .append(" from the count lines of ")
      .append(plural(store.listingsRead, "listing", "listings"))
      .append(": ")
      .append(plural(static_cast<std::int64_t>(store.records.size()), "record", "records"))
      .append(", ")
      .append(plural(downloads, "download", "downloads"))
      .append("\n");
  if (!store.disagreed.empty()) {
    out.append("listings disagreed on (the larger count kept):");
    for (const std::string& name : store.disagreed) out.append(" ").append(shownName(name));
    out.append("\n");
  }
  out.append(
      "downloads of files that no listing shows cannot come back: they are not in the new "
      "store\n");
  if (dryRun) out.append("nothing was written (dry run)\n");
}

}  // namespace

void addCountLine(Console& console, RebuiltStore& store, std::string_view entryName,
                  std::int16_t downloads, std::uint8_t conference, const std::string& listing) {
  std::string_view name = entryName.substr(0, kRecordNameCapacity);
  auto [at, added] = store.byName.try_emplace(upperName(name), store.records.size());
  if (added) {
    store.records.push_back(makeDownloadRecord(name, downloads, conference));
    store.sources.push_back(listing);
    return;
  }
  DownloadRecord& record = store.records[at->second];
  std::int16_t had = recordDownloads(record);
  if (had == downloads) return;
  std::string& source = store.sources[at->second];
  std::int16_t larger = std::max(had, downloads);
  warn(console, std::string(recordName(record)) + " shows " + std::to_string(had) + " in " +
                    source + " and " + std::to_string(downloads) + " in " + listing +
                    "; the larger, " + std::to_string(larger) + ", is kept");
  std::string shown(recordName(record));
  if (std::find(store.disagreed.begin(), store.disagreed.end(), shown) == store.disagreed.end()) {
    store.disagreed.push_back(shown);
  }
  if (downloads > had) {
    setRecordDownloads(record, downloads);
    source = listing;
  }
}

void readListingCounts(StageContext& context, const std::string& listing, std::uint8_t conference,
                       RebuiltStore& store) {
  SharedTextFile file(listing);
  HostStatus opened = openText(context, file);
  // A run passes over a listing it cannot open; a rebuild that did would
  // make a store without its counts, which a second try then refuses to
  // replace. Only a listing that is not there has no counts to give.
  // A listing not there may be one a drive variable or a folder missing
  // hides: the sysop hears of each, since its counts are not rebuilt.
  if (isNotThere(opened)) {
    warn(context.console, withHostPath(listing, opened.hostPath) + " is not there" +
                              (opened.hostText.empty() ? std::string() : ": " + opened.hostText) +
                              "; no record comes from it");
    return;
  }
  check(context.console, site::kRebuildListingOpen, listing, opened);
  file.useReadBuffer(context.readBuffer);
  ListingLineReader text(context, file);
  ++store.listingsRead;
  takeCountLines(context.console, text, listing, conference, store);
  closeText(context, file);
}

RebuiltStore rebuildFromListings(StageContext& context, std::string_view homeDirectory,
                                 const std::array<bool, kSlotCount + 1>& excluded) {
  RebuiltStore store;
  const std::string name = std::string(homeDirectory) + kConferFileName;
  ConferenceSlot slot{};
  for (int k = 1; k <= kSlotCount; ++k) {
    if (excluded[static_cast<std::size_t>(k)]) continue;
    HostStatus openStatus;
    SlotRead outcome = readConferenceSlot(context, name, k, slot, openStatus);
    if (outcome == SlotRead::Unopenable) {
      stopAt(context.console, site::kRebuildConferOpen, name, openStatus);
    }
    if (outcome == SlotRead::NotInUse || slotPath(slot, 0).empty()) continue;
    for (int j = 1; j <= slotListingCount(slot); ++j) {
      std::string_view directory = slotPath(slot, j);
      if (directory.empty() || slotKeepsListing(slot, j)) continue;
      readListingCounts(context, listingName(directory, j), static_cast<std::uint8_t>(k), store);
    }
  }
  return store;
}

void rebuildStore(StageContext& context, std::string_view homeDirectory,
                  const std::array<bool, kSlotCount + 1>& excluded, bool dryRun) {
  refuseAStoreThere(context);
  RebuiltStore store = rebuildFromListings(context, homeDirectory, excluded);
  if (store.listingsRead == 0) {
    // A store made of nothing would stand for every count lost, and a
    // second try, with the drive variable or BOARDROOT put right, would
    // find it there and refuse.
    const std::string confer = std::string(homeDirectory) + kConferFileName;
    stopAt(context.console, site::kRebuildNoListing, confer,
           HostStatus{dos::kFileNotFound, context.files.hostPathOf(confer),
                      "no listing it names is there; no store is made"});
  }
  std::string out;
  if (readJournal(context)) {
    // Its images are records of the store that is gone; its node's
    // marker is not advanced, so those lines are counted again.
    removeJournal(context);
    out.append(dryRun ? "would drop " : "dropped ")
        .append(kJournalFileName)
        .append(", a commit of the lost store: its node's lines are counted again\n");
  }
  replaceStoreFile(context, kStoreFileName, store.records);
  sayRebuilt(out, store, dryRun);
  context.console.writeStdout(out);
}

}  // namespace dtw
