// Many processes on one table at once: half of them through the program, half
// through the library, each for a bounded, seeded time. Afterwards every
// record must be blank or one whole text that some writer was told it wrote
// there, and the last of those writes in time; the count must equal the
// records added, and every failure met must have been a reported one.
//
// STRBANK_STRESS_SECONDS sets the duration (default 10), STRBANK_STRESS_SEED
// the seed (default 1; the workers use seed + their number).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stress/stress_text.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

using stress::initial_records;
using stress::record_length;

// An unset or empty variable gives the fallback. Text that does not start with a number gives 0
// through atol, not the fallback.
long setting(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atol(value) : fallback;
}

// When a write reported done began and ended, on a clock all processes share.
struct Write {
    // Two writes have a known order only if one starts after the other has ended; overlapping ones
    // may have landed either way round.
    long long start = 0, end = 0;
};

// Serves twice: once per worker for what its log file says, and once for the sum over all workers,
// against which the final table is checked.
struct Log {
    std::map<int, std::map<std::string, Write>> written;  // record -> texts reported written
    std::set<std::string> failed;                         // texts reported not written
    long added = 0, add_failures = 0, writes = 0, write_failures = 0;
    long operations = 0, retried = 0, gave_up = 0, failures_reported = 0, holds = 0;
    // Set only by a complete S line. The test asks it of each worker's own log; in the merged log
    // it stays false.
    bool summary = false;
    // Lines that cannot be parsed land here too, and each entry becomes a test failure.
    std::vector<std::string> silent;  // X lines
};

// Adds to log rather than resetting it, so the caller passes a fresh one per file. The first
// character of a line selects its kind, and the fields start at the third.
void read_log(const std::string& path, Log& log) {
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        // A kind letter with nothing after it is skipped too, so even a line without fields needs
        // a second character to count.
        if (line.size() < 2)
            continue;
        std::string rest = line.substr(2);
        switch (line[0]) {
            case 'W':
            case 'F': {
                int record = 0, used = 0;
                Write write;
                // %n is not counted in sscanf's result, hence 3 for W and 1 for F. It stores where
                // the text begins: for "5 100 120 w03 ..." used becomes 10, the offset of "w03".
                // The text itself contains blanks, so it is cut out by offset and not scanned with
                // %s.
                if (line[0] == 'W' ? std::sscanf(rest.c_str(), "%d %lld %lld %n", &record,
                                                 &write.start, &write.end, &used) != 3
                                   : std::sscanf(rest.c_str(), "%d %n", &record, &used) != 1) {
                    log.silent.push_back("unreadable log line: " + line);
                    break;
                }
                std::string text = rest.substr(static_cast<std::size_t>(used));
                if (line[0] == 'W') {
                    log.written[record][text] = write;
                    ++log.writes;
                } else {
                    log.failed.insert(text);
                    ++log.write_failures;
                }
                break;
            }
            case 'A':
                // An A line carries how many records were added, while an a line stands for a
                // single failed add.
                log.added += std::atol(rest.c_str());
                break;
            case 'a':
                ++log.add_failures;
                break;
            case 'X':
                log.silent.push_back(rest);
                break;
            case 'S': {
                long ops = 0, retried = 0, gave_up = 0, reported = 0, holds = 0;
                // A summary cut short leaves the flag unset, and the test then reports that this
                // worker did not finish its log.
                if (std::sscanf(rest.c_str(), "%ld %ld %ld %ld %ld", &ops, &retried, &gave_up,
                                &reported, &holds) == 5) {
                    log.operations += ops;
                    log.holds += holds;
                    log.retried += retried;
                    log.gave_up += gave_up;
                    log.failures_reported += reported;
                    log.summary = true;
                }
                break;
            }
            default:
                log.silent.push_back("unreadable log line: " + line);
        }
    }
}

