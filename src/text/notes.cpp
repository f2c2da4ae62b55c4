#include "text/notes.h"

#include <algorithm>
#include <map>

#include "escape/record_quote.h"
#include "share/os.h"
#include "store/layout.h"
#include "text/number.h"
#include "text/report.h"
#include "text/system_io.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t skip_blanks(std::string_view line, std::size_t at) {
    while (at < line.size() && is_blank(line[at])) ++at;
    return at;
}

struct NoteProblem {
    std::size_t line;
    std::string message;
};

// One line that is neither blank nor a comment: the note, or why not.
std::optional<Note> parse_line(std::string_view line, std::string& why) {
    std::size_t at = skip_blanks(line, 0);
    std::size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    const auto number = decimal(line.substr(at, end - at), 5);
    if (!number || *number < 1 || *number > store::max_records) {
        why = "a note begins with a record number from 1 to " + std::to_string(store::max_records);
        return std::nullopt;
    }
    Note note;
    note.record = *number;
    at = skip_blanks(line, end);
    if (at == end && at < line.size()) {
        why = "a blank follows the record number";
        return std::nullopt;
    }
    if (line.substr(at).starts_with("width=")) {
        std::size_t digits = at + 6;
        end = digits;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
        const auto width = decimal(line.substr(digits, end - digits), 5);
        if (!width || *width < 1) {
            why = "width= is a number of characters from 1 up";
            return std::nullopt;
        }
        note.width = static_cast<std::size_t>(*width);
        at = skip_blanks(line, end);
    }
    if (at >= line.size() || line[at] != '"') {
        why = "the note, in double quotes, follows the record number";
        return std::nullopt;
    }
    const escape::Decoded decoded = escape::decode_quoted(line, at, note.text);
    if (decoded.error) {
        why = decoded.error;
        return std::nullopt;
    }
    if (skip_blanks(line, decoded.end) != line.size()) {
        why = "nothing may follow the note's closing quote";
        return std::nullopt;
    }
    if (note.text.empty()) {
        why = "the note is empty";
        return std::nullopt;
    }
    if (utf8::invalid_at(note.text) != std::string_view::npos) {
        why = "the note is not UTF-8";
        return std::nullopt;
    }
    // A PO comment is a line: a line break starts another one, any other
    // control character could not be read back.
    for (const char c : note.text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            why = "the note holds the control character " +
                  hex_byte(static_cast<unsigned char>(c)) + ", which a PO comment cannot carry";
            return std::nullopt;
        }
    return note;
}

}  // namespace

Notes::Notes(std::vector<Note> notes, std::int64_t records) : notes_(std::move(notes)) {
    index_.assign(static_cast<std::size_t>(std::max<std::int64_t>(records, 0)), 0);
    for (std::size_t k = 0; k < notes_.size(); ++k) {
        const auto i = static_cast<std::size_t>(notes_[k].record - 1);
        if (i < index_.size())
            index_[i] = static_cast<std::uint32_t>(k + 1);
        has_widths_ = has_widths_ || notes_[k].width;
    }
}

std::size_t Notes::limit_of(std::int64_t index, std::size_t limit, const CodePage& page) const {
    const Note* note = of(index);
    if (!note || !note->width || !codepage::is_single_byte(page))
        return limit;
    return std::min(limit, *note->width);
}

std::optional<std::size_t> Notes::characters_of(std::int64_t index, const CodePage& page) const {
    const Note* note = of(index);
    if (!note || !note->width || codepage::is_single_byte(page))
        return std::nullopt;
    return note->width;
}

std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

Notes read_notes(const std::optional<std::string>& file, const std::string& source_table,
                 std::int64_t records) {
    const std::string name = file.value_or(source_table + ".notes");
    // The source's own notes are there or not; a file named must be.
    if (!file && !os::current().exists(name.c_str()))
        return {};
    std::string text = read_input(name);
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    std::vector<Note> notes;
    std::map<long, std::size_t> seen;  // record, line
    std::vector<NoteProblem> problems;
    std::size_t number = 0;
    for (std::string_view rest = text; !rest.empty();) {
        ++number;
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const std::size_t first = skip_blanks(line, 0);
        if (first == line.size() || line[first] == '#')
            continue;
        std::string why;
        auto note = parse_line(line, why);
        if (!note) {
            problems.push_back({number, why});
            continue;
        }
        const auto [at, fresh] = seen.emplace(note->record, number);
        if (!fresh) {
            problems.push_back({number, "record " + std::to_string(note->record) +
                                            " has a note already, on line " +
                                            std::to_string(at->second)});
            continue;
        }
        if (note->record > records) {
            say_at(name, number, 0,
                   "record " + std::to_string(note->record) + " is not in " + source_table +
                       ", which has " + std::to_string(records) + " records; note not used");
            continue;
        }
        notes.push_back(std::move(*note));
    }
    if (!problems.empty()) {
        for (const auto& p : problems) say_at(name, p.line, 0, p.message);
        throw Failure(name + ": " + std::to_string(problems.size()) +
                      (problems.size() == 1 ? " problem" : " problems") + "; nothing written");
    }
    return Notes(std::move(notes), records);
}

Notes read_notes(const Invocation& in, const std::string& source_table, std::int64_t records) {
    return read_notes(in.line.value("notes"), source_table, records);
}

}  // namespace strbank::text
