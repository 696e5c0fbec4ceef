// The program's screen and its ways out. Writes go to the virtual screen;
// a terminal is redrawn from it at a bounded rate on its alternate screen,
// and at the end, a pipe and a terminal alike get the final screen once, as
// its dump (the terminal on its normal screen). Every end of a run passes
// through here, so that the screen is always completed before a report and
// the exit: each end writes what it has to say, then unwinds to the run's
// entry as a RunEnd (platform/run_end.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/run_end.h"
#include "screen/screen.h"

namespace dtw {

struct Console {
  // The screen's and stderr's host and the way out, for the console alone:
  // what works on files takes the platform as its own parameter.
  Platform* host = nullptr;
  const std::atomic<int>* breakWord = nullptr;  // the host's, read at every line
  Screen screen;
  bool terminal = false;        // decided once, at start
  std::optional<Screen> shown;  // what the terminal shows now
  std::uint64_t lastRedrawMillis = 0;
  bool changed = false;
  int changesSinceClock = 0;  // changes since the clock was last read
  int breakDeferrals = 0;     // > 0 while a commit must finish first
  // On a terminal, warnings wait for the end: written in the middle of the
  // drawn screen they would be overdrawn or leave debris on it.
  std::vector<std::string> heldWarnings;
  int warnings = 0;  // warned of so far, for the count at the end
  // The store tools print their own lines and show no screen: the end of
  // the run and its error stop write no screen dump.
  bool screenless = false;
  // The last screen is written once: a stop that comes after it (memory
  // that runs out in a dry run's report) adds only its own lines.
  bool finished = false;
  // A dry run's report lists every warning of the run: it keeps them here,
  // as warned, bytes as they came.
  bool keepWarnings = false;
  std::vector<std::string> keptWarnings;
};

// At most about 30 redraws a second: a spinner turning once per line must
// never make the terminal the cost of the run. Nor may reading the clock:
// it is read at every 16th change of the screen, a few microseconds of
// lines apart.
inline constexpr std::uint64_t kRedrawIntervalMillis = 33;
inline constexpr int kChangesPerClockRead = 16;

void openConsole(Console& console, Platform& host);

void clearScreen(Console& console);
void gotoXY(Console& console, int column, int row);
void writeText(Console& console, std::string_view text);
void writeNumber(Console& console, std::int64_t value);
// The ends of a run by a break, with exit code 255 and no report: at a
// screen write "^C" is shown first. Unwinds as a RunEnd, Broken.
[[noreturn]] void stopOnBreak(Console& console, bool atScreenWrite);
// The terminal's redraw, once enough changes have come to read the clock.
void presentWhenDue(Console& console);

inline bool breakPending(const Console& console) {
  return console.breakWord->load(std::memory_order_relaxed) != 0 && console.breakDeferrals == 0;
}

// gotoXY and writeText of one character: the spinner's step, made once per
// line worked through. Inline and without a call on the way (but for a
// terminal's redraw now and then), since a line costs little more.
inline void writeCharAt(Console& console, int column, int row, char c) {
  screenGoto(console.screen, column, row);
  if (breakPending(console)) [[unlikely]]
    stopOnBreak(console, true);
  screenPut(console.screen, static_cast<std::uint8_t>(c));
  console.changed = true;
  if (!console.terminal) return;
  if (console.shown && ++console.changesSinceClock < kChangesPerClockRead) return;
  presentWhenDue(console);
}
void endLine(Console& console);

// The break check made at every line read: a pending break ends the run
// with exit code 255 and no report (screen writes check on their own, and
// show "^C" first).
inline void checkBreak(Console& console) {
  if (breakPending(console)) [[unlikely]]
    stopOnBreak(console, false);
}

// While one of these lives, a break waits: the steps that keep the store and
// the markers consistent with each other finish before the run ends.
struct BreakDeferral {
  explicit BreakDeferral(Console& c) : console(c) { ++console.breakDeferrals; }
  ~BreakDeferral() { --console.breakDeferrals; }
  BreakDeferral(const BreakDeferral&) = delete;
  BreakDeferral& operator=(const BreakDeferral&) = delete;
  Console& console;
};

// What failed, for the run-time error report and the line on stderr.
struct Failure {
  int code = 0;
  std::uint32_t location = 0;  // shown as XXXX:XXXX: a number per failing operation
  std::string_view operation;  // "open", "read", "create", ...
  std::string dosName;
  HostStatus host;
};

// The run-time error stop: completes the screen, writes "Runtime error NNN
// at XXXX:XXXX." on stdout and a line a person can act on on stderr, and
// unwinds as a RunEnd, Stopped, with the code, the location and that line.
[[noreturn]] void stopWithError(Console& console, const Failure& failure);
// The same with what a host operation returned.
[[noreturn]] void stopWithError(Console& console, std::uint32_t location,
                                std::string_view operation, std::string_view dosName,
                                const HostStatus& status);

// A normal end: the final screen, then a RunEnd with the exit code.
[[noreturn]] void endRun(Console& console, int exitCode);

// One line on stderr, "downtallywarden: warning: ..." (on a terminal, after
// the final screen). However a run that warned ends, a line after its
// warnings counts them ("downtallywarden: 3 warnings"), so that one look at
// a mail from cron tells whether the board needs care: the last line on
// stderr, but for the line of a stop (a run-time error, a break).
void warn(Console& console, std::string_view message);

// The count line itself: "1 warning", "N warnings".
std::string warningCountLine(int warnings);

// One line on stderr at once, "downtallywarden: ...", on a terminal too:
// for what the sysop must see before the screen is drawn (a run waiting for
// another, an unknown option).
void notice(Console& console, std::string_view message);

// text with every control byte (0x00-0x1F, 0x7F) in caret form: "^[" for
// ESC, "^?" for DEL. What every line on stderr is written as.
std::string caretForm(std::string_view text);

// The exact report line, e.g. "Runtime error 002 at 0021:0003.\r\n".
std::string runtimeErrorReport(int code, std::uint32_t location);

}  // namespace dtw
