// Store checks for the editor's messages and confirmed writes. Internal to
// the C++ side: not part of the library's C surface.
#pragma once

#include <cstdint>

#include "store/table.h"

namespace strbank::store {

// Whether dir and name join into a path the slot table can hold (at most
// table_path_max characters); table_open refuses a longer one whole.
bool path_fits(const char* dir, const char* name);

// Reads the layout of the slot's open file again and recounts its records;
// false when the length or the header cannot be read.
bool reread_layout(table_slot& slot);

// table_write that refuses to cut: -1, nothing written, when text is longer
// than the records hold (record length less one byte), by the layout that
// the file has at the time of the write. Otherwise the result of table_write.
int write_whole(std::int16_t slot, std::int16_t number, const char* text);

// The error of the last close that failed after a write (0 when the last
// release of a written file succeeded): the bytes of such a write may not
// have reached the file, which a caller's message must say.
int unsure_write_error();

}  // namespace strbank::store
