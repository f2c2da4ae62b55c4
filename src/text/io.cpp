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
#else
#include <unistd.h>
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
        dir = ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = dir / ("strbank-text-" + random_suffix() + ".txt");
        if (fs::exists(path))
            continue;
        write_file_whole(path, text);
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
