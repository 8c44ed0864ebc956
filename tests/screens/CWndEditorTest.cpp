/*
 * Tests the upload editor as a user works it: opening it for a site, typing, picking files,
 * choosing from popups, then uploading or making a reservation. A fake frame stands in for the
 * main window and records the busy flag, the wait cursor and the posted messages. The fixture
 * joins that frame with an upload runner, a relay that tests start when they need it, and helpers
 * that play the user at modal dialogs. Results are checked at three places: the editor's rows, the
 * group file read back from disk, and the uploads in the relay's own database. Anything modal
 * blocks its caller, so the user's part is always set up before the command that opens the dialog.
 */
#include "screens/CWndEditor.h"

#include "EngineTestSupport.h"
#include "data/Reservation.h"
#include "data/ReservationStore.h"
#include "data/SiteCatalogue.h"
#include "data/UploadQueue.h"
#include "engine/PreparedCopies.h"
#include "engine/UploadRunner.h"
#include "engine/UploadSize.h"
#include "platform/base/Paths.h"
#include "platform/controls/ControlsTestSupport.h"
#include "platform/controls/FileOpenDialog.h"
#include "platform/controls/MessageBoxWindow.h"
#include "platform/win/Keys.h"
#include "relay/RelayProcess.h"
#include "relay/SqliteRelayStore.h"
#include "relay/TestRelay.h"
#include "screens/EditorChoiceRow.h"
#include "screens/EditorFileRow.h"
#include "screens/EditorTestSupport.h"
#include "screens/EditorTextRow.h"
#include "screens/FrameMessages.h"
#include "screens/ScreenFrame.h"
#include "screens/CWndPopupMenu.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The main frame as the editor sees it: it records the busy flag and what is posted to it.
class FakeFrame : public Window, public ScreenFrame, public WaitCursor {
public:
    // The catalogue is built from the same settings the editor gets. The settings are held by
    // reference and must outlive the frame.
    FakeFrame(SettingsStore& settings)
        : m_settings(settings)
        , m_catalogue(settings, testDataFolder() / "icons")
    {
    }
    HWND window() const override { return handle(); }
    void setBusy(bool busy) override
    {
        // Keeps the current state for isBusy() and the history in `events`, where the test can see
        // whether the flag was raised and lowered again.
        m_busy = busy;
        events.push_back(busy ? "busy" : "idle");
    }
    void bringToFront() override { }
    void sitesChanged() override { }
    void reservationsChanged() override { }
    // The frame is its own wait cursor, so show() and hide() land in the same list as the busy
    // flag and their order can be compared.
    WaitCursor& waitCursor() override { return *this; }
    SettingsStore& settings() override { return m_settings; }
    SiteCatalogue& catalogue() override { return m_catalogue; }
    ReservationStore& reservations() override { return m_reservations; }
    bool isBusy() const override { return m_busy; }
    void setMenuBar(int) override { }
    void setProgressPopup(ProgressPopup* popup) override { this->popup = popup; }
    void addInputLockWindow(HWND) override { }
    void show() override { events.push_back("wait"); }
    void hide() override { events.push_back("end wait"); }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        // These four are noted and still passed on to the base class below. Any other message goes
        // by unrecorded.
        if (message == WM_PICK_NOTIFY || message == WM_RESERVATION_STEP || message == WM_SHOW_UPLOAD_DETAIL
            || message == WM_COMMAND)
            posted.push_back({ handle(), message, wParam, lParam });
        // Paints a plain white ground, so pictures of the editor do not depend on a real frame.
        if (message == WM_PAINT) {
            DC dc = DC::beginPaint(*this);
            dc.fillRect(clientRect(), 0xFFFFFF);
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }
    int postedCount(uint32_t message) const
    {
        // Counts in the recorded list, so a test that clears `posted` starts again from 0.
        return int(std::count_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.message == message; }));
    }

    // What the editor did to the frame, in order: "busy", "idle", "wait" and "end wait".
    std::vector<std::string> events;
    std::vector<MSG> posted;
    ProgressPopup* popup = nullptr;

private:
    SettingsStore& m_settings;
    SiteCatalogue m_catalogue;
    ReservationStore m_reservations;
    bool m_busy = false;
};

// Builds one capability of a site. In these tests a text with kLetterF gets no row, one with
// kLetterT may stay empty and one with kLetterM must be filled in before an upload. `draft`
// matters for the Blog kind, where it decides whether the group is marked as a draft.
SiteCapability capability(CapabilityKind kind, int32_t required, int32_t maxLength = 0, int32_t draft = kLetterF)
{
    SiteCapability c;
    c.kind = kind;
    c.required = required;
    c.maxLength = maxLength;
    c.draft = draft;
    return c;
}

// Makes a site from just what the editor reads here. The key identifies the site in messages to
// the frame, so a test that checks it passes one that differs from the default 7.
SiteInfo site(const char16_t* id, std::vector<SiteCapability> capabilities, uint32_t key = 7)
{
    SiteInfo info;
    info.key = key;
    info.id = id;
    info.capabilities = std::move(capabilities);
    return info;
}

// The relay's sample site "lenspool".
SiteInfo lenspool()
{
    return site(u"lenspool",
        { capability(CapabilityKind::Title, kLetterT, 100), capability(CapabilityKind::Album, kLetterM),
            capability(CapabilityKind::Photo, kLetterM), capability(CapabilityKind::Video, kLetterF),
            capability(CapabilityKind::Tag, kLetterT, 200), capability(CapabilityKind::Privacy, kLetterT) });
}

// Answers every platform message box with OK, every 20 ms (a timer, so it also runs
// inside the box's own loop), noting the texts.
class MessageAnswerer : public Window {
public:
    // The timer belongs to this window, which lets it fire inside a message box's own loop while
    // the code that opened the box is blocked.
    MessageAnswerer(std::vector<std::string>& texts, int answer) : m_texts(texts), m_answer(answer) { setTimer(handle(), 1, 20); }
    ~MessageAnswerer() override { killTimer(handle(), 1); }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER) {
            // Only a running platform message box is answered. Other modal windows, such as the
            // file picker, are left to the step that handles them.
            if (auto* box = dynamic_cast<MessageBoxWindow*>(windowFromHandle(activeWindow())); box && box->isRunning()) {
                // The text is read before the dialog is ended, and `m_answer` decides the reply,
                // so the same class can also say Yes.
                m_texts.push_back(box->text().toUtf8());
                box->endDialog(m_answer);
            }
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }

