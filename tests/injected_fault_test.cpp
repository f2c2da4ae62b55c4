// The program under strace, with one system call on the table's path failing
// with EIO: the first, second, ... call of each kind in turn, until strace
// injects nothing more. Every run must either do what it says (exit 0, the
// table as the command leaves it) or fail with exit 255 and leave the
// table's bytes exactly as they were. Each case checks that strace reports
// the fault as injected, so it cannot pass by missing the call it aims at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/cli_case.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

std::optional<std::string> find_strace() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/strace";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// strace, where it is installed and may trace; otherwise why not.
std::string find_working_strace(std::optional<std::string>& strace) {
    strace = find_strace();
    if (!strace)
        return "strace is not installed here";
    if (run(*strace, {"-o", "/dev/null", "true"}, std::nullopt).exit_code != 0)
        return "strace cannot trace here (ptrace not allowed?)";
    return {};
}

struct FaultCase {
    const char* name;
    std::vector<std::string> args;  // after the table's name
    std::optional<std::string> input;
    std::optional<std::string> before;  // the table's bytes; nullopt: no file
    std::string done;                   // the table's bytes after a run that succeeded
    // Further bytes a failed run may leave: a new table whose creation fails
    // stays behind as an empty file (nothing that reads as records), and one
    // created before the add failed is the empty headed table.
    std::vector<std::string> also_kept = {};
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string abc = headed_table(100, {"a", "b", "c"});
const std::string plain_xy = plain_table({"x", "y"});

const FaultCase fault_cases[] = {
    {.name = "Add",
     .args = {"-A1"},
     .input = std::nullopt,
     .before = abc,
     .done = headed_table(100, {"a", "b", "c", ""})},
    {.name = "Modify",
     .args = {"-M1"},
     .input = "x\ny\n",
     .before = abc,
     .done = headed_table(100, {"x", "b", "c"})},
    {.name = "ModifyPlain",
     .args = {"-M2"},
     .input = "z\ny\n",
     .before = plain_xy,
     .done = plain_table({"x", "z"})},
    {.name = "CreateAndAdd",
     .args = {"-A1"},
     .input = std::nullopt,
     .before = std::nullopt,
     .done = headed_table(100, {""}),
     .also_kept = {"", new_table}},
    {.name = "AddToAPartialRecord",
     .args = {"-A1"},
     .input = std::nullopt,
     .before = abc + "tail",
     .done = headed_table(100, {"a", "b", "c", ""})},
};

// The calls the store makes on a table; close is checked apart below.
const char* const failing_calls[] = {"openat",  "newfstatat", "fcntl",
                                     "pread64", "pwrite64",   "ftruncate"};

class InjectedFaultTest : public ::testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override {
        if (const std::string why = find_working_strace(strace_); !why.empty())
            GTEST_SKIP() << why;
    }

    struct Run {
        RunResult result;
        bool injected = false;
        std::string bytes;   // the table afterwards; "<none>" when missing
        std::string errors;  // what the program wrote to standard error
    };

    Run run_injected(const FaultCase& c, const std::string& call, int when) {
        TempDir dir;
        const std::string table = dir.file("t.tbl");
        if (c.before)
            write_file(table, *c.before);
        const std::string log = dir.file("strace.log");
        std::vector<std::string> args = {
            "-o", log, "-P", table, "-e", "trace=" + call, "-e",
            "inject=" + call + ":error=EIO:when=" + std::to_string(when),
            // LeakSanitizer cannot work under ptrace.
            "-E", "ASAN_OPTIONS=detect_leaks=0", STRBANK_EXE, table};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Run r;
        auto [result, errors] = run_with_errors(*strace_, args, c.input, dir.path().string());
        r.result = result;
        r.errors = errors;
        r.injected = read_file(log).find("(INJECTED)") != std::string::npos;
        r.bytes = std::filesystem::exists(table) ? read_file(table) : "<none>";
        return r;
    }

    std::optional<std::string> strace_;
};

TEST_P(InjectedFaultTest, EveryRunDoesWhatItSaysOrLeavesTheTableAsItWas) {
    const FaultCase& c = GetParam();
    std::vector<std::string> kept = c.also_kept;
    kept.push_back(c.before ? *c.before : "<none>");
    for (const char* call : failing_calls) {
        int injected = 0;
        for (int when = 1; when <= 40; ++when) {
            SCOPED_TRACE(std::string(call) + " fails at call " + std::to_string(when));
            Run r = run_injected(c, call, when);
            if (!r.injected)
                break;
            ++injected;
            if (r.result.exit_code == 0) {
                EXPECT_EQ(r.bytes, c.done) << r.result.output;
            } else {
                EXPECT_EQ(r.result.exit_code, 255) << r.result.output;
                EXPECT_NE(std::find(kept.begin(), kept.end(), r.bytes), kept.end())
                    << r.result.output << "left: " << ::testing::PrintToString(r.bytes);
            }
        }
        // Every command opens, looks at and reads or writes the table.
        // ftruncate is only called to take back a failed add; a new table's
        // header is written, not read.
        const std::string name = call;
        if (name != "ftruncate" && (name != "pread64" || c.before)) {
            EXPECT_GT(injected, 0) << call << " was never injected";
        }
    }
}

