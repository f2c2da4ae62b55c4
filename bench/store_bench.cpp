// The store where its work lies: slot-0 cache hits and misses, a read that
// reopens the file, a write in place and a long append, each beside the bare
// open, pread or pwrite and close that does the same file work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "raw_io.h"
#include "store/table.h"

namespace {

using strbank::bench::ScratchDir;

constexpr int record_length = 100;
constexpr std::int64_t header_size = 3;

// Distinct reads of records holding texts of this length that fill the
// 4096-byte ring without wrapping; blank records make the longest chain.
int full_ring_entries(int text_length) {
    return 4092 / (text_length + 5);
}
// More distinct records than any ring holds, read in turn, so every read misses.
constexpr int miss_records = 2048;

std::int64_t record_offset(int index) {
    return header_size + static_cast<std::int64_t>(index) * record_length;
}

std::int16_t number_of(int index) {
    return static_cast<std::int16_t>(index + 1);
}

bool bind(benchmark::State& state, std::int16_t slot, const std::string& path,
          std::int16_t create) {
    if (table_open(slot, nullptr, path.c_str(), create) == 0)
        return true;
    state.SkipWithError(("table_open failed on " + path).c_str());
    return false;
}

void unbind(std::int16_t slot) {
    table_open(slot, nullptr, nullptr, 0);
}

// Every benchmark below must be what its name says; the CSV report takes no
// counters that only some benchmarks have, so a wrong one is skipped instead.
void expect_hits(benchmark::State& state, double hits_before) {
    if (cache_hits - hits_before != static_cast<double>(state.iterations())) {
        state.SkipWithError("some reads missed the cache");
    }
}

void expect_misses(benchmark::State& state) {
    if (cache_hits != 0)
        state.SkipWithError("some reads hit the cache");
}

// A hit on the only entry of the ring.
void BM_CacheHitEmptyRing(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, 1, "a record of ordinary length");
    if (!bind(state, 0, path, 0))
        return;
    benchmark::DoNotOptimize(table_read(0, 1));
    const double hits_before = cache_hits;
    for (auto _ : state) benchmark::DoNotOptimize(table_read(0, 1));
    expect_hits(state, hits_before);
    unbind(0);
}
BENCHMARK(BM_CacheHitEmptyRing);

std::string text_of_length(benchmark::State& state) {
    return std::string(static_cast<std::size_t>(state.range(0)), 't');
}

// Fills the ring of slot 0 with the first records of its table.
void fill_ring(int entries) {
    for (int i = 0; i < entries; ++i) benchmark::DoNotOptimize(table_read(0, number_of(i)));
}

// A hit on the newest entry of a full ring, the last that a walk along the
// chain would reach: a hit costs the same however full the ring is.
// The argument is the length of the texts; blank records give 818 entries.
void BM_CacheHitFullRing(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    const auto text = text_of_length(state);
    const int entries = full_ring_entries(static_cast<int>(text.size()));
    strbank::bench::write_table(path, record_length, entries, text);
    if (!bind(state, 0, path, 0))
        return;
    fill_ring(entries);
    const auto newest = number_of(entries - 1);
    const double hits_before = cache_hits;
    for (auto _ : state) benchmark::DoNotOptimize(table_read(0, newest));
    expect_hits(state, hits_before);
    unbind(0);
}
BENCHMARK(BM_CacheHitFullRing)->Arg(0)->Arg(27)->Arg(99);

// Every read of slot 0 misses a full ring: it opens the file through the
// sharing layer, reads one record, closes and fills the ring, dropping its
// oldest entries.
void BM_CacheMiss(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    const auto text = text_of_length(state);
    const int entries = full_ring_entries(static_cast<int>(text.size()));
    strbank::bench::write_table(path, record_length, miss_records, text);
    if (!bind(state, 0, path, 0))
        return;
    fill_ring(entries);
    int index = entries;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table_read(0, number_of(index)));
        index = (index + 1) % miss_records;
    }
    expect_misses(state);
    unbind(0);
}
BENCHMARK(BM_CacheMiss)->Arg(0)->Arg(27)->Arg(99);

// The editor's read: slot 1 has no cache, so each read opens, reads and closes.
void BM_ReadUncached(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, miss_records, "");
    if (!bind(state, 1, path, 1))
        return;
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table_read(1, number_of(index)));
        index = (index + 1) % miss_records;
    }
    unbind(1);
}
BENCHMARK(BM_ReadUncached);

// The floor for a miss: the same record with a bare open, pread and close.
void BM_BareOpenPreadClose(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, miss_records, "");
    unsigned char buffer[record_length];
    int index = 0;
    for (auto _ : state) {
        if (strbank::bench::bare_read(path.c_str(), buffer, sizeof buffer, record_offset(index)) !=
            record_length) {
            state.SkipWithError("bare read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
        index = (index + 1) % miss_records;
    }
}
BENCHMARK(BM_BareOpenPreadClose);

constexpr int write_records = 64;

void BM_TableWriteInPlace(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, write_records, "old text");
    if (!bind(state, 1, path, 1))
        return;
    int index = 0;
    for (auto _ : state) {
        if (table_write(1, number_of(index), "a replacement text") != 0) {
            state.SkipWithError("table_write failed");
            break;
        }
        index = (index + 1) % write_records;
    }
    unbind(1);
}
BENCHMARK(BM_TableWriteInPlace);

void BM_BareOpenPwriteClose(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, write_records, "old text");
    unsigned char record[record_length] = "a replacement text";
    int index = 0;
    for (auto _ : state) {
        if (strbank::bench::bare_write(path.c_str(), record, sizeof record, record_offset(index)) !=
            record_length) {
            state.SkipWithError("bare write failed");
            break;
        }
        index = (index + 1) % write_records;
    }
}
BENCHMARK(BM_BareOpenPwriteClose);

// 32767 blank records on an empty table of record length 100: 3,276,700 bytes.
constexpr std::int16_t append_count = 32767;
constexpr std::int64_t append_bytes = std::int64_t{append_count} * record_length;

// Empties the table between iterations; the store recounts on its next open.
template <typename Append>
void run_append(benchmark::State& state, Append append) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, 0, "");
    if (!bind(state, 1, path, 1))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        strbank::bench::resize_file(path, header_size);
        state.ResumeTiming();
        append(path);
    }
    if (strbank::bench::file_length(path) != header_size + append_bytes) {
        state.SkipWithError("the table does not hold the appended records");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * append_bytes);
    unbind(1);
}

void BM_AppendBlank32767(benchmark::State& state) {
    run_append(state, [](const std::string&) { table_append_blank(1, append_count); });
}
BENCHMARK(BM_AppendBlank32767)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same records through table_write of the last number, which writes
// that record alone at its offset: the records before it are a hole that
// reads as blank, the path set and the slot interface's appends take.
void BM_WriteLastOf32767(benchmark::State& state) {
    run_append(state, [](const std::string&) { table_write(1, append_count, ""); });
}
BENCHMARK(BM_WriteLastOf32767)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same zero bytes in one bare pwrite.
void BM_BareWrite3276700(benchmark::State& state) {
    const std::vector<unsigned char> zeros(static_cast<std::size_t>(append_bytes), 0);
    run_append(state, [&zeros](const std::string& path) {
        strbank::bench::bare_write(path.c_str(), zeros.data(), zeros.size(), header_size);
    });
}
BENCHMARK(BM_BareWrite3276700)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
