// The modify dialogue: prompts, line limits, what stays in standard input,
// and reads and writes that cannot happen.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "support/cli_case.h"
#include "support/text_runner.h"
#ifndef _WIN32
#include "support/second_user.h"
#endif

namespace strbank::test {
namespace {

using namespace std::string_literals;

// The usual starting table: a 3-byte header and three records of 100 bytes, 303 bytes in all.
// ChangedMeanwhile reckons its string count from that size: (303 - 3) / 100 = 3.
const std::string one_two_three_of_100 = headed_table(100, {"one", "two", "three"});
// What a run on that table prints first. It gives the count at the start, so it still says 3 when
// a later option such as -A1 adds a record.
const std::string count3 = lines("t.tbl: 3 strings\n\n");

// The dialogue's output for string n, old text (as printed), new text (as
// printed), and whether the Updated line follows.
std::string dialogue(int n, const std::string& old_printed, const std::string& new_printed,
                     bool updated) {
    const std::string num = std::to_string(n);
    // Input comes from a pipe and is not echoed, so nothing the user types appears here: the line
    // break after "New? " is the program's own.
    std::string out = lines("String #" + num + ": " + old_printed + "\n\nNew? ");
    out += lines("\n\nChange string #" + num + " to:\n" + new_printed + "\n\nSure? ");
    // The leading line break ends the "Sure? " line. Without an update the output stops right
    // after "Sure? ", so the next option's text follows on the same line, as in "Sure? String #2:
    // ...".
    if (updated)
        out += lines("\nUpdated string #" + num + "\n\n");
    return out;
}

// The output when the reply is empty: the prompt and nothing more.
std::string unanswered(int n, const std::string& old_printed) {
    // No line end follows the prompt. The output of the next option is joined straight to it:
    // after an empty reply to -M2, -L2 gives "New? String #2: ...".
    return lines("String #" + std::to_string(n) + ": " + old_printed + "\n\nNew? ");
}

// Two neighbouring reply lengths that must behave alike: either is taken as one line and cut to
// the 99 characters that a record of 100 can hold.
const std::string a293(293, 'a');
const std::string a294(294, 'a');

// One fixture serves the four suites below, whose prefixes (Dialogue, Lines, Bytes, EndOfInput)
// tell their cases apart in the test names.
class Modify : public ::testing::TestWithParam<CliCase> {};

TEST_P(Modify, GivesTheOutputExitCodeAndTableBytes) {
    // A new case needs only another CliCase. Its after is the whole table, so a write that strays
    // into a neighbouring record fails too.
    check_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, Modify,
    ::testing::Values(
        CliCase{.name = "ConfirmedReplyReplacesTheRecord",
                .args = {"t.tbl", "-M2"},
                .input = "new\ny\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(2, "\"two\"", "\"new\"", true),
                .exit_code = 0,
                .after = headed_table(100, {"one", "new", "three"})},
        // FF FF as the first bytes of a plain table would make it read as
        // headed, of other records: refused, with the reason.
        CliCase{.name = "RecordOneThatWouldTurnAPlainTableHeadedIsRefused",
                .args = {"t.tbl", "-M1"},
                .input = "\\xff\\xffFile\ny\n",
                .fixture = plain_table({"First entry", "Second entry"}),
                .output = lines("t.tbl: 2 strings\n\n") +
                          dialogue(1, "\"First entry\"", "\"\\xff\\xffFile\"", false) +
                          lines("Couldn't write 't.tbl'.\n"),
                .exit_code = 255,
                .after = plain_table({"First entry", "Second entry"}),
                .errors = lines("strbank: t.tbl: record 1 of a plain table cannot start with "
                                "the bytes FF FF: the table would be read as a headed one\n")},
        CliCase{.name = "AnswerYesInAnyCaseConfirms",
                .args = {"t.tbl", "-m1"},
                .input = "x\nYES please\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(1, "\"one\"", "\"x\"", true),
                .exit_code = 0,
                .after = headed_table(100, {"x", "two", "three"})},
        CliCase{.name = "EmptyReplyChangesNothing",
                .args = {"t.tbl", "-M2", "-L2"},
                .input = "\n",
                .fixture = one_two_three_of_100,
                .output = count3 + unanswered(2, "\"two\"") + lines("String #2: \"two\"\n\n"),
                .exit_code = 0,
                .after = one_two_three_of_100},
        CliCase{.name = "AnswerNotStartingWithYChangesNothing",
                .args = {"t.tbl", "-M2", "-L2"},
                .input = "new\nn\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(2, "\"two\"", "\"new\"", false) +
                          lines("String #2: \"two\"\n\n"),
                .exit_code = 0,
                .after = one_two_three_of_100},
        CliCase{.name = "AnswerWithLeadingBlankIsNotYes",
                .args = {"t.tbl", "-M2"},
                .input = "new\n y\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(2, "\"two\"", "\"new\"", false),
                .exit_code = 0,
                .after = one_two_three_of_100},
        CliCase{.name = "TypedEscapesAreDecodedAndShown",
                .args = {"t.tbl", "-M1", "-L1"},
                .input = "\\x41\\tB\ny\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(1, "\"one\"", "\"A\\tB\"", true) +
                          lines("String #1: \"A\\tB\"\n\n"),
                .exit_code = 0,
                .after = headed_table(100, {"A\tB", "two", "three"})},
        CliCase{.name = "ReplyDecodingToEmptyBlanksTheRecord",
                .args = {"t.tbl", "-M3"},
                .input = "\\0\ny\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(3, "\"three\"", "\"\"", true),
                .exit_code = 0,
                .after = headed_table(100, {"one", "two", ""})},
        CliCase{.name = "ConfirmationShowsTheTextCutToTheRecord",
                .args = {"t.tbl", "-M1"},
                .input = "abcdefgh\ny\n",
                .fixture = headed_table(4, {"one"}),
                .output = lines("t.tbl: 1 strings\n\n") + dialogue(1, "\"one\"", "\"abc\"", true),
                .exit_code = 0,
                .after = headed_table(4, {"abc"})},
        CliCase{.name = "NumberBeyondTheCountIsReportedAndTheRunGoesOn",
                .args = {"t.tbl", "-M4", "-M1"},
                .input = "z\ny\n",
                .fixture = one_two_three_of_100,
                .output = count3 + lines("t.tbl: Only has 3 string entries\n") +
                          dialogue(1, "\"one\"", "\"z\"", true),
                .exit_code = 0,
                .after = headed_table(100, {"z", "two", "three"})},
        CliCase{.name = "ModifiesAfterAddInOneRun",
                .args = {"t.tbl", "-A1", "-M4"},
                .input = "four\ny\n",
                .fixture = one_two_three_of_100,
                .output = count3 + lines("t.tbl: Added 1 blank entries\n") +
                          dialogue(4, "\"\"", "\"four\"", true),
                .exit_code = 0,
                .after = headed_table(100, {"one", "two", "three", "four"})}),
    case_name);