// A close that fails after a write cannot promise the bytes, but it must
// not be reported as success.
TEST_P(InjectedFaultTest, AFailedCloseAfterAWriteIsAFailedWrite) {
    const FaultCase& c = GetParam();
    int injected = 0;
    for (int when = 1; when <= 20; ++when) {
        SCOPED_TRACE("close fails at call " + std::to_string(when));
        Run r = run_injected(c, "close", when);
        if (!r.injected)
            break;
        ++injected;
        if (r.result.exit_code == 0) {
            EXPECT_EQ(r.bytes, c.done);
        } else {
            EXPECT_EQ(r.result.exit_code, 255) << r.result.output;
        }
    }
    EXPECT_GT(injected, 0);
    // The last close is the one after the last write; failing it must fail the run.
    Run last = run_injected(c, "close", injected);
    ASSERT_TRUE(last.injected);
    EXPECT_EQ(last.result.exit_code, 255) << last.result.output;
    EXPECT_NE(last.errors.find("the write may not have reached the file"), std::string::npos)
        << last.errors;
}

std::string fault_case_name(const ::testing::TestParamInfo<FaultCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Commands, InjectedFaultTest, ::testing::ValuesIn(fault_cases),
                         fault_case_name);

// A set that appends, killed at each write it makes: the old count (a
// partial record after it may be zeroed: it is part of the first new
// record) or the new one with its record, never blank records alone that a
// later --no-append would take for records.
TEST(InjectedKill, ASetThatAppendsLeavesTheOldCountOrTheNewOneWithItsRecord) {
    std::optional<std::string> strace;
    if (const std::string why = find_working_strace(strace); !why.empty())
        GTEST_SKIP() << why;
    const std::string one = headed_table(10, {"one"});
    const std::string done = headed_table(10, {"one", "", "", "", "five"});
    const struct {
        const char* name;
        std::string before;
        std::vector<std::string> kept;
    } cases[] = {
        {"whole records", one, {one}},
        {"a partial record", one + "xy", {one + "xy", one + std::string(2, '\0')}},
    };
    for (const auto& c : cases) {
        int killed = 0;
        for (int when = 1; when <= 10; ++when) {
            SCOPED_TRACE(std::string(c.name) + ": killed at pwrite " + std::to_string(when));
            TempDir dir;
            const std::string table = dir.file("t.tbl");
            write_file(table, c.before);
            const std::string log = dir.file("strace.log");
            const RunResult r =
                run(*strace,
                    {"-o", log, "-P", table, "-e", "trace=pwrite64", "-e",
                     "inject=pwrite64:signal=SIGKILL:when=" + std::to_string(when), "-E",
                     "ASAN_OPTIONS=detect_leaks=0", STRBANK_TEXT_EXE, "set", table, "5", "five"},
                    std::nullopt, dir.path().string());
            const std::string bytes = read_file(table);
            if (read_file(log).find("+++ killed by SIGKILL") == std::string::npos) {
                EXPECT_EQ(r.exit_code, 0) << r.output;
                EXPECT_EQ(bytes, done);
                break;
            }
            ++killed;
            EXPECT_NE(std::find(c.kept.begin(), c.kept.end(), bytes), c.kept.end())
                << "left: " << ::testing::PrintToString(bytes);
        }
        EXPECT_GT(killed, 0) << c.name << ": no write was ever killed";
    }
}

// strbank-text's whole-table replacement under the same sweep: each call the
// replacement makes fails at its first, second, ... occurrence. A run either
// replaces the table (exit 0; a failed directory flush is only a warning) or
// fails with exit 1, the table's bytes as they were and nothing left beside
// it. Calls that the program's start also makes are aimed at the table's
// directory only.
struct TextFaultCase {
    const char* name;
    std::vector<std::string> args;  // {TABLE} and {DIR} are put in
    std::optional<std::string> input;
    bool creates = false;  // the table is not there before
};

void PrintTo(const TextFaultCase& c, std::ostream* os) {
    *os << c.name;
}

