/* Whole tables from C: the operations of TableFile (table/table_file.h) for
 * programs in C and for other languages' bindings. A table is held open with
 * its sharing mode from strbank_table_open() to strbank_table_close(); its
 * records are read in one pass and replaced atomically and durably, as the
 * C++ interface does (the new file beside the old, owner, mode, access
 * control list and attributes kept, flushed and renamed over it).
 *
 * Errors: the error channel of share/error.h. A function that fails returns
 * NULL or -1 and records why on the calling thread (strbank_last_error(),
 * strbank_last_error_step()); one that succeeds records 0. Nothing here
 * throws or ends the process. The errors besides the system's (errno)
 * values: STRBANK_BUSY (held by another program through every retry),
 * STRBANK_NOT_REGULAR_FILE, STRBANK_NOT_A_TABLE (a header that gives records
 * of length 0: nothing could be written back), STRBANK_TOO_MANY_RECORDS
 * (more records than record numbers address), STRBANK_READS_AS_HEADED,
 * STRBANK_LOCKS_REFUSED (the file system refuses the sharing locks, as NFS
 * version 2 does) and STRBANK_LOCAL_LOCKS (the network setting of
 * share/share.h refused the table, at its open or, for a table to be made,
 * at its replacement; nothing is made then).
 * Contents that are no table (a record length the layout does not allow,
 * records that are not whole) are refused with EINVAL.
 *
 * strbank_last_error_message() gives the reason in the words strbank-text
 * prints after the table's name.
 *
 * Threads: a table is one hold; use it from one thread at a time.
 * Different tables may be used from different threads at once (one thread
 * may wait for a table another holds): the error channel and the open's
 * retry loop keep their state per thread, and the sharing layer's only
 * process-wide state is its settings (share/share.h), set from one thread
 * before any open. The slot interface and the record calls by path share
 * one slot store for the process: a program that mixes them with other
 * threads' calls holds strbank_lock() of share/error.h around each. */
#ifndef STRBANK_TABLE_WHOLE_TABLE_H
#define STRBANK_TABLE_WHOLE_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "../share/error.h"
#include "../share/export.h"

/* The flags of strbank_table_open(). */
enum {
    /* Held deny-all, to be replaced; without it held for reading (other
     * readers may read, no writer). */
    STRBANK_TABLE_WRITE = 1,
    /* A missing table is no error: it reads as an empty headed table and a
     * replacement creates it. */
    STRBANK_TABLE_CREATE = 2
};

/* Layouts: the header 0xFF 0xFF and a record-length byte, or no header and
 * records of table_plain_record_length bytes. */
enum { STRBANK_LAYOUT_HEADED = 0, STRBANK_LAYOUT_PLAIN = 1 };

/* What strbank_table_replace() returns besides 0 (replaced, durably) and -1. */
enum {
    /* Replaced, but the directory could not be flushed: the rename may not
     * survive a crash (the errno value is stored in *directory_error). */
    STRBANK_REPLACED_NOT_DURABLE = 1
};

/* wait_ms of strbank_table_open(): -1 the default retries (about half a
 * second), 0 one attempt, N the milliseconds a busy table is retried, in
 * pauses growing from about 50 microseconds to 10 milliseconds. The
 * same value as store/record_file.h's STRBANK_WAIT_DEFAULT. */
#define STRBANK_TABLE_WAIT_DEFAULT (-1)

typedef struct strbank_table strbank_table;

STRBANK_BEGIN_C

/* Opens the table at path (any length) with the STRBANK_TABLE_ flags and
 * holds it. Returns the table, or NULL with the error channel (ENOENT for a
 * missing table without STRBANK_TABLE_CREATE, EACCES for one the user may
 * not write with STRBANK_TABLE_WRITE, EMLINK for one with several hard
 * links, STRBANK_BUSY, ...). */
STRBANK_API strbank_table* strbank_table_open(const char* path, unsigned flags, int wait_ms);

/* What the table was at open (a missing table: headed, records of
 * table_new_record_length bytes, none). */
/* 1 if the file existed, 0 if it is missing (and opened with CREATE). */
STRBANK_API int strbank_table_exists(const strbank_table* table);
/* STRBANK_LAYOUT_HEADED or STRBANK_LAYOUT_PLAIN. */
STRBANK_API int strbank_table_layout(const strbank_table* table);
/* The bytes of one record. */
STRBANK_API int strbank_table_record_length(const strbank_table* table);
/* Whole records. */
STRBANK_API int64_t strbank_table_record_count(const strbank_table* table);
/* Bytes after the last whole record (a partial last record), usually 0. */
STRBANK_API int64_t strbank_table_partial_bytes(const strbank_table* table);

/* Reads every record in one pass: record_count * record_length bytes into
 * records and partial_bytes bytes into partial, as they are in the file
 * (bytes after a terminator kept). A size larger than needed is fine; a
 * smaller one is refused (ERANGE) before anything is read. Either buffer may
 * be NULL where its size is 0. Returns 0, or -1 with the error channel
 * (EBADF once the table is replaced). */
