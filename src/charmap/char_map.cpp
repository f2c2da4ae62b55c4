#include "charmap/char_map.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "escape/escape_rules.h"
#include "utf8/utf8.h"

namespace strbank::charmap {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// A character the text form shows as itself or by a letter; the other
// controls have no form there (\xNN is a byte under a map).
bool is_control(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
}

std::string hex_of(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out += static_cast<char>(hex_digits[b >> 4] - (b >> 4 >= 10 ? 32 : 0));
        out += static_cast<char>(hex_digits[b & 0x0F] - ((b & 0x0F) >= 10 ? 32 : 0));
    }
    return out;
}

// The text form of one character of a map's text, or of a text typed in the
// text form (where any control may be met: those have a form of their own,
// which no quoted byte has, so that two texts compare by what they mean).
void put_character_form(std::string& out, std::string_view character) {
    const auto c = static_cast<unsigned char>(character[0]);
    if (character.size() > 1 || (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')) {
        out += character;
    } else if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c >= 0x07 && c <= 0x0D) {
        out += '\\';
        out += "abtnvfr"[c - 0x07];
    } else {
        out += "\\u";
        out += hex_digits[c >> 4];
        out += hex_digits[c & 0x0F];
    }
}

void put_byte_form(std::string& out, unsigned char b) {
    out += "\\x";
    out += hex_digits[b >> 4];
    out += hex_digits[b & 0x0F];
}

// Reads the quoted text at text[start] as escape::decode_quoted reads it,
// but telling characters from bytes: characters(run, at, literal) for
// characters (their UTF-8, a malformed byte among them as it is), written
// at text[at] as they are (literal) or by one escape; byte(b, at) for a
// byte given by a numeric escape at text[at]. Returns the offset just
// after the closing quote, or npos when there is none.
template <typename Characters, typename Byte>
std::size_t read_units(std::string_view text, std::size_t start, Characters characters, Byte byte) {
    std::size_t i = start + 1;
    while (i < text.size()) {
        const std::size_t run = escape::find_quote_or_backslash(text, i, false);
        if (run != i) {
            characters(text.substr(i, run - i), i, true);
            i = run;
            if (i == text.size())
                break;
        }
        if (text[i] == '"')
            return i + 1;
        const std::size_t at = i++;
        if (i == text.size())
            break;
        const auto e = static_cast<unsigned char>(text[i]);
        if (escape::is_octal(e)) {
            std::uint32_t value = 0;
            for (int n = 0;
                 n < 3 && i < text.size() && escape::is_octal(static_cast<unsigned char>(text[i]));
                 ++n, ++i)
                value = value * 8 + static_cast<std::uint32_t>(text[i] - '0');
            byte(static_cast<unsigned char>(value & 0xFFu), at);
        } else if (e == 'x' || e == 'X') {
            ++i;
            std::uint32_t value = 0;
            for (int n = 0; n < 2 && i < text.size() &&
                            escape::hex_value(static_cast<unsigned char>(text[i])) >= 0;
                 ++n, ++i)
                value = value * 16 + static_cast<std::uint32_t>(
                                         escape::hex_value(static_cast<unsigned char>(text[i])));
            byte(static_cast<unsigned char>(value), at);
        } else if (e >= 0x80) {
            const utf8::Char c = utf8::next(text.substr(i));
            const std::size_t n = c.length == 0 ? 1 : c.length;
            characters(text.substr(i, n), at, false);
            i += n;
        } else {
            const char simple = static_cast<char>(escape::simple_escape(e));
            characters(std::string_view(&simple, 1), at, false);
            ++i;
        }
    }
    return std::string_view::npos;
}

