/* Why a call of the library failed, which library this is, and the lock
 * that serialises calls into it. A C header; share/share.h, store/table.h,
 * store/record_file.h and table/whole_table.h include it, so a program that
 * includes any of them has it.
 *
 * The error channel: every function whose comment lists "possible errors"
 * records on the calling thread why it failed, and records 0 when it
 * succeeds. The record is kept per thread, so one thread's call never
 * replaces another's; it holds until the next such call on the same thread.
 * An error is one int:
 * - 0: the last call succeeded;
 * - above 0: the system's error, an errno value (ENOENT, EACCES, EISDIR,
 *   EFBIG, ...); strbank_strerror() gives the system's text for it;
 * - below 0: one of the library's own errors below, whose values never
 *   meet an errno value.
 * strbank_last_error_step() tells which step of the call failed, so a
 * program can say "could not open" apart from "could not write" even where
 * the system gave the same errno for both, and strbank_last_error_message()
 * says why in the words strbank-text prints.
 *
 * The lock: the slot store is process-wide (one table of slots, the record
 * calls by path among them), so two threads must never be inside it at
 * once. A program or a language binding that calls the library from several
 * threads, or from several interpreters of one process, holds
 * strbank_lock() around each such call (the whole-table calls on different
 * tables need it not, see table/whole_table.h). The library's calls do not
 * take it themselves: a program of one thread pays nothing.
 *
 * The version: STRBANK_VERSION_NUMBER is the version of this header and
 * strbank_version() that of the library a program runs with; a program
 * checks the two against each other (while the major version is 0, a
 * program needs the same major and minor version that it was built with). */
#ifndef STRBANK_SHARE_ERROR_H
#define STRBANK_SHARE_ERROR_H

#include "export.h"

#define STRBANK_VERSION_MAJOR 0
#define STRBANK_VERSION_MINOR 1
#define STRBANK_VERSION_PATCH 0
/* Major * 1000000 + minor * 1000 + patch: 0.1.0 is 1000. */
#define STRBANK_VERSION_NUMBER \
    (STRBANK_VERSION_MAJOR * 1000000 + STRBANK_VERSION_MINOR * 1000 + STRBANK_VERSION_PATCH)

/* The library's own errors. */
enum {
    /* Another program held the file in a conflicting sharing mode through
     * every retry of the open (about half a second for sh_open and the
     * store, about a second for fsh_open, or the wait a caller chose, as
     * store/record_file.h's calls take one). */
    STRBANK_BUSY = -30901,
    /* The path names a FIFO, a device or another file that is no regular
     * file (a directory gives the system's EISDIR instead). */
    STRBANK_NOT_REGULAR_FILE = -30902,
    /* Directory and name join into more than table_path_max characters. */
    STRBANK_PATH_TOO_LONG = -30903,
    /* The file's header gives records of length 0: they hold no text, so
     * there is nothing to read, write or append. */
    STRBANK_NOT_A_TABLE = -30904,
    /* The table would pass the 32768 records that record numbers address,
     * or its length means more records than the store counts (2^31 - 1). */
    STRBANK_TOO_MANY_RECORDS = -30905,
    /* The table holds no record of that number (now: another program may
     * have cut it short since it was counted). */
    STRBANK_NO_RECORD = -30906,
    /* The text is longer than the table's records hold (record length - 1
     * bytes) and was not to be cut. */
    STRBANK_TEXT_TOO_LONG = -30907,
    /* Record 1 of a plain table would begin with the bytes FF FF, which make
     * a file read as headed: its records would no longer be its own. */
    STRBANK_READS_AS_HEADED = -30908,
    /* The file system refuses the sharing locks themselves, so the table
     * cannot be opened in a sharing mode (NFS version 2 cannot lock so far
     * into a file). */
    STRBANK_LOCKS_REFUSED = -30909,
    /* Refused by strbank_set_network_locks(STRBANK_NETWORK_LOCKS_REFUSE):
     * the table's file system keeps its locks on this machine, so writers on
     * other machines would not be kept out (share/share.h). */
    STRBANK_LOCAL_LOCKS = -30910
};

/* The step of the last failed call that the error comes from. */
enum {
    STRBANK_STEP_NONE = 0, /* no failure, or the arguments (bad slot or number) */
    STRBANK_STEP_OPEN = 1, /* finding, opening or creating the file */
    STRBANK_STEP_FILE = 2, /* the open file: its length, header, records */
    /* Closing a file the call wrote to: the write may not have reached the
     * file (the error is the close's, an errno value). */
    STRBANK_STEP_CLOSE = 3
};

STRBANK_BEGIN_C

/* The error of the last call on this thread that records one (see above):
 * 0, an errno value or one of the STRBANK_ errors. */
STRBANK_API int strbank_last_error(void);
/* The STRBANK_STEP_ value of that same call. */
STRBANK_API int strbank_last_error_step(void);
/* Why that same call failed, in words: what strbank-text prints after the
 * file's name for the same failure ("the table has 2 hard links; replacing
 * it would split them: Too many links"), without the name, which the caller
 * knows. Where the call recorded no words, the text of strbank_strerror()
 * for its error.
 * @return The text; never NULL, "" after a success. It stays valid on this
 * thread until the next call on it that records an error (or, for an errno
 * value's text, a later strerror call); copy it to keep it. */
STRBANK_API const char* strbank_last_error_message(void);
/* A text for error, as strbank_last_error() returns it: the system's text
 * (strerror) for an errno value, a short lower-case phrase for the library's
 * own errors ("held by another program", "not a regular file", ...).
 * The text is static; for an errno value it may be replaced by a later
 * strerror call, as strerror's is. */
STRBANK_API const char* strbank_strerror(int error);
/* The version of the library: returns its STRBANK_VERSION_NUMBER and, where
 * the pointers are not null, stores the major, minor and patch versions.
 * Compare it with the header's STRBANK_VERSION_NUMBER. Safe from any thread. */
STRBANK_API int strbank_version(int* major, int* minor, int* patch);

/* Takes the library's lock, waiting while another thread holds it. The lock
 * is process-wide and recursive: a thread that holds it may take it again,
 * and lets go of it once strbank_unlock() has been called as often. Hold it
 * around each call, not across a wait for a busy table: a call that waits
 * with the lock held keeps out the very thread that would let the table go
 * (call with wait_ms 0 and pause between calls with the lock let go).
 * Records no error. */
STRBANK_API void strbank_lock(void);
/* Lets go of the lock once; only the thread that took it may (another's
 * unlock is undefined, as for any mutex). Records no error. */
STRBANK_API void strbank_unlock(void);

STRBANK_END_C

#endif
