// Several writers at once, each a process of its own writing its own record
// over and over: for compare.sh's figures of many writers on one table.
//
//   strbank_bench_writers spawn WRITERS COUNT STRBANK_TEXT TABLE...
//       each writer runs "STRBANK_TEXT set TABLE N TEXT" COUNT times, one
//       after another (writer i on the i-th table, round again when there
//       are fewer, record i + 1); prints the whole run's wall time in ms,
//       the writes a second, the median and 90th percentile of one write's
//       time in ms, and how many writes failed.
//   strbank_bench_writers call WRITERS KEEP TABLE
//       each writer calls strbank_set_record (a wait of 30 s) in a loop as
//       long as the file KEEP exists; prints the writes made and failed.
//   In spawn mode, a COUNT of 0 loops as long as KEEP (the next operand
//   after COUNT) exists instead, and the tables follow it.
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/record_file.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

bool exists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

// One write by strbank-text set: 0 when it exited with 0.
int spawned_set(const char* program, const char* table, int number) {
    const std::string record = std::to_string(number);
    const std::string text = "writer " + record;
    const char* args[] = {program, "set", table, record.c_str(), text.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program, &actions, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int called_set(const char* table, int number) {
    const std::string text = "writer " + std::to_string(number);
    return strbank_set_record(table, number, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size(), nullptr, 0, 0, 30000);
}

// What each writer hands back: its writes and failures, then the COUNT
// times of its writes.
struct Shared {
    long writes;
    long failures;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (std::strcmp(argv[1], "spawn") != 0 && std::strcmp(argv[1], "call") != 0)) {
        std::fprintf(stderr,
                     "usage: strbank_bench_writers spawn WRITERS COUNT [KEEP] "
                     "STRBANK_TEXT TABLE...\n"
                     "       strbank_bench_writers call WRITERS KEEP TABLE\n");
        return 2;
    }
    const bool spawn = std::strcmp(argv[1], "spawn") == 0;
    const int writers = std::max(1, std::atoi(argv[2]));
    int next = 3;
    const long count = spawn ? std::atol(argv[next++]) : 0;
    const char* keep = count == 0 ? argv[next++] : nullptr;
    const char* program = spawn ? argv[next++] : nullptr;
    if (next >= argc) {
        std::fprintf(stderr, "strbank_bench_writers: no table given\n");
        return 2;
    }
    const std::vector<const char*> tables(argv + next, argv + argc);

    // One block per writer, shared with the parent.
    const std::size_t block = sizeof(Shared) + sizeof(double) * static_cast<std::size_t>(count);
    void* memory = ::mmap(nullptr, block * static_cast<std::size_t>(writers),
                          PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    auto shared = [&](int i) {
        return reinterpret_cast<Shared*>(static_cast<char*>(memory) +
                                         block * static_cast<std::size_t>(i));
    };
    auto times_of = [&](int i) {
        return reinterpret_cast<double*>(reinterpret_cast<char*>(shared(i)) + sizeof(Shared));
    };

    const auto start = clock_type::now();
    std::vector<pid_t> children;
    for (int i = 0; i < writers; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            std::perror("fork");
            return 1;
        }
        if (pid == 0) {
            Shared& mine = *shared(i);
            const char* table = tables[static_cast<std::size_t>(i) % tables.size()];
            for (long k = 0; keep ? exists(keep) : k < count; ++k) {
                const auto before = clock_type::now();
                const int done =
                    spawn ? spawned_set(program, table, i + 1) : called_set(table, i + 1);
                if (done != 0)
                    ++mine.failures;
                ++mine.writes;
                if (!keep)
                    times_of(i)[k] =
                        std::chrono::duration<double, std::milli>(clock_type::now() - before)
                            .count();
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    const double wall_ms =
        std::chrono::duration<double, std::milli>(clock_type::now() - start).count();

    long writes = 0, failures = 0;
    std::vector<double> times;
    for (int i = 0; i < writers; ++i) {
        writes += shared(i)->writes;
        failures += shared(i)->failures;
        if (!keep)
            times.insert(times.end(), times_of(i), times_of(i) + count);
    }
    if (keep) {
        std::printf("%ld %ld\n", writes, failures);
        return 0;
    }
    std::sort(times.begin(), times.end());
    auto at = [&](double q) {
        return times[static_cast<std::size_t>(q * static_cast<double>(times.size() - 1))];
    };
    std::printf("%.3f %.1f %.3f %.3f %ld\n", wall_ms,
                static_cast<double>(writes) * 1000.0 / wall_ms, at(0.5), at(0.9), failures);
    return 0;
}
