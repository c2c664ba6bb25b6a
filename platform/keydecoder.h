// Decodes what a terminal sends (keys in the xterm, VT220, rxvt, Linux-console and kitty
// dialects and the key strings of its terminfo entry, SGR mouse reports, bracketed paste,
// UTF-8 text) into PC keystrokes, mouse events and shift-state changes. Pure: bytes and the
// caller's clock in, events out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

namespace platform {

// Bits of the shift-state word beyond console.h's: which Ctrl and Alt key is held.
inline constexpr uint16_t SHIFT_LEFT_CTRL = 0x0100;
inline constexpr uint16_t SHIFT_LEFT_ALT = 0x0200;
inline constexpr uint16_t SHIFT_RIGHT_CTRL = 0x0400;
inline constexpr uint16_t SHIFT_RIGHT_ALT = 0x0800;

// A lone Esc (or Esc + '[' / 'O', which are Alt+[ and Alt+Shift+O) is a key once the
// terminal has been quiet this long; a sequence begun further is dropped after the
// longer wait; an unfinished paste ends after the longest.
inline constexpr int ESC_TIMEOUT_MS = 25;
inline constexpr int SEQUENCE_TIMEOUT_MS = 250;
inline constexpr int PASTE_TIMEOUT_MS = 1000;
// Longest control sequence kept; longer ones are swallowed up to their final byte.
inline constexpr int MAX_SEQUENCE_BYTES = 64;

enum class DecodedKind : uint8_t {
    KEY,            // key: one keystroke (pasted: typed from a bracketed paste)
    MOUSE,          // mouse: buttons held and cell, in the mouse driver's state bits
    SHIFT_STATE,    // shiftState: the shift-state word changed to this
    SUSPEND,        // Ctrl+Z
    CURSOR_REPORT,  // reportRow, reportColumn (1-based): answer to our position query
};

struct DecodedEvent {
    DecodedKind kind = DecodedKind::KEY;
    Keystroke key;
    bool pasted = false;
    MouseEvent mouse;
    uint16_t shiftState = 0;
    int reportRow = 0;
    int reportColumn = 0;
};

using DecoderSink = void (*)(const DecodedEvent& event, void* context);

// One more row of the decoder's tables, learnt at start-up: what a key sends on this
// terminal (its terminfo entry says so) and the key it stands for.
inline constexpr int KEY_STRING_BYTES = 16;
struct KeyString {
    uint8_t length = 0;
    uint8_t bytes[KEY_STRING_BYTES] = {};
    uint8_t key = 0;   // keytables.h's NamedKey
    uint8_t mods = 0;  // keytables.h's MOD_ bits
};
// The rows, looked up only for a whole sequence (Esc [ ..., Esc O ..., Esc [ [ x) that no
// built-in row knows: they add keys and never change one, and neither a control byte nor
// text nor the start of a longer sequence can match them.
inline constexpr int MAX_KEY_STRINGS = 48;
struct KeyStrings {
    std::array<KeyString, MAX_KEY_STRINGS> rows{};
    int count = 0;
};

struct DecoderOptions {
    bool kittyKeyboard = false;  // the kitty keyboard protocol is switched on
    bool linuxConsole = false;   // the Linux virtual console's dialect
    bool utf8 = true;            // text arrives as UTF-8; otherwise bytes >= 0x80 are dropped
    KeyStrings keyStrings;       // the terminal's own key strings (keystrings.h)
};

// The decoder's whole state; a plain value. Start (and restart) it with decoderReset.
struct KeyDecoder {
    DecoderOptions options;
    uint8_t state = 0;       // parser state (keydecoder.cpp)
    bool altPrefix = false;  // an Esc came before the sequence: Alt
    bool overlong = false;   // the sequence outgrew the buffer; swallow to its end
    bool inPaste = false;
    std::array<uint8_t, MAX_SEQUENCE_BYTES> sequence{};
    int sequenceLength = 0;
    uint8_t introducer = 0;           // the byte after Esc that began a string sequence
    uint8_t x10Bytes[3] = {0, 0, 0};  // legacy mouse report bytes
    int pasteMatch = 0;               // bytes of the paste end marker seen
    uint32_t utf8Code = 0;            // UTF-8 character being gathered
    uint32_t utf8Min = 0;             // smallest code point its length may encode
    int utf8Need = 0;
    bool utf8Alt = false;  // the character came after an Esc
    int64_t lastByteMs = 0;
    int cursorQueries = 0;           // position queries of our own still unanswered
    uint16_t heldKeys = 0;           // modifier keys held as the kitty protocol reports them
    uint16_t toggles = 0;            // Insert and Scroll Lock
    uint16_t mouseButtons = 0;       // folded bits 0x02 / 0x08 / 0x20 of buttons held
    uint16_t mouseModifiers = 0;     // shift-state bits reported with the held buttons
    uint16_t externalModifiers = 0;  // held Shift/Ctrl/Alt polled by the caller
    uint16_t lastWord = 0;           // the shift-state word last reported
};

// Starts the decoder afresh with these options: nothing pending, nothing held.
void decoderReset(KeyDecoder& decoder, const DecoderOptions& options);

// Decodes bytes read at nowMs (the caller's monotonic clock). Events go to sink in order.
// No time-out fires here: bytes that arrive together belong together.
void decoderFeed(KeyDecoder& decoder, const uint8_t* bytes, size_t count, int64_t nowMs,
                 DecoderSink sink, void* context);

// The terminal has been quiet up to nowMs (call it only when no byte is waiting): settles
// a pending Esc or drops an unfinished sequence whose time-out has passed.
void decoderExpire(KeyDecoder& decoder, int64_t nowMs, DecoderSink sink, void* context);

// When decoderExpire next has work: a time on the caller's clock, or -1 for none.
int64_t decoderDeadline(const KeyDecoder& decoder);

// We sent a cursor-position query: its answer (CSI row;column R) is a report, not F3.
void decoderExpectCursorReport(KeyDecoder& decoder);

// Shift, Ctrl and Alt held as the caller polled them (shift-state word bits), for
// terminals that send modified keys as the plain ones; completes the keys decoded next.
void decoderSetExternalModifiers(KeyDecoder& decoder, uint16_t modifiers);

// The shift-state word as the decoder keeps it: toggles and held modifiers.
uint16_t decoderShiftState(const KeyDecoder& decoder);

}  // namespace platform
