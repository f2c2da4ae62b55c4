// One process of the stress test. It works on one table until its time is up,
// either through the real program (cli mode: list, modify with the answers on
// standard input, add) or through the library (lib mode: table_write,
// table_read on slots 0 and 1, table_append_blank), and logs every outcome:
//
//   W <record> <start> <end> <text>
//                       a write that was reported done, begun and ended at
//                       these times (microseconds of a clock all processes share)
//   F <record> <text>   a write that was reported failed (the file must not hold it)
//   A <num> / a <num>   an add reported done / reported failed
//   X <what>            a silent failure or a bad text seen: the test fails on it
//   S <operations> <conflicts retried> <conflicts given up> <failures reported> <long holds>
//
// Usage: strbank_stress_worker cli|lib WRITER SEED SECONDS DIR TABLE LOG [STRBANK]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "share/forwarding_os.h"
#include "store/table.h"
#include "stress_text.h"
#include "support/process.h"

namespace {

using strbank::stress::make_text;
using strbank::stress::parse_text;

// The program's console stream ends its lines with CR LF on Windows.
#ifdef _WIN32
const std::string eol = "\r\n";
#else
const std::string eol = "\n";
#endif

// Forwards to the real system and counts the sharing conflicts that sh_open met:
// a refusal followed by a successful attempt is a conflict retried.
class CountingOs : public strbank::os::ForwardingOs {
  public:
    long refusals = 0;
    long conflicts_retried = 0;
    bool refused_since_last_success = false;

    strbank::os::OpenResult open(const strbank::os::OpenRequest& request) override {
        auto result = inner().open(request);
        if (result.status == strbank::os::OpenStatus::access_denied) {
            ++refusals;
            refused_since_last_success = true;
        } else if (result.status == strbank::os::OpenStatus::ok && refused_since_last_success) {
            ++conflicts_retried;
            refused_since_last_success = false;
        }
        return result;
    }
    // A failing operation ends whatever conflict its open met.
    void forget_refusals() { refused_since_last_success = false; }
};

// A clock that all processes share (monotonic on Linux, the performance
// counter on Windows), in microseconds.
long long now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keeps the table well below the 32768 records that numbers address.
constexpr int most_records = 20000;

struct Worker {
    int writer = 0;
    std::mt19937 random;
    std::ofstream log;
    long operations = 0;
    long sequence = 0;
    long failures_reported = 0;
    long holds = 0;  // times this worker held the table beyond the others' retries
    int known_count = strbank::stress::initial_records;  // only ever grows

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::string next_text(int record) {
        std::string filler;
        for (int n = pick(0, 60); n > 0; --n)
            filler +=
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "[pick(0, 62)];
        return make_text(writer, ++sequence, record, filler);
    }

