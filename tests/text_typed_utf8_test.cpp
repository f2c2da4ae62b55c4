// UTF-8 typed by mistake, end to end: a text for a table of single bytes,
// read without a code page, whose typed bytes from 0x80 up are all UTF-8
// is refused by import, edit, resolve and set, naming the first such
// character; DOS texts typed as bytes, escapes, --keep-utf8, --raw and a
// code page store what they always did.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

#ifndef _WIN32
#include "support/shell.h"
#endif

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run_text_lf;
using strbank::test::ScopedVariable;
using strbank::test::TempDir;
using strbank::test::TextRun;
using strbank::test::write_file;

const std::string zurueck =
    "Zur\xc3\xbc"
    "ck";  // as a UTF-8 terminal types it
const std::string table_before = headed_table(20, {"one", "two"});

// A text of two records, as export writes it but for the texts.
std::string two_records(const std::string& first, const std::string& second,
                        const std::string& fields = {}) {
    return "strbank-text 1 layout=headed record-length=20 records=2" + fields + "\n1 \"" + first +
           "\"\n2 \"" + second + "\"\n";
}

// The refusal's reason after the place: shown, the character, is n bytes.
std::string reason(const std::string& shown, int n) {
    return shown + " would be stored as its " + std::to_string(n) +
           " bytes of UTF-8: the text is UTF-8 throughout and no code page was given "
           "(--code-page NAME converts it into the table's code page, \\xNN writes a byte, "
           "--keep-utf8 stores the bytes as typed)";
}

std::string import_refusal(const std::string& place, const std::string& shown, int n) {
    return "strbank-text: t.txt:" + place + ": " + reason(shown, n) +
           "\nstrbank-text: t.tbl: not changed (1 problem in t.txt)\n";
}

struct ImportCase {
    const char* name;
    std::vector<std::string> options = {};
    std::string text;
    int exit_code = 0;
    std::vector<std::string> stored;  // the table's texts afterwards
    std::string said = {};            // standard error
};

