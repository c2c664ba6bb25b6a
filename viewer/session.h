// The viewer session: start-up, the screen and command loop, and the end.
#pragma once

#include "input/keys.h"

struct FileTable;
struct ViewerState;

// Exit code of runViewer when the terminal can't be taken over (the state's startsTerminal
// set); the reason was printed on standard error.
inline constexpr int EXIT_NO_TERMINAL = 2;

// Runs the viewer over a copy of the filled table in the session's state (viewerState());
// returns the exit code: 0, 1 (no memory for the header line), 2 (no terminal) or 7 (no
// memory for the cache).
int runViewer(const FileTable& table);
// (Re)opens and indexes the current file.
void openCurrentLog(ViewerState& viewer);
// Shows file number index of the table (0-based), leaving the merged view; following ends
// when it is another file.
void showFile(ViewerState& viewer, int index);
// M: every log of the table as one list in time order (with more than one log); F6, Alt+F6,
// Alt+1 … 9 and the file list leave it for a log (showFile), M comes back.
void showMergedView(ViewerState& viewer);
// Switches the filter between sessions only and all records; the highlighted record is
// looked for in the new list.
void switchFilter(ViewerState& viewer);
// f: the current log is reloaded whenever it changes, until f again or another file.
void toggleFollowing(ViewerState& viewer);
// Following ends, if it runs.
void stopFollowing(ViewerState& viewer);
// The followed log changed: shown again as F9 shows it. A highlight on the last record
// goes on to the new last one, and the window with it; anywhere else it stays.
void showFollowedChange(ViewerState& viewer);
// What getKeyHook points to while the main list waits for a key.
KeyCode keyBarHook();

// Test seam: while refused, the start-up can't get the header line's buffer, as when
// memory runs out. resetViewer lifts it.
void refuseHeaderLineMemory(bool refused);

// Puts the session's state back to its start values, closing the log and releasing the
// memory it holds (tests; the modules below keep their own reset functions).
void resetViewer();
