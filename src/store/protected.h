// The kernel's rule for a file that another user left in a sticky directory
// (fs.protected_regular), asked of a table that is already held.
//
// The rule is met only by an open that may create, which would make the
// file if its name were gone. Asked before the table is held, such an open
// can make an empty table of one removed meanwhile; asked of the held
// descriptor's own name (/proc/self/fd/N) it is never met. So it is asked
// of the path, once the table is held (a holder in a writer's mode keeps
// every replacement of ours away from the name), and only while the held
// file still has a name.
#pragma once

#include "share/os.h"

namespace strbank::store {

// Whether the table held through handle, opened as path, may be written as
// the shell's > could write it: 0; EACCES where the kernel refuses it; ENOENT
// where the held file no longer has that name (removed or renamed during the
// open), so that no answer about it can be had. held, where given, receives
// what the last look at the held file found once the answer is 0 (its
// links, owner and mode), so that the caller need not ask again.
int protected_refusal(const char* path, int handle, os::FileInfo* held = nullptr);

}  // namespace strbank::store
