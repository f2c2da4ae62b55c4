// A fresh directory for one test, removed with everything in it afterwards.
// On POSIX each test process has a folder of its own under the system's
// temporary folder, which is its TMPDIR and holds its TempDirs; it goes when
// the process ends.
#pragma once

#include <filesystem>
#include <string>

namespace strbank::test {

// The folder TempDirs are made in: the process's own (POSIX), or the
// system's temporary folder.
const std::filesystem::path& temp_folder();

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The full name of a file in the directory, as text.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Whole-file helpers for fixtures and checks; bytes are kept as they are.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace strbank::test
