#include "editor/commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/exit.h"
#include "editor/number.h"
#include "editor/reply.h"
#include "escape/escape.h"
#include "store/checks.h"
#include "store/table.h"
#include "store/write_if.h"

namespace {

constexpr int slot = 1;
constexpr int exit_failure_code = 255;
// The largest record number that the 16-bit numbers address.
constexpr std::int32_t most_records = 32768;
// The most text a record ever holds, whatever its length.
constexpr std::size_t most_text = 255;

std::int16_t number_or_usage(const char* option) {
    const std::int32_t num = option_number(option + 2);
    if (num < 1 || num > most_option_number)
        print_usage();
    return static_cast<std::int16_t>(num);
}

// Prompts go out before the program waits for the reply.
std::string prompted_reply() {
    std::fflush(stdout);
    return read_reply(stdin);
}

// Reads record num and prints it after "String #num: ", or ends the run when
// the table cannot be read (an empty record is not a failure).
void show_record(const editor_session& session, std::int16_t num) {
    errno = 0;
    const char* text = table_read(slot, num);
    if (text == table_empty_text)
        fail_with_reason("Couldn't read '%s'.\n", session.name,
                         failure_reason("the record could not be read"));
    std::printf("String #%u: ", static_cast<unsigned>(num));
    print_quoted(stdout, text);
}

// The bytes of a new text that the table's records hold: record length less
// one, at most 255.
std::size_t text_room() {
    const std::int32_t length = table_slots[slot].record_length;
    return length > 0 ? std::min(static_cast<std::size_t>(length - 1), most_text) : 0;
}

}  // namespace

std::int32_t editor_count() {
    return static_cast<std::uint16_t>(table_count(slot));
}

void print_usage() {
    std::printf("%s stringfn [opts]\n", "strbank");
    std::printf("   -Anum      - Add num blank strings\n");
    std::printf("   -Mnum      - Modify string #num\n");
    std::printf("   -Lnum      - List string #num\n");
    finish(0);
}

void add_command(editor_session& session, const char* option) {
    const std::int16_t num = number_or_usage(option);
    const std::int32_t sum = session.count + std::int32_t{num};
    if (sum > most_records) {
        std::printf("%s: Can't add %d blank entries: a table holds at most 32768 strings.\n",
                    session.name, num);
        finish(exit_failure_code);
    }
    errno = 0;
    if (table_append_blank(slot, num) != 0)
        fail_with_reason("Couldn't write '%s'.\n", session.name,
                         failure_reason(table_slots[slot].record_length == 0
                                            ? "its records have length 0"
                                            : "the blank records could not be written"));
    std::printf("%s: Added %d blank entries\n", session.name, num);
    session.count = editor_count();
}

namespace {

// The number the option names; 0, after saying so, when the table has fewer
// records.
std::int16_t named_record(const editor_session& session, const char* option) {
    const std::int16_t num = number_or_usage(option);
    if (num > session.count) {
        std::printf("%s: Only has %d string entries\n", session.name, session.count);
        return 0;
    }
    return num;
}

// The text of a record read whole: its bytes before the first NUL.
std::string text_of(const std::vector<unsigned char>& record) {
    const auto end = std::find(record.begin(), record.end(), 0);
    return {record.begin(), end};
}

// Ends the run after a confirmed write that did not happen because the
// table no longer holds what was shown: one line where "Updated" would be.
[[noreturn]] void not_updated(const editor_session& session, std::int16_t num, int result) {
    std::printf("\nString #%u changed meanwhile; not updated\n\n", static_cast<unsigned>(num));
    const std::string reason =
        result == strbank::store::write_if_gone
            ? "string #" + std::to_string(num) + " no longer exists: the table now has " +
                  std::to_string(editor_count()) + " strings; nothing was written"
            : "string #" + std::to_string(num) +
                  " no longer holds the text shown: another program changed it; nothing was "
                  "written";
    fail_after_message(session.name, reason.c_str());
}

}  // namespace

void list_command(const editor_session& session, const char* option) {
    const std::int16_t num = named_record(session, option);
    if (num == 0)
        return;
    show_record(session, num);
    std::printf("\n\n");
}

void modify_command(const editor_session& session, const char* option) {
    const std::int16_t num = named_record(session, option);
    if (num == 0)
        return;
    // The record is kept whole as shown: the write goes ahead only if the
    // table still holds it then.
    std::vector<unsigned char> shown;
    errno = 0;
    if (strbank::store::read_record(slot, num, shown) != 0)
        fail_with_reason("Couldn't read '%s'.\n", session.name,
                         failure_reason("the record could not be read"));
    std::printf("String #%u: ", static_cast<unsigned>(num));
    print_quoted(stdout, text_of(shown).c_str());
    std::printf("\n\nNew? ");

    // The whole line is read, however long, so none of it answers the next prompt.
    const std::string reply = prompted_reply();
    if (reply.empty())
        return;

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
        return;
    errno = 0;
    const int result =
        strbank::store::table_write_if(slot, num, strbank::store::expect_whole(shown), new_text);
    if (result == strbank::store::write_if_changed || result == strbank::store::write_if_gone)
        not_updated(session, num, result);
    if (result == strbank::store::write_if_too_long) {
        const std::string reason = "its records now hold at most " + std::to_string(text_room()) +
                                   " bytes of text, fewer than the confirmed text";
        fail_with_reason("Couldn't write '%s'.\n", session.name, reason.c_str());
    }
    if (result != 0)
        fail_with_reason("Couldn't write '%s'.\n", session.name,
                         failure_reason("the record could not be written"));
    std::printf("\nUpdated string #%u\n\n", static_cast<unsigned>(num));
}