// Every reply and answer is one whole line, however long: nothing of it is
// left for the next prompt. The confirmation shows what the record will hold.
const std::string a99 = std::string(99, 'a');
// The confirmation prints the text in quotes after the cut, so replies of 293 and of 294
// characters both show these 99.
const std::string shown99 = "\"" + a99 + "\"";
// Bytes that are listed as escapes. Each takes four characters, \xcd, so a full record of 99 bytes
// lists as 99 * 4 = 396 characters.
const std::string cd99(99, '\xcd');
// Serves both as the reply typed and as the text expected back, which ties the two directions
// together: what a listing shows can be typed in again to give the same bytes.
std::string typed_cd99() {
    std::string typed;
    // The doubled backslash puts the four characters \xcd into the string; a single one would put
    // in the byte itself.
    for (int i = 0; i < 99; ++i) typed += "\\xcd";
    return typed;
}

// These cases show where a line ends by what the next prompt receives. In
// LongReplyLeavesNothingForTheAnswer no line end parts the 294 letters from "yes", so all 297
// characters are the reply, and the missing answer counts as no. In
// LongAnswerLeavesNothingForTheNextReply "yes please do" is used up whole, so "y" becomes the
// reply for record 2 and again no answer is left. A record of 255 cuts 290 letters to 254, and the
// confirmed text is the one stored.
INSTANTIATE_TEST_SUITE_P(
    Lines, Modify,
    ::testing::Values(
        CliCase{.name = "ReplyOf293IsCutToTheRecordAndAnswered",
                .args = {"t.tbl", "-M1"},
                .input = a293 + "\ny\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(1, "\"one\"", shown99, true),
                .exit_code = 0,
                .after = headed_table(100, {a99, "two", "three"})},
        CliCase{.name = "ReplyOf294IsOneLineAndAnswered",
                .args = {"t.tbl", "-M1"},
                .input = a294 + "\ny\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(1, "\"one\"", shown99, true),
                .exit_code = 0,
                .after = headed_table(100, {a99, "two", "three"})},
        CliCase{.name = "LongReplyLeavesNothingForTheAnswer",
                .args = {"t.tbl", "-M1"},
                .input = a294 + "yes\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(1, "\"one\"", shown99, false),
                .exit_code = 0,
                .after = one_two_three_of_100},
        CliCase{.name = "ConfirmationShowsWhatARecordOf255Holds",
                .args = {"t.tbl", "-M1"},
                .input = std::string(290, 'b') + "\nn\n",
                .fixture = headed_table(255, {"one"}),
                .output = lines("t.tbl: 1 strings\n\n") +
                          dialogue(1, "\"one\"", "\"" + std::string(254, 'b') + "\"", false),
                .exit_code = 0,
                .after = headed_table(255, {"one"})},
        CliCase{.name = "ConfirmedTextIsWhatIsStored",
                .args = {"t.tbl", "-M1"},
                .input = std::string(290, 'b') + "\ny\n",
                .fixture = headed_table(255, {"one"}),
                .output = lines("t.tbl: 1 strings\n\n") +
                          dialogue(1, "\"one\"", "\"" + std::string(254, 'b') + "\"", true),
                .exit_code = 0,
                .after = headed_table(255, {std::string(254, 'b')})},
        CliCase{.name = "ListedTextOf396CharactersTypesBackWhole",
                .args = {"t.tbl", "-M2", "-L2"},
                .input = typed_cd99() + "\ny\n",
                .fixture = headed_table(100, {cd99, "two"}),
                .output = lines("t.tbl: 2 strings\n\n") +
                          dialogue(2, "\"two\"", "\"" + typed_cd99() + "\"", true) +
                          lines("String #2: \"" + typed_cd99() + "\"\n\n"),
                .exit_code = 0,
                .after = headed_table(100, {cd99, cd99})},
        CliCase{.name = "AnswerOfNineIsOneLine",
                .args = {"t.tbl", "-M1", "-M2"},
                .input = "x\nyyyyyyyyy\nq\ny\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(1, "\"one\"", "\"x\"", true) +
                          dialogue(2, "\"two\"", "\"q\"", true),
                .exit_code = 0,
                .after = headed_table(100, {"x", "q", "three"})},
        CliCase{.name = "LongAnswerLeavesNothingForTheNextReply",
                .args = {"t.tbl", "-M1", "-M2"},
                .input = "uno\nyes please do\ny\n",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(1, "\"one\"", "\"uno\"", true) +
                          dialogue(2, "\"two\"", "\"y\"", false),
                .exit_code = 0,
                .after = headed_table(100, {"uno", "two", "three"})}),
    case_name);

