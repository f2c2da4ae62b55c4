#include "text/report.h"

#include <cstdio>

namespace strbank::text {

void say(const std::string& message) {
    // The message is an argument and not the format, so a % in a file name prints as it is.
    std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
}

void say_created(const std::string& table) {
    say("created " + table);
}

// Built by appending (GCC 12 at -O3 warns falsely about "literal" + std::string).
void say_at(const std::string& name, std::size_t line, std::size_t column,
            const std::string& message) {
    std::string where = name;
    where += ':';
    where += std::to_string(line);
    if (column != 0) {
        where += ':';
        where += std::to_string(column);
    }
    where += ": ";
    where += message;
    say(where);
}

void say_not_changed(const std::string& table, std::size_t problems, const std::string& text_name,
                     const std::string& kept) {
    std::string line = table;
    line += ": not changed (";
    line += std::to_string(problems);
    line += problems == 1 ? " problem" : " problems";
    line += " in ";
    line += text_name;
    line += ')';
    if (!kept.empty()) {
        line += "; the edited text is kept in ";
        line += kept;
    }
    say(line);
}

}  // namespace strbank::text
