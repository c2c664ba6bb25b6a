// Long work of the engine under the viewer: stopped by any key, with " Wait... "-style text
// box over it and a message when a key stopped it.
#pragma once

#include "log/control.h"
#include "log/workers.h"

// The control the viewer hands the engine for work that any key stops: it reads the key
// (the key only interrupts); a change of the screen's size meanwhile is drawn and the work
// goes on; a notch of the wheel is no key here. Asked on the main thread only.
ScanControl keyStopControl();

// Runs every chunk of work on the workers (runChunks) until a key comes; false when one
// came first, which has then been read.
bool runChunksUntilKey(const ChunkWork& work);

// Runs work(context), which tells how it ended, under a text box with waitText and the cursor
// hidden. When a key stopped it, that key is read and has no other effect, and abortedText
// is shown in a message box; when memory ran out, " Not enough memory ". Returns whether
// the work ran to its end.
bool runUnderWaitBox(const char* waitText, const char* abortedText,
                     WorkEnd (*work)(void* context), void* context);
