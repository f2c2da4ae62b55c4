#include "po/po_writer.h"

#include <charconv>
#include <cstdio>

#include "po/po_limits.h"
#include "po/po_string.h"
#include "utf8/utf8.h"

namespace strbank::po {

namespace {

void append_string(std::string& out, std::string_view keyword, std::string_view text) {
    out += keyword;
    const std::size_t inner = text.find('\n');
    if (inner == std::string_view::npos || inner + 1 == text.size()) {
        out += " \"";
        append_escaped(out, text);
        out += "\"\n";
        return;
    }
    out += " \"\"\n";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        out += '"';
        append_escaped(out, text.substr(0, length));
        out += "\"\n";
        text.remove_prefix(length);
    }
}

// A comment ends at its line: a control character in the table's name must
// not start a line of its own in the file.
std::string in_comment(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

// A file name is bytes, and the template is UTF-8: a byte that begins no
// well-formed character is written as \xNN, as strbank -L shows bytes, so
// that gettext's tools read the file (msgcat refuses it otherwise).
std::string as_utf8(std::string_view name) {
    std::string out;
    while (!name.empty()) {
        const std::size_t bad = utf8::invalid_at(name);
        if (bad == std::string_view::npos) {
            out += name;
            break;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(name[bad]));
        out += name.substr(0, bad);
        out += hex;
        name.remove_prefix(bad + 1);
    }
    return out;
}

// The file's own name, byte for byte (a path would convert it through the
// ANSI code page on Windows).
std::string_view base_name(std::string_view path) {
#ifdef _WIN32
    const std::size_t cut = path.find_last_of("/\\:");
#else
    const std::size_t cut = path.rfind('/');
#endif
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string write_template(const TemplateHeader& header, std::span<const TemplateEntry> entries) {
    std::size_t texts = 0;
    for (const TemplateEntry& entry : entries)
        texts += entry.text.size() + entry.translation.size();
    std::string out;
    out.reserve(1024 + texts + texts / 8 + entries.size() * (header.table.size() + 96));
    TemplateWriter writer(header, out);
    for (const TemplateEntry& entry : entries) writer.add(entry);
    return out;
}

TemplateWriter::TemplateWriter(const TemplateHeader& header, std::string& out)
    : out_(out),
      reference_(in_comment(as_utf8(header.table))),
      code_page_(header.code_page),
      limit_(header.limit),
      max_length_(header.max_length),
      limit_text_(limit_line(header.limit)),
      flags_text_(flags_line(header.limit)) {
    const std::string name = as_utf8(base_name(header.table));
    out += "# Texts of " + in_comment(name) + " to translate.\n";
    // The header of a fresh template, as xgettext writes it; msginit fills it in.
    out +=
        "#, fuzzy\n"
        "msgid \"\"\n"
        "msgstr \"\"\n";
    out += "\"Project-Id-Version: " + escaped(name) + "\\n\"\n";
    out += "\"Report-Msgid-Bugs-To: " + escaped(header.bugs_address) + "\\n\"\n";
    if (!header.creation_date.empty())
        out += "\"POT-Creation-Date: " + escaped(header.creation_date) + "\\n\"\n";
    out +=
        "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
        "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
        "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
        "\"Language: \\n\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n";
}

std::string TemplateWriter::limit_line(std::size_t bytes) const {
    // Everything from the limit comment to the reference's colon, which the
    // record's number follows.
    std::string out = limit_comment(bytes, code_page_);
    out += "\n#: ";
    out += reference_;
    out += ':';
    return out;
}

std::string TemplateWriter::flags_line(std::size_t bytes) const {
    if (!max_length_)
        return {};
    const std::string flags[] = {std::string(max_length_flag) + std::to_string(bytes)};
    return flag_line(flags);
}

void TemplateWriter::note_lines(std::size_t bytes, std::string_view note) {
    out_ += limit_comment(bytes, code_page_);
    out_ += '\n';
    out_ += note_comments(note);
    out_ += "#: ";
    out_ += reference_;
    out_ += ':';
}

void TemplateWriter::add(const TemplateEntry& entry) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, entry.number);
    const std::string_view number(digits, static_cast<std::size_t>(written.ptr - digits));
    out_ += '\n';
    const bool own = entry.limit && *entry.limit != limit_;
    if (entry.note.empty())
        out_ += own ? limit_line(*entry.limit) : limit_text_;
    else
        note_lines(own ? *entry.limit : limit_, entry.note);
    out_ += number;
    out_ += '\n';
    out_ += own ? flags_line(*entry.limit) : flags_text_;
    out_ += "msgctxt \"";
    out_ += number;
    out_ += "\"\n";
    append_string(out_, "msgid", entry.text);
    append_string(out_, "msgstr", entry.translation);
}

}  // namespace strbank::po
