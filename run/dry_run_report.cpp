#include "run/dry_run_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "dos/cp437.h"
#include "dos/dos_path.h"
#include "formats/store_file.h"
#include "platform/status_words.h"

namespace dtw {
namespace {

constexpr const char* kBulletinName = "TOPDOWNS.ASC";
constexpr std::size_t kNewNamesShown = 20;
constexpr std::size_t kUnlistedNamesShown = 20;

// Every name, path and host message of the report comes from the board's
// files or the host: shown, never obeyed, as the sysop's terminal takes it.
std::string shown(std::string_view text) {
  return terminalText(text);
}

std::string shownPath(const DryRunView& view, std::string_view dosName) {
  return shown(view.host->hostPathOf(dosName));
}

// A file's bytes as the platform has them; nothing when it cannot be read.
// For small files alone (the bulletin): the others are read in pieces.
std::optional<std::string> readWhole(Platform& platform, std::string_view name) {
  OpenResult opened = platform.openFile(name, 0);
  if (!opened.status.ok()) return std::nullopt;
  std::string bytes;
  std::vector<std::uint8_t> chunk(65536);
  bool ok = true;
  for (;;) {
    ReadResult read = platform.readFile(opened.handle, chunk);
    if (!read.status.ok()) {
      ok = false;
      break;
    }
    bytes.append(reinterpret_cast<const char*>(chunk.data()), read.count);
    if (read.count < chunk.size()) break;
  }
  platform.closeFile(opened.handle);
  if (!ok) return std::nullopt;
  return bytes;
}

// A file of the platform's open for reading from its start, closed with
// this; one that cannot be opened reads as empty, and a read that fails
// as the end.
class FileReader {
 public:
  FileReader(Platform& platform, std::string_view name) : platform_(platform) {
    OpenResult opened = platform.openFile(name, 0);
    if (opened.status.ok()) handle_ = opened.handle;
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader() {
    if (handle_ != kNoHandle) platform_.closeFile(handle_);
  }
  bool there() const { return handle_ != kNoHandle; }
  std::size_t read(std::span<std::uint8_t> into) {
    if (handle_ == kNoHandle) return 0;
    ReadResult got = platform_.readFile(handle_, into);
    if (!got.status.ok()) return 0;
    return got.count;
  }

 private:
  Platform& platform_;
  FileHandle handle_ = kNoHandle;
};

OpenText textOf(Platform& platform, std::string name) {
  return [&platform, name]() -> ReadText {
    auto file = std::make_shared<FileReader>(platform, name);
    return [file](std::span<char> into) {
      return file->read({reinterpret_cast<std::uint8_t*>(into.data()), into.size()});
    };
  };
}

std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Where a log's new lines were counted from, after their count.
std::string_view countedFrom(LogStart start) {
  switch (start) {
    case LogStart::WholeLog:
      return ", the whole log (none of it counted before)";
    case LogStart::ResumePoint:
      return ", after the last line counted (the resume point held)";
    case LogStart::StampFound:
      return ", after the last stamp counted (the resume point did not hold; stamp searched)";
    case LogStart::StampRead:
      return ", after the last stamp counted (read from its stamp; no resume point stored)";
    case LogStart::StampNotFound:
      return ", the whole log (the last stamp counted is not in it)";
    case LogStart::EarlierLog:
      break;
  }
  return {};
}

void reportLogs(std::string& out, const DryRunView& view, const RunReport& report) {
  out += "Node logs:\n";
  for (const LogReport& log : report.logs) {
    std::string hostPath = shownPath(view, log.dosName);
    out += "  node " + std::to_string(log.node) + ": " + hostPath;
    if (isNotThere(log.opened)) {
      out += ": not there\n";
      continue;
    }
    if (!log.opened.ok()) {
      out += ": cannot be read (" + shown(codeText(log.opened)) + ")\n";
      continue;
    }
    IdentityResult identity = view.host->identifyName(log.dosName);
    out += ", " + plural(identity.identity.size, "byte", "bytes") + ": ";
    if (log.start == LogStart::EarlierLog) {
      out += "passed over, the same file as node " + std::to_string(log.earlierNode) + "'s log\n";
      continue;
    }
    out += plural(log.downloadLines, "new download line", "new download lines");
    out.append(countedFrom(log.start)).append("\n");
  }
}

// A record's name as a fixed key, its length then its bytes, zeros after
// them: two keys are equal where the names are.
using NameKey = std::array<char, 1 + kRecordNameCapacity>;

// Each whole record of a store file, in order.
template <typename Each>
std::uint64_t forEachRecord(Platform& platform, std::string_view name, Each each) {
  FileReader file(platform, name);
  std::vector<std::uint8_t> chunk(kDownloadRecordSize * 4096);
  std::size_t held = 0;
  std::uint64_t records = 0;
  for (;;) {
    std::size_t got = file.read(std::span(chunk).subspan(held));
    held += got;
    std::size_t whole = held - held % kDownloadRecordSize;
    for (std::size_t at = 0; at < whole; at += kDownloadRecordSize) {
      DownloadRecord record{};
      std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(at), kDownloadRecordSize,
                  record.begin());
      each(record);
      ++records;
    }
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(whole),
              chunk.begin() + static_cast<std::ptrdiff_t>(held), chunk.begin());
    held -= whole;
    if (got == 0) return records;
  }
}

NameKey keyOf(const DownloadRecord& record) {
  NameKey key{};
  std::string_view name = recordName(record);
  key[0] = static_cast<char>(name.size());
  std::copy_n(name.begin(), name.size(), key.begin() + 1);
  return key;
}

std::string nameOf(const NameKey& key) {
  return std::string(key.data() + 1, static_cast<std::size_t>(key[0]));
}

// The names with downloads that no entry of an annotated listing was
// looked up as, most downloaded first (in store order among equals): files
// renamed or deleted on the board, and listings whose entries the run
// cannot read as names. In memory a record number and a count per such
// name; the names shown are read back from the store.
void reportUnlisted(std::string& out, const DryRunView& view, const RunReport& report) {
  struct Unlisted {
    std::uint64_t record;
    std::int16_t count;
  };
  std::vector<Unlisted> unlisted;
  std::uint64_t at = 0;
  forEachRecord(*view.kept, kStoreFileName, [&](const DownloadRecord& record) {
    bool listed = at < report.recordsShown.size() && report.recordsShown[at];
    std::int16_t count = recordDownloads(record);
    if (count > 0 && !listed) unlisted.push_back({at, count});
    ++at;
  });
  std::stable_sort(unlisted.begin(), unlisted.end(),
                   [](const Unlisted& a, const Unlisted& b) { return a.count > b.count; });
  std::size_t named = std::min(unlisted.size(), kUnlistedNamesShown);
  std::vector<std::string> names(named);
  at = 0;
  forEachRecord(*view.kept, kStoreFileName, [&](const DownloadRecord& record) {
    for (std::size_t i = 0; i < named; ++i) {
      if (unlisted[i].record == at) names[i] = recordName(record);
    }
    ++at;
  });
  out += "Downloaded, but in no listing: " + plural(unlisted.size(), "name", "names");
  for (std::size_t i = 0; i < named; ++i) {
    out +=
        (i == 0 ? ": " : ", ") + shown(names[i]) + " (" + std::to_string(unlisted[i].count) + ")";
  }
  if (unlisted.size() > kUnlistedNamesShown) {
    out += " and " + std::to_string(unlisted.size() - kUnlistedNamesShown) + " more";
  }
  // The walk is over by the time the bulletin is written.
  if (report.stopped && !report.bulletin.reached) {
    out += " (the run stopped first: not every listing was read)";
  }
  out += "\n";
}

// The store before and after the run, read record by record: in memory a
// key per record before it and per name the run added, not the files.
void reportStore(std::string& out, const DryRunView& view, const RunReport& report) {
  std::vector<NameKey> known;
  std::int64_t downloadsBefore = 0;
  std::uint64_t recordsBefore =
      forEachRecord(*view.host, kStoreFileName, [&](const DownloadRecord& record) {
        downloadsBefore += recordDownloads(record);
        known.push_back(keyOf(record));
      });
  std::sort(known.begin(), known.end());
  // The names after the run that were not there before, in order, each
  // once: the first few shown, all counted.
  std::vector<NameKey> added;
  std::vector<NameKey> first;
  std::int64_t downloadsAfter = 0;
  std::uint64_t recordsAfter =
      forEachRecord(*view.kept, kStoreFileName, [&](const DownloadRecord& record) {
        downloadsAfter += recordDownloads(record);
        NameKey key = keyOf(record);
        if (std::binary_search(known.begin(), known.end(), key)) return;
        added.push_back(key);
        if (first.size() < kNewNamesShown &&
            std::find(first.begin(), first.end(), key) == first.end()) {
          first.push_back(key);
        }
      });
  std::sort(added.begin(), added.end());
  std::size_t addedNames =
      static_cast<std::size_t>(std::unique(added.begin(), added.end()) - added.begin());
  out += "Store " + shownPath(view, kStoreFileName) + ": " +
         plural(recordsBefore, "record", "records") + " before, " + std::to_string(recordsAfter) +
         " after; " + std::to_string(downloadsAfter - downloadsBefore) + " downloads" + " added; " +
         plural(addedNames, "new name", "new names");
  for (std::size_t i = 0; i < first.size(); ++i) {
    out += (i == 0 ? ": " : ", ") + shown(nameOf(first[i]));
  }
  if (addedNames > kNewNamesShown) {
    out += " and " + std::to_string(addedNames - kNewNamesShown) + " more";
  }
  out += "\n";
  reportUnlisted(out, view, report);
}

std::string outcomeText(const ListingReport& listing) {
  const std::string countLines = "count lines " + std::to_string(listing.countLines.added) +
                                 " added, " + std::to_string(listing.countLines.changed) +
                                 " changed, " + std::to_string(listing.countLines.removed) +
                                 " removed";
  switch (listing.outcome) {
    case ListingOutcome::NotReached:
      return "not reached: the run stopped first";
    case ListingOutcome::WouldChange:
      return "would change (" + countLines + "), not put in place: the run stopped first";
    case ListingOutcome::Changed:
      return "changed: " + countLines;
    case ListingOutcome::Unchanged:
      return "unchanged";
    case ListingOutcome::SameFileAsEarlier:
      return "passed over: the same file as a listing before it";
    case ListingOutcome::LeftAsSaved:
      return "left as saved: it was saved again while it was annotated";
    case ListingOutcome::Missing:
      return "passed over: missing";
    case ListingOutcome::FolderMissing:
      return "passed over: folder missing";
    case ListingOutcome::DriveNotMapped:
      return "passed over: drive not mapped (" + shown(listing.status.hostText) + ")";
    case ListingOutcome::NotRegularFile:
      return "passed over: not a regular file";
    case ListingOutcome::NotOpened:
      return "passed over: cannot be opened (" + shown(codeText(listing.status)) + ")";
    case ListingOutcome::KeptBySlot:
      return "passed over: its slot keeps it as it is";
    case ListingOutcome::Excluded:
      return "passed over: excluded on the command line";
  }
  return {};
}

void reportListings(std::string& out, const DryRunView& view, const RunReport& report) {
  out += "Conference slots in use: " + std::to_string(report.slots.size()) + "\n";
  for (const SlotReport& slot : report.slots) {
    out += "  slot " + std::to_string(slot.slot) +
           (slot.excluded ? " (excluded on the command line)" : "") + ":\n";
    for (const ListingReport& listing : report.listings) {
      if (listing.slot != slot.slot) continue;
      std::string hostPath = shownPath(view, listing.readName);
      if (hostPath.empty() && listing.status.unmappedDrive != 0) {
        hostPath = std::string("drive ") + listing.status.unmappedDrive + ": not mapped";
      }
      out += "    listing " + std::to_string(listing.listing) + " " + shown(listing.dosName) +
             " (" + hostPath + "): " + outcomeText(listing) + "\n";
      if (!view.diff || listing.outcome != ListingOutcome::Changed) continue;
      // The listing before the run is the host's, after it the kept one,
      // each read twice, in pieces: once to match its lines, once to show
      // them.
      WriteText write = view.write;
      if (write) {
        write(out);
        out.clear();
      } else {
        write = [&out](std::string_view piece) { out.append(piece); };
      }
      writeUnifiedDiff(textOf(*view.host, listing.readName), textOf(*view.kept, listing.readName),
                       shown(listing.dosName) + " (now)",
                       shown(listing.dosName) + " (after the run)", write);
    }
  }
}

// The bulletin the stage wrote: for a TOPDOWNS.ASC that is a link, the file
// it leads to, which is what changes.
void reportBulletin(std::string& out, const DryRunView& view, const RunReport& report) {
  out += "Bulletin " + shownPath(view, kBulletinName);
  const std::string& written = report.bulletin.written;
  if (report.bulletin.reached && written != kBulletinName) {
    out += " (a link to " + shownPath(view, written) + ")";
  }
  out += ": ";
  if (!report.bulletin.reached) {
    out += "not reached: the run stopped first\n";
    return;
  }
  std::optional<std::string> before = readWhole(*view.host, written);
  std::optional<std::string> after = readWhole(*view.kept, written);
  if (before == after && report.stopped) {
    out += "not written: the run stopped first\n";
  } else if (before == after) {
    out += "unchanged\n";
  } else {
    out += before ? "would change\n" : "would be made\n";
  }
}

void reportEnd(std::string& out, const RunReport& report, int exitCode) {
  out += plural(report.warnings.size(), "warning", "warnings") + "\n";
  for (const std::string& warning : report.warnings) out += "  " + shown(warning) + "\n";
  if (report.stopped) {
    out += "The run would stop: " + report.stopReport + " " + shown(report.stopLine) + "\n";
  }
  out += "Exit code: " + std::to_string(exitCode) + "\n";
}

}  // namespace

std::string dryRunReport(const DryRunView& view, const RunReport& report, int exitCode) {
  std::string out = "\nDry run: nothing was written (but the lock files).\n";
  std::string home = dos::folderOf(view.host->hostPathOf(view.homeDirectory + "CONFER.CFG"));
  out += "Home directory: " + shown(home) + "\n";
  out += "Working directory: " + shown(dos::folderOf(view.host->hostPathOf(kStoreFileName))) + "\n";
  reportLogs(out, view, report);
  reportStore(out, view, report);
  reportListings(out, view, report);
  reportBulletin(out, view, report);
  reportEnd(out, report, exitCode);
  return out;
}

}  // namespace dtw
