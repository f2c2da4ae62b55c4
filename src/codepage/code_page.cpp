#include "codepage/code_page.h"

#include <charconv>

namespace strbank::text {

namespace {

constexpr std::string_view names[] = {"CP437",  "CP850",  "CP852",  "CP855",  "CP857",  "CP860",
                                      "CP861",  "CP862",  "CP863",  "CP864",  "CP865",  "CP866",
                                      "CP869",  "CP1250", "CP1251", "CP1252", "CP1253", "CP1254",
                                      "CP1255", "CP1256", "CP1257", "CP1258"};

bool shown_as_character(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return false;  // controls stay escaped
    if (c >= 0xE000 && c <= 0xF8FF)
        return false;  // private use: how Windows fills the holes of some code pages
    if (c == 0xFFFD || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    return true;
}

// Bytes that one system's converter defines and the other's does not. They
// stay escaped everywhere, so a text exported on one platform imports on the
// other. Windows maps 0xCA of CP1255 to U+05BA; glibc leaves it undefined.
struct Hole {
    int number;
    unsigned char byte;
};
constexpr Hole platform_holes[] = {{1255, 0xCA}};

bool is_platform_hole(int number, unsigned char byte) {
    for (const Hole& h : platform_holes)
        if (h.number == number && h.byte == byte)
            return true;
    return false;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::span<const std::string_view> code_page_names() {
    return names;
}

std::optional<CodePage> CodePage::find(std::string_view name) {
    std::string wanted;
    for (char c : name) wanted += ascii_upper(c);
    if (!wanted.starts_with("CP"))
        wanted = "CP" + wanted;
    int number = 0;
    bool listed = false;
    for (std::string_view known : names) {
        if (known == wanted) {
            listed = true;
            std::from_chars(known.data() + 2, known.data() + known.size(), number);
        }
    }
    if (!listed)
        return std::nullopt;

    CodePage page;
    page.name_ = wanted;
    bool any = false;
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        if (is_platform_hole(number, byte))
            continue;
        const auto c = detail::system_decode(number, byte);
        if (!c || !shown_as_character(*c))
            continue;
        any = true;
        // Only a character that goes back to the same byte round-trips.
        if (detail::system_encode(number, *c) != byte || page.bytes_.contains(*c))
            continue;
        append_utf8(page.high_[b - 0x80], *c);
        page.bytes_.emplace(*c, byte);
    }
    if (!any)
        return std::nullopt;  // the system does not know this code page
    return page;
}

std::optional<unsigned char> CodePage::byte_of(char32_t code_point) const {
    const auto it = bytes_.find(code_point);
    if (it == bytes_.end())
        return std::nullopt;
    return it->second;
}

CodePage::Result CodePage::to_utf8(std::string_view bytes) const {
    Result r;
    r.text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            r.text += static_cast<char>(b);
        } else if (const auto u = utf8_of(b); !u.empty()) {
            r.text += u;
        } else {
            r.unfit = i;
            break;
        }
    }
    return r;
}

CodePage::Result CodePage::from_utf8(std::string_view utf8) const {
    Result r;
    r.text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            r.text += static_cast<char>(b);
            ++i;
            continue;
        }
        const Utf8Char c = next_utf8(utf8.substr(i));
        const auto byte = c.length == 0 ? std::nullopt : byte_of(c.code_point);
        if (!byte) {
            r.unfit = i;
            break;
        }
        r.text += static_cast<char>(*byte);
        i += c.length;
    }
    return r;
}

Utf8Char next_utf8(std::string_view text) {
    if (text.empty())
        return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80)
        return {lead, 1};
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
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {};
    return {c, length};
}

void append_utf8(std::string& out, char32_t c) {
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

}  // namespace strbank::text
