// The table file format rules.
#include "store/layout.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>

namespace strbank::store {

FileLayout layout_of(std::span<const unsigned char> first_bytes) {
    FileLayout layout;
    // Both marker bytes must match: a file holding a lone 0xFF, or FF FE, keeps the struct's plain
    // defaults of 161-byte records from offset 0.
    if (first_bytes.size() >= 2 && first_bytes[0] == header_marker &&
        first_bytes[1] == header_marker) {
        layout.headed = true;
        layout.header_size = headed_header_size;
        layout.record_length = first_bytes.size() >= 3 ? first_bytes[2] : 0;
    }
    return layout;
}

Header headed_header(int record_length) {
    // The cast below keeps only the low eight bits, so a length of 256 would be written as 0,
    // which holds no records.
    assert(valid_record_length(true, record_length));
    return Header{{header_marker, header_marker, static_cast<unsigned char>(record_length)}};
}

std::string record_length_rule(bool headed) {
    return headed
               ? "a headed table has records of 1 to " + std::to_string(max_record_length) +
                     " bytes"
               : "a plain table has records of " + std::to_string(plain_record_length) + " bytes";
}

std::int64_t record_count(const FileLayout& layout, std::int64_t file_length) {
    if (layout.record_length <= 0)
        return 0;
    // The clamp covers a headed file cut off inside its header: 2 bytes minus 3 is -1, taken as an
    // empty body.
    return std::max<std::int64_t>(file_length - layout.header_size, 0) / layout.record_length;
}

std::int64_t partial_bytes(const FileLayout& layout, std::int64_t file_length) {
    std::int64_t body = std::max<std::int64_t>(file_length - layout.header_size, 0);
    // With no usable length the whole body is left over; this return also keeps the remainder
    // below from dividing by zero.
    if (layout.record_length <= 0)
        return body;
    return body % layout.record_length;
}

std::int64_t record_offset(const FileLayout& layout, std::int64_t index) {
    return layout.header_size + index * layout.record_length;
}

bool count_fits_int32(std::int64_t count) {
    return count >= 0 && count <= INT32_MAX;
}

}  // namespace strbank::store
