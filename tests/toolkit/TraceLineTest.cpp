/*
 * Checks that trace lines reach the file named by the environment variable whole, tagged and ended
 * by CR LF, even when four threads write at once. Two lines are written first from the main
 * thread, then the writers run and are joined, and the file is read back and split.
 */
#include "toolkit/TraceLine.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(TraceLine, EachLineIsTaggedAndWrittenWholeFromAnyThread)
{
    // The process id keeps test processes running side by side out of each other's file.
    auto file = std::filesystem::path(PICTAPOST_BINARY_DIR) / ("traceline-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(file);
    ::setenv("PICTAPOST_DEBUG", file.c_str(), 1);
    TraceLine(TraceCategory::Info, u"SetCapture()");
    TraceLine(TraceCategory::Debug, u">>WM_LBUTTONDOWN : (%d:%d)", 12, -3);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                TraceLine(TraceCategory::Debug, u"_SetTopIndex(%d)", t * 1000 + i);
        });
    // All writers must finish before the variable is unset and the file is read.
    for (auto& w : writers)
        w.join();
    ::unsetenv("PICTAPOST_DEBUG");

    std::ifstream in(file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    // These two lines were written before any thread started, so their place is fixed; the order
    // of the rest is not.
    ASSERT_TRUE(all.starts_with("[EMTRACE][A/I] SetCapture()\r\n[EMTRACE][A/D] >>WM_LBUTTONDOWN : (12:-3)\r\n")) << all.substr(0, 80);
    size_t lines = 0;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find("\r\n", at);
        // Must stop the test: adding 2 to npos wraps round to 1, and the loop would start over.
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(all.compare(at, 15, "[EMTRACE][A/D] ") == 0 || all.compare(at, 15, "[EMTRACE][A/I] ") == 0) << "a line split by another: " << all.substr(at, 40);
        at = end + 2;
        ++lines;
    }
    EXPECT_EQ(lines, 2u + 4 * 200);
}

} // namespace
