// The pieces of the terminal backend's output side and what each offers the others: the
// refresher (terminal_refresher.cpp), and the mode stack with the session (terminal.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/render.h"

namespace platform {

// Async-signal-safe: writes and retries until done or the terminal is gone.
void writeAll(int fd, const char* bytes, size_t count);

// ---- the refresher ----------------------------------------------------------------------

// What every write to the terminal goes through.
struct TerminalOutput {
    std::mutex mutex;  // every write, the mode stack and the render state
    std::atomic<bool> active{false};
    std::atomic<bool> suspended{false};
    RenderState render;  // what the terminal shows
    RenderOptions options;
};
extern TerminalOutput terminalOutput;

// The pipe that wakes the refresher; open before any signal handler may wake it.
bool openWakePipe();
void closeWakePipe();
// Before the first frame: nothing shown yet, nothing pending.
void resetRefresher();
// The thread; without it the grid is still shown before every wait for input.
void startRefresher();
void stopRefresher();
// Async-signal-safe: the next frame repaints everything / first reads the new size.
void requestRepaint();
void requestResize();
// Repaints everything now, on the calling thread.
void repaintNow();
// Renders what changed since the last frame and writes it in one go.
void present();

// ---- the mode stack ---------------------------------------------------------------------

// Rebuilds the texts the signal handlers write, with the output lock held, whenever the
// modes or the cursor style change.
void publishSignalTexts();

}  // namespace platform
