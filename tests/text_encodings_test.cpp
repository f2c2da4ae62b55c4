// Texts that come back to strbank-text in another encoding than it wrote
// them: UTF-16 with a byte-order mark, as Windows PowerShell 5's ">" saves
// what a program prints (CR LF line ends too), and UTF-8 with a mark, as
// Notepad saves it. Every file is made by real iconv from a real export.
// POSIX only: these run through /bin/sh.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>

#include "support/dry_run.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run_shell;
using strbank::test::shell_quoted;
using strbank::test::TempDir;
using strbank::test::write_file;

// Bytes that CP850 shows as characters of two and three UTF-8 bytes (à, é,
// ─), an escape and an empty record.
const std::string table =
    headed_table(20, {"Save as\x85", "caf\x82", "\xc4\xc4 line", "tab\there", ""});

struct Encoding {
    const char* name;
    std::string from_utf8;  // a shell filter: UTF-8 in, the encoding out
};

const Encoding encodings[] = {
    {"iconv's UTF-16 (mark, machine order)", "iconv -f UTF-8 -t UTF-16"},
    // What PowerShell 5 writes: little-endian after its mark, CR LF.
    {"UTF-16LE, mark, CR LF",
     "sed 's/$/\\r/' | { printf '\\377\\376'; iconv -f UTF-8 -t UTF-16LE; }"},
    {"UTF-16BE, mark", "{ printf '\\376\\377'; iconv -f UTF-8 -t UTF-16BE; }"},
    {"UTF-8, mark", "{ printf '\\357\\273\\277'; cat; }"},
};

void PrintTo(const Encoding& e, std::ostream* os) {
    *os << e.name;
}

class TextEncodingTest : public ::testing::TestWithParam<Encoding> {};

// The converted text builds the table the UTF-8 text builds, from a file
// operand and from standard input.
TEST_P(TextEncodingTest, ImportReadsTheTextItEncodes) {
    TempDir dir;
    write_file(dir.file("t.tbl"), table);
    const auto made = run_shell(dir, "strbank-text export --code-page CP850 t.tbl > u8.txt && " +
                                         GetParam().from_utf8 + " < u8.txt > t.txt");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    ASSERT_NE(read_file(dir.file("t.txt")), read_file(dir.file("u8.txt"))) << "not converted";
    for (const std::string command :
         {"strbank-text import n.tbl t.txt", "strbank-text import n.tbl < t.txt"}) {
        SCOPED_TRACE(command);
        std::filesystem::remove(dir.file("n.tbl"));
        const auto r = run_shell(dir, command);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output, "strbank-text: created n.tbl\n");
        EXPECT_EQ(read_file(dir.file("n.tbl")), table);
    }
}

// A translated PO file, converted, is applied as the UTF-8 one is.
TEST_P(TextEncodingTest, ImportPoReadsTheFileItEncodes) {
    TempDir dir;
    write_file(dir.file("t.tbl"), table);
    // msgen makes every source text its translation; sed marks each.
    const auto made = run_shell(dir,
                                "strbank-text export --po --code-page CP850 t.tbl | msgen - | "
                                "sed 's/^msgstr \"\\(..*\\)\"$/msgstr \"*\\1\"/' > u8.po && " +
                                    GetParam().from_utf8 + " < u8.po > t.po && cp t.tbl u.tbl");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const auto utf8 = run_shell(dir, "strbank-text import --po --code-page CP850 u.tbl u8.po");
    ASSERT_EQ(utf8.exit_code, 0) << utf8.output;
    ASSERT_EQ(read_file(dir.file("u.tbl")),
              headed_table(20, {"*Save as\x85", "*caf\x82", "*\xc4\xc4 line", "*tab\there", ""}));
    const auto r = run_shell(dir, "strbank-text import --po --code-page CP850 t.tbl t.po");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output,
              "strbank-text: t.tbl: 4 translated, 0 untranslated, 0 fuzzy, 0 not applied\n");
    EXPECT_EQ(read_file(dir.file("t.tbl")), read_file(dir.file("u.tbl")));
}

// refresh reads such a PO file as import --po does, and writes it back in
// UTF-8, the encoding its header names and the only one gettext's tools
// read: what it writes is what the refresh of the file converted by iconv
// gives, and it says so.
TEST_P(TextEncodingTest, RefreshReadsThePoFileItEncodesAndWritesItInUtf8) {
    TempDir dir;
    write_file(dir.file("t.tbl"), table);
    // The limits' flags dropped, as gettext's tools drop them.
    const auto made = run_shell(dir,
                                "strbank-text export --po --code-page CP850 t.tbl | "
                                "sed 's/^#, max-length:.*//' > u8.po && " +
                                    GetParam().from_utf8 + " < u8.po > t.po");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const bool utf16 = std::string(GetParam().name).find("UTF-16") != std::string::npos;
    if (utf16) {
        const auto back = run_shell(dir, "iconv -f UTF-16 -t UTF-8 t.po > back.po");
        ASSERT_EQ(back.exit_code, 0) << back.output;
    } else {
        std::filesystem::copy_file(dir.file("t.po"), dir.file("back.po"));
    }
    const auto expected =
        run_shell(dir, "strbank-text refresh --code-page CP850 t.tbl back.po && cat back.po");
    ASSERT_EQ(expected.exit_code, 0) << expected.output;
    const auto r = run_shell(dir, "strbank-text refresh --code-page CP850 t.tbl t.po");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, utf16 ? "strbank-text: t.po: written in UTF-8; t.po was UTF-16 (by its "
                                "byte-order mark), which gettext's tools do not read\n"
                              : "");
    EXPECT_EQ(read_file(dir.file("t.po")), expected.output);
    EXPECT_NE(read_file(dir.file("t.po")).find("#, max-length:19\n"), std::string::npos);
    if (utf16) {
        const auto checked = run_shell(dir, "msgfmt --check -o /dev/null t.po");
        EXPECT_EQ(checked.exit_code, 0) << checked.output;
    }
}