private:
    std::vector<std::string>& m_texts;
    int m_answer;
};

// A group file as read back: its shared texts and its files in number order.
struct SavedGroup {
    // False when the file could not be loaded; tests check it before they trust the other members.
    bool read = false;
    UploadGroupTexts texts;
    std::vector<UploadFileEntry> files;
};
// Loads through a queue of its own, so what is compared is what reached the disk and not the
// editor's state in memory.
SavedGroup readGroup(const WString& path)
{
    UploadQueue queue;
    SavedGroup group;
    group.read = queue.loadGroup(path);
    group.texts = queue.texts;
    for (const auto& [number, entry] : queue.files)
        group.files.push_back(entry);
    return group;
}
// Reduces a copy's full path to its file name, because the folder around it depends on when the
// group was built.
std::string nameOf(const UploadFileEntry& entry)
{
    return fs::path(entry.path.toUtf8()).filename().string();
}

// The editor inside a fake frame, with a runner and a relay. The relay does not run until a test
// calls startRelay().
struct CWndEditorTest : ScreensTest {
    void SetUp() override
    {
        // The picker starts in the pictures folder of the user's dirs.
        fs::create_directories(temp.path() / "xdg");
        // Pictures and videos both point to the one "picked" folder, so the picker finds its files
        // there whichever kind the site takes.
        ASSERT_TRUE(writeFileAtomically(temp.path() / "xdg" / "user-dirs.dirs",
            "XDG_PICTURES_DIR=\"" + (temp.path() / "picked").string() + "\"\nXDG_VIDEOS_DIR=\"" + (temp.path() / "picked").string() + "\"\n"));
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied into a string, because the pointer from getenv need not survive the setenv that
        // follows. An empty optional remembers that the variable was not set at all.
        oldXdg = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (temp.path() / "xdg").c_str(), 1);
        // The test data folder is not this test's own, so copies, the upload queue and
        // reservations left by an earlier test are removed before the editor exists.
        fs::remove_all(testDataFolder() / "Upload");
        fs::remove(testDataFolder() / "upload.xml");
        fs::remove_all(testDataFolder() / "reservation");
        ASSERT_TRUE(frame.create({ u"FakeFrame", u"", WS_POPUP | WS_VISIBLE, 0, workArea(), kNoWindow }));
        Rect area = frame.clientRect();
        // A child of the frame starting 42 below its top, which leaves room for what the real
        // frame shows there.
        ASSERT_TRUE(editor.create({ u"FrameScreen", u"", WS_CHILD | WS_VISIBLE, 0, { 0, 42, area.right, area.bottom }, frame.handle(),
            kEditorScreenId }));
        display.runUntilIdle();
    }
    void TearDown() override
    {
        // Ends the runner's work first, while the frame and editor it reports to still exist.
        runner.shutdown();
        if (oldXdg)
            ::setenv("XDG_CONFIG_HOME", oldXdg->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        // Some tests switch to landscape; the next one expects portrait again.
        setScreenSize(kPortraitScreen);
    }
    // Starts the relay and writes its address to the settings as the server for all sites. `login`
    // false leaves the handset unknown to the relay, for tests about logins. A failed assertion in
    // here ends only this helper, not the calling test.
    void startRelay(std::vector<std::string> faults = {}, bool login = true)
    {
        ASSERT_TRUE(relay.start(std::move(faults)));
        server = relay.host();
        ASSERT_TRUE(settings->writeText(u"", kServerUrl, WString::fromUtf8(server)));
        if (login) {
            ASSERT_TRUE(loginToRelay(server));
        }
    }
    // Runs `command` while a user answers every message box with OK and notes its text.
    void runAnsweringMessages(const std::function<void()>& command, int answer = IDOK)
    {
        // Lives just as long as the command and its remaining messages. The texts are added to
        // `shown`, which is not cleared here, so a test that compares the whole list clears it
        // first.
        MessageAnswerer user(shown, answer);
        command();
        display.runUntilIdle();
    }
    // Add Files, picking `name` in the picker as a user would: a tap selects, a second picks.
    void addFile(const std::string& name)
    {
        // The picker blocks the command that opens it, so the taps are posted beforehand and run
        // once it is up.
        WhileModal user;
        user.post([&] {
            auto* picker = dynamic_cast<FileOpenDialog*>(windowFromHandle(activeWindow()));
            ASSERT_NE(picker, nullptr) << "the picker is up";
            // Holds the extensions of the last listing only, folders left out, which lets a test
            // check the picker's filter.
            listed.clear();
            for (const auto& entry : picker->entries())
                if (!entry.isFolder)
                    listed.push_back(fs::path(entry.name.toUtf8()).extension().string());
            for (size_t i = 0; i < picker->entries().size(); ++i) {
                if (picker->entries()[i].name.toUtf8() != name)
                    continue;
                // Rows are in the picker's own coordinates and taps in the screen's, so the centre
                // is converted.
                Rect row = picker->rowRect(int(i));
                Point at = picker->clientToScreen({ (row.left + row.right) / 2, (row.top + row.bottom) / 2 });
                display.tap(at);
                display.tap(at);
                return;
            }
            ADD_FAILURE() << name << " is not listed";
            // Without this a missing name would leave the picker open and the test waiting for
            // ever.
            picker->endDialog(IDCANCEL);
        });
        // Wrapped in the message answerer too, since adding a file can itself bring up a message,
        // such as the one for a name already there.
        runAnsweringMessages([&] { editor.onCommand(ID_ADD_FILES); });
        display.runUntilIdle();
    }
    // The row of a kind, or null when the site has no such row; callers that cannot be sure test
    // it first.
    EditorRow* row(int32_t kind) const { return editor.rows().findKind(kind); }
    Point screenPoint(const Rect& content) const
    {
        // Rows keep their places in the whole content, so the scroll offset is taken off first:
        // with a scroll of 100, a row centred at 250 is tapped at 150 in the editor. Nothing is
        // scrolled here, so the place has to be visible already.
        return editor.clientToScreen({ (content.left + content.right) / 2, (content.top + content.bottom) / 2 - editor.scrollY() });
    }
    void tapContent(const Rect& content) { display.tap(screenPoint(content)); }
    // Types into a text row as a user: a tap into its field, then the keys.
    void typeInto(int32_t kind, const WString& text)
    {
        // Fails for a row without a typing field, which would otherwise swallow the keys
        // unnoticed.
        auto* field = dynamic_cast<EditorFieldRow*>(row(kind));
        ASSERT_NE(field, nullptr);
        tapContent(field->fieldBox());
        display.type(text);
    }
    // buildGroup with a user at the message boxes.
    WString build(std::optional<int64_t> time)
    {
        // The path of the saved group file, or empty when the group was not built; the reason is
        // then the last text in `shown`.
        WString path;
        runAnsweringMessages([&] { path = editor.buildGroup(time); });
        return path;
    }
    std::vector<std::string> fileNames() const
    {
        // Names in the order of the rows from top to bottom, with the text and choice rows
        // skipped.
        std::vector<std::string> names;
        for (int i = 0; i < editor.rows().count(); ++i)
            if (editor.rows().row(i)->isFileRow())
                names.push_back(editor.rows().row(i)->fileName().toUtf8());
        return names;
    }
    std::vector<UploadEntry> received()
    {
        // Reads the relay's database file directly, so a test sees what was stored and not what
        // the editor believes it sent.
        auto store = SqliteRelayStore::open(relay.data() / "relay.sqlite");
        EXPECT_TRUE(store.ok());
        return store ? store.value()->gallery() : std::vector<UploadEntry> {};
    }
    void followUntil(const std::function<bool()>& done)
    {
        // Keeps the message loop turning until the condition holds, as the upload reports through
        // messages. After a minute the assertion fails rather than hanging the run.
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            display.runFor(50ms);
        }
    }

    // Two groups of the same files get group keys of different seconds.
    static void waitForNextSecond()
    {
        // Group keys are made from the time in seconds, so it waits until the key for "now"
        // changes.
        WString now = UploadGroupBuilder::groupKeyNow();
        while (UploadGroupBuilder::groupKeyNow() == now)
            std::this_thread::sleep_for(20ms);
    }

    std::optional<std::string> oldXdg;
    TestRelay relay;
    std::string server;
    UploadRunner runner;
    FakeFrame frame { *settings };
    // Members are built in this order and destroyed in reverse, so the editor goes before the
    // frame and the runner it refers to.
    CWndEditor editor { frame, runner, DeviceIdentity::process() };
    // The texts of all message boxes answered since the test began or last cleared the list.
    std::vector<std::string> shown;
    std::vector<std::string> listed; // the extensions of the files the picker listed last
};

} // namespace

