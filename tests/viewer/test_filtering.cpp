// The filter on screen: the prompt, the title, F2 within a filter, a bad word and Esc, where
// the highlight goes; the keys to the next problem and to a date; the wide columns.
#include "test_session_support.h"

using namespace scenario;

namespace {


// 0 Out n1, 1 Dial, 2 In n2, 3 Out n3 of unknown duration, 4 Err, 5 In n4, 6 Out n5.
Log mixedLog() {
    Log log;
    log.node(1);
    log.event(1, 30);
    log.node(2, 5);
    Session unknown;
    unknown.node = 3;
    unknown.duration = 360000;
    log.session(unknown);
    log.headerOnly(255);
    log.node(4, 5);
    log.node(5);
    return log;
}

class Filtering : public Viewer {
  protected:
    void SetUp() override {
        Viewer::SetUp();
        Log log = mixedLog();
        addFile("a.vlg", &log);
    }
    // Types words behind the filter in force, and Enter.
    void setFilter(const std::string& words) {
        type("&");
        key(KEY_END);
        type(words);
        key(KEY_ENTER);
    }
    // The time of the highlighted record, from its line's time of day ("00:03:00" ...).
    static std::string highlightedTime() { return textAt(listRow(highlighted()), 9, 8); }
    static std::string title() {
        std::string row = rowText(0);
        size_t first = row.find_first_not_of(' ');
        size_t last = row.find_last_not_of(' ');
        return first == std::string::npos ? "" : row.substr(first, last - first + 1);
    }
};

TEST_F(Filtering, TheFilterChoosesTheRecordsAndTheTitleSaysSo) {
    setFilter("in");
    check([] {
        EXPECT_EQ(title(), "a.vlg [in]");
        EXPECT_EQ(viewerState().log.recordCount, 2);
        EXPECT_NE(rowText(2).find("In "), std::string::npos);
        EXPECT_NE(rowText(3).find("In "), std::string::npos);
    });
    // The words held in the prompt, cleared: every session again.
    type("&");
    check([] { EXPECT_NE(rowText(11).find("in"), std::string::npos); });
    key(KEY_HOME);
    for (int i = 0; i < 2; ++i) key(KEY_DELETE);
    key(KEY_ENTER);
    check([] {
        EXPECT_EQ(title(), "a.vlg");
        EXPECT_EQ(viewerState().log.recordCount, 5);
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Filtering, F2SwitchesWithinTheFilter) {
    setFilter("!out");
    check([] { EXPECT_EQ(viewerState().log.recordCount, 2); });  // the two In sessions
    key(KEY_F2);
    check([] {
        EXPECT_EQ(viewerState().log.recordCount, 4);  // and the Dial and Err records
        EXPECT_EQ(title(), "a.vlg [!out]");
    });
    key(KEY_F2);
    check([] { EXPECT_EQ(viewerState().log.recordCount, 2); });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Filtering, ABadWordSaysSoAndEscLeavesAllAsItWas) {
    setFilter("in");
    setFilter(" frob");  // behind the words in force
    check([] {
        EXPECT_EQ(textAt(11, 21, 23), " Bad filter word: frob ");
        EXPECT_EQ(attrAt(11, 21), 0x4E);
    });
    key(KEY_ESC);
    check([] {
        EXPECT_EQ(title(), "a.vlg [in]");
        EXPECT_EQ(viewerState().log.recordCount, 2);
    });
    type("&");
    type(" out");
    key(KEY_ESC);
    check([] {
        EXPECT_EQ(title(), "a.vlg [in]");
        EXPECT_EQ(viewerState().log.recordCount, 2);
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Filtering, TheHighlightStaysOrGoesToTheNearestRecordAfterIt) {
    // On record 3 (Out n3 at 00:03): "out" keeps it; then "in" takes the next In (00:05);
    // then "2:5020/1" shows only 00:00, before it: the last record.
    keys({KEY_UP, KEY_UP});
    check([] { EXPECT_EQ(highlightedTime(), "00:03:00"); });
    setFilter("out");
    check([] { EXPECT_EQ(highlightedTime(), "00:03:00"); });
    type("&");
    key(KEY_HOME);
    for (int i = 0; i < 3; ++i) key(KEY_DELETE);
    type("in");
    key(KEY_ENTER);
    check([] { EXPECT_EQ(highlightedTime(), "00:05:00"); });
    type("&");
    key(KEY_HOME);
    for (int i = 0; i < 2; ++i) key(KEY_DELETE);
    type("2:5020/1");
    key(KEY_ENTER);
    check([] {
        EXPECT_EQ(viewerState().log.recordCount, 1);
        EXPECT_EQ(highlightedTime(), "00:00:00");
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Filtering, ProblemKeysAndGoingToADate) {
    key(KEY_F2);  // all records: 0 to 6
    key(KEY_CTRL_HOME);
    type("e");
    check([] { EXPECT_EQ(highlighted(), 3); });  // the session of unknown duration
    type("e");
    check([] { EXPECT_EQ(highlighted(), 4); });  // the Err record
    type("e");
    check([] { EXPECT_EQ(textAt(11, 31, 18), " No more problems "); });
    key(KEY_ESC);
    type("E");
    check([] { EXPECT_EQ(highlighted(), 3); });
    // g: the first record at or after a moment; the last when none is.
    type("g");
    type("1998-07-04T00:02");
    key(KEY_ENTER);
    check([] { EXPECT_EQ(highlighted(), 2); });
    type("g");
    type("1999");
    key(KEY_ENTER);
    check([] { EXPECT_EQ(highlighted(), 6); });
    type("g");
    type("1998-07-04T00:00:01");
    key(KEY_ENTER);
    check([] { EXPECT_EQ(highlighted(), 1); });
    type("g");
    type("July");
    key(KEY_ENTER);
    check([] { EXPECT_EQ(textAt(11, 21, 16), " Bad date: July "); });
    key(KEY_ESC);
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Filtering, WideScreensShowTheYearAndTheSessionsDetails) {
    struct Case {
        int columns;
        bool wide;
    } cases[] = {{80, false}, {99, false}, {100, true}, {160, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        startScreen(25, c.columns);
        Log log = mixedLog();
        addFile("a.vlg", &log);
        check([&] {
            // The last session, Out n5: EMSI, Hydra, 60 seconds, nothing moved.
            std::string line = rowText(listRow(4)).substr(1);
            std::string spec =
                " Jul  4 00:06:00 \xB3 Out  \xB3 00:01:00 \xB3 2:5020/5        \xB3 "
                "       0 \xB3        0 ";
            EXPECT_EQ(line.substr(0, spec.size()), spec);
            std::string rest = line.substr(spec.size());
            std::string wide =
                "\xB3 1998 \xB3 fidonet           \xB3 EMSI   \xB3 Hydra   \xB3 "
                "       0 ";
            if (c.wide) {
                EXPECT_EQ(rest.substr(0, std::min(rest.size() - 1, wide.size())),
                          wide.substr(0, std::min(rest.size() - 1, wide.size())));
                EXPECT_NE(rowText(1).find(" Year "), std::string::npos);
            } else {
                EXPECT_EQ(rest.find_first_not_of(' ', 0), rest.size() - 1);  // the frame
                EXPECT_EQ(rowText(1).find(" Year "), std::string::npos);
            }
        });
        key(KEY_ESC);
        EXPECT_EQ(run(), 0);
    }
}

TEST_F(Filtering, TheSummarySumsWhatTheFilterLetsThroughAndSaysSo) {
    setFilter("in");
    key(KEY_CTRL_HOME);
    type("e");  // no problem among the In sessions
    key(KEY_ESC);
    key(KEY_F2);
    type("g");
    type("1998-07-04T00:04");  // the Err record is not shown: none is at or after it but n4
    key(KEY_ENTER);
    check([] { EXPECT_EQ(highlightedTime(), "00:05:00"); });
    key(KEY_F2);
    type("s");  // on In n4
    check([] {
        std::string all;
        for (int r = 0; r < 25; ++r) all += rowText(r) + "\n";
        EXPECT_NE(all.find("2:5020/4@fidonet [in]"), std::string::npos) << all;
        EXPECT_NE(all.find("Sessions     : 1 (1 in, 0 out)"), std::string::npos) << all;
    });
    key(KEY_ESC);
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

}  // namespace
