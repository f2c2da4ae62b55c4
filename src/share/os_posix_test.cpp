// What only the POSIX side of the seam does, seen directly: the lock bytes
// against foreign locks, readable descriptors, FIFOs, the cached length and
// the race with a rename. The rules both sides share are in
// os_conformance_test.cpp.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "share/os.h"
#include "support/second_user.h"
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

TEST_F(PosixOsTest, ForeignExclusiveLockOnTheWholeFileRefusesOpens) {
    // A program outside this layer with a classic whole-file write lock.
    int foreign = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(foreign, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(foreign, F_SETLK, &whole), 0);
    OpenResult refused = open_reader();
    EXPECT_EQ(refused.status, OpenStatus::access_denied);
    EXPECT_EQ(refused.error, EBUSY);
    ::close(foreign);
    OpenResult r = open_reader();
    EXPECT_EQ(r.status, OpenStatus::ok);
    os.close(r.handle);
}

TEST_F(PosixOsTest, OpenNeedsTheFileToBeReadable) {
    // Permissions do not stop root: as root, the second user opens its own file.
    std::optional<strbank::test::ScopedSecondUser> user;
    if (::geteuid() == 0) {
        if (const std::string why = strbank::test::second_user_missing(); !why.empty())
            GTEST_SKIP() << why;
        strbank::test::give_to_second_user(file);
    }
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    if (::geteuid() == 0 && !user.emplace().failure().empty())
        GTEST_SKIP() << user->failure();
    // The refusal must come from the file's mode, not from its folders.
    struct stat reached {};
    ASSERT_EQ(::stat(file.c_str(), &reached), 0) << std::strerror(errno);
    // A write-only open reads underneath for its lock, so it is refused too:
    // a refusal, not a conflict, so it is not worth retrying.
    for (const OpenResult& r : {open(false, true, true, true), open_reader()}) {
        EXPECT_EQ(r.status, OpenStatus::other);
        EXPECT_EQ(r.error, EACCES);
    }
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

// The open's own look at the file answers the first length query; anything
// done with the handle, or another query, looks again.
TEST_F(PosixOsTest, LengthAfterTheOpenIsNeverStale) {
    OpenRequest r;
    r.path = file.c_str();
    r.read = r.write = r.deny_read = r.deny_write = true;
    OpenResult opened = os.open(r);
    ASSERT_EQ(opened.status, OpenStatus::ok);
    EXPECT_EQ(os.length(opened.handle), 11);
    EXPECT_EQ(os.write_at(opened.handle, "more", 4, 11), 4);
    EXPECT_EQ(os.length(opened.handle), 15);
    ASSERT_EQ(::truncate(file.c_str(), 2), 0);  // behind the layer's back
    EXPECT_EQ(os.length(opened.handle), 2);
    os.close(opened.handle);

    r.truncate = true;
    opened = os.open(r);
    ASSERT_EQ(opened.status, OpenStatus::ok);
    EXPECT_EQ(os.length(opened.handle), 0);
    os.close(opened.handle);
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

// The access control list as the kernel stores it in its attribute: a
// version, then (tag, permissions, id) entries in tag order.
std::string acl_blob(
    std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
    std::string blob;
    auto put = [&blob](const void* p, std::size_t n) {
        blob.append(static_cast<const char*>(p), n);
    };
    const std::uint32_t version = 2;
    put(&version, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(&tag, 2);
        put(&perm, 2);
        put(&id, 4);
    }
    return blob;
}

std::string attribute(const std::string& path, const char* name) {
    std::string value(256, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return value;
}

// Group bits of a file with an ACL are its mask: kept raw, the named user's
// entry and the owning group's own bits survive, and so does the mode.
TEST_F(PosixOsTest, CopyExtendedKeepsTheAccessControlListAndUserAttributes) {
    constexpr std::uint32_t undefined = 0xFFFFFFFFu;
    const std::string acl = acl_blob({{0x01, 6, undefined},    // owner rw-
                                      {0x02, 6, 65534},        // user nobody rw-
                                      {0x04, 4, undefined},    // group r--
                                      {0x10, 6, undefined},    // mask rw-
                                      {0x20, 0, undefined}});  // other ---
    if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
    if (::setxattr(file.c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    const std::string copy = dir.file("copy");
    strbank::test::write_file(copy, "");
    OpenResult from = open(true, false, false, false);
    ASSERT_EQ(from.status, OpenStatus::ok);
    const int to = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(to, 0);
    strbank::os::FileInfo info;
    ASSERT_EQ(os.file_info(from.handle, info), 0);
    EXPECT_EQ(info.mode & 070, 060u) << "the mask stands in the group bits";
    ASSERT_EQ(os.set_attributes(to, info), 0);
    EXPECT_EQ(os.copy_extended(from.handle, to), 0);
    ::close(to);
    os.close(from.handle);
    EXPECT_EQ(attribute(copy, "system.posix_acl_access"), acl);
    EXPECT_EQ(attribute(copy, "user.note"), "kept");
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, info.mode & 0777);
}

}  // namespace
