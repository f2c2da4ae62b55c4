// The operating-system seam of the sharing layer and the store: every file
// operation, pause and key read goes through one Os object, so tests can put
// a recording fake in its place and count attempts and pauses.
//
// This header speaks the platform's language (a decoded open request), not
// the DOS flag values of share/share.h, so the OS side never needs both.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace strbank::os {

// One open, decoded from DOS access flags and a sharing mode.
struct OpenRequest {
    const char* path = "";
    bool read = false;  // access asked for
    bool write = false;
    bool deny_read = false;  // what this open denies to every other opener
    bool deny_write = false;
    bool create = false;           // create a missing file, then hold it like an existing one
    bool truncate = false;         // cut to length 0, only once the open holds the file
    bool binary = true;            // no text-mode translation (Windows)
    bool create_readonly = false;  // a newly created file gets no write permission
    bool append = false;           // every write lands at the end (append streams)
    // With create: tell in OpenResult::created whether this open made the
    // file (a missing one is made exclusively, at the cost of a call more).
    bool tell_created = false;
};

// Which file a handle holds, whatever its name now: device and inode on
// POSIX, volume serial and file index on Windows. All zero when unknown.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool known() const { return device != 0 || file != 0; }
    friend bool operator==(const FileId&, const FileId&) = default;
};

enum class OpenStatus {
    ok,
    access_denied,  // a sharing conflict (Windows: or any access refusal); worth retrying
    other,          // missing file, no permission (POSIX), too many open files, ...
};

// What the whole-table replacement needs to know about a file.
struct FileInfo {
    std::uint64_t links = 1;  // hard links
    std::uint32_t mode = 0;   // permission bits (POSIX; 0 on Windows)
    std::int64_t owner = -1;  // user and group ids (POSIX; -1 on Windows)
    std::int64_t group = -1;
};

// What a name itself is, its last symbolic link not followed.
struct NameInfo {
    bool exists = false;
    bool link = false;  // a symbolic link (Windows: any reparse point)
    FileId file;        // the file it names when it is no link
};

enum class FileKind { regular, directory, other };

// What the kernel's rule for a file another user left in a sticky directory
// (fs.protected_regular, fs.protected_fifos) looks at, for a held file: the
// rule itself is store/protected.h's.
struct StickyFacts {
    bool sticky = false;                // the directory that holds the file's name
    std::uint32_t directory_mode = 0;   // its permission bits
    std::int64_t directory_owner = -1;  // its owner
    std::int64_t file_owner = -1;
    std::int64_t caller = -1;  // the user the kernel asks for (the file system's)
    // The rule's setting for the file's kind (0: no rule; for a kind that
    // has no setting of its own, 1, as the kernel applies its first level to
    // it). Read only where the directory is sticky, 0 otherwise.
    int level = 0;
};

// What the system says about the file system a file lives on, from which
// share/network.h tells whether the sharing locks reach other machines.
struct FileSystemFacts {
    std::uint64_t device = 0;  // as FileId::device; 0 when unknown
    // The device as the mount table spells it ("0:52"; POSIX).
    std::uint32_t major = 0, minor = 0;
    std::int64_t magic = 0;  // statfs's f_type (POSIX)
    // /proc/self/mountinfo as read, for the types whose mount options
    // decide (share/network.h's needs_mount_options); empty otherwise.
    std::string mount_table;
    // Windows: the file system's name ("NTFS") and whether the volume is a
    // network drive (a UNC path or a mapped drive letter).
    std::string name;
    bool network_drive = false;
};

struct OpenResult {
    int handle = -1;  // above 0 when status is ok; never 0 (a slot's "no file")
    OpenStatus status = OpenStatus::other;
    // Why a failed open failed, as an errno value on both sides; EBUSY when
    // another open holds the file in a conflicting mode.
    int error = 0;
    // The path names a device, a FIFO or another file that is no table
    // (error is EINVAL then; a directory gives EISDIR).
    bool not_a_file = false;
    // The file system refused the sharing locks themselves (NFS version 2
    // cannot lock so far into a file); error is the lock call's.
    bool locks_refused = false;
    // The open made the file (told only where the request asked).
    bool created = false;
    // The file held, where the open looked at it; unknown otherwise.
    FileId file = {};
};

