// The key list window: the command table as the user reads it, keys beside their help,
// in a list that scrolls.
#include "viewer/keylist.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "input/keys.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "viewer/commands.h"
#include "widgets/colours.h"
#include "widgets/listbrowser.h"
#include "widgets/popup.h"

namespace {

// Laid out at 80 x 25: the frame from (2, 2), the lines 74 characters wide, as many rows
// as the screen leaves (19 at 25 rows).
constexpr int LIST_ROW = 2;
constexpr int LIST_COLUMN = 2;
constexpr int LINE_WIDTH = 74;
constexpr int LAYOUT_LINES = 19;
constexpr int KEYS_COLUMN = 1;  // a blank's margin inside the frame
constexpr int KEYS_WIDTH = 20;
constexpr int HELP_COLUMN = KEYS_COLUMN + KEYS_WIDTH + 2;
constexpr int HELP_WIDTH = LINE_WIDTH - HELP_COLUMN;
constexpr int MAX_LINES = 160;

struct KeyLines {
    std::array<std::array<char, LINE_WIDTH + 1>, MAX_LINES> lines{};
    int count = 0;
};

// The table's texts are UTF-8 for README and the manual; the screen's are code page 866,
// which has no "…".
void copyForScreen(const char* text, char* out, size_t size) {
    size_t n = 0;
    for (const char* p = text; *p != '\0' && n + 3 < size; ++p) {
        if (std::strncmp(p, "\xE2\x80\xA6", 3) == 0) {
            std::memcpy(out + n, "...", 3);
            n += 3;
            p += 2;
        } else {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
}

// The next piece of text at most width characters long, broken at a blank where it can be;
// text moves past it and the blanks behind it. Returns the piece's length.
int nextPiece(const char*& text, int width) {
    int length = static_cast<int>(std::strlen(text));
    int piece = length;
    if (length > width) {
        piece = width;
        while (piece > 0 && text[piece] != ' ') --piece;
        if (piece == 0) piece = width;  // a word longer than the column is cut
    }
    const char* start = text;
    text += piece;
    while (*text == ' ') ++text;
    while (piece > 0 && start[piece - 1] == ' ') --piece;
    return piece;
}

KeyLines buildKeyLines() {
    KeyLines table;
    size_t count = 0;
    const Command* commands = commandTable(count);
    for (size_t i = 0; i < count; ++i) {
        if (commands[i].keyNames == nullptr) continue;  // reaches the list from no key
        char keys[128];
        char help[128];
        copyForScreen(commands[i].keyNames, keys, sizeof keys);
        copyForScreen(commands[i].help, help, sizeof help);
        const char* keysLeft = keys;
        const char* helpLeft = help;
        while ((*keysLeft != '\0' || *helpLeft != '\0') && table.count < MAX_LINES) {
            char* line = table.lines[static_cast<size_t>(table.count++)].data();
            std::memset(line, ' ', LINE_WIDTH);
            const char* piece = keysLeft;
            std::memcpy(line + KEYS_COLUMN, piece,
                        static_cast<size_t>(nextPiece(keysLeft, KEYS_WIDTH)));
            piece = helpLeft;
            std::memcpy(line + HELP_COLUMN, piece,
                        static_cast<size_t>(nextPiece(helpLeft, HELP_WIDTH)));
        }
    }
    return table;
}

const KeyLines& keyLines() {
    static const KeyLines lines = buildKeyLines();
    return lines;
}

const char* getKeyLine(int n) {
    return keyListLine(n);
}

// The list at its place for the screen as it is: as many lines as the screen holds.
ListFrame keyListFrame() {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    int lines = std::clamp(std::min(keyListLineCount(), LAYOUT_LINES), 1, std::max(rows - 2, 1));
    WindowPlace place = placeWindow(LIST_ROW, LIST_COLUMN, lines + 2, LINE_WIDTH + 2);
    return {place.row, place.column, lines, LINE_WIDTH};
}

ListBrowser keyList() {
    return {.frame = keyListFrame(),
            .normalAttr = WINDOW_ATTR,
            .highlightAttr = WINDOW_HIGHLIGHT_ATTR,
            .title = " Keys ",
            .count = keyListLineCount(),
            .lineText = getKeyLine,
            .redrawFrame = false};
}

// The window as its layer draws it: the area it covers saved, then the list at the
// running list's position.
struct KeyListWindow {
    int* current;
    int* top;
};

void drawKeyList(const KeyListWindow& window) {
    ListBrowser list = keyList();
    const ListFrame& frame = list.frame;
    openRegion(frame.row, frame.column, frame.height + 3, frame.width + 4);
    drawList(list, {*window.current, *window.top});
}

}  // namespace

int keyListLineCount() {
    return keyLines().count;
}

const char* keyListLine(int n) {
    const KeyLines& lines = keyLines();
    if (n < 0 || n >= lines.count) return "";
    return lines.lines[static_cast<size_t>(n)].data();
}

void showKeyList() {
    int current = 0;
    int top = 0;
    openPopup(drawKeyList, KeyListWindow{&current, &top});
    for (;;) {
        KeyCode key = browseList(keyList(), {current, top});
        if (key == KEY_ESC || key == KEY_FAILED) break;
        // A new size: the screen drawn again, the list at its new place and height.
        if (key == KEY_RESIZE) redrawLayers();
    }
    closeRegion();
}
