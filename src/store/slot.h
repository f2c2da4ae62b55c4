// Slot internals shared by the slot table and the record operations.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "share/os.h"
#include "store/layout.h"
#include "store/table.h"

// Opens the slot's file unless it is open already, reading the header while
// the record length is unknown and recounting the records from the file
// length. Returns the handle, or 0 when there is no path or no file.
std::int16_t table_attach(table_slot& slot);
// Closes the slot's file if one is open.
void table_release(table_slot& slot);

namespace strbank::store {

// Like table_attach, but never creates the file and never gives an empty one
// a header, and reads the layout and recounts the records even when the
// slot's file is open already: what a comparison needs. The open is the
// slot's (read/write in deny-all for a slot bound with create, else
// read-only in deny-write). Returns the handle, or 0 with the file let go.
std::int16_t attach_existing(table_slot& slot);

// What the store keeps about a slot beside its public record.
struct SlotState {
    os::FileId file;              // the file whose header gave the layout
    bool layout_settled = false;  // false: read the header again at the next open
    bool wrote = false;           // written through the open handle since it was opened
    std::int64_t length = 0;      // file length at the last attach or recount
    // The path slot's own (see path_slot()); a numbered slot opens its
    // record's path with the retries every open of the store makes.
    std::string long_path;
    std::optional<std::chrono::milliseconds> wait;
    // A slot bound with create that must not create a missing file: an
    // attach opens it for writing, and gives an empty one a header, only if
    // it is there.
    bool never_make = false;
    // A writer's slot whose opens do not all create: each open also asks
    // the kernel's sticky-directory rule that an open which may create
    // meets (store/protected.h), so that a table another user left there
    // is refused as strbank's own bind refuses it.
    bool ask_protected = false;
};
SlotState& slot_state(const table_slot& slot);

// The slot of the calls that name a table by its path (store/record_file.h):
// none of the eight numbered ones, so a call by path leaves every binding
// alone. Its path lies in its state (long_path), of any length, and its
// state chooses the wait. Bound for one call, then cleared.
table_slot& path_slot();

// The record operations on a slot, which the numbered slots' calls and
// the calls by path share. index is 0-based; the number checks are the
// callers'.

// Text of record index of a slot whose file is attached (open) and whose
// records have a length, into record_buffer; the file is let go unless the
// slot keeps it. Null, with the error recorded, when the read fails.
const char* read_attached(table_slot& slot, std::int16_t index);
// Writes text (at most text_capacity bytes of it: longer is cut) as record
// index of a slot whose file is attached and whose records have a length,
// appending blank records up to it; then lets the file go, checking the
// close. 0, or -1 with the error recorded; an append that failed is taken
// back.
int write_attached(table_slot& slot, std::int16_t index, std::string_view text);
// read_record and table_write_if of store/write_if.h on a slot.
int read_whole_record(table_slot& slot, std::int16_t index, std::vector<unsigned char>& record);
struct ExpectedRecord;
enum class TooLong { refuse, cut };
int write_if_on(table_slot& slot, std::int16_t index, const ExpectedRecord& expected,
                std::string_view text, TooLong too_long);

// Sets record_count from a file length. False, changing nothing, when the
// count would not fit a signed 32-bit number: such a table is refused.
bool count_records(table_slot& slot, std::int64_t length);
// Closes the slot's file like table_release. False when a write was made
// through it and the close reported an error: the write may not have
// reached the file.
bool release_checked(table_slot& slot);

// The slot for a number from 0 to 7, or null.
table_slot* slot_at(std::int16_t slot);
// Index 0 is record number 1; number -32768 wraps to index 32767 as 16-bit
// arithmetic does.
inline std::int16_t record_index(std::int16_t number) {
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(number) - 1u));
}
// The layout the slot holds, in the format's own terms.
inline FileLayout layout_of_slot(const table_slot& slot) {
    return {.headed = slot.header_size != 0,
            .record_length = slot.record_length,
            .header_size = slot.header_size};
}
// File offset of a record index.
inline std::int64_t record_offset(const table_slot& slot, std::int32_t index) {
    return record_offset(layout_of_slot(slot), index);
}

// The bytes before the first NUL, or all of them: a record's text.
inline std::string_view text_of(std::span<const unsigned char> bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
    return {reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::size_t>(end - bytes.begin())};
}

// Lets the slot's file go unless the slot keeps it open.
inline void release_unless_kept(table_slot& slot) {
    if (slot.keep_open == 0)
        table_release(slot);
}

// The error channel for a failure of the open file's I/O: errno when the
// call reported one (result below 0), else EIO (a read or write cut short).
void file_failed(std::int64_t result);

}  // namespace strbank::store
