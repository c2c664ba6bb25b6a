// The viewer session: start-up and end, opening a log for display, and the loop that runs
// the list of records and acts on the key that ends each run.
#include "viewer/session.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "input/filewatch.h"
#include "input/mouse.h"
#include "log/logindex.h"
#include "log/logsource.h"
#include "log/merge.h"
#include "log/packed.h"
#include "log/recordcache.h"
#include "platform/terminal.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "viewer/cmdline.h"
#include "viewer/commands.h"
#include "viewer/filelist.h"
#include "viewer/longwork.h"
#include "viewer/mergeview.h"
#include "viewer/search.h"
#include "viewer/viewerstate.h"
#include "widgets/colours.h"
#include "widgets/keybar.h"
#include "widgets/listbrowser.h"
#include "widgets/messagebox.h"
#include "widgets/popup.h"

namespace {

ViewerState sessionState;
bool headerLineRefused = false;  // test seam: the header line's buffer can't be had

constexpr TextAttr TITLE_ATTR = 0x70;
constexpr TextAttr LIST_ATTR = 0x1B;
constexpr TextAttr HIGHLIGHT_ATTR = 0x70;

// "═" is byte 0xCD of code page 866.
constexpr char HEADER_TEMPLATE[] =
    "\xCD\xCD\xCD\xCD\xCD Date \xCD\xCD\xCD\xCD\xCD\xCD Type \xCD\xCD\xCD Time \xCD\xCD\xCD\xCD"
    " Address \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD Sent \xCD\xCD\xCD Receive \xCD\xCD";
static_assert(sizeof HEADER_TEMPLATE - 1 == 76);

// Screens of this many columns and more show the wide columns behind each line.
constexpr int WIDE_SCREEN_COLUMNS = 100;

// The names of the wide columns in the header line: each at the index where it begins,
// over its column (the header's index i stands over the line's character i + 1).
struct HeaderWord {
    int at;
    const char* name;
};
constexpr HeaderWord WIDE_HEADER_WORDS[] = {
    {77, "Year"}, {88, "Domain"}, {103, "Hands"}, {113, "Proto"}, {126, "CPS"}};

// c - 4 characters on a screen of c columns: the template cut, or widened with "═", and on
// a wide screen the names of the wide columns in it. A new buffer replaces the old one;
// without memory for it the old one stays.
bool buildHeaderLine(ViewerState& viewer) {
    char* headerLine =
        headerLineRefused
            ? nullptr
            : static_cast<char*>(std::malloc(static_cast<size_t>(viewer.screenColumns)));
    if (headerLine == nullptr) return false;
    std::free(viewer.headerLine);
    viewer.headerLine = headerLine;
    int length = viewer.screenColumns - 4;
    if (length < 0) length = 0;
    int fromTemplate = length < 76 ? length : 76;
    std::memcpy(headerLine, HEADER_TEMPLATE, static_cast<size_t>(fromTemplate));
    std::memset(headerLine + fromTemplate, 0xCD, static_cast<size_t>(length - fromTemplate));
    headerLine[length] = '\0';
    if (viewer.screenColumns >= WIDE_SCREEN_COLUMNS) {
        // The merged view's column of the log's name comes first, the others behind it.
        const HeaderWord logWord{WIDE_HEADER_WORDS[0].at, "Log"};
        const int shift = viewer.merged ? static_cast<int>(LOG_COLUMN_SIZE) : 0;
        for (int i = viewer.merged ? -1 : 0; i < static_cast<int>(std::size(WIDE_HEADER_WORDS));
             ++i) {
            const HeaderWord& word = i < 0 ? logWord : WIDE_HEADER_WORDS[i];
            const int at = i < 0 ? word.at : word.at + shift;
            int size = static_cast<int>(std::strlen(word.name));
            if (at + size + 1 > length) break;
            headerLine[at - 1] = ' ';
            std::memcpy(headerLine + at, word.name, static_cast<size_t>(size));
            headerLine[at + size] = ' ';
        }
    }
    return true;
}

constexpr char FOLLOWING_MARK[] = " (following)";
constexpr size_t FILTER_MARK_SIZE = FILTER_TEXT_SIZE + 3;  // " [", the words, "]"

// A name wider than the screen shows its last part: the file's own name is at the end.
void drawTitleLine(const ViewerState& viewer) {
    const int screenColumns = viewer.screenColumns;
    fillAttr(TITLE_ATTR, 0, 0, screenColumns);
    for (int column = 0; column < screenColumns; ++column) writeString(0, column, " ");
    char shown[FILE_NAME_SIZE + FILTER_MARK_SIZE + sizeof FOLLOWING_MARK];
    int length = putViewName(viewer, shown);
    if (viewer.log.filter.active) {
        length += std::snprintf(shown + length, FILTER_MARK_SIZE, " [%s]", viewer.log.filter.text);
    }
    if (viewer.following) {
        std::memcpy(shown + length, FOLLOWING_MARK, sizeof FOLLOWING_MARK - 1);
        length += static_cast<int>(sizeof FOLLOWING_MARK - 1);
    }
    const char* name = shown;
    if (length > screenColumns) {
        name += length - screenColumns;
        length = screenColumns;
    }
    int column = screenColumns / 2 - (length + 1) / 2;
    if (column < 0) column = 0;
    writeChars(0, column, name, length);
}

void closeLog(ViewerState& viewer) {
    closeOpenLog(viewer.log);
    releaseRecordIndex(viewer.log);
    closeMergedLogs(viewer);
}

// The main list's line callback: the line of the log on show, with the wide columns behind
// it on a wide screen.
const char* getListLine(int n) {
    ViewerState& viewer = sessionState;
    const bool merged = viewer.merged;
    const char* line = merged ? mergedListLine(viewer.merge, n) : listLine(viewer.log, n);
    if (viewer.screenColumns < WIDE_SCREEN_COLUMNS || line[0] == '\0') return line;
    static char wideLine[LIST_LINE_SIZE + LOG_COLUMN_SIZE + WIDE_COLUMNS_SIZE];
    size_t length = std::strlen(line);
    std::memcpy(wideLine, line, length);
    char* end = wideLine + length;
    if (merged) end = putLogColumn(end, viewer, viewer.merge.currentLog);
    const LogRecord& record = merged ? viewer.merge.currentRecord : viewer.log.currentRecord;
    *putWideColumns(end, record.bytes, merged ? viewer.merge.listDay : viewer.log.listDay) = '\0';
    return wideLine;
}

// Why following could not start, by the errno its watch left.
const char* cantFollowText(int error) {
    if (error == EMFILE || error == ENFILE) return " Can't follow: too many open files ";
    if (error == EAGAIN || error == ENOMEM) return " Can't follow: not enough memory ";
    return " Can't follow ";
}

// The key bar's look at the followed log, between its polls of the keyboard.
KeyCode followedLogChanged() {
    return takeFileChange() ? KEY_LOG_CHANGED : 0;
}

// ---- the layout ------------------------------------------------------------------------

// The main list on a screen of the layout's size. The layout needs five rows and three
// columns; smaller screens still get a list of one line, whatever of it falls off the
// screen is not drawn.
ListBrowser mainList(const ViewerState& viewer) {
    int listHeight = viewer.screenRows - 4 > 0 ? viewer.screenRows - 4 : 1;
    int listWidth = viewer.screenColumns - 2 > 0 ? viewer.screenColumns - 2 : 1;
    return ListBrowser{.frame = {1, 0, listHeight, listWidth},
                       .normalAttr = LIST_ATTR,
                       .highlightAttr = HIGHLIGHT_ATTR,
                       .title = viewer.headerLine,
                       .count = listCount(viewer),
                       .lineText = getListLine,
                       .redrawFrame = false};
}

// The layout follows the screen: its size is asked for again at every layout.
void takeScreenSize(ViewerState& viewer) {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    bool newWidth = columns != viewer.screenColumns;
    viewer.screenRows = rows;
    viewer.screenColumns = columns;
    if (newWidth) buildHeaderLine(viewer);
}

// The whole screen at its present size: the title line, the list in its frame with the
// header line as title and the highlight where the window allows, the key bar. The
// bottom layer of the screen: drawn at start-up, for every log opened, and after every
// change of the screen's size, beneath the pop-ups open then.
void drawLayout(ViewerState* const& layoutOf) {
    ViewerState& viewer = *layoutOf;
    takeScreenSize(viewer);
    drawTitleLine(viewer);
    FileSlot& slot = listSlot(viewer);
    drawList(mainList(viewer), {slot.currentIndex, slot.topIndex});
    // The key bar's row may have held anything before: the old layout's lines.
    int barRow = viewer.screenRows - 1;
    writeCells(static_cast<uint16_t>(keyBarLabelAttr << 8 | ' '), barRow, 0, viewer.screenColumns);
    redrawKeyBar();
}

// At the end: the pipes too, with what was read from them.
void closeLogs(ViewerState& viewer) {
    closeLog(viewer);
    releaseMergedLog(viewer.merge);
    for (PipeCopy& copy : viewer.pipeCopies) releasePipeCopy(copy);
}

// ---- reading a log while " Wait... " is up --------------------------------------------

constexpr int MESSAGE_ROW = 10;
constexpr int MESSAGE_COLUMN = 30;

// " Can't read NAME ", the name as the file list shows it, and for each file whether it
// was said since the file was last read.
char unreadableMessage[FILE_LINE_WIDTH + 16];
std::array<bool, MAX_LOG_FILES> unreadableSaid = {};

// What the keys typed during a read or scan decided: Esc stops it, a keyboard that is
// gone stops it and ends the session; other keys are kept for the list.
struct ScanKeys {
    ViewerState* viewer;
    bool stopped;
    bool keyboardGone;
};

bool keepScanningUntilEsc(void* context) {
    ScanKeys& keys = *static_cast<ScanKeys*>(context);
    ViewerState& viewer = *keys.viewer;
    updateWaitBox();
    while (peekKey() != 0) {
        // As many as the key queue takes back (one of its slots stays free); the rest wait
        // in the keyboard and reach the list behind them, unread here.
        if (viewer.typedAheadCount == KEY_QUEUE_SLOTS - 1) return true;
        KeyCode key = getKeyHook();
        if (key == KEY_ESC) keys.stopped = true;
        if (key == KEY_FAILED) keys.keyboardGone = true;
        if (keys.stopped || keys.keyboardGone) return false;
        viewer.typedAhead[static_cast<size_t>(viewer.typedAheadCount++)] = key;
    }
    return true;
}

// The keys typed while the log was read, in their order, for the list.
void giveTypedKeysBack(ViewerState& viewer) {
    for (int k = 0; k < viewer.typedAheadCount; ++k) {
        pushKeyBack(viewer.typedAhead[static_cast<size_t>(k)]);
    }
    viewer.typedAheadCount = 0;
}

// What an indexing has to say, or null. Esc while the bytes were still being read into
// memory stopped the reading, else the indexing.
const char* indexMessage(const IndexResult& result, const ScanKeys& keys,
                         bool readingStopped = false) {
    if (keys.stopped) return readingStopped ? " Reading stopped " : " Indexing stopped ";
    if (result.end == IndexEnd::NoMemory) return " Not enough memory ";
    if (result.end == IndexEnd::OffsetLimit) return " Log larger than 4 GiB: shown up to there ";
    return nullptr;
}

// Reads the current file's log (a pipe or packed log into memory first) and indexes it, or
// takes over the index begun ahead; returns what the opening has to say, or null.
const char* readCurrentLog(ViewerState& viewer, LogKind kind, FileSlot& slot, ScanKeys& keys) {
    const ScanControl control{keepScanningUntilEsc, &keys, nullptr, waitBoxProgress()};
    const char* message = nullptr;
    const size_t file = static_cast<size_t>(viewer.currentFile);
    LogReading reading = readOpenedLog(viewer.log, kind, viewer.origins.logs[file],
                                       viewer.pipeCopies[file], wholeLogLimit(), control);
    // The index's share done counts its own bytes.
    if (control.progress != nullptr) restartProgress(*control.progress);
    if (reading.noMemory) message = " Not enough memory ";
    if (reading.damaged) message = " Packed log damaged: shown up to there ";
    const bool readingStopped = keys.stopped;
    // After Esc, what a pipe sent is indexed all the same: it is in memory already.
    IndexResult result = indexAheadRunning(viewer.log)
                             ? finishIndexAhead(viewer.log, control)
                             : indexOpenLog(viewer.log, keys.stopped ? ScanControl{} : control);
    if (result.refound != NO_REFOUND_INDEX) slot.currentIndex = result.refound;
    const char* said = indexMessage(result, keys, readingStopped);
    return said != nullptr ? said : message;
}

// After a read: a keyboard gone ends the session at the list's next key; else what the read
// has to say is shown over the list, or the keys typed meanwhile go to it.
void settleRead(ViewerState& viewer, const ScanKeys& keys, const char* message) {
    if (keys.keyboardGone) {
        // Nothing more can be said: the list's next key ends the session.
        viewer.typedAheadCount = 0;
        pushKeyFront(KEY_FAILED);
    } else if (message != nullptr) {
        viewer.openingMessage = message;  // shown over the new list
    } else {
        giveTypedKeysBack(viewer);
    }
}

// The log just opened (at start-up, maybe opened and indexed ahead) read and indexed
// under " Wait... ", and what its opening found.
void showOpenedLog(ViewerState& viewer, LogKind kind) {
    FileSlot& slot = viewer.fileTable.slots[viewer.currentFile];
    viewer.openingMessage = nullptr;
    viewer.typedAheadCount = 0;
    if (kind != LogKind::Unreadable) {
        unreadableSaid[static_cast<size_t>(viewer.currentFile)] = false;
        openWaitBox(" Wait... ");
        ScanKeys keys{&viewer, false, false};
        const char* message = readCurrentLog(viewer, kind, slot, keys);
        closeWaitBox();
        settleRead(viewer, keys, message);
    } else {
        // The remembered record belonged to this file; another file must not inherit it.
        viewer.log.rememberedOffset = NO_REMEMBERED_OFFSET;
        // An empty list alone would look like an empty log: said once, until the file
        // can be read again, not at every reload or switch of the filter.
        bool& said = unreadableSaid[static_cast<size_t>(viewer.currentFile)];
        if (!said) {
            said = true;
            std::snprintf(unreadableMessage, sizeof unreadableMessage, " Can't read %s ",
                          fileLine(viewer.fileTable, viewer.currentFile));
            viewer.openingMessage = unreadableMessage;
        }
    }
    if (slot.currentIndex == -1) {
        slot.currentIndex = viewer.log.recordCount;
        slot.topIndex = viewer.log.recordCount;
    }
    emptyRecordCache(viewer.log.recordCache);
    viewer.fullRedraw = true;
}

// An append this large is read under " Wait... " (and Esc stops it); a smaller one is read
// before a frame could show the box.
constexpr uint64_t WAIT_BOX_APPEND_BYTES = 64 << 20;

// What was appended to the followed log added to its list: only the new bytes are read.
void showAppended(ViewerState& viewer) {
    OpenLog& log = viewer.log;
    viewer.openingMessage = nullptr;
    viewer.typedAheadCount = 0;
    const int before = log.recordCount;
    const bool large = logByteCount(log) - log.reach.position >= WAIT_BOX_APPEND_BYTES;
    if (large) openWaitBox(" Wait... ");
    ScanKeys keys{&viewer, false, false};
    IndexResult result = indexAppended(log, ScanControl{keepScanningUntilEsc, &keys});
    if (large) closeWaitBox();
    settleRead(viewer, keys, indexMessage(result, keys));
    emptyCacheWindowsPast(log.recordCache, log.recordCount < before ? 0 : before);
    viewer.fullRedraw = true;
}

// Every log of the table read and indexed as one is (pipes and packed logs into memory
// first), with the view's choice of records, then merged; returns what the opening has to
// say, or null. After Esc, the logs not yet read stay empty, and the rest is merged.
const char* readMergedLogs(ViewerState& viewer, ScanKeys& keys) {
    const ScanControl control{keepScanningUntilEsc, &keys, nullptr, waitBoxProgress()};
    const char* message = nullptr;
    const int count = viewer.fileTable.fileCount;
    OpenLog* logs[MAX_LOG_FILES];
    bool readingStopped = false;
    for (int i = 0; i < count; ++i) {
        OpenLog& log = viewer.mergedLogs[static_cast<size_t>(i)];
        logs[i] = &log;
        log.showAll = viewer.log.showAll;
        log.filter = viewer.log.filter;
        if (keys.stopped || keys.keyboardGone) continue;
        if (control.progress != nullptr) restartProgress(*control.progress);
        const LogOrigin& origin = viewer.origins.logs[i];
        PipeCopy& copy = viewer.pipeCopies[static_cast<size_t>(i)];
        LogReading reading = readOpenedLog(log, openLogOrigin(log, origin, copy), origin, copy,
                                           wholeLogLimit(), control);
        if (reading.noMemory) message = " Not enough memory ";
        if (reading.damaged) message = " Packed log damaged: shown up to there ";
        readingStopped = keys.stopped;
        if (control.progress != nullptr) restartProgress(*control.progress);
        IndexResult result = indexOpenLog(log, keys.stopped ? ScanControl{} : control);
        if (result.end == IndexEnd::NoMemory) message = " Not enough memory ";
        if (result.end == IndexEnd::OffsetLimit) {
            message = " Log larger than 4 GiB: shown up to there ";
        }
    }
    // The merge takes a moment: it is not stopped, so that what was read shows.
    if (control.progress != nullptr) restartProgress(*control.progress);
    const ScanControl merging{nullptr, nullptr, nullptr, control.progress};
    if ((viewer.merge.recordCache.storage == nullptr && !allocateMergedCache(viewer.merge)) ||
        mergeLogs(viewer.merge, logs, count, merging) == MergeEnd::NoMemory) {
        message = " Not enough memory ";
    }
    if (keys.stopped) message = readingStopped ? " Reading stopped " : " Indexing stopped ";
    return message;
}

// The merged view opened: its logs read and merged under " Wait... ".
void showMergedLogs(ViewerState& viewer) {
    viewer.openingMessage = nullptr;
    viewer.typedAheadCount = 0;
    closeOpenLog(viewer.log);
    releaseRecordIndex(viewer.log);
    closeMergedLogs(viewer);
    openWaitBox(" Wait... ");
    ScanKeys keys{&viewer, false, false};
    const char* message = readMergedLogs(viewer, keys);
    closeWaitBox();
    settleRead(viewer, keys, message);
    FileSlot& slot = viewer.mergedSlot;
    if (slot.currentIndex == -1) {
        slot.currentIndex = viewer.merge.recordCount;
        slot.topIndex = viewer.merge.recordCount;
    }
    nameLogColumns(viewer);
    buildHeaderLine(viewer);
    viewer.fullRedraw = true;
}

// ---- start-up and end ----------------------------------------------------------------

// One step of the start-up: start returns EXIT_OK or the exit code to end with, and leaves
// nothing behind when it fails; undo takes back what start set up.
struct StartStep {
    int (*start)(ViewerState& viewer);
    void (*undo)(ViewerState& viewer);
};

int allocateCache(ViewerState& viewer) {
    if (allocateRecordCache(viewer.log.recordCache)) return EXIT_OK;
    std::puts("Not enough memory!");
    return EXIT_NO_MEMORY;
}
void releaseCache(ViewerState& viewer) {
    releaseRecordCache(viewer.log.recordCache);
}

int takeTerminal(ViewerState& viewer) {
    if (!viewer.startsTerminal) return EXIT_OK;
    std::string error;
    if (platform::terminalStart(error)) return EXIT_OK;
    std::fprintf(stderr, "%s\n", error.c_str());
    return EXIT_NO_TERMINAL;
}
void giveTerminalBack(ViewerState& viewer) {
    if (viewer.startsTerminal) platform::terminalStop();
}

// Without a mouse the viewer works from the keyboard alone: this step can't fail.
int startMouse(ViewerState&) {
    openMouse();
    pollMouse();
    return EXIT_OK;
}
// Comes before the terminal is given back: the mouse reader must not outlive it.
void stopMouse(ViewerState&) {
    closeMouse();
}

// The whole screen is the first saved region: closing it gives the user's screen back.
int saveScreen(ViewerState& viewer) {
    int colours = 0;
    getScreenSize(&viewer.screenRows, &viewer.screenColumns, &colours);
    openRegion(0, 0, viewer.screenRows, viewer.screenColumns);
    return EXIT_OK;
}
void restoreScreen(ViewerState&) {
    closeRegion();
}

// The first log, when its name leads to a regular file, is opened here and indexed on
// threads of its own while the terminal is taken, so that the two overlap (over a slow
// line the terminal's answers alone take a while). A pipe waits until the " Wait... " box
// can be shown and Esc read. This step can't fail: without the early start the log is
// opened later, as every other one.
int beginFirstLog(ViewerState& viewer) {
    viewer.currentFile = 0;
    if (viewer.merged) return EXIT_OK;
    const char* name = viewer.origins.logs[0].path;
    if (viewer.origins.logs[0].member == NOT_A_MEMBER && namesRegularFile(name) &&
        openLog(viewer.log, name, viewer.pipeCopies[0]) == LogKind::File &&
        startIndexAhead(viewer.log)) {
        return EXIT_OK;
    }
    closeLogs(viewer);  // a name that led elsewhere meanwhile is looked at again
    return EXIT_OK;
}
void dropFirstLog(ViewerState& viewer) {
    cancelIndexAhead(viewer.log);
    closeLogs(viewer);
}

int prepareList(ViewerState& viewer) {
    resetSearch(viewer);
    keyBarKeyAttr = 0x07;
    keyBarLabelAttr = 0x30;
    return buildHeaderLine(viewer) ? EXIT_OK : EXIT_NO_HEADER_MEMORY;
}
void releaseHeaderLine(ViewerState& viewer) {
    std::free(viewer.headerLine);
    viewer.headerLine = nullptr;
}

// A log that can't be opened is an empty list: this step can't fail.
int openFirstLog(ViewerState& viewer) {
    if (indexAheadRunning(viewer.log)) {
        showOpenedLog(viewer, LogKind::File);
    } else {
        openCurrentLog(viewer);
    }
    return EXIT_OK;
}

// In the order they are taken; undone in the reverse order.
constexpr StartStep START_STEPS[] = {
    {allocateCache, releaseCache},     // first: its failure prints a line on standard output
    {beginFirstLog, dropFirstLog},     // a regular file's index, begun ahead
    {takeTerminal, giveTerminalBack},  // the real terminal, when the program entry asks
    {startMouse, stopMouse},           // the mouse reader thread
    {saveScreen, restoreScreen},       // the user's screen, given back at the end
    {prepareList, releaseHeaderLine},  // the search, the key bar's colours, the header
    {openFirstLog, closeLogs},         // the first file, opened and indexed, or its index
                                       // taken over
};
constexpr int START_STEP_COUNT = static_cast<int>(std::size(START_STEPS));

// The main loop: one run of the list per pass, then the command of the key that ended it.
void runCommands(ViewerState& viewer) {
    ViewerState* const layoutOf = &viewer;
    openPopup(drawLayout, layoutOf);
    viewer.fullRedraw = false;
    for (;;) {
        if (viewer.fullRedraw) drawLayout(layoutOf);
        FileSlot& slot = listSlot(viewer);
        getKeyHook = viewer.listKeyReader;
        KeyCode key = browseList(mainList(viewer), {slot.currentIndex, slot.topIndex});
        getKeyHook = viewer.defaultKeyReader;
        // A new size: the screen is laid out anew as at start-up, the position kept.
        viewer.fullRedraw = key == KEY_RESIZE;
        if (key == KEY_RESIZE) continue;
        if (!actOnKey(viewer, key)) break;
    }
    stopFollowing(viewer);
    closeLayer();
}

}  // namespace

