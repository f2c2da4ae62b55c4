// End-to-end tests of strbank-text: byte-exact round trips through the
// program, its exit codes, and a refused import that leaves everything as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/cli_case.h"
#include "support/dry_run.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace {

using strbank::test::headed_table;
using strbank::test::plain_table;
using strbank::test::read_file;
using strbank::test::record;
using strbank::test::run_import;
using strbank::test::run_text;
using strbank::test::run_text_lf;
using strbank::test::TempDir;
using strbank::test::write_file;

struct OddTable {
    const char* name;
    std::string bytes;
};

std::vector<OddTable> odd_tables() {
    std::string every_byte;
    for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
    std::string full = "\xff\xff\xff";
    for (int k = 0; k < 32768; ++k)
        full += record(255, every_byte.substr(static_cast<std::size_t>(k % 200),
                                              static_cast<std::size_t>(k % 255)));
    std::string plain = record(161, "plain") + record(161, every_byte.substr(0, 160));
    return {
        {"empty", "\xff\xff\x64"},
        {"record_length_1", headed_table(1, {"", "x", ""})},
        {"record_length_255", headed_table(255, {every_byte.substr(0, 254), "", every_byte})},
        {"bytes_after_terminator",
         headed_table(8, {std::string("ab\0cd\0\0e", 8), std::string("\0\0\0x", 4)})},
        {"without_terminator", headed_table(4, {"abcd", "ab"})},
        {"partial_last_record", headed_table(6, {"one", "two"}) + std::string("\0p\0", 3)},
        {"plain", plain},
        {"plain_with_partial", plain + "tail"},
        {"trailing_blanks", headed_table(5, {"a", "", "", ""})},
        {"full", full},
    };
}

TEST(TextRoundTrip, ImportOfTheExportGivesBackTheTableByteForByte) {
    for (const auto& t : odd_tables()) {
        SCOPED_TRACE(t.name);
        TempDir dir;
        write_file(dir.file("a.tbl"), t.bytes);
        const auto exported = run_text(dir, {"export", "a.tbl"});
        ASSERT_EQ(exported.exit_code, 0);
        // Into a new table and over an existing one of another shape.
        write_file(dir.file("c.tbl"), headed_table(3, {"zz", "yy", "xx", "ww"}));
        for (const char* target : {"b.tbl", "c.tbl"}) {
            EXPECT_EQ(run_text(dir, {"import", target}, exported.output).exit_code, 0);
            EXPECT_EQ(read_file(dir.file(target)), t.bytes) << target;
        }
        // The same through files, with -o.
        EXPECT_EQ(run_text(dir, {"-o", "a.txt", "export", "a.tbl"}).exit_code, 0);
        const std::string written = read_file(dir.file("a.txt"));
        EXPECT_NE(written, exported.output) << "no base line";
        EXPECT_EQ(strbank::test::without_base_line(written), exported.output);
        EXPECT_EQ(run_text(dir, {"import", "d.tbl", "a.txt"}, std::nullopt).exit_code, 0);
        EXPECT_EQ(read_file(dir.file("d.tbl")), t.bytes);
    }
}

TEST(TextRoundTrip, AcceptsCrLfAndWritesLf) {
    TempDir dir;
    EXPECT_EQ(
        run_text(dir, {"import", "t.tbl"},
                 "strbank-text 1 layout=headed record-length=4 records=2\r\n1 \"ab\"\r\n2 \"\"\r\n")
            .exit_code,
        0);
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(4, {"ab", ""}));
    EXPECT_EQ(run_text(dir, {"export", "t.tbl"}).output,
              "strbank-text 1 layout=headed record-length=4 records=2\n1 \"ab\"\n2 \"\"\n");
}

struct LayoutCase {
    const char* name;
    std::vector<std::string> args;
    std::string text;
    std::string before;  // "" : no table
    std::string after;
};

