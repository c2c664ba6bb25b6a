// The key decoder's data: what terminals send for each key, one row per sequence, and the
// codes a PC keyboard gives for those keys. Teaching the decoder a new key is adding a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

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

// A named key's codes: alone and with each modifier.
struct PcKeyCodes {
    uint16_t plain;
    uint16_t shift;
    uint16_t ctrl;
    uint16_t alt;
};
// F1-F10 and F11-F12 number their scan codes in runs, one run per modifier.
inline constexpr PcKeyCodes PC_F1{0x3B00, 0x5400, 0x5E00, 0x6800};
inline constexpr PcKeyCodes PC_F2{0x3C00, 0x5500, 0x5F00, 0x6900};
inline constexpr PcKeyCodes PC_F3{0x3D00, 0x5600, 0x6000, 0x6A00};
inline constexpr PcKeyCodes PC_F4{0x3E00, 0x5700, 0x6100, 0x6B00};
inline constexpr PcKeyCodes PC_F5{0x3F00, 0x5800, 0x6200, 0x6C00};
inline constexpr PcKeyCodes PC_F6{0x4000, 0x5900, 0x6300, 0x6D00};
inline constexpr PcKeyCodes PC_F7{0x4100, 0x5A00, 0x6400, 0x6E00};
inline constexpr PcKeyCodes PC_F8{0x4200, 0x5B00, 0x6500, 0x6F00};
inline constexpr PcKeyCodes PC_F9{0x4300, 0x5C00, 0x6600, 0x7000};
inline constexpr PcKeyCodes PC_F10{0x4400, 0x5D00, 0x6700, 0x7100};
inline constexpr PcKeyCodes PC_F11{0x8500, 0x8700, 0x8900, 0x8B00};
inline constexpr PcKeyCodes PC_F12{0x8600, 0x8800, 0x8A00, 0x8C00};
// The grey cursor and editing keys: Shift leaves their code as it is (the shift-state
// word tells), Alt adds 0x50 to the scan code, and Ctrl follows no rule.
inline constexpr PcKeyCodes PC_UP{0x4800, 0x4800, 0x8D00, 0x9800};
inline constexpr PcKeyCodes PC_DOWN{0x5000, 0x5000, 0x9100, 0xA000};
inline constexpr PcKeyCodes PC_LEFT{0x4B00, 0x4B00, 0x7300, 0x9B00};
inline constexpr PcKeyCodes PC_RIGHT{0x4D00, 0x4D00, 0x7400, 0x9D00};
inline constexpr PcKeyCodes PC_HOME{0x4700, 0x4700, 0x7700, 0x9700};
inline constexpr PcKeyCodes PC_END{0x4F00, 0x4F00, 0x7500, 0x9F00};
inline constexpr PcKeyCodes PC_PAGE_UP{0x4900, 0x4900, 0x8400, 0x9900};
inline constexpr PcKeyCodes PC_PAGE_DOWN{0x5100, 0x5100, 0x7600, 0xA100};
inline constexpr PcKeyCodes PC_INSERT{0x5200, 0x5200, 0x9200, 0xA200};
inline constexpr PcKeyCodes PC_DELETE{0x5300, 0x5300, 0x9300, 0xA300};
// Keys with a character of their own, whose modified codes follow no rule at all.
inline constexpr PcKeyCodes PC_TAB{0x0F09, 0x0F00, 0x9400, 0xA500};
inline constexpr PcKeyCodes PC_ENTER{0x1C0D, 0x1C0D, 0x1C0A, 0x1C00};
inline constexpr PcKeyCodes PC_BACKSPACE{0x0E08, 0x0E08, 0x0E7F, 0x0E00};
inline constexpr PcKeyCodes PC_ESC{0x011B, 0x011B, 0x011B, 0x0100};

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

// Control bytes a legacy terminal sends for keys that have a name.
struct ControlByte {
    uint8_t byte;
    uint8_t key;
};
inline constexpr ControlByte CONTROL_BYTES[] = {
    {0x08, NK_BACKSPACE}, {0x7F, NK_BACKSPACE}, {0x09, NK_TAB}, {0x0D, NK_ENTER}};

// ---- xterm, VT220, rxvt and Linux-console sequences ----

// Esc [ n ~ : the key numbered n, with the modifiers the number itself stands for.
struct TildeKey {
    uint8_t number;
    uint8_t key;
    uint8_t extra = 0;  // MOD_ bits
};
inline constexpr TildeKey TILDE_KEYS[] = {
    {1, NK_HOME},
    {2, NK_INSERT},
    {3, NK_DELETE},
    {4, NK_END},
    {5, NK_PAGE_UP},
    {6, NK_PAGE_DOWN},
    {7, NK_HOME},
    {8, NK_END},  // 7 and 8: rxvt
    {11, NK_F1},
    {12, NK_F2},
    {13, NK_F3},
    {14, NK_F4},
    {15, NK_F5},
    {17, NK_F6},
    {18, NK_F7},
    {19, NK_F8},
    {20, NK_F9},
    {21, NK_F10},
    {23, NK_F11},
    {24, NK_F12},
    // F13..F20: what rxvt and the Linux console send for Shift+F3..Shift+F10.
    {25, NK_F3, MOD_SHIFT},
    {26, NK_F4, MOD_SHIFT},
    {28, NK_F5, MOD_SHIFT},
    {29, NK_F6, MOD_SHIFT},
    {31, NK_F7, MOD_SHIFT},
    {32, NK_F8, MOD_SHIFT},
    {33, NK_F9, MOD_SHIFT},
    {34, NK_F10, MOD_SHIFT},
};