void stopFollowing(ViewerState& viewer) {
    if (!viewer.following) return;
    viewer.following = false;
    keyBarIdleCheck = nullptr;
    stopFileWatch();
}

void toggleFollowing(ViewerState& viewer) {
    if (viewer.following) {
        stopFollowing(viewer);
    } else if (viewer.merged) {
        // Every log is looked at: whichever changes, all are read again.
        viewer.following = true;
        watchMergedLogs(viewer);
        keyBarIdleCheck = mergedLogsChanged;
    } else if (startFileWatch(viewer.origins.logs[viewer.currentFile].path)) {
        viewer.following = true;
        keyBarIdleCheck = followedLogChanged;
    } else {
        messageBox(MESSAGE_ROW, MESSAGE_COLUMN, "%s", cantFollowText(errno));
    }
    drawTitleLine(viewer);
}

void showFollowedChange(ViewerState& viewer) {
    if (!viewer.following) return;
    FileSlot& slot = listSlot(viewer);
    bool onLast = slot.currentIndex >= listCount(viewer) - 1;
    if (viewer.merged) {
        openCurrentLog(viewer);  // every log read again
    } else {
        switch (classifyLogChange(viewer.log, slot.name)) {
            case LogChange::PastLimit:
                return;  // nothing behind the limit is shown, and that was said at the opening
            case LogChange::Grown:
                showAppended(viewer);
                break;
            case LogChange::Other:
                openCurrentLog(viewer);
                // A followed log gone for a moment (rotated) shows empty without a word: a
                // message would hold the following up until a key.
                if (viewer.openingMessage == unreadableMessage) {
                    viewer.openingMessage = nullptr;
                    unreadableSaid[static_cast<size_t>(viewer.currentFile)] = false;
                }
                break;
        }
    }
    if (onLast && listCount(viewer) > 0) slot.currentIndex = listCount(viewer) - 1;
}

