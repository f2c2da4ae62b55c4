// strbank-text's code page on the commands that take a text typed or read
// by a person: set and get, merge's conflict messages, and the one default
// of them all, STRBANK_CODE_PAGE, beside --code-page and a text's own first
// line. On Linux and under Wine alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::TempDir;
using strbank::test::TextRun;
using strbank::test::write_file;

TextRun text_run(const TempDir& dir, const std::vector<std::string>& args,
                 const std::optional<std::string>& input = std::nullopt) {
    return strbank::test::run_text_lf(dir, args, input);
}

// STRBANK_CODE_PAGE for the programs a test starts, and unset again after.
class CodePageVariable {
  public:
    explicit CodePageVariable(const std::string& value) { set(value); }
    ~CodePageVariable() { set(""); }
    CodePageVariable(const CodePageVariable&) = delete;
    CodePageVariable& operator=(const CodePageVariable&) = delete;

  private:
    static void set(const std::string& value) {
#ifdef _WIN32
        _putenv_s("STRBANK_CODE_PAGE", value.c_str());
#else
        if (value.empty())
            ::unsetenv("STRBANK_CODE_PAGE");
        else
            ::setenv("STRBANK_CODE_PAGE", value.c_str(), 1);
#endif
    }
};

// "Zurück ║" as CP437 holds it, and as UTF-8 types it.
const std::string cp437_text =
    "Zur\x81"
    "ck \xBA";
const std::string typed_text =
    "Zur\xC3\xBC"
    "ck \xE2\x95\x91";

TEST(TextCodePage, SetConvertsTextAndExpectAndGetShowsTheCharacters) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(40, {"one", "two"}));
    const TextRun set = text_run(dir, {"set", "--code-page", "CP437", "t.tbl", "2", typed_text});
    EXPECT_EQ(set.exit_code, 0) << set.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(40, {"one", cp437_text}));
    // \xNN stays the byte it names, beside characters converted.
    const TextRun mixed = text_run(dir, {"set", "--code-page=cp437", "--expect", typed_text,
                                         "t.tbl", "2", "\xC3\xBC\\xff\\x81"});
    EXPECT_EQ(mixed.exit_code, 0) << mixed.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(40, {"one", "\x81\xFF\x81"}));
    const TextRun got = text_run(dir, {"get", "--code-page", "CP437", "t.tbl", "2"});
    EXPECT_EQ(got.output, "\xC3\xBC\xC2\xA0\xC3\xBC\n");  // ü, CP437's 0xFF (U+00A0), ü
    EXPECT_EQ(text_run(dir, {"get", "t.tbl", "2"}).output, "\\x81\\xff\\x81\n");
}

// Every character the code page lacks is named, once each, and nothing is written.
TEST(TextCodePage, SetRefusesCharactersTheCodePageLacksNamingThem) {
    TempDir dir;
    const std::string table = headed_table(40, {"one"});
    write_file(dir.file("t.tbl"), table);
    const struct {
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {{"set", "--code-page", "CP437", "t.tbl", "1", "\xE2\x82\xAC \xE2\x86\x92 \xE2\x82\xAC"},
         "strbank-text: t.tbl: record 1: TEXT holds '\xE2\x82\xAC' (U+20AC) and '\xE2\x86\x92' "
         "(U+2192), which CP437 cannot hold (\\xNN writes a byte); not written\n"},
        {{"set", "--code-page", "CP866", "--expect", "\xC3\xA9", "t.tbl", "1", "x"},
         "strbank-text: t.tbl: record 1: --expect holds '\xC3\xA9' (U+00E9), which CP866 cannot "
         "hold (\\xNN writes a byte); not written\n"},
#ifndef _WIN32
        // Windows hands a program its arguments as UTF-16: never malformed.
        {{"set", "--code-page", "CP1252", "t.tbl", "1", "a\xC3"},
         "strbank-text: t.tbl: record 1: TEXT holds malformed UTF-8 at byte 2 (\\xNN writes a "
         "byte); not written\n"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const TextRun r = text_run(dir, c.options);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors, c.said);
        EXPECT_EQ(read_file(dir.file("t.tbl")), table);
    }
}

// get's form, read back by set under the same code page, is every byte
// again: the ones the code page shows as characters and the \xNN of the rest.
TEST(TextCodePage, GetAndSetRoundTripEveryByteUnderACodePage) {
    std::string every;  // all but NUL, and all that a record holds beside its terminator
    for (int b = 2; b < 256; ++b) every += static_cast<char>(b);
    for (const char* page : {"CP437", "CP1255", "CP864", "UTF-8"}) {
        SCOPED_TRACE(page);
        TempDir dir;
        write_file(dir.file("t.tbl"), headed_table(255, {every, "x"}));
        const TextRun got = text_run(dir, {"get", "--code-page", page, "t.tbl", "1"});
        ASSERT_EQ(got.exit_code, 0) << got.errors;
        const std::string form = got.output.substr(0, got.output.size() - 1);
        const TextRun set = text_run(dir, {"set", "--code-page", page, "t.tbl", "2", "--", form});
        EXPECT_EQ(set.exit_code, 0) << set.errors;
        EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(255, {every, every}));
    }
}

