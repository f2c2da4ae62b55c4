#include "po/po_limits.h"

#include <algorithm>
#include <charconv>

namespace strbank::po {

namespace {

constexpr std::string_view comment_start = "#. at most ";
constexpr std::string_view comment_unit = " bytes in ";

// As the reader takes them around a flag.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// A line without its end ("\n" or "\r\n").
std::string_view body_of(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// A line of nothing but blanks, which gettext passes over.
bool is_blank_line(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return is_blank(c) || c == '\r' || c == '\n'; });
}

bool is_limit_comment(std::string_view line) {
    line = body_of(line);
    if (!line.starts_with(comment_start))
        return false;
    line.remove_prefix(comment_start.size());
    const std::size_t digits = line.find_first_not_of("0123456789");
    return digits != 0 && digits != std::string_view::npos &&
           line.substr(digits).starts_with(comment_unit);
}

bool is_flag_line(std::string_view line) {
    return line.starts_with("#,");
}

// The flags of a "#," line, each trimmed, empty ones left out.
std::vector<std::string> flags_of(std::string_view line) {
    std::string_view rest = body_of(line).substr(2);
    std::vector<std::string> flags;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view flag = trimmed(rest.substr(0, comma));
        if (!flag.empty())
            flags.emplace_back(flag);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return flags;
}

// The record a context names: decimal, no sign, no leading zero.
std::optional<long> record_of(const Entry& entry) {
    if (!entry.context)
        return std::nullopt;
    const std::string_view digits = entry.context->value;
    if (digits.empty() || digits[0] == '0' || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    long number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

// The comment lines of one entry (lines, each with its line end) with the
// limit of bytes stated, where gettext puts each kind: translator's (# ),
// extracted (#.), references (#:), flags (#,), previous strings (#|). A new
// line ends as end, the line end of the entry's keyword.
// A comment line as a tool may have left it: blanks at its end dropped.
std::string_view without_end_blanks(std::string_view line) {
    line = body_of(line);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    return line;
}

// The note's comment lines in out once, the first run of them where it
// stands, else just after the limit comment.
void put_note(std::vector<std::string>& out, std::string_view note, std::string_view end) {
    std::vector<std::string> wanted;
    const std::string comments = note_comments(note);
    for (std::string_view rest = comments; !rest.empty();) {
        const std::size_t cut = rest.find('\n');
        wanted.emplace_back(without_end_blanks(rest.substr(0, cut)));
        rest.remove_prefix(cut + 1);
    }
    const auto matches_at = [&](std::size_t at) {
        if (at + wanted.size() > out.size())
            return false;
        for (std::size_t k = 0; k < wanted.size(); ++k)
            if (without_end_blanks(out[at + k]) != wanted[k])
                return false;
        return true;
    };
    bool found = false;
    for (std::size_t at = 0; at < out.size();) {
        if (!matches_at(at)) {
            ++at;
        } else if (!found) {
            found = true;
            at += wanted.size();
        } else {
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                      out.begin() + static_cast<std::ptrdiff_t>(at + wanted.size()));
        }
    }
    if (found)
        return;
    std::size_t at = 0;
    while (at < out.size() && !is_limit_comment(out[at])) ++at;
    at = at < out.size() ? at + 1 : 0;
    std::vector<std::string> lines;
    for (const auto& w : wanted) lines.push_back(w + std::string(end));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), lines.begin(), lines.end());
}

std::vector<std::string> refreshed_comments(const std::vector<std::string_view>& lines,
                                            std::size_t bytes, std::string_view note,
                                            const Limits& limits, std::string_view end) {
    const std::string comment = limit_comment(bytes, limits.code_page);
    const std::string flag = std::string(max_length_flag) + std::to_string(bytes);
    std::vector<std::string> out;
    std::optional<std::size_t> comment_at, flags_at;
    for (std::string_view line : lines) {
        if (is_limit_comment(line)) {
            // One limit comment, where the first stood; a stale one is replaced.
            if (!comment_at) {
                comment_at = out.size();
                out.emplace_back(body_of(line) == comment ? std::string(line)
                                                          : comment + std::string(end));
            }
            continue;
        }
        if (is_flag_line(line)) {
            std::vector<std::string> before = flags_of(line);
            std::vector<std::string> kept;
            for (const auto& f : before)
                if (!std::string_view(f).starts_with(max_length_flag))
                    kept.push_back(f);
            if (!flags_at && limits.max_length)
                kept.push_back(flag);
            const bool first = !flags_at;
            if (first)
                flags_at = out.size();
            // A line that already says what it should stays byte for byte.
            std::vector<std::string> sorted = kept;
            std::sort(before.begin(), before.end());
            std::sort(sorted.begin(), sorted.end());
            if (before == sorted) {
                out.emplace_back(line);
                continue;
            }
            if (!kept.empty()) {
                std::string written = flag_line(kept);
                written.pop_back();
                out.push_back(written + std::string(end));
            } else if (first) {
                flags_at.reset();
            }
            continue;
        }
        out.emplace_back(line);
    }
    auto kind = [&](std::size_t i) { return out[i].size() >= 2 ? out[i][1] : ' '; };
    if (!comment_at) {
        // Before the references, flags and previous strings.
        std::size_t at = 0;
        while (at < out.size() && kind(at) != ':' && kind(at) != ',' && kind(at) != '|') ++at;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), comment + std::string(end));
    }
    if (!flags_at && limits.max_length) {
        // After the references, before the previous strings.
        std::size_t at = 0;
        while (at < out.size() && kind(at) != '|') ++at;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), "#, " + flag + std::string(end));
    }
    if (!note.empty())
        put_note(out, note, end);
    return out;
}

}  // namespace

