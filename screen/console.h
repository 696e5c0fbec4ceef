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

// What failed, for the run-time error report and the line on stderr.
struct Failure {
  int code = 0;
  std::uint32_t location = 0;  // shown as XXXX:XXXX: a number per failing operation
  std::string_view operation;  // "open", "read", "create", ...
  std::string dosName;
  HostStatus host;
};

class Console;
// The ways out, declared here for the console to name as friends (they
// are described with the console's other operations below).
[[noreturn]] void stopOnBreak(Console& console, bool atScreenWrite);
[[noreturn]] void stopWithError(Console& console, const Failure& failure);
[[noreturn]] void endRun(Console& console, int exitCode);

// The console keeps the screen and the run's warnings behind its own
// operations, the free functions below (as the screen's own are over a
// Screen): they are its friends, the one code that sees its state.
class Console {
 public:
  // The screen, stdout and stderr are the terminal's; a break is read from
  // the process's word. Both are the host's own, in a dry run too: what the
  // stages work on files through is theirs, not the console's.
  Console(HostTerminal& terminal, const HostProcess& process);
  // A host that is both, as every Platform is.
  explicit Console(Platform& host) : Console(host, host) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The store tools print their own lines and show no screen: the end of
  // the run and its error stop write no screen dump, a terminal no redraw.
  void showNoScreen() {
    screenless_ = true;
    terminal_ = false;
  }
  // A dry run's report lists every warning of the run: from here on they
  // are kept, as warned, bytes as they came, until taken.
  void keepWarnings() { keepWarnings_ = true; }
  std::vector<std::string> takeKeptWarnings() { return std::move(keptWarnings_); }
  // Warned of so far, for the count at the end.
  int warnings() const { return warnings_; }
  // The virtual screen as it stands: where the cursor is, what each cell holds.
  const Screen& screen() const { return screen_; }
  // Bytes on stdout as they are, for a store tool's own lines.
  void writeStdout(std::string_view bytes) { terminal().writeStdout(bytes); }

 private:
  friend void clearScreen(Console&);
  friend void gotoXY(Console&, int, int);
  friend void writeText(Console&, std::string_view);
  friend void endLine(Console&);
  friend void stopOnBreak(Console&, bool);
  friend void presentWhenDue(Console&);
  friend bool breakPending(const Console&);
  friend void writeCharAt(Console&, int, int, char);
  friend void stopWithError(Console&, const Failure&);
  friend void endRun(Console&, int);
  friend void warn(Console&, std::string_view);
  friend void notice(Console&, std::string_view);
  friend struct BreakDeferral;

  HostTerminal& terminal() const { return *terminalHost_; }
  // The redraw of a terminal once the clock is to be read (at every
  // kChangesPerClockRead-th change, and at the first, which enters the
  // alternate screen).
  void redrawIfDue();
  void screenChanged();
  void checkBreakAtScreenWrite();
  void finishScreen();
  void writeStderrLine(std::string_view line);

  HostTerminal* terminalHost_;
  const std::atomic<int>* breakWord_;  // the host's, read at every line
  Screen screen_;
  bool terminal_;                // decided once, at start
  std::optional<Screen> shown_;  // what the terminal shows now
  std::uint64_t lastRedrawMillis_ = 0;
  bool changed_ = false;
  int changesSinceClock_ = 0;  // changes since the clock was last read
  int breakDeferrals_ = 0;     // > 0 while a commit must finish first
  // On a terminal, warnings wait for the end: written in the middle of the
  // drawn screen they would be overdrawn or leave debris on it.
  std::vector<std::string> heldWarnings_;
  int warnings_ = 0;
  bool screenless_ = false;
  // The last screen is written once: a stop that comes after it (memory
  // that runs out in a dry run's report) adds only its own lines.
  bool finished_ = false;
  bool keepWarnings_ = false;
  std::vector<std::string> keptWarnings_;
};

// At most about 30 redraws a second: a spinner turning once per line must
// never make the terminal the cost of the run. Nor may reading the clock:
// it is read at every 16th change of the screen, a few microseconds of
// lines apart.
inline constexpr std::uint64_t kRedrawIntervalMillis = 33;
inline constexpr int kChangesPerClockRead = 16;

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
  return console.breakWord_->load(std::memory_order_relaxed) != 0 && console.breakDeferrals_ == 0;
}

// gotoXY and writeText of one character: the spinner's step, made once per
// line worked through. Inline and without a call on the way (but for a
// terminal's redraw now and then), since a line costs little more.
inline void writeCharAt(Console& console, int column, int row, char c) {
  screenGoto(console.screen_, column, row);
  if (breakPending(console)) [[unlikely]]
    stopOnBreak(console, true);
  screenPut(console.screen_, static_cast<std::uint8_t>(c));
  console.changed_ = true;
  if (!console.terminal_) return;
  if (console.shown_ && ++console.changesSinceClock_ < kChangesPerClockRead) return;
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
  explicit BreakDeferral(Console& c) : console(c) { ++console.breakDeferrals_; }
  ~BreakDeferral() { --console.breakDeferrals_; }
  BreakDeferral(const BreakDeferral&) = delete;
  BreakDeferral& operator=(const BreakDeferral&) = delete;
  Console& console;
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
