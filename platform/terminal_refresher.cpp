// The refresher: like a display scanning video memory, a thread that makes the terminal
// show the grid. A change wakes it through a pipe; a burst of changes shares one frame,
// and frames are kept a little apart. Before every wait for input the program shows the
// grid itself, so nothing waits on the thread. At start-up it holds its frames until the
// program first waits for input, so the first screen comes whole, not after a blank one;
// only a start-up longer than a moment (a big log indexed under " Wait... ") is shown
// while it lasts.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "platform/backend.h"
#include "platform/terminal.h"
#include "platform/terminal_internal.h"

namespace platform {

TerminalOutput terminalOutput;

namespace {

using Clock = std::chrono::steady_clock;

// A frame goes out this long after the first change, so a burst of writes shares it...
constexpr auto COALESCE = std::chrono::milliseconds(4);
// ...and frames are at least this far apart.
constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(16);
// The start-up's frames are held this long at most: long enough for the first screen to
// be built, short enough that a longer start shows its " Wait... " box.
constexpr auto FIRST_FRAME_GRACE = std::chrono::milliseconds(200);
std::atomic<int64_t> firstFrameGraceMs{FIRST_FRAME_GRACE.count()};
// After a new size the program lays itself out anew; its frames are held this long at most
// for that, so the terminal gets one full frame of the new layout rather than the old
// screen cut to the new size first.
constexpr auto RESIZE_GRACE = std::chrono::milliseconds(100);

ScreenSnapshot snapshot;  // the refresher's copies, under the output lock
std::string frame;

std::atomic<uint64_t> shownGeneration{0};
std::atomic<bool> wakePending{false};
std::atomic<bool> repaintPending{false};
std::atomic<bool> resizePending{false};
std::atomic<bool> refresherStop{false};
// Frames are held until heldUntil (the start-up's, or a resize's), or until the program
// next waits for input, whichever comes first.
std::atomic<bool> holding{false};
std::atomic<Clock::rep> heldUntil{0};

void holdFrames(Clock::duration grace) {
    heldUntil.store((Clock::now() + grace).time_since_epoch().count());
    holding.store(true);
}

Clock::time_point heldUntilTime() {
    return Clock::time_point(Clock::duration(heldUntil.load()));
}
std::thread refresher;
int wakeRead = -1;
std::atomic<int> wakeWrite{-1};

// Async-signal-safe.
void wake() {
    int fd = wakeWrite.load();
    if (fd >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
}

// True when the grid took a new size: the program learns of it with its keys, and the
// frames wait for its new layout. The repaint and the hold are in place before the grid
// changes, since the program may draw its new layout and wait before this thread goes on.
bool takeNewSize() {
    if (!resizePending.exchange(false)) return false;
    repaintPending.store(true);
    struct winsize ws {};
    if (::ioctl(terminalProfile().fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) {
        return false;
    }
    int rows = std::min<int>(ws.ws_row, MAX_SCREEN_ROWS);
    int columns = std::min<int>(ws.ws_col, MAX_SCREEN_COLUMNS);
    int rowsBefore = 0, columnsBefore = 0;
    videoMode(rowsBefore, columnsBefore);
    if (rows == rowsBefore && columns == columnsBefore) return false;
    holdFrames(RESIZE_GRACE);
    resizeScreen(rows, columns);
    return true;
}

void refresherLoop() {
    Clock::time_point lastFrame = Clock::now() - FRAME_INTERVAL;
    Clock::time_point due{};
    bool pending = false;
    while (!refresherStop.load()) {
        int timeout = -1;
        if (pending) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        struct pollfd p = {wakeRead, POLLIN, 0};
        int ready = ::poll(&p, 1, timeout);
        if (ready > 0) {
            char sink[64];
            while (::read(wakeRead, sink, sizeof sink) > 0) {
            }
        }
        if (refresherStop.load()) break;
        Clock::time_point now = Clock::now();
        if (resizePending.load() || repaintPending.load()) {
            due = now;
            pending = true;
        } else if (ready > 0 && !pending) {
            due = std::max(now + COALESCE, lastFrame + FRAME_INTERVAL);
            pending = true;
        }
        if (holding.load()) {
            if (now < heldUntilTime()) {
                if (pending) due = std::max(due, heldUntilTime());
            } else {
                holding.store(false);
            }
        }
        if (pending && now >= due) {
            if (takeNewSize()) {
                due = heldUntilTime();
                continue;
            }
            pending = false;
            present();
            lastFrame = Clock::now();
        }
    }
}

void videoChangedHook() {
    if (!wakePending.exchange(true)) wake();
}

void beforeInputWaitHook() {
    terminalFlush();
}

}  // namespace

void writeTerminal(const char* bytes, size_t count) {
    TerminalOutput& out = terminalOutput;
    if (out.lost.load() || writeAll(terminalProfile().fd, bytes, count)) return;
    if (errno == EIO || errno == ENXIO || errno == EPIPE) {
        out.lost.store(true);
        endKeyboard();
    }
}

bool openWakePipe() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    wakeRead = fds[0];
    wakeWrite.store(fds[1]);
    return true;
}

void closeWakePipe() {
    int w = wakeWrite.exchange(-1);
    if (w >= 0) ::close(w);
    if (wakeRead >= 0) ::close(wakeRead);
    wakeRead = -1;
}

void resetRefresher() {
    shownGeneration.store(0);
    wakePending.store(false);
    repaintPending.store(false);
    resizePending.store(false);
    refresherStop.store(false);
    holdFrames(std::chrono::milliseconds(firstFrameGraceMs.load()));
}

void setFirstFrameGrace(int ms) {
    firstFrameGraceMs.store(ms >= 0 ? ms : FIRST_FRAME_GRACE.count());
}

bool startRefresher() {
    try {
        refresher = std::thread(refresherLoop);
    } catch (const std::system_error& failure) {
        errno = failure.code().value();
        return false;
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

void stopRefresher() {
    refresherStop.store(true);
    wake();
    if (refresher.joinable()) refresher.join();
}

void requestRepaint() {
    repaintPending.store(true);
    wake();
}

void requestResize() {
    resizePending.store(true);
    wake();
}

void repaintNow() {
    repaintPending.store(true);
    terminalFlush();
}

void present() {
    TerminalOutput& out = terminalOutput;
    std::lock_guard lock(out.mutex);
    if (!out.active.load() || out.givenBack.load()) return;
    if (repaintPending.exchange(false)) {
        renderInvalidate(out.render);
        // After a stop the terminal may show its own cursor shape again.
        if (out.render.cursorStyle != -1) out.render.cursorStyle = -2;
    }
    wakePending.store(false);
    if (out.render.valid && screenGeneration() == shownGeneration.load()) return;
    snapshotScreen(snapshot);
    int styleBefore = out.render.cursorStyle;
    frame.clear();
    renderFrame(snapshot, out.render, out.options, frame);
    shownGeneration.store(snapshot.generation);
    if (!frame.empty()) writeTerminal(frame.data(), frame.size());
    if (out.render.cursorStyle != styleBefore) publishSignalTexts();
}

void terminalFlush() {
    if (!terminalOutput.active.load()) return;
    holding.store(false);
    if (!resizePending.load() && !repaintPending.load() &&
        screenGeneration() == shownGeneration.load()) {
        return;
    }
    // A new size is read with the keys next: the wait after the new layout shows it.
    if (takeNewSize()) return;
    present();
}

BackendHooks terminalHooks() {
    BackendHooks hooks;
    hooks.videoChanged = videoChangedHook;
    hooks.beforeInputWait = beforeInputWaitHook;
    return hooks;
}

}  // namespace platform
