// Terminal input decoder: a byte-at-a-time state machine that turns key sequences of the
// common terminal dialects into keystrokes as a PC keyboard reports them. The sequences
// are rows in keytables.h; this file reads them and keeps the state between bytes.
#include "platform/keydecoder.h"

#include <cstring>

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

// ---- events ----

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

// An Esc before a whole sequence is Alt (rxvt).
int altPrefixMods(const KeyDecoder& d) {
    return d.altPrefix ? MOD_ALT : 0;
}

// ---- keys with a name ----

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
    if (o.d.options.linuxConsole && (mods & MOD_SHIFT) && (key == NK_F11 || key == NK_F12)) {
        key = NK_F1 + (key - NK_F11);
    }
    if (key == NK_INSERT && !(mods & (MOD_CTRL | MOD_ALT))) {
        o.d.toggles ^= SHIFT_INSERT;
        reportWord(o);
    }
    emitCode(o, pcCode(key, mods), mods, extra);
}

// ---- keys that type a character ----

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
    if (const ControlByte* row = findRow(CONTROL_BYTES, &ControlByte::byte, b)) {
        emitNamed(o, row->key, mods);
        return;
    }
    if (b == 0x1A && !(mods & MOD_ALT)) {
        emitSimple(o, DecodedKind::SUSPEND);
        return;
    }
    if (b == 0x1B || b > 0x1F) return;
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

// ---- modifiers ----

// The bits of a modifier parameter (1 + bits; 0 or absent: none).
int modifierBits(int param) {
    return param < 1 ? 0 : param - 1;
}

// The terminal's modifier parameter as the MOD_ bits a PC key takes. xterm's Meta is Alt
// here; in the kitty protocol that bit is Super, and Meta has a bit of its own.
int modsFromParam(const KeyDecoder& d, int param) {
    int bits = modifierBits(param);
    int mods = bits & (MOD_SHIFT | MOD_ALT | MOD_CTRL);
    if (!d.options.kittyKeyboard && (bits & MOD_SUPER)) mods |= MOD_ALT;
    if (bits & MOD_META) mods |= MOD_ALT;
    return mods;
}

// The kitty protocol reports modifiers with every key: any held key it no longer lists
// was let go unseen (keep: the key this event is about).
void reconcileHeld(KeyDecoder& d, int param, uint16_t keep) {
    if (!d.options.kittyKeyboard) return;
    int bits = modifierBits(param);
    uint16_t drop = 0;
    if (!(bits & MOD_SHIFT)) drop |= SHIFT_LEFT | SHIFT_RIGHT;
    if (!(bits & MOD_CTRL)) drop |= SHIFT_LEFT_CTRL | SHIFT_RIGHT_CTRL;
    if (!(bits & MOD_ALT)) drop |= SHIFT_LEFT_ALT | SHIFT_RIGHT_ALT;
    d.heldKeys &= static_cast<uint16_t>(~(drop & ~keep));
}

// Where the xterm forms keep the modifier parameter: field 1 (CSI 1;5A), or field 0 in
// the old forms with a single field (CSI 5A, SS3 5P).
int modifierParam(const Params& p) {
    return p.count >= 2 ? p.get(1, 1) : p.get(0, 1);
}

// A named key of the xterm forms. With the kitty protocol, field 1 also carries the event
// type, and a release types nothing.
void keyWithModifiers(Out& o, const Params& p, int param, int key, int extra) {
    int eventType = p.get(1, 1, 1);
    reconcileHeld(o.d, param, 0);
    reportWord(o);
    if (eventType == EVENT_RELEASE) return;
    emitNamed(o, key, modsFromParam(o.d, param) | extra | altPrefixMods(o.d));
}

// ---- the kitty protocol ----

// CSI code:shifted:base ; modifiers:event ; text u, its fields by name.
struct KittyKey {
    int code = 0;        // the key: its unshifted character, or a functional key's number
    int shifted = 0;     // the character with Shift (0: not said)
    int baseLayout = 0;  // the key's character on the US layout (0: not said)
    int modifiers = 1;   // 1 + the modifier bits
    int eventType = EVENT_PRESS;
    int textLength = 0;  // code points of the text the key typed (empty ones are 0 or less)
    int text[MAX_SUBFIELDS] = {};
};

