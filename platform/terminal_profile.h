// One profile per terminal: the dialect it speaks and what the locale, COLORTERM,
// NO_COLOR, its terminfo entry and its replies to the start-up queries add. Built once at
// start-up; the decoder's and the renderer's options are taken from it.
#pragma once

#include "platform/keydecoder.h"
#include "platform/render.h"

namespace platform {

// ---- the dialects -----------------------------------------------------------------------

enum DialectId : int8_t { DIALECT_XTERM, DIALECT_LINUX_CONSOLE, DIALECT_KITTY };

// How a kind of terminal is spoken to, where kinds differ.
struct TerminalDialect {
    const char* name = "";
    // The start-up queries it takes; the last asks for the device attributes, which every
    // terminal answers, so that the replies end there.
    const char* queries = "";
    bool ownForms = false;          // its forms and keys whatever TERM's terminfo entry says
    bool consoleKeys = false;       // the decoder's Linux-console dialect
    bool consoleColours = false;    // bright colours as bold / blink, its own cursor sequence
    bool keyboardProtocol = false;  // the kitty keyboard protocol and focus reports pushed
    bool sgrMouse = false;          // the mouse reports in SGR form
    bool showsPointer = false;      // the terminal shows a mouse pointer of its own
    bool pollsShiftState = false;   // held Shift, Ctrl and Alt from the console's ioctl
    bool synchronized = true;       // frames in synchronized output (mode 2026)
    bool scrollRegion = true;       // moved rows scrolled in a scroll region
    // The dialect it turns out to speak when it answers the keyboard-protocol query; -1:
    // it stays this one.
    int8_t byKeyboardReply = -1;
};

// Keyboard protocol, cursor style (DCS $ q SP q), device attributes.
inline constexpr const char* XTERM_QUERIES = "\x1b[?u\x1bP$q q\x1b\\\x1b[c";

inline constexpr TerminalDialect TERMINAL_DIALECTS[] = {
    // xterm and its kin, tmux and screen: whatever sends xterm's forms.
    {.name = "xterm",
     .queries = XTERM_QUERIES,
     .sgrMouse = true,
     .showsPointer = true,
     .byKeyboardReply = DIALECT_KITTY},
    // The Linux virtual console knows neither the keyboard protocol nor DCS (it would print
    // the query), nor mouse reports; it shows no pointer, and its entry may be another's.
    {.name = "linux",
     .queries = "\x1b[c",
     .ownForms = true,
     .consoleKeys = true,
     .consoleColours = true,
     .pollsShiftState = true},
    // An xterm-like terminal that answered the keyboard-protocol query.
    {.name = "kitty",
     .queries = XTERM_QUERIES,
     .keyboardProtocol = true,
     .sgrMouse = true,
     .showsPointer = true},
};

// ---- what the profile is made from --------------------------------------------------------

// What the terminfo entry of a TERM says about the few things the program needs.
struct TerminfoEntry {
    bool found = false;             // the entry is in this machine's database
    int colours = -1;               // colors; -1 where the entry gives none
    bool cursorAddressing = false;  // cup
    bool alternateScreen = false;   // smcup
    bool mouse = false;             // kmous
    KeyStrings keys;                // the keys' strings (keystrings.h), as the entry gives them
};

// The forms the program uses on a terminal, from what its terminfo entry lacks.
struct TerminalForms {
    bool addressable = true;      // false: no cursor addressing; the terminal is refused
    bool colour = true;           // false: plain, bold and reverse video only
    bool alternateScreen = true;  // false: the screen is cleared on the way out instead
    bool mouse = true;            // mouse reporting modes may be switched on
    bool asciiGlyphs = false;     // ASCII stand-ins for box drawing, whatever the locale
};

// The forms for a terminal. Its own xterm forms stay where the entry agrees or is missing
// (an entry a remote host lacks says nothing about the terminal). An entry without cursor
// addressing (TERM=dumb) refuses the terminal; without smcup there is no alternate screen;
// without kmous no mouse reporting. Fewer than 8 colours is a monochrome hardware terminal
// (vt100, vt220): no colour, and ASCII for the box drawing, as every emulator that shows
// UTF-8 claims colours. A dialect with forms of its own (ownForms: the Linux console)
// keeps them. NO_COLOR: no colour.
TerminalForms chooseTerminalForms(const TerminfoEntry& entry, bool noColour, bool ownForms);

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

// What the start-up finds before it asks the terminal anything.
struct TerminalFindings {
    bool utf8 = true;           // the locale's character set is UTF-8
    bool truecolor = false;     // COLORTERM says truecolor or 24bit
    bool noColour = false;      // NO_COLOR is set
    bool linuxConsole = false;  // the Linux virtual console is the controlling terminal
    TerminfoEntry entry;        // TERM's
};

// ---- the profile --------------------------------------------------------------------------

// What the program knows of the terminal it has taken, and all it goes by.
struct TerminalProfile {
    int fd = -1;  // the controlling terminal, opened read/write
    TerminalDialect dialect = TERMINAL_DIALECTS[DIALECT_XTERM];
    bool utf8 = true;        // the locale's character set is UTF-8
    bool truecolor = false;  // the exact VGA palette as 24-bit colour
    TerminalForms forms;     // what its entry and NO_COLOR allow
    KeyStrings keyStrings;   // its entry's key strings, where its dialect reads the entry
    int cursorStyle = -1;    // its own cursor style, as it answered; -1 unknown
    int roundTripMs = -1;    // how long it took to answer the queries; -1 it never did
};

// The profile of what start-up found: the Linux console's dialect or xterm's.
TerminalProfile terminalProfileFrom(const TerminalFindings& findings);
// What the replies add: the dialect a keyboard-protocol reply tells (an xterm-like
// terminal speaks kitty's), the cursor style and the round trip.
void applyProbeReplies(TerminalProfile& profile, const ProbeReplies& replies);

// The decoder's options for the terminal: its dialect, the locale, the key strings of its
// entry that the built-in rows don't read already.
DecoderOptions decoderOptionsFor(const TerminalProfile& profile);
// The renderer's options for the terminal: colours and glyphs as its forms and the locale
// allow, its dialect's forms of output, the cursor style to give back.
RenderOptions renderOptionsFor(const TerminalProfile& profile);

}  // namespace platform