TEST(TextTypedUtf8, ImportRefusesUtf8WithoutACodePageAndStoresBytesAsBefore) {
    const ImportCase cases[] = {
        {.name = "a UTF-8 terminal's word, refused at its line and column",
         .text = two_records("Save", zurueck),
         .exit_code = 1,
         .stored = {"one", "two"},
         .said = import_refusal("3:7", "\"\xc3\xbc\" (U+00FC)", 2)},
        // ╔══╗ ─┐ and ╚══╝ ═╗: pairs of them are UTF-8, the whole is not.
        {.name = "CP437 box drawing typed as bytes",
         .text = two_records("\xc9\xcd\xcd\xbb \xc4\xbf", "\xc8\xcd\xcd\xbc \xcd\xbb"),
         .exit_code = 0,
         .stored = {"\xc9\xcd\xcd\xbb \xc4\xbf", "\xc8\xcd\xcd\xbc \xcd\xbb"}},
        // фон is valid UTF-8 (U+4BAD) in CP866; Привет is not.
        {.name = "CP866 Russian typed as bytes",
         .text = two_records("\xe4\xae\xad", "\x8f\xe0\xa8\xa2\xa5\xe2"),
         .exit_code = 0,
         .stored = {"\xe4\xae\xad", "\x8f\xe0\xa8\xa2\xa5\xe2"}},
        {.name = "a CP866 word that is UTF-8 too, alone",
         .text = two_records("\xe4\xae\xad", "ok"),
         .exit_code = 1,
         .stored = {"one", "two"},
         .said = import_refusal("2:4", "\"\xe4\xae\xad\" (U+4BAD)", 3)},
        {.name = "the same kept as typed",
         .options = {"--keep-utf8"},
         .text = two_records("\xe4\xae\xad", "ok"),
         .exit_code = 0,
         .stored = {"\xe4\xae\xad", "ok"}},
        {.name = "bytes written as escapes",
         .text = two_records("Zur\\xc3\\xbcck", "\\xcd\\xbb"),
         .exit_code = 0,
         .stored = {zurueck, "\xcd\xbb"}},
        {.name = "--keep-utf8",
         .options = {"--keep-utf8"},
         .text = two_records(zurueck, "x"),
         .exit_code = 0,
         .stored = {zurueck, "x"}},
        {.name = "--code-page CP437 converts",
         .options = {"--code-page", "CP437"},
         .text = two_records(zurueck, "\xe2\x95\x90\xe2\x95\x97"),
         .exit_code = 0,
         .stored = {"Zur\x81"
                    "ck",
                    "\xcd\xbb"}},
        {.name = "the first line's code page converts",
         .text = two_records(zurueck, "x", " code-page=CP437"),
         .exit_code = 0,
         .stored = {"Zur\x81"
                    "ck",
                    "x"}},
        {.name = "a table declared UTF-8",
         .options = {"--code-page", "UTF-8"},
         .text = two_records(zurueck, "x"),
         .exit_code = 0,
         .stored = {zurueck, "x"}},
        {.name = "UTF-8 in a comment, which is not stored",
         .text = "strbank-text 1 layout=headed record-length=20 records=2\n# " + zurueck +
                 "\n1 \"a\"\n2 \"b\"\n",
         .exit_code = 0,
         .stored = {"a", "b"}},
        // The whole text is judged: one byte of CP1252 makes it bytes.
        {.name = "a byte that is no UTF-8 elsewhere in the text",
         .text = two_records(zurueck,
                             "Gr\xfc\xdf"
                             "e"),
         .exit_code = 0,
         .stored = {zurueck,
                    "Gr\xfc\xdf"
                    "e"}},
        {.name = "a C1 control is named, not printed",
         .text = two_records("a\xc2\x85", "b"),
         .exit_code = 1,
         .stored = {"one", "two"},
         .said = import_refusal("2:5", "U+0085", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("t.tbl"), table_before);
        write_file(dir.file("t.txt"), c.text);
        std::vector<std::string> args = {"import", "t.tbl", "t.txt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TextRun r = run_text_lf(dir, args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
        EXPECT_EQ(r.errors, c.said);
        EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(20, c.stored));
    }
}

// UTF-16 holds characters, never a code page's bytes: every character from
// U+0080 up in it arrives as UTF-8 and needs a code page, or --keep-utf8.
TEST(TextTypedUtf8, AUtf16TextIsJudgedAsTheUtf8ItHolds) {
    std::string utf16 = "\xff\xfe";  // little-endian, as PowerShell 5 saves
    for (const char c : two_records("Zur\xfc"
                                    "ck",
                                    "x")) {  // ü is U+00FC
        utf16 += c;
        utf16 += '\0';
    }
    const struct {
        std::vector<std::string> options;
        int exit_code;
        std::string stored;
    } cases[] = {
        {{}, 1, "one"},
        {{"--code-page", "CP437"},
         0,
         "Zur\x81"
         "ck"},
        {{"--keep-utf8"}, 0, zurueck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no code page" : c.options[0]);
        TempDir dir;
        write_file(dir.file("t.tbl"), table_before);
        write_file(dir.file("t.txt"), utf16);
        std::vector<std::string> args = {"import", "t.tbl", "t.txt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TextRun r = run_text_lf(dir, args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
        EXPECT_EQ(r.errors,
                  c.exit_code == 0 ? "" : import_refusal("2:7", "\"\xc3\xbc\" (U+00FC)", 2));
        EXPECT_EQ(read_file(dir.file("t.tbl")),
                  headed_table(20, {c.stored, c.exit_code == 0 ? "x" : "two"}));
    }
}

TEST(TextTypedUtf8, KeepUtf8IsForATextWithoutACodePage) {
    TempDir dir;
    write_file(dir.file("t.tbl"), table_before);
    write_file(dir.file("t.txt"), two_records(zurueck, "x"));
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"import", "--keep-utf8", "--code-page", "CP437", "t.tbl", "t.txt"},
         "--keep-utf8 and --code-page exclude each other: --code-page converts the text's "
         "characters, --keep-utf8 stores its bytes as typed"},
        {{"import", "--po", "--keep-utf8", "t.tbl", "t.po"},
         "--keep-utf8 applies to a text, not with --po"},
        {{"export", "--keep-utf8", "t.tbl"}, "option '--keep-utf8' does not apply to export"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const TextRun r = run_text_lf(dir, c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.errors, "strbank-text: " + c.said +
                                "\nTry 'strbank-text --help' for more information.\n");
    }
    EXPECT_EQ(read_file(dir.file("t.tbl")), table_before);
}

// What get prints is all escapes: set takes it back for every byte.
TEST(TextTypedUtf8, SetTakesBackWhatGetPrintsForEveryByte) {
    std::string every_byte;
    for (int b = 1; b < 255; ++b) every_byte += static_cast<char>(b);
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(255, {"", every_byte, "\xff\xc3\xbc"}));
    for (const std::string number : {"2", "3"}) {
        SCOPED_TRACE(number);
        const TextRun got = run_text_lf(dir, {"get", "t.tbl", number});
        ASSERT_EQ(got.exit_code, 0) << got.errors;
        const TextRun set =
            run_text_lf(dir, {"set", "t.tbl", "1", got.output.substr(0, got.output.size() - 1)});
        EXPECT_EQ(set.exit_code, 0) << set.errors;
        const TextRun again = run_text_lf(dir, {"get", "t.tbl", "1"});
        EXPECT_EQ(again.output, got.output);
    }
}

// An editor that saves new.txt over the text it is given.
std::string copying_editor() {
#ifdef _WIN32
    return "copy /y new.txt";
#else
    return "cp new.txt";
#endif
}

// The variable that names the temporary folder of the programs a test starts.
std::string temporary_variable() {
#ifdef _WIN32
    return "TMP";
#else
    return "TMPDIR";
#endif
}

