// The strings of a PO file: C escapes as gettext writes and reads them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace strbank::po {

// text as the body of a PO string (without the quotes): \\ \" and the C
// letters for the usual controls; the other controls raw, as msgcat writes
// them, since translate-toolkit reads no octal escape (it would take \033
// for four characters); but 0x1C to 0x1E, which end a line for it, in
// three-digit octal (gettext's \x takes every hex digit that follows, so
// octal is the safe one).
std::string escaped(std::string_view text);
// The same, appended to out.
void append_escaped(std::string& out, std::string_view text);

// gettext keeps a message's context and text apart with the byte 0x04 and
// refuses it inside a string, so a text holding it cannot go into a PO file.
inline bool po_can_hold(std::string_view text) {
    return text.find('\x04') == std::string_view::npos;
}

// Undoes the escapes of a PO string's body; gettext's forms are accepted,
// raw control characters too (msgcat writes some that way). On a bad escape
// returns nullopt and sets *bad_column to the 0-based offset of its backslash.
std::optional<std::string> unescaped(std::string_view body, std::size_t* bad_column);
// The same, appended to out; false on a bad escape (out then holds a part).
bool unescape_into(std::string_view body, std::string& out, std::size_t* bad_column);

}  // namespace strbank::po
