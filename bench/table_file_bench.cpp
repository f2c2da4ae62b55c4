// The whole-table interface beside what it replaces and what it costs: a
// read of every record in one pass against one table_read per record and
// against a bare open and pread, and a durable replacement against a bare
// write, fsync, rename and directory fsync of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "raw_io.h"
#include "store/table.h"
#include "table/table_file.h"

namespace {

using strbank::bench::ScratchDir;

constexpr int record_length = 100;
constexpr int records = 32767;

void BM_TableFileReadAll(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, records, "a record of ordinary length");
    for (auto _ : state) {
        auto table = strbank::TableFile::open(path, strbank::Access::read);
        benchmark::DoNotOptimize(table.read_all());
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_TableFileReadAll);

// The slot interface reopens the file for every record.
void BM_TableReadEveryRecord(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, records, "a record of ordinary length");
    table_open(1, nullptr, path.c_str(), 0);
    for (auto _ : state) {
        for (int n = 1; n <= records; ++n)
            benchmark::DoNotOptimize(table_read(1, static_cast<std::int16_t>(n)));
    }
    table_open(1, nullptr, nullptr, 0);
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_TableReadEveryRecord)->Unit(benchmark::kMillisecond);

void BM_BareReadWholeFile(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, records, "a record of ordinary length");
    std::string buffer(static_cast<std::size_t>(strbank::bench::file_length(path)), '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(
            strbank::bench::bare_read(path.c_str(), buffer.data(), buffer.size(), 0));
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_BareReadWholeFile);

void BM_TableFileReplace(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, records, "a record of ordinary length");
    const auto contents = strbank::TableFile::open(path, strbank::Access::read).read_all();
    for (auto _ : state) strbank::TableFile::open(path, strbank::Access::write).replace(contents);
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_TableFileReplace)->Unit(benchmark::kMillisecond);

void BM_BareReplace(benchmark::State& state) {
    ScratchDir dir;
    auto path = dir.file("t.tbl");
    strbank::bench::write_table(path, record_length, records, "a record of ordinary length");
    std::string bytes(static_cast<std::size_t>(strbank::bench::file_length(path)), '\0');
    strbank::bench::bare_read(path.c_str(), bytes.data(), bytes.size(), 0);
    for (auto _ : state) strbank::bench::bare_replace(path, dir.file("t.new"), bytes);
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_BareReplace)->Unit(benchmark::kMillisecond);

}  // namespace
