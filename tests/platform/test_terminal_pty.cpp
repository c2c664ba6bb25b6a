// The terminal session guard in a real pseudo-terminal: a child takes the terminal, draws
// and ends in one of the ways a program ends; the test is the terminal, records every byte
// and checks that the terminal was given back as found.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/kernel.h"
#include "platform/terminal.h"
#include "platform/terminal_detect.h"
#include "platform/terminal_input.h"
#include "platform/terminal_internal.h"

using namespace platform;

namespace {

// Generous: the machine may be loaded, and sanitizers are slow.
constexpr auto RUN_LIMIT = std::chrono::seconds(60);

bool sameTermios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// ---- the child's side -------------------------------------------------------------------

// Takes the terminal and draws a small box with the word READY; exits 99 on failure.
void startAndDraw() {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("COLORTERM");
    resetKeyboard();
    std::string error;
    if (!terminalStart(error)) _exit(99);
    videoWriteCellN(0, 0, 0x1B20, 80 * 25);
    videoWriteCellN(3, 10, 0x31CD, 12);
    videoWriteChars(4, 10, "\xBA READY \x18\x19 \xBA", 12);
    CursorShape hidden;
    hidden.attribute = CURSOR_HIDDEN;
    videoSetCursorShape(hidden);
}

// Shows the screen the way the program does it: by waiting for a key.
[[noreturn]] void waitForever() {
    Keystroke key;
    keyboardRead(key);
    terminalFlush();
    for (;;) pause();
}

struct Child {
    const char* name;
    void (*body)();
};

// ---- the terminal's side ----------------------------------------------------------------

struct Session {
    int master = -1;
    int slave = -1;
    pid_t pid = -1;
    termios before{};
    std::string output;
    bool answeredProbe = false;
};

// Makes a pty in a known cooked state and forks a child that has it as its controlling
// terminal (standard input, output and error).
bool openSession(Session& s, void (*body)()) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&s.master, &s.slave, nullptr, nullptr, &ws) != 0) return false;
    tcgetattr(s.slave, &s.before);
    std::fflush(nullptr);  // or the child's std::exit writes our pending output
    s.pid = fork();
    if (s.pid < 0) return false;
    if (s.pid == 0) {
        ::close(s.master);
        setsid();
        ioctl(s.slave, TIOCSCTTY, 0);
        dup2(s.slave, 0);
        dup2(s.slave, 1);
        dup2(s.slave, 2);
        if (s.slave > 2) ::close(s.slave);
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // As a shell starts a foreground job, whatever this test was started with.
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE}) signal(sig, SIG_DFL);
        body();
        _exit(0);
    }
    fcntl(s.master, F_SETFL, fcntl(s.master, F_GETFL) | O_NONBLOCK);
    return true;
}

// Reads what the child wrote so far; answers the device-attributes query like a terminal
// that speaks the kitty keyboard protocol.
void pump(Session& s, int timeoutMs) {
    pollfd p{s.master, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(s.master, buffer, sizeof buffer)) > 0) s.output.append(buffer, n);
    }
    if (!s.answeredProbe && s.output.find("\x1b[c") != std::string::npos) {
        s.answeredProbe = true;
        const char reply[] = "\x1b[?1u\x1bP1$r2 q\x1b\\\x1b[?62;22c";
        [[maybe_unused]] ssize_t n = write(s.master, reply, sizeof reply - 1);
    }
}

// Pumps until until() holds or the child has ended; false when the time ran out.
bool pumpUntil(Session& s, const std::function<bool()>& until) {
    auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        pump(s, 20);
        if (until()) return true;
    }
    return false;
}

// Waits for the child to end, reading all it writes; its wait status, or -1 on time-out.
int finish(Session& s) {
    int status = -1;
    bool ended = pumpUntil(s, [&] { return waitpid(s.pid, &status, WNOHANG) == s.pid; });
    if (!ended) {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
        status = -1;
    }
    pump(s, 50);
    return status;
}

void closeSession(Session& s) {
    ::close(s.master);
    ::close(s.slave);
}