void showFile(ViewerState& viewer, int index) {
    if (index != viewer.currentFile || viewer.merged) stopFollowing(viewer);
    if (viewer.merged) {
        closeMergedLogs(viewer);
        viewer.merged = false;
        buildHeaderLine(viewer);
    }
    viewer.currentFile = index;
    openCurrentLog(viewer);
}

void showMergedView(ViewerState& viewer) {
    if (viewer.merged || viewer.fileTable.fileCount < 2) return;
    stopFollowing(viewer);
    viewer.merged = true;
    openCurrentLog(viewer);
}

void switchFilter(ViewerState& viewer) {
    viewer.log.showAll = !viewer.log.showAll;
    if (viewer.merged) {
        const MergedRecord highlighted = highlightedMergedRecord(viewer);
        openCurrentLog(viewer);
        highlightMergedRecord(viewer, highlighted);
        return;
    }
    const FileSlot& slot = viewer.fileTable.slots[viewer.currentFile];
    if (viewer.log.recordCount > 0 && slot.currentIndex >= 0 &&
        slot.currentIndex < viewer.log.recordCount) {
        viewer.log.rememberedOffset = viewer.log.recordIndex[slot.currentIndex];
    }
    openCurrentLog(viewer);
}

ViewerState& viewerState() {
    return sessionState;
}

