#pragma once

// `sites [--yes]`: the site list check of the application's start, then the list of sites
// with their login kinds and what they take.

#include "cli/Command.h"
#include "engine/SiteListCheck.h"

class SitesCommand : public Command {
public:
    using Command::Command;

    int run(const CommandLine& line) override;

private:
    // What was wrong with a site-list answer that was not taken; empty for a good one.
    WString unusableListText(SiteListOffer offer) const;
};
