/*
 * Exercises the ring through the table calls callers use, then walks its raw bytes to check which
 * entries are held, where the head and terminator stand and what the counters say. Tests bind slot
 * 0 first, since that creates the block chain() and terminator() read through. Records are
 * numbered from 1 in table calls but from 0 in ring entries, so record n appears as index n - 1.
 * Where file traffic matters, a RecordingOs goes in after the bind and counts only the reads.
 */
#include "store/cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/table.h"
#include "support/store_fixture.h"

namespace strbank::test {
namespace {

// The chain from cache_head to the terminator, as entry offsets.
std::vector<std::uint16_t> chain() {
    // Needs an allocated block, as the first index is read straight from it. An entry takes at
    // least 5 bytes, so a sound chain has at most 818 offsets. A looping one is cut off at 4097,
    // which is what lets the caller's check against cache_size fail instead of hanging.
    std::vector<std::uint16_t> offsets;
    auto at = static_cast<std::uint16_t>(cache_head);
    while (store::cache_entry_index(at) != -1) {
        offsets.push_back(at);
        at = store::cache_entry_next(at);
        if (offsets.size() > store::cache_size)
            break;  // a loop; the test fails below
    }
    return offsets;
}

std::uint16_t terminator() {
    // Unlike chain(), this walk has no bound, so it ends only on a chain that reaches its
    // terminator.
    auto at = static_cast<std::uint16_t>(cache_head);
    while (store::cache_entry_index(at) != -1) at = store::cache_entry_next(at);
    return at;
}

class LookupCache : public StoreTest {
  protected:
    // Binds slot 0 to a table of count records whose texts come from text_of.
    template <class TextOf>
    void bind_slot0(int count, unsigned char length, TextOf text_of) {
        // text_of receives the one-based record number, so text_of(1) is the text the ring will
        // file under index 0.
        std::string records;
        for (int i = 1; i <= count; ++i) records += record(length, text_of(i));
        bind(0, "zero.tbl", header(length) + records);
    }
};

TEST_F(LookupCache, IsCreatedByBindingSlotZeroOnly) {
    bind(1, "one.tbl", headed_table(10, {"a"}));
    EXPECT_EQ(lookup_cache, nullptr);
    bind(0, "zero.tbl", headed_table(10, {"a"}));
    ASSERT_NE(lookup_cache, nullptr);
    EXPECT_EQ(cache_head, 0);
    // An empty ring is a lone terminator at offset 0, so index -1 there means nothing has been
    // filled.
    EXPECT_EQ(store::cache_entry_index(0), -1);
}

TEST_F(LookupCache, ARepeatedReadIsServedWithoutTouchingTheFile) {
    bind_slot0(10, 20, [](int i) { return "text " + std::to_string(i); });
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_STREQ(table_read(0, 7), "text 7");
    EXPECT_EQ(rec.open_calls, 1);
    // Taken after the miss, so the comparison below isolates what the second read costs.
    const int operations = rec.file_operations();
    const char* again = table_read(0, 7);
    EXPECT_STREQ(again, "text 7");
    EXPECT_EQ(rec.file_operations(), operations) << "a hit costs no attach, read or release";
    EXPECT_NE(again, table_empty_text);
    EXPECT_EQ(cache_lookups, 2);
    EXPECT_EQ(cache_hits, 1);
    EXPECT_EQ(cache_hit_percent(), 50);
}

TEST_F(LookupCache, HitPercentIsTruncated) {
    bind_slot0(3, 10, [](int i) { return std::to_string(i); });
    EXPECT_EQ(cache_hit_percent(), 0) << "no lookups yet";
    table_read(0, 1);
    table_read(0, 2);
    table_read(0, 1);
    // Two misses and one hit give 33.3, cut to 33. The three further hits make 4 of 6, or 66.7,
    // which rounding would turn into 67.
    EXPECT_EQ(cache_hit_percent(), 33);
    table_read(0, 2);
    table_read(0, 2);
    table_read(0, 2);
    EXPECT_EQ(cache_hit_percent(), 66);  // 4 of 6
}

TEST_F(LookupCache, RejectedNumbersCountNoLookup) {
    bind_slot0(3, 10, [](int i) { return std::to_string(i); });
    table_read(0, 0);
    table_read(0, 4);
    table_read(0, -2);
    // Numbers outside 1 to 3 are turned away before cache_lookup runs, so they cannot lower the
    // hit rate.
    EXPECT_EQ(cache_lookups, 0);
}

TEST_F(LookupCache, ReadsOfOtherSlotsLeaveItAlone) {
    bind_slot0(3, 10, [](int i) { return std::to_string(i); });
    bind(1, "one.tbl", headed_table(10, {"a"}));
    table_read(1, 1);
    EXPECT_EQ(cache_lookups, 0);
    EXPECT_EQ(store::cache_entry_index(0), -1);
}

TEST_F(LookupCache, HoldsEightHundredEighteenEmptyTextsBeforeItWraps) {
    bind_slot0(900, 1, [](int) { return std::string(); });
    // Each empty text takes 4 header bytes and a NUL. 818 entries end at 4090 and the 4-byte
    // terminator at 4094, still inside 4096; one more would need 4099.
    for (std::int16_t n = 1; n <= 818; ++n) ASSERT_STREQ(table_read(0, n), "");
    auto entries = chain();
    ASSERT_EQ(entries.size(), 818u);
    for (std::uint16_t k = 0; k < 818; ++k) {
        ASSERT_EQ(entries[k], 5 * k);
        ASSERT_EQ(store::cache_entry_index(entries[k]), k);
    }
    EXPECT_EQ(terminator(), 5 * 818);
    EXPECT_EQ(cache_head, 0);

    EXPECT_STREQ(table_read(0, 819), "");
    // The new entry covers 0 to 4 and its terminator 5 to 8. The head therefore passes the entries
    // at 0 and 5 and stops at 10, leaving 816 old entries and the new one.
    EXPECT_EQ(cache_head, 10);
    EXPECT_EQ(store::cache_entry_index(0), 818);
    EXPECT_EQ(store::cache_entry_next(0), 5);
    EXPECT_EQ(terminator(), 5);
    EXPECT_EQ(chain().size(), 817u);
    const double hits = cache_hits;
    // Refilling record 1 at offset 5 puts its terminator at 10, where record 3 lay, so the head
    // moves to 15 and record 3 is gone before it is read below.
    table_read(0, 1);
    table_read(0, 2);
    EXPECT_EQ(cache_hits, hits) << "the two oldest were dropped";
    table_read(0, 3);
    EXPECT_EQ(cache_hits, hits) << "entry 3 was overwritten by the refills of 1 and 2";
}

TEST_F(LookupCache, HoldsFifteenTextsOf255Bytes) {
    // The closing "!" makes a text that lost its last byte differ from the expected one.
    bind_slot0(20, 255, [](int i) { return std::string(254, static_cast<char>('A' + i)) + "!"; });
    for (std::int16_t n = 1; n <= 15; ++n) ASSERT_EQ(std::string(table_read(0, n)).size(), 255u);
    EXPECT_EQ(chain().size(), 15u);
    EXPECT_EQ(terminator(), 15 * 260);

    // Fifteen entries of 260 bytes end at 3900, and a sixteenth would reach 4160, so it wraps.
    // With its terminator it covers 264 bytes from 0, overlapping the entries at 0 and 260; the
    // head stops at 520 with 13 old entries left.
    EXPECT_EQ(std::string(table_read(0, 16)), std::string(254, 'A' + 16) + "!");
    EXPECT_EQ(cache_head, 520);
    EXPECT_EQ(store::cache_entry_index(0), 15);
    EXPECT_EQ(terminator(), 260);
    auto entries = chain();
    ASSERT_EQ(entries.size(), 14u);
    EXPECT_EQ(entries.back(), 0);
    // Records 3 to 16 are still served from the ring.
    const double hits = cache_hits;
    for (std::int16_t n = 3; n <= 16; ++n) EXPECT_EQ(std::string(table_read(0, n))[0], 'A' + n);
    EXPECT_EQ(cache_hits, hits + 14);
}

TEST_F(LookupCache, AWriteToAnySlotEmptiesIt) {
    // Entries of 30 bytes: 300 of them go round the ring twice.
    bind_slot0(400, 30, [](int i) { return "old " + std::string(21, '.') + std::to_string(i); });
    bind(1, "one.tbl", headed_table(10, {"a"}));
    // Fill it past a wrap so cache_head is above 0 when the write comes.
    for (std::int16_t n = 1; n <= 300; ++n) table_read(0, n);
    // Without a head above 0 here, the check for 0 after the write would prove nothing.
    ASSERT_GT(cache_head, 0);
    const double lookups = cache_lookups;
    const double hits = cache_hits;
    EXPECT_EQ(table_write(1, 1, "b"), 0);
    EXPECT_EQ(cache_head, 0);
    EXPECT_EQ(store::cache_entry_index(0), -1);
    EXPECT_EQ(cache_lookups, lookups) << "emptying keeps the counters";
    EXPECT_EQ(cache_hits, hits);
    // Changed meanwhile by someone else: the next read sees the file.
    std::string records;
    for (int i = 1; i <= 400; ++i) records += record(30, "new " + std::to_string(i));
    write_file(file("zero.tbl"), header(30) + records);
    // These records were among the newest in the ring before the write. A hint that outlived it
    // would serve an "old" text and raise the hit count.
    for (std::int16_t n = 250; n <= 300; ++n)
        EXPECT_EQ(table_read(0, n), "new " + std::to_string(n));
    EXPECT_EQ(cache_hits, hits);
}

TEST_F(LookupCache, AppendingBlankRecordsEmptiesIt) {
    bind_slot0(3, 10, [](int i) { return std::to_string(i); });
    table_read(0, 1);
    EXPECT_EQ(table_append_blank(0, 2), 0);
    EXPECT_EQ(store::cache_entry_index(0), -1);
}

TEST_F(LookupCache, KeepsTheCachedTextUntilThisProcessWritesOrRebinds) {
    bind_slot0(3, 10, [](int i) { return "v1 " + std::to_string(i); });
    EXPECT_STREQ(table_read(0, 2), "v1 2");
    // Written behind the store's back, so nothing tells the ring to drop its copy.
    write_file(file("zero.tbl"), headed_table(10, {"v2 1", "v2 2", "v2 3"}));
    EXPECT_STREQ(table_read(0, 2), "v1 2") << "a hit never consults the file";
    ASSERT_EQ(table_open(0, nullptr, file("zero.tbl").c_str(), 1), 0);
    EXPECT_EQ(cache_lookups, 0) << "binding again resets the counters";
    EXPECT_STREQ(table_read(0, 2), "v2 2");
}

TEST_F(LookupCache, UnbindingOrAFailedBindLeavesContentAndCounters) {
    bind_slot0(3, 10, [](int i) { return std::to_string(i); });
    table_read(0, 1);
    table_read(0, 1);
    EXPECT_EQ(table_open(0, nullptr, file("missing.tbl").c_str(), 0), -1);
    EXPECT_EQ(table_open(0, nullptr, nullptr, 0), 0);
    // Neither call gets as far as cache_reset, which would have zeroed both counters and put the
    // terminator back at offset 0.
    EXPECT_EQ(cache_lookups, 2);
    EXPECT_EQ(cache_hits, 1);
    EXPECT_EQ(store::cache_entry_index(0), 0);
}

TEST_F(LookupCache, AMissWhoseFileCannotBeOpenedCountsAndStoresNothing) {
    bind_slot0(3, 10, [](int i) { return std::to_string(i); });
    RecordingOs rec{Waits::skipped};
    rec.on_open = [](const os::OpenRequest&) { return os::OpenResult{-1, os::OpenStatus::other}; };
    rec.on_exists = [](const char*) { return false; };
    ScopedOs use(rec);
    EXPECT_EQ(table_read(0, 2), table_empty_text);
    // The lookup is counted before the file is tried, while the fill comes only after a successful
    // read.
    EXPECT_EQ(cache_lookups, 1);
    EXPECT_EQ(store::cache_entry_index(0), -1);
}

TEST_F(LookupCache, AFailedAllocationLeavesItAbsentUntilTheNextBind) {
    int attempts = 0;
    // cache_allocate is a plain function pointer, which only a lambda without captures converts
    // to. A static pointer lets the lambda reach the local count all the same.
    static int* counter = nullptr;
    counter = &attempts;
    store::cache_allocate = [](std::size_t) -> unsigned char* {
        ++*counter;
        return nullptr;
    };
    bind_slot0(3, 10, [](int i) { return std::to_string(i); });
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(lookup_cache, nullptr);
    {
        RecordingOs rec{Waits::skipped};
        ScopedOs use(rec);
        EXPECT_STREQ(table_read(0, 2), "2");
        EXPECT_STREQ(table_read(0, 2), "2");
        EXPECT_EQ(rec.open_calls, 2) << "without the block every read goes to the file";
    }
    EXPECT_EQ(cache_lookups, 0);
    EXPECT_EQ(cache_hit_percent(), 0);
    // cache_empty returns at once when there is no block.
    EXPECT_EQ(table_write(0, 1, "w"), 0) << "writes do not need the block";

    // Uses malloc because the block is released with std::free.
    store::cache_allocate = [](std::size_t size) {
        ++*counter;
        return static_cast<unsigned char*>(std::malloc(size));
    };
    ASSERT_EQ(table_open(0, nullptr, file("zero.tbl").c_str(), 1), 0);
    EXPECT_EQ(attempts, 2);
    ASSERT_NE(lookup_cache, nullptr);
    unsigned char* block = lookup_cache;
    // cache_reset allocates only while lookup_cache is null, so a second bind empties the same
    // block and the address stays.
    ASSERT_EQ(table_open(0, nullptr, file("zero.tbl").c_str(), 1), 0);
    EXPECT_EQ(attempts, 2) << "once allocated the block stays";
    EXPECT_EQ(lookup_cache, block);
    table_read(0, 2);
    table_read(0, 2);
    EXPECT_EQ(cache_hit_percent(), 50);
}

TEST_F(LookupCache, StaysConsistentOverManyMixedReads) {
    // A fixed seed makes a failing step repeatable.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> length(0, 120);
    std::map<int, std::string> texts;
    for (int i = 1; i <= 300; ++i) {
        texts[i] =
            std::string(static_cast<std::size_t>(length(rng)), static_cast<char>('a' + i % 26));
    }
    bind_slot0(300, 200, [&](int i) { return texts[i]; });
    std::uniform_int_distribution<int> pick(1, 300), back(1, 5);
    std::vector<int> read;
    for (int step = 0; step < 5000; ++step) {
        SCOPED_TRACE(step);
        // A third of the reads go back to one of the last few, which mostly hit.
        const bool again = step % 3 == 0 && read.size() >= 5;
        // A hit does not move its entry to the newest place, so even a recently read record may
        // already have been dropped.
        const int n = again ? read[read.size() - static_cast<std::size_t>(back(rng))] : pick(rng);
        const double hits = cache_hits;
        ASSERT_EQ(std::string(table_read(0, static_cast<std::int16_t>(n))), texts[n]);
        read.push_back(n);

        const auto entries = chain();
        ASSERT_LE(entries.size(), store::cache_size) << "the chain loops";
        std::set<std::int16_t> seen;
        for (auto at : entries) {
            const std::int16_t index = store::cache_entry_index(at);
            ASSERT_TRUE(seen.insert(index).second) << "two entries for index " << index;
            // The 5 is the header plus the NUL: no entry may run past the end of the block.
            ASSERT_LE(at + 5u + texts[index + 1].size(), store::cache_size);
        }
        // Holds after a hit and a miss alike, and ensures entries.back() below has an entry to
        // return.
        ASSERT_TRUE(seen.count(static_cast<std::int16_t>(n - 1)));
        if (cache_hits == hits) {
            ASSERT_EQ(store::cache_entry_index(entries.back()), n - 1) << "a miss adds the newest";
        }
    }
    // About 1665 of the 5000 steps go back to a recent read, so 1000 hits leaves a margin.
    EXPECT_GT(cache_hits, 1000);
}

// A hit answers from the entry the chain holds for the index, and a read
// hits only then: across wraps, writes that empty the ring and rebinds.
TEST_F(LookupCache, HitsExactlyWhenTheChainHoldsTheIndex) {
    constexpr int count = 600;
    std::mt19937 rng(2024);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    std::map<int, std::string> texts;
    std::string records;
    for (int i = 1; i <= count; ++i) {
        texts[i] = std::string(length(rng), static_cast<char>('a' + i % 26));
        records += record(50, texts[i]);
    }
    bind(0, "zero.tbl", header(50) + records);
    bind(1, "one.tbl", headed_table(10, {"a"}));
    // Of 200 actions, three disturb the ring, 97 read from 40 hot records and 100 read from all
    // 600. The hot ones, at most 45 bytes per entry, fit together and give hits; the others force
    // wraps.
    std::uniform_int_distribution<int> pick(1, count), hot(1, 40), action(0, 199);
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        const int a = action(rng);
        if (a == 0) {
            ASSERT_EQ(table_write(1, 1, "b"), 0);
        } else if (a == 1) {
            ASSERT_EQ(table_open(0, nullptr, file("zero.tbl").c_str(), 1), 0);
        } else if (a == 2) {
            const int n = pick(rng);
            // The expected text changes with the file, so a later read that still found the old
            // copy would fail.
            texts[n] = "written at " + std::to_string(step);
            ASSERT_EQ(table_write(0, static_cast<std::int16_t>(n), texts[n].c_str()), 0);
        } else {
            const int n = a < 100 ? hot(rng) : pick(rng);
            const char* held = nullptr;
            // Finds the entry by walking the chain, independently of the hint table that
            // cache_lookup relies on. It must run before the read, since a miss changes the chain.
            for (auto at : chain()) {
                if (store::cache_entry_index(at) == n - 1)
                    held = reinterpret_cast<const char*>(lookup_cache + at + 4);
            }
            // Taken anew for each read because a rebind sets the counter back to 0.
            const double hits = cache_hits;
            const char* text = table_read(0, static_cast<std::int16_t>(n));
            ASSERT_EQ(cache_hits > hits, held != nullptr);
            if (held != nullptr) {
                // Compares addresses, not characters: a stale hint could point at equal text
                // elsewhere in the block.
                ASSERT_EQ(text, held) << "a hit returns the chain's entry";
            }
            ASSERT_EQ(std::string(text), texts[n]);
        }
    }
}

TEST_F(LookupCache, AnEmptyTextTakesFiveBytes) {
    bind_slot0(3, 10, [](int i) { return i == 1 ? std::string() : std::string("xy"); });
    table_read(0, 1);
    EXPECT_EQ(store::cache_entry_next(0), 5);
    table_read(0, 2);
    // The second entry starts at 5 and takes 4 header bytes, 2 of text and a NUL, so the next
    // offset is 12.
    EXPECT_EQ(store::cache_entry_next(5), 12);
    EXPECT_EQ(terminator(), 12);
}

}  // namespace
}  // namespace strbank::test
