/* One record of a table named by its path: read it, or write it in place,
 * without binding a slot. A C header; both functions have C linkage.
 *
 * The path may be of any length (a slot's path holds at most
 * table_path_max characters; these calls take none of a slot's). The
 * table is opened as the slot store opens it: a read as strbank -L does
 * (read-only, deny-write), a write as strbank -M does (read/write,
 * deny-all), so both work beside strbank and the programs that share its
 * tables. A write changes the record in place; the file is never
 * replaced.
 *
 * wait_ms is how long a table another program holds is retried:
 * STRBANK_WAIT_DEFAULT the retries of every open of the store (about half
 * a second), 0 one attempt, else that many milliseconds in pauses growing
 * from about 50 microseconds to 10 milliseconds.
 *
 * Both use the store's process-wide state (its slots and record buffer):
 * call them from one thread at a time, as the rest of the store; a program
 * that calls the library from several threads holds strbank_lock()
 * (share/error.h) around each call. Failures are told through the error channel of
 * share/error.h (strbank_last_error(), strbank_last_error_step()). */
#ifndef STRBANK_STORE_RECORD_FILE_H
#define STRBANK_STORE_RECORD_FILE_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#include "../share/error.h"
#include "../share/export.h"

/* wait_ms: -1 the default retries, 0 one attempt, N milliseconds. */
enum { STRBANK_WAIT_DEFAULT = -1 };

/* Flags of strbank_set_record. */
enum {
    /* Cut a text longer than the record holds (to record length - 1 bytes)
     * instead of refusing it. */
    STRBANK_SET_TRUNCATE = 1,
    /* Refuse a number beyond the count (STRBANK_NO_RECORD) instead of
     * appending blank records up to it. */
    STRBANK_SET_NO_APPEND = 2,
    /* Create a missing table as table_open's create does: headed, records
     * of table_new_record_length bytes; a set refused makes none. */
    STRBANK_SET_CREATE = 4
};

/* Results of strbank_set_record besides 0 (written) and -1 (failed). */
enum {
    /* expect was given and the record holds another text: nothing was
     * written. */
    STRBANK_SET_CHANGED = 1
};

STRBANK_BEGIN_C

/* Reads record number (1 to table_records_max) of the table at path.
 * Copies the record's text (its bytes before the terminator, or all its
 * bytes when it has none) into buffer, which is NOT NUL-terminated, and
 * stores its length in *length.
 * @return 0 on success, -1 on failure (*length then 0). Some possible
 * errors:
 *   EINVAL: path, buffer or length is null, or number is outside 1 to
 *     table_records_max;
 *   the errors of sh_open (step OPEN): STRBANK_BUSY, ENOENT, EACCES, ...;
 *   STRBANK_NOT_A_TABLE (step FILE): the records have length 0;
 *   STRBANK_NO_RECORD (step FILE): the table holds no such record;
 *   an errno value, or EIO, at step FILE: a read failed. */
STRBANK_API int strbank_get_record(const char* path, int32_t number, int wait_ms,
                                   unsigned char buffer[256], size_t* length);

/* Writes text (length bytes; a NUL in it ends it) as record number (1 to
 * table_records_max) of the table at path, zero-filled, in place, under
 * one open in deny-all. A number beyond the count appends blank records up
 * to it, as table_write does (the record first, so that a kill leaves the
 * old count or the new one with its record), unless STRBANK_SET_NO_APPEND.
 * An empty file is given the header of a new table first, as table_open's
 * create gives it. A table that another user left in a sticky directory is
 * refused where the kernel's rule (fs.protected_regular) refuses the
 * shell's > (EACCES), as the whole-table open refuses it.
 * expect: null for no condition; else (expect_length bytes, a NUL in them
 * ending them) the text the record must still hold, compared and written
 * under the same open; the record must then exist.
 * @return 0 when written and the file closed cleanly; STRBANK_SET_CHANGED
 * when the record holds another text than expect (nothing written, no
 * error recorded); -1 on failure. Some possible errors:
 *   EINVAL: path is null, text null with a length, number is outside 1
 *     to table_records_max, or flags hold a bit not listed above;
 *   ENOENT (step OPEN): the table is missing and STRBANK_SET_CREATE not
 *     given;
 *   the errors of sh_open (step OPEN): STRBANK_BUSY, EACCES, EISDIR, ...;
 *   STRBANK_TEXT_TOO_LONG (step FILE): the text is longer than the
 *     record holds and STRBANK_SET_TRUNCATE not given;
 *   STRBANK_NO_RECORD (step FILE): the number is beyond the count and
 *     STRBANK_SET_NO_APPEND or expect given;
 *   STRBANK_NOT_A_TABLE, STRBANK_TOO_MANY_RECORDS, STRBANK_READS_AS_HEADED
 *     (step FILE): as for table_write;
 *   an errno value at step FILE or STRBANK_STEP_CLOSE: as for
 *     table_write. */
STRBANK_API int strbank_set_record(const char* path, int32_t number, const unsigned char* text,
                                   size_t length, const unsigned char* expect, size_t expect_length,
                                   unsigned flags, int wait_ms);

STRBANK_END_C

#endif
