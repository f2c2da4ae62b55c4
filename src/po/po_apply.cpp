#include "po/po_apply.h"

#include <algorithm>
#include <charconv>

#include "po/po_string.h"
#include "utf8/utf8.h"

namespace strbank::po {

namespace {

// The record number a msgctxt names, 0 when it names none. Only digits name
// one: from_chars would take a sign, and a negative number indexes nothing.
long record_number(const std::optional<Text>& context) {
    // The first digit must be 1 to 9, so "0" and "01" name no record either.
    if (!context || context->value.empty() || context->value[0] < '1' || context->value[0] > '9')
        return 0;
    long number = 0;
    const std::string_view v = context->value;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
    // The whole value must be digits: "12a" stops at the a and gives 0, as does a number too large
    // for long.
    return ec == std::errc() && end == v.data() + v.size() && number > 0 ? number : 0;
}

enum class Outcome : unsigned char { none, translated, fuzzy };

}  // namespace

Applied apply(const File& po, std::span<const std::optional<std::string_view>> sources,
              const ApplyOptions& options, const Encoder& encode, const Sink& take) {
    Applied out;
    std::vector<bool> taken(sources.size(), false);
    std::vector<Outcome> outcome(sources.size(), Outcome::none);
    std::vector<bool> has_entry(sources.size(), false);
    const auto count = static_cast<long>(sources.size());
    for (const Entry& entry : po.entries) {
        if (entry.obsolete)
            continue;
        const long number = record_number(entry.context);
        if (number > 0 && number <= count)
            has_entry[static_cast<std::size_t>(number - 1)] = true;
        auto not_applied = [&](std::string why) {
            out.notes.push_back({entry.line, std::move(why)});
            ++out.summary.not_applied;
        };
        if (number == 0) {
            not_applied(entry.context ? "msgctxt \"" + std::string(entry.context->value) +
                                            "\" is not a record number; entry not applied"
                                      : "no msgctxt with a record number; entry not applied");
            continue;
        }
        if (number > count) {
            not_applied("record " + std::to_string(number) + " is not in the table, which has " +
                        std::to_string(count) + " records; entry not applied");
            continue;
        }
        if (entry.plural) {
            not_applied("a plural entry, and a record holds one text; entry not applied");
            continue;
        }
        const auto index = static_cast<std::size_t>(number - 1);
        // A record taken already may hold its translation now, not its text.
        if (taken[index] || !sources[index] || *sources[index] != entry.msgid.value) {
            out.stale.push_back({entry.line, "msgid is not the text of record " +
                                                 std::to_string(number) +
                                                 " (the entry was made for another text)"});
            ++out.summary.not_applied;
            continue;
        }
        const Text& translation = entry.msgstr.front();
        if (translation.value.empty())
            continue;
        if (entry.fuzzy) {
            outcome[index] = Outcome::fuzzy;
            if (!options.fuzzy)
                continue;
        } else {
            outcome[index] = Outcome::translated;
        }
        const std::size_t nul = translation.value.find('\0');
        if (nul != std::string::npos) {
            out.errors.push_back({translation.line_at(nul),
                                  "a NUL character in the translation of record " +
                                      std::to_string(number) + ", which would end it there"});
            continue;
        }
        Encoded encoded = encode(translation.value, number);
        if (encoded.bad != std::string_view::npos) {
            out.errors.push_back({translation.line_at(encoded.bad),
                                  "the character " +
                                      utf8::code_point_name(translation.value, encoded.bad) +
                                      " of the translation of record " + std::to_string(number) +
                                      " has no byte in " + options.target_code_page});
            continue;
        }
        const std::size_t limit =
            index < options.limits.size() ? options.limits[index] : options.limit;
        if (encoded.bytes.size() > limit) {
            out.errors.push_back(
                {translation.line, "the translation of record " + std::to_string(number) + " is " +
                                       std::to_string(encoded.bytes.size()) + " bytes in " +
                                       options.target_code_page + ", more than its limit of " +
                                       std::to_string(limit)});
            continue;
        }
        if (index < options.widths.size() && options.widths[index] != 0) {
            const auto shown = static_cast<std::size_t>(std::count_if(
                translation.value.begin(), translation.value.end(),
                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
            if (shown > options.widths[index]) {
                out.errors.push_back(
                    {translation.line, "the translation of record " + std::to_string(number) +
                                           " is " + std::to_string(shown) +
                                           " characters, wider than its width of " +
                                           std::to_string(options.widths[index])});
                continue;
            }
        }
        taken[index] = true;
        take(number, encoded.bytes);
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (outcome[i] == Outcome::translated)
            ++out.summary.translated;
        else if (outcome[i] == Outcome::fuzzy)
            ++out.summary.fuzzy;
        else if (!sources[i] || !sources[i]->empty())
            ++out.summary.untranslated;
        if (!has_entry[i] && sources[i] && !sources[i]->empty() && po_can_hold(*sources[i]))
            out.missing.push_back(static_cast<long>(i + 1));
    }
    return out;
}

Applied apply(const File& po, std::span<const std::optional<std::string_view>> sources,
              const ApplyOptions& options, const Encoder& encode) {
    std::vector<Replacement> replacements;
    Applied out = apply(po, sources, options, encode, [&](long number, std::string_view bytes) {
        replacements.push_back({number, std::string(bytes)});
    });
    // Entries come in file order, say record 3 before record 1. No number occurs twice, as a
    // record is taken once, so the order of equal elements does not matter.
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.number < b.number; });
    out.replacements = std::move(replacements);
    return out;
}

Applied apply(const File& po, std::span<const std::optional<std::string>> sources,
              const ApplyOptions& options, const Encoder& encode) {
    // The views point into the caller's strings and nullopt stays nullopt, so no text is copied.
    std::vector<std::optional<std::string_view>> views(sources.begin(), sources.end());
    return apply(po, views, options, encode);
}

}  // namespace strbank::po
