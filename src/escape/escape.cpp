/*
 * Converts text to and from backslash notation, byte by byte up to the first NUL. print_quoted
 * sends each byte through put_escaped, while escape_decode runs a state machine that gathers up to
 * three octal or two hex digits before it writes their byte. Both draw on the rules in
 * escape_rules.h, so quoted output without its outer quotes decodes back to the same text.
 */
#include "escape/escape.h"

#include <cstdint>

#include "escape/escape_rules.h"

void print_quoted(std::FILE* stream, const char* text) {
    std::fputc('"', stream);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        strbank::escape::put_escaped(*p, [stream](char c) { std::fputc(c, stream); });
    std::fputc('"', stream);
}

namespace {

using strbank::escape::hex_value;
using strbank::escape::is_octal;
using strbank::escape::simple_escape;

enum class State { normal, escape, octal, hex };

}  // namespace

void escape_decode(const char* source, char* destination) {
    State state = State::normal;
    // The digits held so far, kept as their value: three octal digits reach
    // at most 0777, so 32 bits never overflow; only the low 8 bits are written.
    std::uint32_t value = 0;
    int digits = 0;
    // \777 is 511 and is written as 0xFF; \400 is 256 and is written as 0.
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
                    // Zero is also the result when no hex digit follows: \xg writes a NUL, then g.
                    value = 0;
                    digits = 0;
                    state = State::hex;
                } else {
                    put(simple_escape(c));
                    state = State::normal;
                }
                ++p;
                break;
            case State::octal:
                // A fourth digit is ordinary text: \1234 writes octal 123, the letter S, then 4.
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
                    // p stays on c, so a backslash here can open the next escape, as in \x4\x41.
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
