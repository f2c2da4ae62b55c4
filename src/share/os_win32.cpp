// The Windows side of the operating-system seam, with DOS sharing modes
// enforced by the system itself.
//
// The rules of an open that do not depend on the platform (the handle
// range, regular files only, the cut once the file is held, the fresh start
// when the file held lost its name) are in os_policy.cpp; this file supplies
// the Windows mechanism they wrap.
//
// Map of this file:
//   1. Why nothing here keeps sharing state (this comment).
//   2. Text between UTF-8 and UTF-16 (share/wide.h), the one converter of
//      the seam and the programs; paths, read as UTF-8 first.
//   3. Handles: the run-time's descriptors and the system's, and the
//      identity of a file (volume serial and file index).
//   4. Win32Mechanism: one _wsopen_s in the request's share mode, and the
//      copies of a descriptor above the standard streams.
//   5. Win32Os: byte I/O, pause, key read, then the replacement's calls.
//   6. The program's arguments as UTF-8.
//
// ---------------------------------------------------------------------------
// Sharing modes on Windows
//
// Windows checks sharing modes as DOS did, inside the system and between
// every opener, other programs included: a new open succeeds only if every
// access it asks for is allowed by the share mode of every open of the same
// file, and every access an existing open holds is allowed by the new one's.
// The state lives with the file, not with the path. The C run-time still
// speaks DOS's words: _wsopen_s takes _SH_DENYRW, _SH_DENYWR, _SH_DENYRD and
// _SH_DENYNO, and fails with EACCES on a sharing violation. So this side
// needs no locks of its own, and the retry loop above it sees the same
// "busy" that the POSIX side builds from its lock bytes.
//
// Traps and limits:
// - The run-time says EACCES for a sharing violation, a refused permission
//   and a directory alike; the system's own error (_doserrno) and the file's
//   attributes tell them apart, so that only a holder is waited for.
// - A file held without FILE_SHARE_DELETE cannot be renamed or removed,
//   which keeps a held table's name; for the same reason the replacement
//   lets go of the table before it moves the new file over it, and retries
//   the move while another program still has it open (table_file.h).
// - Names: the narrow calls read the ANSI code page and take its "best fit"
//   of a name outside it, so every call here is a wide one, and every name
//   comes in as UTF-8 (the arguments are made so from the wide command line).
// - There are no owners, modes or extended attributes to keep in the POSIX
//   sense: a new file takes the directory's inherited access control, so
//   those calls of the replacement do nothing here.
// - A descriptor is not inherited by a child process, so an editor or git
//   run by a command never keeps a table held.
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <shellapi.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "share/open_retry.h"
#include "share/os.h"
#include "share/os_policy.h"
#include "share/wide.h"