// Replies are bytes: a CR LF line end loses its CR, a typed \r stays, and
// 0x1A is a byte like any other, on every platform.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Modify,
    ::testing::Values(CliCase{.name = "CarriageReturnOfALineEndIsDropped",
                              .args = {"t.tbl", "-M1", "-M2"},
                              .input = "abc\r\ny\r\n\r\n",
                              .fixture = one_two_three_of_100,
                              .output = count3 + dialogue(1, "\"one\"", "\"abc\"", true) +
                                        unanswered(2, "\"two\""),
                              .exit_code = 0,
                              .after = headed_table(100, {"abc", "two", "three"})},
                      CliCase{.name = "TypedCarriageReturnIsKept",
                              .args = {"t.tbl", "-M1"},
                              .input = "ab\\r\r\nY\r\n",
                              .fixture = one_two_three_of_100,
                              .output = count3 + dialogue(1, "\"one\"", "\"ab\\r\"", true),
                              .exit_code = 0,
                              .after = headed_table(100, {"ab\r", "two", "three"})},
                      CliCase{.name = "ControlZIsStoredAndDoesNotEndTheInput",
                              .args = {"t.tbl", "-M1", "-M2"},
                              .input = "a\x1a"
                                       "b\ny\nc\ny\n",
                              .fixture = one_two_three_of_100,
                              .output = count3 + dialogue(1, "\"one\"", "\"a\\x1ab\"", true) +
                                        dialogue(2, "\"two\"", "\"c\"", true),
                              .exit_code = 0,
                              .after = headed_table(100, {"a\x1a"
                                                          "b",
                                                          "c", "three"})}),
    case_name);

