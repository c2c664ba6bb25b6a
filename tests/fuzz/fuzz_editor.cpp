// Any key sequence into the line editor and the prompt dialog on a 55-character field,
// plain and numeric with a mark: the field keeps its width and nothing outside it is
// written.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "input/keys.h"
#include "platform/memory.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "widgets/lineeditor.h"
#include "widgets/prompt.h"

namespace {

constexpr int FIELD = 55;
const uint8_t* input;
size_t inputSize;
size_t inputPos;

// Three bytes a key: the code's two bytes, then a byte whose bit 0 adds the shift-arrow
// bit and whose bit 1 is the Insert toggle seen with that key.
KeyCode scriptedKey() {
    if (inputPos + 3 > inputSize) return KEY_ESC;
    const uint8_t* p = input + inputPos;
    inputPos += 3;
    platform::memorySetShiftState((p[2] & 2) ? 0x80 : 0);
    KeyCode code = p[0] | (p[1] << 8) | ((p[2] & 1) ? KEY_SHIFT_ARROW : 0);
    return code == 0 ? KEY_ENTER : code;
}

std::vector<std::string> screenRows() {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
        std::string row = platform::memoryRowText(r);
        for (int c = 0; c < 80; ++c) row.push_back(static_cast<char>(platform::memoryAttr(r, c)));
        rows.push_back(row);
    }
    return rows;
}

void paintBackground() {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            writeCell(r, c, static_cast<uint16_t>(((r * 7 + c) & 0xFF) << 8 | ('a' + (r + c) % 26)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        platform::memoryInit(25, 80);
        getKeyHook = scriptedKey;
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    uint8_t mode = data[0];
    input = data + 1;
    inputSize = size - 1;
    inputPos = 0;
    resetScreenStacks();
    paintBackground();
    std::vector<std::string> before = screenRows();

    char buffer[FIELD + 1];
    std::memset(buffer, ' ', FIELD);
    buffer[FIELD] = '\0';
    int dot = (mode & 1) ? (mode >> 1) % FIELD : 0;  // 0 plain; else numeric with a mark
    if ((mode & 0x81) == 0x81) dot = -1;              // numeric without a mark

    if (mode & 0x40) {
        // The prompt dialog as the search uses it: the box stays until the caller closes it.
        promptDialog(0x31, 0x07, 10, 4, 3, 71, 13, " Search fwd:", buffer, dot);
        if (openRegionCount() != 1) __builtin_trap();
        closeRegion();
    } else {
        while (inputPos + 3 <= inputSize) {
            resumeEditPos = 1;
            editLine(11, 18, buffer, dot, mode & 2);
        }
        resumeEditPos = 0;
    }
    if (std::strlen(buffer) != FIELD) __builtin_trap();
    if (openRegionCount() != 0) __builtin_trap();

    // Outside the field's row span (the field and its mark) nothing may have changed.
    std::vector<std::string> after = screenRows();
    int fieldEnd = 18 + FIELD + (dot > 0 ? 1 : 0);
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            bool inField = !(mode & 0x40) && r == 11 && c >= 18 && c < fieldEnd;
            if (inField) continue;
            if (before[r][c] != after[r][c] || before[r][80 + c] != after[r][80 + c])
                __builtin_trap();
        }
    }
    return 0;
}
