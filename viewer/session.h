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
// What getKeyHook points to while the main list waits for a key.
KeyCode keyBarHook();

// Test seam: while refused, the start-up can't get the header line's buffer, as when
// memory runs out. resetViewer lifts it.
void refuseHeaderLineMemory(bool refused);

// Puts the session's state back to its start values (closing the log and releasing the
// memory it holds) and resets the modules below that keep state of their own: the key
// queue, the key handlers, the mouse zones, the scroll bars, the screen stacks, the key bar
// and the mouse (tests).
void resetViewer();
