// Sharing modes between real processes: a holder program keeps a file open
// in one mode while this process tries another.
#include "share/share.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "share/open_retry.h"
#include "support/process.h"
#include "support/recording_os.h"
#include "support/share_holder.h"
#include "support/temp_dir.h"
#ifndef _WIN32
#include "support/second_user.h"
#endif

namespace {

namespace fs = std::filesystem;
using strbank::test::Child;
using strbank::test::RecordingOs;
using strbank::test::ScopedOs;
using strbank::test::TempDir;
using strbank::test::Waits;

const std::string holder_program = STRBANK_SHARE_HOLDER;

#ifdef _WIN32
// Wine run by root opens a read-only file for writing all the same.
bool running_as_root() {
    TempDir dir;
    const std::string probe = dir.file("probe");
    strbank::test::write_file(probe, "");
    fs::permissions(probe, fs::perms::owner_read);
    std::FILE* f = std::fopen(probe.c_str(), "ab");
    if (f)
        std::fclose(f);
    return f != nullptr;
}
#endif

// One way of opening a file: with sh_open (access, pmode) or fsh_open (mode).
struct Way {
    const char* name;
    std::uint16_t access = 0, pmode = 0;
    // Non-null selects fsh_open and makes access and pmode irrelevant; null selects sh_open.
    const char* mode = nullptr;

    // Builds the holder's command line for the same open that Open makes in this process, so
    // either side can play either role. The numbers go out in decimal, which the holder's base-0
    // parsing accepts: reader becomes 32769 (0x8001) and 256 (0x0100).
    std::vector<std::string> holder_args(const std::string& path) const {
        if (mode)
            return {"fsh", path, mode};
        return {"sh", path, std::to_string(access), std::to_string(pmode)};
    }
};

const Way reader{"reader (deny-write)", O_RDONLY | O_BINARY, S_IREAD};
const Way writer{"writer (deny-all)", O_RDWR | O_BINARY, S_IREAD | S_IWRITE};
const Way write_only{"write-only (deny-all)", O_WRONLY, S_IWRITE};
const Way stream_reader{"stream rb (deny-write)", 0, 0, "rb"};
const Way stream_update{"stream r+b (deny-read)", 0, 0, "r+b"};
const Way stream_append{"stream a (deny-read)", 0, 0, "a"};

// An open made in this process, closed when it goes.
class Open {
  public:
    // Sets one of the two members; the other keeps its closed value, -1 or null.
    Open(const Way& way, const std::string& path) {
        if (way.mode)
            stream_ = fsh_open(path.c_str(), way.mode);
        else
            handle_ = sh_open(path.c_str(), way.access, way.pmode);
    }
    // Both closes can run unconditionally, because close_stream ignores null and close_handle
    // ignores -1.
    ~Open() {
        close_stream(stream_);
        close_handle(handle_);
    }
    // A copy would close the same handle or stream a second time.
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    bool ok() const { return handle_ >= 0 || stream_; }
    std::int16_t handle() const { return handle_; }

  private:
    std::int16_t handle_ = -1;
    std::FILE* stream_ = nullptr;
};

// A holder process with the result of its open.
using Holder = strbank::test::ShareHolder;

class SharingTest : public ::testing::Test {
  protected:
    SharingTest() { strbank::test::write_file(file, "table bytes"); }

    // Tries an open in this process without sleeping through the retries.
    bool can_open(const Way& way, const std::string& path) {
        // The full number of attempts is still made against a held file; just the waiting between
        // them is left out.
        RecordingOs quick{Waits::skipped};
        ScopedOs use{quick};
        // The temporary is closed before this function returns, so a successful try leaves no hold
        // behind for the caller's next step.
        return Open(way, path).ok();
    }

    // Must stay declared before file, whose initializer calls it. Both are ready when the
    // constructor body writes the table.
    TempDir dir;
    std::string file = dir.file("strings.tbl");
};

TEST_F(SharingTest, OpensConflictByTheirModesAcrossProcesses) {
    struct Case {
        const Way& held;
        const Way& second;
        bool opens;
    };
    // Two opens coexist when neither asks for an access the other denies. Two readers each deny
    // writing and neither writes, so they pass; a reader followed by stream_update fails because
    // the second open wants the writing that the first denies.
    const Case cases[] = {
        {reader, reader, true},         {reader, stream_reader, true},
        {reader, writer, false},        {reader, write_only, false},
        {reader, stream_update, false}, {reader, stream_append, false},
        {stream_reader, reader, true},  {writer, reader, false},
        {writer, stream_reader, false}, {writer, writer, false},
        {write_only, reader, false},    {write_only, stream_reader, false},
        {stream_update, reader, false}, {stream_update, stream_reader, false},
        {stream_update, writer, false}, {stream_append, stream_update, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.held.name) + " held, then " + c.second.name);
        Holder holder(c.held.holder_args(file));
        // Without a confirmed hold, a successful second open would say nothing about the modes.
        ASSERT_TRUE(holder.holds()) << holder.status;
        EXPECT_EQ(can_open(c.second, file), c.opens);
        holder.let_go();
    }
    // Several of the tried modes may write, but none of the opens wrote or cut anything.
    EXPECT_EQ(strbank::test::read_file(file), "table bytes");
}

