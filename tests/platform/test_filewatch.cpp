// The file watcher on real files in a temporary directory, with inotify doing the work
// alone, with the stat check alone, and with both: each way a followed log changes must
// be reported, and nothing else.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/filewatch.h"

using namespace platform;

namespace {

// Generous: the machine may be loaded, and sanitizers are slow.
constexpr auto CHANGE_LIMIT = std::chrono::seconds(10);
// Far beyond any test: with it the stat check never runs.
constexpr int NEVER_MS = 3600 * 1000;

struct Mode {
    const char* name;
    bool inotify;
    int checkMs;
    // How long to wait before concluding that nothing was reported: past the stat
    // check's interval, or past inotify's immediate delivery.
    int quietMs;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

const Mode MODES[] = {
    {"Inotify", true, NEVER_MS, 300},
    {"StatCheck", false, 0, 1200},
    // As shipped: both, where the stat check must not report again what inotify did.
    {"Both", true, 0, 1200},
};

// ---- change callback --------------------------------------------------------------------

std::mutex callbackMutex;
std::condition_variable callbackCv;
int callbacks = 0;

void onChange() {
    {
        std::lock_guard lock(callbackMutex);
        ++callbacks;
    }
    callbackCv.notify_all();
}

int callbackCount() {
    std::lock_guard lock(callbackMutex);
    return callbacks;
}

bool waitForCallbacks(int atLeast) {
    std::unique_lock lock(callbackMutex);
    return callbackCv.wait_for(lock, CHANGE_LIMIT, [&] { return callbacks >= atLeast; });
}

void sleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int threadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

// ---- files ------------------------------------------------------------------------------

struct Files {
    std::string log;
    std::string other;
    int held = -1;  // a descriptor kept open on the log's first inode
};

void writeFile(const std::string& path, const char* text, int flags) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
    close(fd);
}

void appendLog(Files& f) { writeFile(f.log, "one more line\n", O_APPEND); }
void appendOther(Files& f) { writeFile(f.other, "one more line\n", O_APPEND); }
void createLog(Files& f) { writeFile(f.log, "a new log\n", O_EXCL); }
void truncateLog(Files& f) { ASSERT_EQ(truncate(f.log.c_str(), 3), 0); }
void deleteLog(Files& f) { ASSERT_EQ(unlink(f.log.c_str()), 0); }
void renameAway(Files& f) { ASSERT_EQ(rename(f.log.c_str(), f.other.c_str()), 0); }
void chmodLog(Files& f) { ASSERT_EQ(chmod(f.log.c_str(), 0600), 0); }
void holdLog(Files& f) { ASSERT_GE(f.held = open(f.log.c_str(), O_WRONLY | O_APPEND), 0); }
void writeHeld(Files& f) { ASSERT_EQ(write(f.held, "x\n", 2), 2); }
void renameOver(Files& f) {
    writeFile(f.other, "the replacement\n", O_TRUNC);
    ASSERT_EQ(rename(f.other.c_str(), f.log.c_str()), 0);
}

enum class Expect { CHANGE, QUIET, NOTHING };

struct Step {
    void (*act)(Files&);
    Expect expect;
};

struct Case {
    const char* name;
    bool fileAtStart;
    bool relativeName;
    std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// After each reported step the watch must go on: the later steps check that it still
// sees the file the name now means, and no longer the one it meant before.
const Case CASES[] = {
    {"Append", true, false, {{appendLog, Expect::CHANGE}, {appendLog, Expect::CHANGE}}},
    {"Truncate", true, false, {{truncateLog, Expect::CHANGE}, {appendLog, Expect::CHANGE}}},
    {"RenameOver",
     true,
     false,
     {{holdLog, Expect::NOTHING},
      {renameOver, Expect::CHANGE},
      {writeHeld, Expect::QUIET},
      {appendLog, Expect::CHANGE}}},
    {"DeleteAndRecreate",
     true,
     false,
     {{deleteLog, Expect::CHANGE}, {createLog, Expect::CHANGE}, {appendLog, Expect::CHANGE}}},
    {"RenameAway",
     true,
     false,
     {{renameAway, Expect::CHANGE}, {appendOther, Expect::QUIET}, {createLog, Expect::CHANGE}}},
    {"CreatedAfterStart", false, false, {{createLog, Expect::CHANGE}, {appendLog, Expect::CHANGE}}},
    // A bare name watches the current directory.
    {"RelativeName",
     true,
     true,
     {{deleteLog, Expect::CHANGE}, {createLog, Expect::CHANGE}, {appendLog, Expect::CHANGE}}},
    {"ModeChangeIsQuiet", true, false, {{chmodLog, Expect::QUIET}}},
};

class WatchTest {
protected:
    void setUp(const Mode& mode) {
        mode_ = mode;
        char pattern[] = "/tmp/vlgview-watch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        files_.log = dir_ + "/log.vlg";
        files_.other = dir_ + "/other.vlg";
        callbacks = 0;
        watchSetTestMode(mode.inotify, mode.checkMs);
    }

