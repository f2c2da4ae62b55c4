// Table files for fixtures and checks, built byte by byte. One builder per
// thing; a record length always comes first.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "table/table_file.h"

namespace strbank::test {

// One record of length bytes: text cut or padded with zero bytes.
inline std::string record(std::size_t length, std::string text) {
    text.resize(length, '\0');
    return text;
}

// count records of length zero bytes each.
inline std::string blank_records(std::size_t count, std::size_t length) {
    return std::string(count * length, '\0');
}

// The three bytes that open a headed table: FF FF, then the record length.
inline std::string header(std::size_t length) {
    return std::string("\xFF\xFF", 2) + static_cast<char>(length);
}

// A headed table holding texts, one record of length bytes each.
inline std::string headed_table(std::size_t length, const std::vector<std::string>& texts) {
    std::string bytes = header(length);
    for (const auto& t : texts) bytes += record(length, t);
    return bytes;
}

// A plain table (no header, records of 161 bytes) holding texts.
inline std::string plain_table(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const auto& t : texts) bytes += record(161, t);
    return bytes;
}

// What the program writes into a new table: the header for 100-byte records.
inline const std::string new_table = header(100);

// The whole-table view of a headed table holding records (each padded to
// length), with partial after the last whole record.
inline TableContents headed_contents(int length, const std::vector<std::string>& records,
                                     const std::string& partial = {}) {
    TableContents c;
    c.layout = Layout::headed;
    c.record_length = length;
    for (const auto& r : records) c.records += record(static_cast<std::size_t>(length), r);
    c.partial = partial;
    return c;
}

}  // namespace strbank::test
