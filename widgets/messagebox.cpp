// The message box: a one-line notice in yellow on red that waits for any key and then
// gives the screen back as it was; and the box it stands in, which the notices that work
// runs use too. Both stay through changes of the screen's size.
#include "widgets/messagebox.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "screen/box.h"
#include "screen/region.h"
#include "widgets/popup.h"

namespace {

constexpr TextAttr MESSAGE_ATTR = 0x4E;
constexpr int NOTICE_TEXT_SIZE = 100;

// A notice's layer keeps its own copy of the text: the caller's may be gone by the time
// the box is drawn again.
struct NoticeLayer {
    TextAttr attribute;
    int row;
    int column;
    char text[NOTICE_TEXT_SIZE];
};

void drawNotice(const NoticeLayer& notice) {
    int length = static_cast<int>(std::strlen(notice.text));
    BoxPlace box = drawWindowBox(notice.attribute, notice.row, notice.column, 3, length + 2);
    writeInBox(box, box.row + 1, box.column + 1, notice.text);
}

}  // namespace

void noticeBox(TextAttr attribute, int row, int column, const char* text) {
    NoticeLayer notice{attribute, row, column, {}};
    std::snprintf(notice.text, sizeof notice.text, "%s", text != nullptr ? text : "");
    openPopup(drawNotice, notice);
}

KeyCode messageBox(int row, int column, const char* format, ...) {
    char text[NOTICE_TEXT_SIZE];
    va_list arguments;
    va_start(arguments, format);
    // A longer text is cut to what the buffer holds.
    if (vsnprintf(text, sizeof text, format, arguments) < 0) text[0] = '\0';
    va_end(arguments);

    noticeBox(MESSAGE_ATTR, row, column, text);
    pushCursorState();
    hideCursor();
    KeyCode key = readPopupKey();
    popCursorState();
    closeRegion();
    return key;
}
