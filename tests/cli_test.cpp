// The command line, the table report and the add and list commands, run as
// the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_support.h"
#include "share/share.h"

namespace strbank::test {
namespace {

using namespace std::string_literals;

const std::string three = headed_table(8, {"one", "two", "three"});
const std::string count3 = lines("t.tbl: 3 strings\n\n");

std::string blanks(std::size_t n, std::size_t length = 8) {
    return std::string(n * length, '\0');
}

// A table of record length 1 holding n blank records: cheap to fill to the limit.
std::string tiny_table(std::size_t n) {
    return "\xff\xff\x01" + std::string(n, '\0');
}

class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, GivesTheOutputExitCodeAndTableBytes) {
    check_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Report, CommandLine,
    ::testing::Values(
        CliCase{"NoArgumentsPrintsUsage", {}, "", std::nullopt, usage_text(), 0, std::nullopt},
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
                .fixture = three,
                .output = count3 + lines("String #1: \"one\"\n\n"),
                .after = three,
                .errors = ""},
        CliCase{.name = "TableNamedWithADashIsReachedThroughItsDirectory",
                .args = {"./-x", "-L1"},
                .input = "",
                .fixture = three,
                .output = lines("./-x: 3 strings\n\nString #1: \"one\"\n\n"),
                .after = three,
                .table = "-x"},
        CliCase{
            "PlainTableCountsWholeRecordsOf161Bytes",
            {"t.tbl", "-L3"},
            "",
            std::string(500, 'p'),
            lines("t.tbl: 3 strings\n\nString #3: \"") + std::string(161, 'p') + lines("\"\n\n"),
            0,
            std::string(500, 'p')},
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

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        CliCase{"ArgumentWithoutDashStopsTheRun",
                {"t.tbl", "L5", "-L1"},
                "",
                three,
                count3 + usage_text(),
                0,
                three},
        CliCase{"LowerCaseLetterIsTheSameOption",
                {"t.tbl", "-l2"},
                "",
                three,
                count3 + lines("String #2: \"two\"\n\n"),
                0,
                three},
        CliCase{"UnknownLetterIsNamedThenUsage",
                {"t.tbl", "-Q1", "-L1"},
                "",
                three,
                count3 + lines("Unknown argument: '-Q1'\n") + usage_text(),
                0,
                three},
        CliCase{"LoneDashIsAnUnknownArgument",
                {"t.tbl", "-"},
                "",
                three,
                count3 + lines("Unknown argument: '-'\n") + usage_text(),
                0,
                three},
        CliCase{
            "EmptyOptionIsMalformed", {"t.tbl", ""}, "", three, count3 + usage_text(), 0, three},
        CliCase{"EffectsBeforeAMalformedArgumentRemain",
                {"t.tbl", "-A2", "-Z1", "-L1"},
                "",
                three,
                count3 + lines("t.tbl: Added 2 blank entries\nUnknown argument: '-Z1'\n") +
                    usage_text(),
                0,
                three + blanks(2)}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    List, CommandLine,
    ::testing::Values(
        CliCase{"ListsInOrderWithEscapes",
                {"t.tbl", "-L3", "-L1"},
                "",
                headed_table(8, {"a\t\"b\xe9", "", "\x1b\\"}),
                count3 + lines("String #3: \"\\x1b\\\\\"\n\nString #1: \"a\\t\\\"b\\xe9\"\n\n"),
                0,
                headed_table(8, {"a\t\"b\xe9", "", "\x1b\\"})},
        CliCase{"RecordWithoutNulShowsAllItsBytes",
                {"t.tbl", "-L1"},
                "",
                "\xff\xff\x04"
                "abcd",
                lines("t.tbl: 1 strings\n\nString #1: \"abcd\"\n\n"),
                0,
                "\xff\xff\x04"
                "abcd"},
        CliCase{"NumberBeyondTheCountIsReportedAndTheRunGoesOn",
                {"t.tbl", "-L4", "-L1"},
                "",
                three,
                count3 + lines("t.tbl: Only has 3 string entries\nString #1: \"one\"\n\n"),
                0,
                three},
        CliCase{"TrailingPartialRecordIsNotCounted",
                {"t.tbl", "-L2"},
                "",
                headed_table(8, {"one"}) + "two",
                lines("t.tbl: 1 strings\n\nt.tbl: Only has 1 string entries\n"),
                0,
                headed_table(8, {"one"}) + "two"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Add, CommandLine,
    ::testing::Values(
        CliCase{"AddsBlankRecordsAndRefreshesTheCount",
                {"t.tbl", "-A2", "-L5", "-L6"},
                "",
                three,
                count3 + lines("t.tbl: Added 2 blank entries\nString #5: \"\"\n\n"
                               "t.tbl: Only has 5 string entries\n"),
                0,
                three + blanks(2)},
        CliCase{"AddsToANewTable",
                {"t.tbl", "-a3"},
                "",
                std::nullopt,
                lines("t.tbl: 0 strings\n\nt.tbl: Added 3 blank entries\n"),
                0,
                new_table + blanks(3, 100)},
        CliCase{"AddsAfterAPartialTrailingRecord",
                {"t.tbl", "-A1"},
                "",
                three + "xy",
                count3 + lines("t.tbl: Added 1 blank entries\n"),
                0,
                three + blanks(1)},
        CliCase{"SumOfExactly32768StillAdds",
                {"t.tbl", "-A1"},
                "",
                tiny_table(32767),
                lines("t.tbl: 32767 strings\n\nt.tbl: Added 1 blank entries\n"),
                0,
                tiny_table(32768)},
        CliCase{"SumPast32768IsRefusedAndNothingWritten",
                {"t.tbl", "-A2", "-L1"},
                "",
                tiny_table(32767),
                lines("t.tbl: 32767 strings\n\nt.tbl: Can't add 2 blank entries: a table holds "
                      "at most 32768 strings.\n"),
                255,
                tiny_table(32767)},
        CliCase{"CountRefreshedByAddIsCheckedByTheNextAdd",
                {"t.tbl", "-A32767", "-A2"},
                "",
                tiny_table(0),
                lines("t.tbl: 0 strings\n\nt.tbl: Added 32767 blank entries\n"
                      "t.tbl: Can't add 2 blank entries: a table holds at most 32768 strings.\n"),
                255,
                tiny_table(32767)},
        CliCase{"FullTableOf32768RefusesAnyAdd",
                {"t.tbl", "-A1"},
                "",
                tiny_table(32768),
                lines("t.tbl: 32768 strings\n\nt.tbl: Can't add 1 blank entries: a table holds "
                      "at most 32768 strings.\n"),
                255,
                tiny_table(32768)},
        CliCase{"FullTableOf32768StillListsItsRecords",
                {"t.tbl", "-L1", "-L32767"},
                "",
                tiny_table(32768),
                lines("t.tbl: 32768 strings\n\nString #1: \"\"\n\nString #32767: \"\"\n\n"),
                0,
                tiny_table(32768)},
        CliCase{"ZeroRecordLengthCannotBeWritten",
                {"t.tbl", "-L1", "-A2"},
                "",
                "\xff\xff\x00"s,
                lines("t.tbl: 0 strings\n\nt.tbl: Only has 0 string entries\n"
                      "Couldn't write 't.tbl'.\n"),
                255,
                "\xff\xff\x00"s}),
    case_name);

// Record numbers at the 16-bit limits, signs, spaces and long digit strings.
INSTANTIATE_TEST_SUITE_P(
    Numbers, CommandLine,
    ::testing::Values(
        CliCase{"ZeroIsUsage", {"t.tbl", "-L0"}, "", three, count3 + usage_text(), 0, three},
        CliCase{"NegativeIsUsage", {"t.tbl", "-L-2"}, "", three, count3 + usage_text(), 0, three},
        CliCase{"NoDigitsIsUsage", {"t.tbl", "-Lx"}, "", three, count3 + usage_text(), 0, three},
        CliCase{"NothingAfterTheLetterIsUsage",
                {"t.tbl", "-A"},
                "",
                three,
                count3 + usage_text(),
                0,
                three},
        CliCase{"ZeroAddIsUsage", {"t.tbl", "-A0"}, "", three, count3 + usage_text(), 0, three},
        CliCase{"MinusZeroIsUsage", {"t.tbl", "-M-0"}, "", three, count3 + usage_text(), 0, three},
        CliCase{"TwoSignsAreUsage", {"t.tbl", "-L+-1"}, "", three, count3 + usage_text(), 0, three},
        CliCase{"Number32767IsBeyondTheCount",
                {"t.tbl", "-L32767"},
                "",
                three,
                count3 + lines("t.tbl: Only has 3 string entries\n"),
                0,
                three},
        CliCase{"Number32768WrapsNegativeAndIsUsage",
                {"t.tbl", "-M32768"},
                "",
                three,
                count3 + usage_text(),
                0,
                three},
        CliCase{"Number65536WrapsToZeroAndIsUsage",
                {"t.tbl", "-L65536"},
                "",
                three,
                count3 + usage_text(),
                0,
                three},
        CliCase{"Number65537IsUsageNotOne",
                {"t.tbl", "-L65537", "-L1"},
                "",
                three,
                count3 + usage_text(),
                0,
                three},
        CliCase{"Add65537IsUsageAndAddsNothing",
                {"t.tbl", "-A65537"},
                "",
                three,
                count3 + usage_text(),
                0,
                three},
        CliCase{"Modify65586IsUsageAndLeavesRecord50",
                {"t.tbl", "-M65586"},
                "new\ny\n",
                headed_table(8, std::vector<std::string>(50, "old")),
                lines("t.tbl: 50 strings\n\n") + usage_text(),
                0,
                headed_table(8, std::vector<std::string>(50, "old"))},
        CliCase{"LargeNegativeNumberIsUsage",
                {"t.tbl", "-L-65535"},
                "",
                three,
                count3 + usage_text(),
                0,
                three},
        CliCase{"PlusSignAndSpacesAreRead",
                {"t.tbl", "-L+2", "-L \t\n3", "-L 1x"},
                "",
                three,
                count3 + lines("String #2: \"two\"\n\nString #3: \"three\"\n\n"
                               "String #1: \"one\"\n\n"),
                0,
                three},
        CliCase{"HugeNumbersDoNotWrapInThirtyTwoBits",
                {"t.tbl", "-L4294967297"},
                "",
                three,
                count3 + usage_text(),
                0,
                three},
        CliCase{"VeryLongDigitStringsDoNotCrash",
                {"t.tbl", "-L" + std::string(10000, '0') + "3", "-L" + std::string(10000, '9')},
                "",
                three,
                count3 + lines("String #3: \"three\"\n\n") + usage_text(),
                0,
                three}),
    case_name);

TEST(CommandLineNames, TableNameThatIsADirectoryCannotBeOpened) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("d.tbl"));
    auto [r, errors] = run_with_errors({"d.tbl", "-A1"}, "", dir.path().string());
    EXPECT_EQ(r.output, lines("Couldn't open/create 'd.tbl'.\n"));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(errors, lines("strbank: d.tbl: Is a directory\n"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("d.tbl")));
}

TEST(CommandLineNames, NameOfEightyCharactersIsUsedAndEightyOneRefused) {
    TempDir dir;
    const std::string eighty(76, 'n');
    const std::string ok = eighty + ".tbl";
    const std::string too_long = "x" + ok;
    RunResult r = run(STRBANK_EXE, {ok}, "", dir.path().string());
    EXPECT_EQ(r.output, lines(ok + ": 0 strings\n\n"));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(dir.file(ok)), new_table);

