// The line editor: edits a fixed-width field in place, plain or numeric with a decimal
// mark, inserting or overwriting as the keyboard's Insert toggle says.
#include "widgets/lineeditor.h"

#include <algorithm>
#include <cstring>

#include "screen/region.h"
#include "screen/screen.h"

uint8_t resumeEditPos = 0;
int lastEditPos = 0;

namespace {

constexpr char MARK = '.';

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The working copy. The mark has a fixed place; the characters around it are handled as
// one run ("logical" indexes skip the mark), so shifts carry them across it.
struct Field {
    char w[EDIT_BUFFER_SIZE + 1] = {};
    int length = 0;  // characters in w, the mark included
    int mark = -1;   // index of the mark in w, or -1
    bool numeric = false;

    int textLength() const { return mark >= 0 ? length - 1 : length; }
    int toLogical(int p) const { return mark >= 0 && p > mark ? p - 1 : p; }
    int toPhysical(int l) const { return mark >= 0 && l >= mark ? l + 1 : l; }
    char& at(int l) { return w[toPhysical(l)]; }

    void deleteAt(int l) {
        int n = textLength();
        for (int i = l; i < n - 1; ++i) at(i) = at(i + 1);
        at(n - 1) = ' ';
    }
    void insertAt(int l, char c) {
        for (int i = textLength() - 1; i > l; --i) at(i) = at(i - 1);
        at(l) = c;
    }
    int stepOverMark(int p) const { return p == mark ? p + 1 : p; }
};

// Texts longer than the working copy are edited in their first part only; the rest of
// the caller's buffer stays as it was.
void buildField(Field& f, const char* text, int dotPosition) {
    int textLen = static_cast<int>(strlen(text));
    f.numeric = dotPosition != 0;
    if (dotPosition > 0 && textLen > 0) {
        int before = std::min({dotPosition, textLen, EDIT_BUFFER_SIZE - 1});
        int after = std::min(textLen - before, EDIT_BUFFER_SIZE - 1 - before);
        memcpy(f.w, text, static_cast<size_t>(before));
        f.w[before] = MARK;
        memcpy(f.w + before + 1, text + before, static_cast<size_t>(after));
        f.mark = before;
        f.length = before + 1 + after;
    } else {
        f.length = std::min(textLen, EDIT_BUFFER_SIZE);
        memcpy(f.w, text, static_cast<size_t>(f.length));
    }
    f.w[f.length] = '\0';
}

void copyBack(Field& f, char* text) {
    int n = f.textLength();
    for (int l = 0; l < n; ++l) text[l] = f.at(l);
}

int endPosition(const Field& f) {
    if (f.length == 0) return 0;
    int p = f.length - 1;
    while (f.w[p] == ' ' && p > 0) --p;
    if (f.w[p] != ' ') ++p;
    return p;
}

// The control codes a text field knows, as a shell's line editor does; their character
// byte, whatever scan code came with it.
constexpr char CTRL_A = 0x01;  // to the start
constexpr char CTRL_E = 0x05;  // to the end
constexpr char CTRL_K = 0x0B;  // delete to the end
constexpr char CTRL_U = 0x15;  // empty the field
constexpr char CTRL_W = 0x17;  // delete the word before the cursor

// A keystroke whose character is a control code: never typed into a field.
bool isControlKey(KeyCode key) {
    int c = key & 0xFF;
    return key > 0 && key <= 0xFFFF && c != 0 && (c < 0x20 || c == 0x7F);
}

// Acts on a control code; p is the cursor. Deleting moves the rest left and blanks come in
// at the end, as Del does; every other code does nothing.
void editByControl(Field& f, int& p, char c) {
    int l = f.toLogical(p);
    int n = f.textLength();
    switch (c) {
        case CTRL_A:
            p = 0;
            break;
        case CTRL_E:
            p = endPosition(f);
            break;
        case CTRL_K:
            for (int i = l; i < n; ++i) f.at(i) = ' ';
            break;
        case CTRL_U:
            for (int i = 0; i < n; ++i) f.at(i) = ' ';
            p = 0;
            break;
        case CTRL_W: {
            int start = l;
            while (start > 0 && f.at(start - 1) == ' ') --start;
            while (start > 0 && f.at(start - 1) != ' ') --start;
            for (int i = start; i < l; ++i) f.deleteAt(start);
            p = f.toPhysical(start);
            break;
        }
        default:
            break;
    }
    p = f.stepOverMark(p);
}

bool insertMode() {
    int state = getShiftState();
    return state == -1 || (state & SHIFT_STATE_INSERT) != 0;
}

}  // namespace

