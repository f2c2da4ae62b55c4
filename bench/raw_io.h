// Bare POSIX file access for the baselines and fixtures of the benchmarks:
// the fastest way to do what the store does, with no sharing and no retries.
// The definitions live apart because <fcntl.h> clashes with the store's DOS
// flag names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace strbank::bench {

// One open, pread and close; the bytes read, or -1.
std::int64_t bare_read(const char* path, void* buffer, std::size_t length, std::int64_t offset);
// One open, pwrite and close; the bytes written, or -1.
std::int64_t bare_write(const char* path, const void* buffer, std::size_t length,
                        std::int64_t offset);
// Cuts or extends the file to length bytes.
void resize_file(const std::string& path, std::int64_t length);
std::int64_t file_length(const std::string& path);

// Writes a headed table of count records of record_length bytes, each
// holding text (cut to record_length - 1) and zero fill.
void write_table(const std::string& path, int record_length, int count, const std::string& text);

// Writes bytes to scratch, fsyncs it, renames it over path and fsyncs the
// directory: the bare form of a durable whole-file replacement.
void bare_replace(const std::string& path, const std::string& scratch, const std::string& bytes);

// A scratch directory under the system's temporary directory, removed with
// its contents at the end. Short, so that table paths stay within 80 characters.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace strbank::bench
