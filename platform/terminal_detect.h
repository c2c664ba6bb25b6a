// What the terminal is: the locale's character set, the colours it takes, whether it is
// the Linux virtual console, its terminfo entry, whether job control is there, and what
// it answers to the start-up queries. The decisions are pure functions of the names the
// environment and the system give; the functions that gather those names from the
// process sit beside them, and terminal_profile.h makes the terminal's profile of them.
#pragma once

#include "platform/terminal_profile.h"

namespace platform {

// Whether a character-set or locale name says UTF-8 ("UTF-8", "utf8", "en_US.UTF-8"),
// and not a longer number ("UTF-16", "utf-80").
bool namesUtf8(const char* text);
// The locale's character set: the codeset the locale reports where it could be set
// (codeset null: the named locale isn't installed), otherwise the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty. Null arguments are unset variables.
bool utf8Locale(const char* codeset, const char* lcAll, const char* lcCtype, const char* lang);
// The Linux virtual console, as TERM and the terminal's device name tell (either may be
// null): TERM=linux, /dev/console or /dev/ttyN.
bool linuxConsoleByName(const char* term, const char* ttyName);
// COLORTERM (null: unset) says the terminal takes 24-bit colour.
bool truecolorByName(const char* colorterm);

// TERM's entry (null or empty: none), read without printing or exiting when it is missing.
TerminfoEntry readTerminfo(const char* term);

// NO_COLOR (null: unset) asks for no colour: set to anything but the empty text.
bool noColourByName(const char* value);

// A process above this one, as job control sees it; -1 where it couldn't be read.
struct ProcessIds {
    int group = -1;
    int session = -1;
};
// Whether a stop (Ctrl+Z) will happen and someone can continue it: the first ancestor
// outside the process's own group, in chain (the parent first, up to that one), is in the
// same session, so the group is not orphaned; a shell with job control waits there. A
// session leader started without such a shell, or a group whose shell has gone, has none.
bool jobControlFrom(int group, int session, const ProcessIds* chain, int count);
// The same for this process, from the system (Linux: the ancestors in /proc; elsewhere
// the parent only). Async-signal-safe.
bool jobControlPresent();

// The profile of the process's own answers: the locale, TERM and its terminfo entry,
// COLORTERM, NO_COLOR and the terminal's device name and keyboard type. The result's fd is
// fd; what the terminal answers is left to the probe.
TerminalProfile detectTerminal(int fd);

// Sends the dialect's start-up queries and reads the replies until the device attributes
// come (every terminal answers those) or the time is up.
void probeTerminal(int fd, const TerminalDialect& dialect, ProbeReplies& replies);

// Looks for the reply to a primary device-attributes query (CSI ? ... c) in bytes that
// arrive in parts; scan holds where the last part ended. Async-signal-safe.
struct AttributesReplyScan {
    int state = 0;
};
// Whether the reply ends in bytes.
bool scanAttributesReply(AttributesReplyScan& scan, const char* bytes, size_t count);

}  // namespace platform
