#include "text/text_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "escape/record_quote.h"
#include "store/layout.h"
#include "text/system_io.h"
#include "utf8/mistaken.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

constexpr std::string_view magic = "strbank-text";
constexpr std::string_view base_mark = "# strbank-base ";

void append_number(std::string& out, std::int64_t n) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, r.ptr);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t skip_blanks(std::string_view line, std::size_t i) {
    while (i < line.size() && is_blank(line[i])) ++i;
    return i;
}

// A decimal number without sign; nullopt when there are no digits or it is
// far too large to matter (it is then out of range anyway).
std::optional<std::int64_t> read_number(std::string_view text, std::size_t& i) {
    const std::size_t begin = i;
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (value < 1'000'000'000)
            value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (i == begin)
        return std::nullopt;
    return value;
}

struct Header {
    std::optional<Layout> layout;
    std::optional<int> record_length;
    std::int64_t records = 0;
    bool records_given = false;
    std::string code_page;
    std::string char_map;
};

class Parser {
  public:
    Parser(std::string_view text, const ImportSettings& settings)
        : text_(text), settings_(settings) {}

    ParsedText run() {
        std::size_t line_number = 0;
        // Notepad starts UTF-8 with a byte-order mark.
        std::size_t pos = text_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        bool first = true;
        while (pos < text_.size()) {
            std::size_t end = text_.find('\n', pos);
            if (end == std::string_view::npos)
                end = text_.size();
            std::string_view line = text_.substr(pos, end - pos);
            pos = end + 1;
            ++line_number;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line_number == 2 && header_seen_ && line.starts_with(base_mark)) {
                read_base(line.substr(base_mark.size()));
                continue;
            }
            if (first) {
                first = false;
                if (line.starts_with(magic) &&
                    (line.size() == magic.size() || is_blank(line[magic.size()]))) {
                    header_seen_ = true;
                    if (settings_.patch) {
                        problem(line_number, 0,
                                "--patch takes record lines alone: a first line, which gives the "
                                "table's layout, record length and count, is refused");
                        settle();
                        continue;
                    }
                    const std::size_t known = result_.problems.size();
                    read_header(line, line_number);
                    // A first line that is refused anyway counts nothing.
                    if (header_.records_given && result_.problems.size() == known) {
                        expected_ = header_.records;
                        // The records' room at once: growing it would copy
                        // the table again and again. Pages not yet written
                        // cost no memory.
                        result_.contents.records.reserve(static_cast<std::size_t>(
                            expected_.value() * result_.contents.record_length));
                        prefer_huge_pages(result_.contents.records);
                    }
                    continue;
                }
                settle();
            }
            read_line(line, line_number);
        }
        if (first)
            settle();
        last_line_ = line_number;
        return finish();
    }

  private:
    void problem(std::size_t line, std::size_t column, std::string message) {
        result_.problems.push_back({line, column, std::move(message)});
    }

    // "NAME HASH" of the base line; one that is not of that form is a
    // comment like any other.
    void read_base(std::string_view rest) {
        const std::size_t space = rest.rfind(' ');
        if (space == std::string_view::npos || space == 0 || rest.size() - space - 1 != 16)
            return;
        std::uint64_t hash = 0;
        const char* digits = rest.data() + space + 1;
        const auto r = std::from_chars(digits, digits + 16, hash, 16);
        if (r.ec != std::errc() || r.ptr != digits + 16)
            return;
        result_.base = BaseLine{std::string(rest.substr(0, space)), hash};
    }

    void read_header(std::string_view line, std::size_t number) {
        std::size_t i = skip_blanks(line, magic.size());
        const auto version = read_number(line, i);
        if (!version || (i < line.size() && !is_blank(line[i]))) {
            problem(number, i + 1,
                    "the first line needs the format version after \"strbank-text\"");
        } else if (*version != format_version) {
            problem(number, 0,
                    "format version " + std::to_string(*version) +
                        " is not known (this program reads version " +
                        std::to_string(format_version) + ")");
        }
        std::vector<std::string_view> seen;
        while (true) {
            i = skip_blanks(line, i);
            if (i >= line.size())
                break;
            std::size_t end = i;
            while (end < line.size() && !is_blank(line[end])) ++end;
            const std::string_view field = line.substr(i, end - i);
            const std::size_t column = i + 1;
            i = end;
            const auto equals = field.find('=');
            const std::string_view key = field.substr(0, equals);
            const std::string_view value =
                equals == std::string_view::npos ? "" : field.substr(equals + 1);
            std::size_t at = 0;
            const auto n = read_number(value, at);
            const bool numeric = n && at == value.size();
            if (equals != std::string_view::npos &&
                std::find(seen.begin(), seen.end(), key) != seen.end()) {
                problem(number, column,
                        "the field \"" + std::string(key) + "\" is given twice in the first line");
                continue;
            }
            if (equals != std::string_view::npos)
                seen.push_back(key);
            if (key == "layout" && (value == "headed" || value == "plain")) {
                header_.layout = value == "plain" ? Layout::plain : Layout::headed;
            } else if (key == "record-length" && numeric && *n <= store::max_record_length) {
                header_.record_length = static_cast<int>(*n);
            } else if (key == "records" && numeric && *n <= store::max_records) {
                header_.records = *n;
                header_.records_given = true;
            } else if (key == "code-page" && equals != std::string_view::npos) {
                header_.code_page = std::string(value);
            } else if (key == "char-map" && equals != std::string_view::npos && !value.empty()) {
                header_.char_map = std::string(value);
            } else {
                problem(
                    number, column,
                    "unknown or malformed field \"" + std::string(field) + "\" in the first line");
            }
        }
        settle();
        if (header_.layout == Layout::plain && header_.record_length &&
            !store::valid_record_length(false, *header_.record_length) &&
            !settings_.layout_override && !settings_.record_length_override)
            problem(number, 0, store::record_length_rule(false));
        if (settings_.char_map && !header_.code_page.empty()) {
            problem(number, 0,
                    "the text is in code page " + header_.code_page +
                        ", as its first line says, not in the character map " +
                        settings_.char_map->name());
        } else if (!settings_.char_map && !header_.char_map.empty()) {
            // Read without it, every text would become other bytes.
            problem(number, 0,
                    "the text was exported with the character map " + header_.char_map +
                        ", as its first line says: import it with --char-map FILE");
        } else if (!header_.code_page.empty() && !settings_.code_page && !settings_.char_map) {
            found_page_ = CodePage::find(header_.code_page);
            if (found_page_)
                page_ = &*found_page_;
            else
                problem(number, 0,
                        "code page " + header_.code_page + " is not known (see --list-code-pages)");
        }
        result_.code_page = header_.code_page;
        result_.char_map = header_.char_map;
    }

    // Decides the layout and record length, once the first line is known.
    void settle() {
        auto& c = result_.contents;
        c.layout = settings_.layout_override.value_or(header_.layout.value_or(settings_.layout));
        if (c.layout == Layout::plain) {
            c.record_length = store::plain_record_length;
            if (settings_.record_length_override &&
                !store::valid_record_length(false, *settings_.record_length_override))
                problem(1, 0, store::record_length_rule(false));
        } else {
            c.record_length = settings_.record_length_override.value_or(
                header_.record_length.value_or(settings_.record_length));
            // A length byte of 0 can be read but holds no records: nothing to write back.
            if (!store::valid_record_length(true, c.record_length))
                problem(1, 0,
                        store::record_length_rule(true) + ", not " +
                            std::to_string(c.record_length) + " (see --record-length)");
        }
        page_ = settings_.code_page ? settings_.code_page : settings_.default_code_page;
        map_ = settings_.char_map;
    }

    void read_line(std::string_view line, std::size_t number) {
        const std::size_t first = skip_blanks(line, 0);
        if (first == line.size() || line[first] == '#')
            return;  // blank lines and comments
        if (line.substr(first).starts_with("partial")) {
            if (settings_.patch) {
                problem(number, 0, "--patch takes record lines alone: a partial record is refused");
                return;
            }
            read_partial(line, number, first);
            return;
        }
        std::size_t i = first;
        const auto record_number = read_number(line, i);
        const std::size_t after_number = i;
        const std::string_view written_number = line.substr(first, after_number - first);
        i = skip_blanks(line, i);
        if (!record_number || i == after_number || i >= line.size() || line[i] != '"') {
            problem(number, 0, "expected a record number, a space and a quoted text");
            return;
        }
        count_line(number, *record_number);
        if (partial_line_) {
            problem(
                number, 0,
                "a record after the partial record (line " + std::to_string(partial_line_) + ")");
            return;
        }
        // Decoded into buffers kept from record to record: no allocation per record.
        std::string& bytes = bytes_;
        bytes.clear();
        std::size_t nul_at = std::string_view::npos;
        if (!decode(line, number, i, bytes, &nul_at, was_text(*record_number)))
            return;
        if (nul_at != std::string_view::npos) {
            problem(number, nul_at + 1,
                    "a NUL ends the text here; bytes after the terminator are written as a "
                    "second quoted text");
            return;
        }
        i = skip_blanks(line, i);
        bool unterminated = false;
        std::string* tail = nullptr;
        if (i < line.size() && line[i] == '"') {
            tail = &tail_;
            tail->clear();
            if (!decode_bytes(line, number, i, *tail))
                return;
            i = skip_blanks(line, i);
        } else if (line.substr(i).starts_with("unterminated")) {
            unterminated = true;
            i = skip_blanks(line, i + std::string_view("unterminated").size());
        }
        if (i < line.size()) {
            problem(number, i + 1, "unexpected text after the record");
            return;
        }
        place(number, *record_number, written_number, bytes, tail, unterminated);
    }

    void read_partial(std::string_view line, std::size_t number, std::size_t i) {
        i = skip_blanks(line, i + std::string_view("partial").size());
        if (i >= line.size() || line[i] != '"') {
            problem(number, 0, "expected \"partial\", a space and a quoted text");
            return;
        }
        std::string bytes;
        if (!decode_bytes(line, number, i, bytes))
            return;
        if (skip_blanks(line, i) < line.size()) {
            problem(number, skip_blanks(line, i) + 1, "unexpected text after the partial record");
            return;
        }
        if (partial_line_) {
            problem(number, 0,
                    "a second partial record (the first is on line " +
                        std::to_string(partial_line_) + ")");
            return;
        }
        partial_line_ = number;
        const auto length = static_cast<std::size_t>(result_.contents.record_length);
        if (length > 0 && bytes.size() >= length) {
            problem(number, 0,
                    "the partial record is " + std::to_string(bytes.size()) +
                        " bytes; it must be shorter than a record (" + std::to_string(length) +
                        " bytes)");
            return;
        }
        result_.contents.partial = std::move(bytes);
    }

    // The text record n has in the table as it was, when there is one.
    std::optional<std::string_view> was_text(std::int64_t n) const {
        const std::optional<TableView>& was = settings_.was;
        if (!was || !map_ || was->record_length <= 0 || n < 1)
            return std::nullopt;
        const auto length = static_cast<std::size_t>(was->record_length);
        const auto at = static_cast<std::size_t>(n - 1) * length;
        if (at + length > was->records.size())
            return std::nullopt;
        const std::string_view record = was->records.substr(at, length);
        return record.substr(0, record.find('\0'));
    }

    // Decodes the quoted text at line[i]; i moves past it. nul_at, when
    // given, gets where in line the escape begins that gave the first NUL.
    // Under a map the text is read by it, and a text that means was
    // becomes was's bytes.
    bool decode(std::string_view line, std::size_t number, std::size_t& i, std::string& out,
                std::size_t* nul_at = nullptr, std::optional<std::string_view> was = {}) {
        if (map_) {
            const CharMap::Decoded d = was ? map_->decode_quoted_keeping(line, i, out, *was)
                                           : map_->decode_quoted(line, i, out);
            if (!d.error.empty()) {
                problem(number, d.error_at + 1, d.error);
                return false;
            }
            i = d.end;
            if (nul_at)
                *nul_at = d.nul_at;
            return true;
        }
        return decode_bytes(line, number, i, out, nul_at);
    }

    // The same for bytes the map does not read: those after a record's
    // terminator and a partial record's, written as they are.
    bool decode_bytes(std::string_view line, std::size_t number, std::size_t& i, std::string& out,
                      std::size_t* nul_at = nullptr) {
        escape::HighRun high;
        if (page_) {
            high = [this](std::string_view run, std::string& o) -> std::ptrdiff_t {
                const auto unfit = page_->append_from_utf8(run, o);
                return unfit ? static_cast<std::ptrdiff_t>(*unfit) : -1;
            };
        } else if (settings_.judge_utf8 && !judge_.refuted()) {
            // The typed bytes from 0x80 up, kept as they are, go by the judge
            // of UTF-8 typed by mistake: in the decoder's one pass, so that a
            // text of ASCII and escapes costs nothing more. A run ends before
            // a byte below 0x80 (or the backslash of an escape), which cuts a
            // character short.
            high = [this](std::string_view run, std::string& o) -> std::ptrdiff_t {
                judge_.typed(run, static_cast<std::size_t>(run.data() - text_.data()));
                judge_.escaped();
                o += run;
                return -1;
            };
        }
        const escape::Decoded d = escape::decode_quoted(line, i, out, high);
        if (d.error == nullptr) {
            i = d.end;
            if (nul_at)
                *nul_at = d.nul_at;
            return true;
        }
        if (d.error_at < line.size() && static_cast<unsigned char>(line[d.error_at]) >= 0x80) {
            const utf8::Char c = utf8::next(line.substr(d.error_at));
            problem(number, d.error_at + 1,
                    c.length == 0 ? std::string("malformed UTF-8")
                                  : "character " + utf8::code_point_name(line, d.error_at) +
                                        " does not fit in " + page_->name());
        } else {
            problem(number, d.error_at + 1, std::string(d.error));
        }
        return false;
    }

    // With records=N in the first line every record from 1 to N has its line,
    // as export writes them: a gap is a line lost (a sed that deleted it), and
    // fewer lines a text cut short. Falling and repeated numbers are place()'s.
    void count_line(std::size_t line, std::int64_t n) {
        if (!expected_ || n <= counted_ || n > store::max_records)
            return;
        const std::int64_t all = *expected_;
        if (n > all) {
            if (!beyond_reported_)
                problem(line, 0,
                        "record " + std::to_string(n) +
                            " is beyond records=" + std::to_string(all) +
                            " of the first line (raise records= to add records)");
            beyond_reported_ = true;
            return;
        }
        if (n > counted_ + 1)
            problem(line, 0,
                    "no line for " + records_named(counted_ + 1, n - 1) +
                        ", but the first line says records=" + std::to_string(all) +
                        ": every record from 1 to " + std::to_string(all) + " needs its line");
        counted_ = n;
    }

    void place(std::size_t line, std::int64_t n, std::string_view written, std::string& bytes,
               const std::string* tail, bool unterminated) {
        const std::int64_t length = result_.contents.record_length;
        if (n < 1 || n > store::max_records) {
            // As written, not as read: a long one is cut when read.
            const std::string shown = written.size() <= 20
                                          ? std::string(written)
                                          : "of " + std::to_string(written.size()) + " digits";
            problem(line, 0,
                    "record number " + shown + " is out of range (1 to " +
                        std::to_string(store::max_records) + ")");
            return;
        }
        if (n == last_number_) {
            problem(line, 0, "record number " + std::to_string(n) + " is repeated");
            return;
        }
        if (n < last_number_) {
            problem(line, 0,
                    "record number " + std::to_string(n) + " comes after " +
                        std::to_string(last_number_) + ": numbers must rise");
            return;
        }
        last_number_ = n;
        if (length == 0) {
            problem(line, 0, "a table with record length 0 holds no records");
            return;
        }
        const auto size = static_cast<std::int64_t>(bytes.size());
        // Built only for a message: most records have none.
        const auto where = [n] { return "record " + std::to_string(n); };
        if (unterminated) {
            if (size > length)
                problem(line, 0,
                        "the text of " + where() + " is " + std::to_string(size) +
                            " bytes, more than the " + std::to_string(length) +
                            " of a record without terminator");
            else if (size < length)
                problem(line, 0,
                        "the text of " + where() + " is " + std::to_string(size) +
                            " bytes, so the record has a terminator; only a text of all " +
                            std::to_string(length) + " bytes is \"unterminated\"");
        } else if (const std::int64_t room = store::text_capacity(static_cast<int>(length));
                   size > room) {
            problem(line, 0,
                    "the text of " + where() + " is " + std::to_string(size) +
                        " bytes, more than the " + std::to_string(room) + " a record of " +
                        std::to_string(length) + " bytes holds with its terminator");
        } else if (tail) {
            const auto whole = size + 1 + static_cast<std::int64_t>(tail->size());
            if (whole > length)
                problem(line, 0,
                        where() + " with the bytes after its terminator is " +
                            std::to_string(whole) + " bytes, more than its " +
                            std::to_string(length));
            bytes += '\0';
            bytes += *tail;
        }
        // A plain table is told from a headed one by its first two bytes.
        if (n == 1 && result_.contents.layout == Layout::plain && store::begins_as_headed(bytes))
            problem(line, 0,
                    "record 1 of a plain table cannot start with the bytes FF FF: the table "
                    "would be read as a headed one");
        if (!result_.problems.empty())
            return;  // nothing more is built once the text is known to be refused
        if (settings_.patch)
            result_.named.push_back(n);
        auto& records = result_.contents.records;
        const auto offset = static_cast<std::size_t>((n - 1) * length);
        records.resize(offset, '\0');
        records += bytes;
        records.resize(offset + static_cast<std::size_t>(length), '\0');
    }

    ParsedText finish() {
        if (const auto at = judge_.first()) {
            const std::string_view before = text_.substr(0, *at);
            const std::size_t start = before.rfind('\n') + 1;  // 0 on the first line
            result_.typed_utf8 = TypedCharacter{
                static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1,
                *at - start + 1,
                std::string(text_.substr(*at, utf8::next(text_.substr(*at)).length))};
        }
        auto& c = result_.contents;
        if (expected_ && counted_ < *expected_) {
            const std::string says = "its first line says records=" + std::to_string(*expected_);
            problem(last_line_, 0,
                    "no line for " + records_named(counted_ + 1, *expected_) + ": the text " +
                        (counted_ == 0 ? std::string("has no record line")
                                       : "ends after record " + std::to_string(counted_)) +
                        ", but " + says +
                        " (cut short? to drop records at the end, lower records= as well)");
        }
        const std::int64_t count = std::max(last_number_, header_.records);
        if (count == 0 && c.layout == Layout::plain && store::begins_as_headed(c.partial))
            problem(partial_line_, 0,
                    "a plain table cannot start with the bytes FF FF: the table would be read as "
                    "a headed one");
        if (!result_.problems.empty()) {
            c.records.clear();
            c.partial.clear();
            return std::move(result_);
        }
        c.records.resize(static_cast<std::size_t>(count * c.record_length), '\0');
        if (c.record_length == 0 && count > 0)
            problem(1, 0, "a table with record length 0 holds no records");
        return std::move(result_);
    }

    std::string_view text_;
    const ImportSettings& settings_;
    Header header_;
    ParsedText result_;
    std::optional<CodePage> found_page_;
    const CodePage* page_ = nullptr;
    const CharMap* map_ = nullptr;
    std::int64_t last_number_ = 0;
    std::size_t partial_line_ = 0;
    std::size_t last_line_ = 0;
    std::string bytes_, tail_;              // a record's text and its bytes after the terminator
    std::optional<std::int64_t> expected_;  // records= of a first line that is sound
    std::int64_t counted_ = 0;              // records 1 to this have their lines
    bool beyond_reported_ = false;
    bool header_seen_ = false;
    utf8::MistakeJudge judge_;
};

}  // namespace

