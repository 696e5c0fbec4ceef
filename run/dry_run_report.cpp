/*
 * Builds the closing report of a dry run as one string, section by section in the order it is
 * printed: folders, node logs, store, listings, bulletin, then warnings and exit code. What the
 * run decided comes from the RunReport; what would change is found by comparing the host's files
 * with the kept ones. The listings section may hand the text so far to view.write, so the string
 * returned must be printed after that.
 */
#include "run/dry_run_report.h"

#include <optional>

#include "dos/dos_path.h"
#include "formats/store_file.h"
#include "platform/status_words.h"
#include "run/dry_run_report_sections.h"
#include "run/report_file_reader.h"

namespace dtw {
namespace {

using dry_run::plural;
using dry_run::shown;
using dry_run::shownPath;

constexpr const char* kBulletinName = "TOPDOWNS.ASC";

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
  // Reached for EarlierLog, which reportLogs handles before it would ask for these words.
  return {};
}

void reportLogs(std::string& out, const DryRunView& view, const RunReport& report) {
  out += "Node logs:\n";
  for (const LogReport& log : report.logs) {
    std::string hostPath = shownPath(view, log.dosName);
    out += "  node " + std::to_string(log.node) + ": " + hostPath;
    // Tested before the general failure, so that a log that does not exist is reported as absent
    // and not as an error.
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

// The bulletin the stage wrote: for a TOPDOWNS.ASC that is a link, the file
// it leads to, which is what changes.
void reportBulletin(std::string& out, const DryRunView& view, const RunReport& report) {
  out += "Bulletin " + shownPath(view, kBulletinName);
  const std::string& written = report.bulletin.written;
  // The stage records the name it really wrote to, so a name other than the usual one means that a
  // link was followed.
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
  // Two missing files compare equal, but a missing file and an empty one do not. Equal texts mean
  // "unchanged" only if the run got to its end; a bulletin that differs is reported as a change
  // even when the run stopped later.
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
    // The refusal tests search for this phrase and compare the rest of the line with the real
    // run's error and last stderr line, so its wording and single-line form matter.
    out += "The run would stop: " + report.stopReport + " " + shown(report.stopLine) + "\n";
  }
  out += "Exit code: " + std::to_string(exitCode) + "\n";
}

}  // namespace

std::string dryRunReport(const DryRunView& view, const RunReport& report, int exitCode) {
  std::string out = "\nDry run: nothing was written (but the lock files).\n";
  // The folder is found by resolving a file name inside it; homeDirectory is joined without a
  // separator and so must bring its own.
  std::string home = dos::folderOf(view.host->hostPathOf(view.homeDirectory + "CONFER.CFG"));
  out += "Home directory: " + shown(home) + "\n";
  out += "Working directory: " + shown(dos::folderOf(view.host->hostPathOf(kStoreFileName))) + "\n";
  reportLogs(out, view, report);
  dry_run::reportStore(out, view, report);
  dry_run::reportListings(out, view, report);
  reportBulletin(out, view, report);
  reportEnd(out, report, exitCode);
  return out;
}

}  // namespace dtw