// Input that runs out is no error: the exit code stays 0 and every prompt is still printed. An
// empty input ("") and a closed one (std::nullopt) both act as an empty reply. A last line without
// its line end still counts, so "abc" is a reply whose answer is missing, while "abc\ny" is
// confirmed.
INSTANTIATE_TEST_SUITE_P(
    EndOfInput, Modify,
    ::testing::Values(
        CliCase{.name = "EmptyInputChangesNothing",
                .args = {"t.tbl", "-M1", "-L1"},
                .input = "",
                .fixture = one_two_three_of_100,
                .output = count3 + unanswered(1, "\"one\"") + lines("String #1: \"one\"\n\n"),
                .exit_code = 0,
                .after = one_two_three_of_100},
        CliCase{.name = "ClosedInputChangesNothing",
                .args = {"t.tbl", "-M1", "-M2"},
                .input = std::nullopt,
                .fixture = one_two_three_of_100,
                .output = count3 + unanswered(1, "\"one\"") + unanswered(2, "\"two\""),
                .exit_code = 0,
                .after = one_two_three_of_100},
        CliCase{.name = "ReplyWithoutLineEndIsUsedButTheMissingAnswerIsNo",
                .args = {"t.tbl", "-M1"},
                .input = "abc",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(1, "\"one\"", "\"abc\"", false),
                .exit_code = 0,
                .after = one_two_three_of_100},
        CliCase{.name = "AnswerWithoutLineEndCounts",
                .args = {"t.tbl", "-M1"},
                .input = "abc\ny",
                .fixture = one_two_three_of_100,
                .output = count3 + dialogue(1, "\"one\"", "\"abc\"", true),
                .exit_code = 0,
                .after = headed_table(100, {"abc", "two", "three"})}),
    case_name);

// A run whose table is taken away while the dialogue waits: the program is
// started beside the test, and the table replaced before the reply is given.
class TableTakenAway : public ::testing::Test {
  protected:
    void SetUp() override {
        // The path is kept because each test compares it with the program's messages and changes
        // the file under the same name.
        path_ = dir_.file("t.tbl");
        write_file(path_, one_two_three_of_100);
    }

    // Starts strbank with args after the table name and reads up to the New?
    // prompt; as_second_user: through setpriv, as the kit's second user.
    std::unique_ptr<Child> start(const std::vector<std::string>& args,
                                 [[maybe_unused]] bool as_second_user = false) {
        std::vector<std::string> all{path_};
        all.insert(all.end(), args.begin(), args.end());
#ifndef _WIN32
        auto child = as_second_user
                         ? std::make_unique<Child>(find_tool("setpriv"),
                                                   strbank::test::as_second_user(STRBANK_EXE, all))
                         : std::make_unique<Child>(STRBANK_EXE, all);
#else
        auto child = std::make_unique<Child>(STRBANK_EXE, all);
#endif
        EXPECT_EQ(child->read_line(), path_ + ": 3 strings");
        EXPECT_EQ(child->read_line(), "");
        // Once this line is out the record has been read and the file closed.
        EXPECT_EQ(child->read_line(), "String #1: \"one\"");
        return child;
    }