TEST_F(SharingTest, DenyAllExcludesOthersWhicheverOpensFirst) {
    {
        Open mine(writer, file);
        ASSERT_TRUE(mine.ok());
        // Here the child is the second opener and goes through its own retries before it reports.
        // A refused holder exits by itself, so it needs no let_go.
        Holder other(reader.holder_args(file));
        EXPECT_EQ(other.status, "failed");
    }
    {
        Open mine(reader, file);
        ASSERT_TRUE(mine.ok());
        Holder other_writer(writer.holder_args(file));
        EXPECT_EQ(other_writer.status, "failed");
        Holder other_reader(reader.holder_args(file));
        EXPECT_TRUE(other_reader.holds()) << other_reader.status;
        other_reader.let_go();
    }
}

TEST_F(SharingTest, TwoOpensInOneProcessConflictLikeTwoProcesses) {
    RecordingOs quick{Waits::skipped};
    ScopedOs use{quick};
    {
        // Both holds belong to one process here, so a mechanism that told holders apart by process
        // alone would let the second open through.
        Open first(writer, file);
        ASSERT_TRUE(first.ok());
        EXPECT_FALSE(Open(writer, file).ok());
        // Also shows that the refused open just before it did not drop the first one's hold when
        // it went away.
        EXPECT_FALSE(Open(reader, file).ok());
    }
    {
        Open first(reader, file);
        Open second(reader, file);
        EXPECT_TRUE(first.ok());
        EXPECT_TRUE(second.ok());
        EXPECT_FALSE(Open(writer, file).ok());
    }
    EXPECT_TRUE(Open(writer, file).ok());  // nothing is left once they are closed
}

// Sleeps through the pauses (forwarded to the real system) and lets the
// holder go after a few of them.
class ReleasingOs : public RecordingOs {
  public:
    explicit ReleasingOs(Holder& holder) : RecordingOs(Waits::forwarded), holder_(holder) {}
    // The base call comes first because it does the sleeping and updates pause_calls. The equality
    // test then lets the holder go once, during the fifth pause.
    void pause_ms(int milliseconds) override {
        RecordingOs::pause_ms(milliseconds);
        if (pause_calls == 5)
            holder_.let_go();
    }

  private:
    // Not owned: the holder has to outlive this object, so tests declare it first.
    Holder& holder_;
};

TEST_F(SharingTest, OpenSucceedsOnceTheHolderLetsGoDuringTheRetries) {
    Holder holder(writer.holder_args(file));
    ASSERT_TRUE(holder.holds());
    ReleasingOs os(holder);
    ScopedOs use{os};
    std::int16_t handle = sh_open(file.c_str(), O_RDWR | O_BINARY, S_IREAD | S_IWRITE);
    EXPECT_GT(handle, 0);
    // In the retry pattern eight attempts have been refused by the fifth pause, so the ninth is
    // the first that can succeed. Staying below 101 shows that the release ended the retries
    // early.
    EXPECT_GT(os.open_calls, 5);
    EXPECT_LT(os.open_calls, 101);
    close_handle(handle);
}

TEST_F(SharingTest, KilledHolderReleasesTheFileAtOnce) {
    Holder holder(writer.holder_args(file));
    ASSERT_TRUE(holder.holds());
    // A killed process gets no chance to close its file, so the hold must be of a kind that ends
    // with the process.
    holder.child.kill();
    RecordingOs os{Waits::skipped};
    ScopedOs use{os};
    Open mine(writer, file);
    EXPECT_TRUE(mine.ok());
    // One attempt means the file was already free; a hold that lingered would show up as retries.
    EXPECT_EQ(os.open_calls, 1);
}

