// The slot-0 lookup cache and its hit statistics.
#include "store/cache.h"

#include <cstdlib>
#include <cstring>

#include "store/table.h"

double cache_lookups = 0;
double cache_hits = 0;
std::int16_t cache_head = 0;
unsigned char* lookup_cache = nullptr;

namespace strbank::store {
namespace {

constexpr std::int16_t terminator_index = -1;
constexpr std::uint16_t terminator_next = 0xFFFF;
// Index and next offset in front of the text.
constexpr int entry_header = 4;
constexpr int terminator_size = 4;

// Where the ring holds each record index, as offset + 1 (0: not known), so
// that no lookup walks the chain. Kept exact: set by every fill, cleared for
// every entry the chain drops.
constexpr std::size_t index_count = 32768;
std::uint16_t entry_hint[index_count];

// The terminator's offset and the newest entry's, kept with the chain: what a
// walk from cache_head would end at, which the fill after a miss needs.
std::uint16_t terminator_at = 0;
std::uint16_t newest_at = 0;

void forget_hints() {
    std::memset(entry_hint, 0, sizeof entry_hint);
}

unsigned char* allocate_from_heap(std::size_t size) {
    return static_cast<unsigned char*>(std::malloc(size));
}

void put16(std::uint16_t offset, std::uint16_t value) {
    std::memcpy(lookup_cache + offset, &value, sizeof value);
}

void put_entry(std::uint16_t offset, std::int16_t index, std::uint16_t next) {
    put16(offset, static_cast<std::uint16_t>(index));
    put16(static_cast<std::uint16_t>(offset + 2), next);
}

const char* text_at(std::uint16_t offset) {
    return reinterpret_cast<const char*>(lookup_cache + offset + entry_header);
}

}  // namespace

unsigned char* (*cache_allocate)(std::size_t size) = allocate_from_heap;

std::int16_t cache_entry_index(std::uint16_t offset) {
    std::uint16_t value;
    std::memcpy(&value, lookup_cache + offset, sizeof value);
    return static_cast<std::int16_t>(value);
}

std::uint16_t cache_entry_next(std::uint16_t offset) {
    std::uint16_t value;
    std::memcpy(&value, lookup_cache + offset + 2, sizeof value);
    return value;
}

namespace {

// The chain drops the entry at offset: its index is no longer held there.
void drop_hint(std::uint16_t offset) {
    std::int16_t index = cache_entry_index(offset);
    if (index >= 0 && entry_hint[index] == offset + 1)
        entry_hint[index] = 0;
}

}  // namespace

void cache_empty() {
    if (lookup_cache == nullptr)
        return;
    for (auto at = static_cast<std::uint16_t>(cache_head);
         cache_entry_index(at) != terminator_index; at = cache_entry_next(at)) {
        drop_hint(at);
    }
    put_entry(0, terminator_index, terminator_next);
    cache_head = 0;
    terminator_at = newest_at = 0;
}

void cache_reset() {
    if (lookup_cache == nullptr) {
        lookup_cache = cache_allocate(cache_size);
        if (lookup_cache == nullptr)
            return;
        // A new block holds no chain to walk yet.
        forget_hints();
        put_entry(0, terminator_index, terminator_next);
        cache_head = 0;
        terminator_at = newest_at = 0;
    }
    cache_empty();
    cache_lookups = 0;
    cache_hits = 0;
}

void cache_discard() {
    std::free(lookup_cache);
    lookup_cache = nullptr;
    forget_hints();
    cache_head = 0;
    terminator_at = newest_at = 0;
    cache_lookups = 0;
    cache_hits = 0;
}

CacheProbe cache_lookup(std::int16_t index) {
    cache_lookups += 1;
    CacheProbe probe;
    if (index >= 0 && entry_hint[index] != 0) {
        cache_hits += 1;
        probe.text = text_at(static_cast<std::uint16_t>(entry_hint[index] - 1));
        return probe;
    }
    // The index table holds every entry of the chain, so this is a miss; the
    // walk along the chain would end at the terminator, just after the newest
    // entry (or at cache_head when the chain is empty).
    probe.cur = terminator_at;
    probe.prev = static_cast<std::uint16_t>(cache_head) == terminator_at
                     ? static_cast<std::uint16_t>(cache_head)
                     : newest_at;
    return probe;
}

const char* cache_fill(std::int16_t index, const char* text, const CacheProbe& miss) {
    std::size_t length = std::strlen(text);
    // Offsets stay below 4096 + 264, so int holds every sum without care.
    int cur = miss.cur;
    int end = cur + static_cast<int>(length) + entry_header + 1;
    // cache_head is compared both ways: signed against the write position,
    // unsigned against the end of what the new entry and terminator cover.
    auto head_unsigned = [] { return int{static_cast<std::uint16_t>(cache_head)}; };
    auto advance_head = [] {
        drop_hint(static_cast<std::uint16_t>(cache_head));
        cache_head =
            static_cast<std::int16_t>(cache_entry_next(static_cast<std::uint16_t>(cache_head)));
    };
    if (end + terminator_size > static_cast<int>(cache_size)) {
        // No room before the end of the block: wrap to offset 0, dropping the
        // entries beyond the old write position and those the new one covers.
        put16(static_cast<std::uint16_t>(miss.prev + 2), 0);
        end = static_cast<int>(length) + entry_header + 1;
        while (cache_head > cur || end + terminator_size > head_unsigned()) advance_head();
        cur = 0;
    } else {
        // Once the chain has wrapped, its oldest entries lie ahead of cur.
        while (cache_head > cur && end + terminator_size > head_unsigned()) advance_head();
    }
    auto at = static_cast<std::uint16_t>(cur);
    put_entry(at, index, static_cast<std::uint16_t>(end));
    if (index >= 0)
        entry_hint[index] = static_cast<std::uint16_t>(at + 1);
    std::memcpy(lookup_cache + cur + entry_header, text, length + 1);
    put_entry(static_cast<std::uint16_t>(end), terminator_index, terminator_next);
    newest_at = at;
    terminator_at = static_cast<std::uint16_t>(end);
    return text_at(at);
}

}  // namespace strbank::store

std::int16_t cache_hit_percent() {
    if (cache_lookups < 1)
        return 0;
    return static_cast<std::int16_t>(cache_hits * 100.0f / cache_lookups);
}
