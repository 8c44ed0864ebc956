#pragma once

// `albums SITE [--type P|V|B]`: the site's albums or blogs, one per line.

#include "cli/Command.h"

class AlbumsCommand : public Command {
public:
    using Command::Command;

    int run(const CommandLine& line) override;
};
