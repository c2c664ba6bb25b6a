// The file selection list: shortened names, the list window, and which file a key that
// ends the list leaves shown.
#include <cstring>

#include "screen/text.h"
#include "test_session_support.h"
#include "viewer/filelist.h"

using namespace scenario;

namespace {

struct NameCase {
    const char* what;
    std::string name;
    std::string line;
};

// Names are decoded as UTF-8 here, whatever the user running the tests has set.
class FileLines : public ::testing::TestWithParam<NameCase> {
  protected:
    void SetUp() override { setNameLocale("C.UTF-8"); }
    void TearDown() override { setNameLocale(""); }
};

TEST_P(FileLines, ShortenLongNamesInTheMiddle) {
    const NameCase& c = GetParam();
    FileTable table = {};
    std::snprintf(table.slots[0].name, FILE_NAME_SIZE, "%s", c.name.c_str());
    table.fileCount = 1;
    EXPECT_EQ(std::string(fileLine(table, 0)), c.line);
}

const std::string dir40 = std::string(40, 'd');
// The longest path the system takes.
const std::string longest =
    "C:\\" + std::string(60, 'a') + "\\" + std::string(FILE_NAME_SIZE - 1 - 64, 'b');
// Six characters in UTF-8, twelve bytes; in code page 866, six.
const std::string SESSIONS = "\xD1\x81\xD0\xB5\xD1\x81\xD1\x81\xD0\xB8\xD0\xB8";
const std::string SESSIONS_866 = "\xE1\xA5\xE1\xE1\xA8\xA8";
const std::string JULY = "\xD0\xB8\xD1\x8E\xD0\xBB\xD1\x8C";
const std::string JULY_866 = "\xA8\xEE\xAB\xEC";

INSTANTIATE_TEST_SUITE_P(
    Names, FileLines,
    ::testing::Values(
        NameCase{"Short", "velta!.vlg", "velta!.vlg"},
        NameCase{"FortyOneCharacters", "C:\\FIDO\\LOGS\\ARCHIVE\\1998\\JULY\\velta!.vlg",
                 "C:\\...\\JULY\\velta!.vlg"},
        NameCase{"ExactlyForty", "C:\\FIDO\\LOGS\\ARCHIVE\\1998\\JUL\\velta!.vlg",
                 "C:\\FIDO\\LOGS\\ARCHIVE\\1998\\JUL\\velta!.vlg"},
        NameCase{"NoBackslash", std::string(45, 'n'), std::string(40, 'n')},
        NameCase{"Slashes", "logs/line1/archive/1998/july/node5020/velta.vlg",
                 "logs/.../node5020/velta.vlg"},
        NameCase{"FromTheRoot", "/home/sysop/fido/logs/archive/line1/velta.vlg",
                 "/.../line1/velta.vlg"},
        NameCase{"BothSeparators", "C:\\FIDO/LOGS\\ARCHIVE/1998\\JULY/velta!.vlg",
                 "C:\\...\\JULY/velta!.vlg"},
        // Characters count, not bytes: 44 characters in 60 bytes are shortened, 36 in 72
        // are shown whole.
        NameCase{"Utf8Shortened",
                 "/home/sysop/fido/" + SESSIONS + "/1998/" + JULY + "/" + SESSIONS + ".vlg",
                 "/.../" + JULY_866 + "/" + SESSIONS_866 + ".vlg"},
        NameCase{"Utf8Whole", SESSIONS + SESSIONS + SESSIONS + SESSIONS + SESSIONS + SESSIONS,
                 SESSIONS_866 + SESSIONS_866 + SESSIONS_866 + SESSIONS_866 + SESSIONS_866 +
                     SESSIONS_866},
        NameCase{"OneBackslash", "C:\\" + std::string(42, 'x'), "C:\\" + std::string(37, 'x')},
        // The first backslash is the second-to-last one: "..." alone would make the line
        // longer still, so the last directory goes.
        NameCase{"TwoBackslashes", "C:\\" + dir40 + "\\f.vlg", "C:\\...\\f.vlg"},
        // The beginning up to the first backslash doesn't fit 40 characters: the first 40.
        NameCase{"FirstBackslashBeyondForty", std::string(41, 'p') + "\\x\\y.vlg",
                 std::string(40, 'p')},
        NameCase{"FirstBackslashAtForty", std::string(39, 'p') + "\\x\\y.vlg", "...\\y.vlg"},
        // Where the line is still wider than the list, the last directory goes, then the
        // beginning: the file's own name stays whole. A name wider than the list alone is
        // cut at its end.
        NameCase{"LastDirectoryDropped",
                 "/" + std::string(100, 'a') + "/" + std::string(124, 'd') + "/velta.vlg",
                 "/.../velta.vlg"},
        NameCase{"LastDirectoryDroppedRelative",
                 "logs/" + std::string(60, 'a') + "/" + std::string(60, 'd') + "/velta.vlg",
                 "logs/.../velta.vlg"},
        NameCase{"BeginningDroppedToo",
                 std::string(30, 'f') + "/" + std::string(20, 'x') + "/velta.vlg", ".../velta.vlg"},
        NameCase{"NameAlone", "/a/b/" + std::string(38, 'n'), std::string(38, 'n')},
        NameCase{"NameWiderThanTheList", "/a/b/" + std::string(50, 'n'), std::string(40, 'n')},
        NameCase{"LongestName", longest, std::string(40, 'b')}),
    [](const auto& info) { return std::string(info.param.what); });

class FileList : public Viewer {
  protected:
    void SetUp() override {
        Viewer::SetUp();
        for (int k = 0; k < 3; ++k) {
            Log log;
            log.nodes(5 + 2 * k);
            addFile("file" + std::to_string(k) + ".vlg", &log);
        }
    }
};

TEST_F(FileList, ListWindowOverTheMainList) {
    key(KEY_F6);  // the second file is shown
    Cells main;
    check([&] { main = screenCells(25, 80); });
    key(KEY_ALT_F3);
    check([] {
        EXPECT_EQ(charAt(4, 20), 0xC9);
        EXPECT_EQ(textAt(4, 34, 13), "\xB5Select file\xC6");
        EXPECT_EQ(textAt(5, 21, 40), "file0.vlg" + std::string(31, ' '));
        EXPECT_EQ(textAt(6, 21, 9), "file1.vlg");
        EXPECT_EQ(textAt(7, 21, 9), "file2.vlg");
        EXPECT_EQ(charAt(8, 20), 0xC8);  // three lines high
        EXPECT_EQ(attrAt(6, 21), 0x70);  // on the current file
        EXPECT_EQ(attrAt(5, 21), 0x31);
        EXPECT_EQ(attrAt(9, 30), 0x07);  // shadow on the sixth row of the region
        EXPECT_EQ(openRegionCount(), 2);
    });
    key(KEY_ESC);
    check([&] {
        // Nothing changed: the main list is back as it was, the file not reloaded.
        EXPECT_EQ(viewerState().currentFile, 1);
        Cells now = screenCells(25, 80);
        for (int r = 0; r < 24; ++r) {
            for (int c = 0; c < 80; ++c) {
                ASSERT_EQ(now.cells[r * 80 + c], main.cells[r * 80 + c]) << r << "," << c;
            }
        }
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

struct ChooseCase {
    const char* what;
    KeyCode open;
    std::vector<KeyCode> moves;
    KeyCode end;
    int shown;
};

class Choosing : public FileList, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(Choosing, TakesTheHighlightedFile) {
    const ChooseCase& c = GetParam();
    check([] {
        Log more;
        more.nodes(3, 100);
        for (int k = 0; k < 3; ++k) {
            writeFile("file" + std::to_string(k) + ".vlg", more.bytes, true);
        }
    });
    key(c.open);
    for (KeyCode k : c.moves) key(k);
    key(c.end);
    check([&] {
        EXPECT_EQ(viewerState().currentFile, c.shown);
        // A file that is chosen anew is indexed again; the current one is not reloaded.
        EXPECT_EQ(viewerState().log.recordCount, 5 + 2 * c.shown + (c.shown == 0 ? 0 : 3));
        EXPECT_NE(rowText(0).find("file" + std::to_string(c.shown) + ".vlg"), std::string::npos);
        EXPECT_EQ(openRegionCount(), 1);
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Choosing,
    ::testing::Values(ChooseCase{"EnterOnTheCurrentFile", KEY_ALT_F3, {}, KEY_ENTER, 0},
                      ChooseCase{"EnterAfterDown", KEY_ALT_F3, {KEY_DOWN}, KEY_ENTER, 1},
                      ChooseCase{"EscAfterMoving", KEY_ALT_F3, {KEY_DOWN, KEY_DOWN}, KEY_ESC, 2},
                      ChooseCase{"AltZeroOpensItToo", KEY_ALT_0, {KEY_CTRL_END}, KEY_ENTER, 2},
                      ChooseCase{
                          "AnyKeyEndsItAndIsNotActedUpon", KEY_ALT_0, {KEY_DOWN}, KEY_F10, 1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FileList, ClickOnALineMovesThereAndAClickOnItEndsTheList) {
    key(KEY_ALT_F3);
    click(7, 30);
    check([] { EXPECT_EQ(attrAt(7, 21), 0x70); });
    click(7, 30);
    check([] { EXPECT_EQ(viewerState().currentFile, 2); });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(FileList, ChosenFileKeepsItsOwnPosition) {
    keys({KEY_UP, KEY_UP, KEY_F6, KEY_ALT_F3, KEY_UP, KEY_ENTER});
    check([] {
        EXPECT_EQ(viewerState().currentFile, 0);
        EXPECT_EQ(highlighted(), 2);
    });
    keys({KEY_ALT_F3, KEY_CTRL_END, KEY_ENTER});
    check([] { EXPECT_EQ(highlighted(), 8); });  // never shown before: the newest record
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Viewer, SingleFileListShowsOneLineAndChangesNothing) {
    Log log;
    log.nodes(4);
    addFile("only.vlg", &log);
    key(KEY_ALT_0);
    check([] {
        EXPECT_EQ(textAt(5, 21, 8), "only.vlg");
        EXPECT_EQ(charAt(6, 20), 0xC8);
        EXPECT_EQ(attrAt(5, 21), 0x70);
    });
    keys({KEY_DOWN, KEY_ENTER});
    check([] {
        EXPECT_EQ(viewerState().currentFile, 0);
        EXPECT_EQ(highlighted(), 3);
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

class Names : public Viewer {
  protected:
    void TearDown() override {
        setNameLocale("");
        Viewer::TearDown();
    }
};

std::string trimmed(const std::string& row) {
    size_t first = row.find_first_not_of(' ');
    return first == std::string::npos ? ""
                                      : row.substr(first, row.find_last_not_of(' ') - first + 1);
}

// A name comes in in the locale's character set and shows in code page 866, on the title
// line and in the list; where the locale can't decode it, each byte shows as '?'.
TEST_F(Names, TitleAndListShowTheNameAsTheLocaleReadsIt) {
    struct Case {
        const char* locale;
        std::string shown;
    } cases[] = {
        {"C.UTF-8", SESSIONS_866 + ".vlg"},
        {"C", std::string(12, '?') + ".vlg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        startScreen(25, 80);
        setNameLocale(c.locale);
        Log log;
        log.nodes(3);
        addFile(SESSIONS + ".vlg", &log);
        key(KEY_ALT_F3);
        check([&] {
            EXPECT_EQ(trimmed(rowText(0)), c.shown);
            EXPECT_EQ(viewerState().log.recordCount, 3);  // opened by its own bytes
            EXPECT_EQ(textAt(5, 21, 40), c.shown + std::string(40 - c.shown.size(), ' '));
        });
        keys({KEY_ESC, KEY_ESC});
        EXPECT_EQ(run(), 0);
    }
}

// A long path opens like any other; the title shows its end, the list its first directory
// and its last.
TEST_F(Names, LongPathIsAFileLikeAnyOther) {
    std::string dirs = "logs/" + std::string(150, 'a') + "/" + std::string(125, 'b') + "/node5020";
    std::filesystem::create_directories(dirs);
    std::string path = dirs + "/velta.vlg";
    ASSERT_EQ(path.size(), 300u);
    Log log;
    log.nodes(4);
    addFile(path, &log);
    key(KEY_ALT_F3);
    check([&] {
        EXPECT_EQ(rowText(0), path.substr(300 - 80));
        EXPECT_EQ(viewerState().log.recordCount, 4);
        EXPECT_EQ(trimmed(textAt(5, 21, 40)), "logs/.../node5020/velta.vlg");
    });
    keys({KEY_ESC, KEY_ESC});
    EXPECT_EQ(run(), 0);
}

}  // namespace
