/* Prints every constant of the headers and the layout of table_slot, so that
 * the C and the C++ build of it can be compared line for line. */
#include <stddef.h>
#include <stdio.h>

#include <strbank/escape/escape.h>
#include <strbank/share/error.h>
#include <strbank/share/share.h>
#include <strbank/store/record_file.h>
#include <strbank/store/table.h>

/* The # operator takes the argument as it is spelled, before macros in it are expanded, so each
   line starts with the name written in main and not with its value. The cast to long gives printf
   the type %ld needs, whether the value is a plain constant or a size_t from sizeof or offsetof. */
#define SHOW(name) printf("%s %ld\n", #name, (long)(name))

int main(void) {
    SHOW(O_RDONLY);
    SHOW(O_WRONLY);
    SHOW(O_RDWR);
    SHOW(O_CREAT);
    SHOW(O_TRUNC);
    SHOW(O_BINARY);
    SHOW(DENY_ALL);
    SHOW(DENY_WRITE);
    SHOW(DENY_READ);
    SHOW(SHARE_MODE_MASK);
    SHOW(S_IWRITE);
    SHOW(S_IREAD);
    SHOW(table_slot_count);
    SHOW(table_path_max);
    SHOW(table_records_max);
    SHOW(table_record_length_max);
    SHOW(table_plain_record_length);
    SHOW(table_new_record_length);
    /* Size and offsets together show a difference in padding or member order. The comma in
       offsetof stands inside its own parentheses, so SHOW still gets one argument and prints the
       whole expression as the label. */
    SHOW(sizeof(table_slot));
    SHOW(offsetof(table_slot, handle));
    SHOW(offsetof(table_slot, record_length));
    SHOW(offsetof(table_slot, header_size));
    SHOW(offsetof(table_slot, record_count));
    SHOW(offsetof(table_slot, create));
    SHOW(offsetof(table_slot, keep_open));
    SHOW(offsetof(table_slot, path));
    SHOW(STRBANK_BUSY);
    SHOW(STRBANK_NOT_REGULAR_FILE);
    SHOW(STRBANK_PATH_TOO_LONG);
    SHOW(STRBANK_NOT_A_TABLE);
    SHOW(STRBANK_TOO_MANY_RECORDS);
    SHOW(STRBANK_NO_RECORD);
    SHOW(STRBANK_TEXT_TOO_LONG);
    SHOW(STRBANK_WAIT_DEFAULT);
    SHOW(STRBANK_SET_TRUNCATE);
    SHOW(STRBANK_SET_NO_APPEND);
    SHOW(STRBANK_SET_CREATE);
    SHOW(STRBANK_SET_CHANGED);
    SHOW(STRBANK_STEP_NONE);
    SHOW(STRBANK_STEP_OPEN);
    SHOW(STRBANK_STEP_FILE);
    SHOW(STRBANK_STEP_CLOSE);
    SHOW(STRBANK_VERSION_NUMBER);
    return 0;
}
