// The pieces of the terminal backend's output side and what each offers the others: the
// signal handlers (terminal_signals.cpp), the refresher (terminal_refresher.cpp), and the
// mode stack with the session (terminal.cpp).
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/render.h"
#include "platform/terminal_profile.h"

namespace platform {

// ---- signals ---------------------------------------------------------------------------

// Async-signal-safe: writes and retries until done; false when a write failed (errno
// tells why).
bool writeAll(int fd, const char* bytes, size_t count);
// Async-signal-safe: the terminal's foreground is another process group (the shell's, or
// another job's): we are a background job.
bool inBackground(int fd);
// Gives the terminal back as found: writes the restore text, drops what the terminal sent
// before it saw the modes go off (drainTerminal), discards pending input and puts back the
// termios it had. From the background only the restore text is written, where a background
// job may write: the modes and the input are the shell's. Async-signal-safe.
void giveTerminalBack(int fd, const char* restore, size_t length, const struct termios& saved);
// Async-signal-safe: asks for the terminal's device attributes and reads and drops what
// comes up to and including the reply. Every terminal answers in order, so the reports it
// sent before it saw the modes go off are gone with it; exit takes a round trip. True
// when the reply came, false when the limit passed first (a terminal that never answers).
bool drainTerminal(int fd);
// The drain's limit: a start-up probe answered slowly (a slow line) makes it longer.
void setDrainLimit(int roundTripMs);
// Async-signal-safe: sig gets its default action; previous, if given, the one it had.
void setDefaultAction(int sig, struct sigaction* previous);
// Async-signal-safe: stops the process as SIGTSTP's default action does (wholeGroup: the
// process group, as the terminal stops a job) and returns once it is continued, with
// SIGTSTP's action as it was.
void stopUntilContinued(bool wholeGroup);

// Who holds the terminal. The signal handlers follow it: they give the terminal back only
// while the program holds it, wait a while for a hand-over under way to end, and leave a
// terminal given back alone.
enum class TerminalHold { NOT_HELD, TAKING, HELD, GIVING_BACK, GIVEN_BACK };
// Async-signal-safe. Moves the hold from `from` to `to`, and blocks the ending signals on the
// calling thread (mask: the mask before) until endHandOver, so that one of them is taken by
// another thread, which waits for the hand-over to end. False when the hold was not at
// `from`: nothing changed.
bool beginHandOver(TerminalHold from, TerminalHold to, sigset_t& mask);
// Async-signal-safe. The hand-over ends at `to`, and the thread's mask is put back. forStop
// (given back for a stop): the ending signals get their default action until
// awaitForeground, so that one ends the process at once when it is continued, writing
// nothing to a terminal that is the shell's.
void endHandOver(TerminalHold to, bool forStop, const sigset_t& mask);
TerminalHold terminalHold();
// Async-signal-safe. Continued after a stop: stops again while the job is in the background
// (bg), until fg gives it the terminal (or SIGTTOU is ignored, which lets a background job
// use the terminal); then the ending signals have the actions they had before the stop.
void awaitForeground(int fd);
// Async-signal-safe: writes the text that takes the terminal's modes again.
void writeEnterText(int fd);
// The texts a handler writes to give the terminal back and to take it again. Called by
// one thread at a time (the output lock).
void setSignalTexts(const std::string& restore, const std::string& enter);
// Unblocks, on the calling thread and the threads it starts from now on, the signals the
// viewer relies on, whatever mask it inherited; restoreSignalMask puts that mask back.
void unblockSignals();
void restoreSignalMask();
// Takes every signal that ends the process, and the stop, continue and resize signals, for
// the terminal fd, which was found in saved and is taken in raw.
void installSignals(int fd, const struct termios& saved, const struct termios& raw);
// Gives every signal back the action it had.
void restoreSignals();
// SIGTSTP was found ignored by installSignals: the process is not to be stopped.
bool stopSignalIgnored();

// ---- the refresher ----------------------------------------------------------------------

// What every write to the terminal goes through.
struct TerminalOutput {
    std::mutex mutex;  // every write, the mode stack and the render state
    std::atomic<bool> active{false};
    // Given back (Ctrl+Z, or on the way out): nothing is written until it is taken again.
    std::atomic<bool> givenBack{false};
    // A write found the terminal gone: nothing more is written, the keyboard has ended.
    std::atomic<bool> lost{false};
    RenderState render;  // what the terminal shows
    RenderOptions options;
};
extern TerminalOutput terminalOutput;

// Writes to the terminal, with the output lock held. A terminal found gone (hung up)
// ends the keyboard, so that every reader fails instead of waiting for keys.
void writeTerminal(const char* bytes, size_t count);

// The pipe that wakes the refresher; open before any signal handler may wake it.
bool openWakePipe();
void closeWakePipe();
// Before the first frame: nothing shown yet, nothing pending, and the refresher's frames
// held until the program first shows the grid itself (terminalFlush, before it waits for
// input) or a moment has passed.
void resetRefresher();
// Test seam: how long the next start holds its frames at most (-1: the usual 200 ms), so
// that a test can tell a quick start-up from a long one without racing the clock.
void setFirstFrameGrace(int ms);
// The thread; false when it can't be started (errno says why).
bool startRefresher();
void stopRefresher();
// Async-signal-safe: the next frame repaints everything / first reads the new size.
void requestRepaint();
void requestResize();
// Repaints everything now, on the calling thread.
void repaintNow();
// Renders what changed since the last frame and writes it in one go.
void present();

// ---- the mode stack and the session -------------------------------------------------------

// The profile of the terminal taken (terminal.cpp); its fd stays open until the stop.
const TerminalProfile& terminalProfile();

// Rebuilds the texts the signal handlers write, with the output lock held, whenever the
// modes or the cursor style change.
void publishSignalTexts();

}  // namespace platform
