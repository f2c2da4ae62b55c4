/* Shared file access: opens in DOS file-sharing modes with bounded retries,
 * the buffered-stream counterpart, the SHARE check and closed-file guards.
 * A C header; every function and global has C linkage. The settings are
 * process-wide globals: change them from one thread, before any open. The
 * opens and the guards record why they failed in the error channel of
 * share/error.h (strbank_last_error()), per thread.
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

#include "error.h"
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

/* Settings of the layer; both 0 at start.
 * trace_level: 0 prints nothing. Any other value (negative ones included)
 * prints the waiting countdown of a retried open ("\rWaiting to access
 * NAME.EXT 99.  \r" down to 1), the busy message when the retries run out
 * ("\rThe file NAME.EXT is busy.  Try again later.\r\n") and, in
 * share_check, "\rShare is loaded.\r". Above 1: also a trace line after each
 * sh_open and fsh_open. Above 2: also one before each. Above 3: after each
 * open, wait for one key unless no_pause is non-zero; after share_check,
 * wait for one key in any case. Everything goes to standard output.
 * no_pause: non-zero skips the key wait after each open at trace level 4
 * and above (not the one after share_check). */
extern STRBANK_API int16_t trace_level;
extern STRBANK_API int16_t no_pause;

/* Opens path with a sharing mode chosen from access: deny-all when access
 * asks for writing (O_RDWR or O_WRONLY) or pmode holds S_IWRITE, else
 * deny-write. While the file exists and the open is refused with access
 * denied (another opener's sharing mode, or a lasting refusal such as write
 * access to a read-only file), it retries: 101 attempts in about half a
 * second, with idle_hook called between some of them. A missing file is not
 * retried. O_CREAT creates a missing file; O_TRUNC cuts the file only once
 * the attempt holds it.
 * @return A handle above 0, or a negative value on failure. Some possible
 * errors (strbank_last_error(), step STRBANK_STEP_OPEN):
 *   STRBANK_BUSY: another program held the file through every retry (a
 *     server's sharing violation, EBUSY or ETXTBSY, counts as one);
 *   STRBANK_NOT_REGULAR_FILE: the path names a FIFO, a device or the like;
 *   ENOENT: the file or a directory on the path is missing;
 *   EACCES: the system refuses the access, through every retry;
 *   EISDIR: the path names a directory;
 *   EMFILE: no handle left that fits in 16 bits;
 *   STRBANK_LOCKS_REFUSED: the file system refuses the sharing locks (NFS
 *     version 2);
 *   STRBANK_LOCAL_LOCKS: refused by the network setting below (a file
 *     the open made is removed again). */
STRBANK_API int16_t sh_open(const char* path, uint16_t access, uint16_t pmode);
/* sh_open with pmode derived from the access flags: S_IWRITE for O_RDWR or
 * O_WRONLY, S_IREAD for O_RDWR or O_RDONLY.
 * @return As sh_open, with the same possible errors. */
STRBANK_API int16_t sh_open_simple(const char* path, uint16_t access);
/* Closes handle unless it is -1; returns -1 in every case. Records no error. */
STRBANK_API int16_t close_handle(int16_t handle);
/* Called by sh_open between some of its retries (49 times when it retries
 * them all), with nothing to receive; it returns at once. */
STRBANK_API void idle_hook(void);

/* Buffered stream opened with a sharing mode derived from the mode text:
 * "r" reads in deny-write; "w" (created and cut), "a" (created, writes at
 * the end) and any mode with "+" read and write in deny-read; "b" binary.
 * Retries as sh_open does, 101 attempts with a pause before each retry
 * (about a second), never calling idle_hook.
 * @return The stream, or null on failure. Some possible errors: those of
 * sh_open; EINVAL (step STRBANK_STEP_FILE): the mode does not begin with r,
 * w or a, so no stream could be made (the file was opened and closed). */
STRBANK_API FILE* fsh_open(const char* path, const char* mode);
/* Closes a stream from fsh_open; null closes nothing. Records no error.
 * @return What fclose returns; -1 for null. */
