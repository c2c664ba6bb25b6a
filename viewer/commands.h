// The commands of the main list, one row each: the keys that give it, its place and label on
// the key bar, what it does and a line of help. The dispatch, the key bar's labels and the
// documentation checks all read this one table.
#pragma once

#include <array>
#include <cstddef>

#include "input/keys.h"

struct ViewerState;

// A key of a row: an exact code, or ANY_SCAN | c for the plain keystroke of character c
// whatever scan code came with it (terminals differ in what they report).
inline constexpr KeyCode ANY_SCAN = 0x40000000;
inline constexpr int MAX_COMMAND_KEYS = 10;  // 0 ends a shorter list: 0 is never a key

// The planes of the key bar: its labels with no shift key held, Shift, Ctrl, Alt.
enum class BarPlane { Plain, Shift, Ctrl, Alt };
inline constexpr int NO_BAR_SLOT = -1;
inline constexpr int BAR_SLOTS = 10;   // F1 to F10
inline constexpr int LABEL_WIDTH = 6;  // characters of one label

struct Command {
    std::array<KeyCode, MAX_COMMAND_KEYS> keys;
    // The keys as README and the manual name them ("Tab, Enter, F3"; "Alt+1 … Alt+9"); null
    // for what reaches the list from elsewhere than a key (a log that changed).
    const char* keyNames;
    // Acts on key; false ends the session.
    bool (*act)(ViewerState& viewer, KeyCode key);
    const char* help;           // one line, for the key list
    int barSlot = NO_BAR_SLOT;  // 0 for F1 to 9 for F10 on barPlane
    BarPlane barPlane = BarPlane::Plain;
    const char* label = nullptr;          // LABEL_WIDTH characters
    const char* labelShowsAll = nullptr;  // the label while all records are shown, or null
};

// Every command of the main list, in the order the key list shows them.
const Command* commandTable(size_t& count);

// The row that takes key, or null: an exact code first, then a character whatever its scan.
const Command* findCommand(KeyCode key);

// Acts on the key that ended the main list by the table; false ends the session. A key no
// row takes does nothing.
bool actOnKey(ViewerState& viewer, KeyCode key);

// The key bar's four label sets (plain, Shift, Ctrl, Alt), BAR_SLOTS labels each, from the
// table's rows: F2's label names what it will do, by showAll. Made once, and kept for the
// program's life (the key bar draws them again at any time).
struct KeyBarLabels {
    std::array<std::array<char, BAR_SLOTS * LABEL_WIDTH + 1>, 4> planes;
};
const KeyBarLabels& keyBarLabels(bool showAll);
