#pragma once

// `reservations [--delete TIME]`: lists the reservations, or deletes one with its files.

#include "cli/Command.h"

class ReservationsCommand : public Command {
public:
    using Command::Command;

    int run(const CommandLine& line) override;
};
