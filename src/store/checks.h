// Store checks for the editor's messages and confirmed writes. Internal to
// the C++ side: not part of the library's C surface.
#pragma once

#include <cstdint>

namespace strbank::store {

// Whether dir and name join into a path the slot table can hold (at most
// table_path_max characters); table_open refuses a longer one whole.
bool path_fits(const char* dir, const char* name);

// table_write that refuses to cut: -1, nothing written, when text is longer
// than the slot's records hold (record length less one byte). Otherwise the
// result of table_write.
int write_whole(std::int16_t slot, std::int16_t number, const char* text);

}  // namespace strbank::store
