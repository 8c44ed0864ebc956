// The upload story through the real main frame against the real relay: the start-up
// question, the preferred site, Upload, the site picked, a title typed, two pictures added
// through the picker, an album picked, Upload, the popup going to "Uploaded" and on to the
// upload details.

#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "data/TempFolder.h"
#include "data/UploadQueue.h"
#include "engine/UploadRunner.h"
#include "platform/base/Files.h"
#include "platform/controls/ControlsTestSupport.h"
#include "platform/controls/FileOpenDialog.h"
#include "platform/imaging/PictureFixtures.h"
#include "platform/protect/DataProtection.h"
#include "platform/registry/Registry.h"
#include "protocol/DeviceIdentity.h"
#include "protocol/SiteLogin.h"
#include "relay/RelayProcess.h"
#include "relay/SqliteRelayStore.h"
#include "screens/CDlgMsgbox.h"
#include "screens/CWndEditor.h"
#include "screens/EditorChoiceRow.h"
#include "screens/EditorTextRow.h"
#include "screens/FrameMessages.h"
#include "shell/CMainFrame.h"
#include "screens/CWndPopupMenu.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Answers the program's own question boxes, every 20 ms (a timer, so inside their loops too).
class QuestionAnswerer : public Window {
public:
    QuestionAnswerer() { setTimer(handle(), 1, 20); }
    ~QuestionAnswerer() override { killTimer(handle(), 1); }
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER) {
            if (auto* box = dynamic_cast<CDlgMsgbox*>(windowFromHandle(activeWindow())); box && box->isRunning()) {
                if (beforeAnswer)
                    beforeAnswer();
                ++answered;
                box->endDialog(answer);
            }
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }
    int answered = 0;
    int answer = IDYES;
    // Runs while a box is up, before it is answered.
    std::function<void()> beforeAnswer;
};

class EditorFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(relay.port(), 0) << relay.log();
        ASSERT_TRUE(dataFolderInUse);
        for (const char* folder : { "icons", "Upload", "reservation" })
            fs::create_directories(data.path() / folder);
        fs::create_directories(data.path() / "pictures");
        ASSERT_TRUE(writeFileAtomically(data.path() / "user-dirs.dirs", "XDG_PICTURES_DIR=\"" + (data.path() / "pictures").string() + "\"\n"));
        ::setenv("XDG_CONFIG_HOME", data.path().c_str(), 1);
        for (const char* name : { "harbour.jpg", "dunes.jpg" })
            ASSERT_TRUE(writeFileAtomically(data.path() / "pictures" / name, fixtures::jpeg(fixtures::quadrants(320, 240))));
        ASSERT_TRUE(settings.writeText(u"", kServerUrl, WString::format(u"127.0.0.1:%d", relay.port())));
        (void)settings.storeSubscriber(identity.subscriberNumber()); // a fresh registry takes it; the test's own checks follow
        // A stored login makes the site preferred; the editor logs in with it when it must.
        ASSERT_TRUE(settings.storeLogin(u"lenspool", u"demo", u"lenspool-demo"));
    }
    void TearDown() override
    {
        frame.reset();
        display.runUntilIdle();
        runner.shutdown();
        MSG quit;
        (void)peekMessage(quit, kNoWindow, WM_QUIT, WM_QUIT, PeekRemove::Yes); // only empties a quit left queued
        ::unsetenv("XDG_CONFIG_HOME");
    }
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            display.runFor(20ms);
        }
        return true;
    }
    CWndEditor& editor() { return static_cast<CWndEditor&>(frame->editor()); }
    // Starts the frame and an upload to lenspool of one picture into album 1 whose login fails:
    // the frame shows the login screen for the site, nothing sent.
    void openLoginFromAnUpload(QuestionAnswerer& user)
    {
        frame = std::make_unique<CMainFrame>(CMainFrame::Services { settings, identity, runner, data.path() / "sites.xml" });
        ASSERT_TRUE(frame->createFrame());
        ASSERT_TRUE(runUntil([&] { return user.answered > 0 && !frame->isBusy() && frame->catalogue().preferredCount() > 0; }));
        sendMessage(frame->handle(), WM_COMMAND, ID_UPLOAD);
        postMessage(frame->handle(), WM_PICK_NOTIFY, 0, LPARAM(frame->catalogue().findSite(u"lenspool")->key));
        display.runUntilIdle();
        ASSERT_EQ(frame->state(), FrameState::FS_EDITOR);
        pick("harbour.jpg", "flow-picker-before-login");
        auto* album = static_cast<EditorChoiceRow*>(editor().rows().findKind(kRowAlbum));
        album->setValue(u"1");
        album->setShownText(u"Holidays");
        sendMessage(frame->handle(), WM_COMMAND, ID_EDITOR_UPLOAD);
        ASSERT_TRUE(runUntil([&] { return frame->state() == FrameState::FS_LOGIN; }));
        EXPECT_EQ(frame->login().siteId(), u"lenspool");
        EXPECT_FALSE(editor().progressPopup().isVisible());
        EXPECT_FALSE(frame->isBusy());
    }
    Point onScreen(const Rect& content) { return editor().clientToScreen({ (content.left + content.right) / 2, (content.top + content.bottom) / 2 - editor().scrollY() }); }
    // Add Files; the picker's screen is kept as `shot` before the file is picked.
    void pick(const std::string& name, const std::string& shot)
    {
        WhileModal user;
        user.post([&] {
            auto* picker = dynamic_cast<FileOpenDialog*>(windowFromHandle(activeWindow()));
            ASSERT_NE(picker, nullptr);
            display.runUntilIdle();
            ASSERT_TRUE(display.saveScreenshot(fs::path(PICTAPOST_BINARY_DIR) / (shot + ".png")));
            for (size_t i = 0; i < picker->entries().size(); ++i) {
                if (picker->entries()[i].name.toUtf8() == name) {
                    Rect row = picker->rowRect(int(i));
                    Point at = picker->clientToScreen({ (row.left + row.right) / 2, (row.top + row.bottom) / 2 });
                    display.tap(at);
                    display.tap(at);
                    return;
                }
            }
            picker->endDialog(IDCANCEL);
        });
        sendMessage(frame->handle(), WM_COMMAND, ID_ADD_FILES);
        display.runUntilIdle();
    }

    TempFolder relayData;
    RelayProcess relay { relayData.path() };
    TempFolder data;
    // Before the identity, which is read with the data folder's installation serial.
    const bool dataFolderInUse = ::setenv("PICTAPOST_DATA_DIR", data.path().c_str(), 1) == 0;
    std::unique_ptr<Registry> registry = std::move(Registry::open(data.path() / "registry.sqlite").value());
    DataProtection protection { KeySource { data.path() / "user.key", false } };
    SettingsStore settings { *registry, protection };
    const DeviceIdentity& identity = DeviceIdentity::process();
    HeadlessDisplay display;
    UploadRunner runner;
    std::unique_ptr<CMainFrame> frame;
};

} // namespace

