// How strbank-text tells what went wrong, in one voice: every line on
// standard error begins "strbank-text: ". A command that cannot go on
// throws Usage (exit 2, with a pointer to --help) or Failure (exit 1,
// nothing written); text_main catches both, and says them, in one place.
//
// Threads: not for concurrent use (they print).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace strbank::text {

inline constexpr const char* program_name = "strbank-text";

// A usage error: the command line asks for what cannot be done.
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure the program reports as "strbank-text: MESSAGE" and exit 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "strbank-text: MESSAGE" on standard error.
void say(const std::string& message);

// "strbank-text: created TABLE", as strbank announces a table it makes:
// said once the table is there.
void say_created(const std::string& table);

// "NAME:LINE[:COLUMN]: MESSAGE", the place of a problem in a text; column 0:
// the whole line.
void say_at(const std::string& name, std::size_t line, std::size_t column,
            const std::string& message);

// "TABLE: not changed (N problems in TEXT)", and where the edited text is
// kept when kept is not empty.
void say_not_changed(const std::string& table, std::size_t problems, const std::string& text_name,
                     const std::string& kept = {});

}  // namespace strbank::text
