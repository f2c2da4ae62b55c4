/* The string-table store: eight numbered slots, each binding one table file
 * of fixed-length records, with record read and write and a lookup cache for
 * slot 0. A C header; every function and global has C linkage. The slots,
 * the record buffer and the cache are process-wide state: call the store from
 * one thread at a time. The calls that can fail record why in the error
 * channel of share/error.h (strbank_last_error(), strbank_last_error_step()):
 * 0 when they succeed, else the error and the step, as their comments list.
 * Every call of a slot opens the file through sh_open (share/share.h) and
 * may therefore fail with the errors of sh_open, at step STRBANK_STEP_OPEN:
 * STRBANK_BUSY, STRBANK_NOT_REGULAR_FILE, ENOENT, EACCES, EISDIR, EMFILE.
 *
 * File layouts: headed (FF FF, one length byte L, then records of L bytes) or
 * plain (no header, records of table_plain_record_length bytes). A record
 * holds a NUL-terminated text padded with zero bytes, so a text is at most
 * one byte shorter than the record. */
#ifndef STRBANK_STORE_TABLE_H
#define STRBANK_STORE_TABLE_H

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#include "../share/error.h"
#include "../share/export.h"

/* Enumerators, so that both are constant expressions in C as in C++ and
 * neither is a macro that could take over other names. */
enum { table_slot_count = 8, table_path_max = 80 };

/* The limits of the file format. Record numbers are 16-bit: a table holds
 * at most table_records_max records. A headed table's records are 1 to
 * table_record_length_max bytes (what its length byte holds), a plain
 * table's table_plain_record_length; a new table gets
 * table_new_record_length. */
enum {
    table_records_max = 32768,
    table_record_length_max = 255,
    table_plain_record_length = 161,
    table_new_record_length = 100
};

typedef struct table_slot {
    int16_t handle;        /* open handle; 0 when no file is open */
    int32_t record_length; /* 0 until the header has been read */
    int32_t header_size;   /* 3 headed, 0 plain */
    int32_t record_count;  /* records at the last attach or write */
    int16_t create;        /* open read/write, create if missing */
    int16_t keep_open;     /* leave the file open between operations */
    char path[81];         /* NUL-terminated, at most 80 characters */
} table_slot;

STRBANK_BEGIN_C

extern STRBANK_API table_slot table_slots[table_slot_count];
extern STRBANK_API unsigned char record_buffer[table_record_length_max + 1];
/* The one static empty text that every failing read returns. A successful
 * read never returns this pointer (its text lies in record_buffer or in the
 * lookup cache), so a caller tells a failed read from an empty record by
 * comparing the pointer with table_empty_text, not by the text. */
extern STRBANK_API const char table_empty_text[];

/* Binds slot to dir/name (dir may be null or empty; name null unbinds).
 * A negative slot keeps the file open between operations. With create, a
 * missing file is created and an empty one given the header of a new table
 * (records of table_new_record_length bytes). The file is opened, its
 * layout read and its records counted; it is closed again unless kept open.
 * @return 0 on success, -1 on failure (the slot is then unbound). Some
 * possible errors:
 *   EINVAL: slot is not one of -7 to 7;
 *   STRBANK_PATH_TOO_LONG (step OPEN): dir and name make more than
 *     table_path_max characters; the path is refused whole, never cut;
 *   ENOENT (step OPEN): name is empty, or the file is missing and create is 0;
 *   the errors of sh_open (step OPEN);
 *   STRBANK_TOO_MANY_RECORDS (step FILE): the file's length means more than
 *     2^31 - 1 records;
 *   an errno value, or EIO, at step FILE: the length or the header could
 *     not be read, or a new table's header not written (EFBIG, ENOSPC);
 *   an errno value at step STRBANK_STEP_CLOSE: closing the file after
 *     writing a new header failed. */
STRBANK_API int table_open(int16_t slot, const char* dir, const char* name, int16_t create);
/* Record count as of the last attach or write, low 16 bits; 0 for a bad
 * slot. Records no error. */
