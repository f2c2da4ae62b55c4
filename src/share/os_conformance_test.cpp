// What every platform's Os must do, checked against the real system: on
// Linux directly, on Windows under Wine. The same cases run on both; only
// the few lines that look at a handle's flags differ.
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "share/os.h"
#include "support/open_requests.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

using os::OpenRequest;
using os::OpenResult;
using os::OpenStatus;

constexpr Access reader{true, false, false, true};  // read, deny writing
constexpr Access deny_all_writer{true, true, true, true};

// Whether a child process started now would get the handle.
bool inherited(int handle) {
#ifdef _WIN32
    DWORD flags = 0;
    GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), &flags);
    return (flags & HANDLE_FLAG_INHERIT) != 0;
#else
    return (::fcntl(handle, F_GETFD) & FD_CLOEXEC) == 0;
#endif
}

int duplicate(int handle) {
#ifdef _WIN32
    return _dup(handle);
#else
    return ::fcntl(handle, F_DUPFD_CLOEXEC, 10);
#endif
}
void restore(int saved, int number) {
#ifdef _WIN32
    _dup2(saved, number);
    _close(saved);
#else
    ::dup2(saved, number);
    ::close(saved);
#endif
}
void close_number(int number) {
#ifdef _WIN32
    _close(number);
#else
    ::close(number);
#endif
}

#ifdef _WIN32
const char* const device_name = "NUL";
#else
const char* const device_name = "/dev/null";
#endif

class OsConformance : public ::testing::Test {
  protected:
    OsConformance() { write_file(path, "contents"); }

    os::Os& sys = os::system_os();
    TempDir dir;
    std::string path = dir.file("t.tbl");
};

// Every access (read, write, both) with every sharing mode, opened after
// every other: the second open is refused exactly when it asks for what the
// first denies or denies what the first holds. Opens within one process meet
// the same check as opens of two processes (sharing_test.cpp runs those).
TEST_F(OsConformance, EveryPairOfOpensFollowsTheSharingRule) {
    std::vector<Access> modes;
    for (int access = 1; access <= 3; ++access)
        for (int deny = 0; deny <= 3; ++deny)
            modes.push_back(
                {(access & 1) != 0, (access & 2) != 0, (deny & 1) != 0, (deny & 2) != 0});
    ASSERT_EQ(modes.size() * modes.size(), 144u);
    for (const Access& a : modes) {
        for (const Access& b : modes) {
            SCOPED_TRACE(testing::Message()
                         << "first r" << a.read << " w" << a.write << " dr" << a.deny_read << " dw"
                         << a.deny_write << ", second r" << b.read << " w" << b.write << " dr"
                         << b.deny_read << " dw" << b.deny_write);
            const bool conflict = (b.read && a.deny_read) || (b.write && a.deny_write) ||
                                  (b.deny_read && a.read) || (b.deny_write && a.write);
            const OpenResult first = sys.open(request(path, a));
            ASSERT_EQ(first.status, OpenStatus::ok);
            const OpenResult second = sys.open(request(path, b));
            EXPECT_EQ(second.status, conflict ? OpenStatus::access_denied : OpenStatus::ok);
            EXPECT_EQ(second.error, conflict ? EBUSY : 0);
            if (second.status == OpenStatus::ok) {
                EXPECT_GT(second.handle, 0);
                sys.close(second.handle);
            } else {
                EXPECT_EQ(second.handle, -1);
            }
            sys.close(first.handle);
        }
    }
}

TEST_F(OsConformance, ARefusedCuttingOpenLeavesTheContents) {
    const OpenResult holder = sys.open(request(path, reader));
    ASSERT_EQ(holder.status, OpenStatus::ok);
    OpenRequest cut = request(path, deny_all_writer);
    cut.truncate = true;
    EXPECT_EQ(sys.open(cut).status, OpenStatus::access_denied);
    EXPECT_EQ(sys.length(holder.handle), 8);
    sys.close(holder.handle);

    const OpenResult opened = sys.open(cut);
    ASSERT_EQ(opened.status, OpenStatus::ok);
    EXPECT_EQ(sys.length(opened.handle), 0);
    sys.close(opened.handle);
    EXPECT_EQ(read_file(path), "");
}

TEST_F(OsConformance, ACreatedFileIsHeldUnderItsMode) {
    const std::string fresh = dir.file("new.tbl");
    OpenRequest r = request(fresh, deny_all_writer);
    r.create = true;
    const OpenResult created = sys.open(r);
    ASSERT_EQ(created.status, OpenStatus::ok);
    EXPECT_EQ(sys.open(request(fresh, {true, false, false, false})).status,
              OpenStatus::access_denied);
    sys.close(created.handle);
    EXPECT_TRUE(sys.exists(fresh.c_str()));
}

