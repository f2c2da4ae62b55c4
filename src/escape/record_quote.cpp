#include "escape/record_quote.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "escape/escape_rules.h"

namespace strbank::escape {

void append_quoted(std::string& out, std::string_view bytes, std::span<const std::string> high) {
    if (!high.empty()) {
        out += '"';
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (b >= 0x80 && !high[b - 0x80u].empty())
                out += high[b - 0x80u];
            else
                put_escaped(b, [&out](char c) { out += c; });
        }
        out += '"';
        return;
    }
    static const QuoteForms plain;
    const std::size_t before = out.size();
    out.resize(before + QuoteForms::max_quoted(bytes.size()));
    const char* end = plain.quote(out.data() + before, bytes);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

QuoteForms::QuoteForms(std::span<const std::string> high) {
    for (unsigned b = 0; b < 256; ++b) {
        char form[4] = {};
        std::size_t n = 0;
        const std::string* own =
            b >= 0x80 && !high.empty() && !high[b - 0x80u].empty() ? &high[b - 0x80u] : nullptr;
        if (own != nullptr) {
            if (own->size() > sizeof form)
                throw std::invalid_argument("a quoted form is longer than 4 bytes");
            own->copy(form, own->size());
            n = own->size();
        } else {
            put_escaped(static_cast<unsigned char>(b), [&](char c) { form[n++] = c; });
        }
        std::memcpy(&forms_[b], form, sizeof form);
        lengths_[b] = static_cast<std::uint8_t>(n);
    }
}

namespace {

// The bytes of x that need escaping (any but printable ASCII other than a
// quote and a backslash), each marked by its top bit. Marks above the first
// may be false (a borrow or carry runs on), the first is exact: so a word
// with no mark is copied as it is, and one with marks up to its first.
std::uint64_t special_marks(std::uint64_t x) {
    constexpr std::uint64_t ones = byte_ones;
    const std::uint64_t below_space = (x - ones * 0x20) & ~x & byte_tops;
    const std::uint64_t from_delete = ((x + ones) | x) & byte_tops;  // 0x7F and up
    return below_space | from_delete | zero_byte_marks(x ^ (ones * '"')) |
           zero_byte_marks(x ^ (ones * '\\'));
}

}  // namespace

template <bool to_nul>
char* QuoteForms::quote_up_to(char* out, std::string_view bytes, std::size_t& quoted) const {
    *out++ = '"';
    const char* s = bytes.data();
    const std::size_t n = bytes.size();
    // Every form is copied as a whole word; the next one writes over what
    // lies past its length.
    auto put = [&](char c) {
        const auto b = static_cast<unsigned char>(c);
        std::memcpy(out, &forms_[b], sizeof forms_[b]);
        out += lengths_[b];
    };
    auto finish = [&](std::size_t end) {
        quoted = end;
        *out++ = '"';
        return out;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor has the instructions
    // for it: the same as below, with exact marks.
    const __m128i below = _mm_set1_epi8(0x20 - 1);
    const __m128i above = _mm_set1_epi8(0x7F);
    const __m128i quote_mark = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (i + 16 <= n) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
        // Compared as signed bytes, so those from 0x80 up fall below the space.
        const __m128i printable =
            _mm_and_si128(_mm_cmpgt_epi8(block, below), _mm_cmplt_epi8(block, above));
        const __m128i named =
            _mm_or_si128(_mm_cmpeq_epi8(block, quote_mark), _mm_cmpeq_epi8(block, backslash));
        const auto marks = static_cast<unsigned>(
                               _mm_movemask_epi8(_mm_andnot_si128(printable, _mm_set1_epi8(-1)))) |
                           static_cast<unsigned>(_mm_movemask_epi8(named));
        if (marks == 0) {
            out += 16;
            i += 16;
            continue;
        }
        const auto plain = static_cast<std::size_t>(std::countr_zero(marks));
        out += plain;
        i += plain;
        if (to_nul && s[i] == '\0')
            return finish(i);
        put(s[i++]);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, sizeof word);
            // The whole word goes out; what follows the first byte that
            // needs escaping is written over.
            std::memcpy(out, &word, sizeof word);
            const std::uint64_t marks = special_marks(word);
            if (marks == 0) {
                out += sizeof word;
                i += sizeof word;
                continue;
            }
            const auto plain = static_cast<std::size_t>(std::countr_zero(marks)) / 8;
            out += plain;
            i += plain;
            if (to_nul && s[i] == '\0')
                return finish(i);
            put(s[i++]);
        }
    }
    for (; i < n; ++i) {
        if (to_nul && s[i] == '\0')
            return finish(i);
        put(s[i]);
    }
    return finish(n);
}

char* QuoteForms::quote(char* out, std::string_view bytes) const {
    std::size_t quoted = 0;
    return quote_up_to<false>(out, bytes, quoted);
}

char* QuoteForms::quote_text(char* out, std::string_view record, std::size_t& length) const {
    return quote_up_to<true>(out, record, length);
}

void append_quoted(std::string& out, std::string_view bytes, ShownLength shown) {
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (const std::size_t n = b >= 0x80 ? shown(bytes.substr(i)) : 0; n != 0) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        put_escaped(b, [&out](char c) { out += c; });
        ++i;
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