TEST(TextTypedUtf8, EditRefusesUtf8TypedWithoutACodePage) {
    const ScopedVariable visual("VISUAL", copying_editor());
    const struct {
        const char* name;
        std::vector<std::string> options;
        int exit_code;
        std::string stored;
    } cases[] = {
        {"no code page", {}, 1, "one"},
        {"--keep-utf8", {"--keep-utf8"}, 0, zurueck},
        {"--code-page CP437",
         {"--code-page", "CP437"},
         0,
         "Zur\x81"
         "ck"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The refused edit's text is kept in the temporary folder: the test's own.
        const ScopedVariable tmp(temporary_variable(), dir.path().string());
#ifdef _WIN32
        const ScopedVariable temp("TEMP", dir.path().string());
#endif
        write_file(dir.file("t.tbl"), table_before);
        write_file(dir.file("new.txt"), two_records(zurueck, "two"));
        std::vector<std::string> args = {"edit", "t.tbl"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TextRun r = run_text_lf(dir, args, std::nullopt);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
        if (c.exit_code != 0) {
            EXPECT_NE(r.errors.find(":2:7: " + reason("\"\xc3\xbc\" (U+00FC)", 2) + "\n"),
                      std::string::npos)
                << r.errors;
            EXPECT_NE(r.errors.find("strbank-text: t.tbl: not changed (1 problem in "),
                      std::string::npos)
                << r.errors;
        }
        EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(20, {c.stored, "two"}));
    }
}

// An edit left as it was exported holds escapes alone: it is no change.
TEST(TextTypedUtf8, EditOfATableOfHighBytesLeftAsItWasChangesNothing) {
    const ScopedVariable visual("VISUAL", copying_editor());
    TempDir dir;
    const std::string table = headed_table(20, {zurueck, "\xc9\xcd\xbb"});
    write_file(dir.file("t.tbl"), table);
    write_file(dir.file("new.txt"), two_records("Zur\\xc3\\xbcck", "\\xc9\\xcd\\xbb"));
    const TextRun r = run_text_lf(dir, {"edit", "t.tbl"}, std::nullopt);
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")), table);
}

#ifndef _WIN32
// Windows hands a program its arguments as characters, so no argument
// there is bytes typed in a code page: windows_test.cpp has set's UTF-8.
TEST(TextTypedUtf8, SetRefusesAUtf8TextAndTakesBytesAsBefore) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::string stored;
        std::string said;
    } cases[] = {
        {"a UTF-8 terminal's word",
         {zurueck},
         1,
         "one",
         "TEXT: " + reason("\"\xc3\xbc\" (U+00FC)", 2)},
        {"a line of several",
         {"a\n" + zurueck},
         1,
         "one",
         "TEXT (line 2): " + reason("\"\xc3\xbc\" (U+00FC)", 2)},
        {"--expect's text",
         {"--expect", zurueck, "new"},
         1,
         "one",
         "--expect's text: " + reason("\"\xc3\xbc\" (U+00FC)", 2)},
        {"CP437 box drawing as bytes", {"\xc9\xcd\xbb"}, 0, "\xc9\xcd\xbb", ""},
        {"an escape",
         {"Zur\\xfcck"},
         0,
         "Zur\xfc"
         "ck",
         ""},
        {"--keep-utf8", {"--keep-utf8", zurueck}, 0, zurueck, ""},
        {"--raw", {"--raw", zurueck}, 0, zurueck, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("t.tbl"), table_before);
        std::vector<std::string> args = {"set", "t.tbl", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TextRun r = run_text_lf(dir, args, std::nullopt);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
        EXPECT_EQ(r.errors,
                  c.said.empty() ? "" : "strbank-text: t.tbl: " + c.said + "; not written\n");
        EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(20, {c.stored, "two"}));
    }
}

// resolve's edited text, with the files git's mergetool hands it (git
// names the editor).
TEST(TextTypedUtf8, ResolveRefusesUtf8TypedWithoutACodePage) {
    const ScopedVariable editor("GIT_EDITOR", copying_editor());
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "--keep-utf8" : "no code page");
        TempDir dir;
        write_file(dir.file("base.tbl"), headed_table(20, {"one", "two"}));
        write_file(dir.file("ours.tbl"), headed_table(20, {"ours", "two"}));
        write_file(dir.file("theirs.tbl"), headed_table(20, {"theirs", "two"}));
        write_file(dir.file("t.tbl"), headed_table(20, {"ours", "two"}));
        write_file(dir.file("new.txt"), two_records(zurueck, "two"));
        const auto r = strbank::test::run_shell(dir,
                                                std::string("strbank-text resolve ") +
                                                    (keep ? "--keep-utf8 " : "") +
                                                    "base.tbl ours.tbl theirs.tbl t.tbl",
                                                std::nullopt);
        EXPECT_EQ(r.exit_code, keep ? 0 : 1) << r.output;
        EXPECT_EQ(r.output.find(":2:7: " + reason("\"\xc3\xbc\" (U+00FC)", 2) + "\n") !=
                      std::string::npos,
                  !keep)
            << r.output;
        EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(20, {keep ? zurueck : "ours", "two"}));
    }
}
#endif

}  // namespace
