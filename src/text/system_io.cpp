#include "text/system_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
#ifdef _WIN32
    std::FILE* f = ::_wfopen(seam_path(name).c_str(), L"rb");
#else
    std::FILE* f = std::fopen(name.c_str(), "rb");
#endif
    if (!f)
        throw Failure(system_message(name, errno));
    try {
        std::string text;
        // A file's size known, its text is read without growing the string
        // (each growth copies it, and the old copy adds to the peak memory).
        if (std::fseek(f, 0, SEEK_END) == 0) {
            const long size = std::ftell(f);
            if (size > 0) {
                text.reserve(static_cast<std::size_t>(size) + 1);
                prefer_huge_pages(text);
            }
            std::rewind(f);
        }
        read_stream(f, name, text);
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

void put_stdout(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        throw Failure(system_message("standard output", errno));
}

bool stdout_is(const std::string& name) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION out, file;
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &out))
        return false;
    const HANDLE table = CreateFileW(seam_path(name).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (table == INVALID_HANDLE_VALUE)
        return false;
    const bool got = GetFileInformationByHandle(table, &file) != 0;
    CloseHandle(table);
    return got && out.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
           out.nFileIndexHigh == file.nFileIndexHigh && out.nFileIndexLow == file.nFileIndexLow;
#else
    // A look that fails says nothing: taken for "not the table", it would
    // let the text be appended to the very table it shows.
    struct stat out, file;
    if (::fstat(STDOUT_FILENO, &out) != 0) {
        if (errno == EBADF)  // closed: the write itself fails
            return false;
        throw Failure(system_message("standard output", errno));
    }
    if (::stat(name.c_str(), &file) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)  // the table's open says so
            return false;
        throw Failure(system_message(name, errno));
    }
    return out.st_dev == file.st_dev && out.st_ino == file.st_ino;
#endif
}

}  // namespace strbank::text
