// A fixture for store tests: a temporary directory, a store with every slot
// unbound and no cache; table files are built with support/tables.h.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/cache.h"
#include "store/random.h"
#include "store/table.h"
#include "support/recording_os.h"
#include "support/tables.h"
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
    const std::filesystem::path& directory() const { return dir_.path(); }
    std::string bytes(const std::string& name) const { return read_file(file(name)); }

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
