// Splitting a child's output into lines, shared by both process runners.
#pragma once

#include <optional>
#include <string>

namespace strbank::test {

// Takes the first complete line off pending, without its LF or CR LF; none
// while pending holds no line end yet.
inline std::optional<std::string> take_line(std::string& pending) {
    auto nl = pending.find('\n');
    if (nl == std::string::npos)
        return std::nullopt;
    std::string line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace strbank::test
