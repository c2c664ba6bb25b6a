// The terminal backend: the console core shown on, and fed from, the process's
// controlling terminal. Start takes the terminal over; stop gives it back as found.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Only declared: the session may include this one platform header, so it includes no other.
struct BackendHooks;

// Takes the controlling terminal (/dev/tty, whatever standard input is; without one,
// standard input where it is a terminal): raw mode, alternate screen, refresher and input
// thread. When standard output is not a terminal, neither of those can be had, or the
// terminal can't address the cursor, returns false with one line in error and writes
// nothing.
bool terminalStart(std::string& error);
// Gives the terminal back exactly as it was found. Safe to call more than once.
void terminalStop();
bool terminalActive();

// Terminal modes are pushed on a stack: enable is written now, disable is written when
// the mode is popped, and all that remain are popped in reverse order at stop, on a
// fatal signal and on Ctrl+Z. Both texts are copied.
void terminalPushMode(const char* enable, const char* disable);
void terminalPopMode();

// Raw bytes to the terminal, outside the refresher (queries of the input side).
void terminalWrite(const char* bytes, size_t count);
// Makes the terminal show the grid now (the refresher's work, done at once).
void terminalFlush();

// Ctrl+Z: gives the terminal back (modes popped, cursor and termios as found), stops the
// process group as the terminal's own Ctrl+Z would, and on SIGCONT takes the terminal
// again and repaints it whole. May be called from the input thread, which goes on running
// afterwards (the whole process stops). Without job control (the process was started with
// SIGTSTP ignored, or no shell could continue it) it does nothing at all.
void terminalSuspend();

// The backend hooks of the output side (videoChanged, beforeInputWait). terminalStart
// installs them before inputStart; a caller of setBackendHooks copies these into its own.
BackendHooks terminalHooks();

}  // namespace platform