namespace strbank::os {

std::wstring wide_of(std::string_view text) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string utf8_of(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

namespace {

int share_flag(const OpenRequest& r) {
    if (r.deny_read && r.deny_write)
        return _SH_DENYRW;
    if (r.deny_write)
        return _SH_DENYWR;
    if (r.deny_read)
        return _SH_DENYRD;
    return _SH_DENYNO;
}

// The run-time's byte counts are unsigned int; larger requests are done in part.
unsigned chunk(std::size_t length) {
    return length > static_cast<std::size_t>(INT_MAX) ? static_cast<unsigned>(INT_MAX)
                                                      : static_cast<unsigned>(length);
}

// The nearest errno value of a Windows error, for the replacement calls.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

// Paths arrive as UTF-8 (the program's arguments are made UTF-8 from the
// wide command line), so the exact name the user gave is opened, not the
// ANSI code page's "best fit" of it. A name that is not valid UTF-8 comes
// from a caller speaking the ANSI code page and is read as such.
std::wstring wide_path(const char* path) {
    for (UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int n = MultiByteToWideChar(page, flags, path, -1, nullptr, 0);
        if (n <= 0)
            continue;
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(page, flags, path, -1, wide.data(), n);
        wide.resize(static_cast<std::size_t>(n - 1));
        return wide;
    }
    return {};
}

HANDLE os_handle(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// A handle of the system's own, closed when it goes.
class Handle {
  public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() {
        if (*this)
            CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

  private:
    HANDLE h_;
};

// Opens a name only to look at it, or with delete, to remove it. An open
// asking no data access meets no other opener's sharing mode, so a file
// held deny-all can still be looked at; delete access is refused while
// anyone holds the file without delete sharing (every run-time open).
// The name itself: a last symbolic link is not followed.
Handle look_at(const std::wstring& path, bool for_delete) {
    return Handle(CreateFileW(path.c_str(), for_delete ? DELETE | FILE_READ_ATTRIBUTES : 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

FileId file_id(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return {};
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The Windows part of an open: one _wsopen_s in the request's share mode;
// the rules around it are in os_policy.cpp.
class Win32Mechanism final : public OpenMechanism {
  public:
    OpenResult open_shared(const OpenRequest& r, HeldFile& held) override {
        // Not inherited: a child process must not keep a table held.
        int flags = _O_NOINHERIT;
        flags |= (r.read && r.write) ? _O_RDWR : r.write ? _O_WRONLY : _O_RDONLY;
        flags |= r.binary ? _O_BINARY : _O_TEXT;
        // _O_CREAT opens a missing file under the requested share mode in the
        // same CreateFile call. _O_TRUNC is left out on purpose: the cut comes
        // only once the open holds the file.
        if (r.create)
            flags |= _O_CREAT;
        // Without the run-time's own append flag a stream opened "a" writes
        // where it was last seek'd to.
        if (r.append)
            flags |= _O_APPEND;
        const int pmode = r.create_readonly ? _S_IREAD : (_S_IREAD | _S_IWRITE);

        int fd = -1;
        const std::wstring path = wide_path(r.path);
        // Where asked whether it made the file, a missing one is made
        // exclusively first (a refused open then leaves no file behind).
        const bool tell = r.create && r.tell_created;
        errno_t err = 0;
        if (tell) {
            err = _wsopen_s(&fd, path.c_str(), flags | _O_EXCL, share_flag(r), pmode);
            held.created = err == 0 && fd >= 0;
        }
        if (!held.created && (!tell || err == EEXIST))
            err = _wsopen_s(&fd, path.c_str(), flags, share_flag(r), pmode);
        if (err != 0 || fd < 0) {
            // The run-time maps sharing and lock violations to EACCES like a
            // refused permission. Both are retried: a file that another
            // program is replacing answers access denied for a moment. The
            // system's own code still tells a holder from a refusal.
            if (err != EACCES)
                return {-1, OpenStatus::other, err != 0 ? err : EINVAL};
            const unsigned long code = _doserrno;
            const bool busy = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
            // A directory answers access denied too; it is no table and not
            // worth waiting for, as on POSIX.
            const DWORD attributes =
                busy ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                return {-1, OpenStatus::other, EISDIR};
            return {-1, OpenStatus::access_denied, busy ? EBUSY : EACCES};
        }
        // NUL, CON, COM1 (also as nul.tbl) open as devices. A held file
        // keeps its name: without FILE_SHARE_DELETE no one renames or
        // removes it meanwhile.
        held.regular = GetFileType(os_handle(fd)) == FILE_TYPE_DISK;
        // The volume, by which the sharing layer learns each one once.
        if (held.regular)
            held.file = file_id(os_handle(fd));
        return {fd, OpenStatus::ok};
    }

    // The run-time hands out the lowest free number, so the copies are made
    // one by one until one lands high enough; it is made non-inheritable
    // again, as the open asked.
    int duplicate_from(int fd, int lowest) override {
        int low[first_handle];
        int count = 0;
        int copy = _dup(fd);
        while (copy >= 0 && copy < lowest && count < first_handle) {
            low[count++] = copy;
            copy = _dup(fd);
        }
        const int saved = errno;
        for (int i = 0; i < count; ++i) _close(low[i]);
        if (copy >= 0 && copy < lowest) {
            _close(copy);
            copy = -1;
        }
        if (copy >= 0)
            SetHandleInformation(os_handle(copy), HANDLE_FLAG_INHERIT, 0);
        errno = saved;
        return copy;
    }

    void release(int fd) override {
        const int saved = errno;
        _close(fd);
        errno = saved;
    }

    int cut(int fd) override { return _chsize_s(fd, 0); }
};

Win32Mechanism mechanism;

// The end of a run-time open of a file that is no table: its error, or its
// handle, moved above the standard streams as every handle of the seam is.
int handle_of(errno_t err, int fd, int& handle) {
    if (err != 0 || fd < 0)
        return err != 0 ? err : EIO;
    fd = keep_above_standard_streams(mechanism, fd);
    if (fd < 0)
        return EMFILE;
    handle = fd;
    return 0;
}

// Runs io at offset and puts the file position back where it was.
template <typename Io>
std::int64_t at_offset(int h, std::int64_t offset, Io io) {
    const std::int64_t saved = _lseeki64(h, 0, SEEK_CUR);
    if (saved < 0 || _lseeki64(h, offset, SEEK_SET) < 0)
        return -1;
    const std::int64_t done = io();
    _lseeki64(h, saved, SEEK_SET);
    return done;
}

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which older headers lack.
constexpr DWORD high_resolution_timer = 0x00000002;

class Win32Os final : public Os {
  public:
    OpenResult open(const OpenRequest& r) override {
        HeldFile held;
        return open_file(mechanism, r, held);
    }

    int close(int h) override { return _close(h); }

    std::int64_t read(int h, void* b, std::size_t n) override { return _read(h, b, chunk(n)); }
    std::int64_t write(int h, const void* b, std::size_t n) override {
        return _write(h, b, chunk(n));
    }
    std::int64_t seek(int h, std::int64_t o, int w) override { return _lseeki64(h, o, w); }

    // Through the run-time rather than ReadFile with an OVERLAPPED offset: on a
    // synchronous handle that moves the file pointer as well, and the
    // run-time's own view of the position would go stale.
    std::int64_t read_at(int h, void* b, std::size_t n, std::int64_t o) override {
        return at_offset(h, o, [&] { return _read(h, b, chunk(n)); });
    }
    std::int64_t write_at(int h, const void* b, std::size_t n, std::int64_t o) override {
        return at_offset(h, o, [&] { return _write(h, b, chunk(n)); });
    }
    std::int64_t length(int h) override { return _filelengthi64(h); }
    int resize(int h, std::int64_t n) override { return _chsize_s(h, n) == 0 ? 0 : -1; }
    FileId identity(int h) override { return file_id(os_handle(h)); }

    // The share modes are the server's on a network drive too: what a user
    // learns is the file system and whether the drive is one.
    int file_system(int h, FileSystemFacts& facts) override {
        wchar_t name[MAX_PATH + 1] = {};
        DWORD serial = 0;
        if (!GetVolumeInformationByHandleW(os_handle(h), nullptr, 0, &serial, nullptr, nullptr,
                                           name, MAX_PATH + 1))
            return errno_of(GetLastError());
        facts.device = serial;
        facts.name = name[0] != L'\0' ? utf8_of(name) : "unknown";
        std::string path;
        if (held_path(h, path) == 0) {
            // The root of a UNC path is \\server\share\, of any other X:\.
            std::wstring root = wide_path(path.c_str());
            if (root.starts_with(L"\\\\")) {
                const std::size_t share = root.find(L'\\', 2);
                const std::size_t end =
                    share == std::wstring::npos ? share : root.find(L'\\', share + 1);
                root = end == std::wstring::npos ? root + L"\\" : root.substr(0, end + 1);
            } else if (root.size() >= 2 && root[1] == L':') {
                root = root.substr(0, 2) + L"\\";
            }
            facts.network_drive = GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
        }
        return 0;
    }

    std::FILE* open_stream(int h, const char* mode) override {
        // Some run-times treat a bad mode as an invalid parameter and end the
        // process; the caller expects a null stream instead.
        if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
            return nullptr;
        return _fdopen(h, mode);
    }

    bool exists(const char* path) override { return _waccess(wide_path(path).c_str(), 0) == 0; }
    void pause_ms(int ms) override { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }
    // Sleep counts whole ticks of the system clock (up to 15.6 ms); a
    // waitable timer of high resolution waits for the microseconds asked.
    // Where there is none (before Windows 10 1803), the plain timer waits at
    // least as long, rounded up to the clock's tick.
    void pause_us(std::int64_t us) override {
        if (us <= 0)
            return;
        HANDLE timer =
            CreateWaitableTimerExW(nullptr, nullptr, high_resolution_timer, TIMER_ALL_ACCESS);
        if (timer == nullptr)
            timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
        LARGE_INTEGER due;
        due.QuadPart = -us * 10;  // relative, in units of 100 ns
        if (timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject(timer, INFINITE);
        else
            Sleep(static_cast<DWORD>((us + 999) / 1000));
        if (timer != nullptr)
            CloseHandle(timer);
    }
    void idle() override {}
    int read_key() override { return _getche(); }

    int system_version() override { return 3; }
    // Windows enforces the sharing modes itself.
    std::uint8_t share_status() override { return 0xFF; }

    int open_input(const char* path, int& handle) override {
        int fd = -1;
        const errno_t err = _wsopen_s(&fd, wide_path(path).c_str(),
                                      _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
        return handle_of(err, fd, handle);
    }

    int reached_file(const char* path, FileId& file) override {
        // No data access: no other opener's sharing mode stands in the way.
        Handle h(CreateFileW(wide_path(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h)
            return errno_of(GetLastError());
        file = file_id(h.get());
        return 0;
    }

    int name_info(const char* path, NameInfo& info) override {
        info = {};
        const std::wstring wide = wide_path(path);
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const int error = errno_of(GetLastError());
            return error == ENOENT ? 0 : error;
        }
        info.exists = true;
        // Symbolic links, junctions and mount points alike: the system
        // follows them, so none is a plain name.
        info.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!info.link) {
            Handle file = look_at(wide, false);
            if (file)
                info.file = file_id(file.get());
        }
        return 0;
    }

    int held_path(int h, std::string& path) override {
        // The system's own name for the file, every link resolved by it.
        std::wstring name(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetFinalPathNameByHandleW(os_handle(h), name.data(),
                                                      static_cast<DWORD>(name.size()),
                                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n == 0)
                return errno_of(GetLastError());
            if (n < name.size()) {
                name.resize(n);
                break;
            }
            name.resize(n + 1);
        }
        // Shown to the user, and taken by every call, in the usual forms C:\x
        // and \\server\share\x rather than \\?\C:\x and \\?\UNC\server\share\x.
        const std::wstring_view unc = L"\\\\?\\UNC\\", local = L"\\\\?\\";
        if (name.starts_with(unc))
            name.replace(0, unc.size(), L"\\\\");
        else if (name.starts_with(local))
            name.erase(0, local.size());
        if (name.empty())
            return ENOTSUP;
        path = utf8_of(name.c_str());
        return 0;
    }

    int open_output(const char* path, bool create, int& handle, FileKind& kind) override {
        int fd = -1;
        const std::wstring wide = wide_path(path);
        errno_t err = _wsopen_s(&fd, wide.c_str(),
                                _O_WRONLY | _O_BINARY | _O_NOINHERIT | (create ? _O_CREAT : 0),
                                _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (err != 0 || fd < 0) {
            if (err != EACCES)
                return err != 0 ? err : EIO;
            // The run-time says EACCES for a directory and for a file
            // another program holds as well; the shell's > tells them apart.
            const unsigned long code = _doserrno;
            if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
                return EBUSY;
            const DWORD attributes = GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                return EISDIR;
            return EACCES;
        }
        const DWORD type = GetFileType(os_handle(fd));
        kind = type == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
        fd = keep_above_standard_streams(mechanism, fd);
        if (fd < 0)
            return EMFILE;
        handle = fd;
        return 0;
    }

    int create_new(const char* path, std::uint32_t, int& handle, bool& named) override {
        int fd = -1;
        // Held deny-all while it is written: nobody moves, removes or reads
        // it half-made, which also tells it from a leftover.
        errno_t err = _wsopen_s(&fd, wide_path(path).c_str(),
                                _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYRW,
                                _S_IREAD | _S_IWRITE);
        if (int e = handle_of(err, fd, handle))
            return e;
        named = true;
        return 0;
    }

    int link_new(int, const char*) override { return ENOTSUP; }

    int flush(int h) override { return _commit(h) == 0 ? 0 : errno; }

    // Retried about as long as fsh_open waits (open_retries attempts, a
    // pause before each after the first: about a second) while another
    // program has the file open; then it is busy. A file that no wait
    // would let go of (read-only, a directory) is refused.
    int replace(const char* from, const char* to) override {
        const std::wstring source = wide_path(from), target = wide_path(to);
        for (int attempt = 0; attempt < share::open_retries; ++attempt) {
            if (attempt > 0)
                pause_ms(share::retry_pause_ms);
            if (MoveFileExW(source.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return 0;
            const DWORD code = GetLastError();
            const int error = errno_of(code);
            if (error != EACCES)
                return error;
            if (code == ERROR_ACCESS_DENIED) {
                const DWORD attributes = GetFileAttributesW(target.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
                    return EACCES;
            }
        }
        return EBUSY;
    }

    int move_new(const char* from, const char* to) override {
        if (MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), MOVEFILE_WRITE_THROUGH))
            return 0;
        return errno_of(GetLastError());
    }

    // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
    int flush_directory(const char*) override { return 0; }

    int remove(const char* path) override {
        return _wunlink(wide_path(path).c_str()) == 0 ? 0 : errno;
    }

    // The file is looked at and removed through one handle, so what is
    // removed is what was looked at. Its owner is not asked: the
    // directory's access control decides who may delete it, as for any
    // file there.
    int remove_leftover(const char* path) override { return leftover(path, true); }
    int check_leftover(const char* path) override { return leftover(path, false); }

    // What a killed replacement left at path: removed when remove says so.
    // The open for deletion is the check: a live writer shares no deletion.
    static int leftover(const char* path, bool remove) {
        Handle file = look_at(wide_path(path), true);
        if (!file) {
            switch (const DWORD code = GetLastError()) {
                case ERROR_FILE_NOT_FOUND:
                case ERROR_PATH_NOT_FOUND:
                    return 0;
                // A live writer holds its new file without delete sharing.
                case ERROR_SHARING_VIOLATION:
                case ERROR_LOCK_VIOLATION:
                    return EBUSY;
                // Not the user's to remove: no leftover of theirs.
                case ERROR_ACCESS_DENIED:
                    return EEXIST;
                default:
                    return errno_of(code);
            }
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file.get(), &info))
            return errno_of(GetLastError());
        const DWORD odd = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                          FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE;
        if ((info.dwFileAttributes & odd) != 0 || info.nNumberOfLinks != 1 ||
            GetFileType(file.get()) != FILE_TYPE_DISK)
            return EEXIST;
        if (!remove)
            return 0;
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &gone, sizeof gone)) {
            const DWORD code = GetLastError();
            return code == ERROR_ACCESS_DENIED ? EACCES : errno_of(code);
        }
        return 0;
    }

    int file_info(int h, FileInfo& info) override {
        BY_HANDLE_FILE_INFORMATION fi{};
        if (!GetFileInformationByHandle(os_handle(h), &fi))
            return errno_of(GetLastError());
        info.links = fi.nNumberOfLinks;
        info.mode = 0;
        info.owner = info.group = -1;
        return 0;
    }

    // A new file inherits the directory's access control, as the old one did.
    int may_give(const FileInfo&) override { return 0; }
    int set_attributes(int, const FileInfo&) override { return 0; }
    int copy_extended(int, int) override { return 0; }

    int check_writable(const char* path) override {
        return _waccess(wide_path(path).c_str(), 2) == 0 ? 0 : errno;
    }
    // Windows has no rule for files other users left in shared directories
    // beyond their access control, which the open itself meets: the facts
    // meet no rule, once the name is known to name the held file still.
    int sticky_facts(int handle, const char* path, StickyFacts& facts) override {
        facts = StickyFacts{};
        NameInfo name;
        if (int error = name_info(path, name))
            return error == ENOENT ? ENOENT : error;
        if (!name.exists)
            return ENOENT;
        const FileId held = identity(handle);
        if (!name.link && held.known() && name.file.known() && !(name.file == held))
            return ENOENT;
        return 0;
    }
};

}  // namespace

Os& system_os() {
    static Win32Os os;
    return os;
}

char** utf8_arguments(int argc, char** argv) {
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return argv;
    // Should the system's split differ from the run-time's, keep the latter.
    if (count == argc) {
        texts.clear();
        for (int i = 0; i < count; ++i) texts.push_back(utf8_of(wide[i]));
        pointers.clear();
        for (auto& t : texts) pointers.push_back(t.data());
        pointers.push_back(nullptr);
        argv = pointers.data();
    }
    LocalFree(wide);
    return argv;
}

}  // namespace strbank::os