class Os {
  public:
    virtual ~Os() = default;

    virtual OpenResult open(const OpenRequest& request) = 0;
    // 0, or -1 when the system reports an error (EIO, ENOSPC on NFS): the
    // handle is gone either way, but data written may not have reached the file.
    virtual int close(int handle) = 0;

    // Byte I/O on a handle; results are byte counts or positions, -1 on error.
    virtual std::int64_t read(int handle, void* buffer, std::size_t length) = 0;
    virtual std::int64_t write(int handle, const void* buffer, std::size_t length) = 0;
    virtual std::int64_t seek(int handle, std::int64_t offset, int whence) = 0;
    // Positional I/O that leaves the file position alone (one call instead of seek and read).
    virtual std::int64_t read_at(int handle, void* buffer, std::size_t length,
                                 std::int64_t offset) = 0;
    virtual std::int64_t write_at(int handle, const void* buffer, std::size_t length,
                                  std::int64_t offset) = 0;
    // File length, without moving the file position.
    virtual std::int64_t length(int handle) = 0;
    // Sets the file length, cutting or extending it; 0 on success, -1 on error.
    virtual int resize(int handle, std::int64_t length) = 0;
    // Reserves zeroed space for length bytes from offset, leaving the file's
    // length alone; 0 on success, -1 where the system or its file system
    // cannot (the default: a caller then writes zeros instead).
    virtual int allocate(int /*handle*/, std::int64_t /*offset*/, std::int64_t /*length*/) {
        return -1;
    }
    // The file a handle holds; unknown (all zero) where the Os cannot tell.
    virtual FileId identity(int /*handle*/) { return {}; }
    // The file system of handle's file: 0 or an errno value (ENOTSUP where
    // the Os cannot tell). Reads the mount table only where the type alone
    // cannot say whether the locks leave this machine.
    virtual int file_system(int /*handle*/, FileSystemFacts& /*facts*/) { return ENOTSUP; }

    // A buffered stream on an open handle; null on failure (the handle stays open then).
    virtual std::FILE* open_stream(int handle, const char* mode) = 0;

    virtual bool exists(const char* path) = 0;
    virtual void pause_ms(int milliseconds) = 0;
    // A pause of at least that many microseconds, for waits that back off
    // from far below a millisecond.
    virtual void pause_us(std::int64_t microseconds) = 0;
    // Called between some open retries; does nothing on the real system.
    virtual void idle() = 0;
    // Reads one key from the console and echoes it.
    virtual int read_key() = 0;

    // What stands in for the DOS version query: 3 or more when the system
    // offers file sharing at all.
    virtual int system_version() = 0;
    // What stands in for the SHARE installation query: 0xFF when sharing
    // modes can be enforced here (probed once), 0x01 when the system refuses
    // the mechanism, 0x00 when it is absent.
    virtual std::uint8_t share_status() = 0;

    // ---- What the programs read and look up by name, beside the tables.
    // Each returns 0 or an errno value.

    // Opens path for reading as the shell's < would: the system's lookup
    // and checks, any kind of file (a FIFO, a device), no sharing mode.
    virtual int open_input(const char* path, int& handle) = 0;
    // The file path reaches, every link followed by the system: ENOENT when
    // none, ELOOP for a loop of links (POSIX).
    virtual int reached_file(const char* path, FileId& file) = 0;

    // ---- Whole-file replacement (the steps are in table/replace_file.h). Each
    // returns 0 or an errno value (Windows errors mapped to the nearest one).

