// The touch application.

#include "platform/display/SdlDisplay.h"
#include "platform/shell/ProcessPaths.h"
#include "shell/UploadApp.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Tests and the walk-through move the built-in relay host to a relay of their own.
    const char* relayHost = std::getenv("PICTAPOST_RELAY_HOST");
    CUploadApp app(CUploadApp::commandLineFrom(argc, argv), runningExecutable(),
        WString::fromUtf8(relayHost && *relayHost ? relayHost : PICTAPOST_RELAY_HOST));
    auto display = SdlDisplay::create(u"Pictapost");
    if (!display) {
        std::fprintf(stderr, "pictapost: no display: %s\n", display.error().c_str());
        return 1;
    }
    return app.run();
}