TEST_F(CWndEditorTest, RowsAndGroupsFollowTheSitesCapabilities)
{
    // One site and what the editor must make of it: the rows, the Add Files key, the picker's
    // filter and the values saved in the group. A null `file` marks a site that takes no files,
    // for which no group is built.
    struct Case {
        const char* name;
        std::vector<SiteCapability> capabilities;
        std::vector<int32_t> rows;
        bool addFiles;
        const char* file; // picked for the group
        std::set<std::string> listed; // what the picker shows of pictures and clips
        const char16_t* type;
        const char16_t* isDraft;
        const char16_t* privacy;
    };
    const Case cases[] = {
        { "lenspool", lenspool().capabilities, { kRowTitle, kRowAlbum, kRowTag, kRowPrivacy }, true, "a1.jpg", { ".jpg" }, u"P", u"false", u"Public" },
        { "F fields have no row",
            { capability(CapabilityKind::Title, kLetterF), capability(CapabilityKind::Content, kLetterT),
                capability(CapabilityKind::Tag, kLetterM) },
            { kRowNote, kRowTag }, true, "a2.jpg", { ".jpg" }, u"P", u"false", u"false" },
        { "blog with drafts", { capability(CapabilityKind::Blog, kLetterT, 0, kLetterT), capability(CapabilityKind::Title, kLetterM) },
            { kRowTitle }, true, "a3.jpg", { ".jpg" }, u"B", u"true", u"false" },
        { "blog without drafts", { capability(CapabilityKind::Blog, kLetterT, 0, kLetterF), capability(CapabilityKind::Title, kLetterM) },
            { kRowTitle }, true, "a4.jpg", { ".jpg" }, u"B", u"false", u"false" },
        { "clips only", { capability(CapabilityKind::Photo, kLetterF), capability(CapabilityKind::Video, kLetterT) }, {}, true,
            "clip1.mp4", { ".mp4" }, u"V", u"false", u"false" },
        { "pictures and clips", { capability(CapabilityKind::Photo, kLetterT), capability(CapabilityKind::Video, kLetterM) }, {}, true,
            "clip2.mp4", { ".jpg", ".mp4" }, u"V", u"false", u"false" },
        { "no files", { capability(CapabilityKind::Photo, kLetterF), capability(CapabilityKind::Video, kLetterF) }, {}, false, nullptr,
            {}, nullptr, nullptr, nullptr },
    };
    // Files of their own: groups built in one second share their group folder.
    for (const char* name : { "a1.jpg", "a2.jpg", "a3.jpg", "a4.jpg" })
        pickedPicture(name);
    // Makes real clips of one second, 64 by 48 at 10 frames a second, because the editor has to
    // prepare an actual video file. The path is quoted for the shell.
    for (const char* name : { "clip1.mp4", "clip2.mp4" }) {
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:size=64x48:rate=10 -t 1 -c:v mpeg4 '"
                                  + (temp.path() / "picked" / name).string() + "'")
                                  .c_str()),
            0);
    }
    // Raised before each build, so each group has its own time, the first 1900000001.
    int64_t time = 1900000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteInfo info = site(u"somesite", c.capabilities);
        editor.openForSite(info, EditorMode::Upload);
        std::vector<int32_t> kinds;
        // All rows are collected before a file is added, so the list holds the site's fields
        // alone.
        for (int i = 0; i < editor.rows().count(); ++i)
            kinds.push_back(editor.rows().row(i)->kind());
        EXPECT_EQ(kinds, c.rows);
        EXPECT_EQ(editor.isCommandEnabled(ID_ADD_FILES), std::optional<bool>(c.addFiles));
        if (!c.file)
            continue;
        addFile(c.file);
        ASSERT_EQ(editor.rows().fileCount(), 1);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), c.listed) << "the picker's filter";
        for (int32_t kind : { kRowTitle, kRowTag, kRowNote, kRowAlbum }) {
            // Fills the text rows the site has, so that a mandatory title, tag or album does not
            // stop the build. Privacy keeps its starting value, which the group is checked for.
            if (EditorRow* r = row(kind))
                r->setValue(u"text");
        }
        WString path = build(++time);
        ASSERT_FALSE(path.empty()) << (shown.empty() ? "" : shown.back());
        SavedGroup saved = readGroup(path);
        ASSERT_TRUE(saved.read);
        ASSERT_EQ(saved.files.size(), 1u);
        // "P", "V" and "B" follow the site and the file: a Blog capability gives B for a picture,
        // while the site taking both pictures and clips gives V for a clip.
        EXPECT_EQ(saved.files[0].type, c.type);
        EXPECT_EQ(nameOf(saved.files[0]), c.file);
        // Only the blog whose draft letter is kLetterT is saved as a draft; a site without a
        // privacy row saves "false" as its privacy.
        EXPECT_EQ(saved.texts.isDraft, c.isDraft);
        EXPECT_EQ(saved.texts.privacy, c.privacy);
        EXPECT_EQ(saved.texts.site, u"somesite");
    }
}

