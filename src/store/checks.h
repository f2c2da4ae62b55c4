// Store checks for the editor's messages. Internal to the C++ side: not part
// of the library's C surface.
#pragma once

#include <cstdint>

#include "store/table.h"

namespace strbank::store {

// Whether dir and name join into a path the slot table can hold (at most
// table_path_max characters); table_open refuses a longer one whole.
bool path_fits(const char* dir, const char* name);

// The error of the last close that failed after a write (0 when the last
// release of a written file succeeded): the bytes of such a write may not
// have reached the file, which a caller's message must say.
int unsure_write_error();

}  // namespace strbank::store
