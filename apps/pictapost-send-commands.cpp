// The commands library of pictapost-send (see cli/SendProgram.h): the engine and everything
// it links, loaded when a command runs.

#include "cli/CommandTable.h"
#include "cli/SendProgram.h"

extern "C" __attribute__((visibility("default"))) const SendCommandsEntry* pictapostSendCommands()
{
    static constexpr SendCommandsEntry kEntry { kSendCommandsVersion, &runSendCommand };
    return &kEntry;
}
