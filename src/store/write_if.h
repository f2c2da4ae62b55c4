// A record written only while it still holds what its writer saw: a caller
// reads a record, takes its time (a dialogue, a script's own work), then asks
// for the write with what it read. The record is compared and written under
// one open of the table in the write sharing mode (deny-all), so no other
// program can change it between the two. C++ only, beside the slot interface
// of store/table.h, whose slots and process-wide state it shares: call it
// from one thread at a time, like the rest of the store.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace strbank::store {

// What a record must still hold for a conditional write to go ahead.
//
// The comparison, made on the record as the table holds it at the write:
// - the record must exist: its number is within the whole records the file
//   holds now (a partial last record is no record);
// - when whole bytes were given and the records still have that many bytes,
//   every byte must match: the text, its terminator and what follows it;
// - otherwise (only a text was given, or the table has since been given
//   another record length) the record's text must match the expected text:
//   its bytes before the first NUL, or all its bytes when it has none.
// A change to another record, or a new layout that leaves this record's text
// as it was, is thus no conflict.
struct ExpectedRecord {
    std::string text;                  // the bytes before the first NUL
    std::vector<unsigned char> whole;  // every byte of the record; empty: text alone
};
// The expectation for a record as read_record gave it.
ExpectedRecord expect_whole(std::span<const unsigned char> record);
// The expectation for a text alone, for a caller that never read the record;
// the text ends at its first NUL, if any.
ExpectedRecord expect_text(std::string_view text);

// Results of table_write_if besides 0 (written) and -1 (failed). With each of
// them nothing was written and the file was let go as it was.
inline constexpr int write_if_changed = 1;   // the record holds other bytes
inline constexpr int write_if_gone = 2;      // the table has no such record now
inline constexpr int write_if_too_long = 3;  // the text is longer than the records hold now

// Numbers are taken as table_read and table_write take them: 1-based, with
// -32768 for record 32768.

// Reads record number of slot whole, under one open that never creates the
// file, counting the table's records afresh under it. record receives the
// record's bytes: record length of them, unless another program has cut the
// file short since the count (then the bytes that remain).
// @return 0 on success, -1 on failure, record then empty. Some possible
// failures: the slot is not bound or the number is 0 or negative; the table
// has no such record or its records have length 0; the file is missing, held
// by another program through every retry, or cannot be read. The error
// channel (strbank_last_error(), share/error.h) tells which, as for
// table_read.
int read_record(std::int16_t slot, std::int16_t number, std::vector<unsigned char>& record);

// Writes text as record number of slot only if the record still holds what
// expected says (see ExpectedRecord), then lets the file go. The steps: one
// open in the slot's mode (deny-all for a slot bound with create), never
// creating the file; the layout read and the records counted afresh; the
// record read and compared; and only then table_write's own write of the
// record in place, zero-filled, and the close. text ends at its first NUL,
// if any; it is never cut, and the record is never appended.
// @return 0 when the record was written and the file closed cleanly.
// write_if_gone, write_if_changed or write_if_too_long (checked in that
// order) when nothing was written because of what the table holds now;
// table_count then gives the count just made.
// -1 on failure. Some possible failures: the slot is not bound or the number
// is 0 or negative; the file is missing, a directory, not permitted, or held
// by another program through every retry; the header or the record cannot
// be read; the text would begin record 1 of a plain table with FF FF
// (STRBANK_READS_AS_HEADED: the file would read as headed); the write
// fails, possibly having reached part of the record; the close after the
// write fails. The error channel (strbank_last_error(),
// share/error.h) tells which, as for table_write; with the three results
// above it records no error.
int table_write_if(std::int16_t slot, std::int16_t number, const ExpectedRecord& expected,
                   std::string_view text);

}  // namespace strbank::store