    // A text read from record: blank, or a whole text written for that record.
    void check_seen(int record, const std::string& text, const char* how) {
        if (text.empty())
            return;
        auto fields = parse_text(text);
        if (!fields || fields->record != record)
            log << "X " << how << " record " << record << " holds a torn or foreign text: " << text
                << "\n";
    }
};

// ---- through the program --------------------------------------------------

// The texts of the "String #n: "..."" lines of an output, in order.
std::vector<std::pair<int, std::string>> shown_records(const std::string& output) {
    std::vector<std::pair<int, std::string>> shown;
    const std::string mark = "String #";
    for (std::size_t at = output.find(mark); at != std::string::npos;
         at = output.find(mark, at + 1)) {
        int number = 0;
        if (std::sscanf(output.c_str() + at, "String #%d: ", &number) != 1)
            continue;
        std::size_t open = output.find('"', at);
        std::size_t close = open == std::string::npos ? open : output.find('"', open + 1);
        if (close == std::string::npos)
            continue;
        shown.emplace_back(number, output.substr(open + 1, close - open - 1));
    }
    return shown;
}

void note_count(Worker& w, const std::string& output) {
    int count = 0;
    std::size_t colon = output.find(": ");
    if (colon != std::string::npos &&
        std::sscanf(output.c_str() + colon, ": %d strings", &count) == 1)
        if (count > w.known_count)
            w.known_count = count;
}

// A run that did not end normally must have said so: exit 255 and a message.
// Every failure here is a sharing conflict that outlasted the retries of
// about half a second; one that comes sooner was no conflict at all.
constexpr auto shortest_give_up = std::chrono::milliseconds(250);

void check_gave_up_late(Worker& w, std::chrono::steady_clock::time_point start,
                        const std::string& what) {
    auto took = std::chrono::steady_clock::now() - start;
    if (took < shortest_give_up)
        w.log << "X " << what << " failed after only "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms, not after the retries\n";
}

bool reported_failure(Worker& w, const strbank::test::RunResult& run, const std::string& what,
                      std::chrono::steady_clock::time_point start) {
    if (run.exit_code == 255 && run.output.find("Couldn't ") != std::string::npos) {
        ++w.failures_reported;
        check_gave_up_late(w, start, what);
        return true;
    }
    w.log << "X " << what << " ended with exit code " << run.exit_code
          << " and output: " << run.output << "\n";
    return false;
}

void run_cli(Worker& w, const std::string& program, const std::string& dir,
             const std::string& table, std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
        ++w.operations;
        const auto start = std::chrono::steady_clock::now();
        int op = w.pick(0, 9);
        if (op < 4) {  // list one to three records
            std::vector<std::string> args{table};
            std::vector<int> numbers;
            for (int n = w.pick(1, 3); n > 0; --n) {
                numbers.push_back(w.pick(1, w.known_count));
                args.push_back("-L" + std::to_string(numbers.back()));
            }
            auto run = strbank::test::run(program, args, std::nullopt, dir);
            if (run.exit_code != 0) {
                reported_failure(w, run, "list", start);
                continue;
            }
            note_count(w, run.output);
            auto shown = shown_records(run.output);
            if (shown.size() != numbers.size()) {
                w.log << "X list showed " << shown.size() << " of " << numbers.size()
                      << " records: " << run.output << "\n";
                continue;
            }
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (shown[i].first != numbers[i])
                    w.log << "X list showed record " << shown[i].first << " for " << numbers[i]
                          << "\n";
                w.check_seen(numbers[i], shown[i].second, "list");
            }
        } else if (op < 8) {  // modify one record, answering yes
            int number = w.pick(1, w.known_count);
            std::string text = w.next_text(number);
            long long begun = now_us();
            auto run = strbank::test::run(program, {table, "-M" + std::to_string(number)},
                                          text + "\ny\n", dir);
            long long end = now_us();
            // Another writer changed the record between its read and this
            // write: refused at once, nothing written.
            if (run.exit_code == 255 &&
                run.output.find("String #" + std::to_string(number) +
                                " changed meanwhile; not updated" + eol) != std::string::npos) {
                w.log << "F " << number << " " << text << "\n";
                continue;
            }
            if (run.exit_code != 0) {
                reported_failure(w, run, "modify", start);
                w.log << "F " << number << " " << text << "\n";
                continue;
            }
            note_count(w, run.output);
            auto shown = shown_records(run.output);
            if (!shown.empty())
                w.check_seen(number, shown.front().second, "modify");
            if (run.output.find("Updated string #" + std::to_string(number) + eol) ==
                std::string::npos) {
                w.log << "X modify of " << number << " exited 0 without an update: " << run.output
                      << "\n";
                w.log << "F " << number << " " << text << "\n";
                continue;
            }
            w.log << "W " << number << " " << begun << " " << end << " " << text << "\n";
        } else {  // add a few blank records
            if (w.known_count > most_records)
                continue;
            int num = w.pick(1, 3);
            auto run =
                strbank::test::run(program, {table, "-A" + std::to_string(num)}, std::nullopt, dir);
            if (run.exit_code != 0) {
                if (reported_failure(w, run, "add", start))
                    w.log << "a " << num << "\n";
                continue;
            }
            note_count(w, run.output);
            if (run.output.find(": Added " + std::to_string(num) + " blank entries" + eol) ==
                std::string::npos) {
                w.log << "X add exited 0 without the message: " << run.output << "\n";
                continue;
            }
            w.known_count += num;
            w.log << "A " << num << "\n";
        }
    }
}

// ---- through the library --------------------------------------------------

