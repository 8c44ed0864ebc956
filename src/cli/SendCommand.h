#pragma once

// `send SITE FILE... [options]`: prepares the files as the editor does, then sends them as
// one group, or reserves them for --at.

#include "cli/Command.h"
#include "engine/UploadGroupBuilder.h"

#include <cstdint>
#include <optional>

class SendCommand : public Command {
public:
    using Command::Command;

    int run(const CommandLine& line) override;

private:
    // The texts, choices and time of the group, checked against what the site offers.
    int readInput(const CommandLine& line, const UploadGroupBuilder& builder, GroupInput& input, std::optional<int64_t>& at);
};
