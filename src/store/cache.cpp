// The slot-0 lookup cache and its hit statistics.
#include "store/cache.h"

#include <cstdlib>
#include <cstring>

#include "store/layout.h"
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
constexpr std::size_t index_count = strbank::store::max_records;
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

// How the ring keeps its texts, and why an index stands beside it.
//
// The 4096-byte block is the cache: a returned text lies in it and stays
// valid until the next call into the store, and what it holds and drops is
// fixed by its bytes (one 255-byte text pushes out as much as 52 empty ones),
// which callers see as hits and misses. The chain through it is singly
// linked, oldest first, so finding an index by the chain alone costs a walk:
// up to 818 links for a hit, all of them for every miss, a miss then costing
// more than the file access it saves. entry_hint, one 16-bit offset per
// possible record index (32768 of them, 64 KiB of static memory, no second
// heap block), answers a lookup with one load; terminator_at and newest_at
// answer where such a walk would have ended. The index only says where; the
// ring alone decides what is held, so the index must stay exact: each fill
// sets one hint and each entry the head passes over clears its own.
//
// Room is made only by moving cache_head forward, so the chain stays one run
// from oldest to newest and every offset the head takes is an entry's. Two
// questions decide each step:
// - cache_head > cur, signed: has the chain wrapped so that its oldest entries
//   lie ahead of the write position? If not, the bytes from cur on hold
//   nothing live (only what an earlier wrap left behind) and nothing drops.
// - end + 4 > cache_head, unsigned: do the new entry and its terminator reach
//   the oldest entry? Only the entries they overlap are dropped.
// Without a wrap both must hold. On a wrap every entry beyond the old write
// position drops first, because it is older than the ones at offset 0 that
// the new entry covers and entries leave only from the front; then those the
// new entry overlaps. Real offsets stay below 4096 + 264, where both readings
// agree. They differ only for 0xFFFF, the next field of a terminator: read
// signed it is -1, ahead of no write position, and unsigned 65535, beyond any
// end, so a head that ever took it would stop both loops rather than lead
// them out of the block. That never happens: on a wrap the newest old entry
// lies within 524 bytes of the end, far beyond the at most 264 bytes the new
// entry and its terminator cover from 0, so the head stops there at the latest.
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
