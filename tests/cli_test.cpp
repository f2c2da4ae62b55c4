// The command line, the table report and the add and list commands, run as
// the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "share/share.h"
#include "support/cli_case.h"

namespace strbank::test {
namespace {

using namespace std::string_literals;

// Runs the built strbank program on small tables made byte by byte and compares its output, exit
// code and the bytes left in the file. Most of it is data: each CliCase holds arguments, a
// starting table and the expected results, and one parameterized test passes it to check_case. The
// tests after the cases set up by hand what a case's fixture, the bytes of one file, can't
// describe: a directory, a path at the length limit, a table already open, a full output device.
// Across both, a bad argument ends the run with the usage text and exit code 0, while a failure to
// open, add or write ends it with 255.
const std::string one_two_three_of_8 = headed_table(8, {"one", "two", "three"});
// The report that starts the expected output when one_two_three_of_8 is opened as t.tbl. That
// table is 27 bytes, a 3-byte header and three records of 8, so (27 - 3) / 8 gives the 3. The
// report repeats the table name just as it was typed, which is why the case run on ./-x spells out
// its own line instead of using this one.
const std::string count3 = lines("t.tbl: 3 strings\n\n");

// A table of record length 1 holding n blank records: cheap to fill to the limit.
std::string tiny_table(std::size_t n) {
    // The header is two 0xff bytes and then the record length, here 1, so the record count equals
    // the number of bytes after it: tiny_table(32767) is 32770 bytes long. The same limit with
    // records of 100 bytes would take over 3 MB a case.
    return "\xff\xff\x01" + std::string(n, '\0');
}

// The fixture keeps no state of its own; whatever differs between runs is in the CliCase. A new
// behaviour is tested by adding a case to one of the groups below, not by writing another test
// body. GoogleTest needs the names that case_name returns to be unique within a group and made of
// letters, digits and underscores, so a case name can't hold spaces or dashes.
class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, GivesTheOutputExitCodeAndTableBytes) {
    check_case(GetParam());
}

// A fixture of nullopt means that no table exists, while "" is an existing file of zero bytes.
// Both end as new_table, but just the first is announced on the error stream. The plain table has
// no 0xff 0xff at its start, so its records are counted from byte 0 at 161 bytes each: 500 / 161
// is 3, and the 17 bytes left over are neither counted nor changed. Its third record has no NUL,
// so all 161 characters are listed.
INSTANTIATE_TEST_SUITE_P(
    Report, CommandLine,
    ::testing::Values(CliCase{.name = "NoArgumentsPrintsUsage",
                              .args = {},
                              .input = "",
                              .fixture = std::nullopt,
                              .output = usage_text(),
                              .exit_code = 0,
                              .after = std::nullopt},
                      CliCase{.name = "MissingTableIsCreatedCountedZeroAndAnnounced",
                              .args = {"t.tbl"},
                              .input = "",
                              .fixture = std::nullopt,
                              .output = lines("t.tbl: 0 strings\n\n"),
                              .after = new_table,
                              .errors = lines("strbank: created t.tbl\n")},
                      CliCase{.name = "EmptyExistingTableGetsTheHeaderWithoutAnnouncement",
                              .args = {"t.tbl"},
                              .input = "",
                              .fixture = "",
                              .output = lines("t.tbl: 0 strings\n\n"),
                              .after = new_table,
                              .errors = ""},
                      CliCase{.name = "ExistingTableIsNotAnnounced",
                              .args = {"t.tbl", "-L1"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + lines("String #1: \"one\"\n\n"),
                              .after = one_two_three_of_8,
                              .errors = ""},
                      CliCase{.name = "TableNamedWithADashIsReachedThroughItsDirectory",
                              .args = {"./-x", "-L1"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = lines("./-x: 3 strings\n\nString #1: \"one\"\n\n"),
                              .after = one_two_three_of_8,
                              .table = "-x"},
                      CliCase{.name = "PlainTableCountsWholeRecordsOf161Bytes",
                              .args = {"t.tbl", "-L3"},
                              .input = "",
                              .fixture = std::string(500, 'p'),
                              .output = lines("t.tbl: 3 strings\n\nString #3: \"") +
                                        std::string(161, 'p') + lines("\"\n\n"),
                              .exit_code = 0,
                              .after = std::string(500, 'p')},
                      CliCase{.name = "EmptyTableNameCannotBeOpened",
                              .args = {""},
                              .input = "",
                              .fixture = std::nullopt,
                              .output = lines("Couldn't open/create ''.\n"),
                              .exit_code = 255,
                              .after = std::nullopt,
                              .errors = lines("strbank: : No such file or directory\n")}),
    case_name);

// An option where the table belongs is never made into a file.
INSTANTIATE_TEST_SUITE_P(Help, CommandLine,
                         ::testing::Values(CliCase{.name = "LongHelpPrintsUsage",
                                                   .args = {"--help"},
                                                   .output = usage_text(),
                                                   .after = std::nullopt,
                                                   .table = "--help",
                                                   .errors = ""},
                                           CliCase{.name = "ShortHelpPrintsUsage",
                                                   .args = {"-h"},
                                                   .output = usage_text(),
                                                   .after = std::nullopt,
                                                   .table = "-h"},
                                           CliCase{
                                               .name = "OptionFirstPrintsUsageAndCreatesNothing",
                                               .args = {"-L1", "t.tbl"},
                                               .output = usage_text(),
                                               .after = std::nullopt,
                                               .table = "-L1"},
                                           CliCase{.name = "LoneDashFirstPrintsUsage",
                                                   .args = {"-"},
                                                   .output = usage_text(),
                                                   .after = std::nullopt,
                                                   .table = "-"},
                                           CliCase{.name = "VersionIsThePackagesVersion",
                                                   .args = {"--version"},
                                                   .output = lines("strbank " STRBANK_VERSION "\n"),
                                                   .after = std::nullopt,
                                                   .table = "--version",
                                                   .errors = ""}),
                         case_name);

// The count is printed before the options are read, so it comes first even when the first option
// is bad. Options then take effect one by one, and the first bad one stops the run: the -L1 after
// it prints nothing. A dash with an unknown letter, or with none, is named before the usage text,
// while an argument without a dash or an empty one gets the usage text alone. Nothing is rolled
// back: -A2 before -Z1 leaves the table 16 bytes longer, 43 instead of 27.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        CliCase{.name = "ArgumentWithoutDashStopsTheRun",
                .args = {"t.tbl", "L5", "-L1"},
                .input = "",
                .fixture = one_two_three_of_8,
                .output = count3 + usage_text(),
                .exit_code = 0,
                .after = one_two_three_of_8},
        CliCase{.name = "LowerCaseLetterIsTheSameOption",
                .args = {"t.tbl", "-l2"},
                .input = "",
                .fixture = one_two_three_of_8,
                .output = count3 + lines("String #2: \"two\"\n\n"),
                .exit_code = 0,
                .after = one_two_three_of_8},
        CliCase{.name = "UnknownLetterIsNamedThenUsage",
                .args = {"t.tbl", "-Q1", "-L1"},
                .input = "",
                .fixture = one_two_three_of_8,
                .output = count3 + lines("Unknown argument: '-Q1'\n") + usage_text(),
                .exit_code = 0,
                .after = one_two_three_of_8},
        CliCase{.name = "LoneDashIsAnUnknownArgument",
                .args = {"t.tbl", "-"},
                .input = "",
                .fixture = one_two_three_of_8,
                .output = count3 + lines("Unknown argument: '-'\n") + usage_text(),
                .exit_code = 0,
                .after = one_two_three_of_8},
        CliCase{.name = "EmptyOptionIsMalformed",
                .args = {"t.tbl", ""},
                .input = "",
                .fixture = one_two_three_of_8,
                .output = count3 + usage_text(),
                .exit_code = 0,
                .after = one_two_three_of_8},
        CliCase{.name = "EffectsBeforeAMalformedArgumentRemain",
                .args = {"t.tbl", "-A2", "-Z1", "-L1"},
                .input = "",
                .fixture = one_two_three_of_8,
                .output = count3 +
                          lines("t.tbl: Added 2 blank entries\nUnknown argument: '-Z1'\n") +
                          usage_text(),
                .exit_code = 0,
                .after = one_two_three_of_8 + blank_records(2, 8)}),
    case_name);

