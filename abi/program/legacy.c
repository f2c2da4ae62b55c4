/* A program in the manner of the DOS programs whose tables strbank keeps:
 * its message table bound to slot 0, texts fetched through the slot-0
 * cache, a record written, the file itself opened in a sharing mode to look
 * at its header, a random record picked, and the whole table read and
 * replaced in one step. Plain C, nothing but the library's headers.
 *
 *   cc legacy.c $(pkg-config --cflags --libs strbank) -o legacy
 *   ./legacy scratch.tbl
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <strbank/escape/escape.h>
#include <strbank/share/share.h>
#include <strbank/store/table.h>
#include <strbank/table/whole_table.h>

#define MSG_FIRST 1
#define MSG_TAB 2

static void show(int number, const char* text) {
    printf("%d: ", number);
    print_quoted(stdout, text);
    printf("\n");
}

int main(int argc, char* argv[]) {
    const char* name;
    const char* text;
    unsigned char header[3];
    int16_t handle;
    int16_t count;
    int16_t i;
    strbank_table* whole;
    unsigned char* records;
    size_t size;

    name = argc > 1 ? argv[1] : "messages.tbl";
    share_check(); /* exits 10 where sharing modes cannot be enforced */

    if (table_open(0, NULL, name, 1) != 0) {
        printf("Couldn't open/create '%s'.\n", name);
        return 255;
    }
    if (table_write(0, MSG_FIRST, "first") != 0 || table_write(0, MSG_TAB, "tab\there") != 0) {
        printf("Couldn't write '%s'.\n", name);
        return 255;
    }

    count = table_count(0);
    printf("%s: %d strings\n", name, count);
    for (i = 1; i <= count; i++) show(i, table_read_main(i));
    /* Asked again, the same texts come from the cache. */
    for (i = 1; i <= count; i++) table_read_main(i);
    printf("cache: %d%% of %.0f lookups hit\n", cache_hit_percent(), cache_lookups);

    /* The store holds the file only during each call, so a reader that keeps
     * writers out gets in at once. */
    handle = sh_open(name, O_RDONLY | O_BINARY | DENY_WRITE, 0);
    if (handle < 0) {
        printf("Couldn't open '%s'.\n", name);
        return 255;
    }
    if (guarded_read(handle, header, sizeof header) != (int)sizeof header) {
        close_handle(handle);
        printf("Couldn't read '%s'.\n", name);
        return 255;
    }
    close_handle(handle);
    printf("header: %02x %02x, records of %u bytes\n", header[0], header[1], header[2]);

    text = table_random(0);
    if (text == table_empty_text) {
        printf("Couldn't read '%s'.\n", name);
        return 255;
    }
    printf("random: ");
    print_quoted(stdout, text);
    printf("\n");

    table_close_all();

    /* The whole table at once, held against everyone meanwhile: every
     * record read, the first one changed, and the file replaced atomically,
     * so that another program sees either the old table or the new one. */
    whole = strbank_table_open(name, STRBANK_TABLE_WRITE, STRBANK_TABLE_WAIT_DEFAULT);
    if (whole == NULL) {
        printf("Couldn't open '%s': %s\n", name, strbank_strerror(strbank_last_error()));
        return 255;
    }
    size = (size_t)(strbank_table_record_count(whole) * strbank_table_record_length(whole));
    records = malloc(size + 1);
    if (records == NULL || strbank_table_read(whole, records, size, NULL, 0) != 0) {
        printf("Couldn't read '%s'.\n", name);
        return 255;
    }
    memcpy(records, "FIRST", 5);
    if (strbank_table_replace(whole, strbank_table_layout(whole),
                              strbank_table_record_length(whole), records, size, NULL, 0,
                              NULL) < 0) {
        printf("Couldn't replace '%s': %s\n", name, strbank_strerror(strbank_last_error()));
        return 255;
    }
    strbank_table_close(whole);
    free(records);

    if (table_open(0, NULL, name, 0) != 0) {
        printf("Couldn't open '%s'.\n", name);
        return 255;
    }
    printf("replaced: ");
    print_quoted(stdout, table_read(0, MSG_FIRST));
    printf("\n");
    table_close_all();
    return 0;
}
