#include "escape/record_quote.h"

#include <cstdint>

#include "escape/escape_rules.h"

namespace strbank::escape {

void append_quoted(std::string& out, std::string_view bytes, std::span<const std::string> high) {
    out += '"';
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && !high.empty() && !high[b - 0x80u].empty())
            out += high[b - 0x80u];
        else
            put_escaped(b, [&out](char c) { out += c; });
    }
    out += '"';
}

namespace {

// The decoder; with find_nul it also notes where the first NUL came from,
// which costs the common case a test per byte, so it runs only when a NUL
// is there to be found.
template <bool find_nul>
Decoded decode(std::string_view text, std::size_t start, std::string& out, const HighRun& high) {
    Decoded d;
    std::size_t i = start + 1;  // past the opening quote
    std::size_t token = i;      // where the escape or byte being decoded begins
    auto put = [&](std::uint32_t v) {
        const auto b = static_cast<unsigned char>(v & 0xFFu);
        if constexpr (find_nul) {
            if (b == 0 && d.nul_at == std::string_view::npos)
                d.nul_at = token;
        }
        out += static_cast<char>(b);
    };
    const char* const data = text.data();
    const std::size_t size = text.size();
    const bool has_high = static_cast<bool>(high);
    while (i < size) {
        // Most of a text is bytes that stand for themselves: a run of them
        // goes out in one append. A NUL among them is found by the caller's
        // second pass, which takes this path only for its first byte.
        if constexpr (!find_nul) {
            const std::size_t run = find_quote_or_backslash(text, i, has_high);
            if (run != i) {
                out.append(data + i, run - i);
                i = run;
                if (i == size)
                    break;
            }
        }
        if constexpr (find_nul)
            token = i;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            d.end = i + 1;
            return d;
        }
        if (c >= 0x80 && high) {
            std::size_t run_end = i;
            while (run_end < text.size() && static_cast<unsigned char>(text[run_end]) >= 0x80)
                ++run_end;
            const std::ptrdiff_t bad = high(text.substr(i, run_end - i), out);
            if (bad >= 0) {
                d.error_at = i + static_cast<std::size_t>(bad);
                d.error = "does not fit";
                return d;
            }
            i = run_end;
            continue;
        }
        if (c != '\\') {
            put(c);
            ++i;
            continue;
        }
        ++i;
        if (i == text.size())
            break;
        const char e = text[i];
        if (is_octal(static_cast<unsigned char>(e))) {
            // Up to three octal digits; the low 8 bits are the byte.
            std::uint32_t value = 0;
            for (int n = 0;
                 n < 3 && i < text.size() && is_octal(static_cast<unsigned char>(text[i]));
                 ++n, ++i)
                value = value * 8 + static_cast<std::uint32_t>(text[i] - '0');
            put(value);
        } else if (e == 'x' || e == 'X') {
            ++i;
            std::uint32_t value = 0;
            for (int n = 0;
                 n < 2 && i < text.size() && hex_value(static_cast<unsigned char>(text[i])) >= 0;
                 ++n, ++i)
                value = value * 16 +
                        static_cast<std::uint32_t>(hex_value(static_cast<unsigned char>(text[i])));
            put(value);
        } else if (static_cast<unsigned char>(e) >= 0x80 && high) {
            continue;  // an escaped character from 0x80 up is taken as written, through the code
                       // page
        } else {
            put(simple_escape(static_cast<unsigned char>(e)));
            ++i;
        }
    }
    d.error_at = text.size();
    d.error = "no closing quote";
    return d;
}

}  // namespace

Decoded decode_quoted(std::string_view text, std::size_t start, std::string& out,
                      const HighRun& high) {
    const std::size_t before = out.size();
    Decoded d = decode<false>(text, start, out, high);
    if (d.error == nullptr && out.find('\0', before) != std::string::npos) {
        out.resize(before);
        d = decode<true>(text, start, out, high);
    }
    return d;
}

}  // namespace strbank::escape
