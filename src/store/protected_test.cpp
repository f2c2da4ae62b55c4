#include "store/protected.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "share/os.h"
#include "support/second_user.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

namespace fs = std::filesystem;

// The held table, opened as a writer opens it.
class HeldTable : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(path, headed_table(10, {"one"}));
        os::OpenRequest r;
        r.path = path.c_str();
        r.read = r.write = r.deny_read = r.deny_write = true;
        handle = os::system_os().open(r).handle;
        ASSERT_GT(handle, 0);
    }
    void TearDown() override {
        if (handle > 0)
            os::system_os().close(handle);
    }

    TempDir dir;
    std::string path = dir.file("t.tbl");
    int handle = -1;
};

TEST_F(HeldTable, InItsOwnFolderIsAllowed) {
    EXPECT_EQ(store::protected_refusal(path.c_str(), handle), 0);
    EXPECT_EQ(read_file(path), headed_table(10, {"one"}));
}

// The question is asked by an open that may create: it must not make a
// table that was removed or renamed while held, and has no answer for it.
TEST_F(HeldTable, RemovedMeanwhileHasNoAnswerAndNothingIsMade) {
    fs::remove(path);
    EXPECT_EQ(store::protected_refusal(path.c_str(), handle), ENOENT);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(HeldTable, RenamedMeanwhileHasNoAnswerAndNothingIsMade) {
    fs::rename(path, dir.file("other.tbl"));
    EXPECT_EQ(store::protected_refusal(path.c_str(), handle), ENOENT);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(HeldTable, AnotherFileUnderItsNameHasNoAnswer) {
    fs::remove(path);
    write_file(path, headed_table(10, {"new"}));
    EXPECT_EQ(store::protected_refusal(path.c_str(), handle), ENOENT);
    EXPECT_EQ(read_file(path), headed_table(10, {"new"}));
}

// A name that is a symbolic link is asked of the folder that holds its
// target, as the kernel asks it; the link's own folder does not matter.
TEST_F(HeldTable, ThroughALinkIsAskedOfTheTargetsFolderAndNothingIsMade) {
    const std::string link = dir.file("link.tbl");
    fs::create_symlink(path, link);
    EXPECT_EQ(store::protected_refusal(link.c_str(), handle), 0);
    fs::remove(path);
    EXPECT_EQ(store::protected_refusal(link.c_str(), handle), ENOENT);
    EXPECT_FALSE(fs::exists(path));
}

// The rule as the kernel words it, case by case.
TEST(StickyRule, RefusesOnlyAnotherUsersFileInAWritableStickyFolder) {
    struct Case {
        const char* name;
        os::StickyFacts facts;  // sticky, folder mode, folder owner, file owner, caller, level
        int refusal;
    };
    const Case cases[] = {
        {"level 0", {true, 01777, 1, 2, 3, 0}, 0},
        {"not sticky", {false, 0777, 1, 2, 3, 2}, 0},
        {"the folder owner's file", {true, 01777, 1, 1, 3, 2}, 0},
        {"the caller's own file", {true, 01777, 1, 3, 3, 2}, 0},
        {"world-writable, level 1", {true, 01777, 1, 2, 3, 1}, EACCES},
        {"world-writable only, level 1", {true, 01702, 1, 2, 3, 1}, EACCES},
        {"group-writable, level 1", {true, 01770, 1, 2, 3, 1}, 0},
        {"group-writable, level 2", {true, 01770, 1, 2, 3, 2}, EACCES},
        {"not writable by others, level 2", {true, 01755, 1, 2, 3, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store::sticky_rule(c.facts), c.refusal);
    }
}

// The emulation against the kernel itself: in every case, asked as the
// same caller of the same held file, by its name and through a link, both
// answer alike. The kernel is asked by an open that may create, of a
// scratch table made for the case alone.
TEST(SerialStickyRuleTest, TheHeldTablesAnswerIsTheKernelsInEachCase) {
    if (const std::string why = second_user_missing(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // A third user's id, which needs no account: the rule compares ids.
    constexpr uid_t third_uid = second_uid - 1;
    enum class Owner { folders, callers, third };
    int made = 0;
    int refused = 0;
    for (const char* level : {"0", "1", "2"}) {
        ScopedSysctl setting("fs.protected_regular", level);
        if (!setting.failure().empty())
            GTEST_SKIP() << setting.failure();
        for (const mode_t mode : {01777u, 01770u, 01755u, 0777u, 0770u, 0755u}) {
            for (const bool second_calls : {false, true}) {
                for (const Owner owner : {Owner::folders, Owner::callers, Owner::third}) {
                    const uid_t caller = second_calls ? second_uid : 0;
                    const uid_t folder_owner = second_calls ? 0 : second_uid;
                    const uid_t file_owner = owner == Owner::folders   ? folder_owner
                                             : owner == Owner::callers ? caller
                                                                       : third_uid;
                    const std::string folder = dir.file("case" + std::to_string(++made));
                    const std::string path = folder + "/t.tbl";
                    const std::string link = folder + ".link";
                    fs::create_directory(folder);
                    write_file(path, headed_table(10, {"one"}));
                    fs::create_symlink(path, link);
                    ASSERT_EQ(::chown(path.c_str(), file_owner, second_gid), 0);
                    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
                    ASSERT_EQ(::chown(folder.c_str(), folder_owner, second_gid), 0);
                    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
                    os::OpenRequest r;
                    r.path = path.c_str();
                    r.read = r.write = r.deny_read = r.deny_write = true;
                    const int handle = os::system_os().open(r).handle;
                    ASSERT_GT(handle, 0);
                    for (const std::string& name : {path, link}) {
                        char folder_mode[8];
                        std::snprintf(folder_mode, sizeof folder_mode, "%o",
                                      static_cast<unsigned>(mode));
                        SCOPED_TRACE("level " + std::string(level) + ", folder " + folder_mode +
                                     ", caller " + std::to_string(caller) + ", file owner " +
                                     std::to_string(file_owner) + ", " + name);
                        int emulated = 0;
                        int kernel = 0;
                        {
                            std::optional<ScopedSecondUser> user;
                            if (second_calls && !user.emplace().failure().empty())
                                GTEST_SKIP() << user->failure();
                            emulated = store::protected_refusal(name.c_str(), handle);
                            const int fd =
                                ::open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
                            kernel = fd < 0 ? errno : 0;
                            if (fd >= 0)
                                ::close(fd);
                        }
                        EXPECT_EQ(emulated, kernel);
                        refused += kernel == EACCES ? 1 : 0;
                    }
                    os::system_os().close(handle);
                }
            }
        }
    }
    // The kernel refused some: the cases met the rule, not only its exceptions.
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace strbank::test
