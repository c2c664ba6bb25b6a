// A TERM's entry in the terminfo database. In a file of its own: <term.h> defines a macro
// for every capability's name (columns, lines, ...).
#include "platform/keystrings.h"
#include "platform/terminal_detect.h"

// Last: its macros would rewrite the names in the headers above.
#include <term.h>

namespace platform {
namespace {

// The current entry's string capability, or null where it has none.
const char* capability(const char* name, void*) {
    const char* value = tigetstr(name);
    return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

}  // namespace

TerminfoEntry readTerminfo(const char* term) {
    TerminfoEntry entry;
    if (term == nullptr || *term == '\0') return entry;
    int status = 0;
    // With a status to fill in, a missing entry or database is only reported there.
    if (setupterm(term, -1, &status) != 0 || status != 1) return entry;
    auto has = [](const char* name) {
        const char* value = capability(name, nullptr);
        return value != nullptr && *value != '\0';
    };
    entry.found = true;
    entry.colours = tigetnum("colors");
    entry.cursorAddressing = has("cup");
    entry.alternateScreen = has("smcup");
    entry.mouse = has("kmous");
    entry.keys = terminfoKeyStrings(capability, nullptr);
    del_curterm(cur_term);
    return entry;
}

}  // namespace platform
