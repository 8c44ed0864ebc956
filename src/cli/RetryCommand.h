#pragma once

// `retry [GROUPKEY]`: sends the files of the last (or the named) group that are not done.

#include "cli/Command.h"

class RetryCommand : public Command {
public:
    using Command::Command;

    int run(const CommandLine& line) override;
};
