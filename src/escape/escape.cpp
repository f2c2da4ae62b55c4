#include "escape/escape.h"

#include <cstdint>

void print_quoted(std::FILE* stream, const char* text) {
    std::fputc('"', stream);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char b = *p;
        if (b >= 0x20 && b <= 0x7E) {
            if (b == '"' || b == '\\')
                std::fputc('\\', stream);
            std::fputc(b, stream);
            continue;
        }
        // 0x07 to 0x0D have letters; every other byte is written in hexadecimal.
        static const char letters[] = "abtnvfr";
        std::fputc('\\', stream);
        if (b >= 0x07 && b <= 0x0D)
            std::fputc(letters[b - 0x07], stream);
        else
            std::fprintf(stream, "x%02x", static_cast<unsigned>(b));
    }
    std::fputc('"', stream);
}

namespace {

enum class State { normal, escape, octal, hex };

bool is_octal(unsigned char c) {
    return c >= '0' && c <= '7';
}

// Hex digits are plain ASCII only; bytes above 0x7F never count, whatever the locale says.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char simple_escape(unsigned char c) {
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
            return static_cast<char>(c);  // any other escaped byte stands for itself
    }
}

}  // namespace

void escape_decode(const char* source, char* destination) {
    State state = State::normal;
    // The digits held so far, kept as their value: three octal digits reach
    // at most 0777, so 32 bits never overflow; only the low 8 bits are written.
    std::uint32_t value = 0;
    int digits = 0;
    auto put = [&destination](std::uint32_t v) {
        *destination++ = static_cast<char>(static_cast<unsigned char>(v & 0xFFu));
    };

    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(source); *p != 0;) {
        const unsigned char c = *p;
        switch (state) {
            case State::normal:
                if (c == '\\')
                    state = State::escape;
                else
                    put(c);
                ++p;
                break;
            case State::escape:
                if (is_octal(c)) {
                    value = static_cast<std::uint32_t>(c - '0');
                    digits = 1;
                    state = State::octal;
                } else if (c == 'x' || c == 'X') {
                    value = 0;
                    digits = 0;
                    state = State::hex;
                } else {
                    put(static_cast<unsigned char>(simple_escape(c)));
                    state = State::normal;
                }
                ++p;
                break;
            case State::octal:
                if (is_octal(c) && digits < 3) {
                    value = value * 8 + static_cast<std::uint32_t>(c - '0');
                    ++digits;
                    ++p;
                } else {
                    put(value);  // the byte is given back to the normal state
                    state = State::normal;
                }
                break;
            case State::hex:
                if (hex_value(c) >= 0 && digits < 2) {
                    value = value * 16 + static_cast<std::uint32_t>(hex_value(c));
                    ++digits;
                    ++p;
                } else {
                    put(value);
                    state = State::normal;
                }
                break;
        }
    }
    // A pending number is written; a lone trailing backslash is dropped.
    if (state == State::octal || state == State::hex)
        put(value);
    *destination = '\0';
}
