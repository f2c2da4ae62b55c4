// The kit's temporary folders (POSIX): each test process has one of its
// own, the programs it starts take it as their temporary folder, and the
// second user may enter it.
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/process.h"

namespace strbank::test {
namespace {
namespace fs = std::filesystem;

TEST(TempKit, ProgramsTheTestsStartPutTheirTemporaryFilesInTheProcesssFolder) {
    const fs::path& folder = temp_folder();
    const char* tmpdir = std::getenv("TMPDIR");
    ASSERT_NE(tmpdir, nullptr);
    EXPECT_EQ(fs::path(tmpdir), folder);
    // A program's mktemp lands there, not in the system's folder.
    const RunResult made = run("/bin/sh", {"-c", "mktemp"}, std::nullopt);
    ASSERT_EQ(made.exit_code, 0);
    EXPECT_EQ(fs::path(made.output.substr(0, made.output.find('\n'))).parent_path(), folder);
    TempDir dir;
    EXPECT_EQ(dir.path().parent_path(), folder);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace strbank::test
