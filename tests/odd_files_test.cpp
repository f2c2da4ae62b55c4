// Files that are no tables, and a table caught while its creator makes it.
// Only regular files are tables: the program refuses anything else at once
// and writes no byte to it. POSIX only (FIFOs, loop devices).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "store/table.h"
#include "support/cli_case.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

std::string refused(const std::string& path) {
    return "Couldn't open/create '" + path + "'.\n";
}

TEST(OddFiles, AFifoADeviceAndADirectoryAreRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string directory = dir.file("sub");
    std::filesystem::create_directory(directory);
    struct Odd {
        std::string path;
        std::string reason;  // on standard error
    };
    for (const Odd& odd : {Odd{fifo, "not a regular file"}, Odd{directory, "Is a directory"},
                           Odd{"/dev/null", "not a regular file"}}) {
        SCOPED_TRACE(odd.path);
        if (!std::filesystem::exists(odd.path))
            continue;
        // A FIFO open that blocked would hang here: the open must not wait for a writer.
        auto [r, errors] =
            run_with_errors(STRBANK_EXE, {odd.path, "-A2"}, std::nullopt, dir.path().string());
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_EQ(r.output, refused(odd.path));
        EXPECT_EQ(errors, "strbank: " + odd.path + ": " + odd.reason + "\n");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST(OddFiles, TheLibraryRefusesThemWithAndWithoutCreate) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/null")}) {
        for (std::int16_t create : {std::int16_t{0}, std::int16_t{1}}) {
            SCOPED_TRACE(path + (create ? " create" : ""));
            EXPECT_EQ(table_open(1, nullptr, path.c_str(), create), -1);
            EXPECT_EQ(table_slots[1].path[0], '\0');
        }
    }
}

// A loop device over an image reads as length 0 through fstat; taken for an
// empty table it would get a header over its first bytes.
TEST(OddFiles, ABlockDeviceGetsNoByteWritten) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    TempDir dir;
    const std::string image = dir.file("disk.img");
    std::string bytes(64 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    write_file(image, bytes);
    RunResult attached =
        run("/bin/sh", {"-c", "losetup --find --show \"$0\" 2>/dev/null", image}, std::nullopt);
    if (attached.exit_code != 0)
        GTEST_SKIP() << "no loop device can be set up here";
    std::string device = attached.output;
    while (!device.empty() && (device.back() == '\n' || device.back() == '\r')) device.pop_back();
    ASSERT_FALSE(device.empty());

    RunResult r = run(STRBANK_EXE, {device, "-L1"}, std::nullopt, dir.path().string());
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.output, refused(device));
    EXPECT_EQ(table_open(2, nullptr, device.c_str(), 1), -1);

    run("/bin/sh", {"-c", "losetup -d \"$0\"", device}, std::nullopt);
    EXPECT_EQ(read_file(image), bytes) << "the device's bytes are untouched";
}

// A reader that binds the file between its creation and its header must not
// keep the plain layout of the empty file it saw and later read the header
// as record 1.
TEST(OddFiles, AReaderNeverTakesTheHeaderOfATableBeingCreatedForARecord) {
    TempDir dir;
    const std::string table = dir.file("t.tbl");
    int early_binds = 0;
    for (int round = 0; round < 60; ++round) {
        std::filesystem::remove(table);
        Child creator(STRBANK_EXE, {table, "-A2"});
        bool bound = false;
        while (!bound) {
            bound = table_open(1, nullptr, table.c_str(), 0) == 0;
            if (bound && table_slots[1].record_length == 161)
                ++early_binds;
        }
        ASSERT_EQ(creator.wait(), 0);
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(table_random(1), std::string(""));
        EXPECT_EQ(table_slots[1].record_length, 100);
        EXPECT_EQ(table_count(1), 2);
    }
    table_open(1, nullptr, nullptr, 0);
    RecordProperty("binds_of_the_empty_file", early_binds);
}

}  // namespace
}  // namespace strbank::test
