// Scenario driver for whole-viewer tests on the memory backend: small logs written by the
// test, a script of keys, clicks, shift states and checks, and readers that hand the
// viewer each scripted key only when it asks for one, so nothing is pending by accident
// (a search polls for pending keys).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "input/keys.h"
#include "input/mouse.h"
#include "platform/memory.h"
#include "screen/region.h"
#include "support/reset.h"
#include "viewer/cmdline.h"
#include "viewer/session.h"
#include "viewer/viewerstate.h"

namespace scenario {

// ---- logs ---------------------------------------------------------------------------

struct Session {
    uint8_t type = 6;
    uint16_t zone = 2, net = 5020, node = 1, point = 0;
    uint8_t handshake = 2, protocol = 3, option = 0;
    uint32_t duration = 60;
    uint32_t netmailSent = 0, netmailReceived = 0, echomailSent = 0, echomailReceived = 0;
    uint32_t filesSent = 0, filesReceived = 0;
    std::string domain = "fidonet";
};

inline void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Records back to back, as the mailer appends them.
struct Log {
    std::string bytes;
    uint32_t clock = 899510400;  // 1998-07-04 00:00:00 UTC, one minute per record

    Log& header(uint8_t type) {
        put32(bytes, clock);
        clock += 60;
        bytes.push_back(static_cast<char>(type));
        return *this;
    }
    Log& session(const Session& s) {
        header(s.type);
        put16(bytes, s.zone);
        put16(bytes, s.net);
        put16(bytes, s.node);
        put16(bytes, s.point);
        bytes.push_back(static_cast<char>(s.handshake));
        bytes.push_back(static_cast<char>(s.protocol));
        bytes.push_back(static_cast<char>(s.option));
        for (uint32_t v : {s.duration, s.netmailSent, s.netmailReceived, s.echomailSent,
                           s.echomailReceived, s.filesSent, s.filesReceived}) {
            put32(bytes, v);
        }
        std::string domain = s.domain.substr(0, 17);
        domain.resize(17, '\0');
        bytes += domain;
        return *this;
    }
    // A session that differs from others by its node number.
    Log& node(uint16_t n, uint8_t type = 6) {
        Session s;
        s.node = n;
        s.type = type;
        return session(s);
    }
    Log& nodes(int count, uint16_t first = 1) {
        for (int i = 0; i < count; ++i) node(static_cast<uint16_t>(first + i));
        return *this;
    }
    // Types 0 to 4 carry a 32-bit duration.
    Log& event(uint8_t type, uint32_t duration = 0) {
        header(type);
        put32(bytes, duration);
        return *this;
    }
    Log& version(uint8_t v) {
        header(254);
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    Log& headerOnly(uint8_t type) { return header(type); }
};

inline void writeFile(const std::string& path, const std::string& bytes, bool append = false) {
    FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// ---- script -------------------------------------------------------------------------

using Check = std::function<void()>;

enum class StepKind { Key, Pending, Click, Shift, Check, Resize, Mouse, Pause };

struct Size {
    int rows;
    int columns;
};

struct Step {
    StepKind kind = StepKind::Check;
    KeyCode key = 0;
    int row = 0;
    int column = 0;
    uint16_t shift = 0;
    Check check;
    std::vector<Size> sizes;                   // Resize: one after the other
    std::vector<platform::MouseEvent> events;  // Mouse: from the mouse, back to back
    int ms = 0;                                // Pause
};

struct Fed {
    bool isKey;                 // a keystroke (else a queued click)
    std::vector<Check> checks;  // run just before the viewer gets it
};

inline std::deque<Step> script;
inline std::deque<Fed> fed;
inline std::vector<Check> collected;
inline int overruns = 0;

inline Step makeStep(StepKind kind, KeyCode k = 0) {
    Step s;
    s.kind = kind;
    s.key = k;
    return s;
}

inline void key(KeyCode k, uint16_t shift = 0) {
    Step s = makeStep(StepKind::Key, k);
    s.shift = shift;
    script.push_back(s);
}
inline void keys(std::initializer_list<KeyCode> list) {
    for (KeyCode k : list) key(k);
}
// A key that is already pending when the key before it is read (to interrupt a search).
inline void pendingKey(KeyCode k, Check check = {}) {
    Step s = makeStep(StepKind::Pending, k);
    s.check = std::move(check);
    script.push_back(s);
}
// A click of button 1 on a cell, as the mouse reader queues it.
inline void click(int row, int column) {
    Step s = makeStep(StepKind::Click, KEY_CLICK);
    s.row = row;
    s.column = column;
    script.push_back(s);
}
inline void shiftState(uint16_t state) {
    Step s = makeStep(StepKind::Shift);
    s.shift = state;
    script.push_back(s);
}
// The screen takes each size in turn before the viewer reads again, as a terminal resized
// by hand; the viewer hears of it as the terminal tells it, among its keys. More than one
// size is a storm: all of them happen before the viewer sees the first, and it hears of
// them once.
inline void resize(std::initializer_list<Size> sizes) {
    Step s = makeStep(StepKind::Resize, KEY_RESIZE);
    s.sizes = sizes;
    script.push_back(s);
}
inline void resize(int rows, int columns) {
    resize({Size{rows, columns}});
}
// A resize that has already happened when the key before it is read (during a search).
inline void pendingResize(int rows, int columns) {
    Step s = makeStep(StepKind::Pending, KEY_RESIZE);
    s.sizes = {Size{rows, columns}};
    script.push_back(s);
}
// Events from the mouse, queued back to back, as a terminal reports them in one read; the
// mouse reader turns them into keys (one key per step).
inline void mouse(std::initializer_list<platform::MouseEvent> events) {
    Step s = makeStep(StepKind::Mouse);
    s.events = events;
    script.push_back(s);
}
// Button 1 pressed and released on a cell, both reported at once, with the Shift, Ctrl and
// Alt bits the report carried.
inline void tap(int row, int column, uint16_t modifiers = 0) {
    mouse({{0x04, row, column, modifiers, 0}, {0, row, column, modifiers, 0}});
}
// A notch of the wheel over a cell (up: -1, down: +1), from the mouse.
inline void wheel(int direction, int row, int column) {
    mouse({{0, row, column, 0, static_cast<int8_t>(direction < 0 ? -1 : 1)}});
}
// Real time passes before the next step is fed: what a thread of the viewer does
// meanwhile (a repeat that should not run) shows in the keys it queues.
inline void pause(int ms) {
    Step s = makeStep(StepKind::Pause);
    s.ms = ms;
    script.push_back(s);
}

// Runs when the viewer asks for the next scripted key, before it gets it.
inline void check(Check c) {
    Step s = makeStep(StepKind::Check);
    s.check = std::move(c);
    script.push_back(s);
}

// The PC scan code of a character key, so typed text looks like the keyboard's.
inline uint16_t scanOf(char c) {
    static const char* rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2C};
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i] != '\0'; ++i) {
            if (rows[r][i] == lower) return static_cast<uint16_t>(starts[r] + i);
        }
    }
    return c == ' ' ? 0x39 : 0;
}
inline void type(const std::string& text) {
    for (char c : text) {
        bool upper = c >= 'A' && c <= 'Z';
        key(static_cast<KeyCode>((scanOf(c) << 8) | static_cast<uint8_t>(c)),
            upper ? platform::SHIFT_LEFT : 0);
    }
}

