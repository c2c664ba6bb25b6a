// The codes a PC keyboard gives (scan << 8 | character) for the keys the decoder names and
// for the characters typed on the US and Russian layouts.
#include "platform/keytables.h"

namespace platform::keytables {
namespace {

// The codes of each named key.
struct PcKey {
    uint8_t key;
    PcKeyCodes codes;
};
constexpr PcKey PC_KEYS[] = {
    {NK_F1, PC_F1},
    {NK_F2, PC_F2},
    {NK_F3, PC_F3},
    {NK_F4, PC_F4},
    {NK_F5, PC_F5},
    {NK_F6, PC_F6},
    {NK_F7, PC_F7},
    {NK_F8, PC_F8},
    {NK_F9, PC_F9},
    {NK_F10, PC_F10},
    {NK_F11, PC_F11},
    {NK_F12, PC_F12},
    {NK_UP, PC_UP},
    {NK_DOWN, PC_DOWN},
    {NK_LEFT, PC_LEFT},
    {NK_RIGHT, PC_RIGHT},
    {NK_HOME, PC_HOME},
    {NK_END, PC_END},
    {NK_PAGE_UP, PC_PAGE_UP},
    {NK_PAGE_DOWN, PC_PAGE_DOWN},
    {NK_INSERT, PC_INSERT},
    {NK_DELETE, PC_DELETE},
    {NK_TAB, PC_TAB},
    {NK_ENTER, PC_ENTER},
    {NK_BACKSPACE, PC_BACKSPACE},
    {NK_ESC, PC_ESC},
};

// Scan codes of the US layout for printable ASCII 0x20..0x7E.
constexpr uint8_t ASCII_SCAN[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34,
    0x35,                                                        //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,  // 0-9
    0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,                    // :;<=>?@
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,                                            // [\]^_`
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
    0x1A, 0x2B, 0x1B, 0x29,                                                        // {|}~
};

// The US key under each Russian letter а..я (ЙЦУКЕН layout); ё sits on the backquote.
constexpr char CYRILLIC_KEYS[33] = "f,dult;pbqrkvyjghcnea[wxio]sm'.z";

// What Shift makes of the unshifted US keys.
constexpr char US_UNSHIFTED[] = "1234567890-=[]\\;',./`";
constexpr char US_SHIFTED[] = "!@#$%^&*()_+{}|:\"<>?~";

// Ctrl with the few keys beside the letters that give a control character, either way the
// key is shifted; Ctrl with any other such key gives nothing, as on a PC.
struct CtrlKey {
    char unshifted;
    char shifted;
    uint16_t code;
};
constexpr CtrlKey CTRL_KEYS[] = {
    {'[', '{', 0x1A1B}, {'\\', '|', 0x2B1C}, {']', '}', 0x1B1D}, {'6', '^', 0x071E},
    {'-', '_', 0x0C1F}, {'2', '@', 0x0300},  {' ', ' ', 0x3920},
};

}  // namespace

uint16_t pcCode(int key, int mods) {
    const PcKey* row = findRow(PC_KEYS, &PcKey::key, key);
    if (row == nullptr) return 0;
    const PcKeyCodes& codes = row->codes;
    return (mods & MOD_ALT)     ? codes.alt
           : (mods & MOD_CTRL)  ? codes.ctrl
           : (mods & MOD_SHIFT) ? codes.shift
                                : codes.plain;
}

bool isPrintableAscii(uint32_t c) {
    return c >= 0x20 && c <= 0x7E;
}

uint8_t asciiScan(uint32_t c) {
    return isPrintableAscii(c) ? ASCII_SCAN[c - 0x20] : 0;
}

uint32_t usShift(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    for (int i = 0; US_UNSHIFTED[i]; ++i) {
        if (static_cast<uint32_t>(US_UNSHIFTED[i]) == c) return static_cast<uint8_t>(US_SHIFTED[i]);
    }
    return c;
}

uint32_t switchCase(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

uint32_t usKeyOf(uint32_t c) {
    if (isPrintableAscii(c)) return c;
    if (c >= 0x410 && c <= 0x42F) c += 0x20;
    if (c >= 0x430 && c <= 0x44F) return static_cast<uint8_t>(CYRILLIC_KEYS[c - 0x430]);
    if (c == 0x401 || c == 0x451) return '`';
    return 0;
}

// The digit row's Alt codes are a run of their own; Alt+Space keeps its character.
uint16_t altCode(uint32_t key) {
    uint8_t scan = asciiScan(key);
    if (scan == 0) return 0;
    if (key == ' ') return 0x3920;
    if (scan >= 0x02 && scan <= 0x0D) return static_cast<uint16_t>((scan + 0x76) << 8);
    return static_cast<uint16_t>(scan << 8);
}

uint16_t ctrlCode(uint32_t key) {
    if (key >= 'A' && key <= 'Z') key += 0x20;
    if (key >= 'a' && key <= 'z') return static_cast<uint16_t>(asciiScan(key) << 8 | (key - 0x60));
    for (const CtrlKey& row : CTRL_KEYS) {
        if (key == static_cast<uint32_t>(row.unshifted) ||
            key == static_cast<uint32_t>(row.shifted)) {
            return row.code;
        }
    }
    return 0;
}

}  // namespace platform::keytables
