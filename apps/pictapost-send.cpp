/*
 * Hands the arguments and the built-in relay host to runSendCommand, whose result becomes the exit
 * status.
 */
#include "cli/SendCommand.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    return runSendCommand(std::vector<std::string>(argv + 1, argv + argc), WString::fromUtf8(PICTAPOST_RELAY_HOST));
}