TEST_F(SharingTest, RacingDenyAllOpensNeverBothSucceed) {
    constexpr int racers = 8;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<Child>> children;
        for (int i = 0; i < racers; ++i) {
            auto args = writer.holder_args(file);
            // The flag must come before the command word, since the holder stops looking for flags
            // at the first argument without a dash.
            args.insert(args.begin(), "-g");
            children.push_back(std::make_unique<Child>(holder_program, args));
        }
        // Every child has been started by now and waits for this line, which brings their opens
        // close together in time.
        for (auto& child : children) child->write("go\n");
        int winners = 0;
        for (auto& child : children) {
            // All results are read before any input is closed. The winner holds until its input
            // yields a line or ends, so no loser can get the file just because the winner left
            // early.
            std::string status = child->read_line();
            if (status.rfind("held", 0) == 0)
                ++winners;
            else
                EXPECT_EQ(status, "failed");
        }
        // The losers have given up while the winner still holds the file.
        EXPECT_EQ(winners, 1);
        for (auto& child : children) {
            // End of input releases the winner, and waiting for the exit of all the children
            // leaves the file free for the next round.
            child->close_input();
            child->wait();
        }
    }
}

TEST_F(SharingTest, HardLinkIsTheSameFile) {
    std::string link = dir.file("alias.tbl");
    std::error_code error;
    fs::create_hard_link(file, link, error);
    if (error)
        GTEST_SKIP() << "no hard links here: " << error.message();
    Holder holder(writer.holder_args(file));
    ASSERT_TRUE(holder.holds());
    // The hold must follow the file itself: one keyed to the path would not notice that alias.tbl
    // and strings.tbl are the same file.
    EXPECT_FALSE(can_open(reader, link));
    holder.let_go();
    // The same open succeeds after the release, so the refusal above came from the hold and not
    // from the link.
    EXPECT_TRUE(can_open(reader, link));
}

TEST_F(SharingTest, SymbolicLinkIsTheSameFile) {
    std::string link = dir.file("alias.tbl");
    std::error_code error;
    fs::create_symlink(file, link, error);
    if (error)
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    // Held through the link and tried through the real name, the opposite direction to the hard
    // link test.
    Holder holder(reader.holder_args(link));
    ASSERT_TRUE(holder.holds());
    EXPECT_FALSE(can_open(writer, file));
    holder.let_go();
}

TEST_F(SharingTest, RefusedTruncatingOpenLeavesTheContents) {
    Holder holder(reader.holder_args(file));
    ASSERT_TRUE(holder.holds());
    // Cutting must wait until the sharing mode has been granted. If the truncation were part of
    // the first system open, a refused attempt would already have emptied the file that another
    // process holds.
    const Way truncating{"truncating writer", O_RDWR | O_CREAT | O_TRUNC, S_IREAD | S_IWRITE};
    const Way stream_write{"stream w", 0, 0, "w"};
    EXPECT_FALSE(can_open(truncating, file));
    EXPECT_FALSE(can_open(stream_write, file));
    EXPECT_EQ(strbank::test::read_file(file), "table bytes");

    holder.let_go();
    {
        // The same flags do cut the file once nobody holds it, so the unchanged contents above are
        // due to the refusal.
        Open cut(truncating, file);
        ASSERT_TRUE(cut.ok());
    }
    EXPECT_EQ(strbank::test::read_file(file), "");
}

TEST_F(SharingTest, CreatedFileIsHeldLikeAnExistingOne) {
    std::string fresh = dir.file("fresh.tbl");
    const Way creating{"creating writer", O_RDWR | O_CREAT | O_BINARY, S_IREAD | S_IWRITE};
    {
        // The creating open has to take its hold as well; otherwise a new file would stay open to
        // others until someone reopened it.
        Open mine(creating, fresh);
        ASSERT_TRUE(mine.ok());
        EXPECT_TRUE(fs::exists(fresh));
        Holder other(reader.holder_args(fresh));
        EXPECT_EQ(other.status, "failed");
    }
    Holder later(reader.holder_args(fresh));
    EXPECT_TRUE(later.holds());
    later.let_go();
}

TEST_F(SharingTest, HandleIsNeverZeroWithStandardInputClosed) {
    // The missing input leaves the child's standard input closed. On POSIX an open takes the
    // lowest free descriptor, which would then be 0, while sh_open promises a handle above 0.
    auto result = strbank::test::run(holder_program, reader.holder_args(file), std::nullopt);
    ASSERT_EQ(result.output.rfind("held ", 0), 0u) << result.output;
    // Skips the five characters of "held " to reach the number.
    int handle = std::stoi(result.output.substr(5));
    EXPECT_GT(handle, 0);
}

TEST_F(SharingTest, ReadOnlyFileOpensForReading) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Holder other(reader.holder_args(file));
    EXPECT_TRUE(other.holds()) << other.status;
    Open mine(reader, file);
    ASSERT_TRUE(mine.ok());
    char buffer[5] = {};
    EXPECT_EQ(guarded_read(mine.handle(), buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "table");
    other.let_go();
}

