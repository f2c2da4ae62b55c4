// Writing PO templates: the texts of a table for translators, in UTF-8, one
// entry per record with its number as msgctxt.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace strbank::po {

struct TemplateEntry {
    long number = 0;        // the record number, 1 for the first record
    std::string_view text;  // the record's text in UTF-8, not empty, po_can_hold()
    // Its own limit where it differs from the header's (a record without a
    // terminator, which a translation may fill again).
    std::optional<std::size_t> limit = std::nullopt;
    // Its msgstr, po_can_hold(); empty: untranslated, as in a template.
    std::string_view translation = {};
    // A note for translators, UTF-8 without control characters but line
    // breaks and tabs: one extracted comment (#.) for each of its lines,
    // after the limit's.
    std::string_view note = {};
};

struct TemplateHeader {
    // As named on the command line, for the header and the references; bytes
    // that are not UTF-8 are written there as \xNN.
    std::string table;
    std::size_t limit = 0;  // the most bytes a translation may have, unless an entry says
    std::string code_page;  // the code page the limit counts in
    // Each entry carries the flag max-length:N as well, for translation
    // platforms: only for a single-byte code page, as it counts characters.
    bool max_length = false;
    std::string bugs_address = {};   // Report-Msgid-Bugs-To, empty for none
    std::string creation_date = {};  // POT-Creation-Date ("2026-12-24 10:00+0000"); empty: none
};

// The whole template: or, where entries carry translations, a PO file with
// the template's header, fuzzy until a translator fills it in. Entries are
// written in the order given; texts with line breaks inside are split after
// each break, as gettext writes them.
std::string write_template(const TemplateHeader& header, std::span<const TemplateEntry> entries);

// The same template written into out entry by entry, for a caller that keeps
// no list of entries (nor of their texts) meanwhile: the header at
// construction, then each add() appends one entry.
class TemplateWriter {
  public:
    TemplateWriter(const TemplateHeader& header, std::string& out);
    void add(const TemplateEntry& entry);

  private:
    std::string limit_line(std::size_t bytes) const;
    void note_lines(std::size_t bytes, std::string_view note);
    std::string flags_line(std::size_t bytes) const;

    std::string& out_;
    std::string reference_;
    std::string code_page_;
    std::size_t limit_;
    bool max_length_;
    std::string limit_text_;  // the header's limit line, written before most entries
    std::string flags_text_;  // and its flag line (empty without max-length)
};

}  // namespace strbank::po
