// The real pictapost under a private X server, driven by real X input (xdotool), against
// the real relay: a reservation made with `pictapost-send send --at` is on the phone's
// reservation list at the next start, and one made on the phone two minutes ahead is sent
// while the program runs, once its clock (moved ahead by the test) reaches that time.

#include "BlackBoxSession.h"

#include "platform/gdi/Bitmap.h"
#include "platform/imaging/PictureFixtures.h"
#include "relay/SqliteRelayStore.h"

#include <csignal>
#include <ctime>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ReservationUnderXvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xvfb::installed("Xvfb") && xvfb::installed("xdotool") && xvfb::installed("import") && xvfb::installed("convert"))
            << "scripts/setup installs Xvfb, xdotool and ImageMagick";
        ASSERT_FALSE(m_x.display().empty()) << "Xvfb started";
        ASSERT_NE(m_relay.port(), 0) << m_relay.log();
        m_server = m_relay.host();
        fs::create_directories(fs::path(PICTAPOST_BINARY_DIR) / "screenshots");
        m_environment = { "PICTAPOST_DATA_DIR=" + (m_home.path() / "data").string(), "PICTAPOST_CONFIG_DIR=" + (m_home.path() / "config").string(),
            "PICTAPOST_RUNTIME_DIR=" + (m_home.path() / "run").string(), "PICTAPOST_KEYRING=off",
            "PICTAPOST_DEBUG=" + (m_home.path() / "debug.log").string(), "PICTAPOST_BROWSER=/bin/true", "PICTAPOST_RELAY_HOST=" + m_server,
            "PICTAPOST_SCALE=1", "PICTAPOST_CLOCK_SHIFT_FILE=" + m_clockShift.string(), "DISPLAY=" + m_x.display(), "HOME=" + m_home.path().string(),
            "PATH=/usr/bin:/bin", "TZ=UTC" };
    }
    void TearDown() override
    {
        if (m_app > 0) {
            ::kill(m_app, SIGTERM);
            ::waitpid(m_app, nullptr, 0);
        }
    }
    pid_t start(std::vector<std::string> arguments) const
    {
        std::vector<char*> argv, envp;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = m_environment;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
    }
    int run(std::vector<std::string> arguments) const
    {
        pid_t pid = start(std::move(arguments));
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The program's window as the X server shows it now.
    Bitmap screen() const
    {
        fs::path shot = m_home.path() / "shot.png";
        fs::remove(shot);
        if (run({ "import", "-window", m_window, shot.string() }) != 0)
            return {};
        auto picture = Bitmap::fromPngFile(shot);
        return picture ? std::move(picture).value() : Bitmap();
    }
    // The program takes in all waiting input at once and aims each event at the window there
    // at that moment: each step waits until the program shows it took the one before.
    void click(int x, int y) const { (void)run({ "xdotool", "mousemove", "--window", m_window, std::to_string(x), std::to_string(y), "click", "1" }); } // the screen it leads to is what is checked
    void key(const char* name) const { (void)run({ "xdotool", "key", "--window", m_window, name }); } // the screen it leads to is what is checked
    void type(const char* text) const { (void)run({ "xdotool", "type", "--delay", "40", text }); } // the screen it leads to is what is checked
    // Does `input` and waits until its effect has shown on the screen.
    void showing(const std::function<void()>& input, const std::string& what)
    {
        auto picture = [&] { return blackbox::pictureBelowTaskBar(m_x.display(), m_window, 1); };
        const std::string before = picture();
        input();
        ASSERT_TRUE(blackbox::waitForSettledChange(picture, before, what)) << m_debug.tail();
    }
    void startProgram()
    {
        m_app = start({ PICTAPOST_PROGRAM });
        ASSERT_GT(m_app, 0);
        fs::path found = m_home.path() / "window";
        ASSERT_TRUE(waitFor([&] { return run({ "sh", "-c", "xdotool search --onlyvisible --name Pictapost > " + found.string() }) == 0; }))
            << "the window shows";
        std::ifstream(found) >> m_window;
        ASSERT_FALSE(m_window.empty());
        ASSERT_TRUE(m_debug.waitFor("<Pictapost> start-up check done"));
        click(120, 100); // the window takes the keyboard
    }
    // Options (the right soft key), then its second entry, "Upload reservation".
    void openReservationList()
    {
        ASSERT_NO_FATAL_FAILURE(showing([&] { key("F2"); }, "the options"));
        click(120, 26 + 42 + 51 + 25);
        ASSERT_TRUE(m_debug.waitFor("<Pictapost> CMainFrame::switchState(8)")) << "the reservation list";
    }
    std::vector<fs::path> reservationFiles() const
    {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_home.path() / "data" / "reservation", error))
            files.push_back(entry.path());
        return files;
    }
    size_t received() const
    {
        auto store = SqliteRelayStore::open(m_relayData.path() / "relay.sqlite");
        return store ? store.value()->gallery().size() : 0;
    }
    void shot(const char* name) const
    {
        Bitmap picture = screen();
        (void)picture.writePng(fs::path(PICTAPOST_BINARY_DIR) / "screenshots" / (std::string("xvfb-") + name + ".png")); // a picture for people; the test asserts on state and pixels
    }
    // Any pixel that is not white in the rectangle.
    static bool inked(const Bitmap& shot, const Rect& rect)
    {
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                if ((shot.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                    return true;
        return false;
    }
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) const { return blackbox::pollUntil(done, limit); }

    TempFolder m_home;
    blackbox::ProgramDebugLog m_debug { m_home.path() / "debug.log" };
    TempFolder m_relayData;
    xvfb::XServer m_x;
    RelayProcess m_relay { m_relayData.path() };
    std::string m_server;
    std::vector<std::string> m_environment;
    fs::path m_clockShift { m_home.path() / "clock-shift" }; // seconds the program's clock runs ahead
    pid_t m_app = -1;
    std::string m_window;
};

