// info: what a table holds and what is unusual about it, without changing it.
#include <string>

#include "share/network.h"
#include "text/commands.h"
#include "text/snapshot.h"
#include "text/system_io.h"

namespace strbank::text {

int cmd_info(const Invocation& in) {
    const std::string& table = in.operands[0];
    // info reports on a table that the network setting would refuse.
    const share::ReportOnly reporting;
    const TableContents contents = snapshot_or_input(table);
    // A table read from standard input is held by no one: no sharing to tell.
    write_stdout(info_text(contents) +
                 (table == "-"
                      ? std::string()
                      : "sharing: " + share::sharing_line(share::last_open_sharing()) + "\n"));
    return 0;
}

std::string info_text(const TableContents& contents) {
    const auto length = static_cast<std::size_t>(contents.record_length);
    // A record length of 0 counts as no records, which also avoids dividing by zero.
    const std::size_t count = length == 0 ? 0 : contents.records.size() / length;
    std::size_t longest = 0, longest_at = 0, with_tail = 0, first_tail = 0, unterminated = 0,
                first_unterminated = 0;
    const std::string_view all = contents.records;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view record = all.substr(k * length, length);
        const std::size_t nul = record.find('\0');
        const std::size_t size = nul == std::string_view::npos ? length : nul;
        // The first record is taken even when empty, so a table of empty texts still names record
        // 1. Ties keep the earlier one: sizes 3, 5, 5 name record 2.
        if (k == 0 || size > longest) {
            longest = size;
            longest_at = k + 1;
        }
        if (nul == std::string_view::npos) {
            if (unterminated++ == 0)
                first_unterminated = k + 1;
        } else if (record.find_first_not_of('\0', nul) != std::string_view::npos) {
            // Zeros alone after the terminator are padding and don't count; a, 0, x, 0 does, for
            // the x.
            if (with_tail++ == 0)
                first_tail = k + 1;
        }
    }
    auto first = [](std::size_t n, std::size_t at) {
        return n == 0 ? std::string() : " (first: record " + std::to_string(at) + ")";
    };
    std::string out;
    out += "layout: " + std::string(layout_name(contents.layout)) + "\n";
    out += "record length: " + std::to_string(contents.record_length) + "\n";
    out += "records: " + std::to_string(count) + "\n";
    out += "longest text: " + std::to_string(longest) + " bytes" +
           (count == 0 ? std::string() : " (record " + std::to_string(longest_at) + ")") + "\n";
    out += "records with bytes after their terminator: " + std::to_string(with_tail) +
           first(with_tail, first_tail) + "\n";
    out += "records without a terminator: " + std::to_string(unterminated) +
           first(unterminated, first_unterminated) + "\n";
    out += "partial last record: " + std::to_string(contents.partial.size()) + " bytes\n";
    return out;
}

}  // namespace strbank::text
