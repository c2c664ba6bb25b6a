// The key decoder's data: the keys it names and the codes a PC keyboard gives for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keydecoder.h"

namespace platform::keytables {

// Modifier bits as terminals encode them: the modifier parameter is 1 + these bits.
inline constexpr int MOD_SHIFT = 1;
inline constexpr int MOD_ALT = 2;
inline constexpr int MOD_CTRL = 4;
inline constexpr int MOD_SUPER = 8;  // xterm calls this bit Meta
inline constexpr int MOD_HYPER = 16;
inline constexpr int MOD_META = 32;  // the kitty protocol's Meta
inline constexpr int MOD_CAPS_LOCK = 64;

// Event types of the kitty protocol (after a colon in the modifier field).
inline constexpr int EVENT_PRESS = 1;
inline constexpr int EVENT_RELEASE = 3;

// The keys that have no character of their own (and Tab, Enter, Backspace, Esc, whose
// modified forms have none).
enum NamedKey : uint8_t {
    NK_F1,
    NK_F2,
    NK_F3,
    NK_F4,
    NK_F5,
    NK_F6,
    NK_F7,
    NK_F8,
    NK_F9,
    NK_F10,
    NK_F11,
    NK_F12,
    NK_UP,
    NK_DOWN,
    NK_LEFT,
    NK_RIGHT,
    NK_HOME,
    NK_END,
    NK_PAGE_UP,
    NK_PAGE_DOWN,
    NK_INSERT,
    NK_DELETE,
    NK_TAB,
    NK_ENTER,
    NK_BACKSPACE,
    NK_ESC,
};

// The first row whose field equals value, or nullptr.
template <typename Row, size_t N, typename Field, typename Value>
constexpr const Row* findRow(const Row (&rows)[N], Field Row::*field, Value value) {
    for (const Row& row : rows) {
        if (row.*field == value) return &row;
    }
    return nullptr;
}

// ---- PC keyboard codes (scan << 8 | character) ----

// A named key's code with modifiers (MOD_ bits); where several come, Alt wins over Ctrl
// over Shift, as on a PC keyboard.
uint16_t pcCode(int key, int mods);

bool isPrintableAscii(uint32_t c);
// The US layout's scan code of a printable ASCII character; 0 for anything else.
uint8_t asciiScan(uint32_t c);
// What Shift makes of an unshifted US key's character.
uint32_t usShift(uint32_t c);
// Letters of the Latin and Russian alphabets change case; anything else stays.
uint32_t switchCase(uint32_t c);
// The US key a character is typed with: itself for ASCII, the key position for the
// Russian letters, 0 when unknown.
uint32_t usKeyOf(uint32_t c);
// Alt with a US key: its scan code and character 0, or 0 when the key has no Alt code.
uint16_t altCode(uint32_t key);
// Ctrl with a US key: the letters give 1..26, a few others a control character; the rest
// give nothing (0), as on a PC.
uint16_t ctrlCode(uint32_t key);

}  // namespace platform::keytables
