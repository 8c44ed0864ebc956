#include "shell/UploadApp.h"

#include "data/DataFolderLock.h"
#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "engine/UploadRunner.h"
#include "protocol/DeviceIdentity.h"
#include "protocol/LoginHandOver.h"
#include "shell/CMainFrame.h"
#include "toolkit/HapticFeedback.h"
#include "platform/base/Debug.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "platform/controls/MessageBoxWindow.h"
#include "platform/shell/DocumentType.h"
#include "platform/shell/ProcessPaths.h"
#include "platform/shell/RemoteWindow.h"
#include "platform/shell/SingleInstanceLock.h"
#include "platform/shell/WindowEndpoint.h"

#include <thread>

namespace fs = std::filesystem;

CUploadApp::CUploadApp(WString commandLine, fs::path executable, WString relayHost)
    : m_commandLine(std::move(commandLine))
    , m_executable(std::move(executable))
    , m_relayHost(std::move(relayHost))
    , m_retryWait([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); })
    , m_runner(std::make_unique<UploadRunner>())
    , m_settings(std::make_unique<SettingsStore>())
{
    handOverCommandLine();
}

CUploadApp::~CUploadApp()
{
    exitInstance();
}

WString CUploadApp::commandLineFrom(int argc, char** argv)
{
    WString line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += u' ';
        line += WString::fromUtf8(argv[i]);
    }
    return line;
}

// Sent even when empty (then only the terminating zero, 2 bytes): the waiting window
// ignores an empty text itself.
void CUploadApp::handOverCommandLine()
{
    auto waiting = RemoteWindow::findByClass(kWaitLoginClass);
    if (!waiting)
        return;
    // The receiver runs in another folder: a relative document path is made whole here.
    std::error_code error;
    const WString path = m_commandLine.empty() ? m_commandLine
                                               : WString::fromUtf8(std::filesystem::absolute(toPath(m_commandLine), error).string());
    std::string bytes(reinterpret_cast<const char*>(path.c_str()), (path.length() + 1) * sizeof(char16_t));
    // A failed hand-over, or an empty one, leaves this start to go on as any other.
    const bool sent = waiting->sendCopyData(0, bytes).ok();
    m_handedOver = sent && !path.empty();
}

bool CUploadApp::initInstance()
{
    // The waiting login may be the command line's, with no instance to bring forward.
    if (bringRunningInstanceForward() || m_handedOver)
        return false;
    createDataFolders();
    writeRegistrations();
    return true;
}

bool CUploadApp::createMainFrame()
{
    // Read here, not at construction: a start that only hands over writes nothing, and the
    // identity may generate the data folder's serial.
    m_frame = std::make_unique<CMainFrame>(
        CMainFrame::Services { *m_settings, DeviceIdentity::process(), *m_runner, SiteCatalogue::defaultFile() });
    if (!m_frame->createFrame()) {
        m_frame.reset();
        return false;
    }
    setConnectErrorPrompt(m_frame.get());
    setMainWindow(m_frame->handle());
    return true;
}

int CUploadApp::run()
{
    if (!initInstance()) {
        exitInstance();
        return 0;
    }
    if (!m_folderTrouble.empty()) {
        // Every screen would fail on it, each naming some other cause: the user hears the
        // real one once, and the application ends.
        debugPrint(u"<Pictapost> folder trouble: %s\r\n", m_folderTrouble);
        (void)messageBox(kNoWindow, m_folderTrouble, u"Pictapost", MB_OK | MB_ICONERROR); // OK is its only answer
        exitInstance();
        return 1;
    }
    if (!createMainFrame()) {
        exitInstance();
        return 0;
    }
    int exitCode = runMessageLoop();
    exitInstance();
    return exitCode;
}

// Safe to call again: the second call finds nothing left to release.
int CUploadApp::exitInstance()
{
    if (m_frame) {
        setConnectErrorPrompt(nullptr);
        m_frame.reset();
    }
    m_instanceEndpoint.reset();
    m_mainWindow = kNoWindow;
    HapticFeedback::shutdown();
    m_runner->shutdown();
    return 0;
}

void CUploadApp::setMainWindow(HWND window)
{
    m_mainWindow = window;
    m_instanceEndpoint.reset();
    auto endpoint = WindowEndpoint::listenForInstance(m_executable, window);
    // Without it a second start only waits out its retries and then runs alongside.
    if (endpoint)
        m_instanceEndpoint = std::move(endpoint).value();
}

// True when another instance runs and was brought forward. The running instance may still
// be starting and have no window yet, hence the retries.
bool CUploadApp::bringRunningInstanceForward()
{
    auto lock = SingleInstanceLock::acquire(m_executable);
    // A lock that cannot be made at all cannot tell anything: start normally.
    if (!lock)
        return false;
    m_instanceLock = std::make_unique<SingleInstanceLock>(std::move(lock).value());
    if (!m_instanceLock->heldElsewhere())
        return false;
    for (int search = 1; search <= kInstanceSearches; ++search) {
        if (auto running = RemoteWindow::findByExecutable(m_executable)) {
            (void)running->bringToForeground(); // it runs either way: this start is not needed
            return true;
        }
        if (search < kInstanceSearches)
            m_retryWait(kInstanceSearchPause);
    }
    return false;
}

// A folder that cannot be made shows as trouble of the folder holding it.
void CUploadApp::createDataFolders()
{
    fs::path data = paths::dataFolder();
    for (const char* folder : { "icons", "Upload", "reservation" }) {
        std::error_code ignored;
        fs::create_directories(data / folder, ignored);
    }
    if (auto trouble = startOnFolders(data, paths::configFolder()))
        m_folderTrouble = WString::fromUtf8(*trouble);
}

// Both are brought up to date at every start (the document type only when it is not in place
// already). A relay host that cannot be stored is still the one this run's requests go to,
// never the old value. An installed program finds its document type registered by its
// package, under the same desktop entry name.
void CUploadApp::writeRegistrations()
{
    if (!m_settings->writeText(u"", kServerUrl, m_relayHost)) {
        debugPrint(u"<Pictapost> server_url not stored: this run uses %s\r\n", m_relayHost);
        m_settings->setRelayHostForRun(m_relayHost);
    }
    if (!liesInBuildFolder(m_executable))
        return;
    const DocumentType loginDocument { "application/pictapost", "*.ppst", "Pictapost login result", "Pictapost",
        "org.pictapost.Pictapost.desktop" };
    (void)registerDocumentType(loginDocument, m_executable, paths::xdgDataHome()); // unregistered, a .ppst file opens nothing
}