STRBANK_API int close_stream(FILE* stream);
/* Returns only when the sharing layer can enforce modes. Otherwise prints
 * why on standard output ("\r\nShare can not be loaded.\r\n" and the like)
 * and ends the process with exit code 10: the one function of the library
 * that ends the process. */
STRBANK_API void share_check(void);

/* I/O that refuses the closed handle -1 or a null stream: then the message
 * below goes to report_hook, nothing reaches the system, and the result is
 * -1 (0 for the stream calls). Otherwise the call is made.
 * @return As the call's (a position, a byte or item count), or the failure
 * value. Some possible errors: EBADF: the handle was -1 or the stream null;
 * EOVERFLOW: the position of guarded_seek does not fit 32 bits; otherwise
 * the system's errno for a failed call (an item count cut short
 * by the stream records nothing: ask ferror). */
STRBANK_API int32_t guarded_seek(int16_t handle, int32_t offset, int whence);
STRBANK_API int guarded_read(int16_t handle, void* buffer, unsigned length);
STRBANK_API int guarded_write(int16_t handle, const void* buffer, unsigned length);
STRBANK_API size_t guarded_fread(void* buffer, size_t size, size_t count, FILE* stream);
STRBANK_API size_t guarded_fwrite(const void* buffer, size_t size, size_t count, FILE* stream);
/* Receives each refusal of the guards as one text: CR LF, the byte 3, the
 * digit 6, the message ("Attempted to read from closed file.", and the
 * like for seek, write, fread and fwrite), CR LF. It passes the text to the
 * report sink, and there is none at start, so nothing happens then. */
STRBANK_API void report_hook(const char* message);
/* The report sink: called with each text report_hook receives, from the
 * thread of the refused call, and with the warning about a file system
 * whose locks stay on this machine (see strbank_set_network_locks()), from
 * the thread of the open; the text is valid during the call only. */
typedef void (*strbank_report_sink)(const char* message);
/* Installs sink for every report that follows; null removes it. Install it
 * from one thread, before the guarded calls it is to see. */
STRBANK_API void strbank_set_report_sink(strbank_report_sink sink);

/* Tables on network shares. The sharing modes are file locks (POSIX) and
 * share modes (Windows); a file system may keep the locks on this machine
 * (NFS mounted nolock or local_lock, SMB mounted nobrl, FUSE file systems
 * such as sshfs, 9p, vboxsf), and then writers on other machines are not
 * kept out. Each open learns which once per file system in a process and,
 * where the locks stay here, acts on this setting:
 *   STRBANK_NETWORK_LOCKS_WARN (the default): the open goes on, and the
 *     report sink receives one text per such file system ("warning: the
 *     locks of fuse.sshfs at /mnt (host:/dir) stay on this machine (locks
 *     do not leave this mount): writers on other machines are not kept out
 *     of its tables");
 *   STRBANK_NETWORK_LOCKS_ALLOW: the open goes on without a word;
 *   STRBANK_NETWORK_LOCKS_REFUSE: every open of a table there fails, reads
 *     included, with STRBANK_LOCAL_LOCKS, and a table the open would have
 *     created is not left behind.
 * The library reads no environment; strbank and strbank-text set it from
 * STRBANK_NETWORK_LOCKS. Set it from one thread, before any open.
 * strbank_table_sharing() (table/whole_table.h) tells it of an open table. */
enum {
    STRBANK_NETWORK_LOCKS_WARN = 0,
    STRBANK_NETWORK_LOCKS_ALLOW = 1,
    STRBANK_NETWORK_LOCKS_REFUSE = 2
};
/* Sets the setting; returns the one before, or -1 (and changes nothing) for
 * a value that is none of the three. Records no error: the error channel
 * keeps what the last open recorded. Not safe beside opens on other
 * threads, which read it unguarded. */
STRBANK_API int strbank_set_network_locks(int setting);
/* The setting in force. Safe from any thread once it is set. */
STRBANK_API int strbank_network_locks(void);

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
