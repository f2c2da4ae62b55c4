// A writer racing replacements: every record it wrote through the sharing
// layer must be in the final table. A write that landed in a file after it
// lost its name to a replacement would be missing.
#include "share/share.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "share/os.h"
#include "support/temp_dir.h"
#include "table/table_file.h"

// POSIX only: Windows lets go of the table before the move, so a writer that
// gets in between writes into the old table, and its record is replaced with it.
#ifndef _WIN32
namespace {

using strbank::test::TempDir;

constexpr int record_length = 8;

std::string marker(int n) {
    std::string r = "w" + std::to_string(n);
    r.resize(record_length, '\0');
    return r;
}

TEST(ReplaceRace, AWriterNeverWritesIntoTheFileThatLostItsName) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    {
        strbank::TableContents empty;
        empty.record_length = record_length;
        strbank::TableFile::open(path, strbank::Access::write, true).replace(empty);
    }

    std::atomic<bool> done{false};
    std::atomic<int> writes{0};
    std::vector<int> written;
    std::thread writer([&] {
        auto& os = strbank::os::current();
        for (int n = 0; !done; ++n) {
            std::int16_t h = sh_open(path.c_str(), O_RDWR | O_BINARY, S_IREAD | S_IWRITE);
            if (h <= 0)
                continue;
            std::string r = marker(n);
            if (os.write_at(h, r.data(), r.size(), os.length(h)) == record_length) {
                written.push_back(n);
                ++writes;
            }
            close_handle(h);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // Each replacement races the writer's next open; then the writer is let
    // write at least once before the next one.
    for (int i = 0; i < 100; ++i) {
        try {
            auto table = strbank::TableFile::open(path, strbank::Access::write);
            table.replace(table.read_all());
        } catch (const strbank::TableError& e) {
            ADD_FAILURE() << e.what();
        }
        const int before = writes;
        for (int wait = 0; writes == before && wait < 1000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    writer.join();

    const std::string final_table =
        strbank::TableFile::open(path, strbank::Access::read).read_all().records;
    EXPECT_GE(written.size(), 100u);
    std::set<std::string> kept;
    for (std::size_t at = 0; at < final_table.size(); at += record_length)
        kept.insert(final_table.substr(at, record_length));
    for (int n : written) {
        EXPECT_TRUE(kept.count(marker(n))) << "record " << n << " was written into a replaced file";
    }
}

}  // namespace
#endif
