/* Names every function, global and constant of the headers, so that a
 * declaration that is not C (or not C++) fails to compile. */
#include <strbank/escape/escape.h>
#include <strbank/share/error.h>
#include <strbank/share/share.h>
#include <strbank/store/record_file.h>
#include <strbank/store/table.h>

/* Compiles one use of each name with arguments and results of concrete types, so a wrong signature
   shows up as well as a missing name. Results are mostly summed into total and returned, which
   keeps them used; the sum itself has no meaning. The separate prototype declares the external
   function before its definition. */
int uses_every_name(void);

/* Has the signature that strbank_set_report_sink is given below; the cast to void marks the
   parameter as used on purpose. */
static void sink(const char* message) {
    (void)message;
}

int uses_every_name(void) {
    char decoded[8];
    unsigned char byte = 0;
    table_slot* slot = &table_slots[table_slot_count - 1];
    FILE* stream = fsh_open("t.tbl", "rb");
    int16_t handle = sh_open("t.tbl", O_RDWR | O_CREAT | O_BINARY | DENY_ALL, S_IREAD | S_IWRITE);
    int16_t reader =
        sh_open_simple("t.tbl", O_RDONLY | O_WRONLY | O_TRUNC | DENY_WRITE | DENY_READ);
    int total = 0;

    trace_level = no_pause;
    total += guarded_read(handle, &byte, 1) + guarded_write(handle, &byte, 1);
    total += (int)guarded_seek(handle, 0, SEEK_SET);
    total += (int)(guarded_fread(&byte, 1, 1, stream) + guarded_fwrite(&byte, 1, 1, stream));
    total += close_stream(stream) + close_handle(handle) + close_handle(reader);
    idle_hook();
    strbank_set_report_sink(sink);
    report_hook("message");
    strbank_set_report_sink(NULL);
    total += strbank_set_network_locks(STRBANK_NETWORK_LOCKS_REFUSE) + strbank_network_locks();
    total += STRBANK_NETWORK_LOCKS_WARN + STRBANK_NETWORK_LOCKS_ALLOW;
    share_check();

    total += table_open(0, NULL, "t.tbl", 1) + table_count(0) + table_write(0, 1, "x");
    total += table_append_blank(0, 1) + cache_hit_percent() + cache_head;
    print_quoted(stdout, table_read(0, 1));
    print_quoted(stdout, table_read_main(1));
    print_quoted(stdout, table_random(0));
    escape_decode("\\t", decoded);
    total += (int)(cache_lookups + cache_hits) + record_buffer[0] + table_empty_text[0];
    total += slot->handle + (int)sizeof slot->path + table_path_max + SHARE_MODE_MASK;
    total += lookup_cache != NULL;
    total += table_records_max + table_record_length_max + table_plain_record_length +
             table_new_record_length + (int)sizeof record_buffer;
    table_close_all();

    total += strbank_last_error() + strbank_last_error_step() + strbank_last_error_message()[0];
    strbank_lock();
    strbank_unlock();
    total += strbank_strerror(STRBANK_BUSY)[0] + strbank_strerror(STRBANK_NOT_REGULAR_FILE)[0];
    total +=
        STRBANK_PATH_TOO_LONG + STRBANK_NOT_A_TABLE + STRBANK_TOO_MANY_RECORDS + STRBANK_NO_RECORD;
    total += STRBANK_TEXT_TOO_LONG + STRBANK_LOCKS_REFUSED + STRBANK_LOCAL_LOCKS;
    total += STRBANK_WAIT_DEFAULT;
    total += STRBANK_SET_CHANGED;
    {
        unsigned char text[256];
        size_t length = 0;
        total += strbank_get_record("t.tbl", 1, STRBANK_WAIT_DEFAULT, text, &length);
        total += strbank_set_record(
            "t.tbl", 1, text, length, NULL, 0,
            STRBANK_SET_TRUNCATE | STRBANK_SET_NO_APPEND | STRBANK_SET_CREATE, 0);
    }
    total += STRBANK_STEP_NONE + STRBANK_STEP_OPEN + STRBANK_STEP_FILE + STRBANK_STEP_CLOSE;
    total += strbank_version(NULL, NULL, NULL) - STRBANK_VERSION_NUMBER;
    total += STRBANK_VERSION_MAJOR + STRBANK_VERSION_MINOR + STRBANK_VERSION_PATCH;
    return total;
}
