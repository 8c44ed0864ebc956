#include "cli/SendProgram.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // As for the application: tests and the walk-through move the built-in relay host.
    const char* relayHost = std::getenv("PICTAPOST_RELAY_HOST");
    return runSendProgram(std::vector<std::string>(argv + 1, argv + argc),
        WString::fromUtf8(relayHost && *relayHost ? relayHost : PICTAPOST_RELAY_HOST));
}
