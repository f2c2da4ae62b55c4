#include "po/po_string.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "escape/escape_rules.h"

namespace strbank::po {

namespace {

char letter_for(unsigned char c) {
    switch (c) {
        case '\a':
            return 'a';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        case '\v':
            return 'v';
        default:
            return 0;
    }
}

// The length of the UTF-8 sequence at text[at], 0 when it is malformed
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t sequence_length(std::string_view text, std::size_t at, std::uint32_t* value) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    std::size_t length;
    std::uint32_t v;
    std::uint32_t least;
    if (b0 < 0x80) {
        *value = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, v = b0 & 0x1Fu, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, v = b0 & 0x0Fu, least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, v = b0 & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (b & 0x3Fu);
    }
    if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *value = v;
    return length;
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            out += '\\';
            if (const char letter = letter_for(c)) {
                out += letter;
            } else {
                out += static_cast<char>('0' + (c >> 6));
                out += static_cast<char>('0' + ((c >> 3) & 7));
                out += static_cast<char>('0' + (c & 7));
            }
        } else {
            out += ch;
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view body, std::size_t* bad_column) {
    std::string out;
    out.reserve(body.size());
    if (!unescape_into(body, out, bad_column))
        return std::nullopt;
    return out;
}

bool unescape_into(std::string_view body, std::string& out, std::size_t* bad_column) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            // The run up to the next escape in one go.
            const std::size_t next = std::min(body.find('\\', i), body.size());
            out.append(body.substr(i, next - i));
            i = next - 1;
            continue;
        }
        const std::size_t start = i;
        if (++i == body.size()) {
            *bad_column = start;
            return false;
        }
        const char c = body[i];
        switch (c) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case '\\':
            case '"':
            case '\'':
            case '?':
                out += c;
                break;
            case 'x': {
                // As gettext and C: every hex digit that follows, low 8 bits kept.
                const auto digit = [&](std::size_t k) {
                    return escape::hex_value(static_cast<unsigned char>(body[k]));
                };
                if (i + 1 == body.size() || digit(i + 1) < 0) {
                    *bad_column = start;
                    return false;
                }
                unsigned value = 0;
                while (i + 1 < body.size() && digit(i + 1) >= 0)
                    value = ((value << 4) | static_cast<unsigned>(digit(++i))) & 0xFFF;
                out += static_cast<char>(value & 0xFF);
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    unsigned value = static_cast<unsigned>(c - '0');
                    for (int n = 1;
                         n < 3 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7';
                         ++n)
                        value = value * 8 + static_cast<unsigned>(body[++i] - '0');
                    out += static_cast<char>(value & 0xFF);
                } else {
                    *bad_column = start;
                    return false;
                }
        }
    }
    return true;
}

std::size_t invalid_utf8_at(std::string_view text) {
    std::uint32_t value;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequence_length(text, i, &value);
        if (n == 0)
            return i;
        i += n;
    }
    return std::string_view::npos;
}

std::string code_point_name(std::string_view text, std::size_t at) {
    std::uint32_t value = 0;
    char name[16];
    if (at < text.size() && sequence_length(text, at, &value) != 0)
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(value));
    else
        std::snprintf(name, sizeof name, "byte 0x%02X",
                      at < text.size() ? static_cast<unsigned char>(text[at]) : 0u);
    return name;
}

}  // namespace strbank::po
