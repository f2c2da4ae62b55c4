// The commands of strbank-text, one file each: export.cpp, import.cpp (and
// import_po.cpp for --po), edit.cpp, convert.cpp, info.cpp, merge.cpp,
// resolve.cpp, refresh.cpp, git_setup.cpp, set.cpp, get.cpp, pseudo.cpp and
// stats.cpp. Each is a
// function that takes its invocation and returns its exit status (0 done,
// 1 failed with nothing written; merge's 1 is a merge written with
// conflicts, and git-setup's 1 may follow the settings it made before the
// step that failed); text_main (program.cpp) only parses the command line,
// from the one table of options and commands there, and dispatches. Each command
// reads everything and checks it before it writes anything, so a failure
// leaves the table and the output as they were.
//
// Errors: a command says its own failures and returns 1, or throws Usage or
// Failure (text/report.h) or TableError, which text_main says. Threads: not
// for concurrent use (they print).
//
// Below the commands, what more than one of them uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charmap/char_map.h"
#include "po/po_writer.h"
#include "table/table_file.h"
#include "text/hold.h"
#include "text/options.h"
#include "text/report.h"
#include "text/text_format.h"

namespace strbank::text {

// How long a run without --wait retries a held table: about as long as the
// library's own retries take.
inline constexpr std::chrono::milliseconds default_table_wait{500};

// The options more than one command takes, checked once for all.
struct Settings {
    // The code page texts are read and shown in: --code-page, else
    // STRBANK_CODE_PAGE for a command that takes the option (the one
    // default of them all), else none. A text's own first line comes
    // between the two for import and edit (ImportSettings).
    std::optional<CodePage> code_page;
    bool code_page_given = false;  // by --code-page, not by the variable
    // --char-map: a program's own encoding in place of a code page.
    std::optional<charmap::CharMap> char_map;
    std::optional<Layout> layout;
    std::optional<int> record_length;
    // --wait: how long a table another program holds is retried, half a
    // second without the option; either way the retries back off
    // (share/open_retry.h) instead of keeping the library's 10 ms pauses.
    std::optional<std::chrono::milliseconds> wait = default_table_wait;
    // --keep-utf8: a text typed in UTF-8 without a code page is stored as
    // its bytes rather than refused.
    bool keep_utf8 = false;