void refuseHeaderLineMemory(bool refused) {
    headerLineRefused = refused;
}

void openCurrentLog(ViewerState& viewer) {
    if (viewer.merged) {
        showMergedLogs(viewer);
        return;
    }
    closeLog(viewer);
    const size_t file = static_cast<size_t>(viewer.currentFile);
    // The name is looked at afresh every time: it may lead somewhere else by now.
    LogKind kind = openLogOrigin(viewer.log, viewer.origins.logs[file], viewer.pipeCopies[file]);
    showOpenedLog(viewer, kind);
}

KeyCode keyBarHook() {
    ViewerState& viewer = viewerState();
    getKeyHook = viewer.defaultKeyReader;
    // The list of the log just opened is drawn: now is the time to say what its opening
    // found, before the keys typed meanwhile reach the list.
    if (viewer.openingMessage != nullptr) {
        const char* message = viewer.openingMessage;
        viewer.openingMessage = nullptr;
        KeyCode key = messageBox(MESSAGE_ROW, MESSAGE_COLUMN, "%s", message);
        if (key == KEY_FAILED) {
            getKeyHook = viewer.listKeyReader;
            return KEY_FAILED;
        }
        giveTypedKeysBack(viewer);
    }
    const KeyBarLabels& labels = keyBarLabels(viewer.log.showAll);
    KeyCode key = runKeyBar(labels.planes[0].data(), labels.planes[1].data(),
                            labels.planes[2].data(), labels.planes[3].data());
    getKeyHook = viewer.listKeyReader;
    return key;
}

int runViewer(const FileTable& table) {
    ViewerState& viewer = sessionState;
    viewer.fileTable = table;
    logOriginsOf(viewer.fileTable, viewer.origins);
    int code = EXIT_OK;
    int taken = 0;
    while (taken < START_STEP_COUNT && (code = START_STEPS[taken].start(viewer)) == EXIT_OK) {
        ++taken;
    }
    if (code == EXIT_OK) runCommands(viewer);
    // The one way back, for a failed start-up and the normal end alike.
    while (taken > 0) START_STEPS[--taken].undo(viewer);
    return code;
}

void resetViewer() {
    ViewerState& viewer = sessionState;
    stopFollowing(viewer);
    cancelIndexAhead(viewer.log);
    closeLogs(viewer);
    releaseRecordCache(viewer.log.recordCache);
    std::free(viewer.headerLine);
    viewer = ViewerState{};
    headerLineRefused = false;
    unreadableSaid = {};
}