// What a quoted text means under a map, written as quote() writes it
// without the quotes: the same string for two texts exactly when they mean
// the same characters and bytes. nullopt without a closing quote.
std::optional<std::string> meaning(std::string_view text, std::size_t start,
                                   std::size_t* end = nullptr) {
    std::string out;
    const std::size_t e = read_units(
        text, start,
        [&](std::string_view run, std::size_t, bool) {
            for (std::size_t i = 0; i < run.size();) {
                const utf8::Char c = utf8::next(run.substr(i));
                const std::size_t n = c.length == 0 ? 1 : c.length;
                put_character_form(out, run.substr(i, n));
                i += n;
            }
        },
        [&](unsigned char b, std::size_t) { put_byte_form(out, b); });
    if (e == std::string_view::npos)
        return std::nullopt;
    if (end)
        *end = e;
    return out;
}

}  // namespace

CharMap::Read CharMap::read(std::string_view name, std::string_view contents) {
    Read r;
    CharMap map;
    map.name_ = std::string(name);
    auto problem = [&](std::size_t line, std::size_t column, std::string message) {
        r.problems.push_back({line, column, std::move(message)});
    };
    std::unordered_map<std::string, std::size_t> lines_of;  // the line of each byte sequence
    std::size_t pos = contents.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::size_t number = 0;
    while (pos < contents.size()) {
        std::size_t end = contents.find('\n', pos);
        if (end == std::string_view::npos)
            end = contents.size();
        std::string_view line = contents.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (const std::size_t bad = utf8::invalid_at(line); bad != std::string_view::npos) {
            problem(number, bad + 1, "malformed UTF-8");
            continue;
        }
        if (std::all_of(line.begin(), line.end(), is_blank) || line[0] == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problem(number, 0,
                    "expected HEX=TEXT: the bytes in hex digits, \"=\" and the text they stand "
                    "for");
            continue;
        }
        const std::string_view hex = line.substr(0, equals);
        if (hex.empty()) {
            problem(number, 1, "no bytes before \"=\"");
            continue;
        }
        const auto not_hex = std::find_if(hex.begin(), hex.end(), [](char c) {
            return escape::hex_value(static_cast<unsigned char>(c)) < 0;
        });
        if (not_hex != hex.end()) {
            problem(number, static_cast<std::size_t>(not_hex - hex.begin()) + 1,
                    "expected hex digits before \"=\"");
            continue;
        }
        if (hex.size() % 2 != 0) {
            problem(number, 1, "an odd number of hex digits: a byte is two");
            continue;
        }
        Entry entry;
        entry.line = number;
        for (std::size_t i = 0; i < hex.size(); i += 2)
            entry.bytes +=
                static_cast<char>(escape::hex_value(static_cast<unsigned char>(hex[i])) * 16 +
                                  escape::hex_value(static_cast<unsigned char>(hex[i + 1])));
        bool sound = true;
        for (std::size_t i = equals + 1; i < line.size() && sound; ++i) {
            if (line[i] != '\\') {
                entry.text += line[i];
                continue;
            }
            if (++i == line.size()) {
                problem(number, i,
                        "a backslash ends the line: write \\\\ for a backslash, \\n for a newline");
                sound = false;
            } else if (line[i] == 'n' || line[i] == '\\' || line[i] == '=') {
                entry.text += line[i] == 'n' ? '\n' : line[i];
            } else {
                problem(number, i,
                        "unknown escape: the escapes are \\n (a newline), \\\\ (a backslash) and "
                        "\\= (\"=\")");
                sound = false;
            }
        }
        if (!sound)
            continue;
        for (std::size_t i = 0; i < entry.text.size();) {
            const utf8::Char c = utf8::next(std::string_view(entry.text).substr(i));
            if (is_control(c.code_point)) {
                problem(number, 0,
                        "the text holds the control character " +
                            utf8::code_point_name(entry.text, i) +
                            ", which the text form cannot show (a byte without an entry is "
                            "shown as \\xNN)");
                sound = false;
                break;
            }
            i += c.length;
        }
        if (!sound)
            continue;
        const auto [at, added] = lines_of.emplace(entry.bytes, number);
        if (!added) {
            problem(number, 0,
                    "the bytes " + hex_of(entry.bytes) + " are given twice, on lines " +
                        std::to_string(at->second) + " and " + std::to_string(number));
            continue;
        }
        map.entries_.push_back(std::move(entry));
    }
    if (r.problems.empty() && map.entries_.empty())
        problem(std::max<std::size_t>(number, 1), 0, "the character map has no entries");
    if (!r.problems.empty())
        return r;
    map.build();
    r.map = std::move(map);
    return r;
}

