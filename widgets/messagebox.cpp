// The message box: a one-line notice in yellow on red that waits for any key and then
// gives the screen back as it was. It stays through changes of the screen's size.
#include "widgets/messagebox.h"

#include <cstdarg>
#include <cstdio>

#include "screen/box.h"
#include "screen/region.h"
#include "widgets/popup.h"

namespace {
constexpr TextAttr MESSAGE_ATTR = 0x4E;
constexpr int MESSAGE_BUFFER_SIZE = 100;
}  // namespace

KeyCode messageBox(int row, int column, const char* format, ...) {
    char text[MESSAGE_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    // A longer text is cut to what the buffer holds.
    if (vsnprintf(text, sizeof text, format, arguments) < 0) text[0] = '\0';
    va_end(arguments);

    textBox(MESSAGE_ATTR, row, column, text);
    pushCursorState();
    hideCursor();
    KeyCode key = readPopupKey();
    popCursorState();
    closeRegion();
    return key;
}
