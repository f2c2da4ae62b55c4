// The command line of strbank-text, GNU style: options before or after the
// operands, --name=value or --name value, -o FILE or -oFILE, and "--" ends
// the options. Each subcommand lists the options it takes, so a new one
// (or a new option) is one entry in a table.
//
// Errors: parse_command_line never throws; a usage error comes back as its
// message. Threads: no state.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace strbank::text {

struct OptionSpec {
    std::string_view name;  // long name without the dashes
    char short_name = 0;    // 0: none
    bool takes_value = false;
    std::string_view value_name = {};  // for --help: "FILE"
    std::string_view help = {};
};

struct CommandLine {
    std::vector<std::string> operands;  // the subcommand first, when there is one
    std::map<std::string, std::string, std::less<>> options;  // long name -> value ("" for a flag)

    bool has(std::string_view name) const { return options.find(name) != options.end(); }
    std::optional<std::string> value(std::string_view name) const {
        const auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

struct ParseOutcome {
    CommandLine line;
    std::string error;  // empty: parsed
};

// args without the program name. A later repeat of an option replaces the earlier.
ParseOutcome parse_command_line(std::span<const std::string> args,
                                std::span<const OptionSpec> specs);

}  // namespace strbank::text
