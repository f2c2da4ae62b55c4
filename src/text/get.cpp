// get: one record's text, in the form set takes, through the store's call
// by path. With a code page the bytes it defines are shown as characters,
// which set given the same code page takes back as the same bytes; every
// other byte is \xNN, which set takes back under any code page or none.
#include <string>

#include "store/record_file.h"
#include "text/commands.h"
#include "text/report.h"
#include "text/system_io.h"

namespace strbank::text {

int cmd_get(const Invocation& in) {
    const std::string& table = in.operands[0];
    const std::int32_t number = record_number_operand(in.operands[1]);
    const CodePage* page = unless_raw(in);
    check_reachable(table);
    unsigned char buffer[256];
    std::size_t length = 0;
    if (strbank_get_record(table.c_str(), number, record_wait_ms(), buffer, &length) != 0)
        throw record_call_failure(table, number);
    const std::string text(reinterpret_cast<const char*>(buffer), length);
    write_stdout(in.line.has("raw") ? text : unquoted(text, page) + "\n");
    return 0;
}

}  // namespace strbank::text
