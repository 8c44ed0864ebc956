/*
 * Sorts a subcommand's words into positionals, flags and option values in one pass, and stops at
 * the first word it cannot place.
 */
#include "cli/CommandLine.h"

Result<CommandLine> CommandLine::parse(const std::vector<std::string>& arguments, const std::set<std::string>& valueOptions,
    const std::set<std::string>& flags)
{
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            // After a bare `--` the rest is positional, so file names may start with dashes.
            line.m_positional.insert(line.m_positional.end(), arguments.begin() + long(i) + 1, arguments.end());
            break;
        }
        if (!argument.starts_with("--")) {
            line.m_positional.push_back(argument);
        } else if (flags.contains(argument)) {
            line.m_flags.insert(argument);
        } else if (valueOptions.contains(argument)) {
            if (i + 1 >= arguments.size())
                return Error { argument + " needs a value" };
            // The next word is taken whatever it looks like, dashes included, and a repeated
            // option keeps its last value.
            line.m_values[argument] = arguments[++i];
        } else {
            return Error { "unknown option " + argument };
        }
    }
    return line;
}

std::optional<std::string> CommandLine::value(const std::string& option) const
{
    auto found = m_values.find(option);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}