// An open that may be refused after it (for the file system its locks
// stay on) asks whether it made the file, so as to leave none behind.
TEST_F(OsConformance, AnOpenTellsWhetherItMadeTheFileWhereAsked) {
    const std::string fresh = dir.file("new.tbl");
    OpenRequest r = request(fresh, deny_all_writer);
    r.create = true;
    r.tell_created = true;
    for (const bool made : {true, false}) {
        const OpenResult opened = sys.open(r);
        ASSERT_EQ(opened.status, OpenStatus::ok);
        EXPECT_EQ(opened.created, made);
        EXPECT_TRUE(opened.file.known());
        sys.close(opened.handle);
    }
    const std::string other = dir.file("other.tbl");
    OpenRequest untold = request(other, deny_all_writer);
    untold.create = true;
    const OpenResult opened = sys.open(untold);
    ASSERT_EQ(opened.status, OpenStatus::ok);
    EXPECT_FALSE(opened.created) << "not asked, not told";
    sys.close(opened.handle);
}

TEST_F(OsConformance, AMissingFileIsNotAccessDenied) {
    const std::string missing = dir.file("missing.tbl");
    const OpenResult r = sys.open(request(missing, reader));
    EXPECT_EQ(r.status, OpenStatus::other);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_EQ(r.handle, -1);
    EXPECT_FALSE(sys.exists(missing.c_str()));
    EXPECT_TRUE(sys.exists(path.c_str()));
}

TEST_F(OsConformance, ANewReadOnlyFileGetsNoWritePermission) {
    const std::string fresh = dir.file("fresh.tbl");
    OpenRequest r = request(fresh, deny_all_writer);
    r.create = r.create_readonly = true;
    const OpenResult opened = sys.open(r);
    ASSERT_EQ(opened.status, OpenStatus::ok);
    EXPECT_EQ(sys.write(opened.handle, "x", 1), 1);  // the creating open may still write
    sys.close(opened.handle);
    using std::filesystem::perms;
    const perms any_write = perms::owner_write | perms::group_write | perms::others_write;
    EXPECT_EQ(std::filesystem::status(fresh).permissions() & any_write, perms::none);
}

// Only files on disk are tables; a device or a directory is refused for
// good, not as a holder worth waiting for.
TEST_F(OsConformance, ADeviceOrADirectoryIsRefused) {
    const std::string directory = dir.file("sub");
    std::filesystem::create_directory(directory);
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {{device_name, EINVAL}, {directory, EISDIR}};
    for (const Case& c : cases) {
        for (const bool write : {false, true}) {
            SCOPED_TRACE(c.path + (write ? " read/write, create, cut" : " read"));
            OpenRequest r = request(c.path, write ? deny_all_writer : reader);
            r.create = r.truncate = write;
            const OpenResult result = sys.open(r);
            EXPECT_EQ(result.status, OpenStatus::other);
            EXPECT_EQ(result.error, c.error);
            if (result.status == OpenStatus::ok)
                sys.close(result.handle);
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(directory));
}

// With the standard streams closed the system would hand out 0 (a slot's "no
// file"), then 1 and 2, where console output would land in the table.
TEST_F(OsConformance, HandlesStayAboveTheStandardStreamsWhenTheyAreClosed) {
    int saved[3];
    for (int s = 0; s < 3; ++s) saved[s] = duplicate(s);
    for (int s = 0; s < 3; ++s) close_number(s);
    // Nothing may print until the streams are back.
    const OpenResult first = sys.open(request(path, reader));
    const OpenResult second = sys.open(request(path, reader));
    int created = -1;
    bool named = false;
    const int create_error = sys.create_new(dir.file("new.tbl").c_str(), 0644, created, named);
#ifndef _WIN32
    bool standard_numbers_free = true;  // the moves left nothing behind
    for (int s = 0; s < 3; ++s) standard_numbers_free &= ::fcntl(s, F_GETFD) == -1;
#endif
    for (int s = 0; s < 3; ++s) {
        if (saved[s] >= 0)
            restore(saved[s], s);
    }
    ASSERT_EQ(first.status, OpenStatus::ok);
    ASSERT_EQ(second.status, OpenStatus::ok);
    ASSERT_EQ(create_error, 0);
    EXPECT_GE(first.handle, 3);
    EXPECT_GE(second.handle, 3);
    EXPECT_GE(created, 3);
    EXPECT_NE(first.handle, second.handle);
    EXPECT_FALSE(inherited(first.handle)) << "a child process would hold the table";
    EXPECT_FALSE(inherited(created));
    char buf[8] = {};
    EXPECT_EQ(sys.read(first.handle, buf, sizeof buf), 8) << "the moved handle is the file";
    for (int h : {first.handle, second.handle, created}) sys.close(h);
#ifndef _WIN32
    EXPECT_TRUE(standard_numbers_free);
#endif
}

TEST_F(OsConformance, HandlesAreNotInherited) {
    for (const Access a : {reader, deny_all_writer}) {
        const OpenResult opened = sys.open(request(path, a));
        ASSERT_EQ(opened.status, OpenStatus::ok);
        EXPECT_FALSE(inherited(opened.handle));
        sys.close(opened.handle);
    }
}

// Handles travel as signed 16-bit numbers: where the system can hand out
// more, an open that would get a larger one fails rather than wrap.
TEST_F(OsConformance, AHandleBeyondASigned16BitNumberIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "the run-time's handle table ends below 32767 (os_policy_test checks the rule)";
#else
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    constexpr rlim_t wanted = 32800;
    rlimit raised = old;
    raised.rlim_cur = wanted;
    if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < wanted)
        raised.rlim_max = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
        GTEST_SKIP() << "cannot have that many descriptors here";

    // Fill every free number up to the largest handle, 32767.
    std::vector<int> fillers;
    for (;;) {
        int fd = ::fcntl(2, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            break;
        fillers.push_back(fd);
        if (fd >= 32767)
            break;
    }
    const OpenResult r = sys.open(request(path, reader));
    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);

    ASSERT_FALSE(fillers.empty());
    ASSERT_EQ(fillers.back(), 32767);
    EXPECT_EQ(r.status, OpenStatus::other);
    EXPECT_EQ(r.error, EMFILE);
    EXPECT_EQ(r.handle, -1);
#endif
}