// Records are listed in the order of the options, so -L3 prints before -L1. A number past the
// count is reported without ending the run or changing the exit code. The header and "abcd" are
// separate literals because a hex escape takes every hex digit that follows: "\x04abcd" would be
// read as one escape and not as a length byte and four letters. In the last case the file has 14
// bytes, and (14 - 3) / 8 leaves one whole record, so "two" can't be listed as record 2.
INSTANTIATE_TEST_SUITE_P(
    List, CommandLine,
    ::testing::Values(
        CliCase{.name = "ListsInOrderWithEscapes",
                .args = {"t.tbl", "-L3", "-L1"},
                .input = "",
                .fixture = headed_table(8, {"a\t\"b\xe9", "", "\x1b\\"}),
                .output = count3 +
                          lines("String #3: \"\\x1b\\\\\"\n\nString #1: \"a\\t\\\"b\\xe9\"\n\n"),
                .exit_code = 0,
                .after = headed_table(8, {"a\t\"b\xe9", "", "\x1b\\"})},
        CliCase{.name = "RecordWithoutNulShowsAllItsBytes",
                .args = {"t.tbl", "-L1"},
                .input = "",
                .fixture = "\xff\xff\x04"
                           "abcd",
                .output = lines("t.tbl: 1 strings\n\nString #1: \"abcd\"\n\n"),
                .exit_code = 0,
                .after = "\xff\xff\x04"
                         "abcd"},
        CliCase{
            .name = "NumberBeyondTheCountIsReportedAndTheRunGoesOn",
            .args = {"t.tbl", "-L4", "-L1"},
            .input = "",
            .fixture = one_two_three_of_8,
            .output = count3 + lines("t.tbl: Only has 3 string entries\nString #1: \"one\"\n\n"),
            .exit_code = 0,
            .after = one_two_three_of_8},
        CliCase{.name = "TrailingPartialRecordIsNotCounted",
                .args = {"t.tbl", "-L2"},
                .input = "",
                .fixture = headed_table(8, {"one"}) + "two",
                .output = lines("t.tbl: 1 strings\n\nt.tbl: Only has 1 string entries\n"),
                .exit_code = 0,
                .after = headed_table(8, {"one"}) + "two"}),
    case_name);