std::string_view layout_name(Layout layout) {
    return layout == Layout::plain ? "plain" : "headed";
}

std::string records_named(std::int64_t first, std::int64_t last) {
    if (first == last)
        return "record " + std::to_string(first);
    return "records " + std::to_string(first) + (last == first + 1 ? " and " : " to ") +
           std::to_string(last);
}

namespace {

// Whether bytes are all zero; a word at a time, since a record's padding is
// most of a table.
bool all_zero(std::string_view bytes) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        any |= word;
    }
    for (; i < bytes.size(); ++i) any |= static_cast<unsigned char>(bytes[i]);
    return any == 0;
}

const escape::QuoteForms& plain_forms() {
    static const escape::QuoteForms forms;
    return forms;
}

// The most a record's line takes, its number and newline included.
std::size_t max_record_line(std::size_t length) {
    return 24 + 2 * escape::QuoteForms::max_quoted(length) + sizeof " unterminated";
}

// The bytes after a record's terminator, at out: quoted without the code
// page or the map, as they are read back, and nothing when all are zero.
char* put_tail(char* out, std::string_view record, std::size_t text) {
    if (text == record.size()) {
        constexpr std::string_view unterminated = " unterminated";
        std::memcpy(out, unterminated.data(), unterminated.size());
        return out + unterminated.size();
    }
    const std::string_view tail = record.substr(text + 1);
    if (all_zero(tail))
        return out;
    *out++ = ' ';
    return plain_forms().quote(out, tail.substr(0, tail.find_last_not_of('\0') + 1));
}

