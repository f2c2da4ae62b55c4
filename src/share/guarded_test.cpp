/*
 * Checks that the guarded I/O calls refuse handle -1 and a null stream with one framed report
 * each, and let other handles and streams through. The fixture collects reports in a shared list
 * and installs a recording Os over one with fixed answers, so a test can compare results, messages
 * and the number of operations that got through. The last two tests do without the fixture: one
 * installs an Os that reports a far position, the other works on a real temporary file.
 */
#include "share/share.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "share/forwarding_os.h"
#include "share/report.h"
#include "support/recording_os.h"
#include "support/temp_dir.h"

namespace {

using strbank::test::RecordingOs;
using strbank::test::ScopedOs;
using strbank::test::Waits;

// An Os whose byte I/O answers with fixed values and touches nothing; the
// guards under test make no other call.
class FixedOs : public strbank::os::ForwardingOs {
  public:
    std::int64_t read(int, void*, std::size_t length) override {
        return static_cast<std::int64_t>(length);
    }
    std::int64_t write(int, const void*, std::size_t length) override {
        return static_cast<std::int64_t>(length);
    }
    std::int64_t seek(int, std::int64_t offset, int) override { return offset; }
};

std::vector<std::string> reports;
// Copies the text into a string, so the message pointer need not outlive the call.
void record_report(const char* message) {
    reports.emplace_back(message);
}

class GuardedTest : public ::testing::Test {
  protected:
    GuardedTest() {
        reports.clear();
        strbank::share::set_report_sink(record_report);
    }
    ~GuardedTest() override { strbank::share::set_report_sink(nullptr); }

    // Declaration order matters: os wraps fixed and scoped takes os, so each must exist before the
    // next and is destroyed after it.
    FixedOs fixed;
    RecordingOs os{Waits::skipped, fixed};
    ScopedOs scoped{os};
};

std::string framed(const char* text) {
    // The 6 stands in its own literal because a hex escape takes in every hex digit that follows
    // it.
    return std::string("\r\n\x03") + "6" + text + "\r\n";
}

TEST_F(GuardedTest, ClosedHandleOrNullStreamIsRefusedAndReported) {
    char buffer[16] = {};
    struct Case {
        std::function<long long()> call;
        long long refused;
        const char* text;
    };
    const Case cases[] = {
        {[] { return guarded_seek(-1, 10, 0); }, -1, "Attempted to seek in closed file."},
        {[&] { return guarded_read(-1, buffer, 10); }, -1, "Attempted to read from closed file."},
        {[&] { return guarded_write(-1, buffer, 10); }, -1, "Attempted to write to closed file."},
        {[&] { return static_cast<long long>(guarded_fread(buffer, 1, 10, nullptr)); }, 0,
         "Attempted to fread from closed file."},
        {[&] { return static_cast<long long>(guarded_fwrite(buffer, 1, 10, nullptr)); }, 0,
         "Attempted to fwrite to closed file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reports.clear();
        EXPECT_EQ(c.call(), c.refused);
        // Stops here unless there is exactly one report, since the next line indexes the list.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], framed(c.text));
    }
    EXPECT_EQ(os.file_operations(), 0);
}

TEST_F(GuardedTest, HandleZeroIsNotTheClosedMarker) {
    char buffer[8];
    EXPECT_EQ(guarded_read(0, buffer, 8), 8);
    EXPECT_EQ(guarded_write(0, buffer, 3), 3);
    EXPECT_EQ(guarded_seek(0, 4, 0), 4);
    EXPECT_EQ(os.file_operations(), 3);
    EXPECT_TRUE(reports.empty());
}

// A real Os moves there from the end of a file longer than 2 GiB.
class FarOs : public FixedOs {
  public:
    // 2^32 cut to 32 bits would be 0, which looks like a valid position; the test can therefore
    // tell an error from a wrapped result.
    std::int64_t seek(int, std::int64_t, int) override { return std::int64_t{1} << 32; }
};

TEST(Guarded, SeekBeyondThe32BitRangeIsAnErrorNotAWrappedPosition) {
    FarOs far;
    ScopedOs use{far};
    EXPECT_EQ(guarded_seek(3, 0, 2), -1);
}

TEST(Guarded, OpenHandleAndStreamDoTheirWork) {
    strbank::test::TempDir dir;
    std::string file = dir.file("t.tbl");
    strbank::test::write_file(file, "0123456789");

    std::int16_t handle = sh_open(file.c_str(), O_RDWR | O_BINARY, S_IREAD | S_IWRITE);
    ASSERT_GT(handle, 0);
    char buffer[4] = {};
    EXPECT_EQ(guarded_seek(handle, 6, 0), 6);
    EXPECT_EQ(guarded_read(handle, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // Two back from the end of the 10-byte file is position 8, so AB replaces the final 89.
    EXPECT_EQ(guarded_seek(handle, -2, 2), 8);
    EXPECT_EQ(guarded_write(handle, "AB", 2), 2);
    close_handle(handle);

    std::FILE* stream = fsh_open(file.c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(guarded_fread(buffer, 2, 2, stream), 2u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // C requires a repositioning call between reading and then writing an update stream; this one
    // also puts xy over the first two bytes.
    std::fseek(stream, 0, SEEK_SET);
    EXPECT_EQ(guarded_fwrite("xy", 1, 2, stream), 2u);
    close_stream(stream);
    EXPECT_EQ(strbank::test::read_file(file), "xy234567AB");
}

}  // namespace