// Puts the next scripted key (and any key pending with it) where the viewer reads.
inline bool feedNext() {
    while (!script.empty()) {
        Step s = std::move(script.front());
        script.pop_front();
        switch (s.kind) {
            case StepKind::Check:
                collected.push_back(std::move(s.check));
                break;
            case StepKind::Shift:
                platform::memorySetShiftState(s.shift);
                break;
            case StepKind::Click:
                pushMouseKey(s.key, s.row, s.column, 0);
                fed.push_back({false, std::move(collected)});
                collected.clear();
                return true;
            case StepKind::Resize:
                // The checks before it see the screen as it was.
                for (Check& c : collected) c();
                collected.clear();
                for (Size size : s.sizes) platform::memoryResize(size.rows, size.columns);
                fed.push_back({true, {}});
                return true;
            case StepKind::Mouse:
                for (const platform::MouseEvent& event : s.events) {
                    platform::memoryPushMouseEvent(event);
                }
                fed.push_back({false, std::move(collected)});
                collected.clear();
                return true;
            case StepKind::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
                break;
            case StepKind::Key:
            case StepKind::Pending:
                platform::memoryPushKey(static_cast<uint16_t>(s.key), s.shift);
                fed.push_back({true, std::move(collected)});
                collected.clear();
                while (!script.empty() && script.front().kind == StepKind::Pending) {
                    Step p = std::move(script.front());
                    script.pop_front();
                    if (p.key == KEY_RESIZE) {
                        for (Size size : p.sizes) platform::memoryResize(size.rows, size.columns);
                    } else {
                        platform::memoryPushKey(static_cast<uint16_t>(p.key));
                    }
                    std::vector<Check> checks;
                    if (p.check) checks.push_back(std::move(p.check));
                    fed.push_back({true, std::move(checks)});
                }
                return true;
        }
    }
    return false;
}

