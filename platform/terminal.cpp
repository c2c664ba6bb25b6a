// The terminal backend's session guard and mode stack: takes the controlling terminal (raw
// mode, alternate screen), and gives it back as found on a normal end, on Ctrl+Z and, with
// the signal handlers, on a signal and as far as it can on a crash.
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/kernel.h"
#include "platform/render.h"
#include "platform/terminal_detect.h"
#include "platform/terminal_input.h"
#include "platform/terminal_internal.h"

namespace platform {
namespace {

struct Mode {
    std::string enable;
    std::string disable;
};

TerminalProfile profile;
std::mutex lifecycleMutex;  // start and stop
struct termios savedTermios;
struct termios rawTermios;

std::vector<Mode> modes;  // under the output lock
size_t baseModes = 0;     // our own modes at the bottom of the stack, never popped by others

bool atexitRegistered = false;

// ---- the mode stack -----------------------------------------------------------------

std::string buildRestore() {
    std::string out = "\x1b[?2026l\x1b[0m";
    for (size_t i = modes.size(); i > 0; --i) out += modes[i - 1].disable;
    if (terminalOutput.render.cursorStyle != -1) {
        appendCursorStyle(out, -1, terminalOutput.options);
    }
    out += "\x1b[?25h";
    return out;
}

std::string buildEnter() {
    std::string out;
    for (const Mode& m : modes) out += m.enable;
    return out;
}

void pushModeLocked(const char* enable, const char* disable) {
    modes.push_back(Mode{enable, disable});
    if (!terminalOutput.givenBack.load()) writeTerminal(enable, std::strlen(enable));
    publishSignalTexts();
}

// ---- taking the terminal and giving it back -------------------------------------------

void makeRaw(struct termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// A fresh output side for the terminal just found: nothing shown, no modes.
void resetOutput() {
    TerminalOutput& out = terminalOutput;
    std::lock_guard lock(out.mutex);
    out.render = RenderState{};
    videoGetCursorShape(out.render.baseShape);
    out.options = renderOptionsFor(profile);
    modes.clear();
    baseModes = 0;
    out.givenBack.store(false);
    out.lost.store(false);
    publishSignalTexts();
}

void takeTerminal() {
    // Taking it: a signal meanwhile waits, and then gives back what was taken.
    sigset_t mask;
    beginHandOver(TerminalHold::NOT_HELD, TerminalHold::TAKING, mask);
    ::tcsetattr(profile.fd, TCSANOW, &rawTermios);
    terminalOutput.active.store(true);
    std::lock_guard lock(terminalOutput.mutex);
    // The terminal keeps showing what it shows until the first frame ends this: no blank
    // alternate screen before the first screen.
    writeTerminal("\x1b[?2026h", 8);
    // Leaving it, the alternate screen is cleared first: the Linux console has none (our
    // screen would stay), and tmux, resized meanwhile, lets wide lines of it spill into
    // the screen it gives back. Without one the screen is only cleared.
    if (profile.forms.alternateScreen) {
        pushModeLocked("\x1b[?1049h", "\x1b[0m\x1b[H\x1b[2J\x1b[?1049l");
    } else {
        pushModeLocked("", "\x1b[0m\x1b[H\x1b[2J");
    }
    // No autowrap: the last cell of the screen can be written without scrolling.
    pushModeLocked("\x1b[?7l", "\x1b[?7h");
    baseModes = modes.size();
    endHandOver(TerminalHold::HELD, false, mask);
}

// Gives the terminal back as found: modes popped, cursor and termios as they were. For
// Ctrl+Z the mode stack stays, to be entered again; for good it is emptied. False when
// the program doesn't hold it: given back already, or by a signal's handler now.
bool releaseTerminal(bool forGood) {
    TerminalOutput& out = terminalOutput;
    std::string bytes;
    sigset_t mask;
    bool held = false;
    {
        // The lock first: while the hand-over runs, nothing may wait for it.
        std::lock_guard lock(out.mutex);
        held = beginHandOver(TerminalHold::HELD, TerminalHold::GIVING_BACK, mask);
        if (held) {
            out.givenBack.store(true);
            bytes = buildRestore();
        }
        if (forGood) {
            modes.clear();
            baseModes = 0;
            out.render.cursorStyle = -1;
            publishSignalTexts();
        }
    }
    if (!held) return false;
    giveTerminalBack(profile.fd, bytes.data(), bytes.size(), savedTermios);
    endHandOver(TerminalHold::GIVEN_BACK, !forGood, mask);
    return true;
}

// Ctrl+Z over: raw mode and the modes again, and the whole screen. Not when an ending
// signal came meanwhile: the terminal stays the shell's.
void retakeTerminal() {
    TerminalOutput& out = terminalOutput;
    sigset_t mask;
    if (!beginHandOver(TerminalHold::GIVEN_BACK, TerminalHold::TAKING, mask)) return;
    // The modes' text as the handlers have it: no lock is waited for while taking.
    ::tcsetattr(profile.fd, TCSANOW, &rawTermios);
    writeEnterText(profile.fd);
    endHandOver(TerminalHold::HELD, false, mask);
    {
        std::lock_guard lock(out.mutex);
        renderInvalidate(out.render);
        out.render.cursorStyle = -1;  // the restore gave the terminal its own shape back
        publishSignalTexts();
        if (terminalHold() == TerminalHold::HELD) out.givenBack.store(false);
    }
    repaintNow();
}

// ---- the start-up steps and their undoing ---------------------------------------------

void closeTerminal() {
    ::close(profile.fd);
    profile.fd = -1;
}

void leaveTerminal() {
    releaseTerminal(true);
    terminalOutput.active.store(false);
}

void clearHooks() {
    setBackendHooks(BackendHooks{});
}

// terminalStart's steps in the order it takes them, and what undoes each. A start that
// fails part way and terminalStop undo the steps taken, last first.
enum StartStep {
    TERMINAL_OPEN,
    WAKE_PIPE_OPEN,
    SIGNALS_UNBLOCKED,
    SIGNALS_INSTALLED,
    TERMINAL_TAKEN,
    HOOKS_SET,
    INPUT_STARTED,
    REFRESHER_STARTED,
    START_STEPS
};
void (*const UNDO_STEP[])() = {closeTerminal, closeWakePipe, restoreSignalMask, restoreSignals,
                               leaveTerminal, clearHooks,    inputStop,         stopRefresher};
static_assert(std::size(UNDO_STEP) == START_STEPS);

int stepsTaken = 0;

void took(StartStep step) {
    stepsTaken = step + 1;
}

void undoStart() {
    while (stepsTaken > 0) UNDO_STEP[--stepsTaken]();
}

bool startFailed(const char* what, std::string& error) {
    error = std::string("vlgview: ") + what + ": " + std::strerror(errno);
    undoStart();
    return false;
}

// TERM as a message may show it: printable ASCII, the rest as '?', and not too long.
std::string printableTerm() {
    const char* term = std::getenv("TERM");
    std::string out;
    for (const char* p = term ? term : ""; *p != '\0' && out.size() < 40; ++p) {
        out.push_back(*p > ' ' && *p < 0x7F ? *p : '?');
    }
    return out;
}

void atexitStop() {
    terminalStop();
}

}  // namespace

void publishSignalTexts() {
    setSignalTexts(buildRestore(), buildEnter());
}

// ======================================================================== session

bool terminalStart(std::string& error) {
    std::lock_guard life(lifecycleMutex);
    if (terminalOutput.active.load()) return true;
    // The screen is drawn where the output goes. Keys come from the controlling terminal,
    // whatever standard input is (vlgview LOG < /dev/null, xargs vlgview), or from standard
    // input where there is none.
    if (!::isatty(STDOUT_FILENO)) {
        error = "vlgview: standard output must be a terminal";
        return false;
    }
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // No controlling terminal (a session of its own): standard input, where it is one.
        int noTty = errno;
        if (::isatty(STDIN_FILENO)) fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        errno = noTty;
    }
    if (fd < 0) return startFailed("can't open the terminal", error);
    profile.fd = fd;
    took(TERMINAL_OPEN);
    if (::tcgetattr(fd, &savedTermios) != 0 || !openWakePipe()) {
        return startFailed("can't set up the terminal", error);
    }
    took(WAKE_PIPE_OPEN);

