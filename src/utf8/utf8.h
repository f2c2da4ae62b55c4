// UTF-8, read and written in one place for the code pages, the PO library
// and the text form: what counts as well formed is decided here alone. And
// UTF-16, read only, as Windows PowerShell 5 writes the files it redirects.
// Well formed is what Unicode allows: no overlong form, no surrogate, nothing
// beyond U+10FFFF.
//
// Errors: nothing throws; a malformed sequence is an answer (length 0, an
// offset). Threads: no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace strbank::utf8 {

// One character: its code point and its length in bytes.
struct Char {
    char32_t code_point = 0;
    std::size_t length = 0;  // 0: malformed, or text empty
};

// The character at the start of text.
Char next(std::string_view text);

// Appends code_point (at most U+10FFFF) in UTF-8.
void append(std::string& out, char32_t code_point);

// Whether every byte is below 0x80: ASCII, its own UTF-8 (and the same in
// every code page). Eight bytes at a time.
bool is_ascii(std::string_view bytes);
// Where the run of ASCII bytes that begins at text[from] ends: the offset
// of the first byte from 0x80 up, or text.size(). Eight bytes at a time.
std::size_t ascii_end(std::string_view text, std::size_t from);

// The offset of the first byte that does not begin a well-formed character,
// or npos when the whole text is well formed.
std::size_t invalid_at(std::string_view text);

// The character that begins at text[at] as "U+XXXX", or the byte there as
// "byte 0xXX" when none does: for messages.
std::string code_point_name(std::string_view text, std::size_t at);

// The encodings a byte-order mark names. A text the program writes is ASCII
// or UTF-8, and a file that starts with FF FE or FE FF is never UTF-8, so
// the mark alone decides.
enum class Encoding { utf8, utf16le, utf16be };

// The encoding named by a byte-order mark at the start of text, and the
// mark's length (0 when there is none: then utf8).
struct Mark {
    Encoding encoding = Encoding::utf8;
    std::size_t length = 0;
};
Mark byte_order_mark(std::string_view text);

// UTF-16 (of order big_endian, without its byte-order mark) as UTF-8.
// bad is npos when units is well formed; else the offset of the first byte
// that is not: a lone half of a surrogate pair, or an odd last byte.
struct Decoded {
    std::string text;  // up to bad
    std::size_t bad = std::string_view::npos;
};
Decoded from_utf16(std::string_view units, bool big_endian);

}  // namespace strbank::utf8
