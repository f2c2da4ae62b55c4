/* Names every function and constant of the whole-table header, so that a
 * declaration that is not C (or not C++) fails to compile. */
#include <strbank/table/whole_table.h>

/* The prototype ahead of the definition keeps compilers that warn about undeclared external
   functions quiet. */
int uses_every_table_name(void);

int uses_every_table_name(void) {
    unsigned char records[4];
    unsigned char partial[1];
    char texts[5];
    size_t texts_used = 0;
    int directory_error = 0;
    int total = 0;
    int64_t sizes;
    strbank_table* table = strbank_table_open("t.tbl", STRBANK_TABLE_WRITE | STRBANK_TABLE_CREATE,
                                              STRBANK_TABLE_WAIT_DEFAULT);

    total += strbank_table_exists(table) + strbank_table_layout(table);
    total += strbank_table_record_length(table) + STRBANK_LAYOUT_HEADED + STRBANK_LAYOUT_PLAIN;
    sizes = strbank_table_record_count(table) + strbank_table_partial_bytes(table);
    total += (int)sizes;
    total += strbank_table_read(table, records, sizeof records, partial, sizeof partial);
    total += strbank_table_sharing(table, (char*)texts, sizeof texts) + STRBANK_SHARING_REACHES +
             STRBANK_SHARING_THIS_MACHINE + STRBANK_SHARING_UNKNOWN;
    sizes =
        strbank_table_read_texts(table, texts, sizeof texts, &texts_used, partial, sizeof partial);
    total += (int)sizes + (int)texts_used;
    total += strbank_table_replace(table, STRBANK_LAYOUT_HEADED, 4, records, sizeof records, NULL,
                                   0, &directory_error);
    total += strbank_table_replace_texts(table, STRBANK_LAYOUT_HEADED, 4, texts, texts_used, 1,
                                         NULL, 0, &directory_error);
    total += STRBANK_REPLACED_NOT_DURABLE + directory_error + strbank_last_error();
    strbank_table_close(table);
    return total;
}
