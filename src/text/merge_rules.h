// Three versions of a table merged record by record, as git's merge driver
// does it for text: the base, ours and theirs. A record is compared by what
// its line of the text form shows (its text, the bytes after its terminator,
// whether it is terminated), never by its zero padding, so a new record
// length on one side does not make every record differ.
//
// The rules, for each record number (a trailing partial record is one more
// unit, after the last record):
// - the same on both sides, or changed on one side only: that side's record;
// - changed differently on both sides: a conflict;
// - appended on one side: taken; appended on both at the same number: a
//   conflict unless they are equal (numbers are what programs use: nothing
//   is renumbered);
// - dropped by one side's shrinking and left alone by the other: dropped; a
//   dropped record the other side changed is a conflict, and so is one side
//   shrinking while the other appends;
// - a new layout or record length on one side is taken when every merged
//   text fits it; both sides changing it differently, or a text that no
//   longer fits, is a conflict;
// - a file of no bytes (git's stand-in for a side without the table) is an
//   empty table with no layout of its own: over such a base, two sides that
//   both added the table with different layouts or record lengths conflict,
//   and an emptied side leaves the layout to the other.
// With conflicts the merged table still holds our side for each conflicting
// record (and our layout), so the programs that read it keep working.
//
// Errors: none thrown for conflicts; they are listed. Threads: no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/table_file.h"

namespace strbank::text {

struct MergeConflict {
    // The record's number (1 for the first); 0 for the layout or record
    // length; the record count plus one for the trailing partial record.
    std::int64_t record = 0;
    // Each side as its line of the text form shows it (the record in the
    // escape notation, without the number), nullopt where that side has no
    // such record. For the layout: "layout=headed record-length=100", or
    // nullopt for a side of no bytes.
    std::optional<std::string> base, ours, theirs;
    std::string why;  // one short phrase: "changed on both sides", ...
    // The trailing partial record (its number can also be a record's that
    // ours lacks).
    bool partial = false;
};

// What a conflict is about, as its message names it: "the layout", "record
// 3", "the partial record after the last".
std::string conflict_subject(const MergeConflict& c);

struct MergeResult {
    TableContents merged;                  // valid in every case: ours where a conflict is
    std::vector<MergeConflict> conflicts;  // in record order; empty: a clean merge
};

// One version as the merge reads it. Its records are either bytes in
// memory or read a window at a time, so that a merge of tables held on
// disk never holds a version whole: each pass goes through the records in
// order, and a window is read again only where a pass starts over.
struct MergeVersion {
    Layout layout = Layout::headed;
    int record_length = 0;
    std::int64_t records = 0;
    std::string_view partial;  // the bytes after the last whole record
    // The records' bytes where they are in memory; otherwise empty, and
    // read fills into with the bytes from offset on (0 the first record's).
    std::string_view bytes;
    std::function<void(std::int64_t offset, std::span<char> into)> read;
    std::size_t window = std::size_t{256} << 10;  // bytes read at once, at least a record
};

// The version that contents are, viewed where they lie.
MergeVersion version_in(const TableContents& contents);

MergeResult merge_tables(const MergeVersion& base, const MergeVersion& ours,
                         const MergeVersion& theirs);
MergeResult merge_tables(const TableContents& base, const TableContents& ours,
                         const TableContents& theirs);

}  // namespace strbank::text
