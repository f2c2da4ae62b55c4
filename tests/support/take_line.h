// Splitting a child's output into lines or at a prompt, shared by both
// process runners.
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

// Takes everything up to and including the first marker off pending, bytes
// as they are (line ends too); none while pending holds no marker yet.
inline std::optional<std::string> take_through(std::string& pending, const std::string& marker) {
    auto at = pending.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    std::string text = pending.substr(0, at + marker.size());
    pending.erase(0, at + marker.size());
    return text;
}

}  // namespace strbank::test