#ifdef _WIN32
// Windows answers access denied for a moment while another program replaces
// a file, so a refusal is retried like a conflict.
TEST_F(SharingTest, WritingAReadOnlyFileIsRetriedThenRefused) {
    if (running_as_root())
        GTEST_SKIP() << "permissions do not stop root";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RecordingOs os{Waits::skipped};
    ScopedOs use{os};
    trace_level = 1;
    testing::internal::CaptureStdout();
    std::int16_t handle = sh_open(file.c_str(), O_RDWR | O_BINARY, S_IREAD | S_IWRITE);
    std::string out = testing::internal::GetCapturedStdout();
    trace_level = 0;
    EXPECT_LT(handle, 0);
    EXPECT_EQ(os.open_calls, 101);
    EXPECT_NE(out.find("\rWaiting to access strings.tbl 1.  \r"), std::string::npos);
    EXPECT_NE(out.find("\rThe file strings.tbl is busy.  Try again later.\r\n"), std::string::npos);
}
#else
// Here a permission refusal is told apart from a conflict: it gets only the
// one second attempt that any failed open of an existing file gets.
TEST_F(SharingTest, WritingAReadOnlyFileIsRefusedAtOnce) {
    // Permissions do not stop root: as root, the second user opens its own file.
    const bool root = ::geteuid() == 0;
    if (root) {
        if (const std::string why = strbank::test::second_user_missing(); !why.empty())
            GTEST_SKIP() << why;
        strbank::test::give_to_second_user(file);
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RecordingOs os{Waits::skipped};
    ScopedOs use{os};
    trace_level = 1;
    testing::internal::CaptureStdout();
    std::int16_t handle = -1;
    std::string acting;  // why the second user could not act
    {
        std::optional<strbank::test::ScopedSecondUser> user;
        if (root)
            acting = user.emplace().failure();
        struct stat reached {};
        // The refusal must come from the file's mode, not from its folders.
        if (acting.empty() && ::stat(file.c_str(), &reached) != 0)
            acting = "the second user cannot reach " + file;
        if (acting.empty())
            handle = sh_open(file.c_str(), O_RDWR | O_BINARY, S_IREAD | S_IWRITE);
    }
    std::string out = testing::internal::GetCapturedStdout();
    trace_level = 0;
    if (!acting.empty())
        GTEST_SKIP() << acting;
    EXPECT_LT(handle, 0);
    EXPECT_EQ(os.open_calls, 2);
    EXPECT_EQ(os.pause_calls, 1);
    EXPECT_EQ(out.find("Waiting to access"), std::string::npos) << out;
    const auto failure = strbank::share::last_open_failure();
    EXPECT_TRUE(failure.failed);
    EXPECT_FALSE(failure.held);
    EXPECT_EQ(failure.error, EACCES);
}

// Some system files refuse writing even to root.
TEST_F(SharingTest, PermissionRefusalIsNamedAndNotRetried) {
    const char* refusing = "/sys/devices/system/cpu/online";
    if (!fs::exists(refusing))
        GTEST_SKIP() << "no " << refusing << " here";
    RecordingOs os{Waits::skipped};
    ScopedOs use{os};
    std::int16_t handle = sh_open(refusing, O_RDWR | O_BINARY, S_IREAD | S_IWRITE);
    // Whether this file refuses writing depends on the machine, so an open that succeeds is closed
    // again and the test skipped.
    if (handle > 0) {
        close_handle(handle);
        GTEST_SKIP() << refusing << " opens for writing here";
    }
    EXPECT_EQ(os.open_calls, 2);
    EXPECT_EQ(os.pause_calls, 1);
    EXPECT_EQ(strbank::share::describe(strbank::share::last_open_failure()), std::strerror(EACCES));
}
#endif

TEST_F(SharingTest, WriteOnlyOpenWritesAndLocksOthersOut) {
    {
        Open mine(write_only, file);
        ASSERT_TRUE(mine.ok());
        EXPECT_EQ(guarded_write(mine.handle(), "TABLE", 5), 5);
        Holder other(reader.holder_args(file));
        EXPECT_EQ(other.status, "failed");
    }
    // Five bytes are overwritten at the start and the rest stays, since O_WRONLY without O_TRUNC
    // does not cut the file.
    EXPECT_EQ(strbank::test::read_file(file), "TABLE bytes");
}

TEST_F(SharingTest, LeavesNoSideFilesAndTheTableBytesAlone) {
    {
        Holder holder(writer.holder_args(file));
        ASSERT_TRUE(holder.holds());
        EXPECT_FALSE(can_open(reader, file));
        holder.let_go();
        Open mine(writer, file);
        ASSERT_TRUE(mine.ok());
    }
    std::vector<std::string> names;
    // The directory is listed after a hold, a refused open and a second hold have all ended; a
    // lock file left beside the table would appear here as an extra name.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"strings.tbl"});
    EXPECT_EQ(strbank::test::read_file(file), "table bytes");
}

}  // namespace
