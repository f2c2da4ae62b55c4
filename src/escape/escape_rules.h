// The rules of the escape notation, written once for the NUL-terminated
// codec (escape.cpp) and the length-aware one for whole records
// (record_quote.cpp). Internal to the library.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strbank::escape {

inline constexpr std::uint64_t byte_ones = 0x0101010101010101u;
inline constexpr std::uint64_t byte_tops = 0x8080808080808080u;

// The zero bytes of a word, each marked by its top bit: the first is exact,
// those above it may be false (a borrow runs on). A byte of word equal to c
// is a zero byte of word ^ (c * byte_ones).
constexpr std::uint64_t zero_byte_marks(std::uint64_t v) {
    return (v - byte_ones) & ~v & byte_tops;
}

// The offset of the first double quote or backslash in text from i on (with
// high, also of the first byte from 0x80 up); text.size() when there is none,
// also for an i past its end. Eight bytes at a time: the bytes between are
// most of any quoted text.
inline std::size_t find_quote_or_backslash(std::string_view text, std::size_t i, bool high) {
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        std::uint64_t found =
            zero_byte_marks(word ^ (byte_ones * '"')) | zero_byte_marks(word ^ (byte_ones * '\\'));
        if (high)
            found |= word & byte_tops;
        if (found != 0)
            break;
        i += 8;
    }
    while (i < text.size() && text[i] != '"' && text[i] != '\\' &&
           (!high || static_cast<unsigned char>(text[i]) < 0x80))
        ++i;
    return i < text.size() ? i : text.size();
}

// The offset of the first byte from i on that the quoted form does not
// show as itself (any but printable ASCII other than a quote and a
// backslash); text.size() when there is none. Sixteen bytes at a time where
// the processor has the instructions for it, else eight.
inline std::size_t plain_run_end(std::string_view text, std::size_t i) {
    const char* s = text.data();
    const std::size_t n = text.size();
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x20 - 1);
    const __m128i above = _mm_set1_epi8(0x7F);
    const __m128i quote_mark = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (i + 16 <= n) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Compared as signed bytes, so those from 0x80 up fall below the space.
        const __m128i printable =
            _mm_and_si128(_mm_cmpgt_epi8(block, below), _mm_cmplt_epi8(block, above));
        const __m128i named =
            _mm_or_si128(_mm_cmpeq_epi8(block, quote_mark), _mm_cmpeq_epi8(block, backslash));
        const auto marks = static_cast<unsigned>(
                               _mm_movemask_epi8(_mm_andnot_si128(printable, _mm_set1_epi8(-1)))) |
                           static_cast<unsigned>(_mm_movemask_epi8(named));
        if (marks != 0)
            return i + static_cast<std::size_t>(std::countr_zero(marks));
        i += 16;
    }
#endif
    while (i < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b > 0x7E || b == '"' || b == '\\')
            return i;
        ++i;
    }
    return n;
}

// Writes the quoted form of one byte through put(char): printable ASCII as
// itself (a quote and a backslash after a backslash), 0x07 to 0x0D as their
// letters, every other byte as \x and two lowercase hexadecimal digits.
template <typename Put>
void put_escaped(unsigned char b, Put put) {
    if (b >= 0x20 && b <= 0x7E) {
        if (b == '"' || b == '\\')
            put('\\');
        put(static_cast<char>(b));
        return;
    }
    put('\\');
    if (b >= 0x07 && b <= 0x0D) {
        put("abtnvfr"[b - 0x07]);
        return;
    }
    constexpr char hex_digits[] = "0123456789abcdef";
    put('x');
    put(hex_digits[b >> 4]);
    put(hex_digits[b & 0x0F]);
}

constexpr bool is_octal(unsigned char c) {
    return c >= '0' && c <= '7';
}

// Hex digits are plain ASCII only; bytes above 0x7F never count, whatever the
// locale says. -1 for anything else.
constexpr int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte a backslash and c stand for, when c is neither a digit of an
// octal or hexadecimal escape: the letters of the control bytes, and any
// other byte for itself.
constexpr unsigned char simple_escape(unsigned char c) {
    switch (c) {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        default:
            return c;
    }
}

}  // namespace strbank::escape
