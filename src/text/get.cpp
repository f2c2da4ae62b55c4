// get: one record's text, in the form set takes, through the store's call
// by path; and what set and get share.
#include <cerrno>
#include <string>

#include "escape/record_quote.h"
#include "store/layout.h"
#include "store/record_file.h"
#include "text/commands.h"
#include "text/number.h"
#include "text/report.h"
#include "text/system_io.h"

namespace strbank::text {

// Checks the record number, fetches that record through the store's call by path and writes its
// text to standard output. With --raw the bytes go out as they are; otherwise they are escaped and
// end with a newline. A failed fetch goes straight to the function that builds the Failure,
// because the reason comes from the library's last error.
std::int32_t record_number_operand(const std::string& text) {
    const auto n = decimal(text, 5);
    if (!n || *n < 1 || *n > store::max_records)
        throw Usage("a record number is 1 to " + std::to_string(store::max_records) + ", not '" +
                    text + "'");
    return *n;
}

int record_wait_ms() {
    const auto wait = table_wait();
    return wait ? static_cast<int>(wait->count()) : STRBANK_WAIT_DEFAULT;
}

Failure record_call_failure(const std::string& table, std::int32_t number) {
    const int error = strbank_last_error();
    const std::string record = "record " + std::to_string(number);
    switch (error) {
        case ENOENT:
            // ENOENT means a missing table only when the open step failed; from another step it
            // gets the general message below.
            if (strbank_last_error_step() == STRBANK_STEP_OPEN)
                return Failure(table + ": no such table");
            break;
        case STRBANK_BUSY:
            return Failure(table + ": another program holds the table; try again later");
        case STRBANK_NO_RECORD:
            return Failure(table + ": no " + record);
        default:
            break;
    }
    return Failure(table + ": " + record + ": " + strbank_strerror(error));
}

std::string unquoted(std::string_view bytes) {
    std::string quoted;
    // The quoted form has a quote at each end, and cutting both leaves the escapes inside: four
    // characters "ab" give the two from index 1, and an empty text gives nothing.
    escape::append_quoted(quoted, bytes);
    return quoted.substr(1, quoted.size() - 2);
}

int cmd_get(const Invocation& in) {
    const std::string& table = in.operands[0];
    const std::int32_t number = record_number_operand(in.operands[1]);
    check_reachable(table);
    unsigned char buffer[256];
    std::size_t length = 0;
    if (strbank_get_record(table.c_str(), number, record_wait_ms(), buffer, &length) != 0)
        throw record_call_failure(table, number);
    const std::string text(reinterpret_cast<const char*>(buffer), length);
    write_stdout(in.line.has("raw") ? text : unquoted(text) + "\n");
    return 0;
}

}  // namespace strbank::text
