// The editor's usage text and its three table commands, all on slot 1.
#pragma once

#include <cstdint>

struct editor_session {
    const char* name;  // the table name as given: file name and label in messages
    // Strings in the table, as last reported by the store. The store's 16-bit
    // count reads as negative for a full table of 32768 records; its unsigned
    // value is the true count, which the commands compare against.
    std::int32_t count;
};

// The count of slot 1 from 0 to 65535.
std::int32_t editor_count();

// What a command gives back: go_on to carry on with the next option, or the
// exit status that the run ends with at once.
inline constexpr int go_on = -1;

// Prints the usage text; the status is 0, and the run ends with it.
[[nodiscard]] int print_usage();

// Each command receives the whole option argument ("-A3") and reads its own
// number; a number below 1 or above 32767 ends the run through print_usage.
// A read or write that does not happen ends the run with a message, its
// reason on standard error and status 255; so does a confirmed modify whose
// record changed while the dialogue waited, which writes nothing.
[[nodiscard]] int add_command(editor_session& session, const char* option);
[[nodiscard]] int list_command(const editor_session& session, const char* option);
[[nodiscard]] int modify_command(const editor_session& session, const char* option);