TEST_F(OsConformance, PositionalIoLeavesTheFilePosition) {
    const OpenResult opened = sys.open(request(path, deny_all_writer));
    ASSERT_EQ(opened.status, OpenStatus::ok);
    const int h = opened.handle;
    EXPECT_EQ(sys.seek(h, 2, SEEK_SET), 2);
    char buf[3] = {};
    EXPECT_EQ(sys.read_at(h, buf, 3, 5), 3);
    EXPECT_EQ(std::string(buf, 3), "nts");
    EXPECT_EQ(sys.write_at(h, "XY", 2, 0), 2);
    EXPECT_EQ(sys.seek(h, 0, SEEK_CUR), 2);
    EXPECT_EQ(sys.read(h, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "nt");
    EXPECT_EQ(sys.length(h), 8);
    sys.close(h);
    EXPECT_EQ(read_file(path), "XYntents");
}

// A pause of microseconds is never shorter than asked, also below the
// system clock's tick (Windows' Sleep would round it to a whole tick).
TEST_F(OsConformance, APauseInMicrosecondsLastsAtLeastThatLong) {
    for (const std::int64_t us : {0, 50, 700, 2500}) {
        const auto start = std::chrono::steady_clock::now();
        sys.pause_us(us);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(us)) << us;
    }
}

TEST_F(OsConformance, IdentityTellsFilesApart) {
    write_file(dir.file("other.tbl"), "other");
    auto open_read = [&](const std::string& p) {
        return sys.open(request(p, {true, false, false, false}));
    };
    const OpenResult a = open_read(path), b = open_read(path), c = open_read(dir.file("other.tbl"));
    ASSERT_EQ(a.status, OpenStatus::ok);
    ASSERT_EQ(b.status, OpenStatus::ok);
    ASSERT_EQ(c.status, OpenStatus::ok);
    EXPECT_TRUE(sys.identity(a.handle).known());
    EXPECT_EQ(sys.identity(a.handle), sys.identity(b.handle));
    EXPECT_NE(sys.identity(a.handle), sys.identity(c.handle));
    for (int h : {a.handle, b.handle, c.handle}) sys.close(h);
}

