// Shared set-up for the screen tests: a patterned memory console and screen snapshots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/memory.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "support/screen.h"

namespace screentest {

constexpr uint8_t PATTERN_ATTR = 0x1B;

using support::cellAt;
using support::firstDifference;
using support::snapshot;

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
