#pragma once

// The application object: the first code of the process. Construction starts the upload
// runner's worker and hands the command line to a login-waiting window of a running
// instance; initInstance() keeps the application to one instance, prepares the data folders
// (a folder that takes no write is told to the user in a message box instead of the frame)
// and writes the relay host and the document-type registration; createMainFrame() reads the
// device identity and opens the main frame on the display; exitInstance() releases what
// start-up set up: the haptics, then the runner.

#include "platform/base/WString.h"
#include "platform/win/Message.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class CMainFrame;
class SettingsStore;
class SingleInstanceLock;
class UploadRunner;
class WindowEndpoint;


class CUploadApp {
public:
    // `commandLine` is the argument text only (not the executable's own path).
    CUploadApp(WString commandLine, std::filesystem::path executable, WString relayHost);
    ~CUploadApp();

    // The arguments of main() after the program name, joined by blanks.
    static WString commandLineFrom(int argc, char** argv);

    // False when start-up ended early: another instance runs and was brought forward.
    bool initInstance();
    // The frame with its screens, shown, made the main window; a display must exist. False
    // when it could not be made.
    bool createMainFrame();
    int exitInstance();
    // The whole life of the program on the display: start-up, the frame, the message loop
    // until the frame closes (or the window system quits), then the exit steps.
    int run();

    CMainFrame* mainFrame() const { return m_frame.get(); }
    // After initInstance(): why the data or settings folder takes no write, or "".
    const WString& folderTrouble() const { return m_folderTrouble; }
    UploadRunner& runner() { return *m_runner; }
    const SettingsStore& settings() const { return *m_settings; }

    // The main window: the one a second start brings forward.
    void setMainWindow(HWND window);
    HWND mainWindow() const { return m_mainWindow; }

    // How the single-instance retry waits between two searches (tests count the waits).
    void setRetryWait(std::function<void(std::chrono::milliseconds)> wait) { m_retryWait = std::move(wait); }

    static constexpr int kInstanceSearches = 40;
    static constexpr std::chrono::milliseconds kInstanceSearchPause { 250 };

private:
    void handOverCommandLine();
    bool bringRunningInstanceForward();
    void createDataFolders();
    void writeRegistrations();

    WString m_commandLine;
    bool m_handedOver = false; // a document went to a waiting login: this start has done its work
    std::filesystem::path m_executable;
    WString m_relayHost;
    std::function<void(std::chrono::milliseconds)> m_retryWait;
    std::unique_ptr<SingleInstanceLock> m_instanceLock;
    std::unique_ptr<WindowEndpoint> m_instanceEndpoint;
    HWND m_mainWindow;
    std::unique_ptr<UploadRunner> m_runner;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<CMainFrame> m_frame;
    WString m_folderTrouble;
};
