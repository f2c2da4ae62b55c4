// The one way a whole file is replaced: a new file beside it, written,
// flushed and renamed over it, then the directory flushed. The table
// replacement and every output file of the programs come through here, so
// each rule below holds for all of them.
//
// Names: the file replaced is the one the system's own lookup found when
// the caller opened it (a symbolic link is followed by the kernel, with its
// protections, never by hand); a link stays a link. The new file is
// NAME.strbank-new beside the file replaced; where the system has nameless
// files (Linux O_TMPFILE) it takes that name only just before the rename,
// so a killed replacement leaves at most that one file, which the next
// replacement of NAME removes if it is the user's own and no live writer
// holds it. No directory is listed.
//
// Kept: the owner, group and permission bits, the access control list and
// the user's extended attributes. A replacement that cannot keep the owner
// or the group refuses before anything is written (the file would change
// hands). Windows: the new file takes the directory's inherited access
// control, as any new file does.
//
// Errors: every failure throws TableError naming the path; the file is then
// as it was and the new file gone (the message names it when it could not
// be removed). Once the rename is done the replacement has succeeded: a
// directory that cannot be flushed is reported in the result, not thrown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "table/table_error.h"

namespace strbank {

struct ReplaceTarget {
    std::filesystem::path path;  // as the caller names it; messages name it so
    // The file at path, opened by the caller (a table held deny-all);
    // 0 or less when there is none and path is to be created.
    int held = -1;
    // Windows: lets go of held before the move, as a held file cannot be
    // moved over. POSIX renames while it is still held.
    std::function<void()> let_go;
    // The permission bits of a file created where there was none (less the
    // umask); a file replaced keeps its own.
    std::uint32_t new_mode = 0666;
    // A table: made where there was none, it is refused as its open would
    // be on a file system whose locks stay on this machine, under the
    // network setting (share/network.h), and warned about as one.
    bool table = false;
};

struct ReplaceOutcome {
    // The rename is done, but the directory could not be opened or flushed
    // (an errno value): the new file may not survive a crash. 0 when durable.
    int directory_error = 0;
};

// What replace_file checks before it writes, without writing anything: the
// name and its link, the hard links, the owner and group it must keep, the
// leftover in the new file's name (one that would go is left there), a new
// file's place in the directory.
void check_replaceable(const ReplaceTarget& target);

// Replaces target.path by the concatenation of pieces.
ReplaceOutcome replace_file(const ReplaceTarget& target, std::span<const std::string_view> pieces);

// The same for bytes made while they are written: produce gives them, in
// order, to the function it is handed, so they need never be held whole.
// What produce throws leaves the file as it was and the new file gone, and
// is thrown on.
using PieceSink = std::function<void(std::string_view)>;
ReplaceOutcome replace_file(const ReplaceTarget& target,
                            const std::function<void(const PieceSink&)>& produce);

}  // namespace strbank
