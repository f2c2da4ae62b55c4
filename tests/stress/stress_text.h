// The texts that the stress workers write, and the lines of their logs.
//
// A text names its writer, its sequence number and the record it was meant
// for, carries some filler so that lengths differ, and ends with a checksum
// over everything before it: "w03 s000017 r00042 fillerfiller c1a2b3c4d".
// Only letters, digits and blanks occur, so the program shows it unescaped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace strbank::stress {

inline constexpr int record_length = 100;  // of the table the test creates
inline constexpr int initial_records = 16;

inline std::uint32_t checksum(std::string_view text) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

inline std::string make_text(int writer, long sequence, int record, std::string_view filler) {
    char head[64];
    std::snprintf(head, sizeof head, "w%02d s%06ld r%05d ", writer, sequence, record);
    std::string text = head;
    text += filler;
    char tail[16];
    std::snprintf(tail, sizeof tail, " c%08x", static_cast<unsigned>(checksum(text)));
    return text + tail;
}

struct TextFields {
    int writer = -1;
    long sequence = -1;
    int record = -1;
};

// The fields of a well-formed text whose checksum holds; nothing otherwise.
inline std::optional<TextFields> parse_text(std::string_view text) {
    if (text.size() < 11)
        return std::nullopt;
    std::string_view body = text.substr(0, text.size() - 10);
    std::string_view tail = text.substr(text.size() - 10);
    unsigned sum = 0;
    char extra = 0;
    if (std::sscanf(std::string(tail).c_str(), " c%8x%c", &sum, &extra) != 1)
        return std::nullopt;
    if (sum != checksum(body))
        return std::nullopt;
    TextFields f;
    if (std::sscanf(std::string(body).c_str(), "w%2d s%6ld r%5d ", &f.writer, &f.sequence,
                    &f.record) != 3)
        return std::nullopt;
    return f;
}

}  // namespace strbank::stress
