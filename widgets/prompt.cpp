// The prompt dialog: a box of labelled input fields, edited one line at a time until a
// key arrives that the dialog hands back to its caller. The box is a layer: a change of
// the screen's size draws it again, with what has been typed so far.
#include "widgets/prompt.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "screen/box.h"
#include "screen/region.h"
#include "widgets/lineeditor.h"
#include "widgets/popup.h"

namespace {

int effectiveDot(int dotPosition) {
    return dotPosition >= 128 && dotPosition <= 137 ? -1 : dotPosition;
}

// The dialog as its layer draws it, at first and after every change of the screen's size.
// The buffers are the caller's; the lines are copied, so the layer outlives the caller's
// array until the box is closed.
struct PromptBox {
    TextAttr boxAttr;
    TextAttr fieldAttr;
    int row, column, height, width;
    int fieldOffset;
    int lineCount;
    PromptLine lines[MAX_PROMPT_LINES];

    // Placed for the screen as it is now (placeWindow), and pulled onto it.
    BoxPlace place() const {
        WindowPlace at = placeWindow(row, column, height, width);
        return placeBox(at.row, at.column, height, width);
    }
    int lineRow(int line) const { return place().row + 1 + line; }
    int fieldColumn() const { return place().column + 1 + fieldOffset; }
};

// The field as the editor will show it: the text, with the mark after the first d
// characters of a non-empty numeric text; cut at the box's right frame.
void drawField(const BoxPlace& box, TextAttr fieldAttr, int row, int column, const char* text,
               int dotPosition) {
    int length = static_cast<int>(strlen(text));
    bool mark = dotPosition > 0 && length > 0;
    int shown = std::min(length + (mark ? 1 : 0), roomInBox(box, row, column));
    if (shown <= 0) return;
    fillAttr(fieldAttr, row, column, shown);
    if (!mark) {
        writeInBox(box, row, column, text);
        return;
    }
    char withMark[EDIT_BUFFER_SIZE + 2];
    int before = std::min({dotPosition, length, EDIT_BUFFER_SIZE});
    int after = std::min(length - before, EDIT_BUFFER_SIZE - before);
    std::memcpy(withMark, text, static_cast<size_t>(before));
    withMark[before] = '.';
    std::memcpy(withMark + before + 1, text + before, static_cast<size_t>(after));
    withMark[before + 1 + after] = '\0';
    writeInBox(box, row, column, withMark);
}

void drawPrompt(const void* context) {
    const auto& prompt = *static_cast<const PromptBox*>(context);
    BoxPlace box =
        drawWindowBox(prompt.boxAttr, prompt.row, prompt.column, prompt.height, prompt.width);
    for (int i = 0; i < prompt.lineCount; ++i) {
        const PromptLine& line = prompt.lines[i];
        int row = prompt.lineRow(i);
        writeInBox(box, row, box.column + 1, line.label);
        drawField(box, prompt.fieldAttr, row, prompt.fieldColumn(), line.buffer,
                  effectiveDot(line.dotPosition));
    }
}

bool endsDialog(KeyCode key) {
    return (key >= KEY_F1 && key <= KEY_F10 && (key & 0xFF) == 0) || key == KEY_PAGE_UP ||
           key == KEY_PAGE_DOWN || key == KEY_FAILED;
}

}  // namespace

KeyCode promptDialogLines(TextAttr boxAttr, TextAttr fieldAttr, int row, int column, int height,
                          int width, int fieldOffset, const PromptLine* lines) {
    PromptBox prompt{boxAttr, fieldAttr, row, column, height, width, fieldOffset, 0, {}};
    int n = std::min(height - 2, MAX_PROMPT_LINES);
    prompt.lineCount = std::max(n, 0);
    std::copy_n(lines, prompt.lineCount, prompt.lines);
    openLayer(drawPrompt, &prompt, sizeof prompt);
    if (n < 1) return 0;  // a box without input lines has nothing to edit

    int c = 0;
    resumeEditPos = 1;
    lastEditPos = 0;
    for (;;) {
        // The screen may have changed size since the last line was edited.
        int shown = roomInBox(prompt.place(), prompt.lineRow(c), prompt.fieldColumn());
        KeyCode key = editLineIn(prompt.lineRow(c), prompt.fieldColumn(), shown, lines[c].buffer,
                                 lines[c].dotPosition, 0);
        // Ctrl+C aborts as Esc does, as it would in a shell.
        if (key == KEY_ESC || key == KEY_CTRL_C) {
            resumeEditPos = 0;
            return 0;
        }
        if (key == KEY_RESIZE) {
            redrawLayers();  // the fields show what the editor gave back; it goes on there
        } else if (key == KEY_ENTER) {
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
