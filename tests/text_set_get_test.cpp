// strbank-text set and get: one record written in place and read back in
// the form set takes, beside strbank and a table held by another program;
// and --wait on the commands that open a table.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/share_holder.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

#ifndef _WIN32
#include "support/second_user.h"
#include "support/shell.h"
#endif

namespace {

namespace fs = std::filesystem;
using strbank::test::Child;
using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::record;
using strbank::test::ShareHolder;
using strbank::test::TempDir;
using strbank::test::TextRun;
using strbank::test::write_file;

// With standard input closed: set and get never read it.
TextRun text_run(const TempDir& dir, const std::vector<std::string>& args) {
    return strbank::test::run_text_lf(dir, args, std::nullopt);
}

// Every kind of byte the escape notation has a form for: a control byte,
// backslash, quote, high bytes, a tab and a line end, and trailing spaces
// that a shell's $(...) must not lose.
const std::string odd_text = "\x01 back\\slash \"quote\" \xE9\xFF\t\nend  ";

TEST(TextGet, PrintsTheTextInTheFormSetTakes) {
    TempDir dir;
    // Ten x bytes fill a 10-byte record to its end with no terminator. The full.tbl case shows
    // that get stops at the record's boundary when no NUL ends the text.
    const std::string filled(10, 'x');
    // The length 9 keeps the NUL inside the literal: three bytes of cut, the NUL, five of after.
    // Built from a plain C string, the record would hold only "cut" and the case would show
    // nothing.
    write_file(dir.file("t.tbl"), headed_table(40, {"plain", odd_text, ""}) +
                                      record(40, std::string("cut\0after", 9)));
    write_file(dir.file("full.tbl"), strbank::test::header(10) + filled);
    // Each case gives two views of one record: shown is the escaped form, raw the bytes
    // themselves. They differ only for odd_text.
    const struct {
        std::string table, number, shown, raw;
    } cases[] = {
        {"t.tbl", "1", "plain", "plain"},
        {"t.tbl", "2", "\\x01 back\\\\slash \\\"quote\\\" \\xe9\\xff\\t\\nend  ", odd_text},
        {"t.tbl", "3", "", ""},
        {"t.tbl", "4", "cut", "cut"},  // the bytes after the terminator are no text
        {"full.tbl", "1", filled, filled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table + " " + c.number);
        const TextRun shown = text_run(dir, {"get", c.table, c.number});
        EXPECT_EQ(shown.exit_code, 0) << shown.errors;
        // The escaped form ends in one newline of its own, so the empty record 3 prints a lone
        // newline. A line end inside the text appears as a backslash and n, never as a second
        // line.
        EXPECT_EQ(shown.output, c.shown + "\n");
        const TextRun raw = text_run(dir, {"get", "--raw", c.table, c.number});
        EXPECT_EQ(raw.exit_code, 0) << raw.errors;
        // With --raw nothing is added, so an empty record gives no output at all and the bytes can
        // be compared exactly.
        EXPECT_EQ(raw.output, c.raw);
    }
}

TEST(TextSet, TakesWhatGetPrintsByteForByte) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(40, {"one", odd_text, "three"}));
    const TextRun shown = text_run(dir, {"get", "t.tbl", "2"});
    ASSERT_EQ(shown.exit_code, 0);
    ASSERT_EQ(shown.output.back(), '\n');
    const std::string form = shown.output.substr(0, shown.output.size() - 1);
    const TextRun set = text_run(dir, {"set", "t.tbl", "1", form});
    EXPECT_EQ(set.exit_code, 0) << set.errors;
    EXPECT_EQ(set.output + set.errors, "");
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(40, {odd_text, odd_text, "three"}));
    // --raw takes the bytes as they are, backslashes too.
    EXPECT_EQ(text_run(dir, {"set", "--raw", "t.tbl", "3", "a\\x41\"b"}).exit_code, 0);
    EXPECT_EQ(text_run(dir, {"get", "--raw", "t.tbl", "3"}).output, "a\\x41\"b");
    // A bare quote is itself, as is an escaped one.
    EXPECT_EQ(text_run(dir, {"set", "t.tbl", "3", "say \"hi\" \\\"there\\\""}).exit_code, 0);
    EXPECT_EQ(text_run(dir, {"get", "--raw", "t.tbl", "3"}).output, "say \"hi\" \"there\"");
}