TEST_F(ReservationUnderXvfbTest, AReservationMadeWithTheCommandLineIsListedAtStart)
{
    fs::path photo = m_home.path() / "harbour.jpg";
    ASSERT_EQ(run({ "convert", "-size", "64x48", "xc:blue", photo.string() }), 0);
    ASSERT_EQ(run({ PICTAPOST_SEND_PROGRAM, "sites", "--yes", "--server", m_server }), 0);
    ASSERT_EQ(run({ PICTAPOST_SEND_PROGRAM, "send", "tagtide", photo.string(), "--title", "Harbour", "--tags", "sea", "--at", "2030-01-01 10:00",
                  "--server", m_server }),
        0);
    ASSERT_TRUE(fs::exists(m_home.path() / "data" / "reservation" / "1893492000.xml"));

    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openReservationList());
    Bitmap shot;
    // The first row (y 68..159 on the screen) shows the date and time, title and file from x 50.
    ASSERT_TRUE(waitFor([&] {
        shot = screen();
        return !shot.isEmpty() && inked(shot, { 50, 26 + 42 + 10, 200, 26 + 42 + 80 });
    })) << "the reservation's row is listed";
    (void)shot.writePng(fs::path(PICTAPOST_BINARY_DIR) / "screenshots" / "xvfb-reservation-list.png"); // a picture for people; the test asserts on state and pixels
    EXPECT_FALSE(inked(shot, { 50, 26 + 42 + 91 + 10, 200, 26 + 42 + 91 + 80 })) << "and only that one";
}