    // Moves the table aside and puts a directory in its place.
    void replace_with_directory() {
        // The rename must come first, as the directory needs the name. The moved file keeps its
        // bytes for a later check, and a directory cannot be opened for writing even by root, so
        // the failure does not depend on who runs the test.
        std::filesystem::rename(path_, moved());
        std::filesystem::create_directory(path_);
    }

    std::string moved() const {
        return dir_.file("moved.tbl");
    }

    // The remaining output as lines joined by "\n" (the line ends are removed
    // by read_line, so this is the same on every platform).
    static std::string read_lines(Child& child, int n) {
        // n must match the lines expected exactly: with too few, the end of the message goes
        // unchecked. The last line gets no "\n". For n = 2, an empty line and "New? Couldn't read
        // ..." give "\nNew? Couldn't read ...".
        std::string out;
        for (int i = 0; i < n; ++i) out += (i ? "\n" : "") + child.read_line();
        return out;
    }

    // Made anew for each test, so a directory or moved table left by one test is not there for the
    // next.
    TempDir dir_;
    std::string path_;
};

TEST_F(TableTakenAway, ConfirmedModifyThatCannotWriteSaysSoAndFails) {
    // The child waits at its prompt from here on, having already read record 1; only the write
    // after the confirmation meets the directory.
    auto child = start({"-M1", "-L2"});
    replace_with_directory();
    child->write("new\ny\n");
    child->close_input();
    // Seven lines: a blank, "New? ", a blank, the Change line, the new text, a blank, and "Sure? "
    // with the error on the same line.
    EXPECT_EQ(read_lines(*child, 7),
              "\nNew? \n\nChange string #1 to:\n\"new\"\n\nSure? Couldn't write '" + path_ + "'.");
    EXPECT_EQ(child->wait(), 255);
    EXPECT_EQ(read_file(moved()), one_two_three_of_100);
    // The failed write must not leave a file inside the directory that took the table's name.
    EXPECT_TRUE(std::filesystem::is_empty(path_));
}

// The empty reply ends -M1 without a write, so -L2 is the first option to meet the directory.
TEST_F(TableTakenAway, ListThatCannotReadSaysSoAndWhyAndFails) {
    TempDir capture;
    const std::string errors = capture.file("stderr");
    {
        // Standard error goes to the file while to_file lives. The block ends it before the file
        // is read, and the child, declared later, is destroyed first.
        ErrorsToFile to_file(errors);
        auto child = start({"-M1", "-L2", "-L3"});
        replace_with_directory();
        child->write("\n");
        child->close_input();
        EXPECT_EQ(read_lines(*child, 2), "\nNew? Couldn't read '" + path_ + "'.");
        EXPECT_EQ(child->wait(), 255);
    }
    EXPECT_EQ(read_file(moved()), one_two_three_of_100);
    // The whole of standard error is this one line, although both -L2 and -L3 were asked for: the
    // run stops at the first list that fails.
    EXPECT_EQ(read_file(errors), lines("strbank: " + path_ + ": Is a directory\n"));
}

TEST_F(TableTakenAway, ModifyThatCannotReadSaysSoBeforeAnyPrompt) {
    auto child = start({"-M1", "-M2"});
    replace_with_directory();
    // The blank line answers -M1. "new" and "y" stand ready for -M2, which must fail before it
    // asks for them.
    child->write("\nnew\ny\n");
    child->close_input();
    // The error follows the first "New? " directly: neither a String #2 line nor a second prompt
    // comes between.
    EXPECT_EQ(read_lines(*child, 2), "\nNew? Couldn't read '" + path_ + "'.");
    EXPECT_EQ(child->wait(), 255);
    EXPECT_EQ(read_file(moved()), one_two_three_of_100);
}

