// Windows only: text between UTF-8, which every name and text of the
// programs and the seam is in, and the UTF-16 of the system's wide calls.
// Written once here for the seam, the programs' command lines and their
// environment. A string that is no valid UTF-8 comes out with U+FFFD in
// place of each bad byte.
#pragma once

#ifdef _WIN32
#include <string>
#include <string_view>

namespace strbank::os {

std::wstring wide_of(std::string_view utf8);
// A NUL-terminated wide string, up to its NUL.
std::string utf8_of(const wchar_t* wide);

}  // namespace strbank::os
#endif
