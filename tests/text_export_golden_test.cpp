// Export's output, byte for byte, against what the program wrote before its
// writer was rebuilt for speed: odd tables (every byte at every offset of a
// word, texts ending on and beside word edges, junk in the padding,
// unterminated records, partial records, the plain layout, records of 1 and
// 7 bytes) in every code page and in none, to standard output and with -o.
// The expected texts in export_golden/ were made by the earlier writer (for
// UTF-8, by the first writer that knew it).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codepage/code_page.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace strbank::test {
namespace {

const std::filesystem::path golden =
    std::filesystem::path(__FILE__).parent_path() / "export_golden";

TEST(TextExportGolden, EveryCodePageWritesWhatItWroteBefore) {
    TempDir dir;
    std::vector<std::string> pages = {""};
    for (const std::string_view name : codepage::code_page_names()) pages.emplace_back(name);
    for (const char* table : {"odd255", "odd7", "odd1", "plain"}) {
        const std::string path = (golden / (std::string(table) + ".tbl")).string();
        for (const std::string& page : pages) {
            std::string expected_name = table;
            if (!page.empty())
                expected_name += "." + page;
            const std::string expected = read_file((golden / (expected_name + ".txt")).string());
            std::vector<std::string> args = {"export", path};
            if (!page.empty())
                args.insert(args.begin() + 1, {"--code-page", page});
            const TextRun to_stdout = run_text(args);
            EXPECT_EQ(to_stdout.exit_code, 0) << expected_name << to_stdout.errors;
            EXPECT_TRUE(to_stdout.output == expected) << expected_name << " on standard output";
            args.insert(args.end(), {"-o", dir.file("out.txt")});
            const TextRun to_file = run_text(args);
            EXPECT_EQ(to_file.exit_code, 0) << expected_name << to_file.errors;
            EXPECT_TRUE(without_base_line(read_file(dir.file("out.txt"))) == expected)
                << expected_name << " with -o";
        }
    }
}

}  // namespace
}  // namespace strbank::test