TEST_F(TableTakenAway, AddThatCannotWriteSaysSoAndFails) {
    // As -M1 gets an empty reply, the write that fails is the one of -A2.
    auto child = start({"-M1", "-A2", "-L1"});
    replace_with_directory();
    child->write("\n");
    child->close_input();
    EXPECT_EQ(read_lines(*child, 2), "\nNew? Couldn't write '" + path_ + "'.");
    EXPECT_EQ(child->wait(), 255);
    EXPECT_EQ(read_file(moved()), one_two_three_of_100);
}

TEST_F(TableTakenAway, ConfirmedTextThatTheNewLayoutCannotHoldIsNotCut) {
    auto child = start({"-M1"});
    // Record 1 still reads "one", so the refusal comes from the size alone. The new record of 4
    // bytes holds three characters and "abcdef" has six.
    const std::string shorter = headed_table(4, {"one"});
    write_file(path_, shorter);
    child->write("abcdef\ny\n");
    child->close_input();
    // The confirmation shows all six characters, as the table had records of 100 bytes when it was
    // read. Storing "abc" would save something other than the text the user agreed to, so the
    // write is refused.
    EXPECT_EQ(
        read_lines(*child, 7),
        "\nNew? \n\nChange string #1 to:\n\"abcdef\"\n\nSure? Couldn't write '" + path_ + "'.");
    EXPECT_EQ(child->wait(), 255);
    EXPECT_EQ(read_file(path_), shorter);
}

TEST_F(TableTakenAway, ConfirmedTextIsPlacedByTheLayoutTheFileHasNow) {
    auto child = start({"-M1"});
    // Record 1 starts right after the header in both layouts, but a write of 100 bytes would run
    // over the second record of 50. The final check on "two" catches that.
    write_file(path_, headed_table(50, {"one", "two"}));
    child->write("abc\ny\n");
    child->close_input();
    // Eight lines this time: after a success "Sure? " ends its own line and the Updated line
    // follows. The blank line after that is left unread.
    EXPECT_EQ(read_lines(*child, 8),
              "\nNew? \n\nChange string #1 to:\n\"abc\"\n\nSure? \nUpdated string #1");
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(read_file(path_), headed_table(50, {"abc", "two"}));
}

TEST_F(TableTakenAway, ConfirmedModifyOfADeletedTableCreatesNoNewOne) {
    TempDir capture;
    const std::string errors = capture.file("stderr");
    {
        ErrorsToFile to_file(errors);
        auto child = start({"-M1"});
        std::filesystem::rename(path_, moved());
        child->write("new\ny\n");
        child->close_input();
        EXPECT_EQ(
            read_lines(*child, 7),
            "\nNew? \n\nChange string #1 to:\n\"new\"\n\nSure? Couldn't write '" + path_ + "'.");
        EXPECT_EQ(child->wait(), 255);
    }
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_EQ(read_file(moved()), one_two_three_of_100);
    EXPECT_EQ(read_file(errors), lines("strbank: " + path_ + ": No such file or directory\n"));
}

#ifndef _WIN32
TEST_F(TableTakenAway, UnwritableTableIsNotReportedUpdated) {
    // Root may write any file: as root, the second user runs strbank on its own table.
    const bool root = ::geteuid() == 0;
    if (root) {
        if (const std::string why = second_user_missing(); !why.empty())
            GTEST_SKIP() << why;
        give_to_second_user(path_);
    }
    auto child = start({"-M1"}, root);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    child->write("new\ny\n");
    child->close_input();
    EXPECT_EQ(read_lines(*child, 7),
              "\nNew? \n\nChange string #1 to:\n\"new\"\n\nSure? Couldn't write '" + path_ + "'.");
    EXPECT_EQ(child->wait(), 255);
    EXPECT_EQ(read_file(path_), one_two_three_of_100);
}
#endif