std::string limit_comment(std::size_t bytes, std::string_view code_page) {
    std::string out(comment_start);
    out += std::to_string(bytes);
    out += comment_unit;
    out += code_page;
    return out;
}

std::optional<std::size_t> max_length_of(std::string_view digits) {
    if (digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return n;
}

std::string note_comments(std::string_view note) {
    if (note.ends_with('\n'))
        note.remove_suffix(1);
    std::string out;
    while (true) {
        const std::size_t cut = note.find('\n');
        const std::string_view line = note.substr(0, cut);
        out += line.empty() ? "#." : "#. ";
        out += line;
        out += '\n';
        if (cut == std::string_view::npos)
            break;
        note.remove_prefix(cut + 1);
    }
    return out;
}

std::string flag_line(std::span<const std::string> flags) {
    if (flags.empty())
        return {};
    std::string out = "#, ";
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (i)
            out += ", ";
        out += flags[i];
    }
    out += '\n';
    return out;
}

Refreshed refresh(std::string_view text, const File& file, const Limits& limits) {
    // The file in lines, each with its end.
    std::vector<std::string_view> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
        lines.push_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    // The entry that starts at each keyword line, with its limit.
    struct Start {
        std::size_t keyword;  // index of the line
        std::size_t bytes;    // limit
        std::string_view note;
        bool operator<(const Start& other) const { return keyword < other.keyword; }
    };
    std::vector<Start> starts;
    Refreshed out;
    for (const Entry& entry : file.entries) {
        if (entry.obsolete || entry.line < 1 || static_cast<std::size_t>(entry.line) > lines.size())
            continue;
        const auto number = record_of(entry);
        if (!number)
            continue;
        if (*number > static_cast<long>(limits.limits.size())) {
            out.beyond.emplace_back(entry.line, *number);
            continue;
        }
        const auto index = static_cast<std::size_t>(*number - 1);
        starts.push_back({static_cast<std::size_t>(entry.line - 1), limits.limits[index],
                          index < limits.notes.size() ? limits.notes[index] : std::string_view()});
    }
    std::sort(starts.begin(), starts.end());
    out.text.reserve(text.size() + starts.size() * 24);
    std::size_t next = 0;  // the first line not yet written
    for (const auto& [keyword, bytes, note] : starts) {
        // The entry's comments, as gettext finds them: every comment line
        // since the previous entry's last string, blank lines between them
        // too; an obsolete entry's (#~) are not. The blank lines before the
        // first stay where they are, between the entries.
        std::size_t first = keyword;
        while (first > next &&
               (is_blank_line(lines[first - 1]) ||
                (lines[first - 1].starts_with('#') && !lines[first - 1].starts_with("#~"))))
            --first;
        while (first < keyword && is_blank_line(lines[first])) ++first;
        for (std::size_t i = next; i < first; ++i) out.text += lines[i];
        const std::string_view line_end =
            lines[keyword].ends_with("\r\n") ? std::string_view("\r\n") : std::string_view("\n");
        const std::vector<std::string_view> comments(
            lines.begin() + static_cast<std::ptrdiff_t>(first),
            lines.begin() + static_cast<std::ptrdiff_t>(keyword));
        for (const std::string& line : refreshed_comments(comments, bytes, note, limits, line_end))
            out.text += line;
        next = keyword;
    }
    for (std::size_t i = next; i < lines.size(); ++i) out.text += lines[i];
    return out;
}

}  // namespace strbank::po
