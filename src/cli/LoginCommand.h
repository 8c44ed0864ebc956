#pragma once

// `login SITE [--user ID]`: logs in, the password read from the terminal (a browser login
// waits for its hand-over), and stores the login.

#include "cli/Command.h"

class LoginCommand : public Command {
public:
    using Command::Command;

    int run(const CommandLine& line) override;
};
