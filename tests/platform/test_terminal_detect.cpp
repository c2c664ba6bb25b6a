// What the start-up decides about the terminal from the names the environment and the
// system give: the character set, the Linux console, 24-bit colour, the forms a terminfo
// entry allows, job control.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal_detect.h"

using namespace platform;

namespace {

// Each form that is set adds its word with a leading space, and substr(1) then drops the first
// space. An addressable terminal with no other form gives an empty text, which has to be returned
// as it is, because substr(1) on an empty string throws. The order of the words is fixed here, so
// the expected texts in the tables must follow it.
std::string describe(const TerminalForms& f) {
    std::string text = f.addressable ? "" : " refused";
    if (f.colour) text += " colour";
    if (f.alternateScreen) text += " alternate-screen";
    if (f.mouse) text += " mouse";
    if (f.asciiGlyphs) text += " ascii";
    return text.empty() ? text : text.substr(1);
}

// An entry that wasn't found is "none" whatever its other fields hold. The last member, given as
// {} in the tables, isn't part of the text, so a comparison through this function doesn't cover
// it.
std::string describe(const TerminfoEntry& e) {
    if (!e.found) return "none";
    return "colours " + std::to_string(e.colours) + (e.cursorAddressing ? " cup" : "") +
           (e.alternateScreen ? " smcup" : "") + (e.mouse ? " kmous" : "");
}

TEST(TerminalDetect, NamesUtf8) {
    struct Case {
        const char* text;
        bool utf8;
    };
    // Case doesn't matter, the separator may be "-", "_" or missing, and a locale name may carry
    // an "@" modifier after the codeset. "utf-80" fails because a further digit makes it another
    // name, and "ut" ends too early to match.
    const Case cases[] = {
        {"UTF-8", true},   {"utf8", true},    {"en_US.UTF-8", true}, {"ru_RU.utf_8@euro", true},
        {"C.Utf8", true},  {"UTF-16", false}, {"utf-80", false},     {"ANSI_X3.4-1968", false},
        {"KOI8-R", false}, {"ut", false},     {"", false},           {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namesUtf8(c.text), c.utf8) << (c.text ? c.text : "(null)");
    }
}

TEST(TerminalDetect, Utf8LocaleFromCodesetOrEnvironment) {
    struct Case {
        const char* name;
        const char* codeset;
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool utf8;
    };
    // A null codeset stands for a locale that isn't installed; only then do the three variables
    // count. The first non-empty one ends the search even when it doesn't name UTF-8: with LC_ALL
    // "C" and LANG "en_US.UTF-8" the answer is false.
    const Case cases[] = {
        {"codeset says UTF-8", "UTF-8", nullptr, nullptr, nullptr, true},
        {"codeset decides over the names", "ANSI_X3.4-1968", "en_US.UTF-8", nullptr, "en_US.UTF-8",
         false},
        {"not installed: LC_ALL first", nullptr, "en_US.UTF-8", "C", "C", true},
        {"not installed: the first set one decides", nullptr, "C", nullptr, "en_US.UTF-8", false},
        {"not installed: empty ones are skipped", nullptr, "", "", "ru_RU.UTF-8", true},
        {"not installed: LC_CTYPE before LANG", nullptr, nullptr, "ru_RU.KOI8-R", "ru_RU.UTF-8",
         false},
        {"nothing set", nullptr, nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8Locale(c.codeset, c.lcAll, c.lcCtype, c.lang), c.utf8) << c.name;
    }
}

TEST(TerminalDetect, LinuxConsoleByName) {
    struct Case {
        const char* term;
        const char* tty;
        bool console;
    };
    // Either name is enough by itself. TERM has to be exactly "linux", so "linux-16color" doesn't
    // count, and the device has to be /dev/console or /dev/tty followed directly by a number,
    // which leaves out /dev/ttyS0 and plain /dev/tty.
    const Case cases[] = {
        {"linux", "/dev/pts/3", true},     {"linux", nullptr, true},
        {"xterm", "/dev/tty1", true},      {nullptr, "/dev/tty12", true},
        {"xterm", "/dev/console", true},   {"xterm-256color", "/dev/pts/0", false},
        {"linux-16color", nullptr, false}, {"xterm", "/dev/ttyS0", false},
        {"xterm", "/dev/tty", false},      {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linuxConsoleByName(c.term, c.tty), c.console)
            << (c.term ? c.term : "(null)") << " " << (c.tty ? c.tty : "(null)");
    }
}

TEST(TerminalDetect, TruecolorByName) {
    EXPECT_TRUE(truecolorByName("truecolor"));
    EXPECT_TRUE(truecolorByName("24bit"));
    // The match is exact and case-sensitive, so a value that merely sounds positive doesn't turn
    // 24-bit colour on.
    for (const char* other : {"TRUECOLOR", "256color", "yes", ""}) {
        EXPECT_FALSE(truecolorByName(other)) << other;
    }
    EXPECT_FALSE(truecolorByName(nullptr));
}

TEST(TerminalDetect, FormsFromWhatTheTerminfoEntryLacks) {
    struct Case {
        const char* name;
        TerminfoEntry entry;
        bool noColour, ownForms;
        const char* forms;
    };
    const char* const XTERM = "colour alternate-screen mouse";  // today's forms
    // A missing entry gives the full xterm forms, while an entry that was found takes away what it
    // lacks. ASCII glyphs follow from the entry having no colours (-1), not from NO_COLOR: 256
    // colours with NO_COLOR lose only the colour. With ownForms set, the alternate screen stays
    // although the console's entry doesn't offer it.
    const Case cases[] = {
        {"no entry on this machine", {}, false, false, XTERM},
        {"no entry, NO_COLOR", {}, true, false, "alternate-screen mouse"},
        {"xterm-256color", {true, 256, true, true, true, {}}, false, false, XTERM},
        {"xterm-256color, NO_COLOR: boxes still", {true, 256, true, true, true, {}}, true, false,
         "alternate-screen mouse"},
        {"dumb: no cursor addressing", {true, -1, false, false, false, {}}, false, false,
         "refused ascii"},
        {"vt100, vt220: monochrome hardware", {true, -1, true, false, false, {}}, false, false,
         "ascii"},
        {"ansi: colours, neither smcup nor kmous", {true, 8, true, false, false, {}}, false, false,
         "colour"},
        {"xterm-mono", {true, -1, true, true, true, {}}, false, false,
         "alternate-screen mouse ascii"},
        {"the Linux console keeps its forms", {true, 8, true, false, true, {}}, false, true, XTERM},
        {"the Linux console, NO_COLOR", {true, 8, true, false, true, {}}, true, true,
         "alternate-screen mouse"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(chooseTerminalForms(c.entry, c.noColour, c.ownForms)), c.forms)
            << c.name;
    }
    // Only whether the value is empty matters, so "0" switches colour off just as "1" does, and an
    // empty value counts as unset.
    EXPECT_TRUE(noColourByName("1"));
    EXPECT_TRUE(noColourByName("0"));  // any value at all
    EXPECT_FALSE(noColourByName(""));
    EXPECT_FALSE(noColourByName(nullptr));
}

// The entries ncurses-base puts on every Debian machine, and one that is nowhere.
TEST(TerminalDetect, ReadsTheTerminfoDatabase) {
    struct Case {
        const char* term;
        TerminfoEntry entry;
    };
    // An unknown, empty or null name must all end as an entry that wasn't found, which is what {}
    // describes.
    const Case cases[] = {
        {"xterm-256color", {true, 256, true, true, true, {}}},
        {"vt100", {true, -1, true, false, false, {}}},
        {"dumb", {true, -1, false, false, false, {}}},
        {"vlgview-no-such-terminal", {}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(readTerminfo(c.term)), describe(c.entry)) << (c.term ? c.term : "(null)");
    }
}

// The process is in group 100 of session 50; the chain is its ancestors, the parent first,
// as far as the first one outside its group.
TEST(TerminalDetect, JobControlWhereTheGroupIsNotOrphaned) {
    struct Case {
        const char* name;
        std::vector<ProcessIds> chain;
        bool jobControl;
    };
    // Each pair is a process group and its session. The first ancestor outside group 100 decides,
    // and it must be in session 50: {100, 50}, {40, 50} skips the first pair and succeeds on the
    // second, while {100, 50}, {3, 3} fails on the session. A chain with no such ancestor gives
    // false.
    const Case cases[] = {
        {"a shell's job", {{40, 50}}, true},
        {"under sh -c in the job", {{100, 50}, {40, 50}}, true},
        {"a session leader (setsid, a terminal's first process)", {{7, 7}}, false},
        {"the shell has gone: the parent is init", {{1, 1}}, false},
        {"under a wrapper that leads the session", {{100, 50}, {3, 3}}, false},
        {"an ancestor that couldn't be read", {{100, 50}, {-1, -1}}, false},
        {"the chain ends inside the group", {{100, 50}, {100, 50}}, false},
        {"no parent", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jobControlFrom(100, 50, c.chain.data(), static_cast<int>(c.chain.size())),
                  c.jobControl)
            << c.name;
    }
}

// A locale that isn't installed: the names decide, and the program's own locale stays.
TEST(TerminalDetect, UninstalledLocaleFallsBackToItsName) {
    // The set flag keeps an unset variable apart from an empty one, so that the end of the test
    // can put back exactly what was there.
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    Saved saved[] = {{"LC_ALL", "", false}, {"LC_CTYPE", "", false}, {"LANG", "", false}};
    for (Saved& s : saved) {
        const char* value = std::getenv(s.name);
        s.set = value != nullptr;
        // Copied, because the pointer from getenv may no longer hold this value once the
        // environment is changed below.
        if (s.set) s.value = value;
    }
    // A null locale only asks for the current name. The result is copied because a later setlocale
    // call may overwrite the string it points to.
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    ::unsetenv("LC_CTYPE");
    ::unsetenv("LANG");
    for (bool utf8 : {true, false}) {
        ::setenv("LC_ALL", utf8 ? "xx_NOWHERE.UTF-8" : "xx_NOWHERE.ISO-8859-1", 1);
        // LC_ALL is the only one of the three variables still set, so its name alone has to
        // produce both answers. The descriptor -1 is never an open one.
        EXPECT_EQ(detectTerminal(-1).utf8, utf8);
        EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
    }
    // The environment belongs to the whole process, so later tests would see what is left here.
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this loop.
    for (const Saved& s : saved) {
        if (s.set) {
            ::setenv(s.name, s.value.c_str(), 1);
        } else {
            ::unsetenv(s.name);
        }
    }
}

}  // namespace
