#include "text/stale.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text/merge_rules.h"
#include "text/report.h"

namespace strbank::text {

std::string table_file_name(const std::string& table) {
#ifdef _WIN32
    const std::size_t slash = table.find_last_of("/\\:");
#else
    const std::size_t slash = table.rfind('/');
#endif
    return slash == std::string::npos ? table : table.substr(slash + 1);
}

std::string base_line_of(const std::string& table, const TableContents& contents) {
    return base_line(table_file_name(table), table_hash(contents));
}

bool names_table(const BaseLine& base, const std::string& table) {
    const std::string own = table_file_name(table);
#ifdef _WIN32
    // Windows' names are one name in any case.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(base.name, own, [&](char a, char b) { return lower(a) == lower(b); });
#else
    return base.name == own;
#endif
}

namespace {

// The merge's reasons speak of our side and theirs: here the table and the text.
std::string sided(std::string_view why, const MergeNames& names) {
    const std::pair<std::string_view, const std::string*> words[] = {{"our side", &names.table},
                                                                     {"their side", &names.text},
                                                                     {"theirs", &names.text},
                                                                     {"ours", &names.table}};
    std::string out;
    for (std::size_t i = 0; i < why.size();) {
        const auto word = std::ranges::find_if(
            words, [&](const auto& w) { return why.substr(i).starts_with(w.first); });
        if (word == std::end(words)) {
            out += why[i++];
        } else {
            out += *word->second;
            i += word->first.size();
        }
    }
    return out;
}

std::string side(const std::string& which, const std::optional<std::string>& line) {
    return which + " " + (line ? *line : std::string("none"));
}

}  // namespace

std::optional<TableContents> merge_with_table(const TableContents& base, const TableContents& now,
                                              const TableContents& text, const MergeNames& names,
                                              std::size_t* conflicts) {
    MergeResult result = merge_tables(base, now, text);
    if (conflicts)
        *conflicts = result.conflicts.size();
    if (result.conflicts.empty())
        return std::move(result.merged);
    for (const auto& c : result.conflicts) {
        const std::string what = conflict_subject(c);
        say(names.table + ": " + what + " conflicts (" + sided(c.why, names) +
            "): " + side("base", c.base) + ", " + side(names.table, c.ours) + ", " +
            side(names.text, c.theirs));
    }
    return std::nullopt;
}

}  // namespace strbank::text
