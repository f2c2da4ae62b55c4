#include "store/protected.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "share/os.h"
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

}  // namespace
}  // namespace strbank::test
