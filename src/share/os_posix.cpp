// The POSIX (Linux) side of the operating-system seam, with DOS sharing modes
// enforced between processes and between opens within one process.
//
// The rules of an open that do not depend on the platform (the handle
// range, regular files only, the cut once the file is held, the fresh start
// when the file held lost its name) are in os_policy.cpp; this file supplies
// the POSIX mechanism they wrap.
//
// Map of this file:
//   1. How sharing modes are expressed with file locks (this comment).
//   2. The reserved lock bytes and the lock helpers.
//   3. Descriptors: close keeping errno, identity, results.
//   4. The probe behind share_status.
//   5. PosixMechanism (one open with the sharing locks and the facts of
//      its fstat), then PosixOs: byte I/O, pause, key read, replacement.
//
// ---------------------------------------------------------------------------
// Sharing modes on Linux
//
// DOS checked sharing modes inside the operating system: an open is refused
// with access denied when it asks for an access (read, write) that an
// existing open of the same file denies, or when it denies an access that an
// existing open holds. Linux has no such check, so we build it from Linux
// open-file-description locks (F_OFD_SETLK, F_OFD_GETLK) on four reserved
// bytes far beyond the end of any table:
//
//     lock_base + 0   HOLD_READ    an open of this file may read
//     lock_base + 1   DENY_WRITE   an open of this file denies writing
//     lock_base + 2   HOLD_WRITE   an open of this file may write
//     lock_base + 3   DENY_READ    an open of this file denies reading
//     lock_base + 4   (a replacement's new file: its writer is alive; an
//                     exclusive lock no sharing check looks at)
//
// An open first takes shared (F_RDLCK) locks on the bytes for what it holds
// and what it denies. Shared locks never conflict with one another, and no
// one ever takes an exclusive lock on these bytes with F_OFD_SETLK, so this
// step never fails for a sharing reason and never blocks.
//
// Then it looks, with F_OFD_GETLK asking for an exclusive lock, at the bytes
// that conflict with it: DENY_x for every access x it asks, HOLD_x for every
// access x it denies. F_OFD_GETLK reports a shared lock of any other open
// file description; the open's own locks do not count. If anything is found,
// the descriptor is closed (which drops its locks) and the open is refused
// with access denied, for the retry loop above us to try again.
//
// Set-then-check is a handshake in the manner of Dekker's: the kernel
// serialises lock operations on one inode, so of two racing conflicting
// opens the later of the two checks sees the other's locks; both can never
// succeed. Both may be refused when they race, which the retry loop absorbs.
//
// The order of the bytes lets the common requests use one fcntl call per
// step: read with deny-write sets bytes 0-1 and checks 2-3; read/write with
// deny-all sets and checks 0-3; write with deny-all sets 1-3 and checks 0-2.
//
// Why open-file-description locks and not classic fcntl locks: classic
// locks belong to the process, so a second open of the same file in the same
// process (even through a hard link) would neither see nor be stopped by the
// first, and closing any descriptor of the file would drop every lock the
// process holds on it. OFD locks belong to the open file description: two
// opens conflict even within one process, and the locks go away with the
// last descriptor of that description, also when the process dies (kill -9
// included). Nothing stale is left behind.
//
// Traps and limits:
// - Locks attach to the inode, so every name of a file (another spelling of
//   the path, a hard link, a symbolic link) is the same file here.
// - A shared lock needs a readable descriptor. A write-only open is
//   therefore made O_RDWR underneath (it is registered as write-only and
//   the caller is expected not to read through it); a file that the user
//   may write but not read cannot be opened for writing and is refused with
//   access denied.
// - O_CREAT creates the file first and then holds it like an existing one;
//   O_TRUNC is applied with ftruncate only after the locks are set and
//   checked (by os_policy.cpp), so a refused attempt never cuts another
//   opener's file.
// - Only regular files are opened: a FIFO (opened without blocking), a
//   device or a directory is refused before any byte is read or written.
// - Handles: a descriptor that lands on 0, 1 or 2 (the process started
//   with standard streams closed) is moved above them with F_DUPFD_CLOEXEC,
//   which keeps the open file description and so its locks. A descriptor
//   above 32767 does not fit a 16-bit handle: the open fails rather than
//   hand out a wrapped number.
// - Rename over a held name: locks hold a file, not its name, and open(2)
//   resolves the path before the locks are taken, so an open can end up
//   holding a file that another program has just renamed a new file over
//   (or removed) and let go of. Such a file has no name left (link count 0),
//   which the fstat made with the locks held shows; the open then lets go
//   and starts again on what the path names now, so no one writes to a
//   nameless file.
// - Fork: a child made by fork shares the parent's open file descriptions
//   and so holds the same opens, until both have closed them. Every
//   descriptor is close-on-exec, so programs started by exec hold nothing.
// - The locks are advisory. Programs that do not go through this layer are
//   not stopped from reading or writing the file. A foreign program holding
//   an exclusive fcntl lock over these bytes (such as a whole-file lock)
//   makes our opens fail with access denied, which is the safe side.
// - Network file systems: the Linux client passes these locks to the
//   server's lock service like classic fcntl locks (NLM for NFSv3, the
//   protocol itself for NFSv4), so opens on different clients see one
//   another if every client uses this layer and locking is on. A mount
//   without locking (nolock, local_lock) keeps the locks on one client:
//   opens on other machines are not seen; so do FUSE file systems without a
//   block device (sshfs), 9p and vboxsf. share/network.h tells them apart
//   from file_system's facts, once per file system, and warns or refuses. An unavailable lock
//   service (ENOLCK) refuses every open like a conflict, so the layer fails rather than opens
//   unprotected. A file system that rejects the locks outright, or cannot express offsets this
//   large (NFSv2), fails the open (EINVAL), marked locks_refused so that the message says why.
//
// No side files are made, and the table's own bytes are never read, written
// or locked by the mechanism: the reserved bytes lie at 2^62, far beyond the
// 32-bit offsets a table can use, and a lock beyond the end of a file does
// not change its length.
// ---------------------------------------------------------------------------

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "share/network.h"
#include "share/os.h"
#include "share/os_policy.h"

