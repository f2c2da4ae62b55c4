/*
 * Sorts an argument list into operands and options in one pass from left to right, checking each
 * option against the table the caller gives. find_long resolves long names, and short ones are
 * read letter by letter; both are stored under the long name, so -o and --output replace each
 * other. The first usage error ends the pass, and line then holds just what was read before it, so
 * callers must look at error first.
 */
#include "text/options.h"

namespace strbank::text {

namespace {

// Returns a pointer into specs, or null with error set. An exact name wins even when it also
// begins a longer one; otherwise the name must begin exactly one entry.
const OptionSpec* find_long(std::span<const OptionSpec> specs, std::string_view name,
                            std::string& error) {
    const OptionSpec* match = nullptr;
    int prefixes = 0;
    for (const auto& known : specs) {
        if (known.name == name)
            return &known;
        if (known.name.starts_with(name)) {
            match = &known;
            ++prefixes;
        }
    }
    // An unambiguous abbreviation is taken, as getopt_long takes it.
    if (prefixes == 1)
        return match;
    error = prefixes > 1 ? "option '--" + std::string(name) + "' is ambiguous"
                         : "unknown option '--" + std::string(name) + "'";
    return nullptr;
}

}  // namespace

ParseOutcome parse_command_line(std::span<const std::string> args,
                                std::span<const OptionSpec> specs) {
    ParseOutcome out;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_end || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            out.line.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::string_view body = std::string_view(arg).substr(2);
            const auto equals = body.find('=');
            // Without an equals sign the position is npos, and substr then takes the whole body as
            // the name.
            const OptionSpec* known = find_long(specs, body.substr(0, equals), out.error);
            if (!known)
                return out;
            const std::string name(known->name);
            if (!known->takes_value) {
                if (equals != std::string_view::npos) {
                    out.error = "option '--" + name + "' takes no value";
                    return out;
                }
                out.line.options[name] = "";
            } else if (equals != std::string_view::npos) {
                out.line.options[name] = std::string(body.substr(equals + 1));
            } else if (i + 1 < args.size()) {
                // The next argument is the value whatever it looks like, even "--" or "-x";
                // advancing i keeps the loop from reading it again.
                out.line.options[name] = args[++i];
            } else {
                out.error = "option '--" + name + "' needs a value";
                return out;
            }
            continue;
        }
        // A cluster of short options: -ofile, -o file.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const OptionSpec* known = nullptr;
            for (const auto& s : specs)
                if (s.short_name != 0 && s.short_name == arg[k])
                    known = &s;
            if (!known) {
                out.error = "unknown option '-" + std::string(1, arg[k]) + "'";
                return out;
            }
            const std::string name(known->name);
            if (!known->takes_value) {
                out.line.options[name] = "";
                continue;
            }
            // An option with a value ends the cluster: in -ofile the rest, "file", belongs to o
            // and is not read as more letters.
            if (k + 1 < arg.size()) {
                out.line.options[name] = arg.substr(k + 1);
            } else if (i + 1 < args.size()) {
                out.line.options[name] = args[++i];
            } else {
                out.error = "option '-" + std::string(1, arg[k]) + "' needs a value";
                return out;
            }
            break;
        }
    }
    return out;
}

}  // namespace strbank::text
