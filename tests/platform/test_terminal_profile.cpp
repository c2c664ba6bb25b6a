// A terminal's profile from what start-up finds and what the terminal answers, and the
// options the decoder and the renderer take from it, dialect by dialect.
#include <gtest/gtest.h>

#include <string>

#include "platform/keystrings.h"
#include "platform/keytables.h"
#include "platform/terminal_profile.h"

using namespace platform;

namespace {

// Each option that is set adds a word with a leading space, always in this order, so the expected
// strings in the table must list their words in the same order.
std::string describe(const DecoderOptions& o) {
    std::string text;
    if (o.kittyKeyboard) text += " kitty";
    if (o.linuxConsole) text += " linux";
    if (o.utf8) text += " utf8";
    // The count appears only when it isn't zero: the table expects "keys:1" for the entry with
    // Sun's F1 and no such word for xterm's.
    if (o.keyStrings.count > 0) text += " keys:" + std::to_string(o.keyStrings.count);
    // With no option set the text is empty, and substr(1) on an empty string would throw
    // std::out_of_range.
    return text.empty() ? text : text.substr(1);
}

std::string describe(const RenderOptions& o) {
    std::string text;
    if (o.colour) text += " colour";
    if (o.utf8) text += " utf8";
    if (o.truecolor) text += " truecolor";
    if (o.linuxConsole) text += " console";
    // This and the scroll region are named when they are off, so a terminal that has both adds
    // nothing to the expected string.
    if (!o.synchronized) text += " unsynchronized";
    if (!o.scrollRegion) text += " no-scroll-region";
    if (o.cursorRestoreStyle != 0) text += " cursor:" + std::to_string(o.cursorRestoreStyle);
    return text.empty() ? text : text.substr(1);
}

// How the rest of the backend speaks to it: the queries it gets, mouse reports, who shows
// the pointer, where held modifiers come from.
std::string describe(const TerminalDialect& d) {
    std::string text = d.name;
    // Converted to std::string to compare the characters, not the pointers. Anything other than
    // XTERM_QUERIES reads as "attributes-only", whatever it holds.
    text += std::string(d.queries) == XTERM_QUERIES ? " all-queries" : " attributes-only";
    if (d.sgrMouse) text += " mouse";
    if (d.showsPointer) text += " own-pointer";
    if (d.pollsShiftState) text += " polled-shift";
    return text;
}

TerminfoEntry entryWith(int colours, const char* f1 = nullptr) {
    TerminfoEntry entry{true, colours, true, true, true, {}};
    if (f1 != nullptr) addKeyString(entry.keys, f1, keytables::NK_F1, 0);
    return entry;
}

TEST(TerminalProfile, DialectsAndTheOptionsTakenFromThem) {
    struct Case {
        const char* name;
        // Filled by position: UTF-8 locale, 24-bit colour, NO_COLOR, Linux console, then the
        // terminfo entry.
        TerminalFindings findings;
        ProbeReplies replies;
        const char* dialect;
        const char* decoder;
        const char* render;
    };
    const TerminfoEntry xterm = entryWith(256, "\x1bOP");
    const TerminfoEntry sun = entryWith(8, "\x1b[224z");
    ProbeReplies none;
    ProbeReplies kitty;
    kitty.kittyKeyboard = true;
    // Passes through to the renderer as "cursor:2", even in the Linux console row, where the
    // keyboard reply is ignored.
    kitty.cursorStyle = 2;
    // Rows differ in few findings, so a failure points at one rule. With -1 colours, for example,
    // the xterm row loses both "colour" and "utf8" for the renderer while its decoder keeps
    // "utf8"; the Linux console row with the same entry keeps both.
    const Case cases[] = {
        {"xterm-256color", {true, false, false, false, xterm}, none,
         "xterm all-queries mouse own-pointer", "utf8", "colour utf8"},
        {"it answers the keyboard-protocol query", {true, true, false, false, xterm}, kitty,
         "kitty all-queries mouse own-pointer", "kitty utf8", "colour utf8 truecolor cursor:2"},
        {"the Linux console", {true, false, false, true, entryWith(8)}, none,
         "linux attributes-only polled-shift", "linux utf8", "colour utf8 console"},
        {"the Linux console is no kitty, whatever it answers",
         {false, false, false, true, entryWith(8)}, kitty,
         "linux attributes-only polled-shift", "linux", "colour console cursor:2"},
        {"NO_COLOR, 24-bit colour", {true, true, true, false, xterm}, none,
         "xterm all-queries mouse own-pointer", "utf8", "utf8 truecolor"},
        {"a monochrome entry: ASCII boxes", {true, false, false, false, entryWith(-1)}, none,
         "xterm all-queries mouse own-pointer", "utf8", ""},
        {"a locale that isn't UTF-8", {false, false, false, false, xterm}, none,
         "xterm all-queries mouse own-pointer", "", "colour"},
        {"Sun's F1: a key string of its own", {true, false, false, false, sun}, none,
         "xterm all-queries mouse own-pointer", "utf8 keys:1", "colour utf8"},
        {"the Linux console keeps its forms", {true, false, false, true, entryWith(-1)}, none,
         "linux attributes-only polled-shift", "linux utf8", "colour utf8 console"},
        {"the Linux console doesn't take TERM's keys", {true, false, false, true, sun}, none,
         "linux attributes-only polled-shift", "linux utf8", "colour utf8 console"},
    };
    for (const Case& c : cases) {
        TerminalProfile profile = terminalProfileFrom(c.findings);
        // Must come before the options are taken: the replies can turn the xterm dialect into
        // kitty, and both option sets are read from the updated profile.
        applyProbeReplies(profile, c.replies);
        EXPECT_EQ(describe(profile.dialect), c.dialect) << c.name;
        EXPECT_EQ(describe(decoderOptionsFor(profile)), c.decoder) << c.name;
        EXPECT_EQ(describe(renderOptionsFor(profile)), c.render) << c.name;
    }
}

}  // namespace
