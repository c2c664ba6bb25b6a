// Long work of the engine under the viewer: any key stops it, a new size of the screen is
// drawn meanwhile, and a box says what runs, how far it is, and when it was stopped.
#include "viewer/longwork.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "screen/box.h"
#include "screen/region.h"
#include "screen/screen.h"
#include "widgets/colours.h"
#include "widgets/messagebox.h"
#include "widgets/popup.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BOX_ROW = 10;
constexpr int BOX_COLUMN = 30;
constexpr auto SILENT_TIME = std::chrono::seconds(1);  // the box stays as it is before then
constexpr auto REDRAW_TIME = std::chrono::milliseconds(100);
constexpr int BAR_CELLS = 20;
constexpr int PROGRESS_BOX_WIDTH = BAR_CELLS + 12;  // " " bar "  100 % " and the frame
constexpr int PROGRESS_BOX_HEIGHT = 5;
constexpr char BAR_DONE = '\xDB';  // █ and ░ in code page 866
constexpr char BAR_LEFT = '\xB0';
// The share done from which the time left is told: before it, the guess swings too much.
constexpr double SHARE_FOR_ESTIMATE = 0.02;

struct WaitBoxState {
    bool open = false;
    bool grown = false;  // the box shows the progress
    char text[48] = "";
    Clock::time_point start;
    Clock::time_point drawn;
    WorkProgress progress;
    BoxPlace place{};
    WorkWatch watch;
    char lines[2][48] = {};  // the bar line and the time line as last drawn
};

WaitBoxState waitBox;

// The layer of the grown box: its lines come from the state, which outlives the layer.
struct GrownBox {
    WaitBoxState* state;
};

void writeProgressLines(WaitBoxState& state) {
    const BoxPlace& box = state.place;
    for (int i = 0; i < 2; ++i) {
        char padded[PROGRESS_BOX_WIDTH + 1];
        std::snprintf(padded, sizeof padded, "%-*s", PROGRESS_BOX_WIDTH - 2, state.lines[i]);
        writeInBox(box, box.row + 2 + i, box.column + 1, padded);
    }
}

void drawGrownBox(const GrownBox& grown) {
    WaitBoxState& state = *grown.state;
    state.place =
        drawBox(WAIT_BOX_ATTR, BOX_ROW, BOX_COLUMN, PROGRESS_BOX_HEIGHT, PROGRESS_BOX_WIDTH);
    writeInBox(state.place, state.place.row + 1, state.place.column + 1, state.text);
    writeProgressLines(state);
}

double secondsNow() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The bar and time lines for the progress as it is now.
void describeProgress(WaitBoxState& state) {
    const WorkShare share = readWorkShare(state.watch, state.progress);
    char* bar = state.lines[0];
    char* time = state.lines[1];
    time[0] = '\0';
    if (!share.shared) {
        // No total to share out (a pipe): how much came so far.
        std::snprintf(bar, sizeof state.lines[0], " %.1f MiB read",
                      static_cast<double>(share.done) / (1024.0 * 1024.0));
        return;
    }
    int cells = static_cast<int>(share.share * BAR_CELLS);
    bar[0] = ' ';
    std::memset(bar + 1, BAR_DONE, static_cast<size_t>(cells));
    std::memset(bar + 1 + cells, BAR_LEFT, static_cast<size_t>(BAR_CELLS - cells));
    std::snprintf(bar + 1 + BAR_CELLS, sizeof state.lines[0] - 1 - BAR_CELLS, " %3d %%",
                  static_cast<int>(share.share * 100));
    if (share.secondsLeft >= 0) formatTimeLeft(time, sizeof state.lines[1], share.secondsLeft);
}

// A key that stops the work has come, and has been read: it only interrupts.
bool noKeyCame(void*) {
    updateWaitBox();
    return pollPopupKey() == 0;
}

}  // namespace

ScanControl keyStopControl() {
    return ScanControl{noKeyCame, nullptr, nullptr, waitBoxProgress()};
}

bool runChunksUntilKey(const ChunkWork& work) {
    return runChunks(work, keyStopControl());
}

bool runUnderWaitBox(const char* waitText, const char* abortedText,
                     WorkEnd (*work)(void* context), void* context) {
    openWaitBox(waitText);
    WorkEnd end = work(context);
    closeWaitBox();
    showCursor();
    if (end == WorkEnd::Stopped) messageBox(10, 30, "%s", abortedText);
    if (end == WorkEnd::NoMemory) messageBox(10, 30, " Not enough memory ");
    return end == WorkEnd::Done;
}

void openWaitBox(const char* text) {
    WaitBoxState& state = waitBox;
    noticeBox(WAIT_BOX_ATTR, BOX_ROW, BOX_COLUMN, text);
    hideCursor();
    state.open = true;
    state.grown = false;
    std::snprintf(state.text, sizeof state.text, "%s", text);
    restartProgress(state.progress);
    state.start = Clock::now();
    state.watch = WorkWatch{secondsNow(), 0, 0};
}

void closeWaitBox() {
    if (!waitBox.open) return;
    closeRegion();
    waitBox.open = false;
    waitBox.grown = false;
}

WorkProgress* waitBoxProgress() {
    return waitBox.open ? &waitBox.progress : nullptr;
}

void updateWaitBox() {
    WaitBoxState& state = waitBox;
    if (!state.open) return;
    const Clock::time_point now = Clock::now();
    if (now - state.start < SILENT_TIME || (state.grown && now - state.drawn < REDRAW_TIME)) {
        return;
    }
    state.drawn = now;
    describeProgress(state);
    if (state.grown) {
        writeProgressLines(state);
        return;
    }
    // The text box gives way to the grown box at its place.
    closeRegion();
    state.grown = true;
    openPopup(drawGrownBox, GrownBox{&state});
}

WorkShare readWorkShare(WorkWatch& watch, const WorkProgress& progress) {
    const uint64_t done = progress.done.load(std::memory_order_relaxed);
    const uint64_t total = progress.total.load(std::memory_order_relaxed);
    const double now = secondsNow();
    if (done < watch.done || (watch.total != 0 && total != watch.total)) watch.stretchStart = now;
    watch.total = total;
    watch.done = done;
    WorkShare share{total > 0, 0, done, -1};
    if (!share.shared) return share;
    share.share = done >= total ? 1 : static_cast<double>(done) / static_cast<double>(total);
    const double elapsed = now - watch.stretchStart;
    if (share.share >= SHARE_FOR_ESTIMATE && share.share < 1 && elapsed > 0) {
        share.secondsLeft = elapsed * (1 - share.share) / share.share;
    }
    return share;
}

void formatTimeLeft(char* out, size_t size, double seconds) {
    auto whole = static_cast<long long>(seconds + 0.5);
    if (whole < 60) {
        std::snprintf(out, size, " %lld s left", whole);
    } else if (whole < 3600) {
        std::snprintf(out, size, " %lld:%02lld left", whole / 60, whole % 60);
    } else {
        std::snprintf(out, size, " %lld:%02lld:%02lld left", whole / 3600, whole / 60 % 60,
                      whole % 60);
    }
}
