// The slot-0 lookup cache: a 4096-byte ring of recently read texts.
//
// Entry layout at offset o: index (int16, -1 for the terminator), offset of
// the next entry (uint16, 0xFFFF in the terminator), then the text and its
// NUL. The chain runs from cache_head, oldest first, to the terminator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace strbank::store {

inline constexpr std::size_t cache_size = 4096;

// Where the block comes from; tests put a failing allocator here. Whatever
// it returns must be releasable with std::free.
extern unsigned char* (*cache_allocate)(std::size_t size);

// Allocates the block if there is none yet, then empties it and zeroes the
// counters. Called once slot 0 has been bound.
void cache_reset();
// Drops every entry; the counters stay.
void cache_empty();

// Where a lookup ended: the text on a hit, else the terminator (cur) and the
// newest entry (prev), which a fill after the miss needs.
struct CacheProbe {
    const char* text = nullptr;
    std::uint16_t cur = 0;
    std::uint16_t prev = 0;
};
// Counts a lookup of a record index, and a hit when the ring holds it.
CacheProbe cache_lookup(std::int16_t index);
// Stores text (at most 255 bytes) for index after a miss; returns the copy.
const char* cache_fill(std::int16_t index, const char* text, const CacheProbe& miss);

// Field access for tests and the ring itself.
std::int16_t cache_entry_index(std::uint16_t offset);
std::uint16_t cache_entry_next(std::uint16_t offset);

// Frees the block so a test starts without one; the program never frees it.
void cache_discard();

}  // namespace strbank::store
