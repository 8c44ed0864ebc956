// The touch application.

#include "platform/display/SdlDisplay.h"
#include "platform/gdi/FontLibrary.h"
#include "platform/locale/WallClock.h"
#include "platform/shell/ProcessPaths.h"
#include "shell/UploadApp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace {

const char kUsage[] = R"(usage: pictapost [DOCUMENT.ppst]
       pictapost --help | --version
The touch application; a ".ppst" document hands a browser login over to the waiting instance.
)";

// The black-box tests move the running program's clock ahead instead of waiting out real
// minutes: the file PICTAPOST_CLOCK_SHIFT_FILE names holds the seconds added to the wall
// clock, read at every look at the clock (none while it is missing).
std::optional<ScopedWallClock> shiftedClock()
{
    const char* file = std::getenv("PICTAPOST_CLOCK_SHIFT_FILE");
    if (!file || !*file)
        return std::nullopt;
    return std::optional<ScopedWallClock>(std::in_place, [path = std::string(file)] {
        int64_t shift = 0;
        std::ifstream(path) >> shift;
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + shift;
    });
}

} // namespace

int main(int argc, char** argv)
{
    // Options are answered here; anything else is the document path the shell passes on.
    if (argc > 1 && argv[1][0] == '-') {
        const std::string_view option = argv[1];
        if (option == "--version") {
            std::printf("pictapost %s\n", PICTAPOST_VERSION);
            return 0;
        }
        const bool help = option == "--help";
        if (!help)
            std::fprintf(stderr, "pictapost: unknown option %s\n", argv[1]);
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    // Tests and the walk-through move the built-in relay host to a relay of their own.
    const char* relayHost = std::getenv("PICTAPOST_RELAY_HOST");
    const auto clock = shiftedClock();
    CUploadApp app(CUploadApp::commandLineFrom(argc, argv), runningExecutable(),
        WString::fromUtf8(relayHost && *relayHost ? relayHost : PICTAPOST_RELAY_HOST));
    FontLibrary::prepare(); // read while the display opens: the first screen needs its text
    auto display = SdlDisplay::create(u"Pictapost");
    if (!display) {
        std::fprintf(stderr, "pictapost: no display: %s\n", display.error().c_str());
        return 1;
    }
    return app.run();
}