#ifndef _WIN32
// The recipe of the README and the manual, for every text: one that begins
// with a dash would be taken for an option without the "--".
TEST(TextSet, CopiesARecordThroughTheShell) {
    for (const std::string& text : {odd_text, std::string("-n dash"), std::string("--raw")}) {
        SCOPED_TRACE(text);
        TempDir dir;
        write_file(dir.file("t.tbl"), headed_table(40, {"one", text}));
        const auto r = strbank::test::run_shell(
            dir, "strbank-text set t.tbl 1 -- \"$(strbank-text get t.tbl 2)\"");
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(40, {text, text}));
    }
}
#endif

TEST(TextSet, WritesInPlaceAppendsAndCreatesAsAsked) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(10, {"one", "two"}));
    std::error_code ec;
    fs::create_hard_link(dir.file("t.tbl"), dir.file("link.tbl"), ec);
    EXPECT_EQ(text_run(dir, {"set", "t.tbl", "2", "zwei"}).exit_code, 0);
    if (!ec) {  // in place: the other name of the file sees it
        EXPECT_EQ(read_file(dir.file("link.tbl")), headed_table(10, {"one", "zwei"}));
    }
    EXPECT_EQ(text_run(dir, {"set", "t.tbl", "4", "vier"}).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(10, {"one", "zwei", "", "vier"}));
    EXPECT_EQ(text_run(dir, {"set", "t.tbl", "1", "0123456789", "--truncate"}).exit_code, 0);
    EXPECT_EQ(text_run(dir, {"get", "t.tbl", "1"}).output, "012345678\n");
    EXPECT_EQ(text_run(dir, {"set", "--expect", "zwei", "t.tbl", "2", "deux"}).exit_code, 0);
    EXPECT_EQ(text_run(dir, {"get", "t.tbl", "2"}).output, "deux\n");
    const TextRun created = text_run(dir, {"set", "--create", "new.tbl", "2", "b"});
    EXPECT_EQ(created.exit_code, 0);
    EXPECT_EQ(strbank::test::lf_lines(created.errors), "strbank-text: created new.tbl\n");
    EXPECT_EQ(read_file(dir.file("new.tbl")), headed_table(100, {"", "b"}));
    // A backslash escaped is taken; a table there is not announced again.
    const TextRun again = text_run(dir, {"set", "--create", "new.tbl", "1", "a\\\\"});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.errors, "");
    EXPECT_EQ(text_run(dir, {"get", "new.tbl", "1"}).output, "a\\\\\n");
}

