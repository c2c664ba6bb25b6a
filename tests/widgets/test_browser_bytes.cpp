// What the terminal is sent while the highlight moves inside the list's window: the
// attributes of two lines change, and the frame renderer sends those two lines, not a
// repaint.
#include <set>
#include <string>
#include <vector>

#include "platform/render.h"
#include "widget_fixture.h"

using namespace widgettest;

namespace {

// The viewer's list on a 25 × 80 screen: row 1, column 0, 21 lines of 78 characters.
const ListPlace PLACE{0x1B, 0x70, 1, 0, 21, 78};

std::vector<KeyCode> script;
size_t scriptAt = 0;
std::vector<platform::ScreenSnapshot> shots;

// Takes a snapshot of the screen as it stands before every key.
KeyCode scriptedRead() {
    shots.push_back(snapshot());
    return scriptAt < script.size() ? script[scriptAt++] : KEY_FAILED;
}

TEST(BrowserBytes, HighlightMovesCostTwoLines) {
    resetAll(25, 80);
    makeItems(200);
    script = {KEY_DOWN, KEY_DOWN, KEY_UP, KEY_END, KEY_HOME, KEY_PAGE_DOWN};
    scriptAt = 0;
    shots.clear();
    getKeyHook = scriptedRead;
    int c = 3, t = 0;
    browseAt(PLACE, &c, &t);
    getKeyHook = readKeyDefault;
    ASSERT_EQ(shots.size(), script.size() + 1);

    platform::RenderOptions options;
    platform::RenderState state;
    std::string bytes;
    platform::renderFrame(shots[0], state, options, bytes);
    size_t repaint = bytes.size();

    for (size_t i = 1; i < shots.size(); ++i) {
        const platform::ScreenSnapshot& before = shots[i - 1];
        const platform::ScreenSnapshot& after = shots[i];
        std::set<int> rows;
        for (size_t cell = 0; cell < after.cells.size(); ++cell) {
            if (before.cells[cell] == after.cells[cell]) continue;
            rows.insert(static_cast<int>(cell) / after.columns);
            EXPECT_EQ(before.cells[cell] & 0xFF, after.cells[cell] & 0xFF)
                << "key " << i << ": a character changed";
        }
        EXPECT_EQ(rows.size(), 2u) << "key " << i;
        for (int row : rows) {
            EXPECT_TRUE(row >= PLACE.row + 1 && row <= PLACE.row + PLACE.height) << row;
        }

        bytes.clear();
        platform::renderFrame(after, state, options, bytes);
        // Per line: a cursor move, two colour changes and the line's 78 characters.
        size_t bound = 2 * (static_cast<size_t>(PLACE.width) + 32) + 48;
        EXPECT_LE(bytes.size(), bound) << "key " << i;
        EXPECT_LT(bytes.size() * 4, repaint) << "key " << i;
        RecordProperty("bytes_key_" + std::to_string(i), static_cast<int>(bytes.size()));
    }
    RecordProperty("bytes_repaint", static_cast<int>(repaint));
}

}  // namespace