const TextFaultCase text_fault_cases[] = {
    {.name = "Import", .args = {"import", "{TABLE}"}, .input = "1 \"new\"\n2 \"two\"\n"},
    {.name = "ImportNew",
     .args = {"import", "{TABLE}"},
     .input = "1 \"new\"\n2 \"two\"\n",
     .creates = true},
    {.name = "ExportToAFile",
     .args = {"export", "{DIR}/src.tbl", "-o", "{TABLE}"},
     .input = std::nullopt},
};

// Calls a start-up makes too are limited to the table's directory with -P.
// write is not aimed at a path (the new file has none), so where a
// sanitizer's run-time writes on its own it is left out.
struct TextCall {
    const char* call;
    bool on_path;
};
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif
const TextCall text_failing_calls[] = {
    {"openat", true},      {"newfstatat", true}, {"fcntl", false},  {"write", false},
    {"fsync", false},      {"fchmod", false},    {"linkat", false}, {"rename", false},
    {"flistxattr", false}, {"renameat2", false}, {"unlink", false}, {"close", true},
};

class InjectedTextFaultTest : public ::testing::TestWithParam<TextFaultCase> {
  protected:
    void SetUp() override {
        if (const std::string why = find_working_strace(strace_); !why.empty())
            GTEST_SKIP() << why;
    }
    std::optional<std::string> strace_;
};

TEST_P(InjectedTextFaultTest, EveryRunReplacesTheTableOrLeavesItAndNothingElse) {
    const TextFaultCase& c = GetParam();
    const std::string old = headed_table(100, {"old"});
    const std::string src = headed_table(100, {"new", "two"});
    for (const TextCall& tc : text_failing_calls) {
        if (sanitized && std::string_view(tc.call) == "write")
            continue;
        int injected = 0;
        std::string new_bytes;
        for (int when = 1; when <= 40; ++when) {
            SCOPED_TRACE(std::string(tc.call) + " fails at call " + std::to_string(when));
            TempDir dir;
            const std::string table = dir.file("t.tbl");
            write_file(dir.file("src.tbl"), src);
            if (!c.creates)
                write_file(table, old);
            const std::string log = dir.file("strace.log");
            std::vector<std::string> args = {"-f", "-o", log};
            if (tc.on_path) {
                for (const std::string& p :
                     {table, dir.file("t.tbl.strbank-new"), dir.path().string()}) {
                    args.push_back("-P");
                    args.push_back(p);
                }
            }
            const std::string call = tc.call;
            args.insert(args.end(), {"-e", "trace=" + call, "-e",
                                     "inject=" + call + ":error=EIO:when=" + std::to_string(when),
                                     "-E", "ASAN_OPTIONS=detect_leaks=0", STRBANK_TEXT_EXE});
            for (std::string a : c.args) {
                for (const auto& [key, value] :
                     {std::pair<std::string, std::string>{"{TABLE}", table},
                      {"{DIR}", dir.path().string()}}) {
                    if (const auto at = a.find(key); at != std::string::npos)
                        a.replace(at, key.size(), value);
                }
                args.push_back(a);
            }
            auto [result, errors] = run_with_errors(*strace_, args, c.input, dir.path().string());
            if (read_file(log).find("(INJECTED)") == std::string::npos)
                break;
            ++injected;
            const bool exists = std::filesystem::exists(table);
            if (result.exit_code == 0) {
                ASSERT_TRUE(exists) << errors;
                if (new_bytes.empty())
                    new_bytes = read_file(table);
                EXPECT_EQ(read_file(table), new_bytes) << errors;
                EXPECT_NE(read_file(table), old) << errors;
            } else {
                EXPECT_EQ(result.exit_code, 1) << errors;
                if (c.creates)
                    EXPECT_FALSE(exists) << errors;
                else
                    EXPECT_EQ(read_file(table), old) << errors;
            }
            // Only what the test made: the table (if any), the source, the log.
            const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()),
                                               std::filesystem::directory_iterator());
            EXPECT_EQ(entries, exists ? 3 : 2) << errors;
        }
        // The calls the replacement always makes are all hit at least once.
        const std::string name = tc.call;
        if (name == "fsync" || name == "linkat" || name == "openat" ||
            (name == "fchmod" && !c.creates)) {
            EXPECT_GT(injected, 0) << tc.call << " was never injected";
        }
    }
}

