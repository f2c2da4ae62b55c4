// The POSIX side of the seam, seen directly: descriptors and the sharing
// rule between open file descriptions.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "share/os.h"
#include "support/temp_dir.h"

namespace {

using strbank::os::OpenRequest;
using strbank::os::OpenResult;
using strbank::os::OpenStatus;

class PosixOsTest : public ::testing::Test {
  protected:
    PosixOsTest() { strbank::test::write_file(file, "table bytes"); }

    OpenResult open(bool read, bool write, bool deny_read, bool deny_write) {
        OpenRequest r;
        r.path = file.c_str();
        r.read = read;
        r.write = write;
        r.deny_read = deny_read;
        r.deny_write = deny_write;
        return os.open(r);
    }
    OpenResult open_reader() { return open(true, false, false, true); }

    strbank::os::Os& os = strbank::os::system_os();
    strbank::test::TempDir dir;
    std::string file = dir.file("strings.tbl");
};

TEST_F(PosixOsTest, HandlesAreCloseOnExec) {
    OpenResult r = open_reader();
    ASSERT_EQ(r.status, OpenStatus::ok);
    EXPECT_TRUE(::fcntl(r.handle, F_GETFD) & FD_CLOEXEC);
    os.close(r.handle);
}

TEST_F(PosixOsTest, HandlesStayClearOfTheStandardStreams) {
    // With all three closed a plain open would get 0, and a table on 1 or 2
    // would receive what the program prints.
    int saved[3];
    for (int fd = 0; fd < 3; ++fd) saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    for (int fd = 0; fd < 3; ++fd) ::close(fd);
    OpenResult first = open_reader();
    OpenResult second = open_reader();
    bool standard_numbers_free = true;
    for (int fd = 0; fd < 3; ++fd) standard_numbers_free &= ::fcntl(fd, F_GETFD) == -1;
    for (int fd = 0; fd < 3; ++fd) {
        ::dup2(saved[fd], fd);
        ::close(saved[fd]);
    }
    ASSERT_EQ(first.status, OpenStatus::ok);
    ASSERT_EQ(second.status, OpenStatus::ok);
    EXPECT_GE(first.handle, 3);
    EXPECT_GE(second.handle, 3);
    EXPECT_NE(first.handle, second.handle);
    os.close(first.handle);
    os.close(second.handle);
    EXPECT_TRUE(standard_numbers_free);  // the moves left nothing behind
}

TEST_F(PosixOsTest, DescriptorBeyondASigned16BitHandleIsRefused) {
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
    OpenResult r = open_reader();
    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);

    ASSERT_FALSE(fillers.empty());
    ASSERT_EQ(fillers.back(), 32767);
    EXPECT_EQ(r.status, OpenStatus::other);
    EXPECT_EQ(r.handle, -1);
}

TEST_F(PosixOsTest, EveryPairOfOpensFollowsTheSharingRule) {
    struct Mode {
        bool read, write, deny_read, deny_write;
    };
    std::vector<Mode> modes;
    for (int access = 1; access <= 3; ++access)
        for (int deny = 0; deny <= 3; ++deny)
            modes.push_back(
                {(access & 1) != 0, (access & 2) != 0, (deny & 1) != 0, (deny & 2) != 0});
    for (const Mode& a : modes) {
        for (const Mode& b : modes) {
            SCOPED_TRACE(testing::Message()
                         << "first r" << a.read << " w" << a.write << " dr" << a.deny_read << " dw"
                         << a.deny_write << ", second r" << b.read << " w" << b.write << " dr"
                         << b.deny_read << " dw" << b.deny_write);
            bool conflict = (b.read && a.deny_read) || (b.write && a.deny_write) ||
                            (b.deny_read && a.read) || (b.deny_write && a.write);
            OpenResult first = open(a.read, a.write, a.deny_read, a.deny_write);
            ASSERT_EQ(first.status, OpenStatus::ok);
            OpenResult second = open(b.read, b.write, b.deny_read, b.deny_write);
            EXPECT_EQ(second.status, conflict ? OpenStatus::access_denied : OpenStatus::ok);
            if (second.status == OpenStatus::ok)
                os.close(second.handle);
            os.close(first.handle);
        }
    }
}

TEST_F(PosixOsTest, ForeignExclusiveLockOnTheWholeFileRefusesOpens) {
    // A program outside this layer with a classic whole-file write lock.
    int foreign = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(foreign, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(foreign, F_SETLK, &whole), 0);
    EXPECT_EQ(open_reader().status, OpenStatus::access_denied);
    ::close(foreign);
    OpenResult r = open_reader();
    EXPECT_EQ(r.status, OpenStatus::ok);
    os.close(r.handle);
}

