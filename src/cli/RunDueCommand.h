#pragma once

// `run-due`: hands every due reservation over to the runner, one group after the other, and
// follows each run to its end.

#include "cli/Command.h"

class RunDueCommand : public Command {
public:
    using Command::Command;

    int run(const CommandLine& line) override;
};