// A record changed by another program while the dialogue waits: strbank is
// started beside the test, waits at New?, strbank-text imports a new text
// into the table, and only then is the reply given. The write happens only
// if the record still holds what was shown (all its bytes while the record
// length is the same, else its text) and still exists.
struct MeanwhileCase {
    // A case gives either after, for a write that goes through, or reason, for a refusal; the test
    // looks at after to decide which to expect.
    std::string name;
    std::string before;                               // the table at the start
    std::string option;                               // the modify option
    std::string shown;                                // its String line
    std::string imported;                             // what strbank-text imports meanwhile
    std::optional<std::string> after = std::nullopt;  // nullopt: not updated
    std::string reason = {};                          // standard error's reason when not updated
};

// Without this a failing case would be printed as raw bytes; googletest finds the function by the
// type of its argument.
void PrintTo(const MeanwhileCase& c, std::ostream* os) {
    *os << c.name;
}

// A first line for strbank-text with every record of the text listed.
std::string text_of_table(int record_length, const std::vector<std::string>& texts) {
    // The texts go between the quotes as they are, so they must hold no quote or backslash. For
    // (50, {"one", "two"}) the result is the first line with record-length=50 and records=2, then
    // 1 "one" and 2 "two".
    std::string text =
        "strbank-text 1 layout=headed record-length=" + std::to_string(record_length) +
        " records=" + std::to_string(texts.size()) + "\n";
    // Records are numbered from 1 in the text, hence i + 1.
    for (std::size_t i = 0; i < texts.size(); ++i)
        text += std::to_string(i + 1) + " \"" + texts[i] + "\"\n";
    return text;
}

// The common end of every reason, line end included, so a reason that adds it needs no "\n" of its
// own.
const std::string changed_meanwhile = "; nothing was written\n";

class ChangedMeanwhile : public ::testing::TestWithParam<MeanwhileCase> {};

TEST_P(ChangedMeanwhile, WritesOnlyARecordThatStillHoldsWhatWasShown) {
    const MeanwhileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, c.before);
    // The error file gets a directory of its own, apart from the table's.
    TempDir capture;
    const std::string errors = capture.file("stderr");
    // Declared outside the block so that the checks on them can wait until standard error is back
    // in its place.
    std::string table_after_import;
    std::string rest;
    int exit_code = -1;
    {
        ErrorsToFile to_file(errors);
        Child child(STRBANK_EXE, {path, c.option});
        // Every table at the start has records of 100 bytes.
        const std::string count = std::to_string((c.before.size() - 3) / 100);
        // Reading through the prompt proves that the child has finished reading the record and now
        // waits, so the import cannot come too early.
        EXPECT_EQ(child.read_through("New? "),
                  lines(path + ": " + count + " strings\n\n" + c.shown + "\n\nNew? "));
        // The record has been read and the table let go: the import replaces it.
        const auto imported = run_text({"import", path}, c.imported);
        // Stops the test here if the import failed, since the checks below would then compare
        // against a table that was not changed.
        ASSERT_EQ(imported.exit_code, 0) << imported.output;
        EXPECT_EQ(imported.errors, "");
        // The state a refused modify must leave: the other program's table, not the one from the
        // start.
        table_after_import = read_file(path);
        child.write("new\ny\n");
        child.close_input();
        // The output is read before the wait, so the child cannot hang on a full pipe while the
        // test waits for it to end.
        rest = child.read_rest();
        exit_code = child.wait();
    }
    // The number without "-M": "-M5" gives "5".
    const std::string num = c.option.substr(2);
    // The dialogue runs to its end in both outcomes, as the record is compared again only after
    // the user has confirmed.
    const std::string asked = "\n\nChange string #" + num + " to:\n\"new\"\n\nSure? ";
    if (c.after) {
        EXPECT_EQ(rest, lines(asked + "\nUpdated string #" + num + "\n\n"));
        EXPECT_EQ(exit_code, 0);
        EXPECT_EQ(read_file(path), *c.after);
        // A successful write gives no warning about the change made meanwhile, even when the
        // import altered other records or the record length.
        EXPECT_EQ(read_file(errors), "");
    } else {
        // A refusal has a line of its own on standard output, unlike the "Couldn't write" of a
        // failed write; the reason goes to standard error.
        EXPECT_EQ(rest, lines(asked + "\nString #" + num + " changed meanwhile; not updated\n\n"));
        EXPECT_EQ(exit_code, 255);
        EXPECT_EQ(read_file(path), table_after_import);
        EXPECT_EQ(read_file(errors), lines("strbank: " + path + ": " + c.reason));
    }
}

