// strbank_table_sharing(): what the open of a table learnt about its file
// system, from a fixture of sshfs's statfs and mount table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "share/network.h"
#include "share/share.h"
#include "support/last_error.h"
#include "support/recording_os.h"
#include "support/temp_dir.h"
#include "table/whole_table.h"

namespace strbank::test {
namespace {

os::FileSystemFacts sshfs() {
    os::FileSystemFacts f;
    f.magic = 0x65735546;
    f.device = 52;
    f.minor = 52;
    f.mount_table =
        "64 28 0:52 / /mnt/remote rw,nosuid,nodev,relatime - fuse.sshfs me@host:/srv/tables "
        "rw,user_id=0,group_id=0\n";
    return f;
}

class TableSharingTest : public ::testing::Test {
  protected:
    TableSharingTest() {
        share::set_warning_handler([](const char*) {});
        os.on_file_system = [this](int, os::FileSystemFacts& f) {
            f = facts;
            return 0;
        };
    }
    ~TableSharingTest() override {
        share::set_warning_handler(nullptr);
        strbank_set_network_locks(STRBANK_NETWORK_LOCKS_WARN);
    }

    TempDir dir;
    os::FileSystemFacts facts;
    RecordingOs os{Waits::skipped};
    ScopedOs scoped{os};
};

TEST_F(TableSharingTest, AnOpenTableTellsItsSharingAndTheChannelStaysClear) {
    write_file(dir.file("a.tbl"), std::string("\xFF\xFF\x04"
                                              "abc",
                                              6));
    facts = sshfs();
    strbank_table* table = strbank_table_open(dir.file("a.tbl").c_str(), 0, 0);
    ASSERT_NE(table, nullptr);
    char text[300];
    EXPECT_EQ(strbank_table_sharing(table, text, sizeof text), STRBANK_SHARING_THIS_MACHINE);
    EXPECT_EQ(last_error(), (LastError{0, STRBANK_STEP_NONE}));
    EXPECT_EQ(std::string(text), share::sharing_line(share::classify(facts)));
    char cut[8];
    strbank_table_sharing(table, cut, sizeof cut);
    EXPECT_EQ(std::string(cut), std::string(text).substr(0, 7));
    strbank_table_close(table);

    strbank_set_network_locks(STRBANK_NETWORK_LOCKS_REFUSE);
    EXPECT_EQ(strbank_table_open(dir.file("a.tbl").c_str(), STRBANK_TABLE_WRITE, 0), nullptr);
    EXPECT_EQ(last_error(), (LastError{STRBANK_LOCAL_LOCKS, STRBANK_STEP_OPEN}));

    // A table to be made is refused where its new file lies, and none is left.
    table = strbank_table_open(dir.file("missing.tbl").c_str(),
                               STRBANK_TABLE_CREATE | STRBANK_TABLE_WRITE, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(strbank_table_sharing(table, nullptr, 0), STRBANK_SHARING_UNKNOWN);
    const unsigned char record[4] = {'a', 0, 0, 0};
    EXPECT_EQ(
        strbank_table_replace(table, STRBANK_LAYOUT_HEADED, 4, record, 4, nullptr, 0, nullptr), -1);
    EXPECT_EQ(strbank_last_error(), STRBANK_LOCAL_LOCKS);
    strbank_table_close(table);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.tbl")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.tbl.strbank-new")));
    EXPECT_EQ(strbank_table_sharing(nullptr, nullptr, 0), -1);
    EXPECT_EQ(last_error(), (LastError{EINVAL, STRBANK_STEP_NONE}));
}

}  // namespace
}  // namespace strbank::test
