#include "text/pseudo_text.h"

#include <algorithm>
#include <cstring>

#include "text/notes.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

// Each letter's accented forms, the likelier a code page holds one first:
// the first the target holds is taken.
struct Accents {
    char letter;
    const char* forms[7];
};
const Accents accents[] = {
    {'a', {"á", "à", "â", "ä", "å", "ã", nullptr}},
    {'A', {"Á", "À", "Â", "Ä", "Å", "Ã", nullptr}},
    {'c', {"ç", "ć", "č", nullptr}},
    {'C', {"Ç", "Ć", "Č", nullptr}},
    {'d', {"ď", "đ", nullptr}},
    {'D', {"Ď", "Đ", nullptr}},
    {'e', {"é", "è", "ê", "ë", "ě", "ę", nullptr}},
    {'E', {"É", "È", "Ê", "Ë", "Ě", "Ę", nullptr}},
    {'g', {"ğ", nullptr}},
    {'G', {"Ğ", nullptr}},
    {'i', {"í", "ì", "î", "ï", nullptr}},
    {'I', {"Í", "Ì", "Î", "Ï", "İ", nullptr}},
    {'l', {"ł", "ĺ", "ľ", nullptr}},
    {'L', {"Ł", "Ĺ", "Ľ", nullptr}},
    {'n', {"ñ", "ń", "ň", nullptr}},
    {'N', {"Ñ", "Ń", "Ň", nullptr}},
    {'o', {"ó", "ò", "ô", "ö", "õ", "ø", "ő"}},
    {'O', {"Ó", "Ò", "Ô", "Ö", "Õ", "Ø", "Ő"}},
    {'r', {"ř", "ŕ", nullptr}},
    {'R', {"Ř", "Ŕ", nullptr}},
    {'s', {"š", "ś", "ş", nullptr}},
    {'S', {"Š", "Ś", "Ş", nullptr}},
    {'t', {"ť", "ţ", nullptr}},
    {'T', {"Ť", "Ţ", nullptr}},
    {'u', {"ú", "ù", "û", "ü", "ů", "ű", nullptr}},
    {'U', {"Ú", "Ù", "Û", "Ü", "Ů", "Ű", nullptr}},
    {'y', {"ý", "ÿ", nullptr}},
    {'Y', {"Ý", "Ÿ", nullptr}},
    {'z', {"ž", "ź", "ż", nullptr}},
    {'Z', {"Ž", "Ź", "Ż", nullptr}},
};

// Each ASCII character as a text of its own, for a piece to view.
struct Ascii {
    char bytes[128];
    Ascii() {
        for (int c = 0; c < 128; ++c) bytes[c] = static_cast<char>(c);
    }
    std::string_view of(char c) const { return {&bytes[static_cast<unsigned char>(c)], 1}; }
};
const Ascii ascii;

bool holds(const codepage::CodePage& page, std::string_view character) {
    if (page.is_utf8())
        return true;
    const utf8::Char c = utf8::next(character);
    return c.length == character.size() && page.byte_of(c.code_point).has_value();
}

// The letter whose accented form character is, or 0.
char base_letter(std::string_view character) {
    for (const Accents& a : accents)
        for (const char* form : a.forms)
            if (form && character == form)
                return a.letter;
    return 0;
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of printf's conversion at text[0] ('%'), or 0 where none
// begins: %%, or %[N$][flags][width][.precision][length]conversion.
std::size_t conversion_at(std::string_view text) {
    std::size_t at = 1;
    if (at < text.size() && text[at] == '%')
        return 2;
    const auto digits = [&] {
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    };
    const std::size_t positional = at;
    digits();
    if (at > positional && at < text.size() && text[at] == '$')
        ++at;
    else
        at = positional;
    while (at < text.size() && std::strchr("-+ #0'", text[at]) && text[at] != '\0') ++at;
    if (at < text.size() && text[at] == '*')
        ++at;
    else
        digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (at < text.size() && text[at] == '*')
            ++at;
        else
            digits();
    }
    for (const char* length : {"hh", "ll", "h", "l", "L", "q", "j", "z", "Z", "t"})
        if (text.substr(at).starts_with(length)) {
            at += std::strlen(length);
            break;
        }
    if (at < text.size() && text[at] != '\0' && std::strchr("diouxXeEfFgGaAcCsSpnm", text[at]))
        return at + 1;
    return 0;
}