TEST_F(ReservationUnderXvfbTest, AReservationMadeOnThePhoneTwoMinutesAheadIsSentWhileTheProgramRuns)
{
    fs::create_directories(m_home.path() / "pictures");
    ASSERT_TRUE(writeFileAtomically(m_home.path() / "pictures" / "pier.jpg", fixtures::jpeg(fixtures::quadrants(320, 240))).ok());
    fs::create_directories(m_home.path() / "xdg");
    ASSERT_TRUE(writeFileAtomically(m_home.path() / "xdg" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"" + (m_home.path() / "pictures").string() + "\"\n").ok());
    m_environment.push_back("XDG_CONFIG_HOME=" + (m_home.path() / "xdg").string());
    // The time picker's minute wraps inside its hour: pick a zone in which the next minutes
    // stay inside the hour (India is half an hour off UTC).
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    std::erase(m_environment, std::string("TZ=UTC"));
    m_environment.push_back(utc.tm_min <= 55 ? "TZ=UTC" : "TZ=Asia/Kolkata");
    ASSERT_EQ(run({ PICTAPOST_SEND_PROGRAM, "sites", "--yes", "--server", m_server }), 0);
    ASSERT_EQ(run({ "sh", "-c", std::string("echo tagtide-demo | ") + PICTAPOST_SEND_PROGRAM + " login tagtide --user demo --server " + m_server + " >/dev/null" }), 0)
        << "a stored login makes tagtide a preferred site";

    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openReservationList());
    key("F1"); // New: now, today, the first preferred site
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> CMainFrame::switchState(7)")) << "the reservation form";
    click(120, 26 + 42 + 102 + 10); // the "Upload editor" row
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> CMainFrame::switchState(2)")) << "the editor";
    ASSERT_NO_FATAL_FAILURE(showing([&] { click(120, 26 + 42 + 60); }, "the title field taking the typing"));
    ASSERT_NO_FATAL_FAILURE(showing([&] { type("Pier"); }, "the typed title"));
    // Add Files: the picker lists pier.jpg; a tap selects, a second picks.
    ASSERT_NO_FATAL_FAILURE(showing([&] { key("F2"); }, "the picker"));
    ASSERT_NO_FATAL_FAILURE(showing([&] { click(100, 26 + 80); }, "the picture selected"));
    click(100, 26 + 80);
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> >> Add file : ")) << "the picture picked";
    // Into the tag, below the title and the file.
    ASSERT_NO_FATAL_FAILURE(showing([&] { click(120, 26 + 42 + 88 + 51 + 60); }, "the tag field taking the typing"));
    ASSERT_NO_FATAL_FAILURE(showing([&] { type("sea"); }, "the typed tag"));
    shot("phone-editor");
    key("F1"); // the editor's Upload goes on to the date and time
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> CMainFrame::switchState(7)")) << "the reservation form again";
    ASSERT_NO_FATAL_FAILURE(showing([&] { click(172, 26 + 42 + 178); }, "the time picker")); // the time button
    for (int i = 0; i < 2; ++i) // the minute up key of the time picker
        ASSERT_NO_FATAL_FAILURE(showing([&] { click(200, 26 + 42 + 163); }, "the minute one up"));
    ASSERT_NO_FATAL_FAILURE(showing([&] { click(120, 26 + 42 + 218); }, "the time picker closed")); // Done
    shot("phone-form");
    key("F2"); // Save
    ASSERT_TRUE(m_debug.waitFor("<Pictapost> CMainFrame::switchState(8)")) << "back on the reservation list";
    ASSERT_TRUE(waitFor([&] { return !reservationFiles().empty(); })) << "the reservation saved";
    shot("phone-list");

    std::vector<fs::path> files = reservationFiles();
    ASSERT_EQ(files.size(), 1u) << "one reservation saved; see screenshots/xvfb-phone-*.png";
    int64_t due = std::stoll(files[0].stem().string());
    int64_t saved = int64_t(std::time(nullptr));
    EXPECT_GT(due, saved + 30) << "about two minutes ahead";
    EXPECT_LE(due, saved + 120);
    EXPECT_EQ(received(), 0u) << "nothing is sent before its time";

    // The program's clock goes ahead to the reservation's time instead of the test waiting
    // out the minutes; the due check running all along hands it over then.
    const int64_t shift = due - int64_t(std::time(nullptr));
    ASSERT_TRUE(writeFileAtomically(m_clockShift, std::to_string(shift)).ok());
    ASSERT_TRUE(waitFor([&] { return received() == 1; })) << "sent once its time came";
    EXPECT_TRUE(waitFor([&] { return reservationFiles().empty(); })) << "the reservation's file goes";
    shot("phone-sent");
}

}
