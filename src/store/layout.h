// The table file format, written once for everyone who reads or writes a
// table file: the slot store and the whole-table interface.
//
// Headed: 0xFF 0xFF, one record-length byte L, then records of L bytes.
// Plain: no header, records of plain_record_length bytes from offset 0. The
// first two bytes alone decide. Offsets and counts are 64-bit here; a caller
// that keeps them in 32 bits asks count_fits_int32() first.
//
// The limits are the C header's (store/table.h), so that a C program sees
// the same figures; here they are named and typed for C++ code, which uses
// these names and writes no figure of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/table.h"

namespace strbank::store {

inline constexpr unsigned char header_marker = 0xFF;
inline constexpr std::int64_t headed_header_size = 3;
// Record numbers are 16-bit: the most records a table holds.
inline constexpr std::int32_t max_records = table_records_max;
inline constexpr int plain_record_length = table_plain_record_length;
inline constexpr int new_table_record_length = table_new_record_length;
inline constexpr int max_record_length = table_record_length_max;  // what the length byte holds
static_assert(max_record_length == 0xFF, "the length is one byte");

// The most bytes of text a record of record_length bytes holds: the text's
// terminator takes one. 0 for a length of 0, which holds no records.
constexpr int text_capacity(int record_length) {
    return record_length > 0 ? record_length - 1 : 0;
}

// Whether a record's bytes hold no terminator: its text fills all of it.
constexpr bool is_unterminated(std::string_view record) {
    return !record.empty() && record.find('\0') == std::string_view::npos;
}

// The most bytes of text a record of record_length bytes may be given in
// place of its source text, as a translation: the limit export --po states
// and import --po applies. A record its source fills without a terminator
// may be filled so again (and then stays unterminated), so that a table
// given back its own texts is itself; every other record keeps room for
// its terminator.
constexpr int translation_limit(int record_length, bool source_unterminated) {
    return source_unterminated && record_length > 0 ? record_length : text_capacity(record_length);
}

// The three bytes of a new, empty table: headed, records of
// new_table_record_length bytes.
inline constexpr unsigned char new_table_header[3] = {header_marker, header_marker,
                                                      new_table_record_length};

struct FileLayout {
    bool headed = false;
    int record_length = plain_record_length;  // 0 when a headed file has no usable length byte
    std::int64_t header_size = 0;             // 3 or 0
};

// The layout from the first bytes of a file (fewer than three when the file
// is shorter). A headed file that ends right after its marker has no length
// byte and gets record length 0, like a zero byte.
FileLayout layout_of(std::span<const unsigned char> first_bytes);

// The header a headed table with records of record_length bytes begins with.
struct Header {
    unsigned char bytes[3];
};
Header headed_header(int record_length);

// Whole records after the header; 0 while the record length is 0.
std::int64_t record_count(const FileLayout& layout, std::int64_t file_length);
// Bytes after the last whole record (a partial last record).
std::int64_t partial_bytes(const FileLayout& layout, std::int64_t file_length);
// Where record index (0-based) begins.
std::int64_t record_offset(const FileLayout& layout, std::int64_t index);
// The store keeps counts in 32 bits: a larger table is refused, not wrapped.
bool count_fits_int32(std::int64_t count);

// The record lengths a table can be written with: 1 to max_record_length
// headed (a length byte of 0 can be read but holds no records),
// plain_record_length plain.
constexpr bool valid_record_length(bool headed, int record_length) {
    return headed ? record_length >= 1 && record_length <= max_record_length
                  : record_length == plain_record_length;
}
// The rule valid_record_length() keeps, as a refusal says it: "a headed
// table has records of 1 to 255 bytes" or "a plain table has records of 161
// bytes".
std::string record_length_rule(bool headed);
// Whether a file that begins with these bytes reads as headed: a plain
// table's records must not begin so.
constexpr bool begins_as_headed(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == header_marker &&
           static_cast<unsigned char>(bytes[1]) == header_marker;
}

}  // namespace strbank::store