// Every private mode the child set or reset, in order: (mode, 'h' or 'l', sequence index).
struct ModeEvent {
    int mode;
    char action;
    int sequence;
};

std::vector<ModeEvent> modeEvents(const std::string& out) {
    std::vector<ModeEvent> events;
    int sequence = 0;
    for (size_t i = out.find("\x1b[?"); i != std::string::npos; i = out.find("\x1b[?", i + 1)) {
        size_t j = i + 3;
        std::vector<int> modes;
        int value = -1;
        while (j < out.size() &&
               (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) {
            if (out[j] == ';') {
                if (value >= 0) modes.push_back(value);
                value = -1;
            } else {
                value = (value < 0 ? 0 : value * 10) + (out[j] - '0');
            }
            ++j;
        }
        if (value >= 0) modes.push_back(value);
        if (j < out.size() && (out[j] == 'h' || out[j] == 'l')) {
            for (int m : modes) events.push_back({m, out[j], sequence});
            ++sequence;
        }
    }
    return events;
}

// The checks every way out must pass: the alternate screen entered and left, the cursor
// shown, each mode put back in the reverse order of setting, and termios as before.
void expectRestored(const Session& s) {
    SCOPED_TRACE(printable(s.output));
    EXPECT_EQ(s.output.find("Sanitizer"), std::string::npos);  // the child's stderr is the pty
    size_t enter = s.output.find("\x1b[?1049h");
    ASSERT_NE(enter, std::string::npos);
    size_t leave = s.output.rfind("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    EXPECT_LT(enter, leave);
    EXPECT_EQ(s.output.rfind("\x1b[?1049h"), enter);

    std::vector<ModeEvent> events = modeEvents(s.output);
    std::map<int, ModeEvent> first, last;
    for (const ModeEvent& e : events) {
        if (e.mode == 25 || e.mode == 2026) continue;  // frame-by-frame, not pushed modes
        if (!first.count(e.mode)) first[e.mode] = e;
        last[e.mode] = e;
    }
    for (const auto& [mode, e] : first) {
        EXPECT_NE(last[mode].action, e.action) << "mode " << mode << " left as set";
        for (const auto& [other, f] : first) {
            if (e.sequence < f.sequence) {
                EXPECT_GE(last[mode].sequence, last[other].sequence)
                    << "mode " << other << " set after " << mode << " but put back before it";
            }
        }
    }
    size_t shown = s.output.rfind("\x1b[?25h");
    size_t hidden = s.output.rfind("\x1b[?25l");
    ASSERT_NE(shown, std::string::npos);
    EXPECT_TRUE(hidden == std::string::npos || hidden < shown);

    termios after{};
    ASSERT_EQ(tcgetattr(s.slave, &after), 0);
    EXPECT_TRUE(sameTermios(s.before, after));
}

// The cursor styles (DECSCUSR) the child sent, in order.
std::vector<int> cursorStyles(const std::string& out) {
    std::vector<int> styles;
    for (size_t i = out.find(" q"); i != std::string::npos; i = out.find(" q", i + 1)) {
        size_t j = i;
        while (j > 0 && std::isdigit(static_cast<unsigned char>(out[j - 1]))) --j;
        if (j < i && j >= 2 && out.compare(j - 2, 2, "\x1b[") == 0) {
            styles.push_back(std::atoi(out.c_str() + j));
        }
    }
    return styles;
}

bool sawReady(const Session& s) {
    return s.output.find("READY") != std::string::npos;
}

}  // namespace

TEST(TerminalPty, GivesTheTerminalBackOnEveryNormalEnd) {
    struct Case {
        const char* name;
        void (*body)();
        int exitCode;
    };
    const Case cases[] = {
        {"terminalStop",
         [] {
             startAndDraw();
             terminalFlush();
             terminalStop();
             _exit(0);
         },
         0},
        // std::exit paths (a failed allocation ends with 4) go through the exit list.
        {"std::exit",
         [] {
             startAndDraw();
             terminalFlush();
             std::exit(4);
         },
         4},
        // A shape of its own for the cursor is given back as the terminal reported it.
        {"cursor shape changed",
         [] {
             startAndDraw();
             CursorShape block;
             block.startLine = 0;
             videoSetCursorShape(block);
             videoSetCursorPos(4, 12);
             terminalFlush();
             terminalStop();
             _exit(0);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_TRUE(openSession(s, c.body));
        int status = finish(s);
        ASSERT_TRUE(WIFEXITED(status)) << status << " " << printable(s.output);
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        EXPECT_TRUE(sawReady(s));
        expectRestored(s);
        // DECSCUSR only when the program changed the shape, and then the terminal's own
        // shape last (2 as it answered, or the default 0 had the answer come late).
        std::vector<int> styles = cursorStyles(s.output);
        if (c.name == std::string("cursor shape changed")) {
            ASSERT_EQ(styles.size(), 2u);
            EXPECT_EQ(styles[0], 1);
            EXPECT_TRUE(styles[1] == 2 || styles[1] == 0) << styles[1];
        } else {
            EXPECT_TRUE(styles.empty());
        }
        closeSession(s);
    }
}

TEST(TerminalPty, GivesTheTerminalBackOnSignals) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV}) {
        SCOPED_TRACE(strsignal(sig));
        Session s;
        ASSERT_TRUE(openSession(s, [] {
            startAndDraw();
            waitForever();
        }));
        // The frame reaches the terminal before the program waits for input.
        ASSERT_TRUE(pumpUntil(s, [&] { return sawReady(s); })) << printable(s.output);
        kill(s.pid, sig);
        int status = finish(s);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        expectRestored(s);
        closeSession(s);
    }
}

