/*
 * Checks that runProgram() passes arguments on unchanged and gives the exit status as its value,
 * while a failed start, an empty list or a timeout is an error.
 */
#include "platform/shell/Spawn.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SpawnTest, ArgumentsReachTheProgramUnsplitAndUninterpreted)
{
    // "test" answers 0 only when it sees exactly these three arguments.
    EXPECT_EQ(runProgram({ "test", "a b; false", "=", "a b; false" }, 10s).value(), 0);
    EXPECT_EQ(runProgram({ "test", "$HOME", "=", "$HOME" }, 10s).value(), 0);
    // A non-zero exit is still a value.
    EXPECT_EQ(runProgram({ "false" }, 10s).value(), 1);
}

TEST(SpawnTest, FailuresAreResults)
{
    EXPECT_FALSE(runProgram({ "pictapost-no-such-program" }, 10s).ok());
    EXPECT_FALSE(runProgram({}, 10s).ok());
    auto hung = runProgram({ "sleep", "30" }, 100ms);
    EXPECT_FALSE(hung.ok()) << "a program that does not finish is killed and reported";
}
