/*
 * Drives the modal file picker from inside its own loop and checks the path it returns. A test
 * posts a step to WhileModal before calling run(); the step then taps the picker's rows and keys
 * through the headless display, and the result is checked once run() returns. Steps find the
 * dialog through the active window, so they work only while it is up. Separate tests cover the
 * file name filter and the lookup of the user's folders, which need no dialog.
 */
#include "ControlsTestSupport.h"

#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "platform/controls/CommandBar.h"
#include "platform/controls/FileOpenDialog.h"
#include "platform/controls/UserFolders.h"
#include "platform/imaging/JpegCodec.h"
#include "platform/win/Keys.h"

#include <cstdlib>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Fills the buffer with opaque red, alpha in the top byte, so that a drawn thumbnail can be
// recognised by its colour.
void writeRedJpeg(const fs::path& path, int width, int height)
{
    auto pixels = PixelBuffer::create(width, height);
    ASSERT_TRUE(pixels.ok());
    std::fill(pixels->data(), pixels->data() + width * height, 0xFFFF0000u);
    ASSERT_TRUE(writeJpegFile(*pixels, path).ok());
}

struct PickerTest : ControlsTest {
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The frame's soft keys are up, as they are when the editor opens the picker.
        ASSERT_TRUE(softKeys.create(parent.handle(), 149));
        // The process id keeps parallel runs apart, and clearing the folder first removes what an
        // earlier run with the same id left.
        root = fs::temp_directory_path() / ("pictapost-picker-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "Trip");
        writeRedJpeg(root / "a.JPG", 120, 80);
        // Only the names of these matter, as they hold just "x". They cover a second pattern, a
        // wrong type, a hidden file, a video and a file one folder down.
        for (const char* name : { "b.bmp", "notes.txt", ".hidden.jpg", "clip.mp4", "Trip/beach.jpg" })
            ASSERT_TRUE(writeFileAtomically(root / name, "x").ok());
    }
    void TearDown() override { fs::remove_all(root); }

    // Null when the active window is not a file picker, so a step can check that it is still open.
    static FileOpenDialog* picker() { return dynamic_cast<FileOpenDialog*>(windowFromHandle(activeWindow())); }
    static std::vector<std::string> names(const FileOpenDialog& dialog)
    {
        std::vector<std::string> out;
        for (const auto& e : dialog.entries())
            out.push_back(e.name.toUtf8());
        return out;
    }
    // A tap in the picker's client coordinates, run at once (inside its loop).
    void tapIn(const Rect& r)
    {
        // Row and key rectangles are in client coordinates while the display taps in screen
        // coordinates, so the centre is converted first.
        Point p = picker()->clientToScreen({ (r.left + r.right) / 2, (r.top + r.bottom) / 2 });
        display.tap(p);
    }
    // Gives -1 for a name that is not listed. A row index holds only for the folder now shown, so
    // it is looked up again after each move.
    int rowOf(const char* name) const
    {
        const auto& entries = picker()->entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name.toUtf8() == name)
                return int(i);
        return -1;
    }

    CommandBar softKeys;
    fs::path root;
    WhileModal user;
    OpenFileRequest pictures { u"Select a files", {}, u"(*.jpg,*.bmp)", u"*.jpg;*.bmp" };
};

TEST(FileFilter, PatternsMatchIgnoringCase)
{
    // Spaces around a pattern are ignored, an empty list lets x.jpg through, ? stands for exactly
    // one character, and case folding reaches beyond ASCII.
    struct {
        const char16_t* name;
        const char16_t* patterns;
        bool matches;
    } cases[] = {
        { u"IMG_0001.JPG", u"*.jpg;*.bmp", true },
        { u"scan.Bmp", u"*.jpg;*.bmp", true },
        { u"photo.jpeg", u"*.jpg;*.bmp", false },
        { u"movie.MP4", u"*.avi;*.3gp;*.mp4", true },
        { u"movie.mp4.txt", u"*.avi;*.3gp;*.mp4", false },
        { u"a.3gp", u" *.avi ; *.3gp ", true },
        { u"x.jpg", u"", true },
        { u"abc", u"a?c", true },
        { u"ac", u"a?c", false },
        { u"ÉTÉ.JPG", u"été.jpg", true },
    };
    for (auto c : cases)
        EXPECT_EQ(matchesFilter(c.name, c.patterns), c.matches) << WString(c.name).toUtf8() << " / " << WString(c.patterns).toUtf8();
}

