// What merge and resolve take alike, read one way for both: the three
// versions of a table (from files, as git's merge driver and mergetool pass
// them, or from bytes in memory, as git's index gives its stages) and the
// size of conflict markers.
//
// A file of no bytes reads as an empty table of no layout of its own
// (text/merge_rules.h says what that means in a merge), whichever way it
// comes. A version that reads as a table but could never be written as one
// is refused: it holds no records to merge.
//
// Errors: Failure for a version that is no table to merge, TableError where
// a file cannot be read, Usage for a marker size that is no number.
// Threads: no state of its own.
#pragma once

#include <string>
#include <string_view>

#include "table/table_file.h"
#include "text/commands.h"
#include "text/hold.h"
#include "text/merge_rules.h"

namespace strbank::text {

// The table named, read beside other readers and let go again.
TableContents read_version(const std::string& name);
// The table in bytes (a whole file's, header and all); name for messages.
TableContents version_of(std::string_view bytes, const std::string& name);
// Throws Failure when contents could never be written as a table.
void check_mergeable(const TableContents& contents, const std::string& name);

// A version held for as long as the merge reads it (beside other readers,
// or, for ours, until it is replaced), its records read a window at a time
// rather than whole. Stays where it is made: version() reads through it.
class HeldVersion {
  public:
    // Throws as read_version does.
    HeldVersion(const std::string& name, Hold hold);
    HeldVersion(const HeldVersion&) = delete;
    HeldVersion& operator=(const HeldVersion&) = delete;

    MergeVersion version();
    TableFile& file() { return file_; }

  private:
    TableFile file_;
    std::string partial_;
};

// One conflict as the merge driver names it, and resolve --list again:
// "NAME: record 2 conflicts (WHY): base X, ours Y, theirs Z", each side's
// bytes shown in page where one is given.
std::string conflict_line(const std::string& name, const MergeConflict& conflict,
                          const CodePage* page = nullptr);

// --marker-size (git's %L): a number of up to nine digits; 0, which git
// itself reads as its default, and no option give git's 7.
int marker_size_of(const Invocation& in);

}  // namespace strbank::text
