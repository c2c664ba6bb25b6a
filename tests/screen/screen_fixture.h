// Shared set-up for the screen tests: a patterned memory console and screen snapshots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/memory.h"
#include "screen/region.h"
#include "screen/screen.h"

namespace screentest {

constexpr uint8_t PATTERN_ATTR = 0x1B;

inline platform::ScreenSnapshot snapshot() {
    platform::ScreenSnapshot snap;
    platform::snapshotScreen(snap);
    return snap;
}

inline uint16_t cellAt(const platform::ScreenSnapshot& snap, int row, int column) {
    return snap.cells[static_cast<size_t>(row) * snap.columns + column];
}

// Describes the first cell where two screens differ, or returns "" when they match.
inline std::string firstDifference(const platform::ScreenSnapshot& a,
                                   const platform::ScreenSnapshot& b) {
    if (a.rows != b.rows || a.columns != b.columns) return "screen sizes differ";
    for (size_t i = 0; i < a.cells.size(); ++i) {
        if (a.cells[i] != b.cells[i]) {
            char text[80];
            std::snprintf(text, sizeof text, "cell (%d, %d): %04X vs %04X",
                          static_cast<int>(i) / a.columns, static_cast<int>(i) % a.columns,
                          a.cells[i], b.cells[i]);
            return text;
        }
    }
    return "";
}

// A fresh rows × columns console whose cells all differ from their neighbours, so that
// a stray write or a misplaced restore shows.
class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { init(25, 80); }
    void TearDown() override { resetScreenStacks(); }

    void init(int rows, int columns) {
        resetScreenStacks();
        platform::memoryInit(rows, columns);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                auto character = static_cast<uint8_t>('a' + (r * 7 + c) % 26);
                writeCell(r, c, static_cast<uint16_t>((PATTERN_ATTR << 8) | character));
            }
        }
        before = snapshot();
    }

    platform::ScreenSnapshot before;
};

}  // namespace screentest
