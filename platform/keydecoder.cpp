// Terminal input decoder: a byte-at-a-time state machine that turns key sequences of the
// common terminal dialects into keystrokes as a PC keyboard reports them.
#include "platform/keydecoder.h"

#include "platform/cp866.h"
#include "platform/keytables.h"

namespace platform {
namespace {

using namespace keytables;

enum State : uint8_t {
    GROUND,
    ESCAPE,      // after Esc
    CSI,         // after Esc [
    SS3,         // after Esc O
    LINUX_FKEY,  // after Esc [ [ (the Linux console's F1-F5)
    X10_MOUSE,   // after Esc [ M: three raw bytes follow
    STRING,      // OSC, DCS or APC: swallowed up to its terminator
    STRING_ESC,  // Esc inside a string: maybe its terminator
    PASTE,
    PASTE_ESC,  // Esc inside a paste: maybe the end marker
};

struct Out {
    KeyDecoder& d;
    DecoderSink sink;
    void* context;
};

uint16_t heldWord(uint16_t held) {
    uint16_t word = held;
    if (held & (SHIFT_LEFT_CTRL | SHIFT_RIGHT_CTRL)) word |= SHIFT_CTRL;
    if (held & (SHIFT_LEFT_ALT | SHIFT_RIGHT_ALT)) word |= SHIFT_ALT;
    return word;
}

uint16_t currentWord(const KeyDecoder& d) {
    uint16_t word = static_cast<uint16_t>(d.toggles | heldWord(d.heldKeys));
    if (d.mouseButtons) word |= d.mouseModifiers;
    return word;
}

void reportWord(Out& o) {
    uint16_t word = currentWord(o.d);
    if (word == o.d.lastWord) return;
    o.d.lastWord = word;
    DecodedEvent event;
    event.kind = DecodedKind::SHIFT_STATE;
    event.shiftState = word;
    o.sink(event, o.context);
}

void emitSimple(Out& o, DecodedKind kind) {
    DecodedEvent event;
    event.kind = kind;
    o.sink(event, o.context);
}

// extra: shift-state bits that go with this key beyond the word (polled modifiers).
void emitCode(Out& o, uint16_t code, int mods, uint16_t extra, bool pasted = false) {
    if (code == 0) return;
    uint16_t state = static_cast<uint16_t>(currentWord(o.d) | extra);
    if ((mods & MOD_SHIFT) && !(state & (SHIFT_LEFT | SHIFT_RIGHT))) state |= SHIFT_LEFT;
    if (mods & MOD_CTRL) state |= SHIFT_CTRL;
    if (mods & MOD_ALT) state |= SHIFT_ALT;
    DecodedEvent event;
    event.kind = DecodedKind::KEY;
    event.key.character = static_cast<uint8_t>(code & 0xFF);
    event.key.scan = static_cast<uint8_t>(code >> 8);
    event.key.shiftState = state;
    event.pasted = pasted;
    o.sink(event, o.context);
}

int polledMods(uint16_t bits) {
    int mods = 0;
    if (bits & (SHIFT_LEFT | SHIFT_RIGHT)) mods |= MOD_SHIFT;
    if (bits & SHIFT_CTRL) mods |= MOD_CTRL;
    if (bits & SHIFT_ALT) mods |= MOD_ALT;
    return mods;
}

// A key without a character of its own, with the modifiers its sequence carries and those
// polled from the terminal (none for Esc).
void emitNamed(Out& o, int key, int mods) {
    uint16_t extra = 0;
    if (key != NK_ESC) {
        extra = o.d.externalModifiers;
        mods |= polledMods(extra);
    }
    // The Linux console sends Shift+F1 and Shift+F2 as F11 and F12.
    if (o.d.options.linuxConsole && (mods & MOD_SHIFT) &&
        (key == NK_F1 + 10 || key == NK_F1 + 11)) {
        key -= 10;
    }
    if (key == NK_INSERT && !(mods & (MOD_CTRL | MOD_ALT))) {
        o.d.toggles ^= SHIFT_INSERT;
        reportWord(o);
    }
    emitCode(o, pcCode(key, mods), mods, extra);
}

// A character (Unicode) typed with modifiers; key is the US key it was typed on, when
// the terminal says so (0: work it out from the character).
void emitText(Out& o, uint32_t c, int mods, uint32_t key, bool pasted = false) {
    if (mods & (MOD_ALT | MOD_CTRL)) {
        if (!isPrintableAscii(key)) key = usKeyOf(c);
        uint16_t code = (mods & MOD_ALT) ? altCode(key) : ctrlCode(key);
        if (code != 0) {
            emitCode(o, code, mods, 0);
            return;
        }
        if (mods & MOD_CTRL) return;  // Ctrl with a key that has no control character
        mods &= ~MOD_ALT;             // Alt with a character off the US keys: type it
    }
    int byte = cp866FromUnicode(c);
    if (byte < 0) return;  // code page 866 lacks it
    // 0xE0 (р) goes without its scan code: with one, it would read as a grey cursor key.
    uint8_t scan = byte == 0xE0 ? 0 : asciiScan(usKeyOf(c));
    emitCode(o, static_cast<uint16_t>(scan << 8 | byte), mods, 0, pasted);
}

// A control byte from a legacy terminal (mods: Alt when an Esc came first).
void emitControl(Out& o, uint8_t b, int mods) {
    switch (b) {
        case 0x08:
        case 0x7F:
            emitNamed(o, NK_BACKSPACE, mods);
            return;
        case 0x09:
            emitNamed(o, NK_TAB, mods);
            return;
        case 0x0D:
            emitNamed(o, NK_ENTER, mods);
            return;
        case 0x1A:
            if (!(mods & MOD_ALT)) {
                emitSimple(o, DecodedKind::SUSPEND);
                return;
            }
            break;
        default:
            if (b == 0x1B || b > 0x1F) return;
            break;
    }
    uint32_t key = b == 0x00 ? '@' : b <= 0x1A ? 'a' + b - 1 : "\\]^_"[b - 0x1C];
    emitText(o, key, mods | MOD_CTRL, key);
}

// ---- control sequence parameters ----

constexpr int MAX_FIELDS = 4;
constexpr int MAX_SUBFIELDS = 8;
constexpr int MAX_VALUE = 9999999;

struct Params {
    uint8_t prefix = 0;        // '<', '=', '>' or '?' before the numbers
    uint8_t intermediate = 0;  // a byte 0x20-0x2F after them
    int count = 0;             // fields seen
    int value[MAX_FIELDS][MAX_SUBFIELDS];
    int subCount[MAX_FIELDS];
    bool valid = true;
    // A field's first number, or fallback when it is absent or empty.
    int get(int field, int fallback, int sub = 0) const {
        if (field >= count || sub >= subCount[field] || value[field][sub] < 0) return fallback;
        return value[field][sub];
    }
};

Params parseParams(const uint8_t* bytes, int length) {
    Params p;
    for (auto& field : p.value) {
        for (int& v : field) v = -1;
    }
    for (int& n : p.subCount) n = 0;
    int i = 0;
    if (length > 0 && bytes[0] >= '<' && bytes[0] <= '?') p.prefix = bytes[i++];
    int field = 0;
    int sub = 0;
    bool any = false;
    for (; i < length; ++i) {
        uint8_t b = bytes[i];
        if (b >= '0' && b <= '9') {
            any = true;
            if (field < MAX_FIELDS && sub < MAX_SUBFIELDS) {
                int& v = p.value[field][sub];
                v = v < 0 ? 0 : v;
                v = v > MAX_VALUE / 10 ? MAX_VALUE : v * 10 + (b - '0');
            }
        } else if (b == ';') {
            any = true;
            ++field;
            sub = 0;
        } else if (b == ':') {
            any = true;
            ++sub;
        } else if (b >= 0x20 && b <= 0x2F) {
            p.intermediate = b;
            if (i != length - 1) p.valid = false;
        } else {
            p.valid = false;  // a prefix byte in the middle
        }
        if (field < MAX_FIELDS && sub < MAX_SUBFIELDS && sub + 1 > p.subCount[field] && any) {
            p.subCount[field] = sub + 1;
        }
    }
    p.count = any ? field + 1 : 0;
    if (p.count > MAX_FIELDS) p.count = MAX_FIELDS;
    return p;
}

// The terminal's modifier parameter (1 + bits) as MOD_ bits. xterm's 8 is Meta, which is
// Alt here; the kitty protocol's 8 is Super and its Meta is 32.
int modsFromParam(const KeyDecoder& d, int param) {
    if (param < 1) return 0;
    int bits = param - 1;
    int mods = bits & (MOD_SHIFT | MOD_ALT | MOD_CTRL);
    if (!d.options.kittyKeyboard && (bits & 8)) mods |= MOD_ALT;
    if (bits & 32) mods |= MOD_ALT;
    return mods;
}

// The kitty protocol reports modifiers with every key: any held key it no longer lists
// was let go unseen (keep: the key this event is about).
void reconcileHeld(KeyDecoder& d, int param, uint16_t keep) {
    if (!d.options.kittyKeyboard) return;
    int bits = param < 1 ? 0 : param - 1;
    uint16_t drop = 0;
    if (!(bits & MOD_SHIFT)) drop |= SHIFT_LEFT | SHIFT_RIGHT;
    if (!(bits & MOD_CTRL)) drop |= SHIFT_LEFT_CTRL | SHIFT_RIGHT_CTRL;
    if (!(bits & MOD_ALT)) drop |= SHIFT_LEFT_ALT | SHIFT_RIGHT_ALT;
    d.heldKeys &= static_cast<uint16_t>(~(drop & ~keep));
}

// A key of the legacy forms: mods and event type from field 1 (or, in the old xterm
// form CSI 2 A, from field 0).
void legacyKey(Out& o, const Params& p, int key, int extraMods) {
    int param = p.count >= 2 ? p.get(1, 1) : (p.get(0, 1) > 1 ? p.get(0, 1) : 1);
    reconcileHeld(o.d, param, 0);
    reportWord(o);
    if (p.get(1, 1, 1) == EVENT_RELEASE) return;
    int mods = modsFromParam(o.d, param) | extraMods | (o.d.altPrefix ? MOD_ALT : 0);
    emitNamed(o, key, mods);
}

// ---- the kitty protocol ----

uint16_t modifierKeyBit(int code) {
    switch (code) {
        case 57441:
            return SHIFT_LEFT;
        case 57447:
            return SHIFT_RIGHT;
        case 57442:
            return SHIFT_LEFT_CTRL;
        case 57448:
            return SHIFT_RIGHT_CTRL;
        case 57443:
            return SHIFT_LEFT_ALT;
        case 57449:
        case 57453:
            return SHIFT_RIGHT_ALT;  // AltGr is the right Alt
        default:
            return 0;
    }
}

void kittyKey(Out& o, const Params& p, int code, int modsParam, int eventType) {
    KeyDecoder& d = o.d;
    uint16_t bit = modifierKeyBit(code);
    reconcileHeld(d, modsParam, bit);
    if (bit != 0) {
        if (eventType == EVENT_RELEASE) {
            d.heldKeys &= static_cast<uint16_t>(~bit);
        } else {
            d.heldKeys |= bit;
        }
        reportWord(o);
        return;
    }
    if (code == 57359 && eventType == 1) d.toggles ^= SHIFT_SCROLL_LOCK;
    reportWord(o);
    if (eventType == EVENT_RELEASE) return;
    int raw = modsParam < 1 ? 0 : modsParam - 1;
    int mods = modsFromParam(d, modsParam) | (d.altPrefix ? MOD_ALT : 0);
    switch (code) {
        case 27:
            emitNamed(o, NK_ESC, mods);
            return;
        case 13:
        case 57414:
            emitNamed(o, NK_ENTER, mods);
            return;
        case 9:
            emitNamed(o, NK_TAB, mods);
            return;
        case 8:
        case 127:
            emitNamed(o, NK_BACKSPACE, mods);
            return;
        case 57417:
            emitNamed(o, NK_LEFT, mods);
            return;
        case 57418:
            emitNamed(o, NK_RIGHT, mods);
            return;
        case 57419:
            emitNamed(o, NK_UP, mods);
            return;
        case 57420:
            emitNamed(o, NK_DOWN, mods);
            return;
        case 57421:
            emitNamed(o, NK_PAGE_UP, mods);
            return;
        case 57422:
            emitNamed(o, NK_PAGE_DOWN, mods);
            return;
        case 57423:
            emitNamed(o, NK_HOME, mods);
            return;
        case 57424:
            emitNamed(o, NK_END, mods);
            return;
        case 57425:
            emitNamed(o, NK_INSERT, mods);
            return;
        case 57426:
            emitNamed(o, NK_DELETE, mods);
            return;
        default:
            break;
    }
    if (code >= 57399 && code <= 57416) {  // the keypad's characters
        code = static_cast<uint8_t>("0123456789./*-+\0=,"[code - 57399]);
        if (code == 0) return;
    } else if ((code >= 57344 && code <= 63743) || (code > 0 && code < 0x20) || code == 0x7F) {
        return;  // lock keys, media keys, F13 and up: nothing a PC keyboard has
    }
    if (raw & (8 | 16)) return;  // Super and Hyper combinations belong to the desktop
    if (code == 'z' && mods == MOD_CTRL) {
        emitSimple(o, DecodedKind::SUSPEND);
        return;
    }
    uint32_t base = static_cast<uint32_t>(p.get(0, 0, 2));
    uint32_t key = isPrintableAscii(base) ? base : static_cast<uint32_t>(code);
    if (mods & (MOD_ALT | MOD_CTRL)) {
        emitText(o, static_cast<uint32_t>(code), mods, key);
        return;
    }
    if (p.count >= 3 && p.subCount[2] > 0) {  // the text the key typed
        for (int i = 0; i < p.subCount[2]; ++i) {
            int text = p.value[2][i];
            if (text > 0) emitText(o, static_cast<uint32_t>(text), mods & MOD_SHIFT, key);
        }
        return;
    }
    if (code == 0) return;
    uint32_t c = static_cast<uint32_t>(code);
    if (mods & MOD_SHIFT) {
        int shifted = p.get(0, 0, 1);
        c = shifted > 0 ? static_cast<uint32_t>(shifted) : usShift(c);
        if (c == static_cast<uint32_t>(code)) c = switchCase(c);
    }
    if (raw & 64) c = switchCase(c);  // Caps Lock
    emitText(o, c, mods & MOD_SHIFT, key);
}

// ---- mouse ----

constexpr uint16_t BUTTON_BITS[3] = {0x02, 0x08, 0x20};  // folded: buttons 1, 2, 3

void mouseReport(Out& o, int b, int x, int y, bool release) {
    KeyDecoder& d = o.d;
    if (b & (64 | 128)) return;  // wheel and extra buttons make nothing
    int low = b & 3;
    // Terminals number left, middle, right; the PC mouse left, right, middle.
    uint16_t button = low == 0 ? 0x02 : low == 1 ? 0x20 : low == 2 ? 0x08 : 0;
    bool motion = (b & 32) != 0;
    if (release) {
        d.mouseButtons = button ? static_cast<uint16_t>(d.mouseButtons & ~button) : 0;
    } else if (motion && !button) {
        d.mouseButtons = 0;  // moving with no button: any release was missed
    } else if (button) {
        d.mouseButtons |= button;
    }
    uint16_t mods = 0;
    if (b & 4) mods |= SHIFT_LEFT;
    if (b & 8) mods |= SHIFT_ALT;
    if (b & 16) mods |= SHIFT_CTRL;
    d.mouseModifiers = mods;
    reportWord(o);
    DecodedEvent event;
    event.kind = DecodedKind::MOUSE;
    uint16_t state = 0;
    for (int i = 0; i < 3; ++i) {
        if (d.mouseButtons & BUTTON_BITS[i]) {
            state |= motion ? BUTTON_BITS[i] : static_cast<uint16_t>(BUTTON_BITS[i] << 1);
        }
    }
    if (state == 0 && motion && !release) state = 0x01;
    event.mouse.state = state;
    event.mouse.row = y > 0 ? y - 1 : 0;
    event.mouse.column = x > 0 ? x - 1 : 0;
    o.sink(event, o.context);
}

// ---- sequence dispatch ----

void startPaste(KeyDecoder& d) {
    d.inPaste = true;
    d.state = PASTE;
    d.pasteMatch = 0;
    d.utf8Need = 0;
}

void tildeKey(Out& o, const Params& p, uint8_t final) {
    int n = p.get(0, -1);
    int extra = final == '$'   ? MOD_SHIFT
                : final == '^' ? MOD_CTRL
                : final == '@' ? MOD_CTRL | MOD_SHIFT
                               : 0;
    int key = -1;
    switch (n) {
        case 1:
        case 7:
            key = NK_HOME;
            break;
        case 2:
            key = NK_INSERT;
            break;
        case 3:
            key = NK_DELETE;
            break;
        case 4:
        case 8:
            key = NK_END;
            break;
        case 5:
            key = NK_PAGE_UP;
            break;
        case 6:
            key = NK_PAGE_DOWN;
            break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            key = NK_F1 + n - 11;
            break;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            key = NK_F1 + n - 12;
            break;
        case 23:
        case 24:
            key = NK_F1 + n - 13;
            break;
        // F13..F20: what rxvt and the Linux console send for Shift+F3..Shift+F10.
        case 25:
        case 26:
            key = NK_F1 + n - 23;
            extra |= MOD_SHIFT;
            break;
        case 28:
        case 29:
            key = NK_F1 + n - 24;
            extra |= MOD_SHIFT;
            break;
        case 31:
        case 32:
        case 33:
        case 34:
            key = NK_F1 + n - 25;
            extra |= MOD_SHIFT;
            break;
        case 27:  // xterm's modifyOtherKeys: CSI 27 ; mods ; code ~
            if (final == '~' && p.count >= 3) {
                kittyKey(o, p, p.get(2, 0), p.get(1, 1), 1);
            }
            return;
        case 200:
            if (final == '~') startPaste(o.d);
            return;
        default:
            return;
    }
    int param = p.get(1, 1);
    reconcileHeld(o.d, param, 0);
    reportWord(o);
    if (p.get(1, 1, 1) == EVENT_RELEASE) return;
    emitNamed(o, key, modsFromParam(o.d, param) | extra | (o.d.altPrefix ? MOD_ALT : 0));
}

void dispatchCsi(Out& o, uint8_t final) {
    KeyDecoder& d = o.d;
    d.state = GROUND;
    if (d.overlong) return;
    Params p = parseParams(d.sequence.data(), d.sequenceLength);
    if (!p.valid) return;
    if (p.prefix == '<') {
        if ((final == 'M' || final == 'm') && p.count >= 3 && p.intermediate == 0) {
            mouseReport(o, p.get(0, 0), p.get(1, 1), p.get(2, 1), final == 'm');
        }
        return;
    }
    if (p.prefix != 0) return;  // replies to queries: device attributes, keyboard flags
    if (final == '$' || final == '^' || final == '@' || final == '~') {
        if (p.intermediate == 0) tildeKey(o, p, final);
        return;
    }
    if (p.intermediate != 0) return;
    int alt = d.altPrefix ? MOD_ALT : 0;
    switch (final) {
        case 'A':
            legacyKey(o, p, NK_UP, 0);
            return;
        case 'B':
            legacyKey(o, p, NK_DOWN, 0);
            return;
        case 'C':
            legacyKey(o, p, NK_RIGHT, 0);
            return;
        case 'D':
            legacyKey(o, p, NK_LEFT, 0);
            return;
        case 'H':
            legacyKey(o, p, NK_HOME, 0);
            return;
        case 'F':
            legacyKey(o, p, NK_END, 0);
            return;
        case 'P':
            // The Linux console's Pause key is CSI P.
            if (!(d.options.linuxConsole && p.count == 0)) legacyKey(o, p, NK_F1, 0);
            return;
        case 'Q':
            legacyKey(o, p, NK_F1 + 1, 0);
            return;
        case 'S':
            legacyKey(o, p, NK_F1 + 3, 0);
            return;
        case 'R':
            if (d.cursorQueries > 0) {
                --d.cursorQueries;
                DecodedEvent event;
                event.kind = DecodedKind::CURSOR_REPORT;
                event.reportRow = p.get(0, 1);
                event.reportColumn = p.get(1, 1);
                o.sink(event, o.context);
            } else if (p.count == 0 || (p.count == 2 && p.get(0, 1) == 1)) {
                legacyKey(o, p, NK_F1 + 2, 0);
            }
            return;
        case 'Z':
            legacyKey(o, p, NK_TAB, MOD_SHIFT);
            return;
        case 'u':
            if (p.count >= 1) kittyKey(o, p, p.get(0, 0), p.get(1, 1), p.get(1, 1, 1));
            return;
        case 'a':
        case 'b':
        case 'c':
        case 'd': {  // rxvt: Shift + arrows
            constexpr int arrows[4] = {NK_UP, NK_DOWN, NK_RIGHT, NK_LEFT};
            if (p.count == 0) emitNamed(o, arrows[final - 'a'], MOD_SHIFT | alt);
            return;
        }
        case 'I':
            return;  // focus gained
        case 'O':
            if (p.count == 0) {  // focus lost: whatever was held is let go elsewhere
                d.heldKeys = 0;
                reportWord(o);
            }
            return;
        case 'M':
            if (d.sequenceLength == 0) {  // legacy mouse report: three raw bytes follow
                d.state = X10_MOUSE;
                d.sequenceLength = 0;
            }
            return;
        default:
            return;
    }
}

void dispatchSs3(Out& o, uint8_t final) {
    KeyDecoder& d = o.d;
    d.state = GROUND;
    Params p = parseParams(d.sequence.data(), d.sequenceLength);
    if (!p.valid || p.prefix != 0 || p.intermediate != 0) return;
    int param = p.count >= 2 ? p.get(1, 1) : p.get(0, 1);
    int mods = modsFromParam(d, param) | (d.altPrefix ? MOD_ALT : 0);
    switch (final) {
        case 'A':
            emitNamed(o, NK_UP, mods);
            return;
        case 'B':
            emitNamed(o, NK_DOWN, mods);
            return;
        case 'C':
            emitNamed(o, NK_RIGHT, mods);
            return;
        case 'D':
            emitNamed(o, NK_LEFT, mods);
            return;
        case 'H':
            emitNamed(o, NK_HOME, mods);
            return;
        case 'F':
            emitNamed(o, NK_END, mods);
            return;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            emitNamed(o, NK_F1 + final - 'P', mods);
            return;
        case 'M':
            emitNamed(o, NK_ENTER, mods);
            return;
        case 'a':
        case 'b':
        case 'c':
        case 'd': {  // rxvt: Ctrl + arrows
            constexpr int arrows[4] = {NK_UP, NK_DOWN, NK_RIGHT, NK_LEFT};
            emitNamed(o, arrows[final - 'a'], mods | MOD_CTRL);
            return;
        }
        default:
            break;
    }
    // The keypad in application mode.
    if (final >= 'j' && final <= 'y') {
        char c = "*+,-./0123456789"[final - 'j'];
        emitText(o, static_cast<uint8_t>(c), mods, static_cast<uint8_t>(c));
    } else if (final == 'X') {
        emitText(o, '=', mods, '=');
    }
}

// ---- text ----

// Continues or starts a UTF-8 character; false when the byte is not part of one.
// Complete characters go out as keystrokes.
bool utf8Byte(Out& o, uint8_t b, bool pasted) {
    KeyDecoder& d = o.d;
    if (d.utf8Need > 0) {
        if ((b & 0xC0) == 0x80) {
            d.utf8Code = d.utf8Code << 6 | (b & 0x3F);
            if (--d.utf8Need == 0) {
                if (d.utf8Code >= d.utf8Min && d.utf8Code <= 0x10FFFF) {
                    emitText(o, d.utf8Code, d.utf8Alt ? MOD_ALT : 0, 0, pasted);
                }
                d.utf8Alt = false;
            }
            return true;
        }
        d.utf8Need = 0;  // broken character: dropped
        d.utf8Alt = false;
    }
    if (b < 0x80) return false;
    if (!d.options.utf8) return true;  // bytes of an unknown character set: dropped
    if (b >= 0xC2 && b <= 0xDF) {
        d.utf8Need = 1;
        d.utf8Code = b & 0x1F;
        d.utf8Min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        d.utf8Need = 2;
        d.utf8Code = b & 0x0F;
        d.utf8Min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        d.utf8Need = 3;
        d.utf8Code = b & 0x07;
        d.utf8Min = 0x10000;
    }
    return true;  // a stray continuation or an invalid lead is dropped
}

void pasteByte(Out& o, uint8_t b) {
    if (utf8Byte(o, b, true)) return;
    if (isPrintableAscii(b)) emitText(o, b, 0, b, true);
    // Control characters in a paste are not typed: a paste is text, never commands.
}

constexpr char PASTE_END[] = "\x1b[201~";
constexpr int PASTE_END_LENGTH = 6;

void resetToGround(KeyDecoder& d) {
    d.state = GROUND;
    d.altPrefix = false;
    d.overlong = false;
    d.sequenceLength = 0;
}

void beginSequence(KeyDecoder& d, uint8_t state) {
    d.state = state;
    d.sequenceLength = 0;
    d.overlong = false;
}

void appendSequence(KeyDecoder& d, uint8_t b) {
    if (d.sequenceLength < MAX_SEQUENCE_BYTES) {
        d.sequence[d.sequenceLength++] = b;
    } else {
        d.overlong = true;
    }
}

// Alt with the byte that followed Esc when no sequence came of it ('[', 'O', 'P' ...).
void emitAltIntroducer(Out& o, uint8_t b) {
    int shift = (b >= 'A' && b <= 'Z') ? MOD_SHIFT : 0;
    emitText(o, b, MOD_ALT | shift, b);
}

void processByte(Out& o, uint8_t b);

void groundByte(Out& o, uint8_t b) {
    KeyDecoder& d = o.d;
    if (utf8Byte(o, b, false)) return;
    if (b == 0x1B) {
        d.state = ESCAPE;
        d.altPrefix = false;
    } else if (b < 0x20 || b == 0x7F) {
        emitControl(o, b, 0);
    } else {
        emitText(o, b, 0, b);
    }
}

void escapeByte(Out& o, uint8_t b) {
    KeyDecoder& d = o.d;
    switch (b) {
        case 0x1B:
            if (!d.altPrefix) {
                d.altPrefix = true;  // Esc before a whole sequence: Alt (rxvt)
            } else {
                emitNamed(o, NK_ESC, MOD_ALT);
                d.altPrefix = false;
            }
            return;
        case '[':
            beginSequence(d, CSI);
            return;
        case 'O':
            beginSequence(d, SS3);
            return;
        case 'P':
        case ']':
        case '_':
            beginSequence(d, STRING);
            d.introducer = b;
            return;
        default:
            break;
    }
    resetToGround(d);
    if (b >= 0x80) {
        if (d.options.utf8 && b >= 0xC2 && b <= 0xF4) {
            utf8Byte(o, b, false);
            d.utf8Alt = d.utf8Need > 0;
        }
    } else if (b < 0x20 || b == 0x7F) {
        emitControl(o, b, MOD_ALT);
    } else {
        int shift = (b >= 'A' && b <= 'Z') ? MOD_SHIFT : 0;
        emitText(o, b, MOD_ALT | shift, b);
    }
}

// The byte after Esc [ or Esc O did not continue a sequence: that was Alt+[ or
// Alt+Shift+O when nothing came between, else a broken sequence (swallowed).
void abandonSequence(Out& o, uint8_t introducer) {
    KeyDecoder& d = o.d;
    bool empty = d.sequenceLength == 0 && !d.overlong;
    resetToGround(d);
    if (empty) emitAltIntroducer(o, introducer);
}

void csiByte(Out& o, uint8_t b) {
    KeyDecoder& d = o.d;
    if (b < 0x20 || b >= 0x80) {
        abandonSequence(o, '[');
        processByte(o, b);
        return;
    }
    if (b == '[' && d.sequenceLength == 0 && !d.overlong) {
        d.state = LINUX_FKEY;
        return;
    }
    if (b == '$' && !d.overlong && d.sequenceLength > 0) {
        // rxvt ends Shift+key with '$'; elsewhere '$' is an intermediate (CSI ... $ y).
        bool digitsOnly = true;
        for (int i = 0; i < d.sequenceLength; ++i) {
            if (d.sequence[i] < '0' || d.sequence[i] > '9') digitsOnly = false;
        }
        if (digitsOnly) {
            dispatchCsi(o, b);
            resetToGround(d);
            return;
        }
    }
    if (b <= 0x3F) {
        appendSequence(d, b);
        return;
    }
    dispatchCsi(o, b);
    if (d.state == GROUND) resetToGround(d);
}

void ss3Byte(Out& o, uint8_t b) {
    KeyDecoder& d = o.d;
    if (b >= 0x30 && b <= 0x3F) {
        appendSequence(d, b);
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        if (!d.overlong) dispatchSs3(o, b);
        resetToGround(d);
        return;
    }
    abandonSequence(o, 'O');
    processByte(o, b);
}

void linuxFkeyByte(Out& o, uint8_t b) {
    KeyDecoder& d = o.d;
    if (b >= 'A' && b <= 'E') {
        emitNamed(o, NK_F1 + b - 'A', d.altPrefix ? MOD_ALT : 0);
        resetToGround(d);
    } else if (b >= 0x40 && b <= 0x7E) {
        resetToGround(d);  // unknown: swallowed
    } else {
        resetToGround(d);
        processByte(o, b);
    }
}

void x10Byte(Out& o, uint8_t b) {
    KeyDecoder& d = o.d;
    d.x10Bytes[d.sequenceLength++] = b;
    if (d.sequenceLength < 3) return;
    int code = d.x10Bytes[0] - 32;
    int x = d.x10Bytes[1] - 32;
    int y = d.x10Bytes[2] - 32;
    resetToGround(d);
    if (code < 0) return;
    // This form does not say which button went up: all of them did.
    bool release = (code & 3) == 3 && !(code & (32 | 64));
    mouseReport(o, code, x, y, release);
}

void stringByte(Out& o, uint8_t b) {
    KeyDecoder& d = o.d;
    if (d.state == STRING_ESC) {
        if (b == '\\') {
            resetToGround(d);
            return;
        }
        // Not a terminator: the string broke off and a new escape begins.
        resetToGround(d);
        d.state = ESCAPE;
        processByte(o, b);
        return;
    }
    if (b == 0x1B) {
        d.state = STRING_ESC;
    } else if (b == 0x07) {
        resetToGround(d);
    } else if (d.sequenceLength == 0 && b < 0x20) {
        // Esc P, Esc ] or Esc _ followed by a control byte: that was an Alt key.
        uint8_t introducer = d.introducer;
        resetToGround(d);
        emitAltIntroducer(o, introducer);
        processByte(o, b);
    } else if (d.sequenceLength < MAX_SEQUENCE_BYTES) {
        ++d.sequenceLength;  // counted only to tell an empty string from a begun one
    }
}

void pasteStateByte(Out& o, uint8_t b) {
    KeyDecoder& d = o.d;
    if (d.state == PASTE) {
        if (b == 0x1B) {
            d.state = PASTE_ESC;
            d.pasteMatch = 1;
        } else {
            pasteByte(o, b);
        }
        return;
    }
    if (b == static_cast<uint8_t>(PASTE_END[d.pasteMatch])) {
        if (++d.pasteMatch == PASTE_END_LENGTH) {
            d.inPaste = false;
            d.utf8Need = 0;
            resetToGround(d);
        }
        return;
    }
    // Not the end marker: what matched of it is pasted text (the Esc is dropped).
    int matched = d.pasteMatch;
    d.state = PASTE;
    d.pasteMatch = 0;
    for (int i = 1; i < matched; ++i) pasteByte(o, static_cast<uint8_t>(PASTE_END[i]));
    pasteStateByte(o, b);
}

void processByte(Out& o, uint8_t b) {
    KeyDecoder& d = o.d;
    switch (d.state) {
        case GROUND:
            groundByte(o, b);
            break;
        case ESCAPE:
            escapeByte(o, b);
            break;
        case CSI:
            csiByte(o, b);
            break;
        case SS3:
            ss3Byte(o, b);
            break;
        case LINUX_FKEY:
            linuxFkeyByte(o, b);
            break;
        case X10_MOUSE:
            x10Byte(o, b);
            break;
        case STRING:
        case STRING_ESC:
            stringByte(o, b);
            break;
        case PASTE:
        case PASTE_ESC:
            pasteStateByte(o, b);
            break;
        default:
            resetToGround(d);
            break;
    }
}

int timeoutFor(const KeyDecoder& d) {
    switch (d.state) {
        case GROUND:
            return d.utf8Need > 0 ? SEQUENCE_TIMEOUT_MS : -1;
        case ESCAPE:
            return ESC_TIMEOUT_MS;
        case CSI:
        case SS3:
        case STRING:
            return d.sequenceLength == 0 && !d.overlong ? ESC_TIMEOUT_MS : SEQUENCE_TIMEOUT_MS;
        case PASTE:
        case PASTE_ESC:
            return PASTE_TIMEOUT_MS;
        default:
            return SEQUENCE_TIMEOUT_MS;
    }
}

}  // namespace

void decoderReset(KeyDecoder& decoder, const DecoderOptions& options) {
    decoder = KeyDecoder{};
    decoder.options = options;
}

void decoderFeed(KeyDecoder& decoder, const uint8_t* bytes, size_t count, int64_t nowMs,
                 DecoderSink sink, void* context) {
    if (count == 0 || bytes == nullptr) return;
    Out o{decoder, sink, context};
    decoder.lastByteMs = nowMs;
    for (size_t i = 0; i < count; ++i) processByte(o, bytes[i]);
}

void decoderExpire(KeyDecoder& decoder, int64_t nowMs, DecoderSink sink, void* context) {
    int64_t deadline = decoderDeadline(decoder);
    if (deadline < 0 || nowMs < deadline) return;
    Out o{decoder, sink, context};
    KeyDecoder& d = decoder;
    bool empty = d.sequenceLength == 0 && !d.overlong;
    switch (d.state) {
        case ESCAPE:
            emitNamed(o, NK_ESC, d.altPrefix ? MOD_ALT : 0);
            break;
        case CSI:
            if (empty) emitAltIntroducer(o, '[');
            break;
        case SS3:
            if (empty) emitAltIntroducer(o, 'O');
            break;
        case STRING:
            if (empty) emitAltIntroducer(o, d.introducer);
            break;
        case PASTE:
        case PASTE_ESC:
            d.inPaste = false;
            break;
        default:
            break;
    }
    d.utf8Need = 0;
    d.utf8Alt = false;
    resetToGround(d);
}

int64_t decoderDeadline(const KeyDecoder& decoder) {
    int timeout = timeoutFor(decoder);
    return timeout < 0 ? -1 : decoder.lastByteMs + timeout;
}

void decoderExpectCursorReport(KeyDecoder& decoder) {
    if (decoder.cursorQueries < 16) ++decoder.cursorQueries;
}

void decoderSetExternalModifiers(KeyDecoder& decoder, uint16_t modifiers) {
    decoder.externalModifiers = static_cast<uint16_t>(
        modifiers & (SHIFT_LEFT | SHIFT_RIGHT | SHIFT_CTRL | SHIFT_ALT | SHIFT_LEFT_CTRL |
                     SHIFT_LEFT_ALT | SHIFT_RIGHT_CTRL | SHIFT_RIGHT_ALT));
}

uint16_t decoderShiftState(const KeyDecoder& decoder) {
    return currentWord(decoder);
}

}  // namespace platform
