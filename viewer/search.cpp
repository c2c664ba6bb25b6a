// Searching the list lines, exactly as shown, for a text: forward or backward from the
// highlighted record, ignoring the case of A to Z, interrupted by any key.
#include "viewer/search.h"

#include <cstring>

#include "screen/box.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "viewer/cmdline.h"
#include "viewer/logindex.h"
#include "viewer/recordcache.h"
#include "widgets/messagebox.h"
#include "widgets/prompt.h"

char searchText[SEARCH_FIELD_LENGTH + 1] = "";
int searchDirection = 1;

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

void promptAndSearch(int direction, const char* label) {
    char input[SEARCH_FIELD_LENGTH + 1];
    input[0] = '\0';
    padToLength(input, SEARCH_FIELD_LENGTH);
    KeyCode key = promptDialog(0x31, 0x07, 10, 4, 3, 71, 13, label, input, 0);
    closeRegion();
    if (key == 0) return;
    trimTrailingBlanks(input);
    if (input[0] == '\0') return;
    std::strcpy(searchText, input);
    searchDirection = direction;
    runSearch();
}

}  // namespace

void searchForward() {
    promptAndSearch(1, " Search fwd:");
}
void searchBackward() {
    promptAndSearch(-1, " Search bck:");
}

void repeatSearch() {
    if (searchText[0] == '\0') {
        messageBox(10, 20, " Nothing to search! ");
        return;
    }
    runSearch();
}

void runSearch() {
    textBox(0xF0, 10, 30, " Searching... ");
    hideCursor();
    lowerAsciiLetters(searchText);
    FileSlot& slot = fileTable.slots[currentFile];
    char line[LIST_LINE_SIZE];
    int i = slot.currentIndex + searchDirection;
    while (i >= 0 && i < recordCount) {
        copyLowered(line, sizeof line, getListLine(i));
        if (std::strstr(line, searchText) != nullptr) break;
        if (peekKey() != 0) {
            getKeyHook();  // the key only interrupts; it has no other effect
            closeRegion();
            showCursor();
            messageBox(10, 30, " Search aborted ");
            return;
        }
        i += searchDirection;
    }
    closeRegion();
    showCursor();
    if (i < 0 || i >= recordCount) {
        messageBox(10, 30, " String not found! ");
    } else {
        slot.currentIndex = i;
    }
}

void resetSearch() {
    searchText[0] = '\0';
    searchDirection = 1;
}
