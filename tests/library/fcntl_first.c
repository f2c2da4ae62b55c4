/* <fcntl.h> before share.h: the header refuses to be included. */
#include <fcntl.h>

#include <strbank/share/share.h>

int fcntl_first(void);
int fcntl_first(void) {
    return sh_open("t.tbl", O_RDWR | O_CREAT | O_BINARY, S_IREAD | S_IWRITE);
}