TEST(TextImport, ReplacesWithTheTextsRecordsInTheLayoutAsked) {
    const std::string two = "1 \"one\"\n3 \"three\"\n";
    const LayoutCase cases[] = {
        {.name = "new table gets the default",
         .args = {"import", "t.tbl"},
         .text = two,
         .before = "",
         .after = headed_table(100, {"one", "", "three"})},
        {.name = "existing layout kept",
         .args = {"import", "t.tbl"},
         .text = two,
         .before = headed_table(6, {"a", "b", "c", "d"}),
         .after = headed_table(6, {"one", "", "three"})},
        {.name = "longer records",
         .args = {"import", "--record-length", "9", "t.tbl"},
         .text = two,
         .before = headed_table(6, {"a"}),
         .after = headed_table(9, {"one", "", "three"})},
        {.name = "to plain",
         .args = {"import", "t.tbl", "--layout=plain"},
         .text = two,
         .before = headed_table(6, {"a"}),
         .after = plain_table({"one", "", "three"})},
        {.name = "first line decides",
         .args = {"import", "t.tbl"},
         .text = "strbank-text 1 layout=headed record-length=7 records=4\n1 \"one\"\n2 \"\"\n3 "
                 "\"three\"\n4 \"\"\n",
         .before = headed_table(6, {"a"}),
         .after = headed_table(7, {"one", "", "three", ""})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (!c.before.empty())
            write_file(dir.file("t.tbl"), c.before);
        EXPECT_EQ(run_text(dir, c.args, c.text).exit_code, 0);
        EXPECT_EQ(read_file(dir.file("t.tbl")), c.after);
    }
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int exit_code;
};

TEST(TextImport, RefusesWithoutWritingAnything) {
    const std::string table = headed_table(4, {"abc", "de"});
    const Refusal cases[] = {
        {.name = "too long", .args = {"import", "t.tbl"}, .input = "1 \"abcd\"\n", .exit_code = 1},
        {.name = "malformed", .args = {"import", "t.tbl"}, .input = "1 abc\n", .exit_code = 1},
        {.name = "out of order",
         .args = {"import", "t.tbl"},
         .input = "2 \"a\"\n1 \"b\"\n",
         .exit_code = 1},
        {.name = "code page misfit",
         .args = {"import", "t.tbl", "--code-page", "CP437"},
         .input = "1 \"\xe2\x82\xac\"\n",
         .exit_code = 1},
        {.name = "missing text file",
         .args = {"import", "t.tbl", "nothing.txt"},
         .input = "",
         .exit_code = 1},
        {.name = "unknown option",
         .args = {"import", "t.tbl", "--frobnicate"},
         .input = "1 \"a\"\n",
         .exit_code = 2},
        {.name = "option of another command",
         .args = {"import", "t.tbl", "-o", "x"},
         .input = "1 \"a\"\n",
         .exit_code = 2},
        {.name = "bad record length",
         .args = {"import", "t.tbl", "--record-length", "256"},
         .input = "1 \"a\"\n",
         .exit_code = 2},
        {.name = "plain of another length",
         .args = {"import", "t.tbl", "--layout", "plain", "--record-length", "9"},
         .input = "",
         .exit_code = 2},
        {.name = "unknown code page",
         .args = {"import", "t.tbl", "--code-page", "KOI8-T"},
         .input = "1 \"a\"\n",
         .exit_code = 2},
        {.name = "too many operands",
         .args = {"import", "t.tbl", "a", "b"},
         .input = "",
         .exit_code = 2},
        {.name = "no command", .args = {}, .input = "", .exit_code = 2},
        {.name = "unknown command", .args = {"show", "t.tbl"}, .input = "", .exit_code = 2},
        {.name = "no table", .args = {"export"}, .input = "", .exit_code = 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("t.tbl"), table);
        const bool import = !c.args.empty() && c.args[0] == "import";
        EXPECT_EQ(
            (import ? run_import(dir, c.args, c.input) : run_text(dir, c.args, c.input)).exit_code,
            c.exit_code);
        EXPECT_EQ(read_file(dir.file("t.tbl")), table);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
            << "a file was left";
    }
}

TEST(TextImport, AMissingTableStaysMissingWhenTheTextIsRefused) {
    TempDir dir;
    EXPECT_EQ(run_import(dir, {"import", "t.tbl"}, "1 \"a\n").exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.tbl")));
    EXPECT_EQ(run_text(dir, {"export", "t.tbl"}).exit_code, 1);
    EXPECT_EQ(run_text(dir, {"info", "t.tbl"}).exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.tbl")));
}

TEST(TextExport, AFailedOutputLeavesTheOldFile) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(4, {"a"}));
    write_file(dir.file("out.txt"), "old");
    EXPECT_EQ(run_text(dir, {"export", "missing.tbl", "-o", "out.txt"}).exit_code, 1);
    EXPECT_EQ(read_file(dir.file("out.txt")), "old");
    EXPECT_EQ(run_text(dir, {"export", "t.tbl", "-o", "no/such/dir/out.txt"}).exit_code, 1);
    // Exporting over the table itself would lose it.
    EXPECT_EQ(run_text(dir, {"export", "t.tbl", "-o", "./t.tbl"}).exit_code, 1);
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(4, {"a"}));
}