TEST_F(CWndEditorTest, FilesGoNewestFirstAndAreNumberedSo)
{
    pickedPicture("a.jpg");
    pickedPicture("b.jpg");
    editor.openForSite(lenspool(), EditorMode::Upload);
    addFile("a.jpg");
    addFile("b.jpg");
    EXPECT_EQ(fileNames(), (std::vector<std::string> { "b.jpg", "a.jpg" }));
    // Row 0 is the title, so row 1 is the first file row.
    EXPECT_EQ(editor.rows().row(1)->fileName(), u"b.jpg") << "the newest file stands right under the title";
    // The same name again is refused with its message.
    addFile("a.jpg");
    EXPECT_EQ(shown, (std::vector<std::string> { "A file named 'a.jpg' already exists." }));
    EXPECT_EQ(editor.rows().fileCount(), 2);

    auto* album = static_cast<EditorChoiceRow*>(row(kRowAlbum));
    // A choice row has two texts: the value, saved as the album's id, and the shown text, saved as
    // its name.
    album->setValue(u"11");
    album->setShownText(u"Holidays");
    WString path = build(int64_t(1900000100));
    ASSERT_FALSE(path.empty());
    SavedGroup saved = readGroup(path);
    ASSERT_TRUE(saved.read);
    ASSERT_EQ(saved.files.size(), 2u);
    EXPECT_EQ(nameOf(saved.files[0]), "b.jpg");
    // The numbers follow the rows: b.jpg, added last, is 1 and a.jpg is 2.
    EXPECT_EQ(saved.files[0].groupItemNum, u"1");
    EXPECT_EQ(saved.files[1].groupItemNum, u"2");
    EXPECT_EQ(saved.texts.groupCnt, u"2");
    EXPECT_EQ(saved.texts.albumId, u"11");
    EXPECT_EQ(saved.texts.albumName, u"Holidays");

    // Deleting a file row with its button takes its copy; the group keeps its own link.
    WString copy = editor.rows().row(1)->value();
    SkinButton* remove = editor.rows().row(1)->button();
    Point on = screenPoint(remove->rect);
    // Press and lift are sent apart, with the messages drained between, since the pressed look
    // exists only in that time.
    display.stylusDown(on);
    display.runUntilIdle();
    EXPECT_EQ(remove->state, SkinButton::Pressed) << "the button shows the press";
    display.stylusUp(on);
    display.runUntilIdle();
    EXPECT_EQ(fileNames(), (std::vector<std::string> { "a.jpg" }));
    // Removing the row also deletes the copy the editor had prepared. `copy` was read before the
    // tap, as the row is gone afterwards.
    EXPECT_FALSE(fs::exists(toPath(copy)));
    // A press that leaves the button before it lifts removes nothing and lets go of it.
    remove = editor.rows().row(1)->button();
    on = screenPoint(remove->rect);
    display.stylusDown(on);
    // Moves 100 to the left, off the button, while staying at the same height.
    display.stylusMove({ on.x - 100, on.y });
    display.stylusUp({ on.x - 100, on.y });
    display.runUntilIdle();
    EXPECT_EQ(editor.rows().fileCount(), 1);
    EXPECT_EQ(remove->state, SkinButton::Normal);
    // The saved group has links of its own, so deleting b.jpg's row and copy above did not take
    // this file.
    EXPECT_TRUE(fs::exists(toPath(saved.files[0].path))) << "the reservation's file stays";
    // A site without capabilities leaves the editor empty, and with that its remaining copies are
    // dropped.
    editor.openForSite(site(u"other", {}), EditorMode::Upload);
    for (const auto& file : saved.files)
        EXPECT_TRUE(fs::exists(toPath(file.path))) << "emptying the editor keeps what a reservation names";
}

