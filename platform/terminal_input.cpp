// The input side of the terminal backend: one thread reads the terminal, runs the bytes
// through the decoder and feeds keystrokes, mouse events and the shift-state word to the
// console core. Also the mouse and shift-state hooks that go with it.
#include "platform/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>

#ifdef __linux__
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <linux/tiocl.h>
#endif

#include "platform/backend.h"
#include "platform/kernel.h"
#include "platform/keydecoder.h"
#include "platform/terminal.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Kitty keyboard flags: disambiguate (1), event types (2), alternate keys (4), every key
// as an escape code (8, which brings the modifier keys' own events) and its text (16).
constexpr const char* KITTY_PUSH = "\x1b[>31u";
constexpr const char* KITTY_POP = "\x1b[<u";

TerminalProfile term;
Thread reader;
int stopRead = -1;
int stopWrite = -1;
std::atomic<int> consoleFd{-1};  // the Linux console, for its shift-state ioctls
std::atomic<bool> mouseModesPushed{false};
KeyDecoder decoder;  // the reader thread's own once it runs

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// ---- the Linux console's shift state ----

// Shift, Ctrl and Alt held, from the console's shift-state ioctl.
uint16_t consoleHeld(int fd) {
    uint16_t word = 0;
#ifdef __linux__
    char arg = TIOCL_GETSHIFTSTATE;
    if (::ioctl(fd, TIOCLINUX, &arg) != 0) return 0;
    unsigned state = static_cast<unsigned char>(arg);
    auto held = [state](int bit) { return (state & (1u << bit)) != 0; };
    if (held(KG_SHIFTR)) word |= SHIFT_RIGHT;
    if (held(KG_SHIFTL) || (held(KG_SHIFT) && !held(KG_SHIFTR))) word |= SHIFT_LEFT;
    if (held(KG_CTRLR)) word |= SHIFT_RIGHT_CTRL;
    if (held(KG_CTRLL) || (held(KG_CTRL) && !held(KG_CTRLR))) word |= SHIFT_LEFT_CTRL;
    if (held(KG_ALT)) word |= SHIFT_LEFT_ALT;
    if (held(KG_ALTGR)) word |= SHIFT_RIGHT_ALT;
    if (word & (SHIFT_LEFT_CTRL | SHIFT_RIGHT_CTRL)) word |= SHIFT_CTRL;
    if (word & (SHIFT_LEFT_ALT | SHIFT_RIGHT_ALT)) word |= SHIFT_ALT;
#else
    (void)fd;
#endif
    return word;
}

// Scroll, Num and Caps Lock from the console's keyboard flags.
uint16_t consoleLocks(int fd) {
    uint16_t word = 0;
#ifdef __linux__
    char flags = 0;
    if (::ioctl(fd, KDGKBLED, &flags) != 0) return 0;
    if (flags & LED_SCR) word |= SHIFT_SCROLL_LOCK;
    if (flags & LED_NUM) word |= SHIFT_NUM_LOCK;
    if (flags & LED_CAP) word |= SHIFT_CAPS_LOCK;
#else
    (void)fd;
#endif
    return word;
}

// The word on the console: the Insert toggle we keep, the rest from the console itself.
bool consoleShiftState(uint16_t& state) {
    uint16_t word = shiftStateWord() & SHIFT_INSERT;
    int fd = consoleFd.load();
    if (fd >= 0) word |= consoleHeld(fd) | consoleLocks(fd);
    state = word;
    return true;
}

// ---- the mouse ----

bool startMouseReporting() {
    // The Linux console speaks no SGR reports; a terminfo entry without kmous no reports.
    if (!term.dialect.sgrMouse || !term.forms.mouse || !terminalActive()) return false;
    // Button-event tracking brings presses, releases and drags; any-motion tracking only
    // where we draw the pointer ourselves.
    if (processType() == PROCESS_FULL_SCREEN) {
        terminalPushMode("\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h",
                         "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l");
    } else {
        terminalPushMode("\x1b[?1000h\x1b[?1002h\x1b[?1006h", "\x1b[?1006l\x1b[?1002l\x1b[?1000l");
    }
    mouseModesPushed.store(true);
    return true;
}

void stopMouseReporting() {
    if (mouseModesPushed.exchange(false)) terminalPopMode();
}

// ---- the reader thread ----

struct Delivery {
    bool pasteFull = false;  // the paste's room was full: the rest of this paste is dropped
    // What was decoded behind a typed key that found the keyboard buffer full, in order.
    // While anything waits here the terminal is not read, so the rest of the input stays
    // in the terminal's own buffer until the program has read on.
    std::deque<DecodedEvent> waiting;
};

// Posted when the keyboard buffer has room again for a typed key.
Event roomFreed;

void noteRoomFreed() {
    roomFreed.post();
}

// A paste goes in as far as its room takes it and the rest is dropped at once, never
// waited for: a key typed after it is read right behind it.
void feedPasted(Keystroke key, Delivery& delivery) {
    if (delivery.pasteFull) return;
    key.pasted = true;
    if (!feedKeystroke(key)) delivery.pasteFull = true;
}

