// What a code page and a character map have in common, for the code that
// takes either: a name for messages, bytes to UTF-8 and back with the offset
// of what does not fit, whether a limit in bytes is one in characters
// (is_single_byte, found by argument lookup), and whether ASCII stands for
// itself. A template over TextEncoding costs the code-page path nothing.
//
// The text form is where they part: a code page's bytes have one form each
// (escape::QuoteForms, and escape::decode_quoted with the page's from_utf8
// for runs from 0x80 up), a map's are read by the longest match, so a
// CharMap writes and reads the quoted form itself (quote_text, max_quoted,
// decode_quoted), in the same shape.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "charmap/char_map.h"
#include "codepage/code_page.h"

namespace strbank::charmap {

template <typename E>
concept TextEncoding = requires(const E& e, std::string_view s) {
    { e.name() } -> std::convertible_to<std::string_view>;
    { e.to_utf8(s).text } -> std::convertible_to<std::string_view>;
    { e.to_utf8(s).unfit } -> std::convertible_to<std::optional<std::size_t>>;
    { e.from_utf8(s).text } -> std::convertible_to<std::string_view>;
    { e.from_utf8(s).unfit } -> std::convertible_to<std::optional<std::size_t>>;
    { is_single_byte(e) } -> std::same_as<bool>;
};

static_assert(TextEncoding<codepage::CodePage>);
static_assert(TextEncoding<CharMap>);

// Whether bytes below 0x80 are their own UTF-8, so that an ASCII text needs
// no conversion: true of every code page, and of no map (which may give
// any byte any text).
inline bool ascii_is_itself(const codepage::CodePage&) {
    return true;
}
inline bool ascii_is_itself(const CharMap&) {
    return false;
}

}  // namespace strbank::charmap
