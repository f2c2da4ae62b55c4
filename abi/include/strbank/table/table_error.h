// What every whole-table function throws, and a file's name in the two
// forms the library uses: the std::filesystem::path callers hold and the
// bytes the OS seam takes (UTF-8 on Windows, the bytes themselves
// elsewhere). std::filesystem's own conversion of a std::string reads the
// ANSI code page on Windows, not UTF-8, so a name given as bytes becomes a
// path through seam_path only.
//
// Errors: TableError is a std::system_error carrying the OS error (code())
// and the path of the file (path()); what() reads "NAME: WHAT", the name as
// the seam takes it. Threads: values only; nothing here is shared.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "../share/export.h"

namespace strbank {

class STRBANK_API TableError : public std::system_error {
  public:
    TableError(std::error_code code, const std::filesystem::path& path, const std::string& what);
    const std::filesystem::path& path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
};

// A path as the OS seam takes it, and the path of a name the seam takes.
inline std::string seam_name(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

inline std::filesystem::path seam_path(const std::string& name) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
    return std::filesystem::path(name);
#endif
}

}  // namespace strbank
