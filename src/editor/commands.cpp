#include "editor/commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "editor/exit.h"
#include "editor/number.h"
#include "editor/reply.h"
#include "escape/escape.h"
#include "store/layout.h"
#include "store/table.h"
#include "store/write_if.h"

namespace {

constexpr int slot = 1;

// The option's number; nullopt when it is below 1 or above
// most_option_number, which the caller answers with print_usage.
std::optional<std::int16_t> option_record_number(const char* option) {
    const std::int32_t num = option_number(option + 2);
    if (num < 1 || num > most_option_number)
        return std::nullopt;
    return static_cast<std::int16_t>(num);
}

// Prompts go out before the program waits for the reply.
std::string prompted_reply() {
    std::fflush(stdout);
    return read_reply(stdin);
}

// Reads record num and prints it after "String #num: ", or ends the run when
// the table cannot be read (an empty record is not a failure).
int show_record(const editor_session& session, std::int16_t num) {
    const char* text = table_read(slot, num);
    if (text == table_empty_text)
        return fail_with_reason("Couldn't read '%s'.\n", session.name,
                                failure_reason("the record could not be read"));
    std::printf("String #%u: ", static_cast<unsigned>(num));
    print_quoted(stdout, text);
    return go_on;
}

// The bytes of a new text that the table's records hold.
std::size_t text_room() {
    return static_cast<std::size_t>(strbank::store::text_capacity(table_slots[slot].record_length));
}

}  // namespace

std::int32_t editor_count() {
    return static_cast<std::uint16_t>(table_count(slot));
}

int print_usage() {
    std::printf("%s stringfn [opts]\n", "strbank");
    std::printf("   -Anum      - Add num blank strings\n");
    std::printf("   -Mnum      - Modify string #num\n");
    std::printf("   -Lnum      - List string #num\n");
    return 0;
}

int add_command(editor_session& session, const char* option) {
    const auto given = option_record_number(option);
    if (!given)
        return print_usage();
    const std::int16_t num = *given;
    const std::int32_t sum = session.count + std::int32_t{num};
    if (sum > strbank::store::max_records) {
        std::printf("%s: Can't add %d blank entries: a table holds at most %d strings.\n",
                    session.name, num, static_cast<int>(strbank::store::max_records));
        return exit_failure_code;
    }
    if (table_append_blank(slot, num) != 0)
        return fail_with_reason("Couldn't write '%s'.\n", session.name,
                                failure_reason(table_slots[slot].record_length == 0
                                                   ? "its records have length 0"
                                                   : "the blank records could not be written"));
    std::printf("%s: Added %d blank entries\n", session.name, num);
    session.count = editor_count();
    return go_on;
}

namespace {

// Whether the table holds record num; says so when it has fewer records.
bool within_count(const editor_session& session, std::int16_t num) {
    if (num > session.count) {
        std::printf("%s: Only has %d string entries\n", session.name, session.count);
        return false;
    }
    return true;
}

// The text of a record read whole: its bytes before the first NUL.
std::string text_of(const std::vector<unsigned char>& record) {
    const auto end = std::find(record.begin(), record.end(), 0);
    return {record.begin(), end};
}

// Ends the run after a confirmed write that did not happen because the
// table no longer holds what was shown: one line where "Updated" would be.
int not_updated(const editor_session& session, std::int16_t num, int result) {
    std::printf("\nString #%u changed meanwhile; not updated\n\n", static_cast<unsigned>(num));
    const std::string reason =
        result == strbank::store::write_if_gone
            ? "string #" + std::to_string(num) + " no longer exists: the table now has " +
                  std::to_string(editor_count()) + " strings; nothing was written"
            : "string #" + std::to_string(num) +
                  " no longer holds the text shown: another program changed it; nothing was "
                  "written";
    return fail_after_message(session.name, reason.c_str());
}

}  // namespace

int list_command(const editor_session& session, const char* option) {
    const auto num = option_record_number(option);
    if (!num)
        return print_usage();
    if (!within_count(session, *num))
        return go_on;
    if (const int status = show_record(session, *num); status != go_on)
        return status;
    std::printf("\n\n");
    return go_on;
}

int modify_command(const editor_session& session, const char* option) {
    const auto given = option_record_number(option);
    if (!given)
        return print_usage();
    const std::int16_t num = *given;
    if (!within_count(session, num))
        return go_on;
    // The record is kept whole as shown: the write goes ahead only if the
    // table still holds it then.
    std::vector<unsigned char> shown;
    if (strbank::store::read_record(slot, num, shown) != 0)
        return fail_with_reason("Couldn't read '%s'.\n", session.name,
                                failure_reason("the record could not be read"));
    std::printf("String #%u: ", static_cast<unsigned>(num));
    print_quoted(stdout, text_of(shown).c_str());
    std::printf("\n\nNew? ");

    // The whole line is read, however long, so none of it answers the next prompt.
    const std::string reply = prompted_reply();
    if (reply.empty())
        return go_on;

    // Decoding never lengthens a text. What is kept is what the record
    // holds, and that is what the confirmation shows and the write stores.
    std::vector<char> decoded(reply.size() + 1);
    escape_decode(reply.c_str(), decoded.data());
    std::string new_text(decoded.data(), strnlen(decoded.data(), text_room()));

    std::printf("\n\nChange string #%u to:\n", static_cast<unsigned>(num));
    print_quoted(stdout, new_text.c_str());
    std::printf("\n\nSure? ");

    const std::string answer = prompted_reply();
    if (std::toupper(static_cast<unsigned char>(answer.c_str()[0])) != 'Y')
        return go_on;
    const int result =
        strbank::store::table_write_if(slot, num, strbank::store::expect_whole(shown), new_text);
    if (result == strbank::store::write_if_changed || result == strbank::store::write_if_gone)
        return not_updated(session, num, result);
    if (result == strbank::store::write_if_too_long) {
        const std::string reason = "its records now hold at most " + std::to_string(text_room()) +
                                   " bytes of text, fewer than the confirmed text";
        return fail_with_reason("Couldn't write '%s'.\n", session.name, reason.c_str());
    }
    if (result != 0 && strbank_last_error() == STRBANK_READS_AS_HEADED)
        return fail_with_reason("Couldn't write '%s'.\n", session.name,
                                strbank_last_error_message());
    if (result != 0)
        return fail_with_reason("Couldn't write '%s'.\n", session.name,
                                failure_reason("the record could not be written"));
    std::printf("\nUpdated string #%u\n\n", static_cast<unsigned>(num));
    return go_on;
}
