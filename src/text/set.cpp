// set: one record written in place, in strbank -M's sharing mode, through
// the store's call by path; never a replacement of the table.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "escape/record_quote.h"
#include "share/os.h"
#include "store/layout.h"
#include "store/record_file.h"
#include "table/replace_file.h"
#include "text/commands.h"
#include "text/report.h"
#include "text/system_io.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

namespace fs = std::filesystem;

// Every character of text that page cannot hold, each once, shown and named:
// "'€' (U+20AC) and '→' (U+2192), which CP437 cannot hold"; or where text
// stops being UTF-8.
std::string unfit(std::string_view text, const CodePage& page) {
    std::vector<std::string> named;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const utf8::Char c = utf8::next(text.substr(i));
        if (c.length == 0)
            return "malformed UTF-8 at byte " + std::to_string(i + 1);
        if (!page.from_utf8(text.substr(i, c.length)).unfit) {
            i += c.length;
            continue;
        }
        const std::size_t shown = codepage::utf8_shown_length(text.substr(i));
        std::string name = shown != 0 ? "'" + std::string(text.substr(i, c.length)) + "' (" : "(";
        name += utf8::code_point_name(text, i) + ")";
        if (std::find(named.begin(), named.end(), name) == named.end())
            named.push_back(std::move(name));
        i += c.length;
    }
    std::string out;
    for (std::size_t k = 0; k < named.size(); ++k)
        out += (k == 0 ? "" : k + 1 == named.size() ? " and " : ", ") + named[k];
    return out + ", which " + page.name() + " cannot hold";
}

// A text in the escape notation without its quotes, as get prints it: a
// bare double quote is taken as itself. With a code page its characters
// from U+0080 up become their bytes there; \xNN stays the byte it names.
std::string decoded(const std::string& what, const std::string& text, const CodePage* page,
                    const std::string& table, std::int32_t number) {
    // Taken into the quotes below it would escape the closing one, and be
    // told as a quote never closed.
    if (std::size_t run = text.size() - std::min(text.size(), text.find_last_not_of('\\') + 1);
        run % 2 == 1)
        throw Usage(what + " ends in a lone backslash (a backslash itself is \\\\)");
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            quoted += text[i];
            quoted += text[++i];
        } else {
            if (text[i] == '"')
                quoted += '\\';
            quoted += text[i];
        }
    }
    quoted += '"';
    std::string out;
    escape::HighRun high;
    if (page)
        high = [page](std::string_view run, std::string& o) -> std::ptrdiff_t {
            const auto r = page->from_utf8(run);
            o += r.text;
            return r.unfit ? static_cast<std::ptrdiff_t>(*r.unfit) : -1;
        };
    const escape::Decoded d = escape::decode_quoted(quoted, 0, out, high);
    if (d.error != nullptr && page && static_cast<unsigned char>(quoted[d.error_at]) >= 0x80)
        throw Failure(table + ": record " + std::to_string(number) + ": " + what + " holds " +
                      unfit(text, *page) + " (\\xNN writes a byte); not written");
    if (d.error != nullptr)
        throw Usage(what + " is not in the escape notation: " + d.error);
    if (d.nul_at != std::string_view::npos)
        throw Usage(what + " holds a NUL byte, which would end the record's text");
    return out;
}

// The first folder on the way to the table that is not there, as the path
// names it; nullopt when every one is (the table itself is then missing).
std::optional<std::string> missing_folder(const std::string& table) {
    const fs::path folder = fs::path(table).parent_path();
    fs::path so_far;
    for (const fs::path& part : folder) {
        so_far /= part;
        if (!os::current().exists(seam_name(so_far).c_str()))
            return seam_name(so_far);
    }
    return std::nullopt;
}

// Why a text is too long, in the words of import: its length and the
// record's limit, where the table's record length can still be learnt
// (that of a new table when --create would have made it).
std::string too_long(const std::string& table, std::int32_t number, std::size_t bytes,
                     bool create) {
    std::optional<int> length;
    try {
        if (create && !os::current().exists(seam_name(table).c_str())) {
            length = store::new_table_record_length;
        } else {
            TableFile held = hold_table(table, Hold::read, false);
            if (held.exists())
                length = held.record_length();
        }
    } catch (const std::exception&) {
        // Told without the figures rather than not at all.
    }
    std::string line = table + ": the text of record " + std::to_string(number) + " is " +
                       std::to_string(bytes) + " bytes, more than ";
    if (length)
        line += "the " + std::to_string(store::text_capacity(*length)) + " a record of " +
                std::to_string(*length) + " bytes holds with its terminator";
    else
        line += "the record holds";
    return line + "; not written (--truncate cuts it)";
}

}  // namespace

int cmd_set(const Invocation& in) {
    const std::string& table = in.operands[0];
    const std::int32_t number = record_number_operand(in.operands[1]);
    const bool raw = in.line.has("raw");
    const CodePage* page = unless_raw(in);
    const std::string text =
        raw ? in.operands[2] : decoded("TEXT", in.operands[2], page, table, number);
    const auto old = in.line.value("expect");
    const std::string expect = !old  ? std::string()
                               : raw ? *old
                                     : decoded("--expect", *old, page, table, number);
    refuse_typed_utf8(in);
    unsigned flags = 0;
    if (in.line.has("truncate"))
        flags |= STRBANK_SET_TRUNCATE;
    if (in.line.has("no-append"))
        flags |= STRBANK_SET_NO_APPEND;
    if (in.line.has("create"))
        flags |= STRBANK_SET_CREATE;
    check_reachable(table);
    // Only a name that was not there is a table created; a file emptied
    // meanwhile is given its header, which makes no new one.
    const bool was_there = os::current().exists(seam_name(table).c_str());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* expected = reinterpret_cast<const unsigned char*>(expect.data());
    const int result =
        strbank_set_record(table.c_str(), number, bytes, text.size(), old ? expected : nullptr,
                           expect.size(), flags, record_wait_ms());
    if (result == STRBANK_SET_CHANGED)
        throw Failure(table + ": record " + std::to_string(number) +
                      " changed: it no longer holds the expected text; not written");
    if (result != 0) {
        const int error = strbank_last_error();
        if (error == STRBANK_TEXT_TOO_LONG)
            throw Failure(too_long(table, number, text.size(), in.line.has("create")));
        if (error == STRBANK_NO_RECORD && old)
            throw Failure(table + ": no record " + std::to_string(number) +
                          " to compare with --expect");
        if (error == STRBANK_NO_RECORD)
            throw Failure(table + ": no record " + std::to_string(number) + " (--no-append)");
        if (error == STRBANK_READS_AS_HEADED)
            throw Failure(table +
                          ": record 1 of a plain table cannot start with the bytes FF FF: "
                          "the table would be read as a headed one");
        // With --expect the record must be there: --create makes no table.
        if (error == ENOENT && strbank_last_error_step() == STRBANK_STEP_OPEN && !old) {
            if (!in.line.has("create"))
                throw Failure(table + ": no such table (--create makes it)");
            // --create makes the table, never the folders it lies in.
            if (const auto folder = missing_folder(table))
                throw Failure(table + ": no such folder '" + *folder +
                              "' (--create makes the table, not its folder)");
        }
        throw record_call_failure(table, number);
    }
    if (!was_there && in.line.has("create"))
        say_created(table);
    return 0;
}

}  // namespace strbank::text