STRBANK_API int16_t table_count(int16_t slot);
/* Closes every slot's file; the bindings stay. Records no error. */
STRBANK_API void table_close_all(void);

/* Text of record number (1-based), or table_empty_text when the slot, the
 * number or the file fails. A record that another process has cut short
 * gives the bytes that remain; one with no byte left is a failure.
 * Valid until the next store call. table_read_main reads slot 0.
 * @return The text. Some possible errors, with table_empty_text:
 *   EINVAL: slot is not 0 to 7, or number is 0 or negative (other than
 *     -32768, which is record 32768);
 *   STRBANK_NO_RECORD (step FILE): number is beyond the count, or the file
 *     has been cut short before the record;
 *   the errors of sh_open (step OPEN), when the slot's file is not open;
 *   STRBANK_NOT_A_TABLE (step FILE): the records have length 0;
 *   an errno value (EIO) at step FILE: the read failed.
 * A text from the lookup cache of slot 0 succeeds without opening the file. */
STRBANK_API const char* table_read(int16_t slot, int16_t number);
STRBANK_API const char* table_read_main(int16_t number);
/* Writes text (cut to record length - 1 bytes) as record number, appending
 * blank records up to it. Returns 0 when every write happened, -1 when the
 * table was not (fully) written; the count only grows by records written,
 * and records appended by a failed call are taken back. A record beyond
 * the count is written at its offset first and nothing after it, so that
 * the records between read as blank only once it is there.
 * Record 1 of a plain table that would begin with the bytes FF FF is
 * refused too, and nothing is written: the file would read as headed and
 * every record as another. A legacy caller that ignores the result loses
 * that one write and no record.
 * @return 0 on success, -1 on failure. Some possible errors:
 *   EINVAL: slot is not 0 to 7, or number is 0 or negative (other than
 *     -32768);
 *   the errors of sh_open (step OPEN);
 *   STRBANK_NOT_A_TABLE (step FILE): the records have length 0;
 *   STRBANK_READS_AS_HEADED (step FILE): record 1 of a plain table would
 *     begin FF FF;
 *   STRBANK_TOO_MANY_RECORDS (step FILE): as for table_open;
 *   an errno value at step FILE: a write failed (EFBIG: past the file-size
 *     limit, ENOSPC: the disk is full); EIO when the system cut it short;
 *   an errno value at step STRBANK_STEP_CLOSE: the close after the write
 *     failed, so the bytes may not have reached the file. */
STRBANK_API int table_write(int16_t slot, int16_t number, const char* text);
/* Appends num blank records after the last record the file holds at the
 * moment of writing (counted under the same exclusive open as the writes).
 * 0 on success; -1 for num < 1, when nothing could be written, the file was
 * not fully written, or the table would pass table_records_max records
 * (then nothing is written).
 * @return 0 on success, -1 on failure. Some possible errors: EINVAL for a
 * bad slot or num below 1; STRBANK_TOO_MANY_RECORDS (step FILE) past
 * table_records_max records; and those of table_write. */
STRBANK_API int table_append_blank(int16_t slot, int16_t num);
/* Text of a record picked by the store's own generator, which starts from
 * the same state in every run; table_empty_text for an empty table.
 * @return The text. Some possible errors: those of table_read;
 * STRBANK_NO_RECORD (step FILE) for an empty table. */
STRBANK_API const char* table_random(int16_t slot);

/* Slot-0 lookup cache statistics. */
extern STRBANK_API double cache_lookups;
extern STRBANK_API double cache_hits;
extern STRBANK_API int16_t cache_head;
extern STRBANK_API unsigned char* lookup_cache; /* 4096 bytes once allocated; never freed */
/* Hits as a percentage of lookups, 0 before any lookup. Records no error. */
STRBANK_API int16_t cache_hit_percent(void);

STRBANK_END_C

#endif
