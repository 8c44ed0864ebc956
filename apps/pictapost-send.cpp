#include "cli/SendProgram.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    return runSendProgram(std::vector<std::string>(argv + 1, argv + argc), WString::fromUtf8(PICTAPOST_RELAY_HOST));
}
