// A paste: a text field takes what fits and drops the rest at once; anywhere else the
// whole paste is dropped, so pasted text never acts as keys, and what is typed after it
// is read at once.
#include <string>

#include "widget_fixture.h"

using namespace widgettest;

namespace {

void paste(const std::string& text) {
    for (char c : text) {
        platform::Keystroke key;
        key.character = static_cast<uint8_t>(c);
        key.pasted = true;
        platform::feedKeystroke(key);
    }
}

void type(uint16_t code) {
    platform::memoryPushKey(code);
}

TEST(Paste, OutsideAFieldIsDroppedWholeAndTypedKeysComeAtOnce) {
    resetAll(25, 80);
    paste(std::string(200, 'q'));
    type(static_cast<uint16_t>(KEY_F3));
    // A look for input finds the typed key alone: nothing of the paste is left to act.
    EXPECT_NE(peekKey(), 0);
    EXPECT_EQ(readKeyDefault(), KEY_F3);
    EXPECT_FALSE(keyWasPasted());
    EXPECT_EQ(readKeyDefault(), KEY_FAILED);  // the scripted keyboard is used up

    resetAll(25, 80, false);  // a keyboard that waits: an empty one shows as no input
    paste("quit");
    EXPECT_EQ(peekKey(), 0) << "a paste alone is no input";
}

TEST(Paste, AFieldTakesWhatFitsAndTheRestGoesAtOnce) {
    for (uint16_t shift : {uint16_t{0x0080}, uint16_t{0}}) {  // insert, overwrite
        SCOPED_TRACE(shift != 0 ? "insert" : "overwrite");
        resetAll(25, 80, false);
        platform::memorySetShiftState(shift);
        char text[11] = "          ";
        paste(std::string(200, 'x') + "q");
        type(static_cast<uint16_t>(KEY_ENTER));
        EXPECT_EQ(editLine(5, 10, text, 0, 0), KEY_ENTER);
        EXPECT_EQ(std::string(text), std::string(10, 'x'));
        EXPECT_EQ(peekKey(), 0) << "nothing of the paste is left behind";
        // Outside the field again, a paste is dropped.
        paste("abc");
        EXPECT_EQ(peekKey(), 0);
    }
}

}  // namespace