KittyKey kittyKeyOf(const Params& p) {
    KittyKey k;
    k.code = p.get(0, 0);
    k.shifted = p.get(0, 0, 1);
    k.baseLayout = p.get(0, 0, 2);
    k.modifiers = p.get(1, 1);
    k.eventType = p.get(1, 1, 1);
    if (p.count >= 3) {
        k.textLength = p.subCount[2];
        for (int i = 0; i < k.textLength; ++i) k.text[i] = p.value[2][i];
    }
    return k;
}

// xterm's modifyOtherKeys, CSI 27 ; modifiers ; code ~: always a press. The code stands
// in the field where the kitty form has its text, and it is the text the key typed.
KittyKey modifiedKeyOf(const Params& p) {
    KittyKey k = kittyKeyOf(p);
    k.code = p.get(2, 0);
    k.eventType = EVENT_PRESS;
    return k;
}

// A modifier key went down or up: the shift-state word follows it.
void kittyModifierKey(Out& o, const KittyKey& k, uint16_t bit) {
    if (k.eventType == EVENT_RELEASE) {
        o.d.heldKeys &= static_cast<uint16_t>(~bit);
    } else {
        o.d.heldKeys |= bit;
    }
    reportWord(o);
}

// The character a key's code types: the keypad's keys type theirs; other functional keys
// (lock keys, media keys, F13 and up) and control codes are nothing a PC keyboard has: -1.
int kittyCharacterOf(int code) {
    if (code >= KITTY_KP_0 && code <= KITTY_KP_SEPARATOR) {
        int c = static_cast<uint8_t>(KITTY_KEYPAD_TEXT[code - KITTY_KP_0]);
        return c == 0 ? -1 : c;
    }
    bool functional = code >= KITTY_PRIVATE_FIRST && code <= KITTY_PRIVATE_LAST;
    if (functional || (code > 0 && code < 0x20) || code == 0x7F) return -1;
    return code;
}

// A key with no text reported: Shift and Caps Lock applied to its character.
uint32_t kittyShiftedCharacter(const KittyKey& k, uint32_t c, int mods) {
    uint32_t typed = c;
    if (mods & MOD_SHIFT) {
        typed = k.shifted > 0 ? static_cast<uint32_t>(k.shifted) : usShift(c);
        if (typed == c) typed = switchCase(typed);
    }
    if (modifierBits(k.modifiers) & MOD_CAPS_LOCK) typed = switchCase(typed);
    return typed;
}

// A key that types a character: the text the terminal sends with it, or else its
// character with the modifiers applied. Ctrl and Alt make PC key codes of the US key.
void kittyCharacterKey(Out& o, const KittyKey& k, int mods) {
    int code = kittyCharacterOf(k.code);
    if (code < 0) return;
    // Super and Hyper combinations belong to the desktop.
    if (modifierBits(k.modifiers) & (MOD_SUPER | MOD_HYPER)) return;
    if (code == 'z' && mods == MOD_CTRL) {
        emitSimple(o, DecodedKind::SUSPEND);
        return;
    }
    uint32_t c = static_cast<uint32_t>(code);
    uint32_t base = static_cast<uint32_t>(k.baseLayout);
    uint32_t key = isPrintableAscii(base) ? base : c;
    if (mods & (MOD_ALT | MOD_CTRL)) {
        emitText(o, c, mods, key);
    } else if (k.textLength > 0) {
        for (int i = 0; i < k.textLength; ++i) {
            if (k.text[i] > 0) emitText(o, static_cast<uint32_t>(k.text[i]), mods & MOD_SHIFT, key);
        }
    } else if (c != 0) {
        emitText(o, kittyShiftedCharacter(k, c, mods), mods & MOD_SHIFT, key);
    }
}

