// The details window of a session, the version window and records that have none, opened
// with F3 over the newest record of a one-record log.
#include "test_session_support.h"

using namespace scenario;

namespace {

// Keys and checks only queue up in order; run() plays them. That is why open() can list its checks
// before anything has been drawn.
class Details : public Viewer {
  protected:
    // Opens the window over a log of one record and hands the screen to see.
    void open(const Log& log, const std::function<void()>& see) {
        // The log holds a single record, so the highlight can stand on no other when F3 arrives.
        addFile("a.vlg", &log);
        viewerState().log.showAll = true;  // the version record and the events must be in the list
        key(KEY_F3);
        check(see);
        // The first Esc closes the window, the second ends the list and with it the session. With
        // one Esc too few, run() would still be waiting for a key.
        keys({KEY_ESC, KEY_ESC});
        EXPECT_EQ(run(), 0);
    }
};

// The text on a row of the window, from the window's left frame to its right frame.
std::string windowRow(int row) {
    // The frame stands in columns 18 and 61, so the 42 columns from 19 to 60 are the whole inside,
    // blanks included. Stray characters beside a line therefore fail the comparison too.
    return textAt(row, 19, 42);
}
// Every line is centred: column 19 + (44 - length) / 2.
std::string centred(const std::string& text) {
    std::string row(42, ' ');
    // "2:5020/11@fidonet" has 17 characters: (44 - 17) / 2 = 13, so it begins in column 32. A text
    // may have at most 41 characters; one of 42 would still begin at index 1 and make the row 43
    // long, which no window row can equal.
    row.replace((44 - text.size()) / 2, text.size(), text);
    return row;
}

struct SessionCase {
    // Becomes the end of the test's name, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char* what;
    Session s;
    int row;
    // The text before centring. Its trailing blanks count towards the length and so move the line:
    // the one ending in "Zmodem255" has 30 characters and begins at index 7, the one ending in
    // "ZedZap8" has 28 and begins at index 8.
    std::string line;
};

// Starts from the default Session, so a case names only the fields it is about. Setting point
// alone gives "2:5020/1.7@fidonet": the rest of the address comes from the defaults, and changing
// those breaks the expected lines.
Session with(std::function<void(Session&)> change) {
    Session s;
    change(s);
    return s;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one Details already has.
class SessionLines : public Details, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionLines, ShowTheField) {
    const SessionCase& c = GetParam();
    Log log;
    log.session(c.s);
    // Capturing by reference is fine here, because open() runs the whole session before it
    // returns.
    open(log, [&] { EXPECT_EQ(windowRow(c.row), centred(c.line)); });
}

// The cases go down the window row by row, from the address on row 8 to the speed on row 18.
INSTANTIATE_TEST_SUITE_P(
    Fields, SessionLines,
    ::testing::Values(
        SessionCase{"Address", with([](Session& s) { s.node = 67, s.net = 345, s.zone = 2; }), 8,
                    "2:345/67@fidonet"},
        SessionCase{"AddressWithPoint", with([](Session& s) { s.point = 7; }), 8,
                    "2:5020/1.7@fidonet"},
        SessionCase{"WidestAddressAndFullDomain", with([](Session& s) {
                        // The widest address line: four numbers of five digits, four separators
                        // and 17 letters make 41 characters. It begins in column 20 and ends in
                        // column 60, right against the frame.
                        s.zone = s.net = s.node = s.point = 65535;
                        s.domain = "abcdefghijklmnopq";  // 17: no terminator in the record
                    }),
                    8, "65535:65535/65535.65535@abcdefghijklmnopq"},
        SessionCase{"EmptyDomain", with([](Session& s) { s.domain = ""; }), 8, "2:5020/1@"},
        SessionCase{"Fts1", with([](Session& s) { s.handshake = 0; }), 9,
                    "Session  type:       FTS-1    "},
        SessionCase{"WaZoo", with([](Session& s) { s.handshake = 1; }), 9,
                    "Session  type:       WaZoo    "},
        SessionCase{"UnknownHandshake", with([](Session& s) { s.handshake = 3; }), 9,
                    "Session  type:       Unknwn   "},
        SessionCase{"ZmodemOption", with([](Session& s) { s.protocol = 0, s.option = 255; }), 10,
                    "Protocol     :       Zmodem255"},
        SessionCase{"ZedZapOption", with([](Session& s) { s.protocol = 1, s.option = 8; }), 10,
                    "Protocol     :       ZedZap8"},
        SessionCase{"DirZap", with([](Session& s) { s.protocol = 2, s.option = 0; }), 10,
                    "Protocol     :       DirZap0"},
        SessionCase{"HydraHasNoOption", with([](Session& s) { s.protocol = 3, s.option = 8; }), 10,
                    "Protocol     :       Hydra   "},
        SessionCase{"UnknownProtocol", with([](Session& s) { s.protocol = 200, s.option = 8; }), 10,
                    "Protocol     :       Unknwn  "},
        SessionCase{"Time", with([](Session& s) { s.duration = 125; }), 11,
                    "Session  time:       00:02:05"},
        SessionCase{"LongestKnownTime", with([](Session& s) { s.duration = 359999; }), 11,
                    "Session  time:       99:59:59"},
        SessionCase{"UnknownTime", with([](Session& s) { s.duration = 360000; }), 11,
                    "Session  time:       ??:??:??"},
        // The six counts are stored sent/received per kind but shown all sent first.
        SessionCase{"NetmailSent", with([](Session& s) { s.netmailSent = 1; }), 12,
                    "Netmail  sent:       1  bytes"},
        SessionCase{"EchomailSent", with([](Session& s) { s.echomailSent = 22; }), 13,
                    "Echomail sent:      22  bytes"},
        SessionCase{"FilesSent", with([](Session& s) { s.filesSent = 4000000000u; }), 14,
                    "Files    sent:4000000000  bytes"},
        SessionCase{"NetmailReceived", with([](Session& s) { s.netmailReceived = 333; }), 15,
                    "Netmail  recv:     333  bytes"},
        SessionCase{"EchomailReceived", with([](Session& s) { s.echomailReceived = 4444; }), 16,
                    "Echomail recv:    4444  bytes"},
        SessionCase{"FilesReceived", with([](Session& s) { s.filesReceived = 55555; }), 17,
                    "Files    recv:   55555  bytes"},
        SessionCase{"SpeedRounded", with([](Session& s) {
                        s.duration = 125;
                        s.filesSent = 3000;
                        // Bytes of both directions count towards the speed: 3048 / 125 = 24.38,
                        // shown as 24.
                        s.netmailReceived = 48;  // 3048 in all: 24.38 cps
                    }),
                    18, "Speed        :      24  cps  "},
        SessionCase{"SpeedRoundsHalfUp", with([](Session& s) {
                        // 5 / 2 = 2.5 shows as 3; plain integer division would give 2.
                        s.duration = 2;
                        s.filesSent = 5;
                    }),
                    18, "Speed        :       3  cps  "},
        SessionCase{"SpeedOfNoTimeIsTheTotal", with([](Session& s) {
                        // With no seconds to divide by, the sum itself is shown: 700 + 77 = 777.
                        s.duration = 0;
                        s.echomailSent = 700;
                        s.filesReceived = 77;
                    }),
                    18, "Speed        :     777  cps  "},
        SessionCase{"SpeedOfUnknownTime", with([](Session& s) {
                        // One second past 99:59:59 the time counts as unknown, and no speed is
                        // worked out from it although the bytes are known.
                        s.duration = 360000;
                        s.filesSent = 1000;
                    }),
                    18, "Speed        :     ???  cps  "},
        // The total is whole, past 32 bits, as in the list; so is the rounding.
        SessionCase{"SpeedNearTheTop", with([](Session& s) {
                        // 4294967295 / 2 = 2147483647.5, rounded up. Adding half the divisor in 32
                        // bits first would wrap to 0.
                        s.duration = 2;
                        s.filesSent = 0xFFFFFFFFu;
                    }),
                    18, "Speed        :2147483648  cps  "},
        SessionCase{"SpeedOfATotalPastThirtyTwoBits", with([](Session& s) {
                        // 4294967295 + 3 = 4294967298; a 32-bit sum would wrap to 2.
                        s.duration = 1;
                        s.filesSent = 0xFFFFFFFFu;
                        s.filesReceived = 3;
                    }),
                    18, "Speed        :4294967298  cps  "},
        SessionCase{"SpeedOfTheWidestTotal", with([](Session& s) {
                        // Six times 4294967295, undivided because the time is 0. The eleven digits
                        // widen the line rather than being cut.
                        s.duration = 0;
                        s.netmailSent = s.echomailSent = s.filesSent = 0xFFFFFFFFu;
                        s.netmailReceived = s.echomailReceived = s.filesReceived = 0xFFFFFFFFu;
                    }),
                    18, "Speed        :25769803770  cps  "}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Details, SessionWindowFrameAndPlace) {
    Log log;
    log.node(1, 5);
    open(log, [] {
        EXPECT_EQ(charAt(7, 18), 0xC9);
        EXPECT_EQ(charAt(7, 61), 0xBB);
        EXPECT_EQ(charAt(19, 18), 0xC8);
        EXPECT_EQ(charAt(19, 61), 0xBC);
        // ASSERT leaves the lambda at the first wrong row, so a wrong colour is reported once and
        // not thirteen times.
        for (int r = 7; r <= 19; ++r) ASSERT_EQ(attrAt(r, 30), 0x31) << r;
        EXPECT_EQ(attrAt(20, 30), 0x07);  // shadow
    });
}

TEST_F(Details, VersionWindowShowsTheNumberOnly) {
    Log log;
    log.version(3);
    open(log, [] {
        // Centred like the session's lines: ten characters give (44 - 10) / 2 = 17, and 19 + 17 is
        // column 36.
        EXPECT_EQ(textAt(9, 36, 10), "Version: 3");
        EXPECT_EQ(charAt(7, 18), 0xC9);
        EXPECT_EQ(charAt(11, 18), 0xC8);
        // The rows above and below the number must be blank across the full width, so nothing else
        // of the record is shown.
        EXPECT_EQ(windowRow(8), std::string(42, ' '));
        EXPECT_EQ(windowRow(10), std::string(42, ' '));
    });
}

// No window, and the key after F3 reaches the list: here it ends the session.
TEST_F(Details, OtherRecordsHaveNoWindowAndTakeNoKey) {
    for (uint8_t type : {0, 1, 4, 7, 100, 255}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Each turn runs a session to its end, so the next one needs a fresh screen.
        startScreen(25, 80);
        Log log;
        // Types 0, 1 and 4 are written as events, while 7, 100 and 255 get a header and nothing
        // more.
        if (type <= 4) {
            log.event(type, 30);
        } else {
            log.headerOnly(type);
        }
        addFile("a.vlg", &log);
        viewerState().log.showAll = true;
        // Declared outside both checks, since the first fills it before F3 and the second compares
        // with it afterwards.
        Cells before;
        check([&] { before = screenCells(24, 80); });
        key(KEY_F3);
        check([&] { EXPECT_TRUE(screenCells(24, 80) == before); });
        // A single Esc is the proof: had F3 opened a window, this key would only close it and the
        // list would go on waiting.
        key(KEY_ESC);
        EXPECT_EQ(run(), 0);
    }
}

TEST_F(Details, DetailsOfTheHighlightedRecordNotTheLastOneRead) {
    Log log;
    // Three different node numbers, so the address line alone tells which record the window took.
    log.node(11).node(22).node(33);
    addFile("a.vlg", &log);
    // The list starts on the newest record, 33; Ctrl+Home moves to the oldest, 11, which the
    // window must then show.
    keys({KEY_CTRL_HOME, KEY_F3});
    check([] { EXPECT_EQ(windowRow(8), centred("2:5020/11@fidonet")); });
    keys({KEY_ESC, KEY_ESC});
    EXPECT_EQ(run(), 0);
}

TEST_F(Details, HelpWindow) {
    Log log;
    log.nodes(2);
    addFile("a.vlg", &log);
    key(KEY_F1);
    check([] {
        // Two opposite corners fix place and size: rows 10 to 13 and columns 20 to 59, which
        // leaves two lines of 38 characters inside.
        EXPECT_EQ(charAt(10, 20), 0xC9);
        EXPECT_EQ(charAt(13, 59), 0xBC);
        EXPECT_EQ(textAt(11, 21, 38),
                  "            \x97\xA8\xE2\xA0\xE2\xEC \xE3\xAC\xA5\xA5\xE8\xEC?            ");
        EXPECT_EQ(textAt(12, 21, 38),
                  "     \x82\xE1\xA5 \xAD\xA0\xAF\xA8\xE1\xA0\xAD\xAE \xA2 status line! ;)   ");
        EXPECT_EQ(attrAt(12, 40), 0x31);
    });
    keys({KEY_ESC, KEY_ESC});
    EXPECT_EQ(run(), 0);
}

}  // namespace