    void tearDown() {
        watchStop();
        watchSetTestMode(true, 0);
        if (files_.held >= 0) close(files_.held);
        if (!savedCwd_.empty()) {
            EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    void enterDirectory() {
        savedCwd_ = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }

    void start(const std::string& path) {
        ASSERT_TRUE(watchStart(path.c_str(), onChange));
        EXPECT_EQ(watchUsesInotify(), mode_.inotify);
        seen_ = callbackCount();
    }

    // A change is reported once: one call and one true take, then nothing more. A step
    // may raise a few events; they are let in before the next step is taken.
    void expectChange(const char* what) {
        ASSERT_TRUE(waitForCallbacks(seen_ + 1)) << what << ": no change reported";
        EXPECT_TRUE(watchTakeChange()) << what;
        EXPECT_FALSE(watchTakeChange()) << what;
        sleepMilliseconds(100);
        watchTakeChange();
        seen_ = callbackCount();
    }

    void expectQuiet(const char* what) {
        sleepMilliseconds(mode_.quietMs);
        EXPECT_EQ(callbackCount(), seen_) << what << ": a change was reported";
        EXPECT_FALSE(watchTakeChange()) << what;
    }

    Mode mode_{};
    std::string dir_;
    std::string savedCwd_;
    Files files_;
    int seen_ = 0;
};

// ---- the ways a log changes -------------------------------------------------------------

class WatchCaseTest : public WatchTest,
                      public testing::TestWithParam<std::tuple<Mode, Case>> {
protected:
    void SetUp() override { setUp(std::get<0>(GetParam())); }
    void TearDown() override { tearDown(); }
};

TEST_P(WatchCaseTest, ReportsWhatChangesTheLog) {
    const Case& c = std::get<1>(GetParam());
    if (c.fileAtStart) writeFile(files_.log, "first line\nsecond line\n", O_TRUNC);
    if (c.relativeName) {
        enterDirectory();
        start("log.vlg");
    } else {
        start(files_.log);
    }
    int index = 0;
    for (const Step& step : c.steps) {
        std::string what = "step " + std::to_string(++index);
        step.act(files_);
        if (HasFatalFailure()) return;
        if (step.expect == Expect::CHANGE) expectChange(what.c_str());
        if (step.expect == Expect::QUIET) expectQuiet(what.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchCaseTest,
                         testing::Combine(testing::ValuesIn(MODES), testing::ValuesIn(CASES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- bursts, replacing and stopping -----------------------------------------------------

class WatchModeTest : public WatchTest, public testing::TestWithParam<Mode> {
protected:
    void SetUp() override { setUp(GetParam()); }
    void TearDown() override { tearDown(); }
};

TEST_P(WatchModeTest, BurstOfAppendsIsOneChange) {
    writeFile(files_.log, "", O_TRUNC);
    start(files_.log);
    int fd = open(files_.log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(write(fd, "a line of the log\n", 18), 18);
    close(fd);
    ASSERT_TRUE(waitForCallbacks(seen_ + 1));
    sleepMilliseconds(mode_.quietMs);
    // Not taken in between, so the whole burst is one pending change.
    EXPECT_EQ(callbackCount(), seen_ + 1);
    EXPECT_TRUE(watchTakeChange());
    EXPECT_FALSE(watchTakeChange());
}

TEST_P(WatchModeTest, StartReplacesAndStopEndsTheWatch) {
    watchStop();  // nothing running yet
    EXPECT_FALSE(watchStart("", onChange));
    EXPECT_FALSE(watchStart(nullptr, onChange));
    writeFile(files_.log, "first\n", O_TRUNC);
    writeFile(files_.other, "first\n", O_TRUNC);
    start(files_.other);
    // Counted once a thread has started: the thread sanitizer adds one of its own then.
    int threadsWatching = threadCount();
    start(files_.log);
    EXPECT_EQ(threadCount(), threadsWatching);
    appendOther(files_);
    expectQuiet("the replaced watch");
    appendLog(files_);
    expectChange("the new watch");

    appendLog(files_);
    ASSERT_TRUE(waitForCallbacks(seen_ + 1));
    watchStop();
    EXPECT_EQ(threadCount(), threadsWatching - 1);
    EXPECT_FALSE(watchTakeChange()) << "a stopped watch keeps no pending change";
    EXPECT_FALSE(watchUsesInotify());
    watchStop();
}

// The thread must leave its wait at once, not at the next stat check (an hour away).
TEST_P(WatchModeTest, StopWakesTheWaitingThread) {
    watchSetTestMode(mode_.inotify, NEVER_MS);
    start(files_.log);
    sleepMilliseconds(50);
    auto begin = std::chrono::steady_clock::now();
    watchStop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, CHANGE_LIMIT);
}

INSTANTIATE_TEST_SUITE_P(Watch, WatchModeTest, testing::ValuesIn(MODES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