TEST_F(PickerTest, ListsFoldersFirstThenMatchingFiles)
{
    pictures.startFolder = root;
    FileOpenDialog dialog(pictures);
    // notes.txt and clip.mp4 fail the filter, and .hidden.jpg is left out although it matches
    // *.jpg.
    EXPECT_EQ(names(dialog), (std::vector<std::string> { "Trip", "a.JPG", "b.bmp" }));
    OpenFileRequest clips { u"Select a files", root, u"(*.avi,*.3gp,*.mp4)", u"*.avi;*.3gp;*.mp4" };
    FileOpenDialog clipDialog(clips);
    EXPECT_EQ(names(clipDialog), (std::vector<std::string> { "Trip", "clip.mp4" }));
}

TEST_F(PickerTest, NavigatesFoldersAndGivesTheFullPath)
{
    pictures.startFolder = root;
    FileOpenDialog dialog(pictures);
    std::vector<std::string> inTrip;
    bool backAtRoot = false;
    // Runs inside dialog.run() below, so what it learns goes into locals captured by reference and
    // is checked afterwards.
    user.post([&] {
        ASSERT_NE(picker(), nullptr);
        tapIn(picker()->rowRect(rowOf("Trip")));
        inTrip = names(*picker());
        tapIn(picker()->upRect());
        // Compared in canonical form, because the temporary folder may be reached through a
        // symbolic link.
        backAtRoot = picker()->folder() == fs::canonical(root);
        tapIn(picker()->okRect()); // nothing picked yet: stays open
        tapIn(picker()->rowRect(rowOf("a.JPG")));
        display.runUntilIdle();
        ASSERT_TRUE(display.saveScreenshot(screenshot("picker")).ok());
        // The picture's thumbnail is drawn in its row.
        Rect row = picker()->rowRect(rowOf("a.JPG"));
        Point thumb = picker()->clientToScreen({ 6 + 18, row.top + 22 });
        // JPEG is lossy, so the low four bits of each colour channel are masked off: 0xFFFE0305
        // still becomes 0xFFF00000.
        EXPECT_EQ(display.pixel(thumb.x, thumb.y) & 0xFFF0F0F0u, 0xFFF00000u);
        tapIn(picker()->okRect());
    });
    std::optional<fs::path> picked = dialog.run(parent.handle());
    EXPECT_EQ(inTrip, (std::vector<std::string> { "beach.jpg" }));
    EXPECT_TRUE(backAtRoot);
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, fs::canonical(root) / "a.JPG");
    // A parent left disabled would take no more input after the picker closes.
    EXPECT_TRUE(parent.isEnabled());
}

TEST_F(PickerTest, SecondTapPicksAndCancelGivesNothing)
{
    pictures.startFolder = root;
    FileOpenDialog dialog(pictures);
    user.post([&] {
        tapIn(picker()->rowRect(rowOf("b.bmp")));
        // The first tap selects the row and the second, on the same row, accepts it and ends the
        // dialog.
        tapIn(picker()->rowRect(rowOf("b.bmp")));
    });
    EXPECT_EQ(dialog.run(parent.handle()), fs::canonical(root) / "b.bmp");

    FileOpenDialog again(pictures);
    user.post([&] {
        tapIn(picker()->rowRect(rowOf("b.bmp")));
        tapIn(picker()->cancelRect());
    });
    EXPECT_EQ(again.run(parent.handle()), std::nullopt);
    FileOpenDialog escaped(pictures);
    user.post([&] { display.pressKey(VK_ESCAPE); });
    EXPECT_EQ(escaped.run(parent.handle()), std::nullopt);
}

// The picker covers the soft-key bar with its own keys: F1 is its OK, F2 its Cancel.
TEST_F(PickerTest, SoftKeysAreItsOkAndCancel)
{
    pictures.startFolder = root;
    FileOpenDialog dialog(pictures);
    user.post([&] {
        display.pressKey(VK_F1); // nothing selected yet: stays open
        ASSERT_NE(picker(), nullptr);
        tapIn(picker()->rowRect(rowOf("b.bmp")));
        display.pressKey(VK_F1);
    });
    EXPECT_EQ(dialog.run(parent.handle()), fs::canonical(root) / "b.bmp");

    FileOpenDialog cancelled(pictures);
    user.post([&] {
        tapIn(picker()->rowRect(rowOf("b.bmp")));
        display.pressKey(VK_F2);
    });
    EXPECT_EQ(cancelled.run(parent.handle()), std::nullopt);
    EXPECT_TRUE(parent.isEnabled());
}