// Numbers of Esc [ n ~ that are not keys.
inline constexpr int TILDE_MODIFIED_KEY = 27;  // xterm's modifyOtherKeys: CSI 27;mods;code ~
inline constexpr int TILDE_PASTE_START = 200;

// rxvt ends a modified Esc [ n ~ key with another byte in place of the '~'.
struct TildeFinal {
    uint8_t final;
    uint8_t extra = 0;  // MOD_ bits
};
inline constexpr TildeFinal TILDE_FINALS[] = {
    {'~', 0}, {'$', MOD_SHIFT}, {'^', MOD_CTRL}, {'@', MOD_CTRL | MOD_SHIFT}};

// The final byte of Esc [ ... (CSI) and Esc O ... (SS3) that names a key. csi and ss3: the
// modifiers that form adds by itself, or NOT_SENT where it does not name this key. BARE:
// the form comes without parameters only and says everything itself.
inline constexpr int8_t NOT_SENT = -1;
inline constexpr int8_t BARE = 0x40;
struct FinalKey {
    uint8_t final;
    uint8_t key;
    int8_t csi;
    int8_t ss3;
};
inline constexpr FinalKey FINAL_KEYS[] = {
    {'A', NK_UP, 0, 0},
    {'B', NK_DOWN, 0, 0},
    {'C', NK_RIGHT, 0, 0},
    {'D', NK_LEFT, 0, 0},
    {'H', NK_HOME, 0, 0},
    {'F', NK_END, 0, 0},
    {'P', NK_F1, 0, 0},
    {'Q', NK_F2, 0, 0},
    {'R', NK_F3, 0, 0},
    {'S', NK_F4, 0, 0},
    {'Z', NK_TAB, MOD_SHIFT, NOT_SENT},  // Shift+Tab
    {'M', NK_ENTER, NOT_SENT, 0},        // keypad Enter; Esc [ M begins a mouse report
    // rxvt: Esc [ a..d are Shift+arrows, Esc O a..d Ctrl+arrows
    {'a', NK_UP, BARE | MOD_SHIFT, MOD_CTRL},
    {'b', NK_DOWN, BARE | MOD_SHIFT, MOD_CTRL},
    {'c', NK_RIGHT, BARE | MOD_SHIFT, MOD_CTRL},
    {'d', NK_LEFT, BARE | MOD_SHIFT, MOD_CTRL},
};

