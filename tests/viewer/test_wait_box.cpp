// The wait box of long work: exactly the one-line box for the first second, then a bar of
// the share done, the share in per cent and the time left, or the amount read where no total
// is known; the screen beneath given back when it closes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/memory.h"
#include "support/reset.h"
#include "viewer/longwork.h"

namespace {

std::string row(int r) {
    return platform::memoryRowText(r);
}

class WaitBox : public ::testing::Test {
  protected:
    void SetUp() override {
        support::resetEveryModule();
        platform::memoryInit(25, 80, false);
    }
    void TearDown() override { support::resetEveryModule(); }
    static void pastTheFirstSecond() {
        std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    }
};

TEST_F(WaitBox, GrowsABarAfterASecondAndGivesTheScreenBack) {
    const std::string before = row(12);
    openWaitBox(" Wait... ");
    WorkProgress& progress = *waitBoxProgress();
    progress.total = 200;
    progress.done = 50;
    updateWaitBox();
    // Before the second: the one-line box, nothing more.
    EXPECT_EQ(row(11).substr(30, 11), "\xBA Wait... \xBA");
    EXPECT_EQ(row(12).substr(30, 11), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    pastTheFirstSecond();
    updateWaitBox();
    EXPECT_EQ(row(11).substr(31, 9), " Wait... ");
    EXPECT_EQ(row(12).substr(31, 28),
              " " + std::string(5, '\xDB') + std::string(15, '\xB0') + "  25 % ");
    // A quarter in about a second: some three seconds left.
    EXPECT_NE(row(13).find(" s left"), std::string::npos) << row(13);
    EXPECT_EQ(row(14).substr(30, 1), "\xC8");
    // The next stretch of work starts its share anew; with no total, the amount read.
    restartProgress(progress);
    progress.done = 3 * 1024 * 1024;
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    updateWaitBox();
    EXPECT_NE(row(12).find(" 3.0 MiB read "), std::string::npos) << row(12);
    EXPECT_EQ(row(13).substr(31, 10), std::string(10, ' '));
    closeWaitBox();
    EXPECT_EQ(row(12), before);
    EXPECT_EQ(waitBoxProgress(), nullptr);
}

TEST_F(WaitBox, TheKeyControlCountsInTheOpenBox) {
    EXPECT_EQ(keyStopControl().progress, nullptr);
    openWaitBox(" Searching... ");
    EXPECT_EQ(keyStopControl().progress, waitBoxProgress());
    closeWaitBox();
}

}  // namespace