void CharMap::build() {
    std::vector<std::pair<std::string, std::uint32_t>> sequences, texts;
    std::unordered_set<std::string_view> given;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        Entry& e = entries_[k];
        e.holds_nul = e.bytes.find('\0') != std::string::npos;
        for (std::size_t i = 0; i < e.text.size();) {
            const utf8::Char c = utf8::next(std::string_view(e.text).substr(i));
            put_character_form(e.form, std::string_view(e.text).substr(i, c.length));
            i += c.length;
        }
        max_form_ = std::max(max_form_, (e.form.size() + e.bytes.size() - 1) / e.bytes.size());
        const auto index = static_cast<std::uint32_t>(k);
        sequences.emplace_back(e.bytes, index);
        // The first entry of a text encodes it.
        if (!e.text.empty() && given.insert(e.text).second)
            texts.emplace_back(e.text, index);
    }
    by_bytes_.build(std::move(sequences));
    by_text_.build(std::move(texts));
    unambiguous_ = !by_bytes_.has_prefix_keys();
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const std::string itself(1, static_cast<char>(byte));
        const bool printable = b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
        const std::uint32_t shown = by_bytes_.single(byte);
        shown_itself_[b] = printable && shown != LongestMatch::none &&
                           entries_[shown].text == itself && !by_bytes_.begins_longer(byte);
        const std::uint32_t typed = by_text_.single(byte);
        typed_itself_[b] = printable && typed != LongestMatch::none &&
                           entries_[typed].bytes == itself && !by_text_.begins_longer(byte);
        raw_alone_[b] = shown == LongestMatch::none && !by_bytes_.begins_longer(byte);
        if (!by_bytes_.begins_longer(byte)) {
            std::string form;
            if (shown == LongestMatch::none)
                put_byte_form(form, byte);
            else
                form = entries_[shown].form;
            // An empty form (a byte shown as nothing) has length 0, which
            // means "not short": it is taken the long way.
            if (!form.empty() && form.size() <= 4) {
                char word[4] = {};
                form.copy(word, form.size());
                std::memcpy(&short_forms_[b], word, sizeof word);
                short_lengths_[b] = static_cast<std::uint8_t>(form.size());
            }
        }
    }
    two_byte_.assign(0x780, 0);
    for (char32_t c = 0x80; c < 0x800; ++c) {
        std::string text;
        utf8::append(text, c);
        const LongestMatch::Match m = by_text_.longest(text);
        if (m.length != text.size() || by_text_.begins_longer_than(text))
            continue;
        const std::string& bytes = entries_[m.value].bytes;
        if (bytes.size() > 3 || entries_[m.value].holds_nul)
            continue;  // a NUL is told where it comes from: the long way
        std::uint32_t packed = static_cast<std::uint32_t>(bytes.size()) << 24;
        for (std::size_t k = 0; k < bytes.size(); ++k)
            packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << (8 * k);
        two_byte_[c - 0x80] = packed;
    }
    plain_shown_ = plain_typed_ = true;
    for (unsigned b = 0x20; b < 0x7F; ++b) {
        if (b == '"' || b == '\\')
            continue;
        plain_shown_ = plain_shown_ && shown_itself_[b];
        plain_typed_ = plain_typed_ && typed_itself_[b];
    }
}

namespace {

// Where the text that holds bytes[i] ends: at the first NUL from there.
std::size_t text_end(std::string_view bytes, std::size_t i) {
    const std::size_t nul = bytes.find('\0', i);
    return nul == std::string_view::npos ? bytes.size() : nul;
}

}  // namespace