// Under the files' names a line says what the group will send, from the copies themselves; it
// follows files as they come and go, a HEIC among them (sent as the JPEG it was prepared to).
TEST_F(CWndEditorTest, TheLineUnderTheFilesSaysWhatTheGroupSends)
{
    pickedPicture("a.jpg", 640, 480);
    const fs::path png = temp.path() / "picked" / "b.png";
    // The PNG is only the source from which the HEIC is made. It is removed again so that the
    // picker lists no second "b" picture.
    ASSERT_TRUE(writeFileAtomically(png, fixtures::png(fixtures::quadrants(800, 600))));
    const fs::path heic = temp.path() / "picked" / "b.heic";
    ASSERT_EQ(std::system(("heif-enc -q 80 '" + png.string() + "' -o '" + heic.string() + "' >/dev/null 2>&1").c_str()), 0);
    fs::remove(png);
    editor.openForSite(lenspool(), EditorMode::Upload);
    display.runUntilIdle();
    EXPECT_EQ(editor.rows().filesSummary(), u"") << "no line without files";
    addFile("a.jpg");
    addFile("b.heic");
    // The row shows the name the user picked, b.heic, though the file to be sent is the prepared
    // b.jpg.
    EXPECT_EQ(fileNames(), (std::vector<std::string> { "b.heic", "a.jpg" }));
    ASSERT_EQ(editor.rows().filePaths().size(), 2u);
    EXPECT_EQ(toPath(editor.rows().filePaths()[0]).filename(), "b.jpg") << "the HEIC's copy is a JPEG";
    // Works the expected text out from the sizes of the copies on disk each time it is called, so
    // the same check serves before and after a file is removed.
    auto copiesText = [&] {
        const std::vector<WString> copies = editor.rows().filePaths();
        return uploadSizeText(copies.size(), filesBytes(copies));
    };
    EXPECT_EQ(editor.rows().filesSummary(), copiesText());
    // The first 15 characters are the part that does not depend on the size of the encoded
    // pictures.
    EXPECT_EQ(editor.rows().filesSummary().toUtf8().substr(0, 15), "2 files, about ");
    // Drawn at the bottom of the last file row, taking no room: the next field follows it.
    Rect line = editor.rows().summaryRect();
    // With the title in row 0 and the files in rows 1 and 2, row 2 is the last file and row 3 the
    // album.
    const Rect last = editor.rows().row(2)->rect();
    EXPECT_TRUE(line.top > last.top + last.height() / 2 && line.bottom < last.bottom) << "in the last file row's bottom half";
    EXPECT_EQ(editor.rows().row(3)->rect().top, last.bottom);
    // Dark pixels of the line where it shows within the editor.
    auto inked = [&] {
        // The line's rectangle is in content coordinates; the scroll offset and the editor's place
        // on the screen turn it into display pixels.
        const Point from = editor.clientToScreen({ line.left, line.top - editor.scrollY() });
        const Point top = editor.clientToScreen({ 0, 0 });
        const int bottom = top.y + editor.clientRect().height();
        int dark = 0;
        // Cut to the editor's visible part, so that dark pixels of whatever lies above or below it
        // are not counted as the line's.
        for (int y = std::max(from.y, top.y); y < std::min(from.y + line.height(), bottom); ++y)
            for (int x = from.x; x < from.x + line.width(); ++x)
                dark += (display.pixel(x, y) & 0xFF) < 0x80 ? 1 : 0;
        return dark;
    };
    EXPECT_GT(inked(), 20) << "the line is drawn";
    ASSERT_TRUE(display.saveScreenshot(screenshot("editor-files-size-portrait")));
    setScreenSize({ 400, 240 });
    Rect area = frame.clientRect();
    // Lays the editor out in the new frame size, as the real frame would when the screen turns; in
    // landscape it starts 47 down.
    editor.setRect({ 0, 47, area.right, area.bottom });
    display.runUntilIdle();
    // `inked` reads `line` by reference, so the rectangle has to be renewed after the new layout.
    line = editor.rows().summaryRect();
    // Scrolled as a finger would, until the line shows.
    editor.scroll(editor.rows().summaryRect().bottom - editor.clientRect().height() + 30);
    editor.invalidate();
    display.runUntilIdle();
    EXPECT_GT(inked(), 20) << "the line is drawn in landscape too";
    ASSERT_TRUE(display.saveScreenshot(screenshot("editor-files-size-landscape")));

    // Taking a file away tells the new total.
    SkinButton* remove = editor.rows().row(1)->button();
    // The button of row 1 belongs to b.heic, the newest file, so a.jpg is the one that stays.
    display.tap(screenPoint(remove->rect));
    display.runUntilIdle();
    EXPECT_EQ(fileNames(), (std::vector<std::string> { "a.jpg" }));
    EXPECT_EQ(editor.rows().filesSummary(), copiesText());
    EXPECT_EQ(editor.rows().filesSummary().toUtf8().substr(0, 14), "1 file, about ");
}

// Two groups built in one second, as a quick user makes them, never share a key: the second
// takes the next free second, and each keeps its own copies.
TEST_F(CWndEditorTest, GroupsBuiltInOneSecondGetKeysOfTheirOwn)
{
    pickedPicture("a.jpg");
    editor.openForSite(lenspool(), EditorMode::Upload);
    addFile("a.jpg");
    // The album is mandatory for this site, so without a value the build would stop at validation.
    static_cast<EditorChoiceRow*>(row(kRowAlbum))->setValue(u"11");
    // The argument is the time the group is reserved for, not the source of its key. The two times
    // differ by a minute, while the keys come from the moment of building, which is nearly the
    // same for both.
    const WString first = build(int64_t(1900000100));
    const WString second = build(int64_t(1900000160));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const SavedGroup one = readGroup(first), two = readGroup(second);
    ASSERT_TRUE(one.read && two.read);
    // The copies lie in folders of their own, so with one shared key the second group would write
    // into the first one's folder.
    EXPECT_NE(one.texts.groupKey, two.texts.groupKey);
    ASSERT_EQ(one.files.size(), 1u);
    ASSERT_EQ(two.files.size(), 1u);
    EXPECT_NE(one.files[0].path, two.files[0].path) << "each group keeps its copy in its own folder";
    EXPECT_TRUE(fs::exists(toPath(one.files[0].path)));
    EXPECT_TRUE(fs::exists(toPath(two.files[0].path)));
}

TEST_F(CWndEditorTest, ValidationTellsWhatIsMissingAndAlwaysClearsTheBusyFlag)
{
    // The fields a site demands, whether a file is added, and the one message the user must then
    // get.
    struct Case {
        std::vector<SiteCapability> capabilities;
        bool withFile;
        const char* message;
    };
    const Case cases[] = {
        { { capability(CapabilityKind::Title, kLetterM), capability(CapabilityKind::Content, kLetterT), capability(CapabilityKind::Photo, kLetterM) },
            true, "No Title \nPlease input data." },
        { { capability(CapabilityKind::Content, kLetterT), capability(CapabilityKind::Photo, kLetterM) }, false, "No Photo\nPlease input data." },
        { { capability(CapabilityKind::Photo, kLetterT) }, false, "No Photo\nPlease input data." },
        { { capability(CapabilityKind::Photo, kLetterF), capability(CapabilityKind::Video, kLetterT) }, false, "No Video\nPlease input data." },
        { lenspool().capabilities, true, "No Album\nPlease input data." },
    };
    pickedPicture("a.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Opening the site again drops the rows and files of the case before, so a.jpg can be
        // added anew without a message about its name.
        editor.openForSite(site(u"strict", c.capabilities), EditorMode::Upload);
        if (c.withFile) {
            addFile("a.jpg");
        }
        // Cleared after the file was added, so that only what the Upload key causes is compared.
        shown.clear();
        frame.events.clear();
        runAnsweringMessages([&] { editor.onCommand(ID_EDITOR_UPLOAD); });
        EXPECT_EQ(shown, (std::vector<std::string> { c.message }));
        // The flag goes up once and comes down again although the validation failed. No "wait"
        // between them also shows that no login check was begun.
        EXPECT_EQ(frame.events, (std::vector<std::string> { "busy", "idle" }));
        EXPECT_EQ(editor.isCommandEnabled(ID_EDITOR_UPLOAD), std::optional<bool>(true)) << "the keys stay live";
        EXPECT_FALSE(editor.progressPopup().isVisible());
    }
    // Checked once after all cases: neither a job nor an upload.xml may be left by a refused
    // upload.
    EXPECT_EQ(runner.count(), 0) << "nothing was sent";
    EXPECT_FALSE(fs::exists(testDataFolder() / "upload.xml"));
}

