// The main list's command table: the keys, the key bar's labels and the actions of the
// viewer's commands in one place.
#include "viewer/commands.h"

#include <cstring>
#include <iterator>

#include "viewer/chart.h"
#include "viewer/details.h"
#include "viewer/filelist.h"
#include "viewer/filtering.h"
#include "viewer/keylist.h"
#include "viewer/mergeview.h"
#include "viewer/search.h"
#include "viewer/session.h"
#include "viewer/summary.h"
#include "viewer/viewerstate.h"

namespace {

// Returning false is what ends the session: actOnKey passes the result of act straight on. The
// other actions here return true whatever came of their work, so a command that found nothing to
// do leaves the list running. They take a ViewerState and a KeyCode, used or not, to fit the act
// pointer of Command.
bool endSession(ViewerState&, KeyCode) {
    return false;
}

bool details(ViewerState& viewer, KeyCode) {
    showDetails(viewer);
    return true;
}

bool help(ViewerState&, KeyCode) {
    showHelp();
    return true;
}

bool keyList(ViewerState&, KeyCode) {
    showKeyList();
    return true;
}

bool filter(ViewerState& viewer, KeyCode) {
    switchFilter(viewer);
    return true;
}

// From the merged view, the next and previous log count from the highlighted record's.
bool nextLog(ViewerState& viewer, KeyCode) {
    const int files = viewer.fileTable.fileCount;
    const int shown = viewer.merged ? mergedViewLog(viewer) : viewer.currentFile;
    // Wraps past the last log: with 3 files and number 2 shown, 2 + 1 is not below 3, so file 0
    // comes next. With a single log the key does nothing.
    if (files > 1) showFile(viewer, shown + 1 < files ? shown + 1 : 0);
    return true;
}

bool previousLog(ViewerState& viewer, KeyCode) {
    const int files = viewer.fileTable.fileCount;
    const int shown = viewer.merged ? mergedViewLog(viewer) : viewer.currentFile;
    // Wraps the other way: from file 0 of 3 it goes to 3 - 1 = 2.
    if (files > 1) showFile(viewer, shown > 0 ? shown - 1 : files - 1);
    return true;
}

bool mergedView(ViewerState& viewer, KeyCode) {
    showMergedView(viewer);
    return true;
}

// One action serves all nine Alt+digit keys, so it has to work out the file from the key itself.
// That needs the codes of Alt+1 to Alt+9 to lie 0x100 apart in rising order: Alt+3 is 0x200 above
// Alt+1, which gives 2 + 1 = 3, and slot 2 is shown. A number above the count of files is ignored.
bool numberedLog(ViewerState& viewer, KeyCode key) {
    const int files = viewer.fileTable.fileCount;
    int fileNumber = ((key - KEY_ALT_1) >> 8) + 1;  // Alt-1 is file 1
    if (files > 1 && fileNumber <= files) showFile(viewer, fileNumber - 1);
    return true;
}

bool searchAhead(ViewerState& viewer, KeyCode) {
    searchForward(viewer);
    return true;
}

bool searchBack(ViewerState& viewer, KeyCode) {
    searchBackward(viewer);
    return true;
}

bool searchAgain(ViewerState& viewer, KeyCode) {
    repeatSearch(viewer);
    return true;
}

bool searchAgainReversed(ViewerState& viewer, KeyCode) {
    repeatSearchReversed(viewer);
    return true;
}

bool reload(ViewerState& viewer, KeyCode) {
    openCurrentLog(viewer);
    return true;
}

bool follow(ViewerState& viewer, KeyCode) {
    toggleFollowing(viewer);
    return true;
}

bool followedChange(ViewerState& viewer, KeyCode) {
    showFollowedChange(viewer);
    return true;
}

bool selectLog(ViewerState& viewer, KeyCode) {
    // Taken before chooseFile runs, because the choice can change currentFile; the comparison
    // afterwards needs the old number.
    int shown = viewer.currentFile;
    chooseFile(viewer);
    // Another file was opened: what was followed is no longer on show.
    if (viewer.currentFile != shown) stopFollowing(viewer);
    return true;
}

bool summary(ViewerState& viewer, KeyCode) {
    showSummary(viewer);
    return true;
}

bool chart(ViewerState& viewer, KeyCode) {
    showChart(viewer);
    return true;
}

bool setFilter(ViewerState& viewer, KeyCode) {
    promptFilter(viewer);
    return true;
}

bool nextProblem(ViewerState& viewer, KeyCode) {
    // The sign gives the direction: 1 looks towards later rows of the list, -1 towards earlier
    // ones.
    goToProblem(viewer, 1);
    return true;
}

bool previousProblem(ViewerState& viewer, KeyCode) {
    goToProblem(viewer, -1);
    return true;
}

bool goToWhen(ViewerState& viewer, KeyCode) {
    goToDate(viewer);
    return true;
}

// Makes the table's code for a plain character: 'h' (0x68) becomes 0x40000068. The cast to
// unsigned char keeps a char with its high bit set from being sign-extended over the bits above
// the low byte, ANY_SCAN among them.
constexpr KeyCode character(char c) {
    return ANY_SCAN | static_cast<unsigned char>(c);
}

using enum BarPlane;

// Keys left out of a row are 0 and match nothing. A row without barSlot stays off the key bar; one
// with it must have a label of LABEL_WIDTH characters, padded with spaces as "Info  " is, since
// exactly that many bytes are copied. Rows may share a slot only on different planes, as the three
// F7 searches do, or the later label overwrites the earlier. If a code stood in two rows, the
// first would take it.
const Command COMMANDS[] = {
    {.keys = {KEY_TAB, KEY_ENTER, KEY_F3, KEY_CLICK},
     .keyNames = "Tab, Enter, F3",
     .act = details,
     .help = "details of the session, or the version of a version record",
     .barSlot = 2,
     .label = "Info  "},
    {.keys = {KEY_F1},
     .keyNames = "F1",
     .act = help,
     .help = "help",
     .barSlot = 0,
     .label = "Help  "},
    {.keys = {character('h'), character('H')},
     .keyNames = "h, H",
     .act = keyList,
     .help = "this list of keys"},
    {.keys = {KEY_F2},
     .keyNames = "F2",
     .act = filter,
     .help = "sessions only / all records",
     .barSlot = 1,
     .label = "ShwAll",
     .labelShowsAll = "Filter"},
    {.keys = {KEY_F7},
     .keyNames = "F7",
     .act = searchAhead,
     .help = "search forward",
     .barSlot = 6,
     .label = "SchFwd"},
    {.keys = {KEY_ALT_F7},
     .keyNames = "Alt+F7",
     .act = searchBack,
     .help = "search backward",
     .barSlot = 6,
     .barPlane = Alt,
     .label = "SchBck"},
    {.keys = {KEY_SHIFT_F7},
     .keyNames = "Shift+F7",
     .act = searchAgain,
     .help = "repeat the last search",
     .barSlot = 6,
     .barPlane = Shift,
     .label = "RepSch"},
    {.keys = {character('/')}, .keyNames = "/", .act = searchAhead, .help = "search forward"},
    {.keys = {character('?')}, .keyNames = "?", .act = searchBack, .help = "search backward"},
    {.keys = {character('n')},
     .keyNames = "n",
     .act = searchAgain,
     .help = "repeat the last search in its direction"},
    {.keys = {character('N')},
     .keyNames = "N",
     .act = searchAgainReversed,
     .help = "repeat the last search in the other direction"},
    {.keys = {character('s'), character('S')},
     .keyNames = "s, S",
     .act = summary,
     .help = "traffic summary of the session's address, or of the whole log"},
    {.keys = {character('c'), character('C')},
     .keyNames = "c, C",
     .act = chart,
     .help = "traffic chart over time; h in it: the busy hours of the week"},
    {.keys = {character('&')},
     .keyNames = "&",
     .act = setFilter,
     .help = "filter: addresses, in/out, types, since:/until:, dur, bytes, cps, problem"},
    {.keys = {character('e')},
     .keyNames = "e",
     .act = nextProblem,
     .help = "next record that tells of a problem"},
    {.keys = {character('E')},
     .keyNames = "E",
     .act = previousProblem,
     .help = "previous record that tells of a problem"},
    {.keys = {character('g')}, .keyNames = "g", .act = goToWhen, .help = "go to a date or time"},
    {.keys = {KEY_F6, KEY_RIGHT},
     .keyNames = "F6, Right",
     .act = nextLog,
     .help = "next log",
     .barSlot = 5,
     .label = "Next  "},
    {.keys = {KEY_ALT_F6, KEY_LEFT},
     .keyNames = "Alt+F6, Left",
     .act = previousLog,
     .help = "previous log",
     .barSlot = 5,
     .barPlane = Alt,
     .label = "Prev  "},
    {.keys = {KEY_ALT_1, KEY_ALT_2, KEY_ALT_3, KEY_ALT_4, KEY_ALT_5, KEY_ALT_6, KEY_ALT_7,
              KEY_ALT_8, KEY_ALT_9},
     .keyNames = "Alt+1 … Alt+9",
     .act = numberedLog,
     .help = "log 1 … 9"},
    {.keys = {KEY_ALT_F3, KEY_ALT_0},
     .keyNames = "Alt+F3, Alt+0",
     .act = selectLog,
     .help = "choose a log from a list",
     .barSlot = 2,
     .barPlane = Alt,
     .label = "Select"},
    {.keys = {character('M')},
     .keyNames = "M",
     .act = mergedView,
     .help = "all the logs merged into one list in time order"},
    {.keys = {KEY_F9},
     .keyNames = "F9",
     .act = reload,
     .help = "reload: show what was appended since",
     .barSlot = 8,
     .label = "ReLoad"},
    {.keys = {KEY_LOWER_F, KEY_UPPER_F},
     .keyNames = "f, F",
     .act = follow,
     .help = "follow the log as it grows"},
    {.keys = {KEY_LOG_CHANGED},
     .keyNames = nullptr,
     .act = followedChange,
     .help = "the followed log changed"},
    // KEY_FAILED: the keyboard is gone for good (the terminal hung up); end rather than spin.
    {.keys = {KEY_ESC, KEY_F10, KEY_ALT_X, KEY_LOWER_Q, KEY_UPPER_Q, KEY_CTRL_C, KEY_FAILED},
     .keyNames = "Esc, F10, Alt+X, q, Q, Ctrl+C",
     .act = endSession,
     .help = "exit",
     .barSlot = 9,
     .label = "Exit  "},
};

// A plain keystroke of character c, whatever scan code came with it.
bool isCharacterKey(KeyCode key, KeyCode c) {
    // The range test comes first so that negative codes and those above 16 bits are never taken
    // for characters by their low byte alone. A key of 0x2368 matches c = 0x68, and so does
    // 0x0068.
    return key >= 0 && key <= 0xFFFF && (key & 0xFF) == c;
}

}  // namespace

