/* <fcntl.h> after share.h: O_RDWR and O_CREAT now mean the platform's values,
 * so a call of sh_open or sh_open_simple must not compile. WHICH picks one. */
#include <strbank/share/share.h>

#include <fcntl.h>

int fcntl_after(void);
int fcntl_after(void) {
#if WHICH == 1
    return sh_open("t.tbl", O_RDWR | O_CREAT | O_BINARY, S_IREAD | S_IWRITE);
#else
    return sh_open_simple("t.tbl", O_RDONLY);
#endif
}
