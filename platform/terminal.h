// The terminal backend: the console core shown on, and fed from, the process's
// controlling terminal. Start takes the terminal over; stop gives it back as found.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Only declared: the session may include this one platform header, so it includes no other.
struct BackendHooks;

// The forms the program uses on a terminal, from what its terminfo entry lacks.
struct TerminalForms {
    bool addressable = true;      // false: no cursor addressing; the terminal is refused
    bool colour = true;           // false: plain, bold and reverse video only
    bool alternateScreen = true;  // false: the screen is cleared on the way out instead
    bool mouse = true;            // mouse reporting modes may be switched on
    bool asciiGlyphs = false;     // ASCII stand-ins for box drawing, whatever the locale
};

// What the start-up learnt about the terminal.
struct TerminalInfo {
    int fd = -1;                 // the controlling terminal, opened read/write
    bool utf8 = true;            // the locale's character set is UTF-8
    bool truecolor = false;      // COLORTERM says truecolor or 24bit
    bool linuxConsole = false;   // the Linux virtual console is the controlling terminal
    bool kittyKeyboard = false;  // the terminal answered the keyboard-protocol query
    TerminalForms forms;
};

// Takes the controlling terminal (/dev/tty, whatever standard input is; without one,
// standard input where it is a terminal): raw mode, alternate screen, refresher and input
// thread. When standard output is not a terminal, neither of those can be had, or the
// terminal can't address the cursor, returns false with one line in error and writes
// nothing.
bool terminalStart(std::string& error);
// Gives the terminal back exactly as it was found. Safe to call more than once.
void terminalStop();
bool terminalActive();
const TerminalInfo& terminalInfo();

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

// What the terminal answered to the start-up queries (keyboard protocol, cursor style,
// primary device attributes). Scanning ends with the device-attributes reply.
struct ProbeReplies {
    bool done = false;           // the device-attributes reply was seen
    bool kittyKeyboard = false;  // a keyboard-protocol reply came before it
    int cursorStyle = -1;        // the terminal's cursor style (DECSCUSR value); -1 unknown
    int roundTripMs = -1;        // from the queries to that reply; -1 when it never came
};
// Scans count bytes of replies from the start (call again with all bytes so far).
void scanProbeReplies(const char* bytes, size_t count, ProbeReplies& replies);

}  // namespace platform
