/*
 * Runs debugTarget over a table of settings and checks both the kind it picks and the file name it
 * keeps.
 */
#include "platform/base/Debug.h"

#include <gtest/gtest.h>

TEST(DebugTarget, OnlyAPathIsAFileAndCommonWordsSwitchTheLines)
{
    using Kind = DebugTarget::Kind;
    const struct {
        const char* setting;
        Kind kind;
    } cases[] = {
        { "1", Kind::StandardError }, { "on", Kind::StandardError }, { "YES", Kind::StandardError }, { "true", Kind::StandardError },
        { "verbose", Kind::StandardError }, { "0", Kind::Off }, { "off", Kind::Off }, { "No", Kind::Off }, { "false", Kind::Off },
        { "/tmp/pictapost/debug.txt", Kind::File }, { "logs/today", Kind::File }, { "debug.log", Kind::File }, { "DEBUG.LOG", Kind::File },
    };
    for (const auto& c : cases) {
        DebugTarget target = debugTarget(c.setting);
        EXPECT_EQ(target.kind, c.kind) << c.setting;
        // A path must come back unchanged, so "DEBUG.LOG" keeps its capitals; for the other kinds
        // the file stays empty.
        EXPECT_EQ(target.file, c.kind == Kind::File ? c.setting : "") << c.setting;
    }
}