    auto refused = run_with_errors({too_long, "-A1"}, "", dir.path().string());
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
    std::filesystem::create_directories(dir.path() / sub);
    const std::string name = (sub / "abc.tbl").string();
    ASSERT_GT(name.size(), 80u);
    write_file((dir.path() / name.substr(0, 80)).string(), three);
    auto [r, errors] = run_with_errors({name, "-A1"}, "", dir.path().string());
    EXPECT_EQ(r.output, lines("Couldn't open/create '" + name + "'.\n"));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(errors, lines("strbank: " + name + ": path longer than 80 characters\n"));
    EXPECT_EQ(read_file((dir.path() / name.substr(0, 80)).string()), three);
}

TEST(CommandLineReasons, TableHeldByAnotherOpenIsNamedAsHeld) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, three);
    // Two opens in one process conflict like two processes.
    const std::int16_t held = sh_open(path.c_str(), O_RDONLY | O_BINARY, S_IREAD);
    ASSERT_GT(held, 0);
    auto [r, errors] = run_with_errors({"t.tbl", "-L1"}, "", dir.path().string());
    close_handle(held);
    EXPECT_EQ(r.output, lines("Couldn't open/create 't.tbl'.\n"));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(errors, lines("strbank: t.tbl: held by another program\n"));
    EXPECT_EQ(read_file(path), three);
}

#ifndef _WIN32
// Runs strbank with args, its standard output going to /dev/full.
RunWithErrors run_into_full_output(const std::vector<std::string>& args, const TempDir& dir) {
    std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" >/dev/full", STRBANK_EXE};
    all.insert(all.end(), args.begin(), args.end());
    TempDir capture;
    const std::string path = capture.file("stderr");
    RunWithErrors r;
    {
        ErrorsToFile to_file(path);
        r.result = run("/bin/sh", all, "", dir.path().string());
    }
    r.errors = read_file(path);
    return r;
}

TEST(CommandLineOutput, OutputThatCannotBeWrittenEndsWith255AndKeepsTheTable) {
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    write_file(dir.file("t.tbl"), three);
    auto [r, errors] = run_into_full_output({"t.tbl", "-A1", "-L1"}, dir);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(errors, "strbank: standard output: No space left on device\n");
    // What the run wrote to the table stays written.
    EXPECT_EQ(read_file(dir.file("t.tbl")), three + blanks(1));
}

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