// The keypad in application mode: Esc O and a final that stands for a character.
struct KeypadFinal {
    uint8_t final;
    char character;
};
inline constexpr KeypadFinal KEYPAD_FINALS[] = {
    {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
    {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'X', '='},
};

// The Linux console's F1-F5: Esc [ [ and a letter.
struct LinuxFunctionKey {
    uint8_t final;
    uint8_t key;
};
inline constexpr LinuxFunctionKey LINUX_FUNCTION_KEYS[] = {
    {'A', NK_F1}, {'B', NK_F2}, {'C', NK_F3}, {'D', NK_F4}, {'E', NK_F5}};

// ---- terminfo: the capabilities that give a key's string ----

struct TerminfoKey {
    const char* capability;
    uint8_t key;
    uint8_t mods = 0;  // MOD_ bits
};
inline constexpr TerminfoKey TERMINFO_KEYS[] = {
    {"kf1", NK_F1},
    {"kf2", NK_F2},
    {"kf3", NK_F3},
    {"kf4", NK_F4},
    {"kf5", NK_F5},
    {"kf6", NK_F6},
    {"kf7", NK_F7},
    {"kf8", NK_F8},
    {"kf9", NK_F9},
    {"kf10", NK_F10},
    {"kf11", NK_F11},
    {"kf12", NK_F12},
    // ncurses numbers Shift+F1..F12 on from F13. Where an entry's F13 and up are keys of
    // their own (VT220, rxvt), the built-in rows know their strings, and those win.
    {"kf13", NK_F1, MOD_SHIFT},
    {"kf14", NK_F2, MOD_SHIFT},
    {"kf15", NK_F3, MOD_SHIFT},
    {"kf16", NK_F4, MOD_SHIFT},
    {"kf17", NK_F5, MOD_SHIFT},
    {"kf18", NK_F6, MOD_SHIFT},
    {"kf19", NK_F7, MOD_SHIFT},
    {"kf20", NK_F8, MOD_SHIFT},
    {"kf21", NK_F9, MOD_SHIFT},
    {"kf22", NK_F10, MOD_SHIFT},
    {"kf23", NK_F11, MOD_SHIFT},
    {"kf24", NK_F12, MOD_SHIFT},
    {"kcuu1", NK_UP},
    {"kcud1", NK_DOWN},
    {"kcub1", NK_LEFT},
    {"kcuf1", NK_RIGHT},
    {"khome", NK_HOME},
    {"kend", NK_END},
    {"kpp", NK_PAGE_UP},
    {"knp", NK_PAGE_DOWN},
    {"kich1", NK_INSERT},
    {"kdch1", NK_DELETE},
    {"kUP", NK_UP, MOD_SHIFT},
    {"kDN", NK_DOWN, MOD_SHIFT},
    {"kLFT", NK_LEFT, MOD_SHIFT},
    {"kRIT", NK_RIGHT, MOD_SHIFT},
    {"kHOM", NK_HOME, MOD_SHIFT},
    {"kEND", NK_END, MOD_SHIFT},
    {"kPRV", NK_PAGE_UP, MOD_SHIFT},
    {"kNXT", NK_PAGE_DOWN, MOD_SHIFT},
    {"kIC", NK_INSERT, MOD_SHIFT},
    {"kDC", NK_DELETE, MOD_SHIFT},
};
static_assert(std::size(TERMINFO_KEYS) <= MAX_KEY_STRINGS);

// ---- the kitty keyboard protocol: CSI code ; modifiers u ----

// Functional keys have codes in Unicode's private use area.
inline constexpr int KITTY_PRIVATE_FIRST = 0xE000;
inline constexpr int KITTY_PRIVATE_LAST = 0xF8FF;
inline constexpr int KITTY_SCROLL_LOCK = 57359;
inline constexpr int KITTY_KP_0 = 57399;  // the keypad: 0-9 . / * - + Enter = ,
inline constexpr int KITTY_KP_ENTER = 57414;
inline constexpr int KITTY_KP_SEPARATOR = 57416;
inline constexpr int KITTY_KP_LEFT = 57417;
inline constexpr int KITTY_KP_RIGHT = 57418;
inline constexpr int KITTY_KP_UP = 57419;
inline constexpr int KITTY_KP_DOWN = 57420;
inline constexpr int KITTY_KP_PAGE_UP = 57421;
inline constexpr int KITTY_KP_PAGE_DOWN = 57422;
inline constexpr int KITTY_KP_HOME = 57423;
inline constexpr int KITTY_KP_END = 57424;
inline constexpr int KITTY_KP_INSERT = 57425;
inline constexpr int KITTY_KP_DELETE = 57426;
inline constexpr int KITTY_LEFT_SHIFT = 57441;
inline constexpr int KITTY_LEFT_CONTROL = 57442;
inline constexpr int KITTY_LEFT_ALT = 57443;
inline constexpr int KITTY_RIGHT_SHIFT = 57447;
inline constexpr int KITTY_RIGHT_CONTROL = 57448;
inline constexpr int KITTY_RIGHT_ALT = 57449;
inline constexpr int KITTY_ISO_LEVEL3_SHIFT = 57453;  // AltGr

// What the keypad's keys type, from KITTY_KP_0 on (Enter types nothing here: it is a key).
inline constexpr char KITTY_KEYPAD_TEXT[] = "0123456789./*-+\0=,";

struct KittyNamedKey {
    int code;
    uint8_t key;
};
inline constexpr KittyNamedKey KITTY_KEYS[] = {
    // Esc, Enter, Tab and Backspace go by their control characters.
    {0x1B, NK_ESC},
    {0x0D, NK_ENTER},
    {KITTY_KP_ENTER, NK_ENTER},
    {0x09, NK_TAB},
    {0x08, NK_BACKSPACE},
    {0x7F, NK_BACKSPACE},
    {KITTY_KP_LEFT, NK_LEFT},
    {KITTY_KP_RIGHT, NK_RIGHT},
    {KITTY_KP_UP, NK_UP},
    {KITTY_KP_DOWN, NK_DOWN},
    {KITTY_KP_PAGE_UP, NK_PAGE_UP},
    {KITTY_KP_PAGE_DOWN, NK_PAGE_DOWN},
    {KITTY_KP_HOME, NK_HOME},
    {KITTY_KP_END, NK_END},
    {KITTY_KP_INSERT, NK_INSERT},
    {KITTY_KP_DELETE, NK_DELETE},
};

// The modifier keys themselves, as bits of the shift-state word.
struct KittyModifierKey {
    int code;
    uint16_t bit;
};
inline constexpr KittyModifierKey KITTY_MODIFIER_KEYS[] = {
    {KITTY_LEFT_SHIFT, SHIFT_LEFT},
    {KITTY_RIGHT_SHIFT, SHIFT_RIGHT},
    {KITTY_LEFT_CONTROL, SHIFT_LEFT_CTRL},
    {KITTY_RIGHT_CONTROL, SHIFT_RIGHT_CTRL},
    {KITTY_LEFT_ALT, SHIFT_LEFT_ALT},
    {KITTY_RIGHT_ALT, SHIFT_RIGHT_ALT},
    {KITTY_ISO_LEVEL3_SHIFT, SHIFT_RIGHT_ALT},  // AltGr is the right Alt
};

}  // namespace platform::keytables