TEST(TextSet, RefusesAndLeavesTheTableAsItWas) {
    TempDir dir;
    const std::string table = headed_table(10, {"one", "two"});
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    } cases[] = {
        {{"set", "t.tbl", "1", "0123456789"},
         1,
         "strbank-text: t.tbl: the text of record 1 is 10 bytes, more than the 9 a record of 10 "
         "bytes holds with its terminator; not written (--truncate cuts it)\n"},
        {{"set", "--expect", "uno", "t.tbl", "1", "x"},
         1,
         "strbank-text: t.tbl: record 1 changed: it no longer holds the expected text; not "
         "written\n"},
        {{"set", "--expect", "", "t.tbl", "3", "x"},
         1,
         "strbank-text: t.tbl: no record 3 to compare with --expect\n"},
        {{"set", "--no-append", "t.tbl", "3", "x"},
         1,
         "strbank-text: t.tbl: no record 3 (--no-append)\n"},
        {{"set", "none.tbl", "1", "x"},
         1,
         "strbank-text: none.tbl: no such table (--create makes it)\n"},
        {{"set", "--create", "--expect", "", "none.tbl", "1", "x"},
         1,
         "strbank-text: none.tbl: no such table\n"},
        // A refused set makes no table.
        {{"set", "--create", "none.tbl", "1", std::string(100, 'x')},
         1,
         "strbank-text: none.tbl: the text of record 1 is 100 bytes, more than the 99 a record "
         "of 100 bytes holds with its terminator; not written (--truncate cuts it)\n"},
        {{"set", "--create", "--no-append", "none.tbl", "1", "x"},
         1,
         "strbank-text: none.tbl: no record 1 (--no-append)\n"},
        // --create was given: what is missing is a folder, and it says which.
        {{"set", "--create", "nowhere/below/none.tbl", "1", "x"},
         1,
         "strbank-text: nowhere/below/none.tbl: no such folder 'nowhere' (--create makes the "
         "table, not its folder)\n"},
        {{"set", "t.tbl", "0", "x"}, 2, "strbank-text: a record number is 1 to 32768, not '0'\n"},
        {{"set", "t.tbl", "32769", "x"},
         2,
         "strbank-text: a record number is 1 to 32768, not '32769'\n"},
        {{"set", "t.tbl", "1", "a\\x00b"},
         2,
         "strbank-text: TEXT holds a NUL byte, which would end the record's text\n"},
        // Not "no closing quote": the user wrote no quote.
        {{"set", "t.tbl", "1", "abc\\"},
         2,
         "strbank-text: TEXT ends in a lone backslash (a backslash itself is \\\\)\n"},
        {{"set", "t.tbl", "1", "\\\\\\"},
         2,
         "strbank-text: TEXT ends in a lone backslash (a backslash itself is \\\\)\n"},
        {{"set", "--expect", "two\\", "t.tbl", "2", "x"},
         2,
         "strbank-text: --expect ends in a lone backslash (a backslash itself is \\\\)\n"},
        {{"set", "t.tbl", "1", "x", "--wait", "-1"},
         2,
         "strbank-text: --wait is a number of seconds from 0 to 86400, not '-1'\n"},
        {{"set", "t.tbl", "1"}, 2, ""},
        {{"get", "t.tbl", "3"}, 1, "strbank-text: t.tbl: no record 3\n"},
        {{"get", "none.tbl", "1"}, 1, "strbank-text: none.tbl: no such table\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        write_file(dir.file("t.tbl"), table);
        fs::remove(dir.file("none.tbl"));
        const TextRun r = text_run(dir, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
        if (c.exit_code == 2) {
            EXPECT_NE(r.errors.find("Try 'strbank-text --help'"), std::string::npos) << r.errors;
        }
        if (!c.message.empty()) {
            EXPECT_EQ(r.errors.substr(0, c.message.size()), c.message);
        }
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(read_file(dir.file("t.tbl")), table);
        EXPECT_FALSE(fs::exists(dir.file("none.tbl")));
    }
}

// FF FF at the start of a plain table's first record would make the file
// read as headed, of other records; elsewhere the bytes are a text's own.
TEST(TextSet, RefusesARecordThatWouldTurnAPlainTableHeaded) {
    TempDir dir;
    const std::string plain = record(161, "First entry") + record(161, "Second entry");
    write_file(dir.file("menu.tbl"), plain);
    for (const bool truncate : {false, true}) {
        std::vector<std::string> args{"set", "menu.tbl", "1", "\\xff\\xffFile"};
        if (truncate)
            args.push_back("--truncate");
        const TextRun r = text_run(dir, args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors,
                  "strbank-text: menu.tbl: record 1 of a plain table cannot start with the bytes "
                  "FF FF: the table would be read as a headed one\n");
        EXPECT_EQ(read_file(dir.file("menu.tbl")), plain);
    }
    const TextRun one_ff = text_run(dir, {"set", "menu.tbl", "1", "\\xffFile"});
    EXPECT_EQ(one_ff.exit_code, 0) << one_ff.errors;
    const TextRun second = text_run(dir, {"set", "menu.tbl", "2", "\\xff\\xffSave"});
    EXPECT_EQ(second.exit_code, 0) << second.errors;
    EXPECT_EQ(read_file(dir.file("menu.tbl")), record(161,
                                                      "\xff"
                                                      "File") +
                                                   record(161,
                                                          "\xff\xff"
                                                          "Save"));
    write_file(dir.file("headed.tbl"), headed_table(10, {"one"}));
    EXPECT_EQ(text_run(dir, {"set", "headed.tbl", "1", "\\xff\\xffx"}).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("headed.tbl")), headed_table(10, {"\xff\xffx"}));
}

