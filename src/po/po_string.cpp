#include "po/po_string.h"

#include <algorithm>
#include <array>

#include "escape/escape_rules.h"

namespace strbank::po {

namespace {

constexpr char letter_for(unsigned char c) {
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

// Python's str.splitlines() ends a line at these, so translate-toolkit
// (and Weblate with it) cannot read them raw in a PO file: they take octal.
constexpr bool splits_lines(unsigned char c) {
    return c >= 0x1C && c <= 0x1E;
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    append_escaped(out, text);
    return out;
}

namespace {

// The bytes a PO string escapes: the quote, the backslash, the controls
// with a C letter, and those that end a line for translate-toolkit. Every
// other control is written raw, as msgcat writes it: translate-toolkit reads
// no octal escape.
constexpr std::array<bool, 256> escaped_bytes = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 0x20; ++c)
        table[c] = letter_for(static_cast<unsigned char>(c)) != 0 ||
                   splits_lines(static_cast<unsigned char>(c));
    table['"'] = table['\\'] = true;
    return table;
}();

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Most bytes stand for themselves: a run of them goes out at once.
        std::size_t run = i;
        while (run < text.size() && !escaped_bytes[static_cast<unsigned char>(text[run])]) ++run;
        out.append(text.data() + i, run - i);
        if (run == text.size())
            break;
        const char ch = text[run];
        const auto c = static_cast<unsigned char>(ch);
        out += '\\';
        if (c == '"' || c == '\\') {
            out += ch;
        } else if (const char letter = letter_for(c)) {
            out += letter;
        } else {
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        }
        i = run + 1;
    }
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

}  // namespace strbank::po