    profile = detectTerminal(fd);
    if (!profile.forms.addressable) {
        error = "vlgview: the terminal (TERM=" + printableTerm() + ") can't address the cursor";
        undoStart();
        return false;
    }
    resetOutput();
    rawTermios = savedTermios;
    makeRaw(rawTermios);
    // Before any thread of ours starts, so that they all take the mask.
    unblockSignals();
    took(SIGNALS_UNBLOCKED);
    installSignals(fd, savedTermios, rawTermios);
    took(SIGNALS_INSTALLED);
    takeTerminal();
    took(TERMINAL_TAKEN);

    ProbeReplies replies;
    probeTerminal(fd, profile.dialect, replies);
    applyProbeReplies(profile, replies);
    setDrainLimit(profile.roundTripMs);
    struct winsize ws {};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        resizeScreen(ws.ws_row, ws.ws_col);
    }
    // A terminal emulator shows its own mouse pointer; the Linux console doesn't.
    setProcessType(profile.dialect.showsPointer ? PROCESS_WINDOWED : PROCESS_FULL_SCREEN);
    {
        std::lock_guard lock(terminalOutput.mutex);
        terminalOutput.options = renderOptionsFor(profile);  // with the cursor style it answered
    }

    resetRefresher();
    setBackendHooks(terminalHooks());
    took(HOOKS_SET);
    // Without either thread the viewer would end at once, or miss a new size while idle:
    // the start fails, saying which.
    if (!inputStart(profile)) return startFailed("can't start the keyboard thread", error);
    took(INPUT_STARTED);
    if (!startRefresher()) return startFailed("can't start the screen thread", error);
    took(REFRESHER_STARTED);

