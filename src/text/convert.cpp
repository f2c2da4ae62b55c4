// convert: every record's text from one code page into another (UTF-8 is
// one of them), in one replacement of the table or into a new one. Read
// whole and checked first: a byte the source code page has no character
// for, a character the target cannot hold and a text that grows past its
// record are each named, and then nothing is written. Into UTF-8, a table
// whose texts are UTF-8 already is refused unless --force, since a second
// conversion garbles every character and round-trips without complaint.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "charmap/text_encoding.h"
#include "store/layout.h"
#include "table/table_file.h"
#include "text/commands.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/system_io.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

// A code page or a character map as messages name it.
std::string named(const CodePage& page) {
    return page.name();
}
std::string named(const CharMap& map) {
    return "the character map " + map.name();
}

// Why to cannot hold the character of text at result.unfit.
std::string cannot_hold(const CodePage& to, std::string_view text, const CodePage::Result& r) {
    return " holds the character " + utf8::code_point_name(text, *r.unfit) + ", which " +
           to.name() + " cannot hold";
}
std::string cannot_hold(const CharMap& to, std::string_view text, const CharMap::Result& r) {
    return ": " + to.unfit_message(text, r);
}

// The text in to; nullopt, with the reason in problem, when it has a byte
// from has no character for or a character to cannot hold.
template <charmap::TextEncoding From, charmap::TextEncoding To>
std::optional<std::string> converted(std::string_view text, const From& from, const To& to,
                                     const std::string& where, std::string& problem) {
    const auto there = from.to_utf8(text);
    if (there.unfit) {
        problem = where;
        problem += " holds the byte ";
        problem += hex_byte(static_cast<unsigned char>(text[*there.unfit]));
        problem += ", which " + named(from) +
                   (std::is_same_v<From, CharMap> ? " has no entry for" : " has no character for");
        return std::nullopt;
    }
    auto back = to.from_utf8(there.text);
    if (back.unfit) {
        problem = where + cannot_hold(to, there.text, back);
        return std::nullopt;
    }
    return std::move(back.text);
}

// The record with its text converted: the text, its terminator unless the
// text fills the record, the bytes after the terminator as they were (but
// trailing zeros, which are padding), zeros to the end. An empty string
// and a problem when it does not fit. n: the record's number.
template <charmap::TextEncoding From, charmap::TextEncoding To>
std::string converted_record(std::string_view record, std::int64_t n, const From& from,
                             const To& to, std::string& problem) {
    const auto length = record.size();
    const std::string_view text = text_of(record);
    const bool unterminated = store::is_unterminated(record);
    std::string_view tail = unterminated ? "" : record.substr(text.size() + 1);
    tail = tail.substr(0, tail.find_last_not_of('\0') + 1);
    std::string where = "record ";
    where += std::to_string(n);
    auto bytes = converted(text, from, to, where, problem);
    if (!bytes)
        return {};
    // The length and the limit, as import names a text too long.
    std::string size = "the text of ";
    size += where;
    size += " is " + std::to_string(bytes->size()) + " bytes in " + named(to);
    const auto capacity = static_cast<std::size_t>(store::text_capacity(static_cast<int>(length)));
    if (unterminated && bytes->size() > length) {
        problem =
            size + ", more than the " + std::to_string(length) + " of a record without terminator";
        return {};
    }
    if (!unterminated && bytes->size() > capacity) {
        problem = size + ", more than the " + std::to_string(capacity) + " a record of " +
                  std::to_string(length) + " bytes holds with its terminator";
        return {};
    }
    if (bytes->size() < length) {
        *bytes += '\0';
        *bytes += tail;
    }
    if (bytes->size() > length) {
        problem = where;
        problem += " with the bytes after its terminator is " + std::to_string(bytes->size()) +
                   " bytes in " + named(to) + ", more than its " + std::to_string(length);
        return {};
    }
    bytes->resize(length, '\0');
    return std::move(*bytes);
}

// The first record whose text holds a byte from 0x80 up when every such
// text is already well-formed UTF-8, as a conversion into UTF-8 leaves them:
// converting them again would write each character as two or three. Texts
// in a DOS code page nearly never pass this as a whole table, though a word
// of one may (CP866's "фон" is valid UTF-8). nullopt when some text is not
// UTF-8, or none holds such a byte. The record's number counts from 1.
std::optional<std::int64_t> first_already_utf8(const TableContents& contents) {
    std::optional<std::int64_t> first;
    for (std::int64_t i = 0; i < contents.record_count(); ++i) {
        const std::string_view text = text_of(record_at(contents, i));
        if (utf8::is_ascii(text))
            continue;
        if (utf8::invalid_at(text) != std::string_view::npos)
            return std::nullopt;
        if (!first)
            first = i + 1;
    }
    return first;
}

