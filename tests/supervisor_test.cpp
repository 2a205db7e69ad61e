/*
 * Checks what a process_supervisor leaves behind when it is destroyed: the signal mask and
 * handlers must be as they were before, and a child still running must be gone. Inner blocks set
 * the moment of destruction, and the checks follow after the block.
 */
#include "runner/run/supervisor.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "common/platform.hpp"

namespace {

// Does nothing; its address is how the test recognises its own handler later.
void note(int) {}

}  // namespace

TEST(SupervisorTest, ItsSignalWatchGoesWithItAndPutsBackWhatWasThere) {
    struct sigaction mine {};
    mine.sa_handler = note;
    sigemptyset(&mine.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);
    sigset_t mask_before;
    sigprocmask(SIG_SETMASK, nullptr, &mask_before);
    {
        process_supervisor supervisor;
        sigset_t watching;
        sigprocmask(SIG_SETMASK, nullptr, &watching);
        // While a supervisor lives, the signals it watches are blocked in the mask.
        EXPECT_EQ(sigismember(&watching, SIGINT), 1);
        {
            // A second one shares the watch; the first keeps it when it goes.
            process_supervisor inner;
        }
        sigprocmask(SIG_SETMASK, nullptr, &watching);
        EXPECT_EQ(sigismember(&watching, SIGTERM), 1);
    }
    sigset_t after;
    sigprocmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&mask_before, SIGINT));
    EXPECT_EQ(sigismember(&after, SIGCHLD), sigismember(&mask_before, SIGCHLD));
    struct sigaction now {};
    // With no new action given, this call only reads the current one.
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, note);
    sigaction(SIGINT, &before, nullptr);
}

TEST(SupervisorTest, WhatItStillHoldsEndsWithIt) {
    long pid = 0;
    {
        process_supervisor supervisor;
        // A minute outlasts the test, so the child cannot have ended by itself.
        platform::program_call call{{"/bin/sleep", "60"}, "", std::nullopt, std::nullopt};
        ASSERT_TRUE(supervisor.start(1, call, 0));
        ASSERT_EQ(supervisor.running(), 1u);
        // The child is the only one the supervisor started; find it through the group.
        for (const long child : platform::child_processes()) {
            pid = child;
        }
    }
    // Without a child found above, pid would still be 0 and the last check would say nothing.
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(platform::process_exists(pid));
}
