// The selection list of the logs named on the command line: a small list in front of the
// main list; long names are shortened in the middle so that the file's own name and its
// directory stay readable.
#include "viewer/filelist.h"

#include <cstring>

#include "input/keys.h"
#include "screen/region.h"
#include "screen/text.h"
#include "viewer/cmdline.h"
#include "viewer/mergeview.h"
#include "viewer/session.h"
#include "viewer/viewerstate.h"
#include "widgets/colours.h"
#include "widgets/listbrowser.h"
#include "widgets/popup.h"

namespace {

// The name as the screen shows it (never longer than its bytes), and the line made from
// it: the name, "..." and the terminator, plus the separator that is written twice when
// the first separator is also the second-to-last one.
char shownName[FILE_NAME_SIZE];
char lineText[FILE_NAME_SIZE + 3 + 1 + 1];

// On this system '/' separates directories; '\\' still does for names written that way.
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

const char* fileLine(const FileTable& table, int n) {
    const char* bytes = table.slots[n].name;
    size_t length = nameForScreen(bytes, strnlen(bytes, FILE_NAME_SIZE - 1), shownName);
    const char* name = shownName;
    size_t head = length < FILE_LINE_WIDTH ? length : FILE_LINE_WIDTH;
    std::memcpy(lineText, name, head);
    lineText[head] = '\0';
    if (length <= FILE_LINE_WIDTH) return lineText;

    const char* first = nullptr;
    const char* last = nullptr;
    const char* beforeLast = nullptr;
    for (const char* p = name; p < name + length; ++p) {
        if (isSeparator(*p)) {
            if (first == nullptr) first = p;
            beforeLast = last;
            last = p;
        }
    }
    if (beforeLast == nullptr) return lineText;
    size_t prefix = static_cast<size_t>(first - name) + 1;
    // A beginning that doesn't fit the first 40 characters can't be shortened: the first
    // 40 characters stand.
    if (prefix > FILE_LINE_WIDTH) return lineText;

    // The beginning, "...", the last directory and the name; where that is still wider than
    // the list, without the last directory, then without the beginning: the file's own name
    // stays whole. Only a name wider than the list alone is cut, at its end.
    const char* ownName = last + 1;
    size_t ownLength = length - static_cast<size_t>(ownName - name);
    struct Form {
        size_t head;       // characters from the name's beginning
        const char* tail;  // then "..." and the name from here on
    };
    const Form forms[] = {{prefix, beforeLast}, {prefix, last}, {0, last}};
    for (const Form& form : forms) {
        size_t tail = length - static_cast<size_t>(form.tail - name);
        if (form.head + 3 + tail > FILE_LINE_WIDTH) continue;
        std::memcpy(lineText, name, form.head);
        std::memcpy(lineText + form.head, "...", 3);
        std::memcpy(lineText + form.head + 3, form.tail, tail);
        lineText[form.head + 3 + tail] = '\0';
        return lineText;
    }
    size_t shown = ownLength < FILE_LINE_WIDTH ? ownLength : FILE_LINE_WIDTH;
    std::memcpy(lineText, ownName, shown);
    lineText[shown] = '\0';
    return lineText;
}

const char* getFileLine(int n) {
    return fileLine(viewerState().fileTable, n);
}

namespace {

// The list's frame at (4, 20) of a screen of 80 × 25, placed for the screen as it is: its
// lines and the frame around them.
ListFrame fileListFrame(int lines) {
    WindowPlace place = placeWindow(4, 20, lines + 2, FILE_LINE_WIDTH + 2);
    return {place.row, place.column, lines, FILE_LINE_WIDTH};
}

// The selection list as its layer draws it: the area it covers saved, then the list. The
// position is the running list's.
struct FileListWindow {
    ListBrowser list;
    int* current;
    int* top;
};

void drawFileList(const FileListWindow& window) {
    ListBrowser list = window.list;
    list.frame = fileListFrame(list.frame.height);
    const ListFrame& frame = list.frame;
    // The list's frame and the shadow that it casts.
    openRegion(frame.row, frame.column, frame.height + 3, frame.width + 4);
    drawList(list, {*window.current, *window.top});
}

}  // namespace

void chooseFile(ViewerState& viewer) {
    const FileTable& fileTable = viewer.fileTable;
    int current = viewer.merged ? mergedViewLog(viewer) : viewer.currentFile;
    int top = 0;
    FileListWindow window{.list = {.frame = fileListFrame(fileTable.fileCount),
                                   .normalAttr = WINDOW_ATTR,
                                   .highlightAttr = WINDOW_HIGHLIGHT_ATTR,
                                   .title = "\xB5Select file\xC6",
                                   .count = fileTable.fileCount,
                                   .lineText = getFileLine,
                                   .redrawFrame = false},
                          .current = &current,
                          .top = &top};
    openPopup(drawFileList, window);
    // A change of the screen's size ends a run: the screen is drawn again, the list on it,
    // and the list runs on at its new place.
    while (browseList(window.list, {current, top}) == KEY_RESIZE) {
        redrawLayers();
        window.list.frame = fileListFrame(fileTable.fileCount);
    }
    closeRegion();
    // Whatever key ended the list, the highlighted file is taken; from the merged view, any.
    if (current != viewer.currentFile || viewer.merged) showFile(viewer, current);
}