TEST_F(PickerTest, DragScrollsTheListWithoutPicking)
{
    // With the folder and the two pictures already there this makes 33 rows, enough to scroll.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(writeFileAtomically(root / ("p" + std::to_string(100 + i) + ".jpg"), "x").ok());
    pictures.startFolder = root;
    FileOpenDialog dialog(pictures);
    user.post([&] {
        FileOpenDialog* shown = picker();
        // rowRect moves with the scroll position, so row 5 measures how far the list went: 150
        // pixels up.
        int before = shown->rowRect(5).top;
        Point from = shown->clientToScreen({ 120, 300 });
        display.stylusDown(from);
        display.stylusMove({ from.x, from.y - 150 });
        display.stylusUp({ from.x, from.y - 150 });
        display.runUntilIdle();
        EXPECT_EQ(shown->selected(), -1) << "a drag is not a tap";
        EXPECT_EQ(shown->rowRect(5).top, before - 150) << "the list follows the finger";
        // The row now under the finger is the one a tap selects.
        tapIn(shown->rowRect(5));
        EXPECT_EQ(shown->selected(), 5);
        tapIn(shown->cancelRect());
    });
    EXPECT_EQ(dialog.run(parent.handle()), std::nullopt);
}

TEST_F(PickerTest, FollowsTheTurnOfTheHandset)
{
    pictures.startFolder = root;
    FileOpenDialog dialog(pictures);
    user.post([&] {
        display.turn();
        display.runUntilIdle();
        ASSERT_TRUE(display.saveScreenshot(screenshot("picker-landscape")).ok());
        EXPECT_EQ(picker()->screenRect(), (Rect { 0, kTaskBarHeight, 400, 240 }));
        EXPECT_EQ(picker()->cancelRect().right, 400);
        // Client coordinates start below the task bar, so the screen's bottom edge at 240 lies at
        // 240 - kTaskBarHeight.
        EXPECT_EQ(picker()->cancelRect().bottom, 240 - kTaskBarHeight);
        tapIn(picker()->rowRect(rowOf("b.bmp")));
        tapIn(picker()->okRect());
    });
    EXPECT_EQ(dialog.run(parent.handle()), fs::canonical(root) / "b.bmp");
}

TEST_F(PickerTest, AMissingStartFolderFallsBackToHome)
{
    const char* oldHome = std::getenv("HOME");
    // Copied at once, since the setenv below may invalidate the pointer that getenv returned.
    std::string saved = oldHome ? oldHome : "";
    setenv("HOME", root.c_str(), 1);
    pictures.startFolder = root / "does-not-exist";
    FileOpenDialog dialog(pictures);
    EXPECT_EQ(dialog.folder(), fs::canonical(root));
    setenv("HOME", saved.c_str(), 1);
}

TEST(UserFolders, ReadsTheXdgUserDirectories)
{
    fs::path home = "/home/someone";
    std::string config = "# written by xdg-user-dirs-update\n"
                         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                         "XDG_VIDEOS_DIR=\"/media/films\"\n"
                         "XDG_MUSIC_DIR=\"relative/not/allowed\"\n"
                         "XDG_PUBLICSHARE_DIR=\"$HOME/My\\\"Share\"\n";
    // An absolute path is taken as it stands and $HOME is replaced by the given home. A relative
    // path or a missing key gives an empty path, and an escaped quote in the file becomes a plain
    // one.
    struct {
        const char* key;
        fs::path expected;
    } cases[] = {
        { "XDG_PICTURES_DIR", home / "Bilder" },
        { "XDG_VIDEOS_DIR", "/media/films" },
        { "XDG_MUSIC_DIR", {} },
        { "XDG_TEMPLATES_DIR", {} },
        { "XDG_PUBLICSHARE_DIR", home / "My\"Share" },
    };
    for (auto c : cases)
        EXPECT_EQ(userDirFromConfig(config, c.key, home), c.expected) << c.key;

    fs::path configHome = fs::temp_directory_path() / ("pictapost-xdg-" + std::to_string(getpid()));
    fs::create_directories(configHome);
    ASSERT_TRUE(writeFileAtomically(configHome / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"/srv/videos\"\n").ok());
    // Points the lookup at a file that names only the videos folder, so Pictures shows the
    // fallback.
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    EXPECT_EQ(userFolder(UserFolder::Videos), "/srv/videos");
    EXPECT_EQ(userFolder(UserFolder::Pictures), paths::homeFolder()) << "not configured: the home folder";
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(configHome);
}

} // namespace
