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
// true when the header now says another layout than the slot held.
bool reread_layout(table_slot& slot);

// table_write that refuses to cut: -1, nothing written, when text is longer
// than the records hold (record length less one byte), by the layout that
// the file has at the time of the write. Otherwise the result of table_write.
int write_whole(std::int16_t slot, std::int16_t number, const char* text);

}  // namespace strbank::store
