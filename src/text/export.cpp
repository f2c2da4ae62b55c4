// export: the table as text, or with --po as a PO template for translators,
// on standard output or into a file made whole.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "po/po.h"
#include "store/layout.h"
#include "text/commands.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/system_io.h"

namespace strbank::text {

namespace {

bool has_bytes_after_terminator(std::string_view record) {
    const std::size_t end = record.find('\0');
    return end != std::string_view::npos &&
           record.find_first_not_of('\0', end) != std::string_view::npos;
}

std::string hex_byte(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

void write_output(const std::optional<std::string>& output, const std::string& text) {
    if (output && *output != "-")
        write_file_whole(*output, text);
    else
        write_stdout(text);
}

// POT-Creation-Date: now, or SOURCE_DATE_EPOCH's time for a reproducible build.
std::string creation_date() {
    using namespace std::chrono;
    auto now = floor<seconds>(system_clock::now());
    if (const char* epoch = environment("SOURCE_DATE_EPOCH")) {
        const std::string_view digits(epoch);
        long long n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && n >= 0)
            now = sys_seconds(seconds(n));
    }
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d+0000", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
    return text;
}

// A record whose text the template cannot carry is left out and named.
int export_po(const Invocation& in, const std::string& table,
              const std::optional<std::string>& output) {
    const CodePage& page = po_code_page(in.settings.page());
    const TableContents contents = snapshot(table);
    const PoTarget target = po_target(in, contents);
    std::vector<std::string> texts;
    std::vector<po::TemplateEntry> entries;
    texts.reserve(static_cast<std::size_t>(contents.record_count()));
    for (std::int64_t i = 0; i < contents.record_count(); ++i) {
        const std::string_view record = record_at(contents, i);
        const std::string_view bytes = text_of(record);
        const std::string where = table + ": record " + std::to_string(i + 1);
        if (bytes.empty())
            continue;
        if (has_bytes_after_terminator(record))
            say(where + " has bytes after its terminator, which the PO file does not carry");
        auto converted = page.to_utf8(bytes);
        if (converted.unfit) {
            say(where + " holds the byte " +
                hex_byte(static_cast<unsigned char>(bytes[*converted.unfit])) + ", which " +
                page.name() + " has no character for; left out");
            continue;
        }
        if (!po::po_can_hold(converted.text)) {
            say(where + " holds the control character 0x04, which a PO file cannot hold; left out");
            continue;
        }
        texts.push_back(std::move(converted.text));
        entries.push_back({static_cast<long>(i + 1), {}, target.limit_of(contents, i)});
    }
    if (!contents.partial.empty())
        say(table + ": the partial last record is not carried");
    for (std::size_t k = 0; k < entries.size(); ++k) entries[k].text = texts[k];
    write_output(output,
                 po::write_template(
                     {.table = table,
                      .limit = static_cast<std::size_t>(store::text_capacity(target.record_length)),
                      .code_page = target.page.name(),
                      .max_length = target.max_length(),
                      .bugs_address = in.line.value("msgid-bugs-address").value_or(""),
                      .creation_date = creation_date()},
                     entries));
    return 0;
}

}  // namespace

int cmd_export(const Invocation& in) {
    // The target's limits are a PO file's alone.
    if (!in.line.has("po"))
        for (const char* name : {"target-code-page", "record-length", "msgid-bugs-address"})
            if (in.line.has(name))
                throw Usage(std::string("--") + name + " applies only with --po");
    const std::string& table = in.operands[0];
    const auto output = in.line.value("output");
    const bool to_stdout = !output || *output == "-";
    // As cat refuses an input that is its output: the text would be
    // appended to the very table it shows.
    if (to_stdout && stdout_is(table))
        throw Failure("standard output: is the table " + table + " itself; not written");
    // The same for -o, in every form: a PO template written over the table
    // could not rebuild it. equivalent() sees through links, soft and hard.
    std::error_code ec;
    if (!to_stdout && std::filesystem::equivalent(seam_path(*output), seam_path(table), ec))
        throw Failure(*output + ": is the table itself; not written");
    // Only a missing name is known not to be the table.
    if (!to_stdout && ec && ec != std::errc::no_such_file_or_directory &&
        ec != std::errc::not_a_directory)
        throw Failure(*output + ": " + ec.message());
    if (in.line.has("po"))
        return export_po(in, table, output);
    write_output(output, export_text(snapshot(table), in.settings.page()));
    return 0;
}

}  // namespace strbank::text
