#pragma once

// `schedule on|off|status`: runs run-due every minute with a systemd user timer.

#include "cli/Command.h"

class ScheduleCommand : public Command {
public:
    using Command::Command;

    int run(const CommandLine& line) override;
};
