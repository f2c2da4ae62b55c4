#include "codepage/code_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "utf8/utf8.h"

namespace strbank::codepage {

namespace {

constexpr std::string_view names[] = {"CP437",  "CP850",  "CP852",  "CP855",  "CP857",  "CP860",
                                      "CP861",  "CP862",  "CP863",  "CP864",  "CP865",  "CP866",
                                      "CP869",  "CP1250", "CP1251", "CP1252", "CP1253", "CP1254",
                                      "CP1255", "CP1256", "CP1257", "CP1258", "UTF-8"};

constexpr std::string_view utf8_name = "UTF-8";

// The spellings of UTF-8 besides its name, in capitals: Windows numbers it 65001.
bool names_utf8(std::string_view upper) {
    for (std::string_view s : {"UTF-8", "UTF8", "CP65001", "65001"})
        if (upper == s)
            return true;
    return false;
}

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

// The code points of bytes 0x80 to 0xFF of each page, as code_pages.txt
// gives them: hexadecimal fields, "-" for a byte left undefined.
struct BuiltIn {
    std::string_view name;
    std::string_view points;
};
constexpr BuiltIn built_in[] = {
#include "codepage/code_page_table.inc"
};

// The 128 answers of the table for a page; all nullopt for a page it lacks.
std::array<std::optional<char32_t>, 128> built_in_points(std::string_view name) {
    std::array<std::optional<char32_t>, 128> points{};
    for (const BuiltIn& page : built_in) {
        if (page.name != name)
            continue;
        const char* p = page.points.data();
        const char* const end = p + page.points.size();
        for (auto& point : points) {
            while (p < end && *p == ' ') ++p;
            std::uint32_t value = 0;
            const auto [next, error] = std::from_chars(p, end, value, 16);
            if (error == std::errc())
                point = static_cast<char32_t>(value);
            p = next == p ? p + 1 : next;  // "-"
        }
    }
    return points;
}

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

std::size_t utf8_shown_length(std::string_view bytes) {
    const utf8::Char c = utf8::next(bytes);
    return c.length != 0 && shown_as_character(c.code_point) ? c.length : 0;
}

std::optional<CodePage> CodePage::find(std::string_view name) {
    std::string wanted;
    for (char c : name) wanted += ascii_upper(c);
    if (names_utf8(wanted)) {
        CodePage page;
        page.name_ = utf8_name;
        page.utf8_ = true;
        return page;
    }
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
    const auto points = built_in_points(wanted);
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        if (is_platform_hole(number, byte))
            continue;
        const auto c = points[b - 0x80];
        if (!c || !shown_as_character(*c))
            continue;
        any = true;
        // Only a character that goes back to the same byte round-trips
        // (the system's converter gives each its byte: the tests check it).
        if (*c < 0x80 || page.byte_of(*c))
            continue;
        utf8::append(page.high_[b - 0x80], *c);
        if (*c < 0x800) {
            page.two_byte_[*c - 0x80] = byte;
        } else {
            const auto at = std::lower_bound(page.wide_.begin(), page.wide_.end(),
                                             std::pair(*c, static_cast<unsigned char>(0)));
            page.wide_.insert(at, {*c, byte});
        }
    }
    if (!any)
        return std::nullopt;  // not in the table
    return page;
}

std::optional<unsigned char> CodePage::byte_of(char32_t code_point) const {
    if (utf8_ || code_point < 0x80)
        return std::nullopt;
    if (code_point < 0x800) {
        const unsigned char b = two_byte_[code_point - 0x80];
        return b == 0 ? std::nullopt : std::optional(b);
    }
    const auto at = std::lower_bound(wide_.begin(), wide_.end(),
                                     std::pair(code_point, static_cast<unsigned char>(0)));
    if (at == wide_.end() || at->first != code_point)
        return std::nullopt;
    return at->second;
}

namespace {

// UTF-8 both ways: the text as it is, up to the first byte that begins no
// well-formed character.
CodePage::Result checked_utf8(std::string_view text) {
    CodePage::Result r;
    const std::size_t bad = utf8::invalid_at(text);
    if (bad == std::string_view::npos) {
        r.text = std::string(text);
    } else {
        r.text = std::string(text.substr(0, bad));
        r.unfit = bad;
    }
    return r;
}

}  // namespace

CodePage::Result CodePage::to_utf8(std::string_view bytes) const {
    if (utf8_)
        return checked_utf8(bytes);
    Result r;
    r.text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            // A run of ASCII is copied as it is.
            const std::size_t end = utf8::ascii_end(bytes, i);
            r.text.append(bytes.data() + i, end - i);
            i = end - 1;
        } else if (const auto u = utf8_of(b); !u.empty()) {
            r.text += u;
        } else {
            r.unfit = i;
            break;
        }
    }
    return r;
}

CodePage::Result CodePage::from_utf8(std::string_view text) const {
    if (utf8_)
        return checked_utf8(text);
    Result r;
    r.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            const std::size_t end = utf8::ascii_end(text, i);
            r.text.append(text.data() + i, end - i);
            i = end;
            continue;
        }
        const utf8::Char c = utf8::next(text.substr(i));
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

}  // namespace strbank::codepage
