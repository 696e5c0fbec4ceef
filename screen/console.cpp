#include "screen/console.h"

#include <cstdio>
#include <utility>

#include "platform/status_words.h"

namespace dtw {
namespace {

inline constexpr int kBreakExitCode = 255;

// Every line that goes to stderr goes through here. A name or a path in it
// may come from a damaged file (CONFER.CFG, a log) and hold an escape
// sequence; on the sysop's terminal it would be obeyed, not shown. So no
// control byte reaches stderr raw: it is written in caret form ("^[" for
// ESC, "^?" for DEL), and the line ends in the one line feed.
void writeStderrLine(Platform& host, std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  host.writeStderr(caretForm(line).append("\n"));
}

// The redraw of a terminal once the clock is to be read (at every
// kChangesPerClockRead-th change, and at the first, which enters the
// alternate screen).
void redrawIfDue(Console& console) {
  console.changesSinceClock = 0;
  std::uint64_t now = console.host->monotonicMillis();
  if (console.shown && now - console.lastRedrawMillis < kRedrawIntervalMillis) return;
  std::string bytes;
  if (!console.shown) bytes.assign(kEnterAlternateScreen);
  bytes.append(screenRedraw(console.shown ? &*console.shown : nullptr, console.screen));
  console.host->writeStdout(bytes);
  console.shown = console.screen;
  console.lastRedrawMillis = now;
  console.changed = false;
}

void present(Console& console) {
  if (!console.terminal || !console.changed) return;
  if (console.shown && ++console.changesSinceClock < kChangesPerClockRead) return;
  redrawIfDue(console);
}

// The line that closes the warnings of a run that warned.
void writeWarningCount(Console& console) {
  if (console.warnings > 0) {
    writeStderrLine(*console.host, warningCountLine(console.warnings));
  }
}

// The screen as it stands at the end of the run, as the dump: in a pipe the
// only output, on a terminal written on the normal screen once the live one
// is left, so that the run's last screen stays in the scrollback below its
// command line. Whatever follows (the warnings held back, a report) comes
// after it as it does in a pipe.
void finishScreen(Console& console) {
  if (console.finished) return;
  if (console.terminal && console.shown) {
    console.host->writeStdout(kLeaveAlternateScreen);
    console.shown.reset();
  }
  if (!console.screenless) console.host->writeStdout(screenDump(console.screen));
  for (const std::string& line : console.heldWarnings) writeStderrLine(*console.host, line);
  console.heldWarnings.clear();
  writeWarningCount(console);
  console.finished = true;
}

void screenChanged(Console& console) {
  console.changed = true;
  present(console);
}

void checkBreakAtScreenWrite(Console& console) {
  if (breakPending(console)) stopOnBreak(console, true);
}

}  // namespace

void stopOnBreak(Console& console, bool atScreenWrite) {
  if (atScreenWrite) {
    screenWrite(console.screen, "^C");
    screenEndLine(console.screen);
    console.changed = true;
  }
  finishScreen(console);
  writeStderrLine(*console.host, "downtallywarden: stopped by a break");
  throw RunEnd{kBreakExitCode, RunEndKind::Broken};
}

void presentWhenDue(Console& console) {
  redrawIfDue(console);
}

void openConsole(Console& console, Platform& host) {
  console.host = &host;
  console.breakWord = &host.breakWord();
  console.terminal = host.stdoutIsTerminal();
  screenClear(console.screen);
  console.shown.reset();
  console.changed = false;
}

void clearScreen(Console& console) {
  checkBreakAtScreenWrite(console);
  screenClear(console.screen);
  screenChanged(console);
}

void gotoXY(Console& console, int column, int row) {
  screenGoto(console.screen, column, row);
  console.changed = true;
}

void writeText(Console& console, std::string_view text) {
  checkBreakAtScreenWrite(console);
  screenWrite(console.screen, text);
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

std::string runtimeErrorReport(int code, std::uint32_t location) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code,
                static_cast<unsigned>(location >> 16), static_cast<unsigned>(location & 0xFFFFu));
  return text;
}

void stopWithError(Console& console, const Failure& failure) {
  finishScreen(console);
  console.host->writeStdout(runtimeErrorReport(failure.code, failure.location));
  std::string line = "downtallywarden: cannot ";
  line.append(failure.operation).append(" ").append(describe(failure.dosName, failure.host));
  writeStderrLine(*console.host, line);
  throw RunEnd{failure.code, RunEndKind::Stopped, failure.location, std::move(line)};
}

void stopWithError(Console& console, std::uint32_t location, std::string_view operation,
                   std::string_view dosName, const HostStatus& status) {
  stopWithError(console, Failure{status.code, location, operation, std::string(dosName), status});
}

void endRun(Console& console, int exitCode) {
  finishScreen(console);
  throw RunEnd{exitCode};
}

void warn(Console& console, std::string_view message) {
  std::string line = "downtallywarden: warning: ";
  line.append(message).append("\n");
  ++console.warnings;
  if (console.keepWarnings) console.keptWarnings.emplace_back(message);
  if (console.terminal) {
    console.heldWarnings.push_back(std::move(line));
  } else {
    writeStderrLine(*console.host, line);
  }
}

std::string warningCountLine(int warnings) {
  return "downtallywarden: " + std::to_string(warnings) +
         (warnings == 1 ? " warning" : " warnings");
}

void notice(Console& console, std::string_view message) {
  writeStderrLine(*console.host, std::string("downtallywarden: ").append(message));
}

std::string caretForm(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown.push_back('^');
      shown.push_back(static_cast<char>(byte ^ 0x40));
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

}  // namespace dtw
