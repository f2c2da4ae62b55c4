/*
 * Makes the table files the benchmarks work on and does the plain system calls their results are
 * compared with. No descriptor outlives a successful call, so each call pays for its own open and
 * close. The single reads and writes and the length query report failure by value, cheap to check
 * inside a timed loop, while the other functions throw. A benchmark makes its ScratchDir first and
 * keeps it in scope, because the tables disappear with it.
 */
#include "raw_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace strbank::bench {

std::int64_t bare_read(const char* path, void* buffer, std::size_t length, std::int64_t offset) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Near the end of the file this returns fewer bytes than asked, so callers compare the result
    // with length.
    auto got = ::pread(fd, buffer, length, offset);
    ::close(fd);
    return got;
}

std::int64_t bare_write(const char* path, const void* buffer, std::size_t length,
                        std::int64_t offset) {
    // Without O_CREAT a missing file gives -1. A write past the end extends the file, which the
    // append baseline relies on.
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    auto put = ::pwrite(fd, buffer, length, offset);
    ::close(fd);
    return put;
}

void resize_file(const std::string& path, std::int64_t length) {
    if (::truncate(path.c_str(), length) != 0)
        throw std::runtime_error("cannot resize " + path);
}

std::int64_t file_length(const std::string& path) {
    struct stat st;
    // An empty file gives 0, so -1 is unambiguous.
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

void write_table(const std::string& path, int record_length, int count, const std::string& text) {
    auto length = static_cast<std::size_t>(record_length);
    // The length is stored in one byte, so record_length must not exceed 255; a length of 100
    // gives the header FF FF 64.
    std::vector<unsigned char> bytes{0xFF, 0xFF, static_cast<unsigned char>(record_length)};
    std::vector<unsigned char> record(length, 0);
    // Stopping one short keeps the last byte zero: a record of 100 bytes takes at most 99 of text.
    for (std::size_t i = 0; i < text.size() && i + 1 < length; ++i) {
        record[i] = static_cast<unsigned char>(text[i]);
    }
    for (int i = 0; i < count; ++i) bytes.insert(bytes.end(), record.begin(), record.end());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    auto put = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (put != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("short write " + path);
}

void bare_replace(const std::string& path, const std::string& scratch, const std::string& bytes) {
    int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0)
        throw std::runtime_error("cannot write " + scratch);
    ::close(fd);
    // Replaces the target in one step, provided both paths lie on the same file system.
    if (::rename(scratch.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename " + scratch);
    // A bare name is in the working directory.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string directory = parent.empty() ? std::string(1, '.') : parent.string();
    // The rename changes the directory, so it takes an fsync of the directory to make the new
    // entry durable.
    int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

ScratchDir::ScratchDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/strbank-bench-XXXXXX";
    // mkdtemp overwrites the six X's in place, so base holds the real name only afterwards.
    if (::mkdtemp(base.data()) == nullptr)
        throw std::runtime_error("cannot make " + base);
    path_ = base;
}

ScratchDir::~ScratchDir() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace strbank::bench