void kittyKey(Out& o, const KittyKey& k) {
    KeyDecoder& d = o.d;
    const KittyModifierKey* modifier =
        findRow(KITTY_MODIFIER_KEYS, &KittyModifierKey::code, k.code);
    uint16_t bit = modifier ? modifier->bit : 0;
    reconcileHeld(d, k.modifiers, bit);
    if (bit != 0) {
        kittyModifierKey(o, k, bit);
        return;
    }
    if (k.code == KITTY_SCROLL_LOCK && k.eventType == EVENT_PRESS) d.toggles ^= SHIFT_SCROLL_LOCK;
    reportWord(o);
    if (k.eventType == EVENT_RELEASE) return;
    int mods = modsFromParam(d, k.modifiers) | altPrefixMods(d);
    if (const KittyNamedKey* row = findRow(KITTY_KEYS, &KittyNamedKey::code, k.code)) {
        emitNamed(o, row->key, mods);
    } else {
        kittyCharacterKey(o, k, mods);
    }
}

// ---- mouse ----

constexpr uint16_t BUTTON_BITS[3] = {0x02, 0x08, 0x20};  // folded: buttons 1, 2, 3

// The mouse driver's state bits for the buttons held: as motion with them, or as down.
uint16_t buttonState(uint16_t buttons, bool motion) {
    uint16_t state = 0;
    for (uint16_t bit : BUTTON_BITS) {
        if (buttons & bit) state |= motion ? bit : static_cast<uint16_t>(bit << 1);
    }
    return state;
}

// Shift, Ctrl and Alt as a report's button byte gives them.
uint16_t reportedModifiers(int b) {
    uint16_t mods = 0;
    if (b & 4) mods |= SHIFT_LEFT;
    if (b & 8) mods |= SHIFT_ALT;
    if (b & 16) mods |= SHIFT_CTRL;
    return mods;
}

// The modifiers a mouse event carries: the report's, and what the keyboard says is held
// (the kitty protocol's modifier events, the Linux console's poll).
uint16_t eventModifiers(const KeyDecoder& d, uint16_t reported) {
    uint16_t held = heldWord(static_cast<uint16_t>(d.heldKeys | d.externalModifiers));
    if (held & (SHIFT_LEFT | SHIFT_RIGHT)) reported |= SHIFT_LEFT;
    return static_cast<uint16_t>(reported | (held & (SHIFT_CTRL | SHIFT_ALT)));
}

void mouseReport(Out& o, int b, int x, int y, bool release) {
    KeyDecoder& d = o.d;
    if (b & 128) return;  // buttons 8 to 11 make nothing
    DecodedEvent event;
    event.kind = DecodedKind::MOUSE;
    event.mouse.row = y > 0 ? y - 1 : 0;
    event.mouse.column = x > 0 ? x - 1 : 0;
    uint16_t reported = reportedModifiers(b);
    event.mouse.modifiers = eventModifiers(d, reported);
    int low = b & 3;
    bool motion = (b & 32) != 0;
    if (b & 64) {
        // The wheel's buttons 4 and 5 are a notch up and down; 6 and 7 turn it sideways.
        // A notch is its press alone: a terminal that also sends its release, or motion
        // with it, does not turn it twice. The buttons held stay as they are.
        if (low > 1 || release || motion) return;
        event.mouse.wheel = low == 0 ? MOUSE_WHEEL_UP : MOUSE_WHEEL_DOWN;
        event.mouse.state = buttonState(d.mouseButtons, false);
        o.sink(event, o.context);
        return;
    }
    // Terminals number left, middle, right; the PC mouse left, right, middle.
    uint16_t button = low == 0 ? 0x02 : low == 1 ? 0x20 : low == 2 ? 0x08 : 0;
    if (release) {
        d.mouseButtons = button ? static_cast<uint16_t>(d.mouseButtons & ~button) : 0;
    } else if (motion && !button) {
        d.mouseButtons = 0;  // moving with no button: any release was missed
    } else if (button) {
        d.mouseButtons |= button;
    }
    d.mouseModifiers = reported;  // in the word while a button is held
    reportWord(o);
    uint16_t state = buttonState(d.mouseButtons, motion);
    if (state == 0 && motion && !release) state = 0x01;
    event.mouse.state = state;
    o.sink(event, o.context);
}

