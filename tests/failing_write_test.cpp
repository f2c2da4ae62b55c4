// Writes that the system refuses: the file-size limit (ulimit -f), a table
// that an ordinary user may not write, and a full disk. Each run must end
// with the program's clear message and exit code 255, never by a signal, and
// the records written before must stay as they were.
//
// The program runs in a child set up here (limits, user), so POSIX only.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/cli_case.h"
#include "support/process.h"
#include "support/second_user.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

constexpr std::size_t length = 100;
constexpr uid_t nobody = second_uid;

struct Limits {
    std::optional<rlim_t> file_size;  // RLIMIT_FSIZE, in bytes
    bool as_nobody = false;           // drop to uid/gid 65534 when running as root
};

// Runs the program under the limits in cwd, with input on its standard
// input (closed when nullopt).
// The child puts SIGXFSZ back to its default action first: an ignored signal
// would be inherited across exec and hide a program that does not ignore it.
RunResult run_limited(const std::vector<std::string>& args, const Limits& limits,
                      const std::string& cwd,
                      const std::optional<std::string>& input = std::nullopt) {
    // The second user must reach the program, in a clone only root may enter too.
    const std::string program =
        limits.as_nobody && ::geteuid() == 0 ? second_user_program(STRBANK_EXE) : STRBANK_EXE;
    return run(program, args, input, cwd, [&limits] {
        ::signal(SIGXFSZ, SIG_DFL);
        if (limits.file_size) {
            rlimit limit{*limits.file_size, *limits.file_size};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return false;
        }
        if (limits.as_nobody && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                return false;
        }
        return true;
    });
}

class FailingWriteTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("t.tbl");
    std::string before = headed_table(length, {"one", "two", "three"});
    void SetUp() override { write_file(path, before); }
};

// The limit at the file's length refuses the first byte added (the system
// sends SIGXFSZ); a limit inside the add cuts its write short (no signal).
class FileSizeLimitTest : public FailingWriteTest, public ::testing::WithParamInterface<rlim_t> {};

TEST_P(FileSizeLimitTest, EndsAnAddWithTheMessageNotBySignal) {
    const rlim_t limit = GetParam() ? GetParam() : before.size();
    RunResult r = run_limited({"t.tbl", "-A20", "-L1"}, {.file_size = limit, .as_nobody = false},
                              dir.path().string());
    EXPECT_EQ(r.signal, 0) << "the program died of signal " << r.signal;
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.output, "t.tbl: 3 strings\n\nCouldn't write 't.tbl'.\n");
    EXPECT_EQ(read_file(path), before) << "the records added before the failure are taken back";
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimitTest, ::testing::Values(rlim_t{0}, rlim_t{1000}),
                         [](const ::testing::TestParamInfo<rlim_t>& limit) {
                             return limit.param ? "InsideTheAdd" : "AtTheFileLength";
                         });

TEST_F(FailingWriteTest, FileSizeLimitAtTheLengthStillLetsAModifyInPlace) {
    RunResult r = run_limited({"t.tbl", "-M2"}, {.file_size = before.size(), .as_nobody = false},
                              dir.path().string(), "changed\ny\n");
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("Updated string #2"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(path), headed_table(length, {"one", "changed", "three"}));
}

TEST_F(FailingWriteTest, ReadOnlyTableForAnOrdinaryUserEndsWithTheMessage) {
    if (::geteuid() == 0) {
        // nobody must reach the program (run_limited sees to it) and the directory.
        if (const std::string why = second_user_missing(); !why.empty())
            GTEST_SKIP() << why;
    }
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    RunResult r = run_limited({"t.tbl", "-A1"}, {.file_size = std::nullopt, .as_nobody = true},
                              dir.path().string());
    if (r.exit_code == 126 || r.exit_code == 127)
        GTEST_SKIP() << "cannot run the program as an ordinary user here";
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.output, "Couldn't open/create 't.tbl'.\n");
    EXPECT_EQ(read_file(path), before);
}

TEST_F(FailingWriteTest, FullDeviceIsNoTable) {
    // /dev/full takes every open and refuses every write with ENOSPC; as a
    // device it is no table and is refused before anything is written.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    RunResult r = run_limited({"/dev/full", "-A2", "-L1"}, {}, dir.path().string());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.output, "Couldn't open/create '/dev/full'.\n");
}

// export -o writes its text while it makes it, a piece at a time: a write
// refused pieces into the text (the file-size limit, its signal ignored so
// the program sees the error) leaves the output as it was and no new file.
TEST_F(FailingWriteTest, ExportCutShortPiecesIntoItsTextLeavesTheOutputAsItWas) {
    write_file(path, headed_table(255, std::vector<std::string>(2000, std::string(200, 'x'))));
    const std::string out = dir.file("out.txt");
    write_file(out, "the text before\n");
    const RunResult r =
        run(STRBANK_TEXT_EXE, {"export", path, "-o", out}, std::nullopt, dir.path().string(), [] {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{100000, 100000};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        });
    EXPECT_EQ(r.signal, 0);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(read_file(out), "the text before\n");
    EXPECT_FALSE(std::filesystem::exists(out + ".strbank-new"));
}

}  // namespace
}  // namespace strbank::test
