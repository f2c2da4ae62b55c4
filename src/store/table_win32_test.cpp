// Table names on Windows: how a directory and a name are joined, and which
// names are no tables at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/table.h"
#include "support/store_fixture.h"

namespace strbank::test {
namespace {

using TableOpenOnWindows = StoreTest;

TEST_F(TableOpenOnWindows, JoinsWithBackslashUnlessTheDirectoryEndsInASeparator) {
    write_file(file("x.tbl"), header(10));
    std::string base = directory().string();
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    struct Case {
        std::string dir, path;
    };
    const Case cases[] = {
        {base, base + "\\x.tbl"},
        {base + "\\", base + "\\x.tbl"},
        {base + "/", base + "/x.tbl"},
        // A trailing ':' is no separator: "sub:x.tbl" would be a stream of sub.
        {base + "\\sub:", base + "\\sub:\\x.tbl"},
    };
    std::filesystem::create_directory(file("sub"));
    write_file(file("sub") + "\\x.tbl", header(10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        // sub:\x.tbl is no valid name; what matters is that no stream of
        // sub is made or bound.
        const bool valid = c.dir.back() != ':';
        EXPECT_EQ(table_open(1, c.dir.c_str(), "x.tbl", 1), valid ? 0 : -1);
        if (valid) {
            EXPECT_EQ(std::string(table_slots[1].path), c.path);
        }
    }
    table_open(1, nullptr, nullptr, 0);
    EXPECT_FALSE(std::filesystem::exists(file("sub:x.tbl")));
    EXPECT_TRUE(std::filesystem::is_directory(file("sub")));
}

TEST_F(TableOpenOnWindows, ABareDriveNamesItsRoot) {
    const std::string name = "strbank-drive-root-test.tbl";
    const std::string root = std::string("C:\\") + name;
    write_file(root, header(10));
    EXPECT_EQ(table_open(1, "C:", name.c_str(), 0), 0);
    EXPECT_EQ(std::string(table_slots[1].path), root);
    table_open(1, nullptr, nullptr, 0);
    std::filesystem::remove(root);
}

// Device names open devices, with or without an extension and in any
// directory; they are no tables and get nothing written.
TEST_F(TableOpenOnWindows, DeviceNamesAreRefused) {
    for (const std::string& name : {std::string("NUL"), std::string("nul.tbl"), std::string("CON"),
                                    std::string("COM1"), std::string("aux.tbl"), file("nul.tbl")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(table_open(1, nullptr, name.c_str(), 1), -1);
    }
}

}  // namespace
}  // namespace strbank::test