// CSI < button ; column ; row M (press) or m (release).
void sgrMouse(Out& o, const Params& p, uint8_t final) {
    if ((final != 'M' && final != 'm') || p.count < 3 || p.intermediate != 0) return;
    int button = p.get(0, 0);
    int column = p.get(1, 1);
    int row = p.get(2, 1);
    mouseReport(o, button, column, row, final == 'm');
}

// ---- the terminal's own key strings ----

// A sequence that no built-in row knows, as one of the terminal's key strings: Esc, intro
// (the bytes after Esc that began it), the bytes gathered since and its final byte.
void terminalKeyString(Out& o, const char* intro, uint8_t final) {
    KeyDecoder& d = o.d;
    const KeyStrings& table = d.options.keyStrings;
    int introLength = static_cast<int>(std::strlen(intro));
    int length = 1 + introLength + d.sequenceLength + 1;
    if (length > KEY_STRING_BYTES) return;
    for (int i = 0; i < table.count; ++i) {
        const KeyString& row = table.rows[i];
        if (row.length != length || row.bytes[0] != 0x1B || row.bytes[length - 1] != final ||
            std::memcmp(row.bytes + 1, intro, introLength) != 0 ||
            std::memcmp(row.bytes + 1 + introLength, d.sequence.data(), d.sequenceLength) != 0) {
            continue;
        }
        emitNamed(o, row.key, row.mods | altPrefixMods(d));
        return;
    }
}

// ---- sequence dispatch ----
// Each reading of a sequence by the built-in rows tells whether one of them knew it.

void startPaste(KeyDecoder& d) {
    d.inPaste = true;
    d.state = PASTE;
    d.pasteMatch = 0;
    d.utf8Need = 0;
}

// CSI n ; modifiers ~ and its rxvt variants (extra: what their final byte adds).
bool tildeKey(Out& o, const Params& p, uint8_t final, int extra) {
    int number = p.get(0, -1);
    if (number == TILDE_MODIFIED_KEY) {
        if (final != '~' || p.count < 3) return false;
        kittyKey(o, modifiedKeyOf(p));
        return true;
    }
    if (number == TILDE_PASTE_START) {
        if (final != '~') return false;
        startPaste(o.d);
        return true;
    }
    const TildeKey* row = findRow(TILDE_KEYS, &TildeKey::number, number);
    if (row == nullptr) return false;
    int param = p.get(1, 1);
    keyWithModifiers(o, p, param, row->key, row->extra | extra);
    return true;
}

void cursorReport(Out& o, const Params& p) {
    --o.d.cursorQueries;
    DecodedEvent event;
    event.kind = DecodedKind::CURSOR_REPORT;
    event.reportRow = p.get(0, 1);
    event.reportColumn = p.get(1, 1);
    o.sink(event, o.context);
}

// The CSI finals that are not simply a key, and the forms of a key's final that mean
// something else. True when the sequence is dealt with.
bool csiNotAKey(Out& o, const Params& p, uint8_t final) {
    KeyDecoder& d = o.d;
    switch (final) {
        case 'u':
            if (p.count >= 1) kittyKey(o, kittyKeyOf(p));
            return true;
        case 'O':
            if (p.count == 0) {  // focus lost: whatever was held is let go elsewhere
                d.heldKeys = 0;
                reportWord(o);
            }
            // Focus reports come only with the keyboard protocol; elsewhere the bare form
            // may be a key of the terminal's own (cons25 sends it for F3).
            return p.count != 0 || d.options.kittyKeyboard;
        case 'I':
            return p.count == 0 && d.options.kittyKeyboard;  // focus gained needs nothing
        case 'M':
            if (d.sequenceLength == 0) {  // legacy mouse report: three raw bytes follow
                d.state = X10_MOUSE;
                d.sequenceLength = 0;
            }
            return true;
        case 'R':
            if (d.cursorQueries > 0) {
                cursorReport(o, p);
                return true;
            }
            // F3 is CSI R or CSI 1;mods R; any other is a position report nobody asked for.
            return !(p.count == 0 || (p.count == 2 && p.get(0, 1) == 1));
        case 'P':
            return d.options.linuxConsole && p.count == 0;  // the Linux console's Pause
        default:
            return false;
    }
}

