// Applying a read PO file to the source texts of a table: which records get
// which translation, and every problem that must stop the import.
//
// Error model: apply() reports and never throws. errors are problems of
// translations that would be applied (too long, not in the code page): with
// any of them nothing may be written. notes are entries that are left out
// (a record the table does not have, a plural entry); they are reported and
// the import goes on. stale are the entries made for another text than
// their record's (a file not merged with the current template), and missing
// the records a template of the source holds and the file has no entry for:
// for both the caller decides.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "po/po_reader.h"

namespace strbank::po {

// A text in the target code page, or where in the UTF-8 text the first
// character lies that the code page cannot hold. The encoder is told the
// record's number, so that a text unchanged may keep the record's bytes.
struct Encoded {
    std::string bytes;
    std::size_t bad = std::string_view::npos;
};
using Encoder = std::function<Encoded(std::string_view utf8, long number)>;

struct ApplyOptions {
    bool fuzzy = false;     // apply fuzzy translations too
    std::size_t limit = 0;  // the most bytes of text a record holds
    // Record by record, as sources (limits[i] for record i+1), where limits
    // differ: a record without a terminator may be filled again (see
    // store::translation_limit). When empty, every record has limit.
    std::span<const std::size_t> limits = {};
    std::string target_code_page;  // its name, for messages
    // Record by record, the most characters a translation may have where
    // its field on screen is narrower than its record and a character is
    // not a byte (UTF-8); 0, or beyond the span: none.
    std::span<const std::size_t> widths = {};
};

struct Replacement {
    long number = 0;  // record number
    std::string bytes;
};

// Records of the source that hold a text, by what became of them, and the
// entries that were not applied.
struct Summary {
    long translated = 0;
    long untranslated = 0;
    long fuzzy = 0;
    long not_applied = 0;
};

struct Applied {
    std::vector<Replacement> replacements;  // by rising record number
    std::vector<Problem> errors;
    std::vector<Problem> notes;
    // Entries whose msgid is not their record's text, in the file's order;
    // counted as not applied.
    std::vector<Problem> stale;
    // By rising number: records with a text that export --po writes (not
    // blank, shown by the source code page, no 0x04) but no entry, obsolete
    // ones aside. A file cut short at an entry's end leaves them so, and so
    // does one made from an older template and not merged yet.
    std::vector<long> missing;
    Summary summary;
};

// Takes each translation to be applied as soon as it is found good, so that
// no copy of them all is held: it may write the record at once, even where
// sources views it, as a record is taken once and a later entry of the same
// record never matches (its msgid differs from the first one's, which was
// the source text). Applied::replacements stays empty then.
using Sink = std::function<void(long number, std::string_view bytes)>;

// sources[i] is record i+1's text in UTF-8 (empty for a blank record), or
// nullopt when the source code page cannot show it, so no msgid matches it.
Applied apply(const File& po, std::span<const std::optional<std::string_view>> sources,
              const ApplyOptions& options, const Encoder& encode, const Sink& take);
// The same, the translations collected in Applied::replacements.
Applied apply(const File& po, std::span<const std::optional<std::string_view>> sources,
              const ApplyOptions& options, const Encoder& encode);
// The same for sources held as strings.
Applied apply(const File& po, std::span<const std::optional<std::string>> sources,
              const ApplyOptions& options, const Encoder& encode);

}  // namespace strbank::po
