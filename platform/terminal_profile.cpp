// A terminal's profile from what start-up finds, and the options the decoder and the
// renderer take from it.
#include "platform/terminal_profile.h"

#include "platform/keystrings.h"

namespace platform {

// Starts from the defaults and lets the terminfo entry replace them; a missing entry or a dialect
// with its own forms leaves them as they are.
TerminalForms chooseTerminalForms(const TerminfoEntry& entry, bool noColour, bool ownForms) {
    TerminalForms forms;
    if (entry.found && !ownForms) {
        forms.addressable = entry.cursorAddressing;
        forms.alternateScreen = entry.alternateScreen;
        forms.mouse = entry.mouse;
        // Below 8 colours the glyphs go to ASCII as well, which makes renderOptionsFor drop UTF-8
        // even in a UTF-8 locale.
        if (entry.colours < 8) {
            forms.colour = false;
            forms.asciiGlyphs = true;
        }
    }
    // Applies even when the entry was passed over, and leaves the glyphs alone.
    if (noColour) forms.colour = false;
    return forms;
}

TerminalProfile terminalProfileFrom(const TerminalFindings& findings) {
    TerminalProfile profile;
    profile.dialect =
        TERMINAL_DIALECTS[findings.linuxConsole ? DIALECT_LINUX_CONSOLE : DIALECT_XTERM];
    profile.utf8 = findings.utf8;
    profile.truecolor = findings.truecolor;
    profile.forms =
        chooseTerminalForms(findings.entry, findings.noColour, profile.dialect.ownForms);
    if (!profile.dialect.ownForms) profile.keyStrings = findings.entry.keys;
    return profile;
}

void applyProbeReplies(TerminalProfile& profile, const ProbeReplies& replies) {
    // The whole dialect is replaced, but forms and keyStrings stay as the first dialect chose
    // them. A negative index means there is no dialect to switch to.
    if (replies.kittyKeyboard && profile.dialect.byKeyboardReply >= 0) {
        profile.dialect = TERMINAL_DIALECTS[profile.dialect.byKeyboardReply];
    }
    profile.cursorStyle = replies.cursorStyle;
    profile.roundTripMs = replies.roundTripMs;
}

DecoderOptions decoderOptionsFor(const TerminalProfile& profile) {
    DecoderOptions options;
    options.kittyKeyboard = profile.dialect.keyboardProtocol;
    options.linuxConsole = profile.dialect.consoleKeys;
    options.utf8 = profile.utf8;
    // Comes last because decoderKeyStrings is given the options filled in above.
    options.keyStrings = decoderKeyStrings(profile.keyStrings, options);
    return options;
}

RenderOptions renderOptionsFor(const TerminalProfile& profile) {
    RenderOptions options;
    options.colour = profile.forms.colour;
    options.utf8 = profile.utf8 && !profile.forms.asciiGlyphs;
    options.truecolor = profile.truecolor;
    options.linuxConsole = profile.dialect.consoleColours;
    options.synchronized = profile.dialect.synchronized;
    options.scrollRegion = profile.dialect.scrollRegion;
    // A negative style leaves the renderer's own default in place.
    if (profile.cursorStyle >= 0) options.cursorRestoreStyle = profile.cursorStyle;
    return options;
}

}  // namespace platform
