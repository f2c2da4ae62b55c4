#include "text/output_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "share/os.h"
#include "table/replace_file.h"
#include "text/number.h"
#include "text/report.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace strbank::text {

namespace fs = std::filesystem;

namespace {

std::string system_message(const std::string& name, int error) {
    return name + ": " + std::strerror(error);
}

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
void write_into(int handle, const std::string& name, const Produce& produce) {
    auto& sys = os::current();
    int error = 0;
    try {
        produce([&](std::string_view text) {
            while (!text.empty() && error == 0) {
                const std::int64_t put = sys.write(handle, text.data(), text.size());
                if (put <= 0)
                    error = put == 0 ? EIO : errno;
                else
                    text.remove_prefix(static_cast<std::size_t>(put));
            }
        });
    } catch (...) {
        sys.close(handle);
        throw;
    }
    if (sys.close(handle) != 0 && error == 0)
        error = errno;
    if (error != 0)
        throw Failure(system_message(name, error));
}

Produce whole(const std::string& text) {
    return [&text](const PieceSink& put) { put(text); };
}

}  // namespace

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
    write_file_whole(seam_path(name), whole(text));
}

void write_file_whole(const fs::path& path, const std::string& text) {
    write_file_whole(path, whole(text));
}

void write_file_whole(const std::string& name, const Produce& produce) {
    write_file_whole(seam_path(name), produce);
}

void write_file_whole(const fs::path& path, const Produce& produce) {
    auto& sys = os::current();
    const std::string name = seam_name(path);
    const std::string shown = name;
#ifndef _WIN32
    if (const int fd = descriptor_named(name); fd >= 0) {
        int error = 0;
        produce([&](std::string_view text) {
            if (error == 0 && !write_fd(fd, text))
                error = errno;
        });
        if (error != 0)
            throw Failure(system_message(shown, error));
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
        write_into(handle, shown, produce);
        return;
    }
    struct Held {
        int handle;
        ~Held() {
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
    ReplaceOutcome outcome;
    try {
        outcome = replace_file({path, handle,
                                [&hold] {
                                    if (hold.handle > 0)
                                        os::current().close(std::exchange(hold.handle, -1));
                                }},
                               produce);
    } catch (...) {
        // The empty file made for the link goes again: nothing is left.
        if (!made_name.empty())
            sys.remove(made_name.c_str());
        throw;
    }
    if (outcome.directory_error != 0)
        warn_not_durable(shown, outcome.directory_error);
}

}  // namespace strbank::text
