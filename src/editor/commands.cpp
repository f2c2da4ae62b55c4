#include "editor/commands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/number.h"
#include "escape/escape.h"
#include "store/table.h"

namespace {

constexpr int slot = 1;
constexpr int exit_failure_code = 255;
// The largest record number that the 16-bit numbers address.
constexpr std::int32_t most_records = 32768;
constexpr int line_buffer_size = 300;
constexpr int reply_limit = 294;  // characters of a new text, its newline included
constexpr int answer_limit = 9;   // characters of the answer to "Sure?"
constexpr std::size_t new_text_size = 256;

std::int16_t number_or_usage(const char* option) {
    const std::int16_t num = option_number(option + 2);
    if (num < 1)
        print_usage();
    return num;
}

[[noreturn]] void fail(const char* format, const char* name) {
    std::printf(format, name);
    std::exit(exit_failure_code);
}

// Reads one line of at most limit characters into buffer; what is not read
// stays in standard input. At the end of input the line is empty.
void read_line(char* buffer, int limit) {
    std::fflush(stdout);
    if (std::fgets(buffer, limit + 1, stdin) == nullptr)
        buffer[0] = '\0';
}

// Reads record num and prints it after "String #num: ", or ends the run when
// the table cannot be read (an empty record is not a failure).
void show_record(const editor_session& session, std::int16_t num) {
    const char* text = table_read(slot, num);
    if (text == table_empty_text)
        fail("Couldn't read '%s'.\n", session.name);
    std::printf("String #%u: ", static_cast<unsigned>(num));
    print_quoted(stdout, text);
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
    std::exit(0);
}

void add_command(editor_session& session, const char* option) {
    const std::int16_t num = number_or_usage(option);
    const std::int32_t sum = session.count + std::int32_t{num};
    if (sum > most_records) {
        std::printf("%s: Can't add %d blank entries: a table holds at most 32768 strings.\n",
                    session.name, num);
        std::exit(exit_failure_code);
    }
    if (table_append_blank(slot, num) != 0)
        fail("Couldn't write '%s'.\n", session.name);
    std::printf("%s: Added %d blank entries\n", session.name, num);
    session.count = editor_count();
}

void list_command(const editor_session& session, const char* option) {
    const std::int16_t num = number_or_usage(option);
    if (num > session.count) {
        std::printf("%s: Only has %d string entries\n", session.name, session.count);
        return;
    }
    show_record(session, num);
    std::printf("\n\n");
}

void modify_command(const editor_session& session, const char* option) {
    const std::int16_t num = number_or_usage(option);
    if (num > session.count) {
        std::printf("%s: Only has %d string entries\n", session.name, session.count);
        return;
    }
    show_record(session, num);
    std::printf("\n\nNew? ");

    char line[line_buffer_size];
    read_line(line, reply_limit);
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n')
        line[--length] = '\0';
    if (length == 0)
        return;

    // A line can decode to more than a record ever holds: decode in full, keep 255 bytes.
    char decoded[line_buffer_size];
    escape_decode(line, decoded);
    char new_text[new_text_size] = {};
    std::memcpy(new_text, decoded, strnlen(decoded, new_text_size - 1));

    std::printf("\n\nChange string #%u to:\n", static_cast<unsigned>(num));
    print_quoted(stdout, new_text);
    std::printf("\n\nSure? ");

    read_line(line, answer_limit);
    if (std::toupper(static_cast<unsigned char>(line[0])) != 'Y')
        return;
    if (table_write(slot, num, new_text) != 0)
        fail("Couldn't write '%s'.\n", session.name);
    std::printf("\nUpdated string #%u\n\n", static_cast<unsigned>(num));
}