TEST_F(CWndEditorTest, ComposeAndUploadToTheRelay)
{
    startRelay();
    pickedPicture("a.jpg", 640, 480);
    pickedPicture("b.jpg", 320, 200);
    editor.openForSite(lenspool(), EditorMode::Upload);
    display.runUntilIdle();
    // Typed through the keyboard while both fields are still in view, before the file rows push
    // the tag further down.
    typeInto(kRowTitle, u"Beach day");
    typeInto(kRowTag, u"sea sand");
    addFile("a.jpg");
    addFile("b.jpg");
    ASSERT_TRUE(display.saveScreenshot(screenshot("editor-composed-portrait")));

    // The album row's box fetches the site's albums on the first tap and drops them down.
    auto* album = static_cast<EditorChoiceRow*>(row(kRowAlbum));
    // The albums come from the relay only now, so the popup must not be asked for before this tap.
    tapContent(album->button()->rect);
    ASSERT_GE(editor.albums().albums.size(), 2u);
    CWndPopupMenu* albums = editor.choicePopup(kRowAlbum);
    ASSERT_NE(albums, nullptr);
    ASSERT_TRUE(albums->isVisible());
    ASSERT_TRUE(display.saveScreenshot(screenshot("editor-album-popup-portrait")));
    EXPECT_EQ(albums->list().text(0), editor.albums().albums[0].title);
    // One item height plus 10 from the top falls into the second item, which is why album 1 is
    // expected and not album 0.
    display.tap(albums->list().clientToScreen({ 20, albums->list().itemHeight() + 10 }));
    EXPECT_EQ(album->shownText(), editor.albums().albums[1].title);
    EXPECT_EQ(album->value(), editor.albums().albums[1].id);
    EXPECT_FALSE(albums->isVisible());

    // A drag moves the whole screen: the fields hide while it runs and come back where
    // their rows are now.
    auto* tag = static_cast<EditorTextRow*>(row(kRowTag));
    Point from = editor.clientToScreen({ 120, 250 });
    display.stylusDown(from);
    // The first 20 pixels are enough to turn the press into a drag, and the messages are drained
    // so that the hidden field can be seen before the drag goes on.
    display.stylusMove({ from.x, from.y - 20 });
    display.runUntilIdle();
    EXPECT_FALSE(tag->field().isVisible()) << "hidden during the drag";
    display.stylusMove({ from.x, from.y - 120 });
    display.stylusUp({ from.x, from.y - 120 });
    display.runUntilIdle();
    ASSERT_GT(editor.scrollY(), 0);
    EXPECT_TRUE(tag->field().isVisible());
    // The typing field is a window of its own and has to follow its row: same box, moved up by the
    // scroll offset.
    EXPECT_EQ(tag->field().rect(), tag->fieldBox().translated(0, -editor.scrollY()));
    EXPECT_EQ(tag->value(), u"sea sand") << "a drag is no tap: nothing typed or removed";
    EXPECT_EQ(editor.rows().fileCount(), 2);
    // Private instead of Public.
    auto* privacy = static_cast<EditorChoiceRow*>(row(kRowPrivacy));
    EXPECT_EQ(privacy->value(), u"Public");
    tapContent(privacy->button()->rect);
    CWndPopupMenu* choices = editor.choicePopup(kRowPrivacy);
    ASSERT_TRUE(choices->isVisible());
    // Again the second item, here "Private"; the row started on "Public".
    display.tap(choices->list().clientToScreen({ 20, choices->list().itemHeight() + 10 }));
    EXPECT_EQ(privacy->value(), u"Private");
    EXPECT_EQ(privacy->shownText(), u"Private");

    // Events from composing are dropped, so the first and last entries below belong to the upload.
    frame.events.clear();
    runAnsweringMessages([&] { editor.onCommand(ID_EDITOR_UPLOAD); });
    // With nothing missing and the handset logged in, no message box is expected.
    EXPECT_TRUE(shown.empty()) << shown.front();
    ASSERT_TRUE(editor.progressPopup().isVisible()) << "shown once the run started";
    EXPECT_EQ(frame.events.front(), "busy");
    EXPECT_EQ(frame.events.back(), "idle") << "the flag is down again while the run goes on";
    EXPECT_EQ(editor.isCommandEnabled(ID_EDITOR_UPLOAD), std::optional<bool>(false)) << "not while the popup shows";
    // The upload runs on after the command returned, so the loop is pumped until the popup reports
    // its end.
    followUntil([&] { return editor.progressPopup().state() == UPS_UPLOADED; });
    ASSERT_TRUE(display.saveScreenshot(screenshot("editor-uploaded-portrait")));

    auto entries = received();
    ASSERT_EQ(entries.size(), 2u);
    // Sorted by item number, so the checks do not depend on the order in which the relay lists its
    // entries.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.itemNumber < b.itemNumber; });
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.title, "Beach day");
        EXPECT_EQ(entry.tags, "sea sand");
        EXPECT_EQ(entry.collectionTitle, album->shownText().toUtf8());
        EXPECT_EQ(entry.groupCount, 2);
        EXPECT_EQ(entry.privacy, "Private");
    }
    // upload.xml has the form of a group file, so the same reader serves for it.
    SavedGroup queue = readGroup(WString::fromUtf8((testDataFolder() / "upload.xml").string()));
    ASSERT_TRUE(queue.read);
    ASSERT_EQ(queue.files.size(), 2u);
    EXPECT_EQ(nameOf(queue.files[0]), "b.jpg") << "the newest file is the first";
    // From the copy one step up is the group's folder, and two steps up the folder that holds all
    // groups.
    EXPECT_EQ(toPath(queue.files[0].path).parent_path().parent_path(), preparedCopies::uploadFolder())
        << "the group keeps its copies in a folder of its own";

    // Opening for another site empties the editor; upload.xml's files stay.
    editor.openForSite(site(u"other", {}), EditorMode::Upload);
    for (const auto& file : queue.files)
        EXPECT_TRUE(fs::exists(toPath(file.path)));
}

