#pragma once

// One command of pictapost-send, run once on the context every command shares.

#include "cli/CommandContext.h"
#include "cli/CommandLine.h"

class Command {
public:
    explicit Command(CommandContext& context) : m_context(context) {}
    virtual ~Command() = default;

    // Gives the exit status.
    virtual int run(const CommandLine& line) = 0;

protected:
    CommandContext& m_context;
};