    const CodePage* page() const { return code_page ? &*code_page : nullptr; }
    const charmap::CharMap* map() const { return char_map ? &*char_map : nullptr; }
};

// The wait of this run, as --wait chose it: one choice for the whole run,
// set once by the dispatcher, so every open of a table (TableFile::open and
// the record calls) takes it from here.
std::optional<std::chrono::milliseconds> table_wait();
void set_table_wait(std::optional<std::chrono::milliseconds> wait);
// --wait's value: seconds, decimals allowed; throws Usage for anything else.
std::chrono::milliseconds wait_of(const std::string& seconds);

// The code page an option names; throws Usage when there is none of that name.
CodePage code_page_named(const std::string& name);
// The variable that names every command's code page where no option does.
inline constexpr const char* code_page_variable = "STRBANK_CODE_PAGE";
// The character map file name holds, read through the seam. Each problem
// of the file is said with its line; then Failure.
charmap::CharMap char_map_named(const std::string& name);
// --code-page or --char-map (Usage for both), --layout, --record-length and
// --keep-utf8, and with default_code_page the variable's code page where
// neither --code-page nor --char-map is given; throws Usage for a value
// that is none of theirs.
Settings settings_of(const CommandLine& line, bool default_code_page = false);

// Whether a code page was given for a text the user typed: --code-page,
// --char-map, the variable, or the code-page= of the text's own first line
// (first_line: the name it gives, empty for none). The one decision of
// whether a text's bytes from 0x80 up are characters or bytes as typed.
bool code_page_given(const Settings& settings, std::string_view first_line = {});

struct Invocation {
    std::vector<std::string> operands;  // after the command's name, as many as it takes
    CommandLine line;                   // all the options, each one the command takes
    Settings settings;
};

int cmd_export(const Invocation& in);
int cmd_import(const Invocation& in);
int cmd_edit(const Invocation& in);
int cmd_info(const Invocation& in);
int cmd_convert(const Invocation& in);
int cmd_resolve(const Invocation& in);
int cmd_git_setup(const Invocation& in);
int cmd_set(const Invocation& in);
int cmd_get(const Invocation& in);
int cmd_refresh(const Invocation& in);
int cmd_pseudo(const Invocation& in);
int cmd_stats(const Invocation& in);
// Exits as git's merge driver contract asks (0 clean, 1 conflicts with OURS
// written, 2 not merged), unlike the others: see merge.cpp.
int cmd_merge(const Invocation& in);

// set, get: the record number operand (1 to 32768; Usage otherwise), the
// wait of the record calls (store/record_file.h), the failure of one with
// the table and record named, and a text in the escape notation without
// its quotes (get's output, set's TEXT): with a code page, bytes from 0x80
// up that it defines are shown as their characters, as export shows them.
std::int32_t record_number_operand(const std::string& text);
int record_wait_ms();
Failure record_call_failure(const std::string& table, std::int32_t number);
std::string unquoted(std::string_view bytes, const CodePage* page = nullptr);
// set, get: the code page of a command with --raw, which takes the bytes as
// they are: none, and Usage where --code-page was given beside it.
const CodePage* unless_raw(const Invocation& in);
// git-setup, resolve: the drivers git-setup writes for the tables of a code
// page are named for it ("strbank-cp437"), so that the attributes of a path
// say its code page; the plain pair, of no code page, is "strbank".
inline constexpr std::string_view git_driver_prefix = "strbank-";
std::string git_driver_name(const CodePage* page);
// The code page a driver's name carries; nullopt for any other name.
std::optional<CodePage> code_page_of_git_driver(std::string_view driver);
// merge, resolve: a quoted text of the escape notation (as append_quoted
// writes it) with each run of \xNN escapes from 0x80 up shown as the
// characters page gives them, as export shows them; as it is without one.
std::string shown_in(std::string_view quoted, const CodePage* page);

// The report of info: what is there and what is unusual, one fact a line.
std::string info_text(const TableContents& contents);

// import, edit, resolve: the file name ("-": standard input) read as the
// text it holds. UTF-16 with a byte-order mark (what Windows PowerShell 5's
// ">" writes) becomes the UTF-8 it encodes, every other text stays as read.
// Throws Failure, naming text_name and table, for UTF-16 that is malformed
// or has no byte-order mark, rather than a problem on every line.
std::string read_text(const std::string& name, const std::string& text_name,
                      const std::string& table);
// The same for bytes already read (refresh, which tells what it read).
std::string decoded_text(std::string bytes, const std::string& text_name, const std::string& table);
// import, edit: no line at all, or blank ones alone (an editor may leave a
// line end, echo gives one); a byte-order mark is no line either.
bool is_empty_text(std::string_view text);
// edit, resolve: runs editor on path, which holds the text, and reads back
// what it left. nullopt, the file removed and the reason said, when the edit
// ends there: the editor failed, or it left the text empty (as git takes an
// empty commit message: the edit is abandoned).
std::optional<std::string> edit_round(const std::string& editor, const std::filesystem::path& path,
                                      const std::string& table);
// import, edit: what parse_text is told of the table it builds.
ImportSettings import_settings(const Settings& settings, Layout layout, int record_length);
// import, edit, resolve: a text read without a code page (code_page_given)
// whose typed bytes from 0x80 up are UTF-8 (ParsedText::typed_utf8) is
// refused, unless --keep-utf8: a single-byte table would store the bytes of
// each character, which show as other characters in its code page. The
// problem, at the first such character, goes among parsed's others. A text
// read as UTF-16 (read_text) is judged as the UTF-8 it became: it holds
// characters, never a code page's bytes, so any from U+0080 up is refused.
void refuse_typed_utf8(ParsedText& parsed, const Settings& settings);
// set: the same for TEXT and for --expect's text, as typed (not with
// --raw, which takes bytes as given); throws Failure.
void refuse_typed_utf8(const Invocation& in);

// import, edit: every problem with its place, then one line that says
// nothing was written; 1, the exit status. shown: how many were already
// shown, when problems is empty.
int report_problems(const std::vector<Problem>& problems, const std::string& text_name,
                    const std::string& table, const std::string& kept = {}, std::size_t shown = 0);
void say_problem(const std::string& text_name, const Problem& problem);

// export --po, import --po: the code page of the texts, CP437 when none is chosen.
const CodePage& po_code_page(const CodePage* chosen);
// Record index (0 for the first) of c, and a record's text: its bytes up to
// the terminator, or all of them when it has none.
std::string_view record_at(const TableContents& c, std::int64_t index);
std::string_view text_of(std::string_view record);
// export --po, convert: a byte in messages, as "0x9B".
std::string hex_byte(unsigned char b);

// export --po, refresh: the target whose limits a PO file
// states, as --target-code-page (else the texts' own code page) and
// --record-length (else the source's) name it.
struct PoTarget {
    // Under a character map (map), UTF-8, which shares its rule for the
    // notes' widths: a character is not a byte.
    CodePage page;
    int record_length = 0;
    const charmap::CharMap* map = nullptr;  // --char-map, where no --target-code-page

    // max-length counts characters: stated for a single-byte target only.
    bool max_length() const { return !map && codepage::is_single_byte(page); }
    // The name the limits count in, as a PO file's comments give it.
    std::string name() const { return map ? char_map_field(*map) : page.name(); }
    // The limit of record index (0 for the first) of source: its
    // store::translation_limit in a record of the target's length. A source
    // that fills its record without a terminator may be filled so again
    // only in a record of the same length.
    std::size_t limit_of(const TableContents& source, std::int64_t index) const;
    // The same for one record of a source of records of source_length bytes.
    std::size_t limit_of(std::string_view record, int source_length) const;
};
// export --po, pseudo: a source record's text as an entry's msgid, in
// UTF-8: its own bytes when they are ASCII, else converted into held.
// nullopt, said with the record's number, when a PO file cannot carry it
// (a blank record is left out silently).
std::optional<std::string_view> po_source_text(const std::string& table, std::int64_t i,
                                               std::string_view record, const CodePage& page,
                                               std::string& held);
// The same under a map: every text is decoded, ASCII too, and one that
// decodes to U+0004 is left out.
std::optional<std::string_view> po_source_text(const std::string& table, std::int64_t i,
                                               std::string_view record, const CharMap& map,
                                               std::string& held);
struct PoTarget;
// The header of a PO file of table's texts for target.
po::TemplateHeader po_header(const Invocation& in, const std::string& table,
                             const PoTarget& target);

// The target of a source table of records of source_length bytes.
PoTarget po_target(const Invocation& in, int source_length);
PoTarget po_target(const Invocation& in, const TableContents& source);

}  // namespace strbank::text
