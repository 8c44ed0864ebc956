/*
 * Checks the socket link by which one process finds a window of another, sends it copy data or
 * brings it to the front. A WindowEndpoint listens in the test process for a window class or an
 * executable; a forked child looks it up through RemoteWindow, makes its call and reports by its
 * exit status. The calls are answered on the UI thread, so the parent waits in pumpUntilExit,
 * which keeps handling messages; a plain waitpid would leave the child without its answer. Several
 * children use a different nonzero status for each step, so a failure shows where it happened.
 */
#include "platform/shell/WindowEndpoint.h"

#include "ShellTestSupport.h"
#include "platform/shell/CopyData.h"
#include "platform/shell/EndpointWire.h"
#include "platform/shell/ProcessPaths.h"
#include "platform/shell/RemoteWindow.h"
#include "platform/win/WindowSystem.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

const WString kClass = u"WCE_Pictapost WaitLogin";

// Records what arrives as the handset's window would see it.
class RecordingWindow : public Window {
public:
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COPYDATA) {
            const auto& record = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // The sender's bytes are good only while the message is handled, so they are copied
            // out. The length is passed along because the data may contain zero bytes.
            copies.push_back({ wParam, record.dwData, std::string(static_cast<const char*>(record.lpData), record.cbData) });
            onUiThread = std::this_thread::get_id() == m_thread;
            // Any distinctive number would do; the child compares it to know that this handler's
            // result travelled back.
            return 42;
        }
        if (message == WM_ACTIVATE && wParam == WA_ACTIVE)
            ++activations;
        return Window::windowProc(message, wParam, lParam);
    }

    struct Copy {
        WPARAM sender;
        uintptr_t data;
        std::string bytes;
    };
    std::vector<Copy> copies;
    bool onUiThread = false;
    int activations = 0;

private:
    // Taken when the window is constructed, so the window has to be made on the thread that pumps
    // its messages.
    std::thread::id m_thread = std::this_thread::get_id();
};

} // namespace

using WindowEndpointTest = ShellTest;