#ifndef F_OFD_SETLK
#error "the sharing layer needs Linux open-file-description locks (F_OFD_SETLK)"
#endif

static_assert(sizeof(off_t) >= 8, "the reserved lock bytes need 64-bit file offsets");

namespace strbank::os {
namespace {

// ---- 2. The reserved lock bytes -------------------------------------------

constexpr off_t lock_base = off_t{1} << 62;

enum LockByte : unsigned {
    hold_read = 0,
    deny_write = 1,
    hold_write = 2,
    deny_read = 3,
    lock_bytes = 4,
};

constexpr unsigned bit(LockByte b) {
    return 1u << b;
}

// The bytes an open sets: what it holds and what it denies.
unsigned bytes_to_set(const OpenRequest& r) {
    return (r.read ? bit(hold_read) : 0u) | (r.write ? bit(hold_write) : 0u) |
           (r.deny_read ? bit(deny_read) : 0u) | (r.deny_write ? bit(deny_write) : 0u);
}

// The bytes whose presence refuses an open: others denying what it asks,
// others holding what it denies.
unsigned bytes_to_check(const OpenRequest& r) {
    return (r.read ? bit(deny_read) : 0u) | (r.write ? bit(deny_write) : 0u) |
           (r.deny_read ? bit(hold_read) : 0u) | (r.deny_write ? bit(hold_write) : 0u);
}

struct flock lock_range(short type, unsigned first, unsigned count) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = lock_base + static_cast<off_t>(first);
    fl.l_len = static_cast<off_t>(count);
    fl.l_pid = 0;  // required by the OFD commands
    return fl;
}

enum class LockOutcome { clear, conflict, failed };

// Applies op to every contiguous run of bytes in mask. errno is left set when
// a call fails.
template <typename Op>
LockOutcome for_each_run(unsigned mask, Op op) {
    unsigned b = 0;
    while (b < lock_bytes) {
        if (!(mask & (1u << b))) {
            ++b;
            continue;
        }
        unsigned first = b;
        while (b < lock_bytes && (mask & (1u << b))) ++b;
        LockOutcome outcome = op(first, b - first);
        if (outcome != LockOutcome::clear)
            return outcome;
    }
    return LockOutcome::clear;
}

LockOutcome set_shared(int fd, unsigned mask) {
    return for_each_run(mask, [fd](unsigned first, unsigned count) {
        struct flock fl = lock_range(F_RDLCK, first, count);
        return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? LockOutcome::clear : LockOutcome::failed;
    });
}

LockOutcome find_others(int fd, unsigned mask) {
    return for_each_run(mask, [fd](unsigned first, unsigned count) {
        struct flock fl = lock_range(F_WRLCK, first, count);
        if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
            return LockOutcome::failed;
        return fl.l_type == F_UNLCK ? LockOutcome::clear : LockOutcome::conflict;
    });
}

// Errors of the lock calls that mean "someone else has it" or "not now".
bool lock_error_is_busy(int error) {
    return error == EACCES || error == EAGAIN || error == EBUSY || error == EINTR ||
           error == ENOLCK;
}

// ---- 3. Descriptors ------------------------------------------------------

void close_keeping_errno(int fd) {
    int saved = errno;
    ::close(fd);
    errno = saved;
}

FileId file_id(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The directory that holds path's last part, where that part names held:
// 0, with the directory's stat in dir; ELOOP where the part is a symbolic
// link; ENOENT where it is gone or names another file. The directory is
// opened as a path only, and the name looked at in it, not through it
// again, so that both answers are about the same directory.
int directory_holding(const char* path, const struct stat& held, struct stat& dir) {
    const std::string_view whole(path);
    const std::size_t slash = whole.find_last_of('/');
    const std::string parent = slash == std::string_view::npos ? std::string(".")
                               : slash == 0                    ? std::string("/")
                                            : std::string(whole.substr(0, slash));
    const std::string base(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
    if (base.empty())
        return EISDIR;
    int fd;
    do {
        fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct stat entry {};
    int error = 0;
    if (::fstat(fd, &dir) != 0)
        error = errno;
    else if (::fstatat(fd, base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        error = errno;
    ::close(fd);
    if (error != 0)
        return error;
    if (S_ISLNK(entry.st_mode))
        return ELOOP;
    return entry.st_dev == held.st_dev && entry.st_ino == held.st_ino ? 0 : ENOENT;
}

// A setting under /proc/sys/fs as a number; 0 where it cannot be read (a
// kernel without it has no such rule).
int sysctl_level(const char* file) {
    int fd;
    do {
        fd = ::open(file, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    char text[16] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    int level = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9' && level < 1000; ++i)
        level = level * 10 + (text[i] - '0');
    return level;
}

OpenResult denied() {
    return {-1, OpenStatus::access_denied, EBUSY};
}
// Any other failure, with the error the system gave.
OpenResult other() {
    return {-1, OpenStatus::other, errno};
}

// ---- 4. The probe behind share_status -------------------------------------

int probe_file() {
    int fd = ::memfd_create("strbank-share-probe", MFD_CLOEXEC);
    if (fd >= 0)
        return fd;
    // Older kernels lack memfd_create; a temporary file is removed at once.
    std::FILE* tmp = std::tmpfile();
    if (!tmp)
        return -1;
    fd = ::fcntl(::fileno(tmp), F_DUPFD_CLOEXEC, 0);
    std::fclose(tmp);
    return fd;
}

std::uint8_t probe_sharing() {
    int fd = probe_file();
    if (fd < 0)
        return 0x01;
    OpenRequest r;
    r.read = true;
    r.deny_write = true;
    bool works = set_shared(fd, bytes_to_set(r)) == LockOutcome::clear &&
                 find_others(fd, bytes_to_check(r)) == LockOutcome::clear;
    ::close(fd);
    return works ? 0xFF : 0x01;
}

// ---- 5. PosixOs -----------------------------------------------------------

// The mount table as the kernel gives this process; empty where it cannot
// be read (then the type alone is known).
void read_mount_table(std::string& table) {
    table.clear();
    int fd;
    do {
        fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        table.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
}

// The POSIX part of an open: one open(2) with the sharing locks set and
// checked; the rules around it are in os_policy.cpp.
class PosixMechanism final : public OpenMechanism {
  public:
    OpenResult open_shared(const OpenRequest& r, HeldFile& held) override {
        // A write-only open still needs a readable descriptor for its shared
        // locks. O_NONBLOCK keeps a FIFO from blocking the open; regular
        // files, the only ones kept, ignore it.
        int flags = O_CLOEXEC | O_NONBLOCK | (r.write ? O_RDWR : O_RDONLY);
        if (r.append)
            flags |= O_APPEND;
        mode_t mode = r.create_readonly ? 0444 : 0666;

        // Where asked whether it made the file (an open that may yet be
        // refused, which then leaves no file behind), a missing file is made
        // exclusively first. One that is there is opened with O_CREAT as
        // ever, which alone meets the kernel's rule for a file another user
        // left in a sticky directory (fs.protected_regular).
        int fd = -1;
        if (r.create && r.tell_created) {
            do {
                fd = ::open(r.path, flags | O_CREAT | O_EXCL, mode);
            } while (fd < 0 && errno == EINTR);
            held.created = fd >= 0;
        }
        if (fd < 0 && (!(r.create && r.tell_created) || errno == EEXIST)) {
            do {
                fd = ::open(r.path, flags | (r.create ? O_CREAT : 0), mode);
            } while (fd < 0 && errno == EINTR);
        }
        // Here a permission refusal (EACCES, EPERM, EROFS) is told apart from
        // a sharing conflict: it is not worth waiting half a second for. A
        // server's own sharing check (a Windows program's deny mode on an SMB
        // share) arrives as EBUSY or ETXTBSY, and is one.
        if (fd < 0)
            return errno == EBUSY || errno == ETXTBSY ? denied() : other();

        LockOutcome outcome = set_shared(fd, bytes_to_set(r));
        if (outcome == LockOutcome::clear)
            outcome = find_others(fd, bytes_to_check(r));
        if (outcome != LockOutcome::clear) {
            bool busy = outcome == LockOutcome::conflict || lock_error_is_busy(errno);
            close_keeping_errno(fd);
            if (outcome == LockOutcome::conflict)
                errno = EACCES;
            if (!busy) {
                // The file system takes no such lock (NFS version 2 cannot
                // lock so far into a file): the open cannot be shared.
                OpenResult refused = other();
                refused.locks_refused = true;
                if (held.created)
                    ::unlink(r.path);
                return refused;
            }
            // A refused lock is another holder; a lock service that is not
            // there (ENOLCK) is retried as busy but keeps its own reason.
            OpenResult busy_result = denied();
            if (errno == ENOLCK || errno == EINTR)
                busy_result.error = errno;
            return busy_result;
        }

        // Taken once the locks are held, this fstat gives the file type, the
        // identity and the length the caller asks for next, and tells by a
        // link count of 0 a file that lost its name between open(2) and the
        // locks: a stat of the path would cost a path lookup per open, about
        // a quarter of a record read. Not caught: a file renamed away (it
        // keeps a name, so nothing written is lost) and a table with a second
        // hard link.
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            held.regular = S_ISREG(st.st_mode);
            held.directory = S_ISDIR(st.st_mode);
            held.named = st.st_nlink > 0;
            held.file = file_id(st);
            held.length = st.st_size;
        }
        return {fd, OpenStatus::ok};
    }

    int duplicate_from(int fd, int lowest) override { return ::fcntl(fd, F_DUPFD_CLOEXEC, lowest); }
    void release(int fd) override { close_keeping_errno(fd); }
    int cut(int fd) override { return ::ftruncate(fd, 0) == 0 ? 0 : errno; }
};

PosixMechanism mechanism;

class PosixOs final : public Os {
  public:
    OpenResult open(const OpenRequest& r) override {
        HeldFile held;
        OpenResult result = open_file(mechanism, r, held);
        if (result.status == OpenStatus::ok)
            opened_ = {result.handle, held.file, held.length};
        return result;
    }

    int close(int h) override {
        forget(h);
        return ::close(h);
    }

    std::int64_t read(int h, void* b, std::size_t n) override {
        forget(h);
        return ::read(h, b, n);
    }
    std::int64_t write(int h, const void* b, std::size_t n) override {
        forget(h);
        return ::write(h, b, n);
    }
    std::int64_t seek(int h, std::int64_t o, int w) override {
        forget(h);
        return ::lseek(h, o, w);
    }
    std::int64_t read_at(int h, void* b, std::size_t n, std::int64_t o) override {
        forget(h);
        return ::pread(h, b, n, o);
    }
    std::int64_t write_at(int h, const void* b, std::size_t n, std::int64_t o) override {
        forget(h);
        return ::pwrite(h, b, n, o);
    }
    std::int64_t length(int h) override {
        if (h == opened_.handle && opened_.length >= 0) {
            std::int64_t length = opened_.length;
            opened_.length = -1;  // later queries look again
            return length;
        }
        struct stat st {};
        return ::fstat(h, &st) == 0 ? st.st_size : -1;
    }
    int resize(int h, std::int64_t n) override {
        forget(h);
        return ::ftruncate(h, n) == 0 ? 0 : -1;
    }
    int allocate(int h, std::int64_t o, std::int64_t n) override {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
        forget(h);
        return ::fallocate(h, FALLOC_FL_KEEP_SIZE, o, n) == 0 ? 0 : -1;
#else
        (void)h;
        (void)o;
        (void)n;
        return -1;
#endif
    }
    FileId identity(int h) override {
        if (h == opened_.handle)
            return opened_.file;
        struct stat st {};
        return ::fstat(h, &st) == 0 ? file_id(st) : FileId{};
    }

    int file_system(int h, FileSystemFacts& facts) override {
        struct statfs fs {};
        if (::fstatfs(h, &fs) != 0)
            return errno;
        facts.magic = static_cast<std::int64_t>(fs.f_type);
        // The open's own fstat gave the device: no call more for it.
        const FileId id = identity(h);
        facts.device = id.device;
        facts.major = static_cast<std::uint32_t>(major(static_cast<dev_t>(id.device)));
        facts.minor = static_cast<std::uint32_t>(minor(static_cast<dev_t>(id.device)));
        // The type alone decides for a local disk; the mount table, which
        // can be long, is read only where the mount's options decide.
        if (share::needs_mount_options(facts.magic))
            read_mount_table(facts.mount_table);
        return 0;
    }

    std::FILE* open_stream(int h, const char* mode) override {
        forget(h);
        return ::fdopen(h, mode);
    }

    bool exists(const char* path) override {
        struct stat st {};
        return ::stat(path, &st) == 0;
    }

    void pause_ms(int ms) override {
        if (ms <= 0)
            return;
        timespec left{ms / 1000, (ms % 1000) * 1000000L};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    void pause_us(std::int64_t us) override {
        if (us <= 0)
            return;
        timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    void idle() override {}

    // One key with echo. On a terminal the line discipline is switched off
    // for the one key, so it need not be followed by Enter.
    int read_key() override {
        std::fflush(stdout);
        int key;
        termios saved{};
        if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios raw = saved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            key = std::getchar();
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        } else {
            key = std::getchar();
        }
        if (key != EOF) {
            std::putchar(key);
            std::fflush(stdout);
        }
        return key;
    }

    int system_version() override {
        return 3;
    }

    std::uint8_t share_status() override {
        if (!share_)
            share_ = probe_sharing();
        return *share_;
    }

    int open_input(const char* path, int& handle) override {
        int fd;
        do {
            fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errno;
        fd = keep_above_standard_streams(mechanism, fd);
        if (fd < 0)
            return errno;
        handle = fd;
        return 0;
    }

    int reached_file(const char* path, FileId& file) override {
        struct stat st {};
        if (::stat(path, &st) != 0)
            return errno;
        file = file_id(st);
        return 0;
    }

    int name_info(const char* path, NameInfo& info) override {
        info = {};
        struct stat st {};
        if (::lstat(path, &st) != 0)
            return errno == ENOENT ? 0 : errno;
        info.exists = true;
        info.link = S_ISLNK(st.st_mode);
        if (!info.link)
            info.file = file_id(st);
        return 0;
    }

    int held_path(int h, std::string& path) override {
        // The kernel's own name for the file: no link is followed by hand.
        char link[40];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", h);
        std::string name(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(link, name.data(), name.size());
            if (n < 0)
                return errno == ENOENT ? ENOTSUP : errno;
            if (static_cast<std::size_t>(n) < name.size()) {
                name.resize(static_cast<std::size_t>(n));
                break;
            }
            name.resize(name.size() * 2);
        }
        if (name.empty() || name[0] != '/')
            return ENOTSUP;
        path = std::move(name);
        return 0;
    }

    int open_output(const char* path, bool create, int& handle, FileKind& kind) override {
        int fd;
        do {
            fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errno;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            close_keeping_errno(fd);
            return errno;
        }
        if (!create && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
            // The shell's > opens with O_CREAT, and only such an open meets
            // the kernel's rules for a file another user left in a sticky
            // directory (fs.protected_regular, fs.protected_fifos). Asked
            // again so, once the file is known to be there; nonblocking, so
            // a FIFO whose reader left does not hang.
            int again;
            do {
                again = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
            } while (again < 0 && errno == EINTR);
            if (again < 0) {
                close_keeping_errno(fd);
                return errno;
            }
            if (S_ISREG(st.st_mode)) {
                // The file this open found is the one replaced.
                ::close(fd);
                fd = again;
                if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
                    ::fstat(fd, &st) != 0) {
                    close_keeping_errno(fd);
                    return errno;
                }
            } else {
                ::close(again);
            }
        }
        kind = S_ISREG(st.st_mode) ? FileKind::regular
                                   : (S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other);
        fd = keep_above_standard_streams(mechanism, fd);
        if (fd < 0)
            return errno;
        handle = fd;
        return 0;
    }

    int create_new(const char* path, std::uint32_t mode, int& handle, bool& named) override {
        int fd = -1;
        named = false;
#ifdef O_TMPFILE
        // Nameless until it is complete: a killed writer leaves nothing.
        const std::string_view whole(path);
        const std::size_t slash = whole.rfind('/');
        const std::string directory = slash == std::string_view::npos ? std::string(".")
                                      : slash == 0                    ? std::string("/")
                                                   : std::string(whole.substr(0, slash));
        do {
            fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                        static_cast<mode_t>(mode));
        } while (fd < 0 && errno == EINTR);
        // File systems without it say so in one of these ways.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
#endif
        if (fd < 0) {
            do {
                fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(mode));
            } while (fd < 0 && errno == EINTR);
            if (fd < 0)
                return errno;
            named = true;
        }
        // The writer's mark: a lock on a byte no table uses, gone with the
        // writer, so a named file nobody holds is a leftover.
        struct flock live = lock_range(F_WRLCK, lock_bytes, 1);
        if (::fcntl(fd, F_OFD_SETLK, &live) != 0) {
            const int error = errno;
            if (named)
                ::unlink(path);
            ::close(fd);
            return error;
        }
        fd = keep_above_standard_streams(mechanism, fd);
        if (fd < 0) {
            const int error = errno;
            if (named)
                ::unlink(path);
            return error;
        }
        handle = fd;
        return 0;
    }

    int link_new(int h, const char* path) override {
        char link[40];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", h);
        if (::linkat(AT_FDCWD, link, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != ENOENT)
            return errno;
        // No /proc: the direct form, which needs a privilege.
        return ::linkat(h, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0 ? 0 : errno;
    }

    int flush(int h) override {
        return ::fsync(h) == 0 ? 0 : errno;
    }

    int replace(const char* from, const char* to) override {
        return ::rename(from, to) == 0 ? 0 : errno;
    }

    int move_new(const char* from, const char* to) override {
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // A file system without the flag: a second name, then the first let go.
        if (::link(from, to) != 0)
            return errno;
        // Two names would make the next replacement refuse a hard-linked file.
        if (::unlink(from) != 0) {
            const int error = errno;
            ::unlink(to);
            return error;
        }
        return 0;
    }

    int flush_directory(const char* directory) override {
        int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        // Some file systems cannot flush a directory; the rename is as
        // durable as they make it then.
        int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
        ::close(fd);
        return error;
    }

    int remove(const char* path) override {
        return ::unlink(path) == 0 ? 0 : errno;
    }

    int remove_leftover(const char* path) override {
        return leftover(path, true);
    }
    int check_leftover(const char* path) override {
        return leftover(path, false);
    }

    // What a killed replacement left at path: removed when remove says so.
    static int leftover(const char* path, bool remove) {
        struct stat st {};
        if (::lstat(path, &st) != 0)
            return errno == ENOENT ? 0 : errno;
        // In a sticky directory root could remove anybody's file: only the
        // user's own, made as a replacement makes its file, is taken.
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())
            return EEXIST;
        int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? 0 : errno;
        struct stat now {};
        struct flock live = lock_range(F_WRLCK, lock_bytes, 1);
        int error = 0;
        if (::fstat(fd, &now) != 0)
            error = errno;
        else if (!(file_id(now) == file_id(st)))
            error = EBUSY;  // the name changed hands meanwhile
        else if (::fcntl(fd, F_OFD_GETLK, &live) != 0)
            error = errno;
        else if (live.l_type != F_UNLCK)
            error = EBUSY;  // its writer is alive
        else if (remove && ::unlink(path) != 0)
            error = errno == ENOENT ? 0 : errno;
        ::close(fd);
        return error;
    }

    int file_info(int h, FileInfo& info) override {
        struct stat st {};
        if (::fstat(h, &st) != 0)
            return errno;
        info.links = st.st_nlink;
        info.mode = st.st_mode & 07777;
        info.owner = st.st_uid;
        info.group = st.st_gid;
        return 0;
    }

    int may_give(const FileInfo& info) override {
        // Only root may give a file away, and a user may give it only
        // groups of their own.
        const uid_t user = ::geteuid();
        if (user == 0)
            return 0;
        if (info.owner >= 0 && static_cast<uid_t>(info.owner) != user)
            return EPERM;
        if (info.group < 0 || static_cast<gid_t>(info.group) == ::getegid())
            return 0;
        const int count = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
        const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
        for (int i = 0; i < got; ++i)
            if (groups[static_cast<std::size_t>(i)] == static_cast<gid_t>(info.group))
                return 0;
        return EACCES;
    }

    int set_attributes(int h, const FileInfo& info) override {
        struct stat st {};
        if (::fstat(h, &st) != 0)
            return errno;
        // Owner first: a change of owner clears the set-id bits that the
        // mode then puts back.
        if ((info.owner >= 0 && static_cast<uid_t>(info.owner) != st.st_uid) ||
            (info.group >= 0 && static_cast<gid_t>(info.group) != st.st_gid)) {
            if (::fchown(h, static_cast<uid_t>(info.owner), static_cast<gid_t>(info.group)) != 0)
                return errno;
        }
        return ::fchmod(h, static_cast<mode_t>(info.mode & 07777)) == 0 ? 0 : errno;
    }

    int copy_extended(int from, int to) override {
        // The access control list travels as its extended attribute, so the
        // raw calls keep it, and with it the group bits it masks, without
        // a library. Security and trusted attributes are the system's.
        std::string names(1024, '\0');
        ssize_t n;
        while ((n = ::flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE) {
            const ssize_t needed = ::flistxattr(from, nullptr, 0);
            if (needed < 0)
                return errno;
            names.resize(static_cast<std::size_t>(needed) + 1);
        }
        if (n < 0)
            return errno == ENOTSUP ? 0 : errno;
        names.resize(static_cast<std::size_t>(n));
        std::string value;
        for (std::size_t at = 0; at < names.size();) {
            const std::string name(names.c_str() + at);
            at += name.size() + 1;
            if (!name.starts_with("user.") && name != "system.posix_acl_access")
                continue;
            ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
            if (size < 0)
                return errno;
            value.resize(static_cast<std::size_t>(size));
            size = ::fgetxattr(from, name.c_str(), value.data(), value.size());
            if (size < 0)
                return errno;
            if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0)
                return errno;
        }
        return 0;
    }

    int check_writable(const char* path) override {
        return ::access(path, W_OK) == 0 ? 0 : errno;
    }

    int sticky_facts(int handle, const char* path, StickyFacts& facts) override {
        facts = StickyFacts{};
        struct stat held {};
        if (::fstat(handle, &held) != 0)
            return errno;
        if (held.st_nlink == 0)
            return ENOENT;
        struct stat dir {};
        int error = directory_holding(path, held, dir);
        if (error == ELOOP) {
            // The kernel asks the rule of the directory that holds the link's
            // target: the one the held file's own name (its descriptor's,
            // which follows nothing by hand) is in.
            std::string name;
            if (held_path(handle, name) != 0)
                return ENOENT;
            error = directory_holding(name.c_str(), held, dir);
            if (error == ELOOP)
                return ENOENT;
        }
        if (error != 0)
            return error;
        facts.sticky = (dir.st_mode & S_ISVTX) != 0;
        facts.directory_mode = static_cast<std::uint32_t>(dir.st_mode & 07777);
        facts.directory_owner = static_cast<std::int64_t>(dir.st_uid);
        facts.file_owner = static_cast<std::int64_t>(held.st_uid);
        // Without setfsuid the file system's user is the effective one.
        facts.caller = static_cast<std::int64_t>(::geteuid());
        // The setting is read only where it can matter.
        if (facts.sticky && facts.file_owner != facts.directory_owner &&
            facts.file_owner != facts.caller) {
            if (S_ISREG(held.st_mode))
                facts.level = sysctl_level("/proc/sys/fs/protected_regular");
            else if (S_ISFIFO(held.st_mode))
                facts.level = sysctl_level("/proc/sys/fs/protected_fifos");
            else
                facts.level = 1;
        }
        return 0;
    }

  private:
    std::optional<std::uint8_t> share_;  // the probe's result, once made

    // The open's own fstat, made with the locks held, answers the first
    // length query and the identity queries of the handle just opened, until
    // anything else is done with it: the store asks both after every open,
    // and a second fstat would cost a system call and tell nothing new. Per
    // thread, since tests open from several.
    struct Opened {
        int handle = -1;
        FileId file;
        std::int64_t length = -1;
    };
    static thread_local Opened opened_;
    static void forget(int h) {
        if (h == opened_.handle)
            opened_ = {};
    }
};

thread_local PosixOs::Opened PosixOs::opened_;

}  // namespace

Os& system_os() {
    static PosixOs os;
    return os;
}

char** utf8_arguments(int, char** argv) {
    return argv;  // the bytes as given are the names
}

}  // namespace strbank::os
