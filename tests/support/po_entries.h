// PO files written by hand for the tests: a UTF-8 header and entries whose
// context is the record's number, as export --po writes them.
#pragma once

#include <string>

namespace strbank::test {

inline const std::string po_header =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";

inline std::string po_entry(int number, const std::string& msgid, const std::string& msgstr,
                            const std::string& flags = "") {
    return "\n" + flags + "msgctxt \"" + std::to_string(number) + "\"\nmsgid \"" + msgid +
           "\"\nmsgstr \"" + msgstr + "\"\n";
}

}  // namespace strbank::test