TEST_F(PosixOsTest, OpenNeedsTheFileToBeReadable) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    // A write-only open reads underneath for its lock, so it is refused too.
    EXPECT_EQ(open(false, true, true, true).status, OpenStatus::access_denied);
    EXPECT_EQ(open_reader().status, OpenStatus::access_denied);
}

TEST_F(PosixOsTest, MissingFileIsNotAccessDenied) {
    OpenRequest r;
    std::string missing = dir.file("missing.tbl");
    r.path = missing.c_str();
    r.read = true;
    EXPECT_EQ(os.open(r).status, OpenStatus::other);
    EXPECT_FALSE(os.exists(missing.c_str()));
    EXPECT_TRUE(os.exists(file.c_str()));
}

TEST_F(PosixOsTest, NewReadOnlyFileGetsNoWritePermission) {
    OpenRequest r;
    std::string fresh = dir.file("fresh.tbl");
    r.path = fresh.c_str();
    r.read = r.write = r.deny_read = r.deny_write = true;
    r.create = r.create_readonly = true;
    OpenResult opened = os.open(r);
    ASSERT_EQ(opened.status, OpenStatus::ok);
    EXPECT_EQ(os.write(opened.handle, "x", 1), 1);  // the creating open may still write
    os.close(opened.handle);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

// Only regular files are tables. Each case must be refused at once: a FIFO
// open that blocked would end the test by its alarm.
TEST_F(PosixOsTest, AnythingButARegularFileIsRefusedWithoutBlocking) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::string directory = dir.file("sub");
    std::filesystem::create_directory(directory);
    std::vector<std::string> paths = {fifo, directory};
    if (std::filesystem::exists("/dev/null"))
        paths.push_back("/dev/null");
    ::alarm(20);
    for (const std::string& path : paths) {
        for (bool write : {false, true}) {
            SCOPED_TRACE(path + (write ? " read/write, create" : " read"));
            OpenRequest r;
            r.path = path.c_str();
            r.read = true;
            r.write = r.create = r.truncate = write;
            r.deny_write = true;
            r.deny_read = write;
            EXPECT_EQ(os.open(r).status, OpenStatus::other);
        }
    }
    ::alarm(0);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(PosixOsTest, IdentityNamesTheFileNotThePath) {
    OpenResult first = open_reader();
    ASSERT_EQ(first.status, OpenStatus::ok);
    const strbank::os::FileId held = os.identity(first.handle);
    EXPECT_TRUE(held.known());
    OpenResult second = open_reader();
    ASSERT_EQ(second.status, OpenStatus::ok);
    EXPECT_EQ(os.identity(second.handle), held);
    os.close(second.handle);
    strbank::test::write_file(dir.file("new.tbl"), "other");
    std::filesystem::rename(dir.file("new.tbl"), file);
    OpenResult third = open_reader();
    ASSERT_EQ(third.status, OpenStatus::ok);
    EXPECT_NE(os.identity(third.handle), held);
    os.close(third.handle);
    os.close(first.handle);
}

// A replacer holds the table deny-all, renames a new file over its name and
// lets go; an opener that opened the old file just before must not end up
// holding it once it has no name. Whenever an open succeeds, the path names
// the file held for as long as it is held.
TEST_F(PosixOsTest, AnOpenNeverHoldsAFileRenamedAwayBeforeItsLocks) {
    std::atomic<bool> stop{false};
    std::thread replacer([&] {
        const std::string fresh = dir.file("fresh.tbl");
        for (int round = 0; !stop && round < 200000; ++round) {
            OpenRequest all;
            all.path = file.c_str();
            all.read = all.write = all.deny_read = all.deny_write = true;
            OpenResult held = os.open(all);
            if (held.status != OpenStatus::ok)
                continue;
            strbank::test::write_file(fresh, "generation " + std::to_string(round));
            std::rename(fresh.c_str(), file.c_str());
            os.close(held.handle);
        }
    });
    int nameless = 0, opens = 0;
    for (int i = 0; i < 20000; ++i) {
        OpenResult r = open_reader();
        if (r.status != OpenStatus::ok)
            continue;
        ++opens;
        struct stat named {};
        if (::stat(file.c_str(), &named) != 0 ||
            strbank::os::FileId{static_cast<std::uint64_t>(named.st_dev),
                                static_cast<std::uint64_t>(named.st_ino)} != os.identity(r.handle))
            ++nameless;
        os.close(r.handle);
    }
    stop = true;
    replacer.join();
    EXPECT_GT(opens, 0);
    EXPECT_EQ(nameless, 0) << "of " << opens << " opens";
}

}  // namespace
