// UTF-8, read and written in one place for the code pages, the PO library
// and the text form: what counts as well formed is decided here alone.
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

// The offset of the first byte that does not begin a well-formed character,
// or npos when the whole text is well formed.
std::size_t invalid_at(std::string_view text);

// The character that begins at text[at] as "U+XXXX", or the byte there as
// "byte 0xXX" when none does: for messages.
std::string code_point_name(std::string_view text, std::size_t at);

}  // namespace strbank::utf8
