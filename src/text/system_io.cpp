#include "text/system_io.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "share/os.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace strbank::text {

namespace {

std::string system_message(const std::string& name, int error) {
    return name + ": " + std::strerror(error);
}

void read_stream(std::FILE* f, const std::string& name, std::string& text) {
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    if (std::ferror(f))
        throw Failure(system_message(name, errno));
}

}  // namespace

void use_binary_streams() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

std::string read_input(const std::string& name) {
    if (name == "-") {
        std::string text;
        read_stream(stdin, "standard input", text);
        return text;
    }
    auto& sys = os::current();
    int handle = -1;
    if (int e = sys.open_input(name.c_str(), handle))
        throw Failure(system_message(name, e));
    std::string text;
    // A file's size known, its text is read without growing the string
    // (each growth copies it, and the old copy adds to the peak memory).
    if (const std::int64_t size = sys.length(handle); size > 0) {
        text.reserve(static_cast<std::size_t>(size) + 1);
        prefer_huge_pages(text);
    }
    char buffer[1 << 16];
    int error = 0;
    while (true) {
        const std::int64_t got = sys.read(handle, buffer, sizeof buffer);
        if (got <= 0) {
            error = got < 0 ? (errno != 0 ? errno : EIO) : 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    sys.close(handle);
    if (error != 0)
        throw Failure(system_message(name, error));
    return text;
}

void write_stdout(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw Failure(system_message("standard output", errno));
}

void put_stdout(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        throw Failure(system_message("standard output", errno));
}

namespace {

// Which file standard output is, when it is one: nullopt for a pipe, a
// terminal or a closed stream. The shell's descriptor, so asked of the
// system itself rather than through the seam.
std::optional<os::FileId> stdout_file() {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION out;
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &out))
        return std::nullopt;
    return os::FileId{out.dwVolumeSerialNumber,
                      (std::uint64_t{out.nFileIndexHigh} << 32) | out.nFileIndexLow};
#else
    struct stat out;
    if (::fstat(STDOUT_FILENO, &out) != 0) {
        if (errno == EBADF)  // closed: the write itself fails
            return std::nullopt;
        throw Failure(system_message("standard output", errno));
    }
    return os::FileId{static_cast<std::uint64_t>(out.st_dev),
                      static_cast<std::uint64_t>(out.st_ino)};
#endif
}

}  // namespace

bool stdout_is(const std::string& name) {
    // A look that fails says nothing: taken for "not the table", it would
    // let the text be appended to the very table it shows.
    const std::optional<os::FileId> out = stdout_file();
    if (!out)
        return false;
    os::FileId file;
    if (int e = os::current().reached_file(name.c_str(), file)) {
        if (e == ENOENT || e == ENOTDIR)  // the table's open says so
            return false;
        throw Failure(system_message(name, e));
    }
    return *out == file;
}

}  // namespace strbank::text
