#include "screen/console.h"

#include <cstdio>
#include <utility>

#include "platform/status_words.h"

namespace dtw {
namespace {

inline constexpr int kBreakExitCode = 255;

}  // namespace

Console::Console(HostTerminal& terminal, const HostProcess& process)
    : terminalHost_(&terminal),
      breakWord_(&process.breakWord()),
      terminal_(terminal.stdoutIsTerminal()) {
  screenClear(screen_);
}

// Every line that goes to stderr goes through here. A name or a path in it
// may come from a damaged file (CONFER.CFG, a log) and hold an escape
// sequence; on the sysop's terminal it would be obeyed, not shown. So no
// control byte reaches stderr raw: it is written in caret form ("^[" for
// ESC, "^?" for DEL), and the line ends in the one line feed.
void Console::writeStderrLine(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  terminal().writeStderr(caretForm(line).append("\n"));
}

void Console::redrawIfDue() {
  changesSinceClock_ = 0;
  std::uint64_t now = terminal().monotonicMillis();
  if (shown_ && now - lastRedrawMillis_ < kRedrawIntervalMillis) return;
  std::string bytes;
  if (!shown_) bytes.assign(kEnterAlternateScreen);
  bytes.append(screenRedraw(shown_ ? &*shown_ : nullptr, screen_));
  terminal().writeStdout(bytes);
  shown_ = screen_;
  lastRedrawMillis_ = now;
  changed_ = false;
}

void Console::screenChanged() {
  changed_ = true;
  if (!terminal_) return;
  if (shown_ && ++changesSinceClock_ < kChangesPerClockRead) return;
  redrawIfDue();
}

// The screen as it stands at the end of the run, as the dump: in a pipe the
// only output, on a terminal written on the normal screen once the live one
// is left, so that the run's last screen stays in the scrollback below its
// command line. Whatever follows (the warnings held back, a report) comes
// after it as it does in a pipe; the line that closes the warnings of a run
// that warned comes last.
void Console::finishScreen() {
  if (finished_) return;
  if (terminal_ && shown_) {
    terminal().writeStdout(kLeaveAlternateScreen);
    shown_.reset();
  }
  if (!screenless_) terminal().writeStdout(screenDump(screen_));
  for (const std::string& line : heldWarnings_) writeStderrLine(line);
  heldWarnings_.clear();
  if (warnings_ > 0) writeStderrLine(warningCountLine(warnings_));
  finished_ = true;
}

void Console::checkBreakAtScreenWrite() {
  if (breakPending(*this)) stopOnBreak(*this, true);
}

void stopOnBreak(Console& console, bool atScreenWrite) {
  if (atScreenWrite) {
    screenWrite(console.screen_, "^C");
    screenEndLine(console.screen_);
    console.changed_ = true;
  }
  console.finishScreen();
  console.writeStderrLine("downtallywarden: stopped by a break");
  throw RunEnd{kBreakExitCode, RunEndKind::Broken};
}

void presentWhenDue(Console& console) {
  console.redrawIfDue();
}

void clearScreen(Console& console) {
  console.checkBreakAtScreenWrite();
  screenClear(console.screen_);
  console.screenChanged();
}

void gotoXY(Console& console, int column, int row) {
  screenGoto(console.screen_, column, row);
  console.changed_ = true;
}

void writeText(Console& console, std::string_view text) {
  console.checkBreakAtScreenWrite();
  screenWrite(console.screen_, text);
  console.screenChanged();
}

void writeNumber(Console& console, std::int64_t value) {
  writeText(console, std::to_string(value));
}

void endLine(Console& console) {
  console.checkBreakAtScreenWrite();
  screenEndLine(console.screen_);
  console.screenChanged();
}

std::string runtimeErrorReport(int code, std::uint32_t location) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code,
                static_cast<unsigned>(location >> 16), static_cast<unsigned>(location & 0xFFFFu));
  return text;
}

void stopWithError(Console& console, const Failure& failure) {
  console.finishScreen();
  console.terminal().writeStdout(runtimeErrorReport(failure.code, failure.location));
  std::string line = "downtallywarden: cannot ";
  line.append(failure.operation).append(" ").append(describe(failure.dosName, failure.host));
  console.writeStderrLine(line);
  throw RunEnd{failure.code, RunEndKind::Stopped, failure.location, std::move(line)};
}

void stopWithError(Console& console, std::uint32_t location, std::string_view operation,
                   std::string_view dosName, const HostStatus& status) {
  stopWithError(console, Failure{status.code, location, operation, std::string(dosName), status});
}

void endRun(Console& console, int exitCode) {
  console.finishScreen();
  throw RunEnd{exitCode};
}

void warn(Console& console, std::string_view message) {
  std::string line = "downtallywarden: warning: ";
  line.append(message).append("\n");
  ++console.warnings_;
  if (console.keepWarnings_) console.keptWarnings_.emplace_back(message);
  if (console.terminal_) {
    console.heldWarnings_.push_back(std::move(line));
  } else {
    console.writeStderrLine(line);
  }
}

std::string warningCountLine(int warnings) {
  return "downtallywarden: " + std::to_string(warnings) +
         (warnings == 1 ? " warning" : " warnings");
}

void notice(Console& console, std::string_view message) {
  console.writeStderrLine(std::string("downtallywarden: ").append(message));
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
