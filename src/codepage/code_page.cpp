#include "codepage/code_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "utf8/utf8.h"

namespace strbank::codepage {

namespace {

// Each code page by its name and the number Windows gives it: DOS pages,
// Windows pages, then the Russian and Ukrainian KOI8 and the ISO 8859 pages
// (there is no ISO 8859-12).
struct Listed {
    std::string_view name;
    int number;
};
constexpr Listed listed[] = {
    {"CP437", 437},         {"CP737", 737},         {"CP775", 775},         {"CP850", 850},
    {"CP852", 852},         {"CP855", 855},         {"CP857", 857},         {"CP858", 858},
    {"CP860", 860},         {"CP861", 861},         {"CP862", 862},         {"CP863", 863},
    {"CP864", 864},         {"CP865", 865},         {"CP866", 866},         {"CP869", 869},
    {"CP1250", 1250},       {"CP1251", 1251},       {"CP1252", 1252},       {"CP1253", 1253},
    {"CP1254", 1254},       {"CP1255", 1255},       {"CP1256", 1256},       {"CP1257", 1257},
    {"CP1258", 1258},       {"KOI8-R", 20866},      {"KOI8-U", 21866},      {"ISO-8859-1", 28591},
    {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},  {"ISO-8859-4", 28594},  {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},  {"ISO-8859-7", 28597},  {"ISO-8859-8", 28598},  {"ISO-8859-9", 28599},
    {"ISO-8859-10", 28600}, {"ISO-8859-11", 28601}, {"ISO-8859-13", 28603}, {"ISO-8859-14", 28604},
    {"ISO-8859-15", 28605}, {"ISO-8859-16", 28606}, {"UTF-8", 65001},
};

constexpr auto names = [] {
    std::array<std::string_view, std::size(listed)> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = listed[i].name;
    return all;
}();

// A name as find() compares it: in capitals, without the hyphens, underscores
// and spaces that spellings differ by ("koi8r", "ISO_8859-1", "utf8").
std::string key_of(std::string_view name) {
    std::string key;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ')
            continue;
        key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return key;
}

// The page a name gives: its own name in any spelling, or its number, bare
// or after "CP" ("850", "CP850", "20866", "65001").
const Listed* listed_by_name(std::string_view name) {
    const std::string key = key_of(name);
    std::string_view digits = key;
    if (digits.starts_with("CP"))
        digits.remove_prefix(2);
    const bool numeric = !digits.empty() && digits.find_first_not_of("0123456789") == digits.npos;
    for (const Listed& page : listed) {
        if (numeric ? digits == std::to_string(page.number) : key == key_of(page.name))
            return &page;
    }
    return nullptr;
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

// Bytes that one system's converter defines and the other's does not, or
// defines otherwise. They stay escaped everywhere, so a text exported on one
// platform imports on the other. Windows maps 0xCA of CP1255 to U+05BA,
// which glibc leaves undefined; its KOI8-U (21866) has Belarusian ў and Ў at
// 0xAE and 0xBE, where glibc's has box drawing; its ISO 8859-7 (28597) is
// the first edition, with U+02BD and U+02BC at 0xA1 and 0xA2 for glibc's
// quotation marks and none of the later euro, drachma and ypogegrammeni
// (0xA4, 0xA5, 0xAA); its ISO 8859-8 (28598) has the overline at 0xAF for
// glibc's macron and lacks the directional marks at 0xFD and 0xFE.
struct Hole {
    int number;
    unsigned char byte;
};
constexpr Hole platform_holes[] = {
    {1255, 0xCA},  {21866, 0xAE}, {21866, 0xBE}, {28597, 0xA1}, {28597, 0xA2}, {28597, 0xA4},
    {28597, 0xA5}, {28597, 0xAA}, {28598, 0xAF}, {28598, 0xFD}, {28598, 0xFE},
};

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

}  // namespace

std::span<const std::string_view> code_page_names() {
    return names;
}

std::size_t utf8_shown_length(std::string_view bytes) {
    const utf8::Char c = utf8::next(bytes);
    return c.length != 0 && shown_as_character(c.code_point) ? c.length : 0;
}

std::optional<CodePage> CodePage::find(std::string_view name) {
    const Listed* const wanted = listed_by_name(name);
    if (!wanted)
        return std::nullopt;
    const int number = wanted->number;
    if (number == 65001) {
        CodePage page;
        page.name_ = wanted->name;
        page.number_ = number;
        page.utf8_ = true;
        return page;
    }

    CodePage page;
    page.name_ = wanted->name;
    page.number_ = number;
    bool any = false;
    const auto points = built_in_points(wanted->name);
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
            if (*c >= 0x2000 && *c < 0x2600)
                page.signs_[*c - 0x2000] = byte;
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
    r.unfit = append_from_utf8(text, r.text);
    return r;
}

std::optional<std::size_t> CodePage::append_from_utf8(std::string_view text,
                                                      std::string& out) const {
    if (utf8_) {
        const std::size_t bad = utf8::invalid_at(text);
        out.append(text.substr(0, bad));
        return bad == std::string_view::npos ? std::nullopt : std::optional(bad);
    }
    const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            const std::size_t end = utf8::ascii_end(text, i);
            out.append(text.data() + i, end - i);
            i = end;
            continue;
        }
        // The two forms nearly every character of a single-byte page takes,
        // read here by table; the rest goes to the one reader.
        unsigned char byte = 0;
        std::size_t length = 0;
        if (b >= 0xC2 && b <= 0xDF && i + 1 < size && (p[i + 1] & 0xC0) == 0x80) {
            byte = two_byte_[((b & 0x1Fu) << 6 | (p[i + 1] & 0x3Fu)) - 0x80];
            length = 2;
        } else if (b == 0xE2 && i + 2 < size && (p[i + 1] & 0xC0) == 0x80 &&
                   (p[i + 2] & 0xC0) == 0x80 && p[i + 1] < 0x98) {
            // U+2000 to U+25FF: E2 80 80 to E2 97 BF.
            byte = signs_[((p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu))];
            length = 3;
        } else {
            const utf8::Char c = utf8::next(text.substr(i));
            if (c.length != 0) {
                byte = byte_of(c.code_point).value_or(0);
                length = c.length;
            }
        }
        if (byte == 0)
            return i;
        out += static_cast<char>(byte);
        i += length;
    }
    return std::nullopt;
}

}  // namespace strbank::codepage