TEST_F(CWndEditorTest, AFailedLoginOrABusyRunnerSendsNothingAndFreesTheKeys)
{
    startRelay({}, false);
    pickedPicture("a.jpg");
    // The key 42 differs from the helper's default, so finding it in the message shows that it
    // came from this site.
    SiteInfo simple = site(u"lenspool", { capability(CapabilityKind::Photo, kLetterM) }, 42);
    editor.openForSite(simple, EditorMode::Upload);
    addFile("a.jpg");
    // Not logged in, and no stored login: the frame is told, with the site's key.
    runAnsweringMessages([&] { editor.onCommand(ID_EDITOR_UPLOAD); });
    // The frame is asked to take the user to the login, and the editor gives up the upload: no
    // job, no popup and the busy flag down.
    ASSERT_EQ(frame.postedCount(WM_PICK_NOTIFY), 1);
    EXPECT_EQ(frame.posted.back().lParam, 42);
    EXPECT_FALSE(frame.isBusy());
    EXPECT_FALSE(editor.progressPopup().isVisible());
    EXPECT_EQ(runner.count(), 0);

    // A group still running in the background (on a slow relay): Upload leaves it alone.
    TempFolder slowData, groupFiles;
    // A second relay that delays its answers, so the group sent to it is still running when Upload
    // is pressed. It has its own data, which keeps the first relay's gallery empty.
    RelayProcess slow(slowData.path(), { "--delay", "3000" });
    ASSERT_NE(slow.port(), 0) << slow.log();
    auto background = pictureGroup(groupFiles.path(), 1, "20260101120009");
    // Started on the runner directly, past the editor, with the fake frame as the window that is
    // told.
    ASSERT_EQ(runner.startGroup(background, { frame.handle(), frame.handle(), kNoWindow },
                  WString::fromUtf8("127.0.0.1:" + std::to_string(slow.port())), std::nullopt),
        StartResult::Started);
    // Now the login is valid, so only the running group can be what holds the upload back.
    ASSERT_TRUE(loginToRelay(server));
    // All three records are emptied, because the failed login above has already left entries in
    // them.
    frame.events.clear();
    frame.posted.clear();
    shown.clear();
    // The user hears at once that an upload still runs, and may go to its details.
    runAnsweringMessages([&] { editor.onCommand(ID_EDITOR_UPLOAD); }, IDYES);
    EXPECT_EQ(shown, std::vector<std::string> { "An upload is still running.\r\nShow its details?" });
    EXPECT_EQ(std::count(frame.events.begin(), frame.events.end(), "wait"), 0) << "no login check first";
    EXPECT_EQ(frame.postedCount(WM_SHOW_UPLOAD_DETAIL), 1);
    EXPECT_TRUE(runner.isBusy());
    EXPECT_EQ(runner.count(), 1);
    // Still the group started above, found by its key, so the editor has not put its own in its
    // place.
    EXPECT_EQ(runner.job(0)->record().groupKey, u"20260101120009") << "the running group was not replaced";
    EXPECT_FALSE(editor.progressPopup().isVisible());
    EXPECT_FALSE(frame.isBusy());
    EXPECT_TRUE(received().empty());
    // Waits for the background group to end, since its files and the slow relay are locals and
    // disappear with the end of the test.
    followUntil([&] { return !runner.isBusy(); });
}