// Builds a table of blank records, runs all workers on it together, merges their logs and then
// holds the final bytes against what the logs claim. The file is read only after every worker has
// been waited for, so nothing is still in flight.
TEST(StressTest, ManyWritersThroughProgramAndLibraryLoseNothing) {
    const long seconds = setting("STRBANK_STRESS_SECONDS", 10);
    const long seed = setting("STRBANK_STRESS_SEED", 1);
    constexpr int program_workers = 4, library_workers = 4;

    TempDir dir;
    const std::string table = "stress.tbl";
    // The header is three bytes, two of 0xff and then the record length 100, which fits in one
    // byte. With 16 zeroed records after it the file starts at 1603 bytes.
    std::string bytes = "\xff\xff";
    bytes += static_cast<char>(record_length);
    bytes += std::string(static_cast<std::size_t>(initial_records * record_length), '\0');
    write_file(dir.file(table), bytes);

    // All workers are started before the first is waited for; waiting inside this loop would run
    // them one after another and no conflict could arise.
    std::vector<std::unique_ptr<Child>> workers;
    for (int i = 0; i < program_workers + library_workers; ++i) {
        // The lower indices go through the program and the upper ones through the library. The
        // merge below splits the operation counts by the same rule, so both must change together.
        bool program = i < program_workers;
        std::vector<std::string> args{program ? "cli" : "lib",
                                      std::to_string(i),
                                      std::to_string(seed + i),
                                      std::to_string(seconds),
                                      dir.path().string(),
                                      table,
                                      dir.file("worker" + std::to_string(i) + ".log")};
        if (program)
            args.push_back(STRBANK_EXE);
        workers.push_back(std::make_unique<Child>(STRBANK_STRESS_WORKER, args));
    }
    for (auto& worker : workers) {
        worker->close_input();
        // EXPECT and not ASSERT, so that one failed worker does not stop the others from being
        // waited for and their logs from being read.
        EXPECT_EQ(worker->wait(), 0);
    }

    Log log;
    long program_runs = 0, library_calls = 0;
    for (int i = 0; i < program_workers + library_workers; ++i) {
        Log one;
        read_log(dir.file("worker" + std::to_string(i) + ".log"), one);
        EXPECT_TRUE(one.summary) << "worker " << i << " did not finish its log";
        // Merged by record number, so a record's entry ends up with the texts of all workers that
        // wrote to it.
        for (auto& [record, texts] : one.written)
            log.written[record].insert(texts.begin(), texts.end());
        log.failed.insert(one.failed.begin(), one.failed.end());
        log.added += one.added;
        log.add_failures += one.add_failures;
        log.writes += one.writes;
        log.write_failures += one.write_failures;
        log.operations += one.operations;
        (i < program_workers ? program_runs : library_calls) += one.operations;
        log.retried += one.retried;
        log.gave_up += one.gave_up;
        log.failures_reported += one.failures_reported;
        log.holds += one.holds;
        for (auto& s : one.silent) log.silent.push_back("worker " + std::to_string(i) + ": " + s);
    }
    for (const auto& s : log.silent) ADD_FAILURE() << s;

    const std::string after = read_file(dir.file(table));
    // This must end the test on failure: the sizes below subtract 3 from an unsigned number, which
    // would wrap around for a shorter file.
    ASSERT_GE(after.size(), 3u);
    ASSERT_EQ(after.substr(0, 3), bytes.substr(0, 3)) << "the header changed";
    EXPECT_EQ((after.size() - 3) % record_length, 0u) << "the file ends in a partial record";
    const long count = static_cast<long>((after.size() - 3) / record_length);
    EXPECT_EQ(count, initial_records + log.added) << "the count is not the records added";

    long blank = 0, holding = 0;
    for (long r = 1; r <= count; ++r) {
        // Records count from 1 and follow the header directly: record 1 starts at byte 3, record 2
        // at byte 103.
        std::string rec =
            after.substr(static_cast<std::size_t>(3 + (r - 1) * record_length), record_length);
        // A record without a zero byte is text over its full length, since find then gives npos
        // and substr takes everything.
        std::string text = rec.substr(0, rec.find('\0'));
        // After the first zero only zeros may follow. Anything else would be the rest of a longer
        // text under a shorter one, or parts of two writes.
        if (rec.find_first_not_of('\0', text.size()) != std::string::npos) {
            ADD_FAILURE() << "record " << r << " is mixed: bytes after its text";
            continue;
        }
        auto wrote = log.written.find(static_cast<int>(r));
        if (text.empty()) {
            ++blank;
            // A write reported done must leave some text behind, its own or a later one, so a
            // blank record is right only if no log claims a write to it.
            if (wrote != log.written.end())
                ADD_FAILURE() << "record " << r << " is blank, but " << wrote->second.size()
                              << " writes to it were reported done";
            continue;
        }
        // A text must pass three tests in turn: no log reports it failed, some log reports it done
        // for this very record, and no write known to be later is missing.
        ++holding;
        if (log.failed.count(text))
            ADD_FAILURE() << "record " << r << " holds a write reported failed: " << text;
        else if (wrote == log.written.end() || !wrote->second.count(text))
            ADD_FAILURE() << "record " << r << " holds a text no one wrote there: " << text;
        else {
            // The text that stayed must be the last write: a write reported done
            // that began after it had ended was lost.
            const Write& kept = wrote->second.at(text);
            // If the kept write ended at 120, one that began at 130 should have replaced it and
            // counts as lost. One that began at 110 overlapped it, so either may stay and nothing
            // is reported.
            for (const auto& [other, when] : wrote->second)
                if (when.start > kept.end)
                    ADD_FAILURE() << "record " << r
                                  << " lost a later write reported done: " << other << " (it holds "
                                  << text << ")";
        }
    }

    std::printf(
        "stress: %d processes (%d through the program, %d through the library), %ld s, seed %ld\n"
        "stress: %ld operations (%ld runs of the program, %ld library calls), %ld writes done, %ld "
        "writes failed (reported), %ld records added "
        "(%ld adds failed, reported)\n"
        "stress: %ld conflicts retried (library side), %ld conflicts that gave up (all reported), "
        "%ld times a process held the table past the retries\n"
        "stress: %ld records at the end, %ld holding a text, %ld blank\n",
        program_workers + library_workers, program_workers, library_workers, seconds, seed,
        log.operations, program_runs, library_calls, log.writes, log.write_failures, log.added,
        log.add_failures, log.retried, log.gave_up, log.holds, count, holding, blank);
    // Without these two checks a run in which one side did no operation at all could pass, as the
    // checks above would find nothing to object to.
    EXPECT_GT(program_runs, 0);
    EXPECT_GT(library_calls, 0);
}

}  // namespace
}  // namespace strbank::test
