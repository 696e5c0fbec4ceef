#include "run/dry_run_report.h"

#include <algorithm>
#include <cstdint>
#include <dtl/dtl.hpp>
#include <optional>
#include <set>
#include <sstream>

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

// A file before the run (the host's) and after it (as the run left it).
struct BeforeAfter {
  std::optional<std::string> before;
  std::optional<std::string> after;
};

BeforeAfter beforeAndAfter(const DryRunView& view, std::string_view name) {
  BeforeAfter files;
  files.before = readWhole(*view.host, name);
  switch (view.kept->keptState(name)) {
    case DryRunPlatform::Kept::Untouched:
      files.after = files.before;
      break;
    case DryRunPlatform::Kept::Erased:
      break;
    case DryRunPlatform::Kept::Written: {
      const std::vector<std::uint8_t>* kept = view.kept->keptBytes(name);
      files.after = std::string(kept->begin(), kept->end());
      break;
    }
  }
  return files;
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

struct StoreSummary {
  std::uint64_t records = 0;
  std::int64_t downloads = 0;
  std::vector<std::string> names;
  std::vector<std::int16_t> counts;  // each record's downloads
};

StoreSummary summarize(const std::optional<std::string>& bytes) {
  StoreSummary summary;
  if (!bytes) return summary;
  summary.records = bytes->size() / kDownloadRecordSize;
  for (std::uint64_t i = 0; i < summary.records; ++i) {
    DownloadRecord record{};
    std::copy_n(bytes->data() + i * kDownloadRecordSize, kDownloadRecordSize,
                reinterpret_cast<char*>(record.data()));
    summary.downloads += recordDownloads(record);
    summary.names.emplace_back(recordName(record));
    summary.counts.push_back(recordDownloads(record));
  }
  return summary;
}

// The names with downloads that no entry of an annotated listing was
// looked up as, most downloaded first (in store order among equals): files
// renamed or deleted on the board, and listings whose entries the run
// cannot read as names.
void reportUnlisted(std::string& out, const RunReport& report, const StoreSummary& after) {
  std::vector<std::size_t> unlisted;
  for (std::size_t i = 0; i < after.names.size(); ++i) {
    bool listed = i < report.recordsShown.size() && report.recordsShown[i];
    if (after.counts[i] > 0 && !listed) unlisted.push_back(i);
  }
  std::stable_sort(unlisted.begin(), unlisted.end(), [&after](std::size_t a, std::size_t b) {
    return after.counts[a] > after.counts[b];
  });
  out += "Downloaded, but in no listing: " + plural(unlisted.size(), "name", "names");
  for (std::size_t i = 0; i < unlisted.size() && i < kUnlistedNamesShown; ++i) {
    out += (i == 0 ? ": " : ", ") + shown(after.names[unlisted[i]]) + " (" +
           std::to_string(after.counts[unlisted[i]]) + ")";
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

void reportStore(std::string& out, const DryRunView& view, const RunReport& report) {
  BeforeAfter files = beforeAndAfter(view, kStoreFileName);
  StoreSummary before = summarize(files.before);
  StoreSummary after = summarize(files.after);
  std::set<std::string> known(before.names.begin(), before.names.end());
  std::vector<std::string> added;
  for (const std::string& name : after.names) {
    if (known.insert(name).second) added.push_back(name);
  }
  out += "Store " + shownPath(view, kStoreFileName) + ": " +
         plural(before.records, "record", "records") + " before, " + std::to_string(after.records) +
         " after; " + std::to_string(after.downloads - before.downloads) + " downloads" +
         " added; " + plural(added.size(), "new name", "new names");
  for (std::size_t i = 0; i < added.size() && i < kNewNamesShown; ++i) {
    out += (i == 0 ? ": " : ", ") + shown(added[i]);
  }
  if (added.size() > kNewNamesShown) {
    out += " and " + std::to_string(added.size() - kNewNamesShown) + " more";
  }
  out += "\n";
  reportUnlisted(out, report, after);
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
      BeforeAfter files = beforeAndAfter(view, listing.readName);
      out += unifiedDiff(files.before.value_or(""), files.after.value_or(""),
                         shown(listing.dosName) + " (now)",
                         shown(listing.dosName) + " (after the run)");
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
  BeforeAfter files = beforeAndAfter(view, written);
  if (files.before == files.after && report.stopped) {
    out += "not written: the run stopped first\n";
  } else if (files.before == files.after) {
    out += "unchanged\n";
  } else {
    out += files.before ? "would change\n" : "would be made\n";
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

std::vector<std::string> visibleLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    std::string line;
    appendCp437AsUtf8(line, bytes.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) {
      line += "[no line end]";
      at = bytes.size();
    } else if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') {
      at = end + 2;
    } else {
      line += bytes[end] == '\r' ? "\u240D" : "\u240A";
      at = end + 1;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string unifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeName, std::string_view afterName) {
  std::vector<std::string> a = visibleLines(before);
  std::vector<std::string> b = visibleLines(after);
  if (a == b) return {};
  dtl::Diff<std::string, std::vector<std::string>> diff(a, b);
  diff.onHuge();
  diff.compose();
  diff.composeUnifiedHunks();
  std::ostringstream text;
  text << "--- " << beforeName << "\n+++ " << afterName << "\n";
  diff.printUnifiedFormat(text);
  return text.str();
}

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