TEST_F(EditorFlowTest, PickASiteComposeAndSendThroughTheFrame)
{
    QuestionAnswerer user;
    frame = std::make_unique<CMainFrame>(CMainFrame::Services { settings, identity, runner, data.path() / "sites.xml" });
    ASSERT_TRUE(frame->createFrame());
    ASSERT_TRUE(runUntil([&] { return user.answered > 0 && !frame->isBusy() && frame->catalogue().preferredCount() > 0; }))
        << "the site list was loaded";
    // As the login screen leaves it: the relay knows the handset (the loaded list gave the
    // site's login kind).
    ASSERT_TRUE(siteLogin(kNoWindow, u"lenspool", std::nullopt, std::nullopt, settings, identity));

    sendMessage(frame->handle(), WM_COMMAND, ID_UPLOAD);
    ASSERT_EQ(frame->state(), FrameState::FS_PICK_SITE);
    const SiteInfo* lenspool = frame->catalogue().findSite(u"lenspool");
    ASSERT_NE(lenspool, nullptr);
    postMessage(frame->handle(), WM_PICK_NOTIFY, 0, LPARAM(lenspool->key));
    display.runUntilIdle();
    ASSERT_EQ(frame->state(), FrameState::FS_EDITOR);
    EXPECT_EQ(frame->titleText(), u"Upload to");
    EXPECT_EQ(editor().siteId(), u"lenspool");
    ASSERT_GE(editor().rows().count(), 4);

    auto* title = static_cast<EditorTextRow*>(editor().rows().findKind(kRowTitle));
    display.tap(onScreen(title->fieldBox()));
    display.type(u"Harbour and dunes");
    pick("harbour.jpg", "flow-picker-portrait");
    // The second through the picker of the turned handset.
    setScreenSize({ 400, 240 });
    display.runUntilIdle();
    pick("dunes.jpg", "flow-picker-landscape");
    setScreenSize(kPortraitScreen);
    display.runUntilIdle();
    ASSERT_EQ(editor().rows().fileCount(), 2);
    auto* album = static_cast<EditorChoiceRow*>(editor().rows().findKind(kRowAlbum));
    display.tap(onScreen(album->button()->rect));
    CWndPopupMenu* albums = editor().choicePopup(kRowAlbum);
    ASSERT_TRUE(albums->isVisible()) << "the album list came from the relay";
    display.tap(albums->list().clientToScreen({ 20, 10 }));
    ASSERT_FALSE(album->value().empty());
    ASSERT_TRUE(display.saveScreenshot(fs::path(PICTAPOST_BINARY_DIR) / "flow-editor-portrait.png"));
    // Turned, the rows take the landscape layout.
    setScreenSize({ 400, 240 });
    display.runUntilIdle();
    EXPECT_EQ(album->button()->rect.right, 390);
    EXPECT_EQ(editor().rows().row(1)->height(), 47);
    ASSERT_TRUE(display.saveScreenshot(fs::path(PICTAPOST_BINARY_DIR) / "flow-editor-landscape.png"));
    setScreenSize(kPortraitScreen);
    display.runUntilIdle();

    sendMessage(frame->handle(), WM_COMMAND, ID_EDITOR_UPLOAD);
    UploadProgressPopup& popup = editor().progressPopup();
    ASSERT_TRUE(popup.isVisible());
    display.runFor(300ms);
    EXPECT_FALSE(frame->isInputEnabled()) << "the popup locks the frame's input";
    ASSERT_TRUE(runUntil([&] { return popup.state() == UPS_UPLOADED; }));
    ASSERT_TRUE(display.saveScreenshot(fs::path(PICTAPOST_BINARY_DIR) / "flow-uploaded-portrait.png"));
    setScreenSize({ 400, 240 });
    display.runUntilIdle();
    EXPECT_EQ(popup.rect().size(), (Size { 251, 182 }));
    ASSERT_TRUE(display.saveScreenshot(fs::path(PICTAPOST_BINARY_DIR) / "flow-uploaded-landscape.png"));
    setScreenSize(kPortraitScreen);
    display.runUntilIdle();

    auto store = SqliteRelayStore::open(relayData.path() / "relay.sqlite");
    ASSERT_TRUE(store.ok());
    auto entries = store.value()->gallery();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.title, "Harbour and dunes");
        EXPECT_EQ(entry.collectionTitle, album->shownText().toUtf8());
    }
    UploadQueue queue;
    ASSERT_TRUE(queue.loadGroup(WString::fromUtf8((data.path() / "upload.xml").string())));
    ASSERT_EQ(queue.files.size(), 2u);
    EXPECT_EQ(queue.files.begin()->second.fileName, u"dunes.jpg") << "the newest file is number 1";

    // "Upload details" goes on to the detail screen; the frame takes input again.
    Rect details = popup.buttonRect(UploadProgressPopup::Details);
    display.tap(popup.clientToScreen({ (details.left + details.right) / 2, (details.top + details.bottom) / 2 }));
    ASSERT_TRUE(runUntil([&] { return frame->state() == FrameState::FS_UPLOAD_DETAIL; }));
    EXPECT_FALSE(popup.isVisible());
    display.runFor(300ms);
    EXPECT_TRUE(frame->isInputEnabled());
}