    if (!atexitRegistered) {
        atexitRegistered = true;
        addExitRoutine(atexitStop);
    }
    return true;
}

void terminalStop() {
    std::lock_guard life(lifecycleMutex);
    if (!terminalOutput.active.load()) return;
    undoStart();
}

bool terminalActive() {
    return terminalOutput.active.load();
}

const TerminalProfile& terminalProfile() {
    return profile;
}

void terminalPushMode(const char* enable, const char* disable) {
    if (enable == nullptr || disable == nullptr) return;
    std::lock_guard lock(terminalOutput.mutex);
    if (!terminalOutput.active.load()) return;
    pushModeLocked(enable, disable);
}

void terminalPopMode() {
    std::lock_guard lock(terminalOutput.mutex);
    if (!terminalOutput.active.load() || modes.size() <= baseModes) return;
    if (!terminalOutput.givenBack.load()) {
        writeTerminal(modes.back().disable.data(), modes.back().disable.size());
    }
    modes.pop_back();
    publishSignalTexts();
}

void terminalWrite(const char* bytes, size_t count) {
    if (bytes == nullptr || count == 0) return;
    std::lock_guard lock(terminalOutput.mutex);
    if (!terminalOutput.active.load() || terminalOutput.givenBack.load()) return;
    writeTerminal(bytes, count);
}

void terminalSuspend() {
    if (!terminalOutput.active.load()) return;
    // Without job control no stop would come, or nobody could continue it: out of raw mode
    // meanwhile, keys typed would only become signals from the terminal.
    if (stopSignalIgnored() || !jobControlPresent()) return;
    if (!releaseTerminal(false)) return;  // a signal gives it back: the process ends
    stopUntilContinued(true);
    awaitForeground(profile.fd);
    retakeTerminal();
}

}  // namespace platform
