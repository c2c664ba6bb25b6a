// The viewer's state in one place: the logs named on the command line, the log on show,
// the screen layout, the search, and how the session meets the terminal. The session owns
// the one instance; the modules get a reference to it, or the pieces they work on.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "input/keys.h"
#include "log/logsource.h"
#include "log/merge.h"
#include "log/openlog.h"
#include "viewer/cmdline.h"
#include "viewer/search.h"
#include "viewer/session.h"

struct ViewerState {
    // The logs named on the command line, each with its list position, and the one shown.
    FileTable fileTable = {};
    int currentFile = 0;
    // The table's logs as the engine opens them (paths, members), made when the session
    // starts.
    LogOrigins origins = {};

    // The log on show: its source, filter, index and record cache. The filter holds for
    // every file until it is switched again.
    OpenLog log;
    // The merged view (M, --merge): every log of the table in one list in time order, each
    // log open in mergedLogs with the filter of log, the list's position in mergedSlot (its
    // name unused). While it is on show, log is closed.
    bool merged = false;
    std::array<OpenLog, MAX_LOG_FILES> mergedLogs = {};
    MergedLog merge;
    FileSlot mergedSlot = {"", -1, -1, 0, 0};
    // The pipes and packed logs among the logs, by file number, each with what was read or
    // unpacked from it so far.
    std::array<PipeCopy, MAX_LOG_FILES> pipeCopies = {};

    // The size the layout was last drawn for: asked for again at every layout, so that it
    // follows the terminal when that changes its size.
    int screenRows = 0;
    int screenColumns = 0;
    char* headerLine = nullptr;  // the list's title, in a buffer of one byte per column,
                                 // built again when the width changes
    // While set, the next pass draws the title line and the list's frame and title anew.
    bool fullRedraw = true;

    // The current log is followed: reloaded whenever it changes (the f key).
    bool following = false;

    // The last accepted search text (lower-cased once a search ran with it), and the
    // direction of the last search, +1 or -1.
    char searchText[SEARCH_FIELD_LENGTH + 1] = "";
    int searchDirection = 1;

    // What the last opening of a log has to say (" Indexing stopped " and the like), shown
    // once over its list before the list takes a key, or null; and the keys typed while the
    // log was read, given back to the list after that.
    const char* openingMessage = nullptr;
    std::array<KeyCode, KEY_QUEUE_SLOTS> typedAhead = {};
    int typedAheadCount = 0;

    // Set by the program entry: the session takes the real terminal over and gives it
    // back. Tests leave it clear and run the session on the memory backend.
    bool startsTerminal = false;
    // Where the session points getKeyHook: listKeyReader while the main list waits for a
    // key, defaultKeyReader everywhere else. A test may put scripted readers here that
    // call these originals.
    KeyReader listKeyReader = keyBarHook;
    KeyReader defaultKeyReader = readKeyDefault;
};

// The session's state. The session hands it down by reference; this access point is for
// the callbacks whose signatures can't carry it (the list line callbacks and keyBarHook),
// and for the program entry and tests, which set it up before runViewer and look at it.
ViewerState& viewerState();

// The position of the list on show: the merged view's, or the current file's.
inline FileSlot& listSlot(ViewerState& viewer) {
    return viewer.merged ? viewer.mergedSlot : viewer.fileTable.slots[viewer.currentFile];
}
// The count of records of the list on show.
inline int listCount(const ViewerState& viewer) {
    return viewer.merged ? viewer.merge.recordCount : viewer.log.recordCount;
}