// An editor that saves in the encoding: the edit is imported.
TEST_P(TextEncodingTest, EditReadsBackWhatTheEditorSaved) {
    TempDir dir;
    write_file(dir.file("t.tbl"), table);
    write_file(dir.file("editor.sh"), "sed s/tab/TAB/ \"$1\" | " + GetParam().from_utf8 +
                                          " > \"$1.new\" && mv \"$1.new\" \"$1\"\n");
    const auto r =
        run_shell(dir, "VISUAL= EDITOR='sh editor.sh' strbank-text edit --code-page CP850 t.tbl",
                  std::nullopt);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_file(dir.file("t.tbl")),
              headed_table(20, {"Save as\x85", "caf\x82", "\xc4\xc4 line", "TAB\there", ""}));
}

std::string encoding_case(const ::testing::TestParamInfo<Encoding>& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Encodings, TextEncodingTest, ::testing::ValuesIn(encodings),
                         encoding_case);

struct Refusal {
    const char* name;
    std::string make;  // a shell command that writes t.txt from the export in u8.txt
    std::string said;  // the one line, after "strbank-text: "
};

// What is not well-formed UTF-16 after its mark, or UTF-16 that lost its
// mark, is refused in one line that says so, and the table stays as it was.
TEST(TextEncodingRefusals, MalformedOrUnmarkedUtf16IsRefusedInOneLine) {
    const Refusal refusals[] = {
        {"unmarked UTF-16LE", "iconv -f UTF-8 -t UTF-16LE u8.txt > t.txt",
         "t.txt: UTF-16 without a byte-order mark; t.tbl not changed (save it as UTF-8, or as "
         "UTF-16 with its mark)"},
        {"unmarked UTF-16BE", "iconv -f UTF-8 -t UTF-16BE u8.txt > t.txt",
         "t.txt: UTF-16 without a byte-order mark; t.tbl not changed (save it as UTF-8, or as "
         "UTF-16 with its mark)"},
        // Cut after an odd byte: the 6 bytes of "1 \"", then half of 'a'.
        {"half a unit at the end",
         "{ printf '\\377\\376'; printf '1 \"a\"\\n' | iconv -f UTF-8 -t UTF-16LE; } | head -c 7 "
         "> t.txt",
         "t.txt: UTF-16LE text, by its byte-order mark, but byte 6 begins no character; t.tbl "
         "not changed"},
        {"a low surrogate alone",
         "{ printf '\\376\\377'; printf '1 \"' | iconv -f UTF-8 -t UTF-16BE; printf '\\334\\000'; "
         "} > t.txt",
         "t.txt: UTF-16BE text, by its byte-order mark, but byte 8 begins no character; t.tbl "
         "not changed"},
        {"a high surrogate before a letter",
         "{ printf '\\377\\376'; printf '1 \"' | iconv -f UTF-8 -t UTF-16LE; printf "
         "'\\075\\330a\\000'; } > t.txt",
         "t.txt: UTF-16LE text, by its byte-order mark, but byte 8 begins no character; t.tbl "
         "not changed"},
        {"a high surrogate at the end",
         "{ iconv -f UTF-8 -t UTF-16LE u8.txt | { printf '\\377\\376'; cat; }; printf "
         "'\\075\\330'; } > t.txt",
         ""},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("t.tbl"), table);
        const auto made = run_shell(dir, "strbank-text export t.tbl > u8.txt && " + c.make);
        ASSERT_EQ(made.exit_code, 0) << made.output;
        std::string said = c.said;
        if (said.empty())  // the offset of the last two bytes
            said = "t.txt: UTF-16LE text, by its byte-order mark, but byte " +
                   std::to_string(read_file(dir.file("t.txt")).size() - 2) +
                   " begins no character; t.tbl not changed";
        const auto dry = run_shell(dir, "strbank-text import --dry-run t.tbl t.txt");
        const auto r = run_shell(dir, "strbank-text import t.tbl t.txt");
        strbank::test::expect_dry_run_as_import(dry.exit_code, dry.output, r.exit_code, r.output);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.output, "strbank-text: " + said + "\n");
        EXPECT_EQ(read_file(dir.file("t.tbl")), table);
    }
    // Standard input is named as every message names it.
    TempDir dir;
    write_file(dir.file("t.tbl"), table);
    const auto r = run_shell(
        dir, "strbank-text export t.tbl | iconv -f UTF-8 -t UTF-16LE | strbank-text import t.tbl");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output,
              "strbank-text: standard input: UTF-16 without a byte-order mark; t.tbl not changed "
              "(save it as UTF-8, or as UTF-16 with its mark)\n");
}

}  // namespace