TEST(TextWait, TakesSecondsAndIsForEveryCommandThatOpensATable) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(10, {"one"}));
    // Nobody holds the table, so even the longest wait returns at once. Whole numbers, fractions
    // with no digit on one side of the point, and both ends of the range are accepted.
    for (const std::string wait : {"0", "1", "0.5", ".25", "2.", "86400"}) {
        const TextRun r = text_run(dir, {"get", "--wait", wait, "t.tbl", "1"});
        EXPECT_EQ(r.exit_code, 0) << wait << ": " << r.errors;
    }
    for (const std::string wait : {"", ".", "1e3", "0x10", "1,5", "86400.001", "99999999999"}) {
        // Joined with an equals sign, the empty value still reaches the option as its value and
        // does not take the table's name instead.
        const TextRun r = text_run(dir, {"info", "--wait=" + wait, "t.tbl"});
        EXPECT_EQ(r.exit_code, 2) << "'" << wait << "'";
        // These 27 characters are enough to tell the message about --wait from any other usage
        // error.
        EXPECT_EQ(r.errors.substr(0, 27), "strbank-text: --wait is a n") << r.errors;
    }
    // git-setup opens no table, so it refuses the option as a usage error.
    EXPECT_EQ(text_run(dir, {"git-setup", "--wait", "1"}).exit_code, 2);
}

// Another process holds the table read/write in deny-all, as strbank does
// while it writes: every command that opens it gives up after its wait.
TEST(TextWait, AHeldTableIsBusyAfterTheWaitAndWaitedForWithin) {
    TempDir dir;
    const std::string table = headed_table(10, {"one", "two"});
    write_file(dir.file("t.tbl"), table);
    write_file(dir.file("t.txt"), "1 \"uno\"\n");
    // b.tbl stays free, so merge can only be held up by t.tbl.
    write_file(dir.file("b.tbl"), table);
    {
        ShareHolder holder({"sh", dir.file("t.tbl"), "0x8004", "0x180"});
        // Without the hold the commands below would find the table free, and set and import would
        // change it.
        ASSERT_TRUE(holder.holds()) << holder.status;
        const std::vector<std::vector<std::string>> commands = {
            {"get", "t.tbl", "1"},
            {"set", "t.tbl", "1", "x"},
            {"export", "t.tbl"},
            {"info", "t.tbl"},
            {"import", "t.tbl", "t.txt"},
            {"edit", "t.tbl"},
            {"merge", "b.tbl", "t.tbl", "b.tbl"}};
        // Each command is copied because the option is inserted after its name: get t.tbl 1
        // becomes get --wait 0.2 t.tbl 1.
        for (auto args : commands) {
            args.insert(args.begin() + 1, {"--wait", "0.2"});
            const auto start = std::chrono::steady_clock::now();
            const TextRun r = text_run(dir, args);
            EXPECT_NE(r.exit_code, 0) << args[0];
            EXPECT_NE(r.errors.find("another program holds the table"), std::string::npos)
                << args[0] << ": " << r.errors;
            // Only the lower bound is checked, since a slow machine may take any time longer.
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200))
                << args[0] << " waited at least its wait";
        }
        // A hold that ends within the wait, well past the default half second.
        std::thread let_go([&] {
            // The set below blocks this thread until it ends, so the hold has to be released from
            // another one. Its 60 seconds leave ample room beyond these 900 milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            holder.let_go();
        });
        const TextRun r = text_run(dir, {"set", "--wait", "60", "t.tbl", "2", "zwei"});
        // The thread uses holder by reference and must end before the scope destroys it.
        let_go.join();
        EXPECT_EQ(r.exit_code, 0) << r.errors;
    }
    // Record 1 still reads "one", so neither the set nor the import that gave up wrote anything.
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(10, {"one", "zwei"}));
}

