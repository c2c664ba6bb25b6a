// Searching the list lines, exactly as shown, for a text: forward or backward from the
// highlighted record, ignoring the case of A to Z, interrupted by any key.
#include "viewer/search.h"

#include <cstring>

#include "screen/box.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "viewer/recordcache.h"
#include "viewer/viewerstate.h"
#include "widgets/messagebox.h"
#include "widgets/popup.h"
#include "widgets/prompt.h"

namespace {

// Only A to Z: other bytes (Cyrillic letters of code page 866 among them) stay as they are.
void lowerAsciiLetters(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
}

// The line is the cache's buffer, so it is lower-cased on the way into a copy of our own.
void copyLowered(char* out, size_t size, const char* text) {
    size_t length = strnlen(text, size - 1);
    // Without a branch on the letter, so the loop vectorises: lines mix letters, digits
    // and signs, and this runs for every record searched.
    for (size_t n = 0; n < length; ++n) {
        unsigned char c = static_cast<unsigned char>(text[n]);
        unsigned upper = static_cast<unsigned>(c - 'A') < 26u;
        out[n] = static_cast<char>(c | (upper << 5));
    }
    out[length] = '\0';
}

void promptAndSearch(ViewerState& viewer, int direction, const char* label) {
    char input[SEARCH_FIELD_LENGTH + 1];
    input[0] = '\0';
    padToLength(input, SEARCH_FIELD_LENGTH);
    KeyCode key = promptDialog(0x31, 0x07, 10, 4, 3, 71, 13, label, input, 0);
    closeRegion();
    if (key == 0) return;
    trimTrailingBlanks(input);
    if (input[0] == '\0') return;
    std::strcpy(viewer.searchText, input);
    viewer.searchDirection = direction;
    runSearch(viewer);
}

}  // namespace

void searchForward(ViewerState& viewer) {
    promptAndSearch(viewer, 1, " Search fwd:");
}
void searchBackward(ViewerState& viewer) {
    promptAndSearch(viewer, -1, " Search bck:");
}

void repeatSearch(ViewerState& viewer) {
    if (viewer.searchText[0] == '\0') {
        messageBox(10, 20, " Nothing to search! ");
        return;
    }
    runSearch(viewer);
}

void runSearch(ViewerState& viewer) {
    textBox(0xF0, 10, 30, " Searching... ");
    hideCursor();
    lowerAsciiLetters(viewer.searchText);
    FileSlot& slot = viewer.fileTable.slots[viewer.currentFile];
    const int direction = viewer.searchDirection;
    const int count = viewer.recordCount;
    char line[LIST_LINE_SIZE];
    int candidate = slot.currentIndex + direction;
    while (candidate >= 0 && candidate < count) {
        copyLowered(line, sizeof line, listLine(viewer, candidate));
        if (std::strstr(line, viewer.searchText) != nullptr) break;
        if (pollPopupKey() != 0) {  // the key only interrupts; it has no other effect
            closeRegion();
            showCursor();
            messageBox(10, 30, " Search aborted ");
            return;
        }
        candidate += direction;
    }
    closeRegion();
    showCursor();
    if (candidate < 0 || candidate >= count) {
        messageBox(10, 30, " String not found! ");
    } else {
        slot.currentIndex = candidate;
    }
}

void resetSearch(ViewerState& viewer) {
    viewer.searchText[0] = '\0';
    viewer.searchDirection = 1;
}