// export never writes onto its own table, also when a look at a name fails:
// -o onto a link to the table (or the table becomes its own text), and
// standard output appended to the table (export TABLE >> TABLE). Nor does
// refresh, whose -o onto the table would make it a PO file.
TEST_F(InjectedTextFaultTest, AFailedLookDoesNotLetExportWriteOntoTheTable) {
    const struct {
        const char* name;
        const char* traced;  // the name whose looks fail
        std::string (*operands)(const TempDir&);
    } cases[] = {
        {"-o onto a link to the table", "link.txt",
         [](const TempDir& dir) {
             return "export " + shell_quoted(dir.file("t.tbl")) + " -o " +
                    shell_quoted(dir.file("link.txt"));
         }},
        {"standard output appended to the table", "t.tbl",
         [](const TempDir&) { return std::string("export t.tbl >> t.tbl"); }},
        {"refresh -o onto a link to the table", "link.txt",
         [](const TempDir& dir) {
             write_file(dir.file("t.po"), "msgctxt \"1\"\nmsgid \"old\"\nmsgstr \"new\"\n");
             return "refresh " + shell_quoted(dir.file("t.tbl")) + " " +
                    shell_quoted(dir.file("t.po")) + " -o " + shell_quoted(dir.file("link.txt"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int injected = 0;
        for (int when = 1; when <= 10; ++when) {
            SCOPED_TRACE("newfstatat fails at call " + std::to_string(when));
            TempDir dir;
            const std::string table = dir.file("t.tbl");
            const std::string old = headed_table(100, {"old"});
            write_file(table, old);
            const std::string link = dir.file("link.txt");
            std::filesystem::create_symlink("t.tbl", link);
            const std::string log = dir.file("strace.log");
            const RunResult r = run_shell(
                dir, shell_quoted(*strace_) + " -f -o " + shell_quoted(log) + " -P " +
                         shell_quoted(dir.file(c.traced)) +
                         " -e trace=newfstatat,statx -e inject=newfstatat,statx:error=EIO:when=" +
                         std::to_string(when) + " -E ASAN_OPTIONS=detect_leaks=0 " +
                         shell_quoted(STRBANK_TEXT_EXE) + " " + c.operands(dir));
            if (read_file(log).find("(INJECTED)") == std::string::npos)
                break;
            ++injected;
            EXPECT_EQ(r.exit_code, 1) << r.output;
            EXPECT_EQ(read_file(table), old) << r.output;
            EXPECT_TRUE(std::filesystem::is_symlink(link));
        }
        EXPECT_GT(injected, 0);
    }
}

// resolve whose every write fails in turn: a failed write before MERGED is
// replaced leaves it as it was with a failure; once it is replaced, the
// failed line that says so is a warning and the resolve is done (exit 0), so
// that git mergetool takes the path as resolved.
TEST_F(InjectedTextFaultTest, AResolveThatCannotSayWhatItWroteIsDone) {
    if (sanitized)
        GTEST_SKIP() << "the sanitizer's own writes would be the ones to fail";
    const std::string base = headed_table(100, {"one", "two", "three"});
    const std::string ours = headed_table(100, {"ONE", "two", "three"});
    const std::string theirs = headed_table(100, {"one", "two", "THREE"});
    const std::string merged = headed_table(100, {"ONE", "two", "THREE"});
    int said = 0;
    for (int when = 1; when <= 40; ++when) {
        SCOPED_TRACE("write fails at call " + std::to_string(when));
        TempDir dir;
        write_file(dir.file("base.tbl"), base);
        write_file(dir.file("ours.tbl"), ours);
        write_file(dir.file("theirs.tbl"), theirs);
        write_file(dir.file("t.tbl"), ours);
        const std::string log = dir.file("strace.log");
        auto [result, errors] =
            run_with_errors(*strace_,
                            {"-f", "-o", log, "-e", "trace=write", "-e",
                             "inject=write:error=EIO:when=" + std::to_string(when), "-E",
                             "ASAN_OPTIONS=detect_leaks=0", STRBANK_TEXT_EXE, "resolve", "base.tbl",
                             "ours.tbl", "theirs.tbl", "t.tbl"},
                            std::nullopt, dir.path().string());
        const std::string trace = read_file(log);
        const auto injected = trace.find("(INJECTED)");
        if (injected == std::string::npos)
            break;
        const auto line = trace.rfind('\n', injected);
        const auto start = line == std::string::npos ? 0 : line + 1;
        const bool on_stdout =
            trace.substr(start, injected - start).find("write(1,") != std::string::npos;
        if (on_stdout) {
            ++said;
            EXPECT_EQ(result.exit_code, 0) << errors;
            EXPECT_EQ(read_file(dir.file("t.tbl")), merged) << errors;
            EXPECT_NE(errors.find("warning"), std::string::npos) << errors;
        } else if (result.exit_code == 0) {
            EXPECT_EQ(read_file(dir.file("t.tbl")), merged) << errors;
        } else {
            EXPECT_EQ(read_file(dir.file("t.tbl")), ours) << errors;
        }
    }
    EXPECT_GT(said, 0) << "the write of resolve's message was never the one to fail";
}

INSTANTIATE_TEST_SUITE_P(Commands, InjectedTextFaultTest, ::testing::ValuesIn(text_fault_cases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace strbank::test
