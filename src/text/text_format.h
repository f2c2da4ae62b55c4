// The text form of a whole table: a first line with the format version, the
// layout, the record length and the record count, then one line per record,
// its number and its text quoted as `strbank -L` shows it. docs/format.md
// describes the form; this is its writer and its reader.
//
// Errors: parse_text never throws for a bad text; it returns every problem
// it finds, each with its line (and column where there is one), and a
// caller writes nothing while any is left. Threads: no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charmap/char_map.h"
#include "codepage/code_page.h"
#include "store/layout.h"
#include "table/table_file.h"

namespace strbank::text {

// The code pages the text form names and converts by.
using codepage::CodePage;

inline constexpr int format_version = 1;

// A program's own character map, in place of a code page.
using charmap::CharMap;

// A table's bytes wherever they are kept, as the text form's writer reads them.
struct TableView {
    Layout layout = Layout::headed;
    int record_length = store::new_table_record_length;
    std::string_view records;  // the whole records
    std::string_view partial;  // bytes after the last whole record
};

// The whole text of contents. With a code page, bytes from 0x80 up that it
// defines are written as their UTF-8 characters and the first line names it.
// A base line (base_line below), when given, follows the first line.
std::string export_text(const TableContents& contents, const CodePage* code_page = nullptr,
                        std::string_view base = {});

// With a character map instead: every record's text decoded by it, and the
// first line names the map by its file's name (char-map=NAME), for an
// import to know it needs one; the map itself is never found by that name.
std::string export_text(const TableContents& contents, const CharMap& map,
                        std::string_view base = {});

// The same texts given to put in pieces of about 64 KiB, in order, so that a
// writer to a stream never holds the whole of it.
void write_text(const TableView& contents, const CodePage* code_page,
                const std::function<void(std::string_view)>& put, std::string_view base = {});
void write_text(const TableView& contents, const CharMap& map,
                const std::function<void(std::string_view)>& put, std::string_view base = {});

// What a first line's char-map= says of a map: its file's name without
// the folders, "yes" where that cannot stand in the line.
std::string char_map_field(const CharMap& map);

// The table a text was exported from, as a comment after its first line,
// "# strbank-base NAME HASH": NAME the table's file name, HASH table_hash of
// the table as exported, in 16 hexadecimal digits. An import into a table
// of that name that finds another hash knows the text is older than the
// table. Programs that know no such line skip it as the comment it is.
struct BaseLine {
    std::string name;
    std::uint64_t hash = 0;
};
// The line with its line end; empty when name cannot stand on one line
// (it is empty, or holds a control character).
std::string base_line(std::string_view name, std::uint64_t hash);

// A 64-bit hash of every byte of a table's file: the header its layout and
// record length make, the records and the partial record. The same on every
// system, as texts carry it from one to another; never change it, or every
// text written before is taken for a stale one.
std::uint64_t table_hash(const TableView& table);
std::uint64_t table_hash(const TableContents& table);

struct Problem {
    std::size_t line = 0;    // 1 for the first line
    std::size_t column = 0;  // 1 for the first byte of the line; 0 when the whole line is meant
    std::string message;
};

// Appends a record's line of the text form without its number: its text
// quoted, then the bytes after its terminator quoted (trailing zero bytes
// are padding), or "unterminated". high as for escape::append_quoted.
void append_record_line(std::string& out, std::string_view record,
                        std::span<const std::string> high = {});

// What the table becomes when the text does not say, and what overrides it.
struct ImportSettings {
    Layout layout = Layout::headed;  // of the existing table, or of a new one
    int record_length = store::new_table_record_length;
    std::optional<Layout> layout_override;        // --layout
    std::optional<int> record_length_override;    // --record-length
    const CodePage* code_page = nullptr;          // --code-page; else the one the first line names
    const CodePage* default_code_page = nullptr;  // where neither names one (STRBANK_CODE_PAGE)
    // Whether a text read without a code page is judged for UTF-8 typed by
    // mistake (ParsedText::typed_utf8); not when the answer would not matter.
    bool judge_utf8 = true;
    // --char-map: the texts are read by it (a first line that names a code
    // page is refused), and a text that means what the record of was holds
    // keeps that record's bytes, whatever the map would encode it to.
    const CharMap* char_map = nullptr;
    std::optional<TableView> was;
    // --patch: record lines alone, each naming a record to change. A first
    // line and a partial record are refused (a patch changes records, not
    // the table's shape); the records not named are blank in contents.
    bool patch = false;
};

// A character typed in a text: its line (1 for the first), the column of
// its first byte in the line (1 for the first), and its bytes.
struct TypedCharacter {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string bytes;
};

struct ParsedText {
    TableContents contents;
    std::vector<Problem> problems;    // empty when contents may be written
    std::string code_page;            // the name the first line gives, if any
    std::string char_map;             // the same for char-map=
    std::optional<BaseLine> base;     // the base line after the first line, if any
    std::vector<std::int64_t> named;  // with patch: the records the text names, rising
    // Read without a code page: the first character of two or more bytes
    // typed, when every byte from 0x80 up typed in the quoted texts
    // is well-formed UTF-8 (utf8/mistaken.h; bytes written as \xNN, comments
    // and the first line never count). Such a text is UTF-8 that a
    // single-byte table would take as bytes; the caller decides whether it
    // is refused.
    std::optional<TypedCharacter> typed_utf8;
};

// The code page, when the first line names one and settings give none, is
// looked up with CodePage::find.
ParsedText parse_text(std::string_view text, const ImportSettings& settings);

// "headed" or "plain", as the first line and info name a layout.
std::string_view layout_name(Layout layout);

// "record 3", "records 3 and 4", "records 3 to 9": a run of records, for messages.
std::string records_named(std::int64_t first, std::int64_t last);

}  // namespace strbank::text