bool csiFinalKey(Out& o, const Params& p, const FinalKey& row) {
    if (row.csi == NOT_SENT) return false;
    if (row.csi & BARE) {
        if (p.count != 0) return false;
        emitNamed(o, row.key, (row.csi & ~BARE) | altPrefixMods(o.d));
        return true;
    }
    keyWithModifiers(o, p, modifierParam(p), row.key, row.csi);
    return true;
}

bool builtinCsi(Out& o, const Params& p, uint8_t final) {
    if (!p.valid) return false;
    if (p.prefix == '<') {
        sgrMouse(o, p, final);
        return true;
    }
    if (p.prefix != 0) return true;  // replies to queries: device attributes, keyboard flags
    if (const TildeFinal* tilde = findRow(TILDE_FINALS, &TildeFinal::final, final)) {
        return p.intermediate == 0 && tildeKey(o, p, final, tilde->extra);
    }
    if (p.intermediate != 0) return false;
    if (csiNotAKey(o, p, final)) return true;
    const FinalKey* row = findRow(FINAL_KEYS, &FinalKey::final, final);
    return row != nullptr && csiFinalKey(o, p, *row);
}

void dispatchCsi(Out& o, uint8_t final) {
    KeyDecoder& d = o.d;
    d.state = GROUND;
    if (d.overlong) return;
    Params p = parseParams(d.sequence.data(), d.sequenceLength);
    if (!builtinCsi(o, p, final)) terminalKeyString(o, "[", final);
}

bool builtinSs3(Out& o, const Params& p, uint8_t final) {
    KeyDecoder& d = o.d;
    if (!p.valid || p.prefix != 0 || p.intermediate != 0) return false;
    int mods = modsFromParam(d, modifierParam(p)) | altPrefixMods(d);
    const FinalKey* row = findRow(FINAL_KEYS, &FinalKey::final, final);
    if (row && row->ss3 != NOT_SENT) {
        emitNamed(o, row->key, mods | row->ss3);
        return true;
    }
    const KeypadFinal* keypad = findRow(KEYPAD_FINALS, &KeypadFinal::final, final);
    if (keypad == nullptr) return false;
    uint8_t c = static_cast<uint8_t>(keypad->character);
    emitText(o, c, mods, c);
    return true;
}

void dispatchSs3(Out& o, uint8_t final) {
    KeyDecoder& d = o.d;
    d.state = GROUND;
    Params p = parseParams(d.sequence.data(), d.sequenceLength);
    if (!builtinSs3(o, p, final)) terminalKeyString(o, "O", final);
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

// Alt with a printable byte after Esc; also the byte after Esc that began no sequence
// after all ('[', 'O', 'P' ...).
void emitAltByte(Out& o, uint8_t b) {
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
        emitAltByte(o, b);
    }
}

// The byte after Esc [ or Esc O did not continue a sequence: that was Alt+[ or
// Alt+Shift+O when nothing came between, else a broken sequence (swallowed).
void abandonSequence(Out& o, uint8_t introducer) {
    KeyDecoder& d = o.d;
    bool empty = d.sequenceLength == 0 && !d.overlong;
    resetToGround(d);
    if (empty) emitAltByte(o, introducer);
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
    if (const LinuxFunctionKey* row = findRow(LINUX_FUNCTION_KEYS, &LinuxFunctionKey::final, b)) {
        emitNamed(o, row->key, altPrefixMods(d));
        resetToGround(d);
    } else if (b >= 0x40 && b <= 0x7E) {
        terminalKeyString(o, "[[", b);  // unknown to the built-in rows: swallowed otherwise
        resetToGround(d);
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
        emitAltByte(o, introducer);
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
            if (empty) emitAltByte(o, '[');
            break;
        case SS3:
            if (empty) emitAltByte(o, 'O');
            break;
        case STRING:
            if (empty) emitAltByte(o, d.introducer);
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