KeyCode editLine(int row, int column, char* text, int dotPosition, int stopAtEdges) {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    int visible = row >= 0 && row < rows ? columns - column : 0;
    return editLineIn(row, column, visible, text, dotPosition, stopAtEdges);
}

KeyCode editLineIn(int row, int column, int visibleWidth, char* text, int dotPosition,
                   int stopAtEdges) {
    if (dotPosition >= 128 && dotPosition <= 137) dotPosition = -1;
    Field f;
    buildField(f, text, dotPosition);
    int shown = std::clamp(visibleWidth, 0, f.length);

    int p = resumeEditPos ? std::clamp(lastEditPos, 0, f.length) : 0;
    p = f.stepOverMark(p);

    pushCursorState();
    // A field with nothing of it on the screen is edited blind, without a cursor.
    if (shown > 0) {
        showCursor();
    } else {
        hideCursor();
    }
    bool pasteWasAccepted = acceptPastedKeys(true);
    KeyCode key = 0;
    bool done = false;
    while (!done) {
        // A field cut short shows the part around the cursor, which stays on its last cell.
        int from = shown < f.length ? std::max(p - shown + 1, 0) : 0;
        if (shown > 0) {
            writeChars(row, column, f.w + from, shown);
            setCursorPos(row, column + p - from);
        }
        key = getKeyHook();
        bool inserting = insertMode();

        switch (key) {
            case KEY_LEFT:
                if (p == 0) {
                    done = stopAtEdges != 0;
                } else {
                    --p;
                    if (p == f.mark) --p;
                }
                break;
            case KEY_RIGHT:
                if (f.w[p] == '\0') {
                    done = stopAtEdges != 0;
                } else {
                    ++p;
                    if (f.numeric && !isDigit(f.w[p - 1])) --p;
                    p = f.stepOverMark(p);
                }
                break;
            case KEY_HOME:
                p = 0;
                break;
            case KEY_END:
                p = endPosition(f);
                break;
            case KEY_BACKSPACE: {
                // Directly behind the mark this takes the digit before it, and the
                // cursor lands on that digit, never on the mark.
                int l = f.toLogical(p);
                if (l == 0) break;
                if (inserting) {
                    f.deleteAt(l - 1);
                } else {
                    f.at(l - 1) = ' ';
                }
                p = f.toPhysical(l - 1);
                break;
            }
            case KEY_DELETE:
                if (f.w[p] != '\0') f.deleteAt(f.toLogical(p));
                break;
            case KEY_ESC:
            case KEY_CTRL_C:  // ends the edit as Esc does, never typed as text
            case KEY_TAB:
            case KEY_ENTER:
            case KEY_FAILED:  // the keyboard is gone: typing on would never end
                done = true;
                break;
            default: {
                char c = static_cast<char>(key & 0xFF);
                if (c == '\0') {
                    done = true;
                    break;
                }
                if (isControlKey(key)) {
                    // A paste is text: its control codes are no commands.
                    if (!keyWasPasted()) editByControl(f, p, c);
                    break;
                }
                if (f.w[p] == '\0') {
                    // The field is full: the rest of a paste goes at once.
                    if (keyWasPasted()) discardPastedKeys();
                    break;
                }
                if (f.numeric && !isDigit(c) && !(c == '-' && p == 0)) break;
                int l = f.toLogical(p);
                if (inserting) {
                    f.insertAt(l, c);
                } else {
                    f.at(l) = c;
                }
                p = f.stepOverMark(f.toPhysical(l) + 1);
                break;
            }
        }
    }

    acceptPastedKeys(pasteWasAccepted);
    copyBack(f, text);
    lastEditPos = p;
    popCursorState();
    return key;
}