TEST_F(EditorFlowTest, AFailedLoginAtUploadLeadsToTheLoginScreenAndBack)
{
    QuestionAnswerer user;
    ASSERT_TRUE(settings.storeLogin(u"lenspool", u"demo", u"not-the-password"));
    openLoginFromAnUpload(user);
    EXPECT_EQ(runner.count(), 0);
    // The login fails again and the user gives up: back in the editor, the rows as they were.
    user.answer = IDNO;
    sendMessage(frame->handle(), WM_COMMAND, ID_LOGIN_DONE);
    ASSERT_TRUE(runUntil([&] { return frame->state() == FrameState::FS_EDITOR; }));
    EXPECT_EQ(editor().rows().fileCount(), 1);
    EXPECT_EQ(static_cast<EditorChoiceRow*>(editor().rows().findKind(kRowAlbum))->value(), u"1");
}

TEST_F(EditorFlowTest, ALoginTheRelayHoldsBackSaysHowLongToWaitInsteadOfCallingThePasswordWrong)
{
    QuestionAnswerer user;
    ASSERT_TRUE(settings.storeLogin(u"lenspool", u"demo", u"not-the-password"));
    openLoginFromAnUpload(user);
    // More wrong passwords from this handset, each after the relay's wait, until it holds attempts back 8 s.
    for (int wait : { 0, 0, 0, 1, 2, 4 }) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait * 1000 + 100));
        ASSERT_FALSE(siteLogin(kNoWindow, u"lenspool", std::nullopt, std::nullopt, settings, identity));
    }
    // A retry question answered No would leave the login screen.
    user.answer = IDNO;
    user.beforeAnswer = [&] { (void)display.saveScreenshot(fs::path(PICTAPOST_BINARY_DIR) / "flow-login-held-back.png"); }; // a picture for people; the test asserts on state and pixels
    const int asked = user.answered;
    sendMessage(frame->handle(), WM_COMMAND, ID_LOGIN_DONE);
    ASSERT_TRUE(runUntil([&] { return user.answered > asked; }));
    const std::string notice = frame->login().heldBackNotice().toUtf8();
    EXPECT_TRUE(notice.starts_with("Too many attempts; try again in ") && notice.ends_with(" s")) << notice;
    display.runFor(100ms);
    EXPECT_EQ(frame->state(), FrameState::FS_LOGIN) << "no retry question was asked; the screen waits for the next try\n" << relay.log();
}

// The popup's "Site list" leaves the editor for the home screen, in either orientation.
TEST_F(EditorFlowTest, SiteListAfterAnUploadGoesHome)
{
    QuestionAnswerer user;
    frame = std::make_unique<CMainFrame>(CMainFrame::Services { settings, identity, runner, data.path() / "sites.xml" });
    ASSERT_TRUE(frame->createFrame());
    ASSERT_TRUE(runUntil([&] { return user.answered > 0 && !frame->isBusy() && frame->catalogue().preferredCount() > 0; }));
    ASSERT_TRUE(siteLogin(kNoWindow, u"lenspool", std::nullopt, std::nullopt, settings, identity));
    for (Size screen : { kPortraitScreen, Size { 400, 240 } }) {
        SCOPED_TRACE(screen.width > screen.height ? "landscape" : "portrait");
        setScreenSize(screen);
        sendMessage(frame->handle(), WM_COMMAND, ID_UPLOAD);
        postMessage(frame->handle(), WM_PICK_NOTIFY, 0, LPARAM(frame->catalogue().findSite(u"lenspool")->key));
        display.runUntilIdle();
        ASSERT_EQ(frame->state(), FrameState::FS_EDITOR);
        pick("harbour.jpg", "flow-picker-site-list");
        auto* album = static_cast<EditorChoiceRow*>(editor().rows().findKind(kRowAlbum));
        album->setValue(u"1");
        album->setShownText(u"Holidays");
        sendMessage(frame->handle(), WM_COMMAND, ID_EDITOR_UPLOAD);
        UploadProgressPopup& popup = editor().progressPopup();
        ASSERT_TRUE(runUntil([&] { return popup.state() == UPS_UPLOADED; }));

        Rect siteList = popup.buttonRect(UploadProgressPopup::SiteList);
        display.tap(popup.clientToScreen({ (siteList.left + siteList.right) / 2, (siteList.top + siteList.bottom) / 2 }));
        ASSERT_TRUE(runUntil([&] { return frame->state() == FrameState::FS_HOME; }, 5s)) << "still in state " << int(frame->state());
        EXPECT_FALSE(popup.isVisible());
    }
    setScreenSize(kPortraitScreen);
}
