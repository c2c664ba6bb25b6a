// The terminal backend: the console core shown on, and fed from, the process's
// controlling terminal. Start takes the terminal over; stop gives it back as found.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// What the start-up learnt about the terminal.
struct TerminalInfo {
    int fd = -1;                // the controlling terminal, opened read/write
    bool utf8 = true;           // the locale's character set is UTF-8
    bool truecolor = false;     // COLORTERM says truecolor or 24bit
    bool linuxConsole = false;  // the Linux virtual console is the controlling terminal
    bool kittyKeyboard = false; // the terminal answered the keyboard-protocol query
};

// Takes the terminal: raw mode, alternate screen, refresher and input thread. When
// standard input or output is not a terminal, returns false with one line in error and
// writes nothing.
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

}  // namespace platform