// Writes a record's line without its number at out.
char* put_record_line(char* out, std::string_view record, const escape::QuoteForms& forms) {
    std::size_t text = 0;
    out = forms.quote_text(out, record, text);
    return put_tail(out, record, text);
}

// A record's line of a UTF-8 table: a character of several bytes is shown
// whole, so its text goes through the general quoting, not a table of forms.
void append_utf8_record_line(std::string& out, std::string_view record) {
    const std::size_t nul = record.find('\0');
    escape::append_quoted(out, record.substr(0, nul), &codepage::utf8_shown_length);
    if (nul == std::string_view::npos) {
        out += " unterminated";
        return;
    }
    const std::string_view tail = record.substr(nul + 1);
    if (all_zero(tail))
        return;
    out += ' ';
    escape::append_quoted(out, tail.substr(0, tail.find_last_not_of('\0') + 1));
}

}  // namespace

void append_record_line(std::string& out, std::string_view record,
                        std::span<const std::string> high) {
    // The forms of a code page are built only when there is one.
    std::optional<escape::QuoteForms> own;
    if (!high.empty())
        own.emplace(high);
    const escape::QuoteForms& forms = own ? *own : plain_forms();
    const std::size_t before = out.size();
    out.resize(before + max_record_line(record.size()));
    char* end = put_record_line(out.data() + before, record, forms);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

namespace {

// The text of contents given to put in pieces: the first line with
// field (" code-page=NAME" or the like) after its counts, the base line,
// and each record's line as put_line(out, record) writes it at out, in at
// most max_line bytes.
template <typename PutLine>
void write_lines(const TableView& contents, std::string_view field, std::size_t max_line,
                 PutLine put_line, const std::function<void(std::string_view)>& put,
                 std::string_view base) {
    const auto length = static_cast<std::size_t>(contents.record_length);
    const std::size_t count = length == 0 ? 0 : contents.records.size() / length;
    std::string header;
    header += magic;
    header += ' ';
    append_number(header, format_version);
    header += " layout=";
    header += layout_name(contents.layout);
    header += " record-length=";
    append_number(header, contents.record_length);
    header += " records=";
    append_number(header, static_cast<std::int64_t>(count));
    header += field;
    header += '\n';
    header += base;

    // The buffer of one piece, with room past it for the longest line, so a
    // line is written whole before the piece is given away.
    constexpr std::size_t piece = std::size_t{64} << 10;
    const std::size_t room =
        piece + std::max(max_line, escape::QuoteForms::max_quoted(contents.partial.size()) + 16) +
        header.size();
    const auto buffer = std::make_unique_for_overwrite<char[]>(room);
    char* const begin = buffer.get();
    char* out = begin;
    std::memcpy(out, header.data(), header.size());
    out += header.size();
    const char* record = contents.records.data();
    for (std::size_t k = 0; k < count; ++k, record += length) {
        if (static_cast<std::size_t>(out - begin) >= piece) {
            put({begin, static_cast<std::size_t>(out - begin)});
            out = begin;
        }
        out = std::to_chars(out, out + 24, static_cast<std::int64_t>(k + 1)).ptr;
        *out++ = ' ';
        out = put_line(out, std::string_view(record, length));
        *out++ = '\n';
    }
    if (!contents.partial.empty()) {
        if (static_cast<std::size_t>(out - begin) >= piece) {
            put({begin, static_cast<std::size_t>(out - begin)});
            out = begin;
        }
        constexpr std::string_view partial = "partial ";
        std::memcpy(out, partial.data(), partial.size());
        out = plain_forms().quote(out + partial.size(), contents.partial);
        *out++ = '\n';
    }
    if (out != begin)
        put({begin, static_cast<std::size_t>(out - begin)});
}

}  // namespace

void write_text(const TableView& contents, const CodePage* code_page,
                const std::function<void(std::string_view)>& put, std::string_view base) {
    const std::string field = code_page ? " code-page=" + code_page->name() : std::string();
    const std::size_t max_line = max_record_line(static_cast<std::size_t>(contents.record_length));
    if (code_page && code_page->is_utf8()) {
        std::string line;  // a record's line, before it is copied into the piece
        write_lines(
            contents, field, max_line,
            [&line](char* out, std::string_view record) {
                // No longer than max_record_line: a shown character is its own bytes.
                line.clear();
                append_utf8_record_line(line, record);
                std::memcpy(out, line.data(), line.size());
                return out + line.size();
            },
            put, base);
        return;
    }
    const escape::QuoteForms own(code_page ? code_page->high_forms()
                                           : std::span<const std::string>{});
    const escape::QuoteForms& forms = code_page ? own : plain_forms();
    write_lines(
        contents, field, max_line,
        [&forms](char* out, std::string_view record) {
            return put_record_line(out, record, forms);
        },
        put, base);
}

std::string char_map_field(const CharMap& map) {
    std::string_view name = map.name();
    const std::size_t slash = name.find_last_of(
#ifdef _WIN32
        "/\\:"
#else
        "/"
#endif
    );
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    const bool fits = !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    });
    return fits ? std::string(name) : std::string("yes");
}

