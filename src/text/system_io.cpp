#include "text/system_io.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <utility>

#include "share/os.h"
#include "table/replace_file.h"
#include "text/number.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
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

void read_stream(std::FILE* f, const std::string& name, std::string& text) {
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    if (std::ferror(f))
        throw Failure(system_message(name, errno));
}

#ifdef _WIN32
// Text that is no path (a command line, an environment value) between
// UTF-8 and the wide calls.
std::wstring wide_of(const std::string& text) {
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
#endif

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

void prefer_huge_pages(std::string& text) {
#ifdef MADV_HUGEPAGE
    // Only the whole huge pages inside the buffer; the advice is a hint, and
    // its failure changes nothing.
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + text.capacity()) & ~(huge - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)text;
#endif
}

void give_back_pages(char* data, std::size_t size) {
#ifdef MADV_DONTNEED
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0)
        return;
    const auto page = static_cast<std::uintptr_t>(page_size);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + size) & ~(page - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)data;
    (void)size;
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

namespace {

#ifndef _WIN32
bool write_fd(int fd, std::string_view text) {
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

// /dev/stdout and its kin name a descriptor already open, perhaps for
// appending: written through it, not replaced.
int descriptor_named(const std::string& name) {
    if (name == "/dev/stdout")
        return 1;
    if (name == "/dev/stderr")
        return 2;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!name.starts_with(prefix))
            continue;
        const auto fd = decimal(std::string_view(name).substr(prefix.size()), 6);
        if (!fd)
            return -1;
        return ::fcntl(*fd, F_GETFL) == -1 ? -1 : *fd;
    }
    return -1;
}
#endif

// Into a device, a FIFO or a terminal as it is: there is no file to replace.
void write_into(int handle, const std::string& name, std::string_view text) {
    auto& sys = os::current();
    int error = 0;
    while (!text.empty() && error == 0) {
        const std::int64_t put = sys.write(handle, text.data(), text.size());
        if (put <= 0)
            error = put == 0 ? EIO : errno;
        else
            text.remove_prefix(static_cast<std::size_t>(put));
    }
    if (sys.close(handle) != 0 && error == 0)
        error = errno;
    if (error != 0)
        throw Failure(system_message(name, error));
}

}  // namespace

const char* environment(const char* name) {
#ifdef _WIN32
    // Kept until the process ends, as getenv's own strings are.
    static std::map<std::string, std::string> values;
    const wchar_t* value = ::_wgetenv(wide_of(name).c_str());
    if (value == nullptr)
        return nullptr;
    std::string& kept = values[name];
    kept = utf8_of(value);
    return kept.c_str();
#else
    return std::getenv(name);
#endif
}

void warn_not_durable(const std::string& name, int error) {
    say("warning: " + name + ": replaced, but its directory could not be flushed to disk (" +
        std::strerror(error) + "); the change may not survive a crash");
}

void replace_table(TableFile& file, const TableContents& contents) {
    const fs::path path = file.path();
    const Replaced replaced = file.replace(contents);
    if (!replaced.durable())
        warn_not_durable(seam_name(path), replaced.directory_error);
}

void write_file_whole(const std::string& name, const std::string& text) {
    write_file_whole(seam_path(name), text);
}

void write_file_whole(const fs::path& path, const std::string& text) {
    auto& sys = os::current();
    const std::string name = seam_name(path);
    const std::string shown = name;
#ifndef _WIN32
    if (const int fd = descriptor_named(name); fd >= 0) {
        if (!write_fd(fd, text))
            throw Failure(system_message(shown, errno));
        return;
    }
#endif
    // Opened as the shell's > opens it: the system's lookup, its link
    // protections and its permission check decide, not ours.
    int handle = -1;
    os::FileKind kind = os::FileKind::regular;
    int error = sys.open_output(name.c_str(), false, handle, kind);
    // A link to a name not yet there makes the file it names, as > does;
    // the system decides whether it may be followed.
    bool made = false;
    if (os::NameInfo link; error == ENOENT && sys.name_info(name.c_str(), link) == 0 && link.link) {
        error = sys.open_output(name.c_str(), true, handle, kind);
        made = error == 0;
    }
    if (error != 0 && error != ENOENT)
        throw Failure(system_message(shown, error));
    if (handle > 0 && kind != os::FileKind::regular) {
        write_into(handle, shown, text);
        return;
    }
    struct Hold {
        int handle;
        ~Hold() {
            if (handle > 0)
                os::current().close(handle);
        }
    } hold{handle};
    if (handle > 0) {
        os::FileInfo info;
        // A new file renamed over one with other names would part it from
        // them, and writing into it in place could leave it half written on
        // a failure: neither is done silently.
        if (sys.file_info(handle, info) == 0 && info.links > 1)
            throw Failure(shown + ": has " + std::to_string(info.links) +
                          " hard links; not written (a new file would part it from them; "
                          "write it with '> " +
                          shown + "' to change it in place)");
    }
    std::string made_name;
    if (made && sys.held_path(handle, made_name) != 0)
        made_name.clear();
    const std::string_view pieces[] = {text};
    ReplaceOutcome outcome;
    try {
        outcome = replace_file({path, handle,
                                [&hold] {
                                    if (hold.handle > 0)
                                        os::current().close(std::exchange(hold.handle, -1));
                                }},
                               pieces);
    } catch (...) {
        // The empty file made for the link goes again: nothing is left.
        if (!made_name.empty())
            sys.remove(made_name.c_str());
        throw;
    }
    if (outcome.directory_error != 0)
        warn_not_durable(shown, outcome.directory_error);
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
    const std::string_view pieces[] = {text};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = dir / ("strbank-text-" + random_suffix() + ".txt");
        // Only its owner may read it: the table's texts need not be public.
        // Made whole through the one replacement, it never takes a name
        // another user planted in the shared directory.
        if (os::NameInfo taken;
            os::current().name_info(seam_name(path).c_str(), taken) == 0 && taken.exists)
            continue;
        try {
            replace_file({.path = path, .held = -1, .let_go = {}, .new_mode = 0600}, pieces);
        } catch (const TableError& e) {
            if (e.code() == std::errc::file_exists)
                continue;
            throw Failure(e.what());
        }
        return path;
    }
    throw Failure(seam_name(dir) + ": cannot make a file for the editor");
}

int run_editor(const std::string& command, const fs::path& path) {
    // Through the shell, so VISUAL="code --wait" works as it does for git.
#ifdef _WIN32
    // cmd /c drops the first and the last quote of a line that begins with
    // one ("C:\Program Files\..." "FILE"): the quotes around it are those.
    const std::string line = "\"" + command + " \"" + seam_name(path) + "\"\"";
#else
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string line = command + " " + quoted;
#endif
    std::fflush(nullptr);
#ifdef _WIN32
    // Wide, so that names outside the ANSI code page reach the editor.
    const int status = ::_wsystem(wide_of(line).c_str());
#else
    const int status = std::system(line.c_str());
#endif
#ifdef _WIN32
    return status;
#else
    if (status == -1 || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
#endif
}

}  // namespace strbank::text