// Writes bytes at out as the text form shows them: each entry's form, and a
// byte without one as \xNN; with to_nul only up to the first NUL, setting
// quoted to how many bytes that is.
template <bool to_nul>
char* CharMap::put_quoted(char* out, std::string_view bytes, std::size_t& quoted) const {
    const std::size_t n = bytes.size();
    quoted = n;
    for (std::size_t i = 0; i < n;) {
        if (plain_shown_) {
            const std::size_t end = escape::plain_run_end(bytes, i);
            // A short run goes out as one block of 16, written over after:
            // sixteen bytes still to come have room for four times as much.
            if (end - i <= 16 && i + 16 <= n)
                std::memcpy(out, bytes.data() + i, 16);
            else
                std::memcpy(out, bytes.data() + i, end - i);
            out += end - i;
            i = end;
            if (i == n)
                break;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (to_nul && b == 0) {
            quoted = i;
            return out;
        }
        if (const std::uint8_t length = short_lengths_[b]; length != 0) {
            // The whole word goes out; the next form writes over what lies past its length.
            std::memcpy(out, &short_forms_[b], sizeof short_forms_[b]);
            out += length;
            ++i;
            continue;
        }
        LongestMatch::Match m{by_bytes_.single(b), 1};
        if (by_bytes_.begins_longer(b))
            m = by_bytes_.longest(to_nul ? bytes.substr(i, text_end(bytes, i) - i)
                                         : bytes.substr(i));
        if (m.length == 0 || m.value == LongestMatch::none) {
            *out++ = '\\';
            *out++ = 'x';
            *out++ = hex_digits[b >> 4];
            *out++ = hex_digits[b & 0x0F];
            ++i;
            continue;
        }
        const std::string& shown = entries_[m.value].form;
        std::memcpy(out, shown.data(), shown.size());
        out += shown.size();
        i += m.length;
    }
    return out;
}

CharMap::Result CharMap::to_utf8(std::string_view bytes) const {
    Result r;
    r.text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (plain_shown_) {
            const std::size_t end = escape::plain_run_end(bytes, i);
            r.text.append(bytes.data() + i, end - i);
            i = end;
            if (i == bytes.size())
                break;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (shown_itself_[b]) {
            r.text += static_cast<char>(b);
            ++i;
            continue;
        }
        const LongestMatch::Match m = by_bytes_.longest(bytes.substr(i));
        if (m.length == 0) {
            r.unfit = i;
            break;
        }
        r.text += entries_[m.value].text;
        i += m.length;
    }
    return r;
}

bool CharMap::encode_run(std::string_view run, std::string& out, std::size_t& unfit,
                         std::size_t& nul_from) const {
    // Written in a buffer of this thread's, then appended whole: a string
    // grown piece by piece, or zeroed to be written over, costs twice. The
    // buffer grows as needed, with room for a block of 16 past what is
    // written (an entry's bytes may be many times its text).
    thread_local std::vector<char> buffer;
    const std::size_t n = run.size();
    if (buffer.size() < n + 32)
        buffer.resize(std::max(n + 32, 2 * buffer.size()));
    char* begin = buffer.data();
    char* o = begin;
    const auto room = [&](std::size_t more) {
        const auto used = static_cast<std::size_t>(o - begin);
        if (used + more + 16 > buffer.size()) {
            buffer.resize(std::max(used + more + 16, 2 * buffer.size()));
            begin = buffer.data();
            o = begin + used;
        }
    };
    bool encoded = true;
    for (std::size_t i = 0; i < n;) {
        if (plain_typed_) {
            const std::size_t end = escape::plain_run_end(run, i);
            room(end - i);
            if (end - i <= 16 && i + 16 <= n)
                std::memcpy(o, run.data() + i, 16);
            else
                std::memcpy(o, run.data() + i, end - i);
            o += end - i;
            i = end;
            if (i == n)
                break;
        }
        const auto b = static_cast<unsigned char>(run[i]);
        room(3);
        if (typed_itself_[b]) {
            *o++ = static_cast<char>(b);
            ++i;
            continue;
        }
        if (b >= 0xC2 && b < 0xE0 && i + 1 < n &&
            (static_cast<unsigned char>(run[i + 1]) & 0xC0) == 0x80) {
            const std::uint32_t packed =
                two_byte_[((b & 0x1Fu) << 6 | (static_cast<unsigned char>(run[i + 1]) & 0x3Fu)) -
                          0x80];
            if (packed != 0) {
                // All three go out; the count says how many are kept.
                o[0] = static_cast<char>(packed & 0xFF);
                o[1] = static_cast<char>(packed >> 8 & 0xFF);
                o[2] = static_cast<char>(packed >> 16 & 0xFF);
                o += packed >> 24;
                i += 2;
                continue;
            }
        }
        const LongestMatch::Match m = by_text_.longest(run.substr(i));
        if (m.length == 0) {
            unfit = i;
            encoded = false;
            break;
        }
        const Entry& e = entries_[m.value];
        room(e.bytes.size());
        std::memcpy(o, e.bytes.data(), e.bytes.size());
        o += e.bytes.size();
        if (e.holds_nul && nul_from == std::string_view::npos)
            nul_from = i;
        i += m.length;
    }
    out.append(begin, static_cast<std::size_t>(o - begin));
    return encoded;
}

CharMap::Result CharMap::from_utf8(std::string_view text) const {
    Result r;
    r.text.reserve(text.size());
    std::size_t unfit = 0, nul = std::string_view::npos;
    if (!encode_run(text, r.text, unfit, nul)) {
        r.unfit = unfit;
        return r;
    }
    if (unambiguous_)
        return r;
    const Result back = to_utf8(r.text);
    if (!back.unfit && back.text == text)
        return r;
    // Where the text read back parts from the text, at a character's start.
    std::size_t at = 0;
    while (at < text.size() && at < back.text.size() && text[at] == back.text[at]) ++at;
    if (at == text.size() && at > 0)
        --at;  // read back longer: the last character is where it parts
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    r.text.clear();
    r.unfit = at;
    r.reads_otherwise = true;
    return r;
}

std::string CharMap::no_entry(std::string_view run, std::size_t at) const {
    const utf8::Char c = utf8::next(run.substr(at));
    if (c.length == 0)
        return "malformed UTF-8";
    std::string message = "character ";
    if (c.code_point >= 0x20 && !is_control(c.code_point)) {
        message += '"';
        message += run.substr(at, c.length);
        message += "\" (";
        message += utf8::code_point_name(run, at);
        message += ')';
    } else {
        message += utf8::code_point_name(run, at);
    }
    message += " has no entry in the character map ";
    message += name_;
    return message;
}

std::string CharMap::unfit_message(std::string_view text, const Result& result) const {
    if (!result.unfit)
        return {};
    if (!result.reads_otherwise)
        return no_entry(text, *result.unfit);
    std::string bytes;
    std::size_t unfit = 0, nul = std::string_view::npos;
    encode_run(text, bytes, unfit, nul);
    std::string message(1, '"');
    message += text;
    message += "\" would read back as \"";
    message += to_utf8(bytes).text;
    message += "\" under the character map ";
    message += name_;
    return message;
}

CharMap::Result CharMap::encode_keeping(std::string_view text, std::string_view was) const {
    Result r = from_utf8(text);
    if (!r.unfit && r.text == was)
        return r;
    const Result back = to_utf8(was);
    if (!back.unfit && back.text == text)
        return {std::string(was), std::nullopt, false};
    return r;
}

char* CharMap::quote(char* out, std::string_view bytes) const {
    std::size_t quoted = 0;
    *out++ = '"';
    out = put_quoted<false>(out, bytes, quoted);
    *out++ = '"';
    return out;
}

char* CharMap::quote_text(char* out, std::string_view record, std::size_t& length) const {
    *out++ = '"';
    out = put_quoted<true>(out, record, length);
    *out++ = '"';
    return out;
}

void CharMap::append_quoted(std::string& out, std::string_view bytes) const {
    const std::size_t before = out.size();
    out.resize(before + max_quoted(bytes.size()));
    const char* end = quote(out.data() + before, bytes);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

CharMap::Decoded CharMap::decode_quoted(std::string_view text, std::size_t start,
                                        std::string& out) const {
    Decoded d;
    const std::size_t before = out.size();
    const std::size_t close = escape::find_quote_or_backslash(text, start + 1, false);
    bool check = !unambiguous_;
    if (close < text.size() && text[close] == '"') {
        // No escape: the whole text is one run of characters.
        const std::string_view run = text.substr(start + 1, close - start - 1);
        std::size_t unfit = 0, nul = std::string_view::npos;
        if (!encode_run(run, out, unfit, nul)) {
            d.error_at = start + 1 + unfit;
            d.error = no_entry(run, unfit);
            return d;
        }
        if (nul != std::string_view::npos)
            d.nul_at = start + 1 + nul;
        d.end = close + 1;
    } else {
        // Characters gather in a run, encoded whole at each byte and at the
        // end; pieces holds where each piece of the run is written.
        struct Piece {
            std::size_t in_run;
            std::size_t at;
            bool literal;  // byte for byte, else all of it from the escape at at
        };
        thread_local std::string run;
        thread_local std::vector<Piece> pieces;
        run.clear();
        pieces.clear();
        const auto origin = [&](std::size_t k) {
            const auto p =
                std::upper_bound(pieces.begin(), pieces.end(), k,
                                 [](std::size_t v, const Piece& q) { return v < q.in_run; }) -
                1;
            return p->literal ? p->at + (k - p->in_run) : p->at;
        };
        auto flush = [&] {
            std::size_t unfit = 0, nul = std::string_view::npos;
            const bool encoded = encode_run(run, out, unfit, nul);
            if (nul != std::string_view::npos && d.nul_at == std::string_view::npos)
                d.nul_at = origin(nul);
            if (!encoded && d.error.empty()) {
                d.error_at = origin(unfit);
                d.error = no_entry(run, unfit);
            }
            run.clear();
            pieces.clear();
        };
        const std::size_t end = read_units(
            text, start,
            [&](std::string_view characters, std::size_t at, bool literal) {
                pieces.push_back({run.size(), at, literal});
                run += characters;
            },
            [&](unsigned char b, std::size_t at) {
                flush();
                if (!raw_alone_[b])
                    check = true;
                if (b == 0 && d.nul_at == std::string_view::npos)
                    d.nul_at = at;
                out += static_cast<char>(b);
            });
        if (end == std::string_view::npos) {
            d.error_at = text.size();
            d.error = "no closing quote";
            return d;
        }
        flush();
        if (!d.error.empty())
            return d;
        d.end = end;
    }
    if (check) {
        std::string shown;
        append_quoted(shown, std::string_view(out).substr(before));
        if (std::string_view(shown).substr(1, shown.size() - 2) != meaning(text, start)) {
            d.error_at = start;
            d.error = "the text would read back as " + shown + " under the character map " + name_;
        }
    }
    return d;
}

CharMap::Decoded CharMap::decode_quoted_keeping(std::string_view text, std::size_t start,
                                                std::string& out, std::string_view was) const {
    const std::size_t before = out.size();
    Decoded d = decode_quoted(text, start, out);
    if (d.error.empty() && std::string_view(out).substr(before) == was)
        return d;
    std::size_t end = 0;
    const auto meant = meaning(text, start, &end);
    if (!meant)
        return d;
    std::string shown;
    append_quoted(shown, was);
    if (std::string_view(shown).substr(1, shown.size() - 2) != *meant)
        return d;
    out.resize(before);
    out += was;
    Decoded kept;
    kept.end = end;
    if (const std::size_t nul = was.find('\0'); nul != std::string_view::npos)
        kept.nul_at = start;
    return kept;
}

}  // namespace strbank::charmap
