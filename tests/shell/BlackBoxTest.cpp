// The real pictapost under Xvfb against the real relay, driven with xdotool as a user
// would: it opens its window, asks to take the relay's site list, lists the sites, and
// ends when its window is closed (SIGTERM, which the SDL display turns into the close of
// its window), also during the start-up check. Only the processes started here are ended.

#include "BlackBoxSession.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using blackbox::BlackBoxTest;
using blackbox::Screenshot;
using blackbox::waitFor;

namespace {

class SlowRelayBlackBoxTest : public BlackBoxTest {
protected:
    SlowRelayBlackBoxTest() : BlackBoxTest({ "--delay", "10000" }) { }
};

} // namespace

TEST_F(BlackBoxTest, FirstStartTakesTheSiteListAndShowsTheSites)
{
    startApp();
    // The question's title band, then its Yes button over the empty list.
    EXPECT_TRUE(waitForScreen([](const Screenshot& s) { return s.at(120, 120) == 0xE8F2F9 && s.at(68, 275) != 0xFFFFFF; }))
        << "the question's Yes button over the empty list; " << m_debug.tail();
    tap(68, 275); // "Yes"
    ASSERT_TRUE(waitForFile(m_home.path() / "data" / "sites.xml"));
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> start-up check done")) << "the sites loaded";
    EXPECT_TRUE(waitForScreen([](const Screenshot& s) { return s.at(120, 26 + 42 + 51 * 5 - 1) == 0xCCCCCC; })) << "the fifth site shown";
    // Row lines at the bottom of each of the five 51-pixel rows under the title band.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(pixel(120, 26 + 42 + 51 * (row + 1) - 1), "CCCCCC") << "row " << row;
    EXPECT_EQ(pixel(120, 26 + 42 + 51 * 5 + 20), "FFFFFF") << "nothing below the fifth site";
    EXPECT_TRUE(fs::exists(m_home.path() / "data" / "icons"));
    ::kill(m_app, SIGTERM); // the window is closed
    EXPECT_EQ(waitFor(m_app, 30s), 0) << "closing the window ends the program";
}

TEST_F(SlowRelayBlackBoxTest, ClosingDuringTheStartupCheckEndsTheProgram)
{
    startApp();
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> start-up check started"));
    // The request on its way: the relay logs a request only once it has answered it.
    std::this_thread::sleep_for(300ms);
    auto closed = std::chrono::steady_clock::now();
    ::kill(m_app, SIGTERM);
    EXPECT_EQ(waitFor(m_app, 5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 4s) << "without waiting out the relay";
    EXPECT_FALSE(fs::exists(m_home.path() / "data" / "sites.xml"));
}

// A data folder that takes no write is named on the phone screen in a message box, and the
// program ends once the box is taken away: nothing else runs on such a folder.
TEST_F(BlackBoxTest, ReadOnlyDataFolderIsNamedInAMessageBox)
{
    const fs::path data = m_home.path() / "data";
    fs::create_directories(data);
    if (::mount("tmpfs", data.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN): " << std::strerror(errno);
    struct Unmount {
        fs::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount { data };
    startApp();
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> folder trouble: the data folder " + data.string() + " is read-only")) << m_debug.tail();
    EXPECT_TRUE(waitForScreen([](const Screenshot& s) { return s.darkColumns(20, 100, 220, 300).first >= 0; }))
        << "the message's text shows on the screen";
    saveScreenshot("read-only-folder-portrait");
    turn();
    EXPECT_TRUE(waitForScreen([](const Screenshot& s) { return s.width() == 400 && s.darkColumns(20, 30, 380, 210).first >= 0; }))
        << "the message's text stays on the turned screen";
    saveScreenshot("read-only-folder-landscape");
    key("Return");
    EXPECT_EQ(waitFor(m_app, 30s), 1) << "taking the message away ends the program";
    EXPECT_EQ(m_relay.log().find("/ppst/v1/"), std::string::npos) << "nothing was asked of the relay:\n" << m_relay.log();
}
