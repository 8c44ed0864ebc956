#pragma once

// `status`: the last group and every group not wholly sent, with the server's history and
// why files failed.

#include "cli/Command.h"

class StatusCommand : public Command {
public:
    using Command::Command;

    int run(const CommandLine& line) override;

private:
    static void printGroup(const UploadQueue& group, const GroupLook& look, bool isLast);
};
