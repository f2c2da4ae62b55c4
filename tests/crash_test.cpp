// Runs of the program killed at the worst moments: in the middle of a large
// add, and at each step of a modify. The table must still open at the first
// attempt (the killed process's hold on it is gone), count only whole
// records, keep every record before the interrupted one, and take the next
// add cleanly over whatever partial record the kill left at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "store/table.h"
#include "support/cli_case.h"
#include "support/process.h"
#include "support/recording_os.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

constexpr std::size_t length = 100;
const std::vector<std::string> texts{"one", "two", "three", "four", "five"};

std::string record_of(const std::string& bytes, std::size_t number) {
    std::string rec = bytes.substr(3 + (number - 1) * length, length);
    return rec.substr(0, rec.find('\0'));
}

// Under Wine the handle of a terminated process is signalled while its last
// write may still be landing in the file; wait until the length holds still.
// (A process killed on Linux or Windows has no write in flight once reaped.)
void settle_file(const std::string& path) {
#ifdef _WIN32
    auto last = std::filesystem::file_size(path);
    for (int still = 0; still < 5;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto now = std::filesystem::file_size(path);
        still = now == last ? still + 1 : 0;
        last = now;
    }
#else
    (void)path;
#endif
}

class CrashTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("t.tbl");
    std::string before = headed_table(length, texts);

    void SetUp() override { write_file(path, before); }
    void TearDown() override { table_open(1, nullptr, nullptr, 0); }

    // The killed process holds nothing: the store opens the table (deny-all)
    // at its first attempt. Returns the count that open found.
    std::int32_t opens_at_once() {
        RecordingOs recording{Waits::forwarded};
        ScopedOs scoped(recording);
        EXPECT_EQ(table_open(1, nullptr, path.c_str(), 1), 0);
        EXPECT_EQ(recording.open_calls, 1) << "the killed process still held the table";
        std::int32_t count = table_slots[1].record_count;
        table_open(1, nullptr, nullptr, 0);
        return count;
    }

    // What every killed run must leave: the first records as they were, the
    // count of whole records, and a table the program still works on.
    void expect_table_works(std::size_t intact) {
        std::int32_t count = opens_at_once();
        std::string after = read_file(path);
        ASSERT_GE(after.size(), 3 + intact * length);
        EXPECT_EQ(after.substr(0, 3 + intact * length), before.substr(0, 3 + intact * length));
        EXPECT_EQ(count, static_cast<std::int32_t>((after.size() - 3) / length));

        // The next add writes after the last whole record, over any partial one.
        RunResult add =
            run(STRBANK_EXE, {"t.tbl", "-A1", "-L1"}, std::nullopt, dir.path().string());
        EXPECT_EQ(add.exit_code, 0) << add.output;
        EXPECT_NE(add.output.find("t.tbl: " + std::to_string(count) + " strings"),
                  std::string::npos)
            << add.output;
        std::string added = read_file(path);
        ASSERT_EQ(added.size(), 3 + (static_cast<std::size_t>(count) + 1) * length);
        EXPECT_EQ(added.substr(0, added.size() - length), after.substr(0, added.size() - length));
        EXPECT_EQ(added.substr(added.size() - length), std::string(length, '\0'));
    }
};

TEST_F(CrashTest, PartialTrailingRecordIsNotCountedAndTheNextAddWritesOverIt) {
    write_file(path, before + std::string(37, 'x'));
    expect_table_works(texts.size());
}

TEST_F(CrashTest, KillDuringALargeAddLeavesAWorkingTable) {
    // Kill as soon as the file starts to grow; some kills land between the
    // batches of the add or inside one, leaving a partial record at the end.
    const std::uintmax_t full = 3 + (texts.size() + 32000) * length;
    int interrupted = 0, killed = 0;
    for (int attempt = 0; attempt < 10 && interrupted < 3; ++attempt) {
        ++killed;
        write_file(path, before);
        Child adding(STRBANK_EXE, {path, "-A32000"});
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::filesystem::file_size(path) == before.size() &&
               std::chrono::steady_clock::now() < give_up) {
        }
        adding.kill();
        settle_file(path);
        auto size = std::filesystem::file_size(path);
        if (size > before.size() && size < full)
            ++interrupted;
        SCOPED_TRACE("attempt " + std::to_string(attempt) + ", killed at " + std::to_string(size) +
                     " bytes");
        expect_table_works(texts.size());
        if (HasFailure())
            break;
    }
    std::printf("crash: %d adds killed, %d of them in the middle\n", killed, interrupted);
}

// Where a modify is killed: after showing the old text, after showing the new
// one, and right after the answer yes (racing its write).
enum class KillPoint { at_new_prompt, at_sure_prompt, after_yes };

class KilledModifyTest : public CrashTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledModifyTest, LeavesTheRecordWholeOldOrNew) {
    Child modifying(STRBANK_EXE, {path, "-M2"});
    // Reads up to the line that starts with start; false when the output ends
    // first (read_line then keeps returning empty lines).
    auto wait_for = [&](const std::string& start) {
        for (int lines = 0; lines < 20; ++lines)
            if (modifying.read_line().rfind(start, 0) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(wait_for("String #2: \"two\""));
    if (GetParam() != KillPoint::at_new_prompt) {
        modifying.write("a new text for two\n");
        ASSERT_TRUE(wait_for("\"a new text for two\""));
        if (GetParam() == KillPoint::after_yes)
            modifying.write("y\n");
    }
    modifying.kill();
    settle_file(path);

    std::string after = read_file(path);
    std::string second = record_of(after, 2);
    if (GetParam() == KillPoint::after_yes)
        EXPECT_TRUE(second == "two" || second == "a new text for two") << second;
    else
        EXPECT_EQ(second, "two");
    before = headed_table(length, {texts[0], second, texts[2], texts[3], texts[4]});
    EXPECT_EQ(after, before);
    expect_table_works(texts.size());
}

INSTANTIATE_TEST_SUITE_P(Points, KilledModifyTest,
                         ::testing::Values(KillPoint::at_new_prompt, KillPoint::at_sure_prompt,
                                           KillPoint::after_yes),
                         [](const ::testing::TestParamInfo<KillPoint>& point) {
                             switch (point.param) {
                                 case KillPoint::at_new_prompt:
                                     return std::string("AtNewPrompt");
                                 case KillPoint::at_sure_prompt:
                                     return std::string("AtSurePrompt");
                                 default:
                                     return std::string("AfterYes");
                             }
                         });

}  // namespace
}  // namespace strbank::test