STRBANK_API int strbank_table_read(strbank_table* table, unsigned char* records,
                                   size_t records_size, unsigned char* partial,
                                   size_t partial_size);

/* Reads every record's text in one pass, for bindings that make one object
 * per text: each record's bytes before its first NUL (all of a record that
 * holds none), followed by one NUL, one text after another into texts, and
 * partial_bytes bytes into partial as strbank_table_read() does. *texts_used
 * (where not NULL) gets the bytes written to texts. texts_size must be at
 * least record_count * (record_length + 1) + partial_bytes, room to read the
 * file into texts itself (so that a binding need touch no other memory), or
 * the call is refused (ERANGE) before anything is read; what lies in texts
 * past *texts_used is then undefined. partial as for strbank_table_read().
 * Returns the
 * number of records that hold bytes other than NUL after their terminator
 * (0: every record is its text padded with NUL bytes, so the texts give the
 * records back byte for byte; otherwise strbank_table_read() gives the
 * bytes), or -1 with the error channel (EBADF once the table is replaced). */
STRBANK_API int64_t strbank_table_read_texts(strbank_table* table, char* texts, size_t texts_size,
                                             size_t* texts_used, unsigned char* partial,
                                             size_t partial_size);

/* Replaces the table atomically and durably by a table of the given layout
 * and record length: records_size bytes of whole records and partial_size
 * bytes of a partial last record (shorter than one record; usually 0). The
 * table must be open with STRBANK_TABLE_WRITE. Ends the hold, also when it
 * fails (the table is then unchanged); strbank_table_close() is still
 * called. Returns 0 replaced, STRBANK_REPLACED_NOT_DURABLE (the table is
 * replaced, but *directory_error, where not NULL, holds why its directory
 * could not be flushed), or -1 with the error channel: EINVAL for contents
 * that are no table (a record length the layout does not allow, records
 * not whole), STRBANK_READS_AS_HEADED for a plain table whose record 1
 * begins FF FF (it would read as headed), STRBANK_TOO_MANY_RECORDS for
 * more than table_records_max records, EEXIST for a table missing at open
 * that another program created meanwhile, EBADF for a table not open for
 * writing. */
STRBANK_API int strbank_table_replace(strbank_table* table, int layout, int record_length,
                                      const unsigned char* records, size_t records_size,
                                      const unsigned char* partial, size_t partial_size,
                                      int* directory_error);

/* Replaces the table as strbank_table_replace() does, by records made from
 * their texts, for bindings that hold one object per text: texts holds
 * text_count texts with one NUL between each two (what
 * strbank_table_read_texts() gives, less its last NUL), and each record is
 * its text padded with NUL bytes to record_length. A text may be
 * record_length bytes long (a record without a terminator), no longer.
 * texts that are not text_count such texts (a text longer than a record,
 * or a NUL more or less) are refused with ERANGE before anything is made,
 * and the hold stays, so that the caller may give the records whole to
 * strbank_table_replace() instead or tell which text is at fault. Every
 * other failure ends the hold, as strbank_table_replace()'s do:
 * STRBANK_TOO_MANY_RECORDS for more than table_records_max texts and
 * whatever strbank_table_replace() refuses. Returns as strbank_table_replace(). */
STRBANK_API int strbank_table_replace_texts(strbank_table* table, int layout, int record_length,
                                            const char* texts, size_t texts_size,
                                            int64_t text_count, const unsigned char* partial,
                                            size_t partial_size, int* directory_error);

/* What strbank_table_sharing() returns besides -1. */
enum {
    /* The sharing locks keep out every opener of the file, on any machine:
     * a local disk, or a network file system that passes them on. */
    STRBANK_SHARING_REACHES = 0,
    /* The file system keeps them on this machine (share/share.h's
     * strbank_set_network_locks()): writers on other machines are not kept out. */
    STRBANK_SHARING_THIS_MACHINE = 1,
    /* No file is held (a missing table opened with CREATE), or the system
     * could not tell. */
    STRBANK_SHARING_UNKNOWN = 2
};

/* Whether the table's sharing locks reach other machines, as learnt at its
 * open, and, where text is not NULL, the same in words as strbank-text's
 * info line gives it ("fuse.sshfs at /mnt (host:/dir); open-file-description
 * locks; stays on this machine (locks do not leave this mount)"), cut to
 * text_size - 1 bytes and ended with NUL. Returns one of the values above,
 * or -1 with EINVAL for a NULL table. */
STRBANK_API int strbank_table_sharing(const strbank_table* table, char* text, size_t text_size);

/* Lets go of the table and frees it; NULL is ignored. */
STRBANK_API void strbank_table_close(strbank_table* table);

STRBANK_END_C

#endif
