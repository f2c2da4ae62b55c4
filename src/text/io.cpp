#include "text/io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#endif

namespace strbank::text {

namespace fs = std::filesystem;

namespace {

std::string system_message(const std::string& name, int error) {
    return name + ": " + std::strerror(error);
}

std::string read_stream(std::FILE* f, const std::string& name) {
    std::string text;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    if (std::ferror(f))
        throw Failure(system_message(name, errno));
    return text;
}

std::string random_suffix() {
    std::random_device device;
    return std::to_string(device() % 1000000000u);
}

}  // namespace

void use_binary_streams() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

std::string read_input(const std::string& name) {
    if (name == "-")
        return read_stream(stdin, "standard input");
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f)
        throw Failure(system_message(name, errno));
    try {
        std::string text = read_stream(f, name);
        std::fclose(f);
        return text;
    } catch (...) {
        std::fclose(f);
        throw;
    }
}

void write_stdout(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw Failure(system_message("standard output", errno));
}

#ifdef _WIN32

void write_file_whole(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".strbank-text-" + random_suffix();
    std::FILE* f = std::fopen(temporary.string().c_str(), "wb");
    if (!f)
        throw Failure(system_message(path.string(), errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int error = errno;
    const bool closed = std::fclose(f) == 0;
    if (!closed && written)
        error = errno;
    std::error_code ec;
    if (written && closed)
        fs::rename(temporary, path, ec);
    if (!written || !closed || ec) {
        fs::remove(temporary);
        throw Failure(ec ? path.string() + ": " + ec.message()
                         : system_message(path.string(), error));
    }
}

#else

namespace {

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file a name stands for once its symbolic links are followed: the link
// is kept and its target replaced. A name that does not exist yet (or a
// link to nothing) gives the name of the file to create.
std::string final_name(const std::string& name) {
    std::string at = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n < 0)
            throw Failure(system_message(name, errno));
        target.resize(static_cast<std::size_t>(n));
        if (!target.empty() && target[0] != '/')
            target = (fs::path(at).parent_path() / target).string();
        at = target;
    }
    throw Failure(system_message(name, ELOOP));
}

int descriptor_named(const std::string& name) {
    if (name == "/dev/stdout")
        return 1;
    if (name == "/dev/stderr")
        return 2;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            name.size() > prefix.size() + 6)
            continue;
        int fd = 0;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9')
                return -1;
            fd = fd * 10 + (name[i] - '0');
        }
        return ::fcntl(fd, F_GETFL) == -1 ? -1 : fd;
    }
    return -1;
}

// Into a device, a FIFO or a terminal as it is: there is no file to replace.
void write_into(const std::string& name, const std::string& text) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(system_message(name, errno));
    const bool written = write_all(fd, text);
    const int error = errno;
    if (::close(fd) != 0 && written)
        throw Failure(system_message(name, errno));
    if (!written)
        throw Failure(system_message(name, error));
}

}  // namespace

void write_file_whole(const fs::path& path, const std::string& text) {
    const std::string name = path.string();
    // /dev/stdout and its kin name a descriptor already open, perhaps for
    // appending: written through it, not replaced.
    if (const int fd = descriptor_named(name); fd >= 0) {
        if (!write_all(fd, text))
            throw Failure(system_message(name, errno));
        return;
    }
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode))
            throw Failure(system_message(name, EISDIR));
        write_into(name, text);
        return;
    }
    const std::string target = final_name(name);
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        throw Failure(system_message(name, errno));
    // A new file renamed over one with other names would part it from them,
    // and writing into it in place could leave it half written on a failure:
    // neither is done silently.
    if (exists && st.st_nlink > 1)
        throw Failure(name + ": has " + std::to_string(st.st_nlink) +
                      " hard links; not written (a new file would part it from them; "
                      "write it with '> " +
                      name + "' to change it in place)");
    const std::string temporary = target + ".strbank-text-" + random_suffix();
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0) {
        const int error = errno;
        // In a directory that takes no new file an existing one can only be
        // written in place, which a failure could leave half written.
        if (exists && (error == EACCES || error == EROFS || error == EPERM))
            throw Failure(name + ": its directory takes no new file (" + std::strerror(error) +
                          "), so it cannot be replaced whole; not written");
        throw Failure(system_message(name, error));
    }
    int error = 0;
    if (exists) {
        // The owner only where allowed; the group alone may still be.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0)
            error = errno;
    }
    if (error == 0 && !write_all(fd, text))
        error = errno;
    // On disk before it takes the name: a crash must not leave an empty file
    // where the old one was.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw Failure(system_message(name, error));
    }
}

#endif

bool stdout_is(const std::string& name) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION out, file;
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &out))
        return false;
    const HANDLE table =
        CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (table == INVALID_HANDLE_VALUE)
        return false;
    const bool got = GetFileInformationByHandle(table, &file) != 0;
    CloseHandle(table);
    return got && out.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
           out.nFileIndexHigh == file.nFileIndexHigh && out.nFileIndexLow == file.nFileIndexLow;
#else
    struct stat out, file;
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(name.c_str(), &file) == 0 &&
           out.st_dev == file.st_dev && out.st_ino == file.st_ino;
#endif
}

void check_reachable(const std::string& name) {
#ifdef _WIN32
    (void)name;
#else
    // The table's own open tells a missing file by its absence, and would
    // take a loop of links for one: the system says what it is.
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 && errno == ELOOP)
        throw Failure(system_message(name, ELOOP));
#endif
}

bool stdin_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

fs::path make_edit_file(const std::string& text) {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec)
        throw Failure("no directory for temporary files: " + ec.message());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = dir / ("strbank-text-" + random_suffix() + ".txt");
        // Only its owner may read it: the table's texts need not be public.
#ifdef _WIN32
        const int fd = ::_open(path.string().c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                               _S_IREAD | _S_IWRITE);
#else
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw Failure(system_message(path.string(), errno));
        }
#ifdef _WIN32
        const bool written = ::_write(fd, text.data(), static_cast<unsigned>(text.size())) ==
                             static_cast<int>(text.size());
        const int error = errno;
        const bool closed = ::_close(fd) == 0;
#else
        const bool written = write_all(fd, text);
        const int error = errno;
        const bool closed = ::close(fd) == 0;
#endif
        if (!written || !closed) {
            const int e = written ? errno : error;
            fs::remove(path, ec);
            throw Failure(system_message(path.string(), e));
        }
        return path;
    }
    throw Failure(dir.string() + ": cannot make a file for the editor");
}

int run_editor(const std::string& command, const fs::path& path) {
    // Through the shell, so VISUAL="code --wait" works as it does for git.
#ifdef _WIN32
    const std::string line = command + " \"" + path.string() + "\"";
#else
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string line = command + " " + quoted;
#endif
    std::fflush(nullptr);
    const int status = std::system(line.c_str());
#ifdef _WIN32
    return status;
#else
    if (status == -1 || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
#endif
}

}  // namespace strbank::text
