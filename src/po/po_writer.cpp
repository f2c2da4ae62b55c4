#include "po/po_writer.h"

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
        out += escaped(text);
        out += "\"\n";
        return;
    }
    out += " \"\"\n";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        out += '"';
        out += escaped(text.substr(0, length));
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
    const std::string name = as_utf8(base_name(header.table));
    const std::string reference = in_comment(as_utf8(header.table));
    // Everything from the limit comment to the reference's colon, which the
    // record's number follows; then the flags, when there are any.
    auto limit_of = [&](std::size_t bytes) {
        std::string out = limit_comment(bytes, header.code_page);
        out += "\n#: ";
        out += reference;
        out += ':';
        return out;
    };
    auto flags_of = [&](std::size_t bytes) {
        if (!header.max_length)
            return std::string();
        const std::string flags[] = {std::string(max_length_flag) + std::to_string(bytes)};
        return flag_line(flags);
    };
    const std::string limit = limit_of(header.limit);
    const std::string flags = flags_of(header.limit);
    std::string out;
    out.reserve(256 + entries.size() * (limit.size() + 64));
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
    for (const TemplateEntry& entry : entries) {
        const std::string number = std::to_string(entry.number);
        out += '\n';
        const bool own = entry.limit && *entry.limit != header.limit;
        out += own ? limit_of(*entry.limit) : limit;
        out += number;
        out += '\n';
        out += own ? flags_of(*entry.limit) : flags;
        out += "msgctxt \"";
        out += number;
        out += "\"\n";
        append_string(out, "msgid", entry.text);
        append_string(out, "msgstr", entry.translation);
    }
    return out;
}

}  // namespace strbank::po