// The file a name reaches is the one a handle holds, by any spelling; a
// missing name reaches none.
TEST_F(OsConformance, ReachedFileIsTheIdentityOfWhatTheNameOpens) {
    write_file(dir.file("other.tbl"), "other");
    const OpenResult held = sys.open(request(path, {true, false, false, false}));
    ASSERT_EQ(held.status, OpenStatus::ok);
    os::FileId same, spelled, other, missing;
    EXPECT_EQ(sys.reached_file(path.c_str(), same), 0);
    const std::string again = dir.file(".") + std::string(1, os::dir_separator) + "t.tbl";
    EXPECT_EQ(sys.reached_file(again.c_str(), spelled), 0);
    EXPECT_EQ(sys.reached_file(dir.file("other.tbl").c_str(), other), 0);
    EXPECT_EQ(sys.reached_file(dir.file("none.tbl").c_str(), missing), ENOENT);
    EXPECT_TRUE(same.known());
    EXPECT_EQ(same, sys.identity(held.handle));
    EXPECT_EQ(spelled, same);
    EXPECT_NE(other, same);
    sys.close(held.handle);
}

// An input is read as the shell's < reads it: the bytes, whatever holds the
// file for writing meanwhile; a missing one is ENOENT.
TEST_F(OsConformance, OpenInputReadsAFileAnotherOpenHolds) {
    const OpenResult writer = sys.open(request(path, {true, true, false, true}));
    ASSERT_EQ(writer.status, OpenStatus::ok);
    int handle = -1;
    ASSERT_EQ(sys.open_input(path.c_str(), handle), 0);
    EXPECT_GT(handle, 2);
    char bytes[16] = {};
    EXPECT_EQ(sys.read(handle, bytes, sizeof bytes), 8);
    EXPECT_EQ(std::string(bytes), "contents");
    EXPECT_FALSE(inherited(handle));
    sys.close(handle);
    sys.close(writer.handle);
    int none = -1;
    EXPECT_EQ(sys.open_input(dir.file("none.tbl").c_str(), none), ENOENT);
}

// What a killed replacement left goes; the new file of a live one, and
// anything that no replacement makes, stay.
TEST_F(OsConformance, RemoveLeftoverTakesOnlyADeadWritersNewFile) {
    const std::string fresh = dir.file("t.tbl.strbank-new");
    EXPECT_EQ(sys.remove_leftover(fresh.c_str()), 0) << "nothing there";
    EXPECT_EQ(sys.remove_leftover(dir.file("none/t.tbl.strbank-new").c_str()), 0) << "no directory";

    int handle = -1;
    bool named = false;
    ASSERT_EQ(sys.create_new(fresh.c_str(), 0600, handle, named), 0);
    if (!named) {
        ASSERT_EQ(sys.link_new(handle, fresh.c_str()), 0);
    }
    EXPECT_EQ(sys.write(handle, "half", 4), 4);
    EXPECT_EQ(sys.remove_leftover(fresh.c_str()), EBUSY) << "its writer is alive";
    EXPECT_TRUE(std::filesystem::exists(fresh));
    sys.close(handle);
    EXPECT_EQ(sys.remove_leftover(fresh.c_str()), 0) << "its writer is gone";
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // Left by no writer at all (a copy, an older version's file): a leftover too.
    write_file(fresh, "dead");
    EXPECT_EQ(sys.remove_leftover(fresh.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(fresh));

    std::filesystem::create_directory(fresh);
    EXPECT_EQ(sys.remove_leftover(fresh.c_str()), EEXIST) << "a directory";
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    std::filesystem::remove(fresh);

    write_file(fresh, "linked");
    std::error_code ec;
    std::filesystem::create_hard_link(fresh, dir.file("other"), ec);
    if (ec)
        GTEST_SKIP() << "no hard links here: " << ec.message();
    EXPECT_EQ(sys.remove_leftover(fresh.c_str()), EEXIST) << "a file with another name";
    EXPECT_EQ(read_file(fresh), "linked");
}

// The check before a replacement answers as the removal would, and removes nothing.
TEST_F(OsConformance, CheckLeftoverAnswersAsTheRemovalWouldAndLeavesTheFile) {
    const std::string fresh = dir.file("t.tbl.strbank-new");
    EXPECT_EQ(sys.check_leftover(fresh.c_str()), 0) << "nothing there";
    int handle = -1;
    bool named = false;
    ASSERT_EQ(sys.create_new(fresh.c_str(), 0600, handle, named), 0);
    if (!named) {
        ASSERT_EQ(sys.link_new(handle, fresh.c_str()), 0);
    }
    EXPECT_EQ(sys.check_leftover(fresh.c_str()), EBUSY) << "its writer is alive";
    sys.close(handle);
    EXPECT_EQ(sys.check_leftover(fresh.c_str()), 0) << "its writer is gone";
    EXPECT_TRUE(std::filesystem::exists(fresh));
    std::filesystem::remove(fresh);
    std::filesystem::create_directory(fresh);
    EXPECT_EQ(sys.check_leftover(fresh.c_str()), EEXIST) << "a directory";
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
}

}  // namespace
}  // namespace strbank::test
