// The prompt dialog: a box of labelled input fields, edited one line at a time until a
// key arrives that the dialog hands back to its caller.
#include "widgets/prompt.h"

#include <cstdarg>
#include <cstring>

#include "screen/box.h"
#include "widgets/lineeditor.h"

namespace {

int effectiveDot(int dotPosition) {
    return dotPosition >= 128 && dotPosition <= 137 ? -1 : dotPosition;
}

// The field as the editor will show it: the text, with the mark after the first d
// characters of a non-empty numeric text.
void drawField(TextAttr fieldAttr, int row, int column, const char* text, int dotPosition) {
    int length = static_cast<int>(strlen(text));
    bool mark = dotPosition > 0 && length > 0;
    fillAttr(fieldAttr, row, column, length + (mark ? 1 : 0));
    if (!mark) {
        writeString(row, column, text);
        return;
    }
    int before = dotPosition < length ? dotPosition : length;
    writeChars(row, column, text, before);
    writeChar(row, column + before, '.');
    writeString(row, column + before + 1, text + before);
}

bool endsDialog(KeyCode key) {
    return (key >= KEY_F1 && key <= KEY_F10 && (key & 0xFF) == 0) || key == KEY_PAGE_UP ||
           key == KEY_PAGE_DOWN || key == KEY_FAILED;
}

}  // namespace

KeyCode promptDialogLines(TextAttr boxAttr, TextAttr fieldAttr, int row, int column, int height,
                          int width, int fieldOffset, const PromptLine* lines) {
    drawBox(boxAttr, row, column, height, width);
    int top = row + 1;
    int left = column + 1;
    int n = height - 2;
    if (n > MAX_PROMPT_LINES) n = MAX_PROMPT_LINES;
    if (n < 1) return 0;  // a box without input lines has nothing to edit

    for (int i = 0; i < n; ++i) {
        writeString(top + i, left, lines[i].label);
        drawField(fieldAttr, top + i, left + fieldOffset, lines[i].buffer,
                  effectiveDot(lines[i].dotPosition));
    }

    int c = 0;
    resumeEditPos = 1;
    lastEditPos = 0;
    for (;;) {
        KeyCode key =
            editLine(top + c, left + fieldOffset, lines[c].buffer, lines[c].dotPosition, 0);
        // Ctrl+C aborts as Esc does, as it would in a shell.
        if (key == KEY_ESC || key == KEY_CTRL_C) {
            resumeEditPos = 0;
            return 0;
        }
        if (key == KEY_ENTER) {
            if (c == n - 1) {
                resumeEditPos = 0;
                return key;
            }
            ++c;
            lastEditPos = 0;
        } else if (key == KEY_UP) {
            if (c > 0) --c;
        } else if (key == KEY_DOWN) {
            if (c < n - 1) ++c;
        } else if (endsDialog(key)) {
            resumeEditPos = 0;
            return key;
        }
    }
}

KeyCode promptDialog(TextAttr boxAttr, TextAttr fieldAttr, int row, int column, int height,
                     int width, int fieldOffset, ...) {
    PromptLine lines[MAX_PROMPT_LINES] = {};
    int n = height - 2;
    if (n > MAX_PROMPT_LINES) n = MAX_PROMPT_LINES;
    va_list arguments;
    va_start(arguments, fieldOffset);
    for (int i = 0; i < n; ++i) {
        lines[i].label = va_arg(arguments, const char*);
        lines[i].buffer = va_arg(arguments, char*);
        lines[i].dotPosition = va_arg(arguments, int);
    }
    va_end(arguments);
    return promptDialogLines(boxAttr, fieldAttr, row, column, height, width, fieldOffset, lines);
}