// The length of the escape sequence at text[0] (ESC): ESC [ parameters,
// intermediates and its final letter; ESC and one character; ESC alone.
std::size_t escape_at(std::string_view text) {
    if (text.size() < 2)
        return 1;
    if (text[1] != '[')
        return text[1] >= 0x20 && text[1] < 0x7F ? 2 : 1;
    std::size_t at = 2;
    while (at < text.size() && text[at] >= 0x30 && text[at] <= 0x3F) ++at;
    while (at < text.size() && text[at] >= 0x20 && text[at] <= 0x2F) ++at;
    if (at < text.size() && text[at] >= 0x40 && text[at] <= 0x7E)
        ++at;
    return at;
}

}  // namespace

Stretcher::Stretcher(const codepage::CodePage& target)
    : page_(target), single_byte_(codepage::is_single_byte(target)) {
    for (const Accents& a : accents)
        for (const char* form : a.forms)
            if (form && holds(page_, form)) {
                accented_[static_cast<unsigned char>(a.letter)] = form;
                break;
            }
}

template <typename Take>
void Stretcher::scan(std::string_view text, Take take) const {
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        std::size_t n = 1;
        if (c == '%') {
            n = std::max<std::size_t>(conversion_at(text.substr(at)), 1);
        } else if (c == '\x1b') {
            n = escape_at(text.substr(at));
        } else if (is_letter(c)) {
            const std::string_view accented = accented_[static_cast<unsigned char>(c)];
            take(Piece{ascii.of(c), accented.empty() ? ascii.of(c) : accented});
            ++at;
            continue;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            n = std::max<std::size_t>(utf8::next(text.substr(at)).length, 1);
            const std::string_view character = text.substr(at, n);
            at += n;
            if (holds(page_, character)) {
                take(Piece{character, character});
                continue;
            }
            // A character the target lacks: its letter, accented if it may be.
            const char letter = base_letter(character);
            if (!letter) {
                take(Piece{ascii.of('?'), ascii.of('?')});
                continue;
            }
            const std::string_view accented = accented_[static_cast<unsigned char>(letter)];
            take(Piece{ascii.of(letter), accented.empty() ? ascii.of(letter) : accented});
            continue;
        }
        const std::string_view kept = text.substr(at, n);
        take(Piece{kept, kept});
        at += n;
    }
}

bool Stretcher::stretch(std::string_view utf8, std::size_t bytes, std::optional<std::size_t> width,
                        std::string& out) const {
    std::size_t lead = 0, trail = 0;
    while (lead < utf8.size() && utf8[lead] == '\n') ++lead;
    if (lead == utf8.size()) {
        // Line breaks alone: the markers go between the first and the rest.
        if (utf8.size() < 2)
            return false;
        lead = 1;
        trail = utf8.size() - 1;
    } else {
        while (trail < utf8.size() - lead && utf8[utf8.size() - 1 - trail] == '\n') ++trail;
    }
    const std::string_view middle = utf8.substr(lead, utf8.size() - lead - trail);
    // Each piece is as many characters as its source, accented or not.
    std::size_t used = lead + trail + 2 + characters(middle);
    const std::size_t shown = used;
    if (width && shown > *width)
        return false;
    out.clear();
    out.reserve(bytes + bytes / 2 + 8);
    if (single_byte_) {
        // A character is a byte: the accents cost nothing.
        if (used > bytes)
            return false;
        out.append(lead, '\n');
        out += '[';
        scan(middle, [&out](const Piece& p) { out += p.fancy; });
    } else {
        // UTF-8: the plain pieces first, then accents while the bytes last.
        pieces_.clear();
        used = lead + trail + 2;
        scan(middle, [this, &used](const Piece& p) {
            pieces_.push_back(p);
            used += p.plain.size();
        });
        if (used > bytes)
            return false;
        out.append(lead, '\n');
        out += '[';
        for (const Piece& p : pieces_) {
            const std::size_t more = p.fancy.size() - p.plain.size();
            if (used + more <= bytes) {
                out += p.fancy;
                used += more;
            } else {
                out += p.plain;
            }
        }
    }
    std::size_t pad = bytes - used;
    if (width)
        pad = std::min(pad, *width - shown);
    out.append(pad, '~');
    out += ']';
    out.append(trail, '\n');
    return true;
}

}  // namespace strbank::text