void run_lib(Worker& w, CountingOs& counting, const std::string& table,
             std::chrono::steady_clock::time_point deadline, long& gave_up) {
    using namespace std::chrono;
    bool main_bound = false, cached_bound = false;
    auto next_hold = steady_clock::now() + milliseconds(w.pick(500, 3000));
    auto start = steady_clock::now();
    auto failed = [&] {
        ++gave_up;
        ++w.failures_reported;
        counting.forget_refusals();
        check_gave_up_late(w, start, "a library call");
    };
    while (steady_clock::now() < deadline) {
        ++w.operations;
        start = steady_clock::now();
        if (!main_bound) {
            main_bound = table_open(1, nullptr, table.c_str(), 1) == 0;
            if (!main_bound)
                failed();
            continue;
        }
        if (!cached_bound) {  // slot 0 reads only (deny-write) and caches
            cached_bound = table_open(0, nullptr, table.c_str(), 0) == 0;
            if (!cached_bound)
                failed();
            continue;
        }
        if (steady_clock::now() >= next_hold) {
            // Now and then hold the table (deny-all, kept open) for longer than
            // the others' retries last, so that some of them must give up.
            if (table_open(-2, nullptr, table.c_str(), 1) == 0) {
                ++w.holds;
                auto until = steady_clock::now() + milliseconds(w.pick(600, 900));
                while (steady_clock::now() < until) {
                    int number = w.pick(1, std::max<int>(1, table_count(2)));
                    const char* text = table_read(2, static_cast<std::int16_t>(number));
                    if (text == table_empty_text)
                        w.log << "X a read through the slot kept open failed\n";
                    else
                        w.check_seen(number, text, "table_read(2)");
                    std::this_thread::sleep_for(milliseconds(20));
                }
                table_open(2, nullptr, nullptr, 0);
            } else {
                failed();
            }
            next_hold = steady_clock::now() + milliseconds(w.pick(1500, 4000));
            continue;
        }
        if (table_count(1) > w.known_count)
            w.known_count = table_count(1);
        // Mostly writes and reads; few adds, so the table stays small in long runs.
        int op = w.pick(0, 99);
        if (op < 25 || (op < 45 && table_count(0) < 1)) {
            int number = w.pick(1, w.known_count);
            const char* text = table_read(1, static_cast<std::int16_t>(number));
            if (text == table_empty_text)
                failed();
            else
                w.check_seen(number, text, "table_read(1)");
        } else if (op < 45) {
            int number = w.pick(1, table_count(0));
            const char* text = table_read(0, static_cast<std::int16_t>(number));
            if (text == table_empty_text)
                failed();
            else
                w.check_seen(number, text, "table_read(0)");
        } else if (op < 98) {
            int number = w.pick(1, w.known_count);
            std::string text = w.next_text(number);
            long long begun = now_us();
            if (table_write(1, static_cast<std::int16_t>(number), text.c_str()) == 0) {
                w.log << "W " << number << " " << begun << " " << now_us() << " " << text << "\n";
            } else {
                failed();
                w.log << "F " << number << " " << text << "\n";
            }
        } else {
            if (w.known_count > most_records)
                continue;
            int num = w.pick(1, 3);
            if (table_append_blank(1, static_cast<std::int16_t>(num)) == 0) {
                w.log << "A " << num << "\n";
                w.known_count = table_count(1);
            } else {
                failed();
                w.log << "a " << num << "\n";
            }
        }
    }
    table_close_all();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr,
                     "usage: strbank_stress_worker cli|lib WRITER SEED SECONDS DIR TABLE LOG "
                     "[STRBANK]\n");
        return 2;
    }
    const std::string mode = argv[1];
    Worker w;
    w.writer = std::atoi(argv[2]);
    w.random.seed(static_cast<std::mt19937::result_type>(std::strtoul(argv[3], nullptr, 10)));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[4]) * 1000L);
    const std::string dir = argv[5], table = argv[6];
    // Binary: the test splits the log on "\n" alone, also on Windows.
    w.log.open(argv[7], std::ios::trunc | std::ios::binary);
    if (!w.log)
        return 2;

    long retried = 0, gave_up = 0;
    if (mode == "cli" && argc > 8) {
        run_cli(w, argv[8], dir, table, deadline);
    } else if (mode == "lib") {
        CountingOs counting;
        strbank::os::install(&counting);
        std::filesystem::current_path(dir);
        run_lib(w, counting, table, deadline, gave_up);
        strbank::os::install(nullptr);
        retried = counting.conflicts_retried;
    } else {
        return 2;
    }
    if (mode == "cli")
        gave_up = w.failures_reported;
    w.log << "S " << w.operations << " " << retried << " " << gave_up << " " << w.failures_reported
          << " " << w.holds << "\n";
    w.log.close();
    std::printf("%s worker %d: %ld operations\n", mode.c_str(), w.writer, w.operations);
    return w.log ? 0 : 1;
}
