/* Shared file access: opens in DOS file-sharing modes with bounded retries,
 * the buffered-stream counterpart, the SHARE check and closed-file guards.
 * A C header; every function and global has C linkage. The settings are
 * process-wide globals: change them from one thread, before any open.
 *
 * The access-flag names below are the DOS run-time's and carry its values.
 * They clash with the platform's <fcntl.h> macros, so a translation unit that
 * includes this header must not include <fcntl.h>; the OS side receives a
 * decoded request instead (share/os.h). Either include order is caught: with
 * <fcntl.h> first this header stops with an error, with <fcntl.h> after it
 * every call of sh_open and sh_open_simple fails to compile, because there
 * the flags would silently carry the platform's values. */
#ifndef STRBANK_SHARE_SHARE_H
#define STRBANK_SHARE_SHARE_H

#if defined(O_RDONLY) || defined(O_WRONLY) || defined(O_RDWR) || defined(O_CREAT) || \
    defined(O_TRUNC)
#error "share/share.h defines the DOS access flags; do not include <fcntl.h> in the same file"
#endif

/* C++ callers also get the std:: names they have always had from here. */
#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <cstdio>
#else
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#endif

#include "export.h"

/* Access flags, as unsigned 16-bit values. */
#define O_RDONLY 0x0001
#define O_WRONLY 0x0002
#define O_RDWR 0x0004
#define O_CREAT 0x0100
#define O_TRUNC 0x0200
#ifndef O_BINARY
#define O_BINARY 0x8000
#endif

/* Sharing modes, ORed into the access flags. */
#define DENY_ALL 0x0010
#define DENY_WRITE 0x0020
#define DENY_READ 0x0030
#define SHARE_MODE_MASK 0x0070

/* Permission bits. <sys/stat.h> defines the same names with the same values
 * on POSIX and on the Windows run-time; define them only where it did not. */
#ifndef S_IWRITE
#define S_IWRITE 0x0080
#endif
#ifndef S_IREAD
#define S_IREAD 0x0100
#endif
/* Where <sys/stat.h> came first, its values must be the ones above. */
typedef char strbank_permission_bits_check[(S_IWRITE == 0x0080 && S_IREAD == 0x0100) ? 1 : -1];

STRBANK_BEGIN_C

/* Settings of the layer; both 0 at start. */
extern STRBANK_API int16_t trace_level;
extern STRBANK_API int16_t no_pause;

/* Opens path with a sharing mode chosen from access; retries about half a
 * second while another opener holds the file. Returns a handle above 0, or a
 * negative value. */
STRBANK_API int16_t sh_open(const char* path, uint16_t access, uint16_t pmode);
/* sh_open with pmode derived from the access flags. */
STRBANK_API int16_t sh_open_simple(const char* path, uint16_t access);
/* Closes handle unless it is -1; returns -1 in every case. */
STRBANK_API int16_t close_handle(int16_t handle);
/* Called between some retries; returns at once in this program. */
STRBANK_API void idle_hook(void);

/* Buffered stream opened with a sharing mode derived from the mode text. */
STRBANK_API FILE* fsh_open(const char* path, const char* mode);
STRBANK_API int close_stream(FILE* stream);
/* Returns only when the sharing layer can enforce modes; otherwise exits 10. */
STRBANK_API void share_check(void);

/* I/O that refuses the closed handle -1 or a null stream. */
STRBANK_API int32_t guarded_seek(int16_t handle, int32_t offset, int whence);
STRBANK_API int guarded_read(int16_t handle, void* buffer, unsigned length);
STRBANK_API int guarded_write(int16_t handle, const void* buffer, unsigned length);
STRBANK_API size_t guarded_fread(void* buffer, size_t size, size_t count, FILE* stream);
STRBANK_API size_t guarded_fwrite(const void* buffer, size_t size, size_t count, FILE* stream);
/* Receives the guards' messages; does nothing in this program. */
STRBANK_API void report_hook(const char* message);

STRBANK_END_C

/* True while the access flags still carry the values above; false once a
 * later <fcntl.h> has replaced them with the platform's. */
#define STRBANK_DOS_FLAGS_INTACT                                                          \
    (O_RDONLY == 0x0001 && O_WRONLY == 0x0002 && O_RDWR == 0x0004 && O_CREAT == 0x0100 && \
     O_TRUNC == 0x0200 && O_BINARY == 0x8000)

/* Checked where the flags are used, since a header cannot see what is
 * included after it. The function-like macros leave the functions' names and
 * addresses as they are: (sh_open)(...) or &sh_open skip the check. The
 * library itself, which defines them, is built with STRBANK_BUILDING_LIBRARY. */
#ifdef __cplusplus
namespace strbank::detail {
template <bool intact>
constexpr int dos_flags_check() {
    static_assert(intact,
                  "<fcntl.h> was included after share/share.h: O_RDWR, O_CREAT and the other "
                  "access flags now carry the platform's values, not the DOS ones");
    return 0;
}
}  // namespace strbank::detail
#define STRBANK_CHECK_DOS_FLAGS() \
    static_cast<void>(::strbank::detail::dos_flags_check<STRBANK_DOS_FLAGS_INTACT>())
#else
#define STRBANK_CHECK_DOS_FLAGS()                                        \
    ((void)sizeof(struct {                                               \
        int fcntl_h_included_after_share_h_replaced_the_dos_access_flags \
            : (STRBANK_DOS_FLAGS_INTACT)                                 \
              ? 1                                                        \
              : -1;                                                      \
    }))
#endif

#ifndef STRBANK_BUILDING_LIBRARY
#define sh_open(path, access, pmode) (STRBANK_CHECK_DOS_FLAGS(), sh_open(path, access, pmode))
#define sh_open_simple(path, access) (STRBANK_CHECK_DOS_FLAGS(), sh_open_simple(path, access))
#endif

#endif
