/*
 * Keeps the screen in memory and brings a terminal up to it, or, when stdout is no terminal,
 * writes the whole screen once at the end. Writes change that screen and then pass through
 * present, which holds back redraws that come too fast. A break, an error and a normal end each
 * run finishScreen first, so changes held back are still shown, and then leave through exitVia.
 * openConsole has to come before the rest, since it sets the host they call.
 */
#include "context/console.h"

#include <cstdio>
#include <cstdlib>

namespace dtw {
namespace {

inline constexpr int kBreakExitCode = 255;

// The first draw and the final one skip both limits below. A redraw that is held back leaves
// changed set, so a later call still brings it out.
void present(Console& console, bool final) {
  if (!console.terminal || !console.changed) return;
  // Spares the clock: if kChangesPerClockRead were 4, three calls would return here and the fourth
  // would read the time.
  if (!final && console.shown && ++console.changesSinceClock < kChangesPerClockRead) return;
  // Reset even if the interval then refuses the redraw, so the next clock read is again a full
  // batch of changes away.
  console.changesSinceClock = 0;
  std::uint64_t now = console.host->monotonicMillis();
  if (!final && console.shown && now - console.lastRedrawMillis < kRedrawIntervalMillis) return;
  console.host->writeStdout(
      screenRedraw(console.shown ? &*console.shown : nullptr, console.screen));
  console.shown = console.screen;
  console.lastRedrawMillis = now;
  console.changed = false;
}

// The screen as it stands at the end of the run, in the form of the output.
void finishScreen(Console& console) {
  if (!console.terminal) {
    console.host->writeStdout(screenDump(console.screen));
    return;
  }
  present(console, true);
  if (console.heldWarnings.empty()) return;
  if (console.screen.column != 1) console.host->writeStdout("\r\n");
  for (const std::string& line : console.heldWarnings) console.host->writeStderr(line);
  console.heldWarnings.clear();
  // The held lines end in a newline, so the cursor is back at the left edge. stopWithError tests
  // this column and would otherwise add an empty row.
  console.screen.column = 1;
}

// A break met at a screen write echoes ^C and ends the row before the final draw; one met by
// checkBreak leaves the screen as it was.
[[noreturn]] void stopOnBreak(Console& console, bool atScreenWrite) {
  if (atScreenWrite) {
    screenWrite(console.screen, "^C");
    screenEndLine(console.screen);
    console.changed = true;
  }
  finishScreen(console);
  console.host->writeStderr("downtallywarden: stopped by a break\n");
  exitVia(*console.host, kBreakExitCode);
}

void screenChanged(Console& console) {
  console.changed = true;
  present(console, false);
}

void checkBreakAtScreenWrite(Console& console) {
  if (console.breakDeferrals == 0 && console.host->breakRequested()) stopOnBreak(console, true);
}

}  // namespace

void openConsole(Console& console, Platform& host) {
  console.host = &host;
  console.terminal = host.stdoutIsTerminal();
  screenClear(console.screen);
  // With nothing recorded as shown, the next present draws at once and passes screenRedraw a null
  // old screen.
  console.shown.reset();
  console.changed = false;
}

void clearScreen(Console& console) {
  checkBreakAtScreenWrite(console);
  screenClear(console.screen);
  screenChanged(console);
}

// Only marks the move: the cursor reaches the terminal with the next write that redraws, or at the
// end of the run. No break is looked for here.
void gotoXY(Console& console, int column, int row) {
  screenGoto(console.screen, column, row);
  console.changed = true;
}

void writeText(Console& console, std::string_view text) {
  checkBreakAtScreenWrite(console);
  screenWrite(console.screen, text);
  screenChanged(console);
}

void writeCharAt(Console& console, int column, int row, char c) {
  screenGoto(console.screen, column, row);
  // Checked after the move, so the ^C of a break appears at the target cell.
  checkBreakAtScreenWrite(console);
  screenPut(console.screen, static_cast<std::uint8_t>(c));
  screenChanged(console);
}

void writeNumber(Console& console, std::int64_t value) {
  writeText(console, std::to_string(value));
}

void endLine(Console& console) {
  checkBreakAtScreenWrite(console);
  screenEndLine(console.screen);
  screenChanged(console);
}

void checkBreak(Console& console) {
  if (console.breakDeferrals == 0 && console.host->breakRequested()) stopOnBreak(console, false);
}

// The high half of location goes before the colon and the low half after it: code 5 at 0x00990001
// gives "Runtime error 005 at 0099:0001."
std::string runtimeErrorReport(int code, std::uint32_t location) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code,
                static_cast<unsigned>(location >> 16), static_cast<unsigned>(location & 0xFFFFu));
  return text;
}

void stopWithError(Console& console, const Failure& failure) {
  finishScreen(console);
  // On a terminal the report gets a row of its own instead of overwriting
  // whatever the cursor stands on.
  if (console.terminal && console.screen.column != 1) console.host->writeStdout("\r\n");
  console.host->writeStdout(runtimeErrorReport(failure.code, failure.location));
  std::string line = "downtallywarden: cannot ";
  line.append(failure.operation).append(" ").append(failure.dosName);
  // The host's path is added only when it tells the reader more than the name already printed.
  if (!failure.host.hostPath.empty() && failure.host.hostPath != failure.dosName) {
    line.append(" (").append(failure.host.hostPath).append(")");
  }
  if (!failure.host.hostText.empty()) line.append(": ").append(failure.host.hostText);
  line.append("\n");
  console.host->writeStderr(line);
  exitVia(*console.host, failure.code);
}

void stopWithError(Console& console, std::uint32_t location, std::string_view operation,
                   std::string_view dosName, const HostStatus& status) {
  stopWithError(console, Failure{status.code, location, operation, std::string(dosName), status});
}

void endRun(Console& console, int exitCode) {
  finishScreen(console);
  exitVia(*console.host, exitCode);
}

void warn(Console& console, std::string_view message) {
  std::string line = "downtallywarden: warning: ";
  line.append(message).append("\n");
  // Writing to stderr now could land in the middle of the drawn screen, so finishScreen prints
  // these lines after the last redraw.
  if (console.terminal) {
    console.heldWarnings.push_back(std::move(line));
  } else {
    console.host->writeStderr(line);
  }
}

void exitVia(Platform& host, int code) {
  host.exitProcess(code);
  std::abort();  // an implementation that came back is broken
}

}  // namespace dtw
