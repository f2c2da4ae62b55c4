// The kernel's rule for a file that another user left in a sticky directory
// (fs.protected_regular), asked of a table that is already held.
//
// The kernel meets the rule only at an open that may create, which would
// make the file were its name gone, and never at one of the held
// descriptor's own name (/proc/self/fd/N). So the rule is worked out here
// from what the seam tells of the held file and the directory that holds
// its name: nothing is opened that could make a file.
#pragma once

#include "share/os.h"

namespace strbank::store {

// Linux's answer for an open that may create, of an existing file with these
// facts: EACCES where the rule refuses it, else 0.
int sticky_rule(const os::StickyFacts& facts);

// Whether the table held through handle, opened as path, may be written as
// the shell's > could write it: 0; EACCES where the kernel refuses it; ENOENT
// where the held file no longer has that name (removed or renamed during the
// open), so that no answer about it can be had; another error where a look
// failed. held, where given, receives what the look at the held file found
// once the answer is 0 (its links, owner and mode), so that the caller need
// not ask again.
int protected_refusal(const char* path, int handle, os::FileInfo* held = nullptr);

}  // namespace strbank::store
