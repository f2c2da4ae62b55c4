// The string-table store: eight numbered slots, each binding one table file
// of fixed-length records, with record read and write and a lookup cache for
// slot 0.
//
// File layouts: headed (FF FF, one length byte L, then records of L bytes) or
// plain (no header, records of 161 bytes). A record holds a NUL-terminated
// text padded with zero bytes.
#pragma once

#include <cstdint>

struct table_slot {
    std::int16_t handle;         // open handle; 0 when no file is open
    std::int32_t record_length;  // 0 until the header has been read
    std::int32_t header_size;    // 3 headed, 0 plain
    std::int32_t record_count;   // records at the last attach or write
    std::int16_t create;         // open read/write, create if missing
    std::int16_t keep_open;      // leave the file open between operations
    char path[81];               // NUL-terminated, at most 80 characters
};

inline constexpr int table_slot_count = 8;
inline constexpr int table_path_max = 80;

extern table_slot table_slots[table_slot_count];
extern unsigned char record_buffer[256];
// The one static empty text that every failing read returns. A successful
// read never returns this pointer (its text lies in record_buffer or in the
// lookup cache), so a caller tells a failed read from an empty record by
// comparing the pointer with table_empty_text, not by the text.
extern const char table_empty_text[];

// Binds slot to dir/name (dir may be null or empty; name null unbinds).
// A negative slot keeps the file open between operations. 0 on success, -1 on failure.
int table_open(std::int16_t slot, const char* dir, const char* name, std::int16_t create);
// Record count as of the last attach or write, low 16 bits; 0 for a bad slot.
std::int16_t table_count(std::int16_t slot);
// Closes every slot's file; the bindings stay.
void table_close_all();

// Text of record number (1-based), or table_empty_text when the slot, the
// number or the file fails. A record that another process has cut short
// gives the bytes that remain; one with no byte left is a failure.
// Valid until the next store call.
const char* table_read(std::int16_t slot, std::int16_t number);
const char* table_read_main(std::int16_t number);
// Writes text (cut to record length - 1 bytes) as record number, appending
// blank records up to it. Returns 0 when every write happened, -1 when the
// table was not (fully) written; the count only grows by records written.
int table_write(std::int16_t slot, std::int16_t number, const char* text);
// Appends num blank records after the last record the file holds at the
// moment of writing (counted under the same exclusive open as the writes).
// 0 on success; -1 for num < 1, when nothing could be written, the file was
// not fully written, or the table would pass the 32768 records that numbers
// address (then nothing is written).
int table_append_blank(std::int16_t slot, std::int16_t num);
// Text of a record picked by the store's own generator, which starts from
// the same state in every run; table_empty_text for an empty table.
const char* table_random(std::int16_t slot);

// Slot-0 lookup cache statistics.
extern double cache_lookups;
extern double cache_hits;
extern std::int16_t cache_head;
extern unsigned char* lookup_cache;  // 4096 bytes once allocated; never freed
std::int16_t cache_hit_percent();
