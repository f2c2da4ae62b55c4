/* Prints every constant of the headers and the layout of table_slot, so that
 * the C and the C++ build of it can be compared line for line. */
#include <stddef.h>
#include <stdio.h>

#include <strbank/escape/escape.h>
#include <strbank/share/share.h>
#include <strbank/store/table.h>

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
    SHOW(sizeof(table_slot));
    SHOW(offsetof(table_slot, handle));
    SHOW(offsetof(table_slot, record_length));
    SHOW(offsetof(table_slot, header_size));
    SHOW(offsetof(table_slot, record_count));
    SHOW(offsetof(table_slot, create));
    SHOW(offsetof(table_slot, keep_open));
    SHOW(offsetof(table_slot, path));
    return 0;
}
