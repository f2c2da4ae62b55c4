// Slot internals shared by the slot table and the record operations.
#pragma once

#include <cstdint>

#include "store/table.h"

// Opens the slot's file unless it is open already, reading the header while
// the record length is unknown and recounting the records from the file
// length. Returns the handle, or 0 when there is no path or no file.
std::int16_t table_attach(table_slot& slot);
// Closes the slot's file if one is open.
void table_release(table_slot& slot);

namespace strbank::store {

// The slot for a number from 0 to 7, or null.
table_slot* slot_at(std::int16_t slot);
// Index 0 is record number 1; number -32768 wraps to index 32767 as 16-bit
// arithmetic does.
inline std::int16_t record_index(std::int16_t number) {
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(number) - 1u));
}
// File offset of a record index.
inline std::int64_t record_offset(const table_slot& slot, std::int32_t index) {
    return std::int64_t{slot.header_size} + std::int64_t{index} * slot.record_length;
}

}  // namespace strbank::store