void write_text(const TableView& contents, const CharMap& map,
                const std::function<void(std::string_view)>& put, std::string_view base) {
    const auto length = static_cast<std::size_t>(contents.record_length);
    const std::size_t max_line = 24 + map.max_quoted(length) +
                                 escape::QuoteForms::max_quoted(length) + sizeof " unterminated";
    write_lines(
        contents, " char-map=" + char_map_field(map), max_line,
        [&map](char* out, std::string_view record) {
            std::size_t text = 0;
            out = map.quote_text(out, record, text);
            return put_tail(out, record, text);
        },
        put, base);
}

std::string export_text(const TableContents& contents, const CharMap& map, std::string_view base) {
    std::string out;
    write_text(
        {contents.layout, contents.record_length, contents.records, contents.partial}, map,
        [&out](std::string_view piece) { out += piece; }, base);
    return out;
}

std::string export_text(const TableContents& contents, const CodePage* code_page,
                        std::string_view base) {
    std::string out;
    out.reserve(contents.records.size() + contents.records.size() / 4 +
                contents.records.size() /
                    static_cast<std::size_t>(std::max(contents.record_length, 1)) * 10 +
                128);
    write_text(
        {contents.layout, contents.record_length, contents.records, contents.partial}, code_page,
        [&out](std::string_view piece) { out += piece; }, base);
    return out;
}