std::string problems_word(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " problem" : " problems");
}

// Every record of contents converted in place; the problems, each said.
template <charmap::TextEncoding From, charmap::TextEncoding To>
std::size_t convert_records(TableContents& contents, const From& from, const To& to,
                            const std::string& table) {
    std::size_t problems = 0;
    std::string problem;
    for (std::int64_t i = 0; i < contents.record_count(); ++i) {
        const std::string_view record = record_at(contents, i);
        if (text_of(record).empty())
            continue;
        std::string bytes = converted_record(record, i + 1, from, to, problem);
        if (bytes.empty()) {
            ++problems;
            say(table + ": " + problem);
            continue;
        }
        if (problems == 0)
            contents.records.replace(static_cast<std::size_t>(i) * bytes.size(), bytes.size(),
                                     bytes);
    }
    return problems;
}

// A code page --from or --to names, or the map --char-map or
// --target-char-map names in its place.
using Encoding = std::variant<CodePage, CharMap>;

Encoding encoding_of(const Invocation& in, const char* page_option, const char* map_option) {
    // --char-map's map is read once, with the common options.
    if (std::string_view(map_option) == "char-map" && in.settings.map())
        return *in.settings.map();
    if (const auto map = in.line.value(map_option))
        return char_map_named(*map);
    return code_page_named(in.line.value(page_option).value());
}

}  // namespace

int cmd_convert(const Invocation& in) {
    // The options are checked before a map file is read.
    for (const auto& [page_option, map_option] :
         {std::pair{"from", "char-map"}, std::pair{"to", "target-char-map"}}) {
        if (in.line.has(page_option) && in.line.has(map_option))
            throw Usage(std::string("convert: --") + page_option + " and --" + map_option +
                        " exclude each other");
    }
    if (!(in.line.has("from") || in.line.has("char-map")) ||
        !(in.line.has("to") || in.line.has("target-char-map")))
        throw Usage(
            "convert: --from and --to name the code pages of the texts and of the result "
            "(--char-map and --target-char-map a character map in their place)");
    const Encoding from = encoding_of(in, "from", "char-map");
    const Encoding to = encoding_of(in, "to", "target-char-map");
    const CodePage* from_page = std::get_if<CodePage>(&from);
    const CodePage* to_page = std::get_if<CodePage>(&to);
    const std::string& table = in.operands[0];
    const auto output = in.line.value("output");
    if (output && *output == "-")
        throw Usage("convert: -o names the table to write, not standard output");

    // In place the table is held from the read to the replacement, so no
    // writer's change falls between; into OUT the source is read as export
    // reads it. An OUT that is the table itself (another spelling, a link)
    // is in place: read unheld, a record set before the replacement would
    // be lost.
    const bool in_place = !output || same_file(*output, table);
    std::optional<TableFile> held;
    TableContents contents;
    if (!in_place) {
        contents = snapshot(table);
    } else {
        held = hold_table(table, Hold::write, false);
        contents = held->read_all();
    }

    if (to_page && from_page && to_page->is_utf8() && !from_page->is_utf8() &&
        !in.line.has("force")) {
        if (const auto first = first_already_utf8(contents)) {
            if (held)
                held->close();
            say(table + ": the texts are UTF-8 already (record " + std::to_string(*first) +
                " is the first with a byte from 0x80 up); converted before? --force converts "
                "them again");
            if (output)
                say(*output + ": not written (1 problem in " + table + ")");
            else
                say(table + ": not changed (1 problem)");
            return 1;
        }
    }

    const std::size_t problems = std::visit(
        [&](const auto& f, const auto& t) { return convert_records(contents, f, t, table); }, from,
        to);
    if (problems != 0) {
        if (held)
            held->close();
        if (output)
            say(*output + ": not written (" + problems_word(problems) + " in " + table + ")");
        else
            say(table + ": not changed (" + problems_word(problems) + ")");
        return 1;
    }
    if (!in_place) {
        TableFile target = hold_table(*output, Hold::write, true);
        replace_table(target, contents);
    } else {
        replace_table(*held, contents);
    }
    return 0;
}

}  // namespace strbank::text