// strbank -M lets the table go while its dialogue waits for the answer: a
// set of another record then, and -M's own write after it, both stay.
TEST(TextSet, WorksBesideARunningModifyDialogue) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, headed_table(100, {"one", "two", "three"}));
    Child modifying(STRBANK_EXE, {path, "-M2"});
    // Reading up to the prompt makes sure that the dialogue has read record 2 and is waiting
    // before the set runs.
    EXPECT_NE(modifying.read_through("New? ").find("String #2: \"two\""), std::string::npos);
    const TextRun set = text_run(dir, {"set", "t.tbl", "3", "drei"});
    EXPECT_EQ(set.exit_code, 0) << set.errors;
    modifying.write("zwei\ny\n");
    modifying.close_input();
    // The output is drained before the wait, so the child cannot block on a full pipe and never
    // exit.
    modifying.read_rest();
    modifying.wait();
    // Had the dialogue written back all it read at the start, record 3 would be "three" again.
    EXPECT_EQ(read_file(path), headed_table(100, {"one", "zwei", "drei"}));
    // A set of the record the dialogue shows makes its write refuse, so
    // neither change is lost unseen.
    Child again(STRBANK_EXE, {path, "-M2"});
    again.read_through("New? ");
    EXPECT_EQ(text_run(dir, {"set", "t.tbl", "2", "deux"}).exit_code, 0);
    again.write("dos\ny\n");
    again.close_input();
    again.read_rest();
    again.wait();
    // The set's "deux" stays and "dos" is not written.
    EXPECT_EQ(read_file(path), headed_table(100, {"one", "deux", "drei"}));
}

#ifndef _WIN32
// get serves a table the user may read but not write; set is refused it.
TEST(SerialTextGet, AsASecondUserReadsATableItMayNotWrite) {
    using namespace strbank::test;
    if (const std::string why = second_user_missing(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    // The second user needs to enter the directory to reach the table, and 0755 allows that
    // without letting it create files there.
    fs::permissions(dir.path(), static_cast<fs::perms>(0755));
    const std::string table = headed_table(10, {"one", "two"});
    write_file(dir.file("t.tbl"), table);
    // With 0644 the owner may write and everyone else only read, so a get that asked for write
    // access would fail here.
    fs::permissions(dir.file("t.tbl"), static_cast<fs::perms>(0644));
    const auto got = run_as_second_user(STRBANK_TEXT_EXE, {"get", "t.tbl", "2", "--wait", "0"},
                                        std::nullopt, dir.path().string());
    EXPECT_EQ(got.result.exit_code, 0) << got.errors;
    EXPECT_EQ(got.result.output, "two\n");
    const auto set = run_as_second_user(STRBANK_TEXT_EXE, {"set", "t.tbl", "2", "x"}, std::nullopt,
                                        dir.path().string());
    EXPECT_EQ(set.result.exit_code, 1);
    // Only the part naming the table and record is checked; the reason after it is left open.
    EXPECT_NE(set.errors.find("t.tbl: record 2: "), std::string::npos) << set.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")), table);
}
#endif

}  // namespace
