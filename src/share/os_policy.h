// The rules of an open that hold on every platform, written once: where a
// handle may lie, what kind of file is a table, when a file is cut, and the
// fresh start when the file held lost its name. Each platform supplies only
// the mechanism (os_posix.cpp, os_win32.cpp): one open in a sharing mode, a
// copy of a handle, a close and a cut.
#pragma once

#include <cstdint>
#include <limits>

#include "share/os.h"

namespace strbank::os {

// The lowest handle handed out: 0 is a table slot's "no file", and a table
// on 1 or 2 would receive what the program prints.
inline constexpr int first_handle = 3;
// The highest: handles travel as signed 16-bit numbers.
inline constexpr int last_handle = std::numeric_limits<std::int16_t>::max();
// How often an open starts again because the file it held lost its name
// meanwhile; each time another program replaced or removed it.
inline constexpr int replaced_retries = 100;

// What the system says about the file one open holds, once the sharing
// mechanism holds it.
struct HeldFile {
    bool regular = false;      // a file on disk, not a device, FIFO or directory
    bool directory = false;    // for the reason of a refusal
    bool named = true;         // still has a name (POSIX: a link count above 0)
    FileId file;               // unknown where the platform does not look
    std::int64_t length = -1;  // the length at the open; -1 where not looked at
    bool created = false;      // the open made the file
};

// One platform's part of an open.
class OpenMechanism {
  public:
    virtual ~OpenMechanism() = default;
    // Opens r.path once in r's sharing mode, creating it for r.create, and
    // never cuts it. On success fills held.
    virtual OpenResult open_shared(const OpenRequest& r, HeldFile& held) = 0;
    // A copy of handle numbered lowest or above, not inherited by child
    // processes; -1 with errno set.
    virtual int duplicate_from(int handle, int lowest) = 0;
    // Closes handle, leaving errno as it was.
    virtual void release(int handle) = 0;
    // Cuts the file to length 0: 0 or an errno value.
    virtual int cut(int handle) = 0;
};

// An open with every rule: a regular file only, renamed-away files let go
// and opened again, the handle from first_handle to last_handle, the cut
// only once the file is held. held describes the file of a successful open
// (its length 0 after a cut).
OpenResult open_file(OpenMechanism& mechanism, const OpenRequest& r, HeldFile& held);

// Moves a handle that landed on a standard stream's number above them; the
// handle, or -1 with errno set (the original is closed either way).
int keep_above_standard_streams(OpenMechanism& mechanism, int handle);

}  // namespace strbank::os
