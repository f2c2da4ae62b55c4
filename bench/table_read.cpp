// The C++ side of the Python package's figure: TableFile::open and read_all
// of one table, timed in the process over many rounds, so that starting a
// program is not counted (the Python side times the same inside its
// interpreter). Prints the median of the rounds in milliseconds.
//
//   strbank_bench_table_read TABLE ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "table/table_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: strbank_bench_table_read TABLE ROUNDS\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[2]));
    std::vector<double> times;
    std::size_t sink = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto began = std::chrono::steady_clock::now();
        auto table = strbank::TableFile::open(argv[1], strbank::Access::read);
        const strbank::TableContents contents = table.read_all();
        table.close();
        const auto ended = std::chrono::steady_clock::now();
        sink += contents.records.size();
        times.push_back(std::chrono::duration<double, std::milli>(ended - began).count());
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    std::printf("%.4f %zu\n", times[static_cast<std::size_t>(rounds / 2)],
                sink / static_cast<std::size_t>(rounds));
    return 0;
}
