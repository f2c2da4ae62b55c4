/*
 * Decodes and encodes UTF-8, and turns UTF-16 into it. next is the one judge of what is well
 * formed: invalid_at and code_point_name ask it, while ascii_end lets a scan jump over plain ASCII
 * first. from_utf16 writes through append and hands it no surrogates, for append encodes what it
 * is given without a check. Nothing is kept between calls.
 */
#include "utf8/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace strbank::utf8 {

Char next(std::string_view text) {
    if (text.empty())
        return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80)
        return {lead, 1};
    // C0 and C1 could begin only overlong forms of ASCII, and from F5 up the result would pass
    // U+10FFFF, so the lead alone rules them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
    } else {
        return {};
    }
    if (text.size() < length)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0u) != 0x80u)
            return {};
        c = (c << 6) | (b & 0x3Fu);
    }
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // A good lead and good continuation bytes are not enough: E0 80 AF gives 0x2F, below the 0x800
    // where three bytes begin. length is 2 to 4 here, so it stays within least.
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {};
    return {c, length};
}

void append(std::string& out, char32_t c) {
    auto put = [&out](char32_t v) { out += static_cast<char>(static_cast<unsigned char>(v)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

std::size_t ascii_end(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        // Copied rather than cast, since the offset may not be aligned. The mask has the top bit
        // of each byte, so byte order does not matter; on a hit the loop below finds the exact
        // byte.
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & 0x8080808080808080u) != 0)
            break;
        i += 8;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

bool is_ascii(std::string_view bytes) {
    return ascii_end(bytes, 0) == bytes.size();
}

std::size_t invalid_at(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII, most of a text, needs no decoding.
        i = ascii_end(text, i);
        if (i == text.size())
            break;
        const Char c = next(text.substr(i));
        if (c.length == 0)
            return i;
        i += c.length;
    }
    return std::string_view::npos;
}

std::string code_point_name(std::string_view text, std::size_t at) {
    // At or past the end there is no character, and the name comes out as byte 0x00.
    const Char c = at < text.size() ? next(text.substr(at)) : Char{};
    char name[16];
    if (c.length != 0)
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c.code_point));
    else
        std::snprintf(name, sizeof name, "byte 0x%02X",
                      at < text.size() ? static_cast<unsigned char>(text[at]) : 0u);
    return name;
}

Mark byte_order_mark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        return {Encoding::utf8, 3};
    if (text.starts_with("\xFF\xFE"))
        return {Encoding::utf16le, 2};
    if (text.starts_with("\xFE\xFF"))
        return {Encoding::utf16be, 2};
    return {};
}

Decoded from_utf16(std::string_view units, bool big_endian) {
    Decoded d;
    d.text.reserve(units.size() / 2);
    auto unit = [&](std::size_t at) -> char32_t {
        const auto first = static_cast<unsigned char>(units[at]);
        const auto second = static_cast<unsigned char>(units[at + 1]);
        return big_endian ? char32_t{first} << 8 | second : char32_t{second} << 8 | first;
    };
    std::size_t i = 0;
    for (; i + 1 < units.size(); i += 2) {
        const char32_t u = unit(i);
        if (u < 0xD800 || u > 0xDFFF) {
            append(d.text, u);
            continue;
        }
        // A high surrogate, then a low one.
        if (u > 0xDBFF || i + 3 >= units.size())
            break;
        const char32_t low = unit(i + 2);
        if (low < 0xDC00 || low > 0xDFFF)
            break;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. i then moves by 2 here and by
        // 2 more in the loop.
        append(d.text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
    }
    // i rests on the unit that broke the loop or on an odd last byte; otherwise it equals the size
    // and bad stays npos.
    if (i != units.size())
        d.bad = i;
    return d;
}

}  // namespace strbank::utf8
