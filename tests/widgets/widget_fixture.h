// Shared set-up for the widget tests: a fresh memory console and input modules, keys
// queued with a pointer position, a list of items for the browser, and screen helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "input/handlers.h"
#include "input/keys.h"
#include "input/mouse.h"
#include "input/timing.h"
#include "input/zones.h"
#include "platform/backend.h"
#include "platform/memory.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "support/reset.h"
#include "support/screen.h"
#include "support/wait.h"
#include "widgets/keybar.h"
#include "widgets/lineeditor.h"
#include "widgets/listbrowser.h"
#include "widgets/scrollbar.h"

namespace widgettest {

// Whether the next browseAt draws the frame and title (resetAll sets it).
inline bool redrawFrame = true;

// Everything back to its start values on a rows × columns console. With endWhenEmpty
// the keyboard fails once its keys are used up, so a widget never blocks.
inline void resetAll(int rows, int columns, bool endWhenEmpty = true) {
    support::resetUiModules();
    platform::memoryInit(rows, columns, endWhenEmpty);
    redrawFrame = true;
    resumeEditPos = 0;
    lastEditPos = 0;
}

// Queues key with the pointer at cell (row, column), as the mouse reader queues a click.
inline void queueKeyAt(KeyCode key, int row, int column) {
    mouseRow = row * MOUSE_UNITS_PER_CELL;
    mouseColumn = column * MOUSE_UNITS_PER_CELL;
    const KeyCode list[] = {key, 0};
    pushKeys(list);
}

inline void queueKeys(std::initializer_list<KeyCode> keys) {
    for (KeyCode key : keys) {
        const KeyCode list[] = {key, 0};
        pushKeys(list);
    }
}

inline void queueText(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) queueKeys({static_cast<unsigned char>(*p)});
}

inline std::string cellsText(int row, int column, int count) {
    return platform::memoryRowText(row).substr(static_cast<size_t>(column),
                                               static_cast<size_t>(count));
}

using support::firstDifference;
using support::snapshot;

// ---- lists -------------------------------------------------------------------------

inline std::vector<std::string> listItems;
inline int lineCalls = 0;

inline const char* itemLine(int n) {
    ++lineCalls;
    if (n < 0 || n >= static_cast<int>(listItems.size())) {
        ADD_FAILURE() << "line callback asked for item " << n;
        return "";
    }
    return listItems[static_cast<size_t>(n)].c_str();
}

// Texts of varying length, some longer than a line, so that a shorter text written
// over a longer one shows whether anything was left behind.
inline void makeItems(int count) {
    listItems.clear();
    for (int i = 0; i < count; ++i) {
        listItems.push_back("item " + std::to_string(i) + std::string((i * 7) % 45, '='));
    }
}

struct ListPlace {
    TextAttr normal;
    TextAttr highlight;
    int row, column, height, width;
};

inline KeyCode browseAt(const ListPlace& p, int* current, int* top, const char* title = "Title") {
    const ListBrowser list{.frame = {p.row, p.column, p.height, p.width},
                           .normalAttr = p.normal,
                           .highlightAttr = p.highlight,
                           .title = title,
                           .count = static_cast<int>(listItems.size()),
                           .lineText = itemLine,
                           .redrawFrame = redrawFrame};
    return browseList(list, {*current, *top});
}

inline KeyCode failingRead() {
    return KEY_FAILED;
}

// The screen as the keys left it must equal what a fresh run paints at (c, t).
inline void expectSameAsFreshPaint(const ListPlace& p, int c, int t) {
    platform::ScreenSnapshot before = snapshot();
    KeyReader saved = getKeyHook;
    getKeyHook = failingRead;
    bool savedRedraw = redrawFrame;
    redrawFrame = true;
    int cc = c, tt = t;
    browseAt(p, &cc, &tt);
    redrawFrame = savedRedraw;
    getKeyHook = saved;
    EXPECT_EQ(cc, c);
    EXPECT_EQ(tt, t);
    EXPECT_EQ(firstDifference(before, snapshot()), "");
}

using support::waitFor;

}  // namespace widgettest
