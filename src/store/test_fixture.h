// A fixture for store tests: a temporary directory, a store with every slot
// unbound and no cache, and helpers to build table files byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/cache.h"
#include "store/random.h"
#include "store/table.h"
#include "support/recording_os.h"
#include "support/temp_dir.h"

namespace strbank::test {

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_allocate_ = store::cache_allocate;
        forget_everything();
    }
    void TearDown() override {
        forget_everything();
        store::cache_allocate = saved_allocate_;
    }

    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string bytes(const std::string& name) const { return read_file(file(name)); }

    // A headed file: FF FF, the length byte, then the records' bytes as given.
    static std::string headed(unsigned char length, const std::string& records = "") {
        return std::string("\xFF\xFF", 2) + static_cast<char>(length) + records;
    }
    // One record of length bytes: text then zero fill.
    static std::string record(const std::string& text, std::size_t length) {
        std::string r = text;
        r.resize(length, '\0');
        return r;
    }
    static std::string blanks(std::size_t count, std::size_t length) {
        return std::string(count * length, '\0');
    }

    // Binds slot to a new file with the given bytes; create set.
    void bind(std::int16_t slot, const std::string& name, const std::string& content) {
        write_file(file(name), content);
        ASSERT_EQ(table_open(slot, nullptr, file(name).c_str(), 1), 0);
    }

  private:
    static void forget_everything() {
        table_close_all();
        for (std::int16_t s = 0; s < table_slot_count; ++s) table_open(s, nullptr, nullptr, 0);
        store::cache_discard();
        store::random_restart();
        std::memset(record_buffer, 0, sizeof record_buffer);
    }

    TempDir dir_;
    unsigned char* (*saved_allocate_)(std::size_t) = nullptr;
};

}  // namespace strbank::test