// The limit is on the sum: 32767 + 1 still fits and 32767 + 2 is refused with nothing written,
// after which the run ends and a later -L1 isn't reached. Two adds in one run show that the count
// is renewed between them, since 2 added to the count of 0 at the start would pass. After a
// partial record the add begins at the last whole one: 27 bytes and "xy" become 35 bytes, not 37.
// The header with length 0 needs the s suffix, or the string would end at its NUL and lose the
// third byte.
INSTANTIATE_TEST_SUITE_P(
    Add, CommandLine,
    ::testing::Values(
        CliCase{.name = "AddsBlankRecordsAndRefreshesTheCount",
                .args = {"t.tbl", "-A2", "-L5", "-L6"},
                .input = "",
                .fixture = one_two_three_of_8,
                .output = count3 + lines("t.tbl: Added 2 blank entries\nString #5: \"\"\n\n"
                                         "t.tbl: Only has 5 string entries\n"),
                .exit_code = 0,
                .after = one_two_three_of_8 + blank_records(2, 8)},
        CliCase{.name = "AddsToANewTable",
                .args = {"t.tbl", "-a3"},
                .input = "",
                .fixture = std::nullopt,
                .output = lines("t.tbl: 0 strings\n\nt.tbl: Added 3 blank entries\n"),
                .exit_code = 0,
                .after = new_table + blank_records(3, 100)},
        CliCase{.name = "AddsAfterAPartialTrailingRecord",
                .args = {"t.tbl", "-A1"},
                .input = "",
                .fixture = one_two_three_of_8 + "xy",
                .output = count3 + lines("t.tbl: Added 1 blank entries\n"),
                .exit_code = 0,
                .after = one_two_three_of_8 + blank_records(1, 8)},
        CliCase{.name = "SumOfExactly32768StillAdds",
                .args = {"t.tbl", "-A1"},
                .input = "",
                .fixture = tiny_table(32767),
                .output = lines("t.tbl: 32767 strings\n\nt.tbl: Added 1 blank entries\n"),
                .exit_code = 0,
                .after = tiny_table(32768)},
        CliCase{.name = "SumPast32768IsRefusedAndNothingWritten",
                .args = {"t.tbl", "-A2", "-L1"},
                .input = "",
                .fixture = tiny_table(32767),
                .output = lines(
                    "t.tbl: 32767 strings\n\nt.tbl: Can't add 2 blank entries: a table holds "
                    "at most 32768 strings.\n"),
                .exit_code = 255,
                .after = tiny_table(32767)},
        CliCase{.name = "CountRefreshedByAddIsCheckedByTheNextAdd",
                .args = {"t.tbl", "-A32767", "-A2"},
                .input = "",
                .fixture = tiny_table(0),
                .output = lines(
                    "t.tbl: 0 strings\n\nt.tbl: Added 32767 blank entries\n"
                    "t.tbl: Can't add 2 blank entries: a table holds at most 32768 strings.\n"),
                .exit_code = 255,
                .after = tiny_table(32767)},
        CliCase{.name = "FullTableOf32768RefusesAnyAdd",
                .args = {"t.tbl", "-A1"},
                .input = "",
                .fixture = tiny_table(32768),
                .output = lines(
                    "t.tbl: 32768 strings\n\nt.tbl: Can't add 1 blank entries: a table holds "
                    "at most 32768 strings.\n"),
                .exit_code = 255,
                .after = tiny_table(32768)},
        CliCase{
            .name = "FullTableOf32768StillListsItsRecords",
            .args = {"t.tbl", "-L1", "-L32767"},
            .input = "",
            .fixture = tiny_table(32768),
            .output = lines("t.tbl: 32768 strings\n\nString #1: \"\"\n\nString #32767: \"\"\n\n"),
            .exit_code = 0,
            .after = tiny_table(32768)},
        CliCase{.name = "ZeroRecordLengthCannotBeWritten",
                .args = {"t.tbl", "-L1", "-A2"},
                .input = "",
                .fixture = "\xff\xff\x00"s,
                .output = lines("t.tbl: 0 strings\n\nt.tbl: Only has 0 string entries\n"
                                "Couldn't write 't.tbl'.\n"),
                .exit_code = 255,
                .after = "\xff\xff\x00"s}),
    case_name);

