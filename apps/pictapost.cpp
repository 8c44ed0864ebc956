// The touch application.

#include "platform/shell/ProcessPaths.h"
#include "shell/UploadApp.h"

int main(int argc, char** argv)
{
    CUploadApp app(CUploadApp::commandLineFrom(argc, argv), runningExecutable(), WString::fromUtf8(PICTAPOST_RELAY_HOST));
    if (!app.initInstance())
        return 0;
    // The main frame comes with the screens; until then start-up ends after its services.
    return app.exitInstance();
}
