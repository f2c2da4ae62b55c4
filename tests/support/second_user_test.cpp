// The kit's second user where the build tree is out of its reach: a clone
// in a folder only root may enter (root's home, a mktemp -d).
#include "support/second_user.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace strbank::test {
namespace {
namespace fs = std::filesystem;

// A program behind a folder of mode 0700 runs as the second user from the
// kit's copy, also when another program (env, a shell) starts it.
TEST(SecondUserKit, AProgramOutOfItsReachRunsFromACopy) {
    if (const std::string why = second_user_missing(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    const fs::path hidden = dir.path() / "private";
    fs::create_directory(hidden);
    fs::permissions(hidden, fs::perms::owner_all, fs::perm_options::replace);
    const std::string program = (hidden / "says-yes").string();
    fs::copy_file(find_tool("true"), program);

    const std::string env = find_tool("env");
    EXPECT_EQ(run_as_second_user(env, {program}).result.exit_code, 126);
    const std::string usable = second_user_program(program);
    EXPECT_NE(usable, program);
    EXPECT_EQ(run_as_second_user(env, {usable}).result.exit_code, 0);
    EXPECT_EQ(run_as_second_user(program, {}).result.exit_code, 0);
    // A program it can reach is its own.
    EXPECT_EQ(second_user_program(env), env);
}

// While a ScopedSecondUser lives the kernel refuses this process what it
// refuses the second user, and root's rights come back after it.
TEST(SecondUserKit, AScopedSecondUserIsRefusedWhatRootIsNot) {
    if (const std::string why = second_user_missing(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    const std::string file = dir.file("root-only");
    write_file(file, "x");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    {
        ScopedSecondUser user;
        ASSERT_EQ(user.failure(), "");
        EXPECT_EQ(::geteuid(), second_uid);
        EXPECT_EQ(::getegid(), second_gid);
        EXPECT_EQ(::getgroups(0, nullptr), 0);
        EXPECT_TRUE(fs::exists(file));  // reached through its folders, not read
        EXPECT_THROW(read_file(file), std::runtime_error);
    }
    EXPECT_EQ(::geteuid(), 0u);
    EXPECT_EQ(read_file(file), "x");
}

}  // namespace
}  // namespace strbank::test
