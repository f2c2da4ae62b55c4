// The limits a PO file states for each record: the comment "#. at most N
// bytes in CP850" for people, and the flag max-length:N that translation
// platforms (Weblate) enforce where translators type. The flag counts
// characters, so it is stated only for a single-byte target, where a
// character is a byte.
//
// gettext's own tools (msginit, msgmerge, msgcat, msgen, msgattrib) drop
// flags they do not know; refresh() puts the limits back into what they
// wrote and changes nothing else.
//
// Errors: nothing here throws on any input. Threads: plain functions on
// plain data.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "po/po_reader.h"

namespace strbank::po {

inline constexpr std::string_view max_length_flag = "max-length:";

// "#. at most N bytes in CODE_PAGE", without its line end.
std::string limit_comment(std::size_t bytes, std::string_view code_page);
// The N of a max-length:N flag, from the digits after the colon; nullopt
// when they are no decimal number.
std::optional<std::size_t> max_length_of(std::string_view digits);
// One "#," line of flags in the order given, with its line end, as gettext
// writes it ("#, fuzzy, max-length:12\n"); empty for no flags.
std::string flag_line(std::span<const std::string> flags);

// A note for translators as the extracted comments of its entry: a line
// "#. LINE" for each of its lines, each with its line end.
std::string note_comments(std::string_view note);

struct Limits {
    // limits[i] is the limit of record i+1; an entry whose context names
    // no record here is left as it is.
    std::span<const std::size_t> limits;
    std::string code_page;    // the one the limits count in, for the comment
    bool max_length = false;  // state the flag (a single-byte target); else remove it
    // notes[i] is record i+1's note (empty for none), put back after the
    // limit comment where a tool dropped it, and stated once.
    std::span<const std::string_view> notes = {};
};

struct Refreshed {
    std::string text;
    // Entries whose context is a record number the limits do not reach
    // (each line of its first keyword, and the number), left as they were.
    std::vector<std::pair<int, long>> beyond;
};

// text with every entry of a record given its limit comment, its note and,
// when asked, its flag (a wrong one replaced, a flag no longer wanted removed).
// file is read(text) and has no problems. Everything else stays byte for
// byte: the header, translations, fuzzy marks and other flags (which share
// the "#," line with max-length), comments, obsolete entries, line ends.
Refreshed refresh(std::string_view text, const File& file, const Limits& limits);

}  // namespace strbank::po