TEST(TextInfo, TellsTheShapeAndWhatIsUnusual) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(4, {"ab", std::string("a\0b", 3), "abcd"}) + "x");
    const auto r = run_text(dir, {"info", "t.tbl"});
    EXPECT_EQ(r.exit_code, 0);
    // The last line names the file system the scratch folder is on.
    const std::size_t sharing = r.output.find("sharing: ");
    ASSERT_NE(sharing, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(0, sharing),
              "layout: headed\n"
              "record length: 4\n"
              "records: 3\n"
              "longest text: 4 bytes (record 3)\n"
              "records with bytes after their terminator: 1 (first: record 2)\n"
              "records without a terminator: 1 (first: record 3)\n"
              "partial last record: 1 bytes\n");
    EXPECT_EQ(r.output.find('\n', sharing), r.output.size() - 1) << "one line, the last";
}

TEST(TextProgram, HelpVersionAndCodePages) {
    TempDir dir;
    const auto help = run_text(dir, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("Usage: strbank-text COMMAND TABLE"), std::string::npos);
    const auto version = run_text(dir, {"export", "--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.output, "strbank-text (strbank) " STRBANK_TEXT_VERSION "\n");
    const auto pages = run_text(dir, {"--list-code-pages"});
    EXPECT_EQ(pages.exit_code, 0);
    EXPECT_EQ(pages.output.substr(0, 12), "CP437\nCP737\n");
}

}  // namespace

// A command line short of operands says which are missing, by the names
// the command gives them, not "no table" where a table was given.
TEST(TextUsage, AShortCommandLineSaysWhatIsMissing) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"export"}, "export: no table given"},
        {{"set", "t.tbl", "1"}, "set: no text given"},
        {{"set", "t.tbl"}, "set: no record number or text given"},
        {{"get"}, "get: no table or record number given"},
        {{"merge", "a.tbl"}, "merge: no OURS or THEIRS given"},
        {{"refresh", "t.tbl"}, "refresh: no PO file given"},
        {{},
         "no command given (export, import, edit, convert, info, merge, resolve, refresh, pseudo, "
         "stats, git-setup, set or get)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = run_text_lf(dir, c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.errors, "strbank-text: " + c.message +
                                "\nTry 'strbank-text --help' for more information.\n");
    }
}

// "-" names the table on standard input for export and info: what they say
// of it is what they say of the file with the same bytes (a file named "-"
// is not read); nothing at all on standard input, what a failed command
// before the pipe leaves, is no empty table.
TEST(TextStandardInput, ExportAndInfoReadATableFromIt) {
    const struct {
        const char* name;
        std::string bytes;
    } tables[] = {
        {"headed, a partial record", headed_table(6, {"Open", std::string("ab\0cd", 5)}) + "xy"},
        {"plain", plain_table({"one", "two"})},
        {"a header alone", headed_table(9, {})},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        TempDir dir;
        write_file(dir.file("t.tbl"), t.bytes);
        write_file(dir.file("-"), headed_table(4, {"no"}));
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"export"}, {"export", "--code-page", "CP850"}, {"info"}}) {
            std::vector<std::string> named = command, piped = command;
            named.push_back("t.tbl");
            piped.push_back("-");
            const auto from_file = run_text_lf(dir, named);
            const auto from_input = run_text_lf(dir, piped, t.bytes);
            EXPECT_EQ(from_input.exit_code, 0) << from_input.errors;
            // What a table read from standard input lacks: the file system
            // it is on, which info tells of a named table.
            std::string named_output = from_file.output;
            if (const auto at = named_output.find("sharing: "); at != std::string::npos)
                named_output.erase(at);
            EXPECT_EQ(from_input.output, named_output);
            EXPECT_EQ(from_input.errors, from_file.errors);
        }
        const auto po = run_text_lf(dir, {"export", "--po", "-"}, t.bytes);
        EXPECT_EQ(po.exit_code, 0) << po.errors;
    }
    TempDir dir;
    for (const char* command : {"export", "info"}) {
        SCOPED_TRACE(command);
        const auto empty = run_text_lf(dir, {command, "-"}, std::string());
        EXPECT_EQ(empty.exit_code, 1);
        EXPECT_EQ(empty.output, "");
        EXPECT_EQ(empty.errors, "strbank-text: standard input: empty; no table read\n");
        // Closed, as under CI: the system's reason.
        const auto closed = run_text_lf(dir, {command, "-"}, std::nullopt);
        EXPECT_EQ(closed.exit_code, 1);
        EXPECT_EQ(closed.output, "");
        EXPECT_TRUE(closed.errors.starts_with("strbank-text: standard input: ")) << closed.errors;
    }
}
