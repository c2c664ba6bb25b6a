// Long work of the engine under the viewer: stopped by any key, with " Wait... "-style text
// box over it that shows how far the work is once it runs past a second, and a message when
// a key stopped it.
#pragma once

#include "log/control.h"
#include "log/workers.h"

// The control the viewer hands the engine for work that any key stops: it reads the key
// (the key only interrupts); a change of the screen's size meanwhile is drawn and the work
// goes on; a notch of the wheel is no key here. While a wait box is open, the work counts
// its progress there and the box shows it. Asked on the main thread only.
ScanControl keyStopControl();

// Runs every chunk of work on the workers (runChunks) until a key comes; false when one
// came first, which has then been read.
bool runChunksUntilKey(const ChunkWork& work);

// Runs work(context), which tells how it ended, under a wait box with waitText and the
// cursor hidden. When a key stopped it, that key is read and has no other effect, and
// abortedText is shown in a message box; when memory ran out, " Not enough memory ".
// Returns whether the work ran to its end.
bool runUnderWaitBox(const char* waitText, const char* abortedText,
                     WorkEnd (*work)(void* context), void* context);

// ---- the wait box ------------------------------------------------------------------------

// Opens the box of text at row 10, column 30, exactly as a text box, and starts its clock.
// One at a time; closed with closeWaitBox.
void openWaitBox(const char* text);
void closeWaitBox();
// Where the work under the open wait box counts how far it is; null when none is open.
WorkProgress* waitBoxProgress();
// Once the work has run for a second, the box grows a line with a bar of the share done and
// the share in per cent (or, with no total known, the amount done), and a line with the
// time left once it can be told; drawn again at most every tenth of a second. Called from a
// control's question, on the main thread; does nothing without an open box.
void updateWaitBox();

// ---- how far work is, as text -----------------------------------------------------------

// A tally read over time: a tally that starts again (the next stretch of work under the
// same box) starts the clock of the time left anew.
struct WorkWatch {
    double stretchStart = 0;  // seconds on the steady clock
    uint64_t total = 0;
    uint64_t done = 0;
};
// What a reading of the tally tells: the share done (shared, with a total known), the bytes
// done otherwise, and the seconds left (negative while they can't be told yet).
struct WorkShare {
    bool shared;
    double share;
    uint64_t done;
    double secondsLeft;
};
WorkShare readWorkShare(WorkWatch& watch, const WorkProgress& progress);
// "42 s left", "3:07 left", "1:02:03 left" into out.
void formatTimeLeft(char* out, size_t size, double seconds);