std::string base_line(std::string_view name, std::uint64_t hash) {
    if (name.empty() || std::any_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        }))
        return {};
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    std::string line(base_mark);
    line += name;
    line += ' ';
    line += digits;
    line += '\n';
    return line;
}

namespace {

// Four lanes of 64-bit words, each a multiply-rotate-multiply round, so that
// the multiplications of one 32-byte block run side by side; then the lanes
// folded, the bytes left over taken a word and a byte at a time, and the
// result mixed so that every input bit reaches every output bit.
constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t prime3 = 0x165667B19E3779F9u;
constexpr std::uint64_t prime4 = 0x85EBCA77C2B2AE63u;

constexpr std::uint64_t rotl(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

// Little-endian on every system, so a text's hash is the same everywhere.
std::uint64_t word_at(const char* p) {
    unsigned char b[8];
    std::memcpy(b, p, 8);
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t w;
        std::memcpy(&w, b, 8);
        return w;
    } else {
        std::uint64_t w = 0;
        for (int i = 7; i >= 0; --i) w = (w << 8) | b[i];
        return w;
    }
}

constexpr std::uint64_t round_of(std::uint64_t lane, std::uint64_t word) {
    return rotl(lane + word * prime2, 31) * prime1;
}

// The hash of bytes, started from seed.
std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t seed) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    std::uint64_t h;
    if (bytes.size() >= 32) {
        std::uint64_t a = seed + prime1 + prime2, b = seed + prime2, c = seed, d = seed - prime1;
        for (; end - p >= 32; p += 32) {
            a = round_of(a, word_at(p));
            b = round_of(b, word_at(p + 8));
            c = round_of(c, word_at(p + 16));
            d = round_of(d, word_at(p + 24));
        }
        h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
        for (const std::uint64_t lane : {a, b, c, d}) h = (h ^ round_of(0, lane)) * prime1 + prime4;
    } else {
        h = seed + prime3;
    }
    h += static_cast<std::uint64_t>(bytes.size());
    for (; end - p >= 8; p += 8) h = rotl(h ^ round_of(0, word_at(p)), 27) * prime1 + prime4;
    for (; p < end; ++p) h = rotl(h ^ (static_cast<unsigned char>(*p) * prime3), 11) * prime1;
    h ^= h >> 33;
    h *= prime2;
    h ^= h >> 29;
    h *= prime3;
    h ^= h >> 32;
    return h;
}

}  // namespace

std::uint64_t table_hash(const TableView& table) {
    // The header's bytes, which the layout and the record length make.
    std::string_view header;
    store::Header headed{};
    if (table.layout == Layout::headed) {
        headed = store::headed_header(table.record_length);
        header = {reinterpret_cast<const char*>(headed.bytes), sizeof headed.bytes};
    }
    const std::uint64_t h = hash_bytes(header, 0);
    return hash_bytes(table.partial, hash_bytes(table.records, h));
}

std::uint64_t table_hash(const TableContents& table) {
    return table_hash(TableView{table.layout, table.record_length, table.records, table.partial});
}

ParsedText parse_text(std::string_view text, const ImportSettings& settings) {
    return Parser(text, settings).run();
}

}  // namespace strbank::text
