#pragma once

// The arguments of a subcommand: positional words, options with a value ("--title T") and
// flags ("--yes"). Unknown options and missing values are errors.

#include "platform/base/Result.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CommandLine {
public:
    // `valueOptions` and `flags` are names with their leading "--".
    static Result<CommandLine> parse(const std::vector<std::string>& arguments, const std::set<std::string>& valueOptions,
        const std::set<std::string>& flags);

    const std::vector<std::string>& positional() const { return m_positional; }
    std::optional<std::string> value(const std::string& option) const;
    bool has(const std::string& flag) const { return m_flags.contains(flag); }

private:
    std::vector<std::string> m_positional;
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_flags;
};