// Record numbers at the 16-bit limits, signs, spaces and long digit strings.
INSTANTIATE_TEST_SUITE_P(
    Numbers, CommandLine,
    ::testing::Values(CliCase{.name = "ZeroIsUsage",
                              .args = {"t.tbl", "-L0"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "NegativeIsUsage",
                              .args = {"t.tbl", "-L-2"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "NoDigitsIsUsage",
                              .args = {"t.tbl", "-Lx"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "NothingAfterTheLetterIsUsage",
                              .args = {"t.tbl", "-A"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "ZeroAddIsUsage",
                              .args = {"t.tbl", "-A0"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "MinusZeroIsUsage",
                              .args = {"t.tbl", "-M-0"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "TwoSignsAreUsage",
                              .args = {"t.tbl", "-L+-1"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "Number32767IsBeyondTheCount",
                              .args = {"t.tbl", "-L32767"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + lines("t.tbl: Only has 3 string entries\n"),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "Number32768WrapsNegativeAndIsUsage",
                              .args = {"t.tbl", "-M32768"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "Number65536WrapsToZeroAndIsUsage",
                              .args = {"t.tbl", "-L65536"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "Number65537IsUsageNotOne",
                              .args = {"t.tbl", "-L65537", "-L1"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "Add65537IsUsageAndAddsNothing",
                              .args = {"t.tbl", "-A65537"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "Modify65586IsUsageAndLeavesRecord50",
                              .args = {"t.tbl", "-M65586"},
                              .input = "new\ny\n",
                              .fixture = headed_table(8, std::vector<std::string>(50, "old")),
                              .output = lines("t.tbl: 50 strings\n\n") + usage_text(),
                              .exit_code = 0,
                              .after = headed_table(8, std::vector<std::string>(50, "old"))},
                      CliCase{.name = "LargeNegativeNumberIsUsage",
                              .args = {"t.tbl", "-L-65535"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{
                          .name = "PlusSignAndSpacesAreRead",
                          .args = {"t.tbl", "-L+2", "-L \t\n3", "-L 1x"},
                          .input = "",
                          .fixture = one_two_three_of_8,
                          .output = count3 + lines("String #2: \"two\"\n\nString #3: \"three\"\n\n"
                                                   "String #1: \"one\"\n\n"),
                          .exit_code = 0,
                          .after = one_two_three_of_8},
                      CliCase{.name = "HugeNumbersDoNotWrapInThirtyTwoBits",
                              .args = {"t.tbl", "-L4294967297"},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8},
                      CliCase{.name = "VeryLongDigitStringsDoNotCrash",
                              .args = {"t.tbl", "-L" + std::string(10000, '0') + "3",
                                       "-L" + std::string(10000, '9')},
                              .input = "",
                              .fixture = one_two_three_of_8,
                              .output = count3 + lines("String #3: \"three\"\n\n") + usage_text(),
                              .exit_code = 0,
                              .after = one_two_three_of_8}),
    case_name);

// A directory can be found under the table's name but can't be used as a table. The run must end
// with the system's reason on the error stream and without the line that counts the strings.
TEST(CommandLineNames, TableNameThatIsADirectoryCannotBeOpened) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("d.tbl"));
    // The -A1 gives the run something to write, so that getting past the open would show up as
    // more output or another exit code. The name is relative and the program starts in the
    // temporary directory, which keeps the expected messages free of that directory's path.
    auto [r, errors] = run_with_errors(STRBANK_EXE, {"d.tbl", "-A1"}, "", dir.path().string());
    EXPECT_EQ(r.output, lines("Couldn't open/create 'd.tbl'.\n"));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(errors, lines("strbank: d.tbl: Is a directory\n"));
    // The directory must still be there and hold nothing new; is_empty throws if the path has
    // gone.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("d.tbl")));
}

// Tests both sides of the length limit in one directory: the accepted name first, which leaves a
// table behind, then the name that is one character longer.
TEST(CommandLineNames, NameOfEightyCharactersIsUsedAndEightyOneRefused) {
    TempDir dir;
    // 76 letters and the four characters of ".tbl" make 80, the longest path accepted. The "x" put
    // in front makes 81.
    const std::string eighty(76, 'n');
    const std::string ok = eighty + ".tbl";
    const std::string too_long = "x" + ok;
    // The limit is on the path as typed. The program is started inside the temporary directory and
    // given the bare name, so the length of that directory's own path doesn't count; passing
    // dir.file(ok) here would go over the limit.
    RunResult r = run(STRBANK_EXE, {ok}, "", dir.path().string());
    EXPECT_EQ(r.output, lines(ok + ": 0 strings\n\n"));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(dir.file(ok)), new_table);

    // The refusal has to come before the file is opened or created, so -A1 must have no effect: no
    // file with the long name appears, and the table made by the first run stays a header without
    // records.
    auto refused = run_with_errors(STRBANK_EXE, {too_long, "-A1"}, "", dir.path().string());
    EXPECT_EQ(refused.result.output, lines("Couldn't open/create '" + too_long + "'.\n"));
    EXPECT_EQ(refused.result.exit_code, 255);
    EXPECT_EQ(refused.errors, lines("strbank: " + too_long + ": path longer than 80 characters\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.file(too_long)));
    // Nor is it cut to the name of another file.
    EXPECT_EQ(read_file(dir.file(ok)), new_table);
}

TEST(CommandLineNames, LongPathThroughDirectoriesIsRefusedWhole) {
    TempDir dir;
    // A relative path of more than 80 characters whose first 80 would name
    // an existing file: it must not be opened in its place.
    std::filesystem::path sub = std::filesystem::path(std::string(40, 's')) / std::string(36, 't');
    // The directories have to exist for two reasons: the file written below lies in them, and
    // without them the program could fail on a missing directory instead of on the length of the
    // path.
    std::filesystem::create_directories(dir.path() / sub);
    // The directories take 40 + 1 + 36 = 77 characters, and a separator with "abc.tbl" adds 8, so
    // the path has 85. Its first 80 end after "ab", which is the name of the file written below.
    const std::string name = (sub / "abc.tbl").string();
    // Guards the setup: if the directory names were shortened to 80 characters or fewer in total,
    // the path would be allowed and the test would no longer be about the limit.
    ASSERT_GT(name.size(), 80u);
    write_file((dir.path() / name.substr(0, 80)).string(), one_two_three_of_8);
    // If the path were cut at 80 characters, this add would open the file named "ab" and make it 8
    // bytes longer. The last check, that its bytes are unchanged, would catch that even if the
    // messages looked right.
    auto [r, errors] = run_with_errors(STRBANK_EXE, {name, "-A1"}, "", dir.path().string());
    EXPECT_EQ(r.output, lines("Couldn't open/create '" + name + "'.\n"));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(errors, lines("strbank: " + name + ": path longer than 80 characters\n"));
    EXPECT_EQ(read_file((dir.path() / name.substr(0, 80)).string()), one_two_three_of_8);
}

// A table that is in use must be told apart from one that is missing or can't be opened for
// another reason. The output has the same "Couldn't open/create" line as for those, so the reason
// on the error stream is what makes the difference.
TEST(CommandLineReasons, TableHeldByAnotherOpenIsNamedAsHeld) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, one_two_three_of_8);
    // Two opens in one process conflict like two processes.
    const std::int16_t held = sh_open(path.c_str(), O_RDONLY | O_BINARY, S_IREAD);
    // A failed open gives a negative handle. Stopping here keeps the run from finding a free
    // table, which would fail the checks below for a reason that has nothing to do with the hold.
    ASSERT_GT(held, 0);
    auto [r, errors] = run_with_errors(STRBANK_EXE, {"t.tbl", "-L1"}, "", dir.path().string());
    // The handle stays open until the run has ended, because the hold lasts as long as the handle;
    // closing it earlier would let the program open the table. It is closed before the checks so
    // that reading the file back doesn't meet the test's own hold.
    close_handle(held);
    EXPECT_EQ(r.output, lines("Couldn't open/create 't.tbl'.\n"));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(errors, lines("strbank: t.tbl: held by another program\n"));
    EXPECT_EQ(read_file(path), one_two_three_of_8);
}

#ifndef _WIN32
// Runs strbank with args, its standard output going to /dev/full.
RunWithErrors run_into_full_output(const std::vector<std::string>& args, const TempDir& dir) {
    // With sh -c the first argument after the script becomes $0 and the rest become "$@", so the
    // program's path goes right behind the script. The quotes keep arguments with spaces or no
    // characters whole. Because of exec the program takes the shell's place, and the exit code is
    // its own. Just standard output is redirected, so the messages on the error stream still reach
    // the test.
    std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" >/dev/full", STRBANK_EXE};
    all.insert(all.end(), args.begin(), args.end());
    return run_with_errors("/bin/sh", all, "", dir.path().string());
}

// Output is often buffered, so a full device may not show until the buffer is flushed, after the
// options have done their work. The run must still end with 255, though the add itself succeeded.
TEST(CommandLineOutput, OutputThatCannotBeWrittenEndsWith255AndKeepsTheTable) {
    // /dev/full, where every write fails for lack of space, is a Linux device that other systems
    // may not have. Without it the shell's redirection would fail or make an ordinary file, and
    // the test would say nothing about the program.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    write_file(dir.file("t.tbl"), one_two_three_of_8);
    auto [r, errors] = run_into_full_output({"t.tbl", "-A1", "-L1"}, dir);
    EXPECT_EQ(r.exit_code, 255);
    // The comparison is with the whole error stream, so the failure is reported once, although the
    // count, the add message and the listed string are all lost.
    EXPECT_EQ(errors, "strbank: standard output: No space left on device\n");
    // What the run wrote to the table stays written.
    EXPECT_EQ(read_file(dir.file("t.tbl")), one_two_three_of_8 + blank_records(1, 8));
}

// Printing the usage text opens no table and otherwise ends with 0. This run shows that the check
// on standard output covers that path too, so that a script isn't told of success when the text
// never arrived.
TEST(CommandLineOutput, UsageThatCannotBeWrittenEndsWith255) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    auto [r, errors] = run_into_full_output({"--help"}, dir);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(errors, "strbank: standard output: No space left on device\n");
}
#endif

}  // namespace
}  // namespace strbank::test
