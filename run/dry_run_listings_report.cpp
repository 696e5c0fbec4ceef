/*
 * Writes the part of a dry run's report that goes through the conference slots, with one line for
 * each listing recorded under a slot and, on request, a diff of each changed one. The facts come
 * from the finished RunReport, and the texts to compare from the host and from the kept files.
 * When the view has a writer, the report text made so far is handed over before each diff, so the
 * caller's string ends up holding only the rest.
 */
#include "platform/status_words.h"
#include "run/dry_run_report_sections.h"
#include "run/report_file_reader.h"
#include "run/unified_diff.h"

namespace dtw::dry_run {
namespace {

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
}  // namespace

void reportListings(std::string& out, const DryRunView& view, const RunReport& report) {
  out += "Conference slots in use: " + std::to_string(report.slots.size()) + "\n";
  for (const SlotReport& slot : report.slots) {
    out += "  slot " + std::to_string(slot.slot) +
           (slot.excluded ? " (excluded on the command line)" : "") + ":\n";
    for (const ListingReport& listing : report.listings) {
      // Listings are matched to slots by number and keep the order they were recorded in; one
      // whose slot was not recorded is not shown.
      if (listing.slot != slot.slot) continue;
      std::string hostPath = shownPath(view, listing.readName);
      if (hostPath.empty() && listing.status.unmappedDrive != 0) {
        // The std::string comes first because adding a character to a plain literal would move a
        // pointer instead of joining text.
        hostPath = std::string("drive ") + listing.status.unmappedDrive + ": not mapped";
      }
      out += "    listing " + std::to_string(listing.listing) + " " + shown(listing.dosName) +
             " (" + hostPath + "): " + outcomeText(listing) + "\n";
      if (!view.diff || listing.outcome != ListingOutcome::Changed) continue;
      // The listing before the run is the host's, after it the kept one,
      // each read twice, in pieces: once to match its lines, once to show
      // them.
      WriteText write = view.write;
      // Earlier text has to go out before the diff, and clearing it keeps it from being printed
      // twice. Without a writer the diff is appended to the report itself.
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

}  // namespace dtw::dry_run
