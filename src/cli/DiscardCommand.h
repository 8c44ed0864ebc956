#pragma once

// `discard GROUPKEY`: deletes a group that waits to be sent.

#include "cli/Command.h"

class DiscardCommand : public Command {
public:
    using Command::Command;

    int run(const CommandLine& line) override;
};