TEST_F(WindowEndpointTest, CopyDataFromAnotherProcessArrivesOnTheUiThreadAndWaitsForTheAnswer)
{
    RecordingWindow window;
    auto endpoint = WindowEndpoint::listenForClass(kClass, window.handle());
    ASSERT_TRUE(endpoint.ok()) << endpoint.error();
    struct stat info {};
    ASSERT_EQ(::stat(endpoint.value()->socketPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The text doc in little-endian UTF-16 with its terminator, four units of two bytes. The
    // explicit 8 is needed because the string would otherwise end at the first zero byte.
    const std::string payload("d\0o\0c\0\0\0", 8);
    pid_t child = runInChild([&] {
        auto remote = RemoteWindow::findByClass(kClass);
        // In the child getppid() is the test process, so this checks that the endpoint reports the
        // process that really listens.
        if (!remote || remote->process() != ::getppid())
            return 10;
        auto answer = remote->sendCopyData(7, payload);
        return answer && answer.value() == 42 ? 0 : 11;
    });
    EXPECT_EQ(pumpUntilExit(child), 0) << "the sender must get the window's own answer";
    ASSERT_EQ(window.copies.size(), 1u);
    EXPECT_EQ(window.copies[0].sender, 0u);
    EXPECT_EQ(window.copies[0].data, 7u);
    EXPECT_EQ(window.copies[0].bytes, payload);
    EXPECT_TRUE(window.onUiThread);
}

TEST_F(WindowEndpointTest, NothingIsFoundWithoutALiveListenerInAnotherProcess)
{
    EXPECT_FALSE(RemoteWindow::findByClass(kClass).has_value());

    RecordingWindow window;
    {
        auto endpoint = WindowEndpoint::listenForClass(kClass, window.handle());
        ASSERT_TRUE(endpoint.ok());
        // The endpoint is live here, yet a lookup from its own process has to pass it over;
        // otherwise a starting instance could take itself for another one.
        EXPECT_FALSE(RemoteWindow::findByClass(kClass).has_value()) << "this process is not another process";
        EXPECT_FALSE(WindowEndpoint::listenForClass(kClass, window.handle()).ok()) << "a live listener keeps its name";
    }
    pid_t child = runInChild([] { return RemoteWindow::findByClass(kClass) ? 1 : 0; });
    EXPECT_EQ(pumpUntilExit(child), 0) << "a closed endpoint is not found";

    // A socket file left by a crashed process.
    auto folder = privateRuntimeFolder().value();
    fs::path stale = classEndpointPath(folder, kClass);
    sockaddr_un address;
    int fd = unixSocketFor(stale, address).value();
    // bind creates the socket file and closing the descriptor does not remove it. What remains is
    // a path that exists but refuses connections, just as after a crash.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    child = runInChild([] { return RemoteWindow::findByClass(kClass) ? 1 : 0; });
    EXPECT_EQ(pumpUntilExit(child), 0);
    // The file is still there and bind fails on an existing path, so the listener has to remove it
    // first, but only after finding that nobody answers on it.
    EXPECT_TRUE(WindowEndpoint::listenForClass(kClass, window.handle()).ok()) << "a stale socket is replaced";
}

TEST_F(WindowEndpointTest, ForegroundRaisesAndActivatesTheInstanceWindow)
{
    RecordingWindow other;
    RecordingWindow frame;
    CreateParams params;
    params.style = WS_POPUP;
    params.rect = { 0, 0, 240, 400 };
    params.className = u"WCE_Pictapost";
    ASSERT_TRUE(frame.create(params));
    params.className = u"Other";
    ASSERT_TRUE(other.create(params));
    // The other window is made active first, so that the frame cannot pass the checks below
    // without the child's request.
    setActiveWindow(other.handle());
    ASSERT_NE(activeWindow(), frame.handle());

    const fs::path executable = "/opt/pictapost/bin/pictapost";
    auto endpoint = WindowEndpoint::listenForInstance(executable, frame.handle());
    ASSERT_TRUE(endpoint.ok()) << endpoint.error();
    pid_t child = runInChild([&] {
        auto remote = RemoteWindow::findByExecutable(executable);
        return remote && remote->bringToForeground().ok() ? 0 : 1;
    });
    EXPECT_EQ(pumpUntilExit(child), 0);
    EXPECT_EQ(activeWindow(), frame.handle());
    // The counter is not cleared after the windows are created, so this also requires that
    // creating the frame did not activate it.
    EXPECT_EQ(frame.activations, 1);
    EXPECT_EQ(topLevelWindows().front(), &frame) << "the instance window must come to the top";
    frame.destroy();
    other.destroy();
}

TEST_F(WindowEndpointTest, CallToAWindowThatIsGoneFails)
{
    auto window = std::make_unique<RecordingWindow>();
    auto endpoint = WindowEndpoint::listenForClass(kClass, window->handle());
    ASSERT_TRUE(endpoint.ok());
    // Only the window goes, while the endpoint keeps listening. The child therefore still finds it
    // by class, and it is the call that has to fail instead of reaching a destroyed window.
    window.reset();
    pid_t child = runInChild([] {
        auto remote = RemoteWindow::findByClass(kClass);
        return remote && !remote->sendCopyData(0, "x").ok() ? 0 : 1;
    });
    EXPECT_EQ(pumpUntilExit(child), 0);
}

// Only possible as root: a process of another user reaches the socket through opened-up
// permissions, and the listener must still refuse it.
TEST_F(WindowEndpointTest, PeerOfAnotherUserIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    RecordingWindow window;
    auto endpoint = WindowEndpoint::listenForClass(kClass, window.handle());
    ASSERT_TRUE(endpoint.ok());
    fs::path socketPath = endpoint.value()->socketPath();
    ::chmod((m_dir).c_str(), 0755);
    ::chmod(socketPath.parent_path().c_str(), 0755);
    ::chmod(socketPath.c_str(), 0666);
    pid_t child = runInChild([&] {
        // The group is changed first, because after setuid the process would no longer have the
        // right to do it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 20;
        sockaddr_un address;
        auto fd = unixSocketFor(socketPath, address);
        // Status 21 means that the connection itself failed; the file permissions would then have
        // done the refusing and the listener would not have been tested.
        if (!fd || ::connect(fd.value(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return 21;
        // The request is well formed, with a payload of one byte, so that the sender's user is the
        // only ground for refusing it.
        EndpointRequestHeader header { kEndpointMagic, uint32_t(EndpointRequest::CopyData), 0, 1, 0 };
        (void)writeFully(fd.value(), &header, sizeof header); // the endpoint under test may have closed
        (void)writeFully(fd.value(), "x", 1); // the endpoint under test may have closed
        EndpointAnswer answer {};
        // A complete answer means that the request was served; a connection closed without one
        // makes the read fail, which is the wanted result.
        return readFully(fd.value(), &answer, sizeof answer) ? 22 : 0;
    });
    EXPECT_EQ(pumpUntilExit(child), 0) << "another user got an answer";
    EXPECT_TRUE(window.copies.empty());
}

TEST_F(WindowEndpointTest, MalformedRequestsAreIgnoredAndTheEndpointKeepsServing)
{
    RecordingWindow window;
    auto endpoint = WindowEndpoint::listenForClass(kClass, window.handle());
    ASSERT_TRUE(endpoint.ok());
    fs::path socketPath = endpoint.value()->socketPath();
    pid_t child = runInChild([&] {
        // Each header is wrong in one way: the leading number, an unknown request, a length one
        // byte over the limit, and a length of 100 of which only 3 bytes follow.
        EndpointRequestHeader headers[] = {
            { 0xDEADBEEF, uint32_t(EndpointRequest::CopyData), 0, 1, 0 },
            { kEndpointMagic, 99, 0, 0, 0 },
            { kEndpointMagic, uint32_t(EndpointRequest::CopyData), 0, kMaxCopyDataBytes + 1, 0 },
            { kEndpointMagic, uint32_t(EndpointRequest::CopyData), 0, 100, 0 }, // and then too few bytes
        };
        for (const auto& header : headers) {
            sockaddr_un address;
            int fd = unixSocketFor(socketPath, address).value();
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return 30;
            (void)writeFully(fd, &header, sizeof header); // the endpoint under test may have closed
            (void)writeFully(fd, "abc", 3); // the endpoint under test may have closed
            ::shutdown(fd, SHUT_WR);
            // The sending side is already shut down, so an endpoint waiting for the missing 97
            // bytes sees the end of the stream. Otherwise it and this read could wait for each
            // other.
            EndpointAnswer answer {};
            if (readFully(fd, &answer, sizeof answer))
                return 31;
            ::close(fd);
        }
        // A good request follows on a new connection. That the window has exactly one copy
        // afterwards shows that none of the four bad ones reached it.
        auto remote = RemoteWindow::findByClass(kClass);
        return remote && remote->sendCopyData(0, "ok").ok() ? 0 : 32;
    });
    EXPECT_EQ(pumpUntilExit(child), 0);
    ASSERT_EQ(window.copies.size(), 1u);
    EXPECT_EQ(window.copies[0].bytes, "ok");
}

// The login-waiting window typically closes, and so ends its endpoint, while it handles
// the document it was sent.
TEST_F(WindowEndpointTest, HandlerMayEndTheEndpointThatDeliveredTheCall)
{
    class ClosingWindow : public Window {
    public:
        LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_COPYDATA) {
                // This destroys the endpoint whose call is being handled, so the delivering code
                // must not use the endpoint once the window has returned.
                endpoint.reset();
                ++copies;
                return 1;
            }
            return Window::windowProc(message, wParam, lParam);
        }
        std::unique_ptr<WindowEndpoint> endpoint;
        int copies = 0;
    } window;
    // The window has to exist first, as listening needs its handle; the endpoint is then moved
    // into the window so that the handler can end it.
    auto endpoint = WindowEndpoint::listenForClass(kClass, window.handle());
    ASSERT_TRUE(endpoint.ok());
    window.endpoint = std::move(endpoint).value();
    pid_t child = runInChild([] {
        auto remote = RemoteWindow::findByClass(kClass);
        if (!remote)
            return 1;
        (void)remote->sendCopyData(0, "doc"); // the window's end is what is checked
        // The result of the call is left open, since the endpoint ends while handling it. Status 1
        // means that the window was never found, 2 that it can still be found after its endpoint
        // ended.
        return RemoteWindow::findByClass(kClass) ? 2 : 0;
    });
    EXPECT_EQ(pumpUntilExit(child), 0) << "the ended endpoint must be gone";
    EXPECT_EQ(window.copies, 1);
    EXPECT_EQ(window.endpoint, nullptr);
}
