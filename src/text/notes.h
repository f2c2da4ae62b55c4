// The notes for translators kept beside a source table: TABLE.notes (or
// the file --notes names), a text kept in git, one note a line:
//
//   # comments and blank lines
//   12 "Shown in the status bar"
//   13 width=20 "A field of 20 columns:\nthe rest is cut"
//
// The note is in the escape notation of the text form, in UTF-8; width=W
// is how many characters of the target the screen shows of the record,
// where that is fewer than the record holds. export --po writes each note
// as the extracted comments of its entry, refresh puts them back, and every
// command that knows a record's limit takes the smaller of it and the width.
//
// Errors: read_notes says every problem with its line and throws Failure;
// a note for a record beyond the table is a warning (a table may shrink).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/commands.h"

namespace strbank::text {

struct Note {
    long record = 0;
    std::optional<std::size_t> width;  // characters of the target
    std::string text;                  // UTF-8, not empty
};

class Notes {
  public:
    Notes() = default;
    Notes(std::vector<Note> notes, std::int64_t records);

    // The note of record index (0 for the first); null for none.
    const Note* of(std::int64_t index) const {
        const auto i = static_cast<std::size_t>(index);
        return i < index_.size() && index_[i] ? &notes_[index_[i] - 1] : nullptr;
    }
    bool has_widths() const { return has_widths_; }

    // The most bytes record index may take in page: limit, or its width
    // where that is smaller and a character is a byte.
    std::size_t limit_of(std::int64_t index, std::size_t limit, const CodePage& page) const;
    // The width in characters of a target whose characters are not bytes
    // (UTF-8), which a byte limit cannot state; nullopt otherwise.
    std::optional<std::size_t> characters_of(std::int64_t index, const CodePage& page) const;

  private:
    std::vector<Note> notes_;
    std::vector<std::uint32_t> index_;  // by record: 0 none, else the note's place + 1
    bool has_widths_ = false;
};

// The notes of source_table, a table of records records: --notes FILE,
// which must exist, or source_table.notes, which need not.
Notes read_notes(const Invocation& in, const std::string& source_table, std::int64_t records);
// The same with the file named already (nullopt: the source's own).
Notes read_notes(const std::optional<std::string>& file, const std::string& source_table,
                 std::int64_t records);

// How many characters a UTF-8 text has.
std::size_t characters(std::string_view utf8);

}  // namespace strbank::text