// The script ran out while the viewer still wants keys: Esc until it gives up.
inline KeyCode overrun() {
    if (overruns++ == 0) ADD_FAILURE() << "the viewer asked for more keys than scripted";
    return overruns < 100 ? KEY_ESC : KEY_FAILED;
}

inline KeyCode scriptedRead() {
    if (peekKey() == 0 && !feedNext()) return overrun();
    if (!fed.empty()) {
        std::vector<Check> checks = std::move(fed.front().checks);
        fed.pop_front();
        for (Check& c : checks) c();
    }
    return readKeyDefault();
}

// The key bar only reads once a key is pending, so the key is fed before it runs.
inline KeyCode scriptedListRead() {
    if (peekKey() == 0 && !feedNext()) return overrun();
    return keyBarHook();
}

// ---- screen -------------------------------------------------------------------------

inline std::string rowText(int row) {
    return platform::memoryRowText(row);
}
inline std::string textAt(int row, int column, int length) {
    return rowText(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
}
inline uint8_t attrAt(int row, int column) {
    return platform::memoryAttr(row, column);
}
inline uint8_t charAt(int row, int column) {
    return platform::memoryChar(row, column);
}

struct Cells {
    int rows = 0;
    int columns = 0;
    std::vector<uint16_t> cells;
    bool operator==(const Cells&) const = default;
};
inline Cells screenCells(int rows, int columns) {
    Cells c{rows, columns, {}};
    for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < columns; ++col) {
            c.cells.push_back(static_cast<uint16_t>((attrAt(r, col) << 8) | charAt(r, col)));
        }
    }
    return c;
}

// The header line's template, the title of the main list's frame on 80 columns.
inline const std::string HEADER_76 =
    "\xCD\xCD\xCD\xCD\xCD Date \xCD\xCD\xCD\xCD\xCD\xCD Type \xCD\xCD\xCD Time \xCD\xCD\xCD\xCD"
    " Address \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD Sent \xCD\xCD\xCD Receive \xCD\xCD";

// The header line on c >= 80 columns: the template, widened with "═" to c - 4; from 100
// columns on with the names of the wide columns over them, where each fits whole.
inline std::string headerLineOf(int columns) {
    std::string header = HEADER_76 + std::string(static_cast<size_t>(columns - 80), '\xCD');
    if (columns < 100) return header;
    const std::pair<size_t, std::string> words[] = {
        {77, "Year"}, {88, "Domain"}, {103, "Hands"}, {113, "Proto"}, {126, "CPS"}};
    for (const auto& [at, word] : words) {
        if (at + word.size() + 1 > header.size()) break;
        header.replace(at - 1, word.size() + 2, " " + word + " ");
    }
    return header;
}

// ---- state ----------------------------------------------------------------------------

// The slot of the file shown, in the running session's copy of the table.
inline FileSlot& shownSlot() {
    ViewerState& viewer = viewerState();
    return viewer.fileTable.slots[viewer.currentFile];
}
inline int highlighted() {
    return shownSlot().currentIndex;
}
// The row of the main list that shows list index n, given the current file's top.
inline int listRow(int n) {
    return 2 + n - shownSlot().topIndex;
}

// ---- fixture ------------------------------------------------------------------------

class Viewer : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    std::filesystem::path oldDir;
    int rows = 25;
    int columns = 80;
    FileTable table = {};  // what the command line would hand to the session

    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        char pattern[] = "/tmp/vlgview-scenario-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(dir);  // short, relative names in the table
        script.clear();
        fed.clear();
        collected.clear();
        overruns = 0;
        startScreen(25, 80);
    }

    void TearDown() override {
        support::resetEveryModule();
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
    }

    void startScreen(int r, int c) {
        rows = r;
        columns = c;
        support::resetEveryModule();
        platform::memoryInit(r, c, false);
        table = {};
    }

    // A file named on the command line (the file need not exist).
    void addFile(const std::string& name, const Log* log = nullptr) {
        if (log != nullptr) writeFile(name, log->bytes);
        FileSlot& slot = table.slots[table.fileCount++];
        std::snprintf(slot.name, sizeof slot.name, "%s", name.c_str());
        slot.currentIndex = -1;
        slot.topIndex = -1;
    }

    // Runs the whole viewer over the script; every script ends with an exit key.
    int run() {
        viewerState().listKeyReader = scriptedListRead;
        viewerState().defaultKeyReader = scriptedRead;
        int code = runViewer(table);
        EXPECT_TRUE(script.empty()) << script.size() << " scripted steps left unused";
        EXPECT_TRUE(fed.empty()) << fed.size() << " fed keys left unread";
        return code;
    }
};

}  // namespace scenario