TEST_F(CWndEditorTest, AnExpiredLoginIsRenewedWithTheStoredOne)
{
    startRelay({}, false); // the relay does not know the handset
    // The login renewal needs both the kind of login and the stored name and password, kept under
    // the site's id.
    ASSERT_TRUE(settings->writeNumber(u"lenspool", kAuthType, kAuthTypePassword));
    ASSERT_TRUE(settings->storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
    pickedPicture("a.jpg");
    editor.openForSite(site(u"lenspool", { capability(CapabilityKind::Photo, kLetterM) }), EditorMode::Upload);
    addFile("a.jpg");
    runAnsweringMessages([&] { editor.onCommand(ID_EDITOR_UPLOAD); });
    EXPECT_TRUE(shown.empty());
    // The frame is not told to ask for a login, because the stored one was accepted and the upload
    // went straight on.
    EXPECT_EQ(frame.postedCount(WM_PICK_NOTIFY), 0);
    ASSERT_TRUE(editor.progressPopup().isVisible());
    followUntil([&] { return editor.progressPopup().state() == UPS_UPLOADED; });
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(CWndEditorTest, ReservationModeHandsOverAndFillingKeepsTheStoredOrder)
{
    for (const char* name : { "a.jpg", "b.jpg", "c.jpg" })
        pickedPicture(name);
    SiteInfo titled = site(u"lenspool", { capability(CapabilityKind::Title, kLetterM), capability(CapabilityKind::Photo, kLetterM) });
    editor.openForSite(titled, EditorMode::Reservation);
    addFile("a.jpg");
    addFile("b.jpg");
    addFile("c.jpg");
    // The title is mandatory here, so without it the hand-over would stop at validation.
    row(kRowTitle)->setValue(u"Later");
    // No message answerer is needed: in reservation mode a complete form brings up no box and only
    // posts a message to the frame.
    editor.onCommand(ID_EDITOR_UPLOAD);
    display.runUntilIdle();
    EXPECT_EQ(frame.postedCount(WM_RESERVATION_STEP), 1) << "reservation mode goes on to the date and time";
    EXPECT_EQ(runner.count(), 0);
    // Stands in for the date and time step, which would hand the chosen time to buildGroup.
    WString path = build(int64_t(1900000200));
    ASSERT_FALSE(path.empty());

    // Edited again: the rows show the stored files in their order and a saved-again group
    // numbers them as before.
    fs::remove(temp.path() / "picked" / "b.jpg");
    // Opening for another site in between empties the editor, so what appears afterwards can only
    // come from the stored group.
    editor.openForSite(site(u"other", {}), EditorMode::Upload);
    editor.openForSite(titled, EditorMode::Reservation);
    editor.fillFromReservation(toPath(path));
    // The second group is built from the same files, so it has to fall into a later second than
    // the first to get its own key and folder.
    waitForNextSecond();
    EXPECT_TRUE(editor.isEditingReservation());
    EXPECT_EQ(row(kRowTitle)->value(), u"Later");
    EXPECT_EQ(fileNames(), (std::vector<std::string> { "c.jpg", "b.jpg", "a.jpg" }))
        << "the stored copies prepare again though a picked file went";
    WString again = build(int64_t(1900000300));
    SavedGroup first = readGroup(path), second = readGroup(again);
    ASSERT_TRUE(first.read && second.read);
    // Adding files puts the newest on top, so filling by plain adding would turn the order round;
    // the saved-again group must match the first one name by name.
    ASSERT_EQ(second.files.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(nameOf(second.files[i]), nameOf(first.files[i]));

    // A stored file that can no longer be prepared is named to the user.
    fs::remove(toPath(first.files[1].path));
    editor.openForSite(site(u"other", {}), EditorMode::Upload);
    editor.openForSite(titled, EditorMode::Reservation);
    runAnsweringMessages([&] { editor.fillFromReservation(toPath(path)); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(nameOf(first.files[1])), std::string::npos) << shown[0];
    // The other two files are still filled in; one lost file does not empty the reservation.
    EXPECT_EQ(editor.rows().fileCount(), 2);

    // Opening for an upload now clears the reservation state: Upload sends, no hand-over.
    frame.posted.clear();
    editor.openForSite(titled, EditorMode::Upload);
    EXPECT_FALSE(editor.isEditingReservation());
    EXPECT_EQ(editor.mode(), EditorMode::Upload);
    runAnsweringMessages([&] { editor.onCommand(ID_EDITOR_UPLOAD); });
    EXPECT_EQ(frame.postedCount(WM_RESERVATION_STEP), 0);
    // The message comes from the upload path: opening the site again had emptied the title, so
    // validation stops there and no step message is posted.
    EXPECT_EQ(shown.back(), "No Title \nPlease input data.");
}

TEST_F(CWndEditorTest, BothOrientationsAndTheNoteGrowingWhileTyped)
{
    pickedPicture("a.jpg");
    SiteInfo noted = site(u"noted", { capability(CapabilityKind::Title, kLetterT), capability(CapabilityKind::Content, kLetterT),
                                         capability(CapabilityKind::Tag, kLetterT), capability(CapabilityKind::Photo, kLetterT) });
    editor.openForSite(noted, EditorMode::Upload);
    addFile("a.jpg");
    EditorRow* tag = row(kRowTag);
    // Remembered before typing, as the place from which the tag row moves.
    int tagTop = tag->rect().top;
    typeInto(kRowNote, u"one");
    // In the note, Enter begins a new line, so three words make three lines and the row has to
    // grow.
    display.pressKey(VK_RETURN);
    display.type(u"two");
    display.pressKey(VK_RETURN);
    display.type(u"three");
    display.runUntilIdle();
    // The tag row follows the note directly, so the distance between their tops was the note's old
    // height. What the note has now beyond that is the growth: a note going from 30 to 60 gives
    // 30.
    int grown = row(kRowNote)->height() - (tagTop - row(kRowNote)->rect().top);
    EXPECT_GT(grown, 0);
    EXPECT_EQ(tag->rect().top, tagTop + grown) << "the rows below moved down as the note grew";
    ASSERT_TRUE(display.saveScreenshot(screenshot("editor-note-portrait")));
    setScreenSize({ 400, 240 });
    Rect area = frame.clientRect();
    // The screen size alone does not move the editor, so it gets its new rectangle here, 47 down
    // and across the full width.
    editor.setRect({ 0, 47, area.right, area.bottom });
    display.runUntilIdle();
    EXPECT_EQ(editor.rows().row(1)->rect().width(), 400);
    // Row 1 is the file row below the title, and file rows have a fixed height of their own in
    // landscape.
    EXPECT_EQ(editor.rows().row(1)->height(), EditorFileRow::kLandscapeHeight);
    ASSERT_TRUE(display.saveScreenshot(screenshot("editor-landscape")));
}

// Enter in a text field moves on to the next field row: it is selected, scrolled into view and
// takes the keys, also when it is a choice box below the visible area.
TEST_F(CWndEditorTest, EnterMovesOnToTheNextFieldAndScrollsToIt)
{
    // Four files make enough rows to push the album below the visible area, which the test depends
    // on.
    for (const char* name : { "a.jpg", "b.jpg", "c.jpg", "d.jpg" })
        pickedPicture(name);
    editor.openForSite(lenspool(), EditorMode::Upload);
    for (const char* name : { "a.jpg", "b.jpg", "c.jpg", "d.jpg" })
        addFile(name);
    // Back to the top, whatever adding the files did to the scroll position, so the title can be
    // tapped.
    editor.scroll(-editor.scrollY());
    EditorRow* album = row(kRowAlbum);
    // Guards the test itself: if the row were already visible, the check for scrolling further
    // down would prove nothing.
    ASSERT_GT(album->rect().bottom - editor.scrollY(), editor.clientRect().height()) << "the album row starts out of view";

    typeInto(kRowTitle, u"Harbour");
    display.pressKey(VK_RETURN);
    display.runUntilIdle();
    // The file rows between the title and the album are passed over, as they are not fields.
    EXPECT_TRUE(album->isSelected());
    EXPECT_FALSE(row(kRowTitle)->isSelected());
    EXPECT_LE(album->rect().bottom - editor.scrollY(), editor.clientRect().height()) << "the album row was scrolled into view";
    // A choice row has no use for a letter, so the key shows only whether the title still had the
    // focus.
    display.type(u"x");
    display.runUntilIdle();
    EXPECT_EQ(row(kRowTitle)->value(), u"Harbour") << "keys no longer go to the title";

    // When the next field is a text field, its field takes the keys.
    SiteInfo tagged = site(u"tagged", { capability(CapabilityKind::Title, kLetterT), capability(CapabilityKind::Tag, kLetterT),
                                          capability(CapabilityKind::Photo, kLetterT) });
    // A site without an album, so the field after the title is a text field; opening it also
    // empties the rows.
    editor.openForSite(tagged, EditorMode::Upload);
    typeInto(kRowTitle, u"Dunes");
    display.pressKey(VK_RETURN);
    // Typed without a tap into the tag field, so the text can reach it only if Enter moved the
    // focus there.
    display.type(u"sand");
    display.runUntilIdle();
    EXPECT_TRUE(row(kRowTag)->isSelected());
    EXPECT_EQ(row(kRowTitle)->value(), u"Dunes");
    EXPECT_EQ(row(kRowTag)->value(), u"sand");
}