// --raw is the bytes as given: no code page converts them, the variable's
// no more than the option's, which is refused beside it.
TEST(TextCodePage, RawTakesTheBytesAsGiven) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(40, {"one"}));
    for (const char* command : {"set", "get"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, "--raw", "--code-page", "CP437", "t.tbl", "1"};
        if (std::string(command) == "set")
            args.push_back("x");
        const TextRun r = text_run(dir, args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.errors.substr(0, r.errors.find('\n')),
                  std::string("strbank-text: ") + command +
                      ": --raw takes the text as bytes, which no --code-page converts");
    }
    const CodePageVariable variable("CP437");
    EXPECT_EQ(text_run(dir, {"set", "--raw", "t.tbl", "1", typed_text}).exit_code, 0);
    EXPECT_EQ(text_run(dir, {"get", "--raw", "t.tbl", "1"}).output, typed_text);
}

// The one default: the variable where no option is given, on every command
// that takes --code-page; the option before it, and a text's own first line
// before it for import.
TEST(TextCodePage, TheVariableIsEveryCommandsDefaultAfterTheOptionAndTheFirstLine) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(40, {cp437_text}));
    const CodePageVariable variable("CP437");
    EXPECT_EQ(text_run(dir, {"get", "t.tbl", "1"}).output, typed_text + "\n");
    EXPECT_EQ(text_run(dir, {"get", "--code-page", "CP850", "t.tbl", "1"}).output,
              "Zur\xC3\xBC"
              "ck \xE2\x95\x91\n");  // 850 has both at the same bytes
    EXPECT_EQ(text_run(dir, {"export", "t.tbl"}).output,
              "strbank-text 1 layout=headed record-length=40 records=1 code-page=CP437\n1 \"" +
                  typed_text + "\"\n");
    EXPECT_EQ(text_run(dir, {"set", "t.tbl", "1", "\xC3\xA9"}).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(40, {"\x82"}));
    // The first line's code page wins over the variable's: é is 0xE9 in CP1252.
    const TextRun import = text_run(
        dir, {"import", "t.tbl"},
        "strbank-text 1 layout=headed record-length=40 code-page=CP1252\n1 \"\xC3\xA9\"\n");
    EXPECT_EQ(import.exit_code, 0) << import.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(40, {"\xE9"}));
    // Without a code page on the first line the variable's is taken.
    EXPECT_EQ(text_run(dir, {"import", "t.tbl"},
                       "strbank-text 1 layout=headed record-length=40\n1 \"\xC3\xA9\"\n")
                  .exit_code,
              0);
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(40, {"\x82"}));
    // export --po's CP437 gives way to it too.
    const CodePageVariable cp850("CP850");
    write_file(dir.file("t.tbl"), headed_table(40, {"\xD5"}));  // ı in CP850
    const TextRun po = text_run(dir, {"export", "--po", "t.tbl"});
    EXPECT_NE(po.output.find("msgid \"\xC4\xB1\""), std::string::npos) << po.output;
}

// A variable naming no code page is a usage error where it would be used,
// and nothing at all to a command that takes no code page.
TEST(TextCodePage, AVariableNamingNoCodePageIsRefusedWhereItCounts) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(40, {"one"}));
    const CodePageVariable variable("CP999");
    const TextRun get = text_run(dir, {"get", "t.tbl", "1"});
    EXPECT_EQ(get.exit_code, 2);
    EXPECT_EQ(get.errors.substr(0, get.errors.find('\n')),
              "strbank-text: STRBANK_CODE_PAGE is 'CP999', which is no code page (see "
              "--list-code-pages)");
    EXPECT_EQ(text_run(dir, {"info", "t.tbl"}).exit_code, 0);
    EXPECT_EQ(text_run(dir, {"get", "--code-page", "CP437", "t.tbl", "1"}).exit_code, 0);
}

// merge's messages show the sides' characters, as its --code-page or the
// variable chooses; the merged table is the same bytes either way.
TEST(TextCodePage, MergeNamesTheConflictsInTheCodePage) {
    TempDir dir;
    const std::string base = headed_table(40, {"\xC9\xCD\xBB"});  // ╔═╗
    write_file(dir.file("base.tbl"), base);
    write_file(dir.file("theirs.tbl"), headed_table(40, {"\xC8\xCD\xBC"}));
    const std::string said =
        "strbank-text: t: record 1 conflicts (changed differently on both sides): base "
        "\"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\", ours \"\xE2\x95\x94\xE2\x95\x90\\x01\", "
        "theirs \"\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x9D\"\n";
    for (const bool by_variable : {false, true}) {
        SCOPED_TRACE(by_variable ? "variable" : "option");
        write_file(dir.file("ours.tbl"), headed_table(40, {"\xC9\xCD\x01"}));
        std::vector<std::string> args = {"merge",    "--path",   "t",
                                         "base.tbl", "ours.tbl", "theirs.tbl"};
        std::optional<CodePageVariable> variable;
        if (by_variable)
            variable.emplace("CP437");
        else
            args.insert(args.begin() + 1, {"--code-page", "CP437"});
        const TextRun r = text_run(dir, args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors.substr(0, r.errors.find('\n') + 1), said);
        EXPECT_EQ(read_file(dir.file("ours.tbl")), headed_table(40, {"\xC9\xCD\x01"}));
    }
}

}  // namespace