// The first screen comes whole: what the program draws and overwrites before it first
// waits for input never reaches the terminal, nor does a blank screen before it (the
// terminal holds its display from before the alternate screen until the first frame
// ends). Only a start-up longer than a moment is shown while it lasts.
TEST(TerminalPty, TheFirstScreenComesWhole) {
    struct Case {
        const char* name;
        int pauseMs;  // between the first drawing and the second
        int graceMs;  // the longest the frames are held
        bool firstShown;
    };
    // The grace is set far from the pause either way, so a slow machine can't swap them.
    const Case cases[] = {
        {"a quick start-up", 20, 60000, false},
        {"a long start-up shows its box", 800, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static int pauseMs;
        pauseMs = c.pauseMs;
        setFirstFrameGrace(c.graceMs);
        Session s;
        ASSERT_TRUE(openSession(s, [] {
            startAndDraw();
            videoWriteChars(10, 10, "FIRST", 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            videoWriteChars(10, 10, "LATER", 5);
            waitForever();
        }));
        // The frame that shows it, up to its end: a frame may come in more than one read.
        ASSERT_TRUE(pumpUntil(s, [&] {
            size_t later = s.output.find("LATER");
            return later != std::string::npos &&
                   s.output.find("\x1b[?2026l", later) != std::string::npos;
        })) << printable(s.output);
        EXPECT_EQ(s.output.find("FIRST") != std::string::npos, c.firstShown);
        size_t held = s.output.find("\x1b[?2026h");
        EXPECT_LT(held, s.output.find("\x1b[?1049h"));
        size_t released = s.output.find("\x1b[?2026l");
        ASSERT_NE(released, std::string::npos);
        EXPECT_GT(released, s.output.find(c.firstShown ? "FIRST" : "LATER"));
        EXPECT_EQ(s.output.find("\x1b[2J"), s.output.rfind("\x1b[2J")) << "one full frame only";
        kill(s.pid, SIGTERM);
        finish(s);
        closeSession(s);
    }
    setFirstFrameGrace(-1);
}

// The terminal hangs up while nothing reads it: the next frame's write notices, and a
// reader waiting for a key fails instead of waiting for good.
TEST(TerminalPty, AWriteToAHungUpTerminalEndsTheKeyboard) {
    Session s;
    ASSERT_TRUE(openSession(s, [] {
        startAndDraw();
        ::signal(SIGHUP, SIG_IGN);
        inputStop();  // only the writes are left to notice
        terminalFlush();
        std::jthread painter([](std::stop_token stop) {
            for (int i = 0; !stop.stop_requested(); ++i) {
                videoWriteChars(6, 10, i % 2 ? "tick" : "tock", 4);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        Keystroke key;
        bool read = keyboardRead(key);
        painter.request_stop();
        painter.join();
        _exit(read ? 1 : 0);
    }));
    ASSERT_TRUE(pumpUntil(s, [&] { return sawReady(s); })) << printable(s.output);
    ::close(s.master);
    s.master = -1;
    int status = finish(s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    closeSession(s);
}

TEST(TerminalPty, RepaintsWholeOnANewSize) {
    Session s;
    ASSERT_TRUE(openSession(s, [] {
        startAndDraw();
        terminalFlush();
        for (int i = 0; i < 6000; ++i) {
            int rows = 0, columns = 0;
            videoMode(rows, columns);
            if (rows == 30 && columns == 100) {
                videoWriteChars(29, 93, "RESIZED", 7);
                terminalFlush();
                terminalStop();
                _exit(0);
            }
            sleepMs(10);
        }
        terminalStop();
        _exit(1);
    }));
    ASSERT_TRUE(pumpUntil(s, [&] { return sawReady(s); }));
    size_t mark = s.output.size();
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ioctl(s.master, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH
    int status = finish(s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the grid did not take the new size";
    size_t clear = s.output.find("\x1b[2J", mark);
    ASSERT_NE(clear, std::string::npos);
    EXPECT_NE(s.output.find("READY", clear), std::string::npos) << "not repainted whole";
    EXPECT_NE(s.output.find("RESIZED", clear), std::string::npos);
    expectRestored(s);
    closeSession(s);
}

// Ctrl+Z: the terminal is given back while the program is stopped and taken again on
// SIGCONT. A small job-control shell in between, as the stop needs a foreground job; the
// job is the program under a wrapper (as sh -c runs it), which must stop with it for the
// shell to see the job stopped.
TEST(TerminalPty, SuspendGivesTheTerminalBackUntilContinued) {
    int report[2], control[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(control), 0);
    static int reportFd, controlFd;
    reportFd = report[1];
    controlFd = control[0];
    Session s;
    ASSERT_TRUE(openSession(s, [] {
        signal(SIGTTOU, SIG_IGN);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            tcsetpgrp(0, getpid());
            signal(SIGTTOU, SIG_DFL);
            pid_t program = fork();
            if (program == 0) {
                startAndDraw();
                terminalFlush();
                terminalSuspend();
                videoWriteChars(10, 0, "BACK", 4);
                terminalFlush();
                terminalStop();
                _exit(0);
            }
            int status = 0;
            if (waitpid(program, &status, 0) != program) _exit(95);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 94);
        }
        setpgid(job, job);
        tcsetpgrp(0, job);
        for (;;) {
            int status = 0;
            if (waitpid(job, &status, WUNTRACED) != job) _exit(98);
            if (WIFSTOPPED(status)) {
                tcsetpgrp(0, getpid());
                [[maybe_unused]] ssize_t n = write(reportFd, "S", 1);
                char go;
                if (read(controlFd, &go, 1) != 1) _exit(97);
                tcsetpgrp(0, job);
                kill(-job, SIGCONT);
            } else {
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 96);
            }
        }
    }));
    ::close(report[1]);
    ::close(control[0]);
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    char got = 0;
    ASSERT_TRUE(pumpUntil(s, [&] { return read(report[0], &got, 1) == 1; })) << printable(s.output);
    // Stopped: the terminal is as it was found.
    pump(s, 50);
    termios during{};
    ASSERT_EQ(tcgetattr(s.slave, &during), 0);
    EXPECT_TRUE(sameTermios(s.before, during));
    size_t stopped = s.output.size();
    EXPECT_NE(s.output.rfind("\x1b[?1049l"), std::string::npos);
    EXPECT_GT(s.output.rfind("\x1b[?1049l"), s.output.rfind("\x1b[?1049h"));
    ASSERT_EQ(write(control[1], "c", 1), 1);

    int status = finish(s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Continued: the alternate screen again, repainted whole, then given back at the end.
    size_t again = s.output.find("\x1b[?1049h", stopped);
    ASSERT_NE(again, std::string::npos) << printable(s.output.substr(stopped));
    size_t clear = s.output.find("\x1b[2J", again);
    ASSERT_NE(clear, std::string::npos);
    EXPECT_NE(s.output.find("READY", clear), std::string::npos);
    EXPECT_NE(s.output.find("BACK", clear), std::string::npos);
    EXPECT_GT(s.output.rfind("\x1b[?1049l"), again);
    termios after{};
    ASSERT_EQ(tcgetattr(s.slave, &after), 0);
    EXPECT_TRUE(sameTermios(s.before, after));
    ::close(report[0]);
    ::close(control[1]);
    closeSession(s);
}

// Standard input a pipe: the keys come from the controlling terminal; without one, from
// standard input where it is the terminal. Standard output a pipe, or neither a
// controlling terminal nor a terminal on standard input: the start fails with one line
// and writes nothing to either.
TEST(TerminalPty, StartsWhereTheScreenAndTheKeysCanBeHad) {
    enum Setup { STDIN_A_PIPE, STDOUT_A_PIPE, NO_CONTROLLING_TERMINAL, NO_TERMINAL_FOR_KEYS };
    struct Case {
        const char* name;
        Setup setup;
        bool starts;
    };
    const Case cases[] = {
        {"standard input a pipe", STDIN_A_PIPE, true},
        {"standard output a pipe", STDOUT_A_PIPE, false},
        {"no controlling terminal", NO_CONTROLLING_TERMINAL, true},
        {"no controlling terminal, standard input a pipe", NO_TERMINAL_FOR_KEYS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result[2], other[2];
        ASSERT_EQ(pipe(result), 0);
        ASSERT_EQ(pipe(other), 0);
        static int resultFd, otherFd;
        static Setup setup;
        resultFd = result[1];
        setup = c.setup;
        otherFd = setup == STDOUT_A_PIPE ? other[1] : other[0];
        Session s;
        ASSERT_TRUE(openSession(s, [] {
            if (setup == NO_CONTROLLING_TERMINAL || setup == NO_TERMINAL_FOR_KEYS) {
                // A new session of its own, the terminal still its standard streams.
                if (fork() != 0) {
                    int status = 0;
                    wait(&status);
                    _exit(0);
                }
                setsid();
            }
            if (setup != NO_CONTROLLING_TERMINAL) dup2(otherFd, setup == STDOUT_A_PIPE ? 1 : 0);
            std::string error;
            bool started = terminalStart(error);
            Keystroke key;
            if (started && keyboardRead(key)) error = "key " + std::to_string(key.scan);
            terminalStop();
            std::string line = (started ? "started:" : "") + error;
            [[maybe_unused]] ssize_t n = write(resultFd, line.data(), line.size());
            _exit(0);
        }));
        ::close(result[1]);
        if (c.starts) {
            // Bracketed paste is switched on as the input side starts, after the probe.
            ASSERT_TRUE(pumpUntil(s, [&] { return s.output.find("\x1b[?2004h") != std::string::npos; }));
            [[maybe_unused]] ssize_t typed = write(s.master, "\x1bOQ", 3);  // F2
        }
        int status = finish(s);
        EXPECT_TRUE(WIFEXITED(status));
        char buffer[512];
        ssize_t n = read(result[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        std::string line(buffer, static_cast<size_t>(n));
        if (c.starts) {
            EXPECT_EQ(line, "started:key 60");
            expectRestored(s);
        } else {
            EXPECT_EQ(line.find("started:"), std::string::npos);
            EXPECT_EQ(line.find('\n'), std::string::npos);
            EXPECT_NE(line.find("terminal"), std::string::npos) << line;
            EXPECT_EQ(s.output, "");
        }
        ::close(other[1]);
        fcntl(other[0], F_SETFL, O_NONBLOCK);
        EXPECT_LE(read(other[0], buffer, sizeof buffer), 0) << "written to standard output";
        ::close(result[0]);
        ::close(other[0]);
        closeSession(s);
    }
}

TEST(TerminalProbe, RepliesBeforeTheDeviceAttributes) {
    struct Case {
        const char* name;
        std::string bytes;
        bool done, kitty;
        int cursorStyle;
    };
    const Case cases[] = {
        {"all three", "\x1b[?1u\x1bP1$r2 q\x1b\\\x1b[?62;22c", true, true, 2},
        {"device attributes only", "\x1b[?6c", true, false, -1},
        {"cursor query refused", "\x1bP0$r\x1b\\\x1b[?64;1c", true, false, -1},
        {"kitty after the attributes", "\x1b[?62c\x1b[?0u", true, false, -1},
        {"incomplete", "\x1b[?1u\x1b[?62", false, true, -1},
        {"nothing", "", false, false, -1},
    };
    for (const Case& c : cases) {
        ProbeReplies r;
        scanProbeReplies(c.bytes.data(), c.bytes.size(), r);
        EXPECT_EQ(r.done, c.done) << c.name;
        EXPECT_EQ(r.kittyKeyboard, c.kitty) << c.name;
        EXPECT_EQ(r.cursorStyle, c.cursorStyle) << c.name;
    }
}

TEST(TerminalProbe, TheDeviceAttributesReplyInParts) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        int partWithTheEnd;  // -1: no reply
    };
    const Case cases[] = {
        {"whole", {"\x1b[?62;22c"}, 0},
        {"the Linux console's", {"ab\x1b[?6cde"}, 0},
        {"after mouse reports and a kitty reply",
         {"\x1b[<0;5;3M\x1b[<0;5;3m\x1b[?1u", "\x1b[?64;1c"}, 1},
        {"split at every byte", {"\x1b", "[", "?", "6", "2", "c"}, 5},
        {"an escape restarts it", {"\x1b[?6\x1b", "[?6c"}, 1},
        {"not a reply: no ?", {"\x1b[62c"}, -1},
        {"not a reply: another final byte", {"\x1b[?62u", "\x1b[?1;2R"}, -1},
        {"a c after a broken one", {"\x1b[?6xc"}, -1},
    };
    for (const Case& c : cases) {
        AttributesReplyScan scan;
        int found = -1;
        for (size_t i = 0; i < c.parts.size() && found < 0; ++i) {
            if (scanAttributesReply(scan, c.parts[i].data(), c.parts[i].size())) {
                found = static_cast<int>(i);
            }
        }
        EXPECT_EQ(found, c.partWithTheEnd) << c.name;
    }
}

// The drain on the way out asks for the device attributes and ends with the reply, however
// much comes before it and whatever comes after; a terminal that never answers holds it
// only for the limit, and one that never goes quiet doesn't hold it either.
TEST(TerminalDrain, EndsWithTheReplyToItsQuery) {
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "never answers");
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Long enough that ending at the limit can't pass for ending at the reply.
        setDrainLimit(answers ? 10000 : 10);
        std::string asked;
        std::jthread terminal([&](std::stop_token stop) {
            char query[16];
            ssize_t n = ::read(fds[1], query, sizeof query);
            if (n > 0) asked.assign(query, static_cast<size_t>(n));
            std::string late;
            for (int i = 0; i < 500; ++i) late += "\x1b[<35;12;7M";
            if (answers) late += "\x1b[?62;22c";
            [[maybe_unused]] ssize_t w = ::write(fds[1], late.data(), late.size());
            while (!stop.stop_requested()) {
                w = ::write(fds[1], "y", 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        EXPECT_EQ(drainTerminal(fds[0]), answers);
        terminal.request_stop();
        terminal.join();
        EXPECT_EQ(asked, "\x1b[c");
        EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);  // left blocking, as it was
        ::close(fds[0]);
        ::close(fds[1]);
    }
    setDrainLimit(-1);
}
