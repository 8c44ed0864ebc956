// A stand-in for the application in two-process tests: runs the real start-up, then shows
// a frame (and, when PICTAPOST_HELPER_WAIT_LOGIN is set, a login-waiting window) and
// reports on standard output what reaches them. Ends with status 3 when start-up ended
// early because another instance was brought forward.

#include "platform/shell/CopyData.h"
#include "platform/shell/ProcessPaths.h"
#include "platform/shell/WindowEndpoint.h"
#include "platform/win/WindowSystem.h"
#include "protocol/LoginHandOver.h"
#include "shell/UploadApp.h"

#include <cstdio>
#include <cstdlib>

namespace {

void report(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class HelperWindow : public Window {
public:
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ACTIVATE && wParam == WA_ACTIVE)
            report("activated");
        if (message == WM_COPYDATA) {
            const auto& record = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            const auto* text = static_cast<const char16_t*>(record.lpData);
            size_t units = record.cbData / 2;
            bool terminated = units > 0 && text[units - 1] == 0;
            report("copydata " + std::to_string(record.cbData) + (terminated ? " terminated " : " open ")
                + WString(text, terminated ? units - 1 : units).toUtf8());
            return 1;
        }
        return Window::windowProc(message, wParam, lParam);
    }
};

} // namespace

int main(int argc, char** argv)
{
    CUploadApp app(CUploadApp::commandLineFrom(argc, argv), runningExecutable(), u"helper.invalid:8780");
    if (!app.initInstance()) {
        report("ended");
        return 3;
    }
    HelperWindow frame;
    CreateParams params;
    params.className = u"WCE_Pictapost";
    params.style = WS_POPUP;
    params.rect = { 0, 0, 240, 400 };
    if (!frame.create(params))
        return 4;
    app.setMainWindow(frame.handle());

    HelperWindow waitLogin;
    std::unique_ptr<WindowEndpoint> waitLoginEndpoint;
    if (std::getenv("PICTAPOST_HELPER_WAIT_LOGIN")) {
        auto endpoint = WindowEndpoint::listenForClass(kWaitLoginClass, waitLogin.handle());
        if (!endpoint)
            return 5;
        waitLoginEndpoint = std::move(endpoint).value();
    }
    report("ready");
    int code = runMessageLoop();
    waitLoginEndpoint.reset();
    app.exitInstance();
    return code;
}