// The length is given because the constructor would otherwise stop at the zero byte: three
// letters, the zero and "old" make 7.
const std::string one_with_tail = std::string("one\0old", 7);

// The first four cases are refused, the last three are written. With the same record length all
// bytes count, so the lost "old" after the terminator is a change although the text still reads
// "one". With a length of 50 only the text is compared: "uno" is refused, "one" is updated in the
// new layout. Changes to other records do not matter, and neither does a file written again with
// equal bytes, because contents are compared and not the file's identity or time.
INSTANTIATE_TEST_SUITE_P(
    Import, ChangedMeanwhile,
    ::testing::Values(
        MeanwhileCase{.name = "RecordGivenAnotherText",
                      .before = one_two_three_of_100,
                      .option = "-M1",
                      .shown = "String #1: \"one\"",
                      .imported = text_of_table(100, {"ONE", "two", "three"}),
                      .reason = "string #1 no longer holds the text shown: another program "
                                "changed it" +
                                changed_meanwhile},
        MeanwhileCase{.name = "TableShrankBelowTheRecord",
                      .before = headed_table(100, {"one", "two", "three", "four", "five"}),
                      .option = "-M5",
                      .shown = "String #5: \"five\"",
                      .imported = text_of_table(100, {"one"}),
                      .reason = "string #5 no longer exists: the table now has 1 strings" +
                                changed_meanwhile},
        // The same text, but the bytes after its terminator now zero.
        MeanwhileCase{.name = "BytesAfterTheTextChanged",
                      .before = header(100) + record(100, one_with_tail) + record(100, "two"),
                      .option = "-M1",
                      .shown = "String #1: \"one\"",
                      .imported = text_of_table(100, {"one", "two"}),
                      .reason = "string #1 no longer holds the text shown: another program "
                                "changed it" +
                                changed_meanwhile},
        MeanwhileCase{.name = "NewRecordLengthAndAnotherText",
                      .before = one_two_three_of_100,
                      .option = "-M1",
                      .shown = "String #1: \"one\"",
                      .imported = text_of_table(50, {"uno", "two", "three"}),
                      .reason = "string #1 no longer holds the text shown: another program "
                                "changed it" +
                                changed_meanwhile},
        MeanwhileCase{.name = "AnotherRecordChanged",
                      .before = one_two_three_of_100,
                      .option = "-M1",
                      .shown = "String #1: \"one\"",
                      .imported = text_of_table(100, {"one", "TWO", "three", "four"}),
                      .after = headed_table(100, {"new", "TWO", "three", "four"})},
        MeanwhileCase{.name = "NewRecordLengthKeepsTheText",
                      .before = one_two_three_of_100,
                      .option = "-M1",
                      .shown = "String #1: \"one\"",
                      .imported = text_of_table(50, {"one", "two"}),
                      .after = headed_table(50, {"new", "two"})},
        MeanwhileCase{.name = "SameBytesWrittenAgain",
                      .before = one_two_three_of_100,
                      .option = "-M3",
                      .shown = "String #3: \"three\"",
                      .imported = text_of_table(100, {"one", "two", "three"}),
                      .after = headed_table(100, {"one", "two", "new"})}),
    [](const ::testing::TestParamInfo<MeanwhileCase>& param_info) {
        // The name becomes part of the test's name, so it must be unique in this list and made of
        // letters, digits and underscores.
        return param_info.param.name;
    });

}  // namespace
}  // namespace strbank::test
