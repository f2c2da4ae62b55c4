// What more than one command uses.
#include "text/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "escape/record_quote.h"
#include "store/layout.h"
#include "store/record_file.h"
#include "text/number.h"
#include "text/report.h"
#include "text/system_io.h"
#include "utf8/mistaken.h"
#include "utf8/utf8.h"

namespace strbank::text {

// Turns an unknown name into a Usage error, so callers get a page or an exception. The page is
// moved out of the optional to spare a copy.
CodePage code_page_named(const std::string& name) {
    auto page = CodePage::find(name);
    if (!page)
        throw Usage("unknown code page '" + name + "' (see --list-code-pages)");
    return std::move(*page);
}

charmap::CharMap char_map_named(const std::string& name) {
    // Read as any input is; never found from a table's name.
    charmap::CharMap::Read read = charmap::CharMap::read(name, read_input(name));
    if (read.map)
        return std::move(*read.map);
    for (const auto& p : read.problems) say_at(name, p.line, p.column, p.message);
    throw Failure(name + ": not read as a character map (" + std::to_string(read.problems.size()) +
                  (read.problems.size() == 1 ? " problem" : " problems") + "); nothing written");
}

namespace {
// One value for the whole process, empty until set_table_wait() gives it one. Nothing here locks
// it.
std::optional<std::chrono::milliseconds> the_wait;
}  // namespace

std::optional<std::chrono::milliseconds> table_wait() {
    return the_wait;
}

void set_table_wait(std::optional<std::chrono::milliseconds> wait) {
    the_wait = wait;
}

std::chrono::milliseconds wait_of(const std::string& seconds) {
    // Digits, then a point and more digits if wanted; at most a day, which
    // leaves the milliseconds within the library's int.
    constexpr long long most_seconds = 86400;
    // Without a point this is npos: the whole input is then the whole part and the fraction is
    // empty. A second point lands in the fraction and fails the digit check.
    const std::size_t point = seconds.find('.');
    const std::string whole = seconds.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : seconds.substr(point + 1);
    const bool digits = whole.find_first_not_of("0123456789") == std::string::npos &&
                        fraction.find_first_not_of("0123456789") == std::string::npos;
    // "5." and ".5" pass, while an empty string and a lone "." have no digit and do not.
    const bool shaped = digits && !(whole.empty() && fraction.empty());
    // Leading zeros are dropped before the digits are counted, so "0000005" is 5 seconds and not
    // too long a number.
    const std::size_t lead = whole.find_first_not_of('0');
    const std::string significant = lead == std::string::npos ? "" : whole.substr(lead);
    long long ms = 0;
    // At most five digits reach stoll(), so it cannot overflow. A longer number leaves ms at 0 and
    // is refused by its size below.
    if (shaped && significant.size() <= 5) {
        ms = (significant.empty() ? 0 : std::stoll(significant)) * 1000;
        // Parts of a millisecond round up: a wait asked for is never shorter.
        const std::string thousandths = (fraction + "000").substr(0, 3);
        // For "1.5" the fraction is padded to "5000" and cut to "500", giving 1500 ms. "0.0001"
        // gives "000" and the digit after it rounds up to 1 ms.
        ms += std::stoll(thousandths);
        if (fraction.size() > 3 && fraction.find_first_not_of('0', 3) != std::string::npos)
            ++ms;
    }
    // Compared after rounding: "86400" is accepted, "86400.0001" becomes 86400001 ms and is
    // refused.
    if (!shaped || significant.size() > 5 || ms > most_seconds * 1000)
        throw Usage("--wait is a number of seconds from 0 to " + std::to_string(most_seconds) +
                    ", not '" + seconds + "'");
    return std::chrono::milliseconds(ms);
}

Settings settings_of(const CommandLine& line, bool default_code_page) {
    Settings s;
    if (const auto wait = line.value("wait"))
        s.wait = wait_of(*wait);
    if (line.has("code-page") && line.has("char-map"))
        throw Usage(
            "--code-page and --char-map exclude each other: a table's texts are in one "
            "encoding");
    if (line.has("target-code-page") && line.has("target-char-map"))
        throw Usage("--target-code-page and --target-char-map exclude each other");
    if (const auto name = line.value("code-page")) {
        s.code_page = code_page_named(*name);
        s.code_page_given = true;
    } else if (const char* variable = std::getenv(code_page_variable);
               default_code_page && variable && *variable && !line.has("char-map") &&
               !line.has("keep-utf8")) {
        // Empty is unset, as the shell's "VAR= command" means it. A map or
        // --keep-utf8 is the choice of this run, over the variable's default.
        auto page = CodePage::find(variable);
        if (!page)
            throw Usage(std::string(code_page_variable) + " is '" + variable +
                        "', which is no code page (see --list-code-pages)");
        s.code_page = std::move(*page);
    }
    if (const auto layout = line.value("layout")) {
        if (*layout != "headed" && *layout != "plain")
            throw Usage("--layout is headed or plain, not '" + *layout + "'");
        s.layout = *layout == "plain" ? Layout::plain : Layout::headed;
    }
    if (const auto length = line.value("record-length")) {
        const auto n = decimal(*length, 3);
        if (!n || !store::valid_record_length(true, *n))
            throw Usage("--record-length is a number from 1 to " +
                        std::to_string(store::max_record_length) + ", not '" + *length + "'");
        if (s.layout == Layout::plain && !store::valid_record_length(false, *n))
            throw Usage(store::record_length_rule(false));
        s.record_length = n;
    }
    s.keep_utf8 = line.has("keep-utf8");
    if (s.keep_utf8 && s.code_page_given)
        throw Usage(
            "--keep-utf8 and --code-page exclude each other: --code-page converts the text's "
            "characters, --keep-utf8 stores its bytes as typed");
    if (s.keep_utf8 && line.has("char-map"))
        throw Usage(
            "--keep-utf8 and --char-map exclude each other: --char-map encodes the text's "
            "characters, --keep-utf8 stores its bytes as typed");
    // Last: a usage error is told before the map file is read.
    if (const auto name = line.value("char-map"))
        s.char_map = char_map_named(*name);
    return s;
}

bool code_page_given(const Settings& settings, std::string_view first_line) {
    return settings.code_page || settings.char_map || !first_line.empty();
}

namespace {

// Why a text is refused, told by its first character of several bytes,
// and the ways out. A C1 control is named, never printed. Built by
// appending (GCC 12 at -O3 warns falsely about "literal" + std::string).
std::string typed_utf8_reason(std::string_view character) {
    std::string out;
    if (utf8::next(character).code_point >= 0xA0) {
        out += '"';
        out += character;
        out += "\" (";
        out += utf8::code_point_name(character, 0);
        out += ')';
    } else {
        out += utf8::code_point_name(character, 0);
    }
    out += " would be stored as its ";
    out += std::to_string(character.size());
    out +=
        " bytes of UTF-8: the text is UTF-8 throughout and no code page was given "
        "(--code-page NAME converts it into the table's code page, \\xNN writes a byte, "
        "--keep-utf8 stores the bytes as typed)";
    return out;
}

}  // namespace

void refuse_typed_utf8(ParsedText& parsed, const Settings& settings) {
    if (!parsed.typed_utf8 || settings.keep_utf8 || code_page_given(settings, parsed.code_page))
        return;
    const TypedCharacter& c = *parsed.typed_utf8;
    auto& problems = parsed.problems;
    // Among the others in the order of their lines.
    const auto after = std::find_if(problems.begin(), problems.end(),
                                    [&c](const Problem& p) { return p.line > c.line; });
    problems.insert(after, Problem{c.line, c.column, typed_utf8_reason(c.bytes)});
}

void refuse_typed_utf8(const Invocation& in) {
    if (in.line.has("raw") || in.settings.keep_utf8 || code_page_given(in.settings))
        return;
    const auto refuse = [&](std::string_view what, std::string_view typed) {
        const auto at = utf8::mistaken_utf8(typed);
        if (!at)
            return;
        std::string message = in.operands[0];
        message += ": ";
        message += what;
        if (typed.find('\n') != std::string_view::npos) {
            const std::string_view before = typed.substr(0, *at);
            message += " (line ";
            message += std::to_string(std::count(before.begin(), before.end(), '\n') + 1);
            message += ')';
        }
        message += ": ";
        message += typed_utf8_reason(typed.substr(*at, utf8::next(typed.substr(*at)).length));
        message += "; not written";
        throw Failure(message);
    };
    refuse("TEXT", in.operands[2]);
    if (const auto expect = in.line.value("expect"))
        refuse("--expect's text", *expect);
}

std::string read_text(const std::string& name, const std::string& text_name,
                      const std::string& table) {
    return decoded_text(read_input(name), text_name, table);
}

std::string decoded_text(std::string bytes, const std::string& text_name,
                         const std::string& table) {
    const utf8::Mark mark = utf8::byte_order_mark(bytes);
    const bool big = mark.encoding == utf8::Encoding::utf16be;
    if (mark.encoding == utf8::Encoding::utf8) {
        // Every line of a text, and of a PO file, begins with an ASCII
        // character: a zero byte beside it is UTF-16 that lost its mark.
        if (mark.length == 0 && bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0'))
            throw Failure(text_name + ": UTF-16 without a byte-order mark; " + table +
                          " not changed (save it as UTF-8, or as UTF-16 with its mark)");
        return bytes;
    }
    utf8::Decoded decoded = utf8::from_utf16(std::string_view(bytes).substr(mark.length), big);
    if (decoded.bad != std::string_view::npos)
        throw Failure(text_name + ": " + (big ? "UTF-16BE" : "UTF-16LE") +
                      " text, by its byte-order mark, but byte " +
                      std::to_string(decoded.bad + mark.length) + " begins no character; " + table +
                      " not changed");
    return std::move(decoded.text);
}

// A UTF-8 mark is skipped first, since read_text() leaves it in place; a file with only a mark and
// blanks is empty.
bool is_empty_text(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

ImportSettings import_settings(const Settings& s, Layout layout, int record_length) {
    ImportSettings is;
    is.layout = layout;
    is.record_length = record_length;
    is.layout_override = s.layout;
    is.record_length_override = s.record_length;
    // The variable's code page gives way to the one a text's first line names.
    is.code_page = s.code_page_given ? s.page() : nullptr;
    is.default_code_page = s.code_page_given ? nullptr : s.page();
    is.judge_utf8 = !s.keep_utf8;
    is.char_map = s.map();
    return is;
}

void say_problem(const std::string& text_name, const Problem& p) {
    say_at(text_name, p.line, p.column, p.message);
}

// The problems are told first and the summary last. The count given as shown is used only when the
// list is empty. Returns 1 in either case.
int report_problems(const std::vector<Problem>& problems, const std::string& text_name,
                    const std::string& table, const std::string& kept, std::size_t shown) {
    for (const auto& p : problems) say_problem(text_name, p);
    say_not_changed(table, problems.empty() ? shown : problems.size(), text_name, kept);
    return 1;
}

// The default page is looked up once, at the first call, and lives until the program ends. A
// chosen page is returned by reference, so it has to outlive its use.
const CodePage& po_code_page(const CodePage* chosen) {
    static const CodePage cp437 = *CodePage::find("CP437");
    return chosen ? *chosen : cp437;
}

// A view into the contents, valid while their records are unchanged. With records of 4 bytes,
// index 2 begins at byte 8.
std::string_view record_at(const TableContents& c, std::int64_t index) {
    const auto length = static_cast<std::size_t>(c.record_length);
    return std::string_view(c.records).substr(static_cast<std::size_t>(index) * length, length);
}

// A record without a NUL is text to its end.
std::string_view text_of(std::string_view record) {
    return record.substr(0, record.find('\0'));
}

std::string hex_byte(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

std::optional<std::string> edit_round(const std::string& editor, const std::filesystem::path& path,
                                      const std::string& table) {
    auto drop = [&path] { remove_edit_file(path); };
    const int status = run_editor(editor, path);
    if (status != 0) {
        drop();
        say("the editor failed (exit status " + std::to_string(status) + "); " + table +
            " not changed");
        return std::nullopt;
    }
    std::string edited = read_text(seam_name(path), seam_name(path), table);
    if (is_empty_text(edited)) {
        drop();
        say(table + ": the edited text is empty; not changed");
        return std::nullopt;
    }
    return edited;
}

// set and get.

std::int32_t record_number_operand(const std::string& text) {
    const auto n = decimal(text, 5);
    if (!n || *n < 1 || *n > store::max_records)
        throw Usage("a record number is 1 to " + std::to_string(store::max_records) + ", not '" +
                    text + "'");
    return *n;
}

int record_wait_ms() {
    const auto wait = table_wait();
    return wait ? static_cast<int>(wait->count()) : STRBANK_WAIT_DEFAULT;
}

Failure record_call_failure(const std::string& table, std::int32_t number) {
    const int error = strbank_last_error();
    const std::string record = "record " + std::to_string(number);
    switch (error) {
        case ENOENT:
            if (strbank_last_error_step() == STRBANK_STEP_OPEN)
                return Failure(table + ": no such table");
            break;
        case STRBANK_BUSY:
            return Failure(table + ": another program holds the table; try again later");
        case STRBANK_NO_RECORD:
            return Failure(table + ": no " + record);
        default:
            break;
    }
    return Failure(table + ": " + record + ": " + strbank_strerror(error));
}

namespace {

void append_quoted_in(std::string& out, std::string_view bytes, const CodePage* page) {
    if (!page)
        escape::append_quoted(out, bytes);
    else if (page->is_utf8())
        escape::append_quoted(out, bytes, codepage::utf8_shown_length);
    else
        escape::append_quoted(out, bytes, page->high_forms());
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string unquoted(std::string_view bytes, const CodePage* page) {
    std::string quoted;
    append_quoted_in(quoted, bytes, page);
    return quoted.substr(1, quoted.size() - 2);
}

const CodePage* unless_raw(const Invocation& in) {
    if (!in.line.has("raw"))
        return in.settings.page();
    if (in.settings.code_page_given)
        throw Usage(in.line.operands[0] +
                    ": --raw takes the text as bytes, which no --code-page converts");
    return nullptr;
}

std::string git_driver_name(const CodePage* page) {
    if (!page)
        return "strbank";
    std::string name(git_driver_prefix);
    for (const char c : page->name())
        name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return name;
}

std::optional<CodePage> code_page_of_git_driver(std::string_view driver) {
    if (!driver.starts_with(git_driver_prefix))
        return std::nullopt;
    return CodePage::find(driver.substr(git_driver_prefix.size()));
}

std::string shown_in(std::string_view quoted, const CodePage* page) {
    if (!page)
        return std::string(quoted);
    std::string out;
    out.reserve(quoted.size());
    std::string run;  // the bytes of consecutive \xNN escapes from 0x80 up
    auto flush = [&] {
        if (run.empty())
            return;
        std::string q;
        append_quoted_in(q, run, page);
        out.append(q, 1, q.size() - 2);
        run.clear();
    };
    for (std::size_t i = 0; i < quoted.size();) {
        if (quoted[i] != '\\' || i + 1 >= quoted.size()) {
            flush();
            out += quoted[i++];
            continue;
        }
        const int high =
            i + 3 < quoted.size() && quoted[i + 1] == 'x' ? hex_digit(quoted[i + 2]) : -1;
        const int low = high < 0 ? -1 : hex_digit(quoted[i + 3]);
        if (high >= 8 && low >= 0) {
            run += static_cast<char>(high * 16 + low);
            i += 4;
            continue;
        }
        // Any other escape is two characters at least (\\ among them),
        // copied as they are.
        flush();
        out.append(quoted, i, 2);
        i += 2;
    }
    flush();
    return out;
}

// export --po and refresh.

std::size_t PoTarget::limit_of(std::string_view record, int source_length) const {
    const bool unterminated = store::is_unterminated(record) && record_length == source_length;
    return static_cast<std::size_t>(store::translation_limit(record_length, unterminated));
}

std::size_t PoTarget::limit_of(const TableContents& source, std::int64_t index) const {
    return limit_of(record_at(source, index), source.record_length);
}

PoTarget po_target(const Invocation& in, int source_length) {
    const auto name = in.line.value("target-code-page");
    const charmap::CharMap* map = name ? nullptr : in.settings.map();
    static const CodePage utf8 = *CodePage::find("UTF-8");
    return {.page = name  ? code_page_named(*name)
                    : map ? utf8
                          : po_code_page(in.settings.page()),
            .record_length = in.settings.record_length.value_or(source_length),
            .map = map};
}

PoTarget po_target(const Invocation& in, const TableContents& source) {
    return po_target(in, source.record_length);
}

}  // namespace strbank::text