// Hands one event on; false when it is a typed key that the full buffer refused.
bool handOn(const DecodedEvent& event, Delivery& delivery) {
    switch (event.kind) {
        case DecodedKind::KEY:
            if (event.pasted) {
                feedPasted(event.key, delivery);
                return true;
            }
            return feedKeystroke(event.key);
        case DecodedKind::MOUSE:
            feedMouseEvent(event.mouse);
            break;
        case DecodedKind::SHIFT_STATE:
            setShiftStateWord(event.shiftState);
            break;
        case DecodedKind::SUSPEND:
            terminalSuspend();
            break;
        case DecodedKind::CURSOR_REPORT:
            break;  // we ask for none at present
    }
    return true;
}

void deliver(const DecodedEvent& event, void* context) {
    Delivery& delivery = *static_cast<Delivery*>(context);
    // Nothing overtakes a key that waits for room.
    if (!delivery.waiting.empty() || !handOn(event, delivery)) delivery.waiting.push_back(event);
}

// Hands on what waits, in order, as far as the buffer takes it; true when nothing waits.
bool handOnWaiting(Delivery& delivery) {
    while (!delivery.waiting.empty()) {
        if (!handOn(delivery.waiting.front(), delivery)) return false;
        delivery.waiting.pop_front();
    }
    return true;
}

// Until the buffer has taken every key waiting; false when asked to stop meanwhile.
bool waitForRoom(std::stop_token& stop, Delivery& delivery) {
    for (;;) {
        roomFreed.reset();  // before the look: a read after it posts again
        if (handOnWaiting(delivery)) return true;
        // The wait ends early on a stop request; the time-out is a safety net only.
        roomFreed.wait(100);
        if (stop.stop_requested()) return false;
    }
}

void readerLoop(std::stop_token stop, intptr_t) {
    Delivery delivery;
    uint8_t buffer[4096];
    int fd = term.fd;
    for (;;) {
        if (stop.stop_requested()) return;
        if (!delivery.waiting.empty()) {
            if (!waitForRoom(stop, delivery)) return;
            if (!decoder.inPaste) delivery.pasteFull = false;
        }
        int64_t deadline = decoderDeadline(decoder);
        int timeout = -1;
        if (deadline >= 0) {
            int64_t left = deadline - nowMs();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopRead, POLLIN, 0}};
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) return;  // asked to stop
        if (ready == 0) {
            // Quiet until the deadline: a pending Esc is a key now.
            decoderExpire(decoder, nowMs(), deliver, &delivery);
            continue;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (term.dialect.pollsShiftState) decoderSetExternalModifiers(decoder, consoleHeld(fd));
            decoderFeed(decoder, buffer, static_cast<size_t>(n), nowMs(), deliver, &delivery);
            if (!decoder.inPaste && delivery.waiting.empty()) delivery.pasteFull = false;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break;  // end of file or error: the terminal is gone
    }
    // Readers fail from now on instead of waiting for keys that can't come.
    endKeyboard();
}

void closeStopPipe() {
    if (stopRead >= 0) ::close(stopRead);
    if (stopWrite >= 0) ::close(stopWrite);
    stopRead = stopWrite = -1;
}

}  // namespace

bool inputStart(const TerminalProfile& profile) {
    if (reader.running()) return true;
    term = profile;
    resetKeyboard();
    keyboardSetRoomListener(noteRoomFreed);
    decoderReset(decoder, decoderOptionsFor(profile));
    consoleFd.store(profile.dialect.pollsShiftState ? profile.fd : -1);

    BackendHooks hooks = terminalHooks();
    hooks.startMouseReporting = startMouseReporting;
    hooks.stopMouseReporting = stopMouseReporting;
    if (profile.dialect.pollsShiftState) hooks.readShiftState = consoleShiftState;
    setBackendHooks(hooks);

    terminalPushMode("\x1b[?2004h", "\x1b[?2004l");  // bracketed paste
    if (profile.dialect.keyboardProtocol) {
        terminalPushMode(KITTY_PUSH, KITTY_POP);
        // Focus reports: a modifier let go in another window never reports its release.
        terminalPushMode("\x1b[?1004h", "\x1b[?1004l");
    }

    int fds[2];
    if (profile.fd < 0 || ::pipe(fds) != 0) {
        int error = profile.fd < 0 ? EBADF : errno;
        endKeyboard();
        errno = error;
        return false;
    }
    for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    stopRead = fds[0];
    stopWrite = fds[1];
    if (!startThread(reader, readerLoop, 0)) {
        int error = errno;
        closeStopPipe();
        endKeyboard();
        errno = error;
        return false;
    }
    return true;
}

void inputStop() {
    if (stopWrite >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(stopWrite, &byte, 1);
    }
    stopThread(reader);
    closeStopPipe();
    consoleFd.store(-1);
    // The terminal's stop pops every mode, ours included.
    mouseModesPushed.store(false);
}

}  // namespace platform