const Command* commandTable(size_t& count) {
    count = std::size(COMMANDS);
    return COMMANDS;
}

// Two passes over the whole table, so that an exact code in a late row wins over a character match
// in an earlier one.
const Command* findCommand(KeyCode key) {
    for (const Command& command : COMMANDS) {
        for (KeyCode code : command.keys) {
            // Without the test for 0, a key of 0 would match the unused places of the first short
            // row.
            if (code != 0 && code == key) return &command;
        }
    }
    for (const Command& command : COMMANDS) {
        for (KeyCode code : command.keys) {
            // The test for code > 0 is needed because a small negative number, such as -1, has the
            // ANY_SCAN bit set too. Masking that bit off leaves the bare character to compare with
            // the key's low byte.
            if (code > 0 && (code & ANY_SCAN) != 0 && isCharacterKey(key, code & ~ANY_SCAN)) {
                return &command;
            }
        }
    }
    return nullptr;
}

bool actOnKey(ViewerState& viewer, KeyCode key) {
    const Command* command = findCommand(key);
    // The null test must stand first, as it guards the call through command; a key without a row
    // gives true and the session goes on.
    return command == nullptr || command->act(viewer, key);
}

namespace {

// Builds one full set of labels: each plane is first blanked, then each row with a place on the
// bar writes its label over the blanks. Slots no row claims stay as spaces.
KeyBarLabels makeKeyBarLabels(bool showAll) {
    KeyBarLabels labels{};
    for (auto& plane : labels.planes) {
        std::memset(plane.data(), ' ', BAR_SLOTS * LABEL_WIDTH);
        // The extra byte of each plane, index 60, ends the text, so the labels can be read as one
        // string.
        plane[BAR_SLOTS * LABEL_WIDTH] = '\0';
    }
    for (const Command& command : COMMANDS) {
        if (command.barSlot == NO_BAR_SLOT) continue;
        const char* label =
            showAll && command.labelShowsAll != nullptr ? command.labelShowsAll : command.label;
        // The plane's number is its index in planes, so the order of BarPlane fixes the order of
        // the sets. Within a plane the slot counts in labels: F7 is slot 6 and starts at byte 36.
        char* place = labels.planes[static_cast<size_t>(command.barPlane)].data() +
                      command.barSlot * LABEL_WIDTH;
        // Copies without a terminator, which would otherwise blot out the start of the next label.
        std::memcpy(place, label, LABEL_WIDTH);
    }
    return labels;
}

}  // namespace

const KeyBarLabels& keyBarLabels(bool showAll) {
    // Both sets are built on the first call, whichever is asked for; being static, they keep the
    // returned reference valid afterwards.
    static const KeyBarLabels sessionsOnly = makeKeyBarLabels(false);
    static const KeyBarLabels allRecords = makeKeyBarLabels(true);
    return showAll ? allRecords : sessionsOnly;
}
