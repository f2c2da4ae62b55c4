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
#include <vector>

#include "store/layout.h"
#include "table/table_file.h"
#include "text/commands.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/system_io.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

// The text in to; nullopt, with the reason in problem, when it has a byte
// from has no character for or a character to cannot hold.
std::optional<std::string> converted(std::string_view text, const CodePage& from,
                                     const CodePage& to, const std::string& where,
                                     std::string& problem) {
    const CodePage::Result there = from.to_utf8(text);
    if (there.unfit) {
        problem = where;
        problem += " holds the byte ";
        problem += hex_byte(static_cast<unsigned char>(text[*there.unfit]));
        problem += ", which " + from.name() + " has no character for";
        return std::nullopt;
    }
    CodePage::Result back = to.from_utf8(there.text);
    if (back.unfit) {
        problem = where;
        problem += " holds the character ";
        problem += utf8::code_point_name(there.text, *back.unfit);
        problem += ", which " + to.name() + " cannot hold";
        return std::nullopt;
    }
    return std::move(back.text);
}

// The record with its text converted: the text, its terminator unless the
// text fills the record, the bytes after the terminator as they were (but
// trailing zeros, which are padding), zeros to the end. An empty string
// and a problem when it does not fit. n: the record's number.
std::string converted_record(std::string_view record, std::int64_t n, const CodePage& from,
                             const CodePage& to, std::string& problem) {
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
    size += " is " + std::to_string(bytes->size()) + " bytes in " + to.name();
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
                   " bytes in " + to.name() + ", more than its " + std::to_string(length);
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

}  // namespace

int cmd_convert(const Invocation& in) {
    const auto from_name = in.line.value("from");
    const auto to_name = in.line.value("to");
    if (!from_name || !to_name)
        throw Usage("convert: --from and --to name the code pages of the texts and of the result");
    const CodePage from = code_page_named(*from_name);
    const CodePage to = code_page_named(*to_name);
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

    if (to.is_utf8() && !from.is_utf8() && !in.line.has("force")) {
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