    // What path names itself, its last link not followed.
    virtual int name_info(const char* path, NameInfo& info) = 0;
    // The path the system knows handle's file by, every link resolved by the
    // system itself (never by hand); ENOTSUP where it cannot tell.
    virtual int held_path(int handle, std::string& path) = 0;
    // Opens a file for writing as the shell's > would (the system's lookup
    // and checks, no cut); with create, a missing one is made empty (a
    // symbolic link to a missing file makes the file it names). kind says
    // what it is.
    virtual int open_output(const char* path, bool create, int& handle, FileKind& kind) = 0;
    // A new file that is to take the name path: private to the user, open
    // for reading and writing, and held by this process for as long as the
    // handle is open, so that remove_leftover tells it from what a killed
    // writer left. Where the system can, it has no name until link_new
    // (named false); elsewhere it is created exclusively as path (named true).
    // mode: the permission bits of a file that replaces none (less the umask).
    virtual int create_new(const char* path, std::uint32_t mode, int& handle, bool& named) = 0;
    // Gives the nameless file of handle the name path, which must not exist
    // (EEXIST if it does).
    virtual int link_new(int handle, const char* path) = 0;
    // Forces what was written to handle onto the disk.
    virtual int flush(int handle) = 0;
    // Puts from in the place of to, replacing it in one step.
    virtual int replace(const char* from, const char* to) = 0;
    // Gives from the name to, which must not exist (EEXIST if it does).
    virtual int move_new(const char* from, const char* to) = 0;
    // Forces the directory's entries (a rename into it) onto the disk.
    virtual int flush_directory(const char* directory) = 0;
    virtual int remove(const char* path) = 0;
    // Removes path when it is what a killed replacement left: a regular file
    // of one link, owned by this user, that no live writer holds. 0 also
    // when nothing is there; EBUSY while a writer holds it; EEXIST when it is
    // not a leftover of this user's (any other error: it could not be removed).
    virtual int remove_leftover(const char* path) = 0;
    // What remove_leftover would answer, nothing removed: 0 when nothing is
    // there or it would go, EBUSY, EEXIST or the error of the look.
    virtual int check_leftover(const char* path) = 0;
    // Links, permissions and owner of an open file.
    virtual int file_info(int handle, FileInfo& info) = 0;
    // Whether a new file of this user can be given info's owner and group:
    // 0, EPERM when the owner cannot be given, EACCES when only the group
    // cannot.
    virtual int may_give(const FileInfo& info) = 0;
    // Gives handle's file the owner, group and permission bits of info;
    // EPERM when the owner or group cannot be given.
    virtual int set_attributes(int handle, const FileInfo& info) = 0;
    // Copies the access control list and the user's extended attributes of
    // file from onto file to (0 where the file system keeps none).
    virtual int copy_extended(int from, int to) = 0;
    // Whether the user may write path (0, or EACCES / ENOENT / ...).
    virtual int check_writable(const char* path) = 0;
    // What the kernel's sticky-directory rule would look at, were the file
    // held through handle opened as path by an open that may create: the
    // directory is the one holding the file's name (for a path whose last
    // part is a symbolic link, the target's), found without following a link
    // by hand, and nothing is made. 0; ENOENT where path no longer names the
    // held file; another error where a look fails. Where there is no such
    // rule, 0 with facts that meet none.
    virtual int sticky_facts(int handle, const char* path, StickyFacts& facts) = 0;
};

// The real operating system.
Os& system_os();
// The Os in use: the real one unless a test installed another.
Os& current();
// Installs os for everything that follows; nullptr puts the real one back.
void install(Os* os);

// The program's arguments in the encoding paths are given to the Os in:
// on Windows UTF-8 from the wide command line (the narrow argv holds the
// ANSI code page's best fit of each name), elsewhere argv itself. The
// result lives until the process ends.
char** utf8_arguments(int argc, char** argv);

}  // namespace strbank::os

namespace strbank::os {

#ifdef _WIN32
inline constexpr char dir_separator = '\\';
inline constexpr bool is_separator(char c) {
    return c == '\\' || c == '/' || c == ':';
}
#else
inline constexpr char dir_separator = '/';
inline constexpr bool is_separator(char c) {
    return c == '/';
}
#endif

}  // namespace strbank::os
