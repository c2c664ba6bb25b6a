// The memory console's screen as a test looks at it: a snapshot, a cell of it, and where two
// screens first differ.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/backend.h"

namespace support {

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
            char text[96];
            std::snprintf(text, sizeof text, "cell (%d, %d): %04X vs %04X",
                          static_cast<int>(i) / a.columns, static_cast<int>(i) % a.columns,
                          a.cells[i], b.cells[i]);
            return text;
        }
    }
    return "";
}

}  // namespace support
