// Whether the sharing locks reach other machines: fixtures of statfs and of
// /proc/self/mountinfo for each kind of file system, through the seam, with
// the warning, the refusal and the info line.
#include "share/network.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "share/open_retry.h"
#include "share/share.h"
#include "support/last_error.h"
#include "support/recording_os.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

using share::Sharing;

constexpr std::int64_t ext4 = 0xEF53, nfs = 0x6969, cifs = 0xFF534D42, smb2 = 0xFE534D42,
                       fuse = 0x65735546, v9fs = 0x01021997, vboxsf = 0x786F4256;

// A mount table as the kernel writes it, the mount of device 0:52 among others.
std::string mount_table(const std::string& line_of_0_52) {
    return "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
           "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n" +
           line_of_0_52 + "\n" +
           "70 28 0:53 / /mnt/other rw,relatime shared:41 - fuse.sshfs me@elsewhere:/ "
           "rw,user_id=0,group_id=0\n";
}

os::FileSystemFacts facts_of(std::int64_t magic, const std::string& line) {
    os::FileSystemFacts f;
    f.magic = magic;
    f.device = 52;
    f.major = 0;
    f.minor = 52;
    if (share::needs_mount_options(magic))
        f.mount_table = mount_table(line);
    return f;
}

struct Kind {
    const char* name;
    std::int64_t magic;
    std::string line;  // its mountinfo line (device 0:52)
    bool reaches;
    const char* file_system;
    const char* why;  // where they do not reach
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"a local disk", ext4, "", true, "ext4", ""},
        {"NFS version 4 with locking", nfs,
         "61 28 0:52 / /mnt/team rw,relatime shared:40 - nfs4 nas:/export/team "
         "rw,vers=4.2,rsize=1048576,hard,proto=tcp,sec=sys,local_lock=none,addr=10.0.0.2",
         true, "nfs4", ""},
        {"NFS version 3 with locking", nfs,
         "61 28 0:52 / /mnt/team rw,relatime - nfs nas:/export/team "
         "rw,vers=3,hard,proto=tcp,mountproto=udp,local_lock=none,addr=10.0.0.2",
         true, "nfs", ""},
        {"NFS mounted nolock", nfs,
         "61 28 0:52 / /mnt/team rw,relatime - nfs nas:/export/team "
         "rw,vers=3,hard,nolock,proto=tcp,local_lock=all,addr=10.0.0.2",
         false, "nfs", "mounted nolock"},
        {"NFS mounted local_lock=posix", nfs,
         "61 28 0:52 / /mnt/team rw,relatime - nfs4 nas:/export/team "
         "rw,vers=4.1,hard,proto=tcp,local_lock=posix,addr=10.0.0.2",
         false, "nfs4", "mounted local_lock=posix"},
        {"NFS mounted local_lock=all", nfs,
         "61 28 0:52 / /mnt/team rw,relatime - nfs nas:/export/team "
         "rw,vers=3,hard,proto=tcp,local_lock=all,addr=10.0.0.2",
         false, "nfs", "mounted local_lock=all"},
        {"NFS version 2", nfs,
         "61 28 0:52 / /mnt/old rw,relatime - nfs oldnas:/export "
         "rw,vers=2,hard,proto=udp,local_lock=none,addr=10.0.0.3",
         false, "nfs", "NFS version 2 refuses locks so far into a file"},
        {"SMB with byte-range locks", cifs,
         "62 28 0:52 / /mnt/share rw,relatime - cifs //server/tables "
         "rw,vers=3.1.1,cache=strict,username=team,uid=0,noforceuid,actimeo=1",
         true, "cifs", ""},
        {"SMB 3 by its newer type", smb2,
         "62 28 0:52 / /mnt/share rw,relatime - smb3 //server/tables rw,vers=3.0,cache=strict",
         true, "smb3", ""},
        {"SMB mounted nobrl", cifs,
         "62 28 0:52 / /mnt/share rw,relatime - cifs //server/tables "
         "rw,vers=3.1.1,cache=strict,nobrl,actimeo=1",
         false, "cifs", "mounted nobrl"},
        {"FUSE on a local block device (ntfs-3g)", fuse,
         "63 28 0:52 / /media/usb rw,relatime - fuseblk /dev/sdb1 "
         "rw,user_id=0,group_id=0,allow_other,blksize=4096",
         true, "fuseblk", ""},
        {"sshfs", fuse,
         "64 28 0:52 / /mnt/remote rw,nosuid,nodev,relatime - fuse.sshfs me@host:/srv/tables "
         "rw,user_id=0,group_id=0",
         false, "fuse.sshfs", "locks do not leave this mount"},
        {"rclone", fuse,
         "65 28 0:52 / /mnt/cloud rw,nosuid,nodev,relatime - fuse.rclone drive: "
         "rw,user_id=0,group_id=0",
         false, "fuse.rclone", "locks do not leave this mount"},
        {"bindfs", fuse,
         "66 28 0:52 / /mnt/bound rw,nosuid,nodev,relatime - fuse /srv/tables "
         "rw,user_id=0,group_id=0,default_permissions",
         false, "fuse", "locks do not leave this mount"},
        {"9p", v9fs, "", false, "9p", "locks do not leave this mount"},
        {"vboxsf", vboxsf, "", false, "vboxsf", "locks do not leave this mount"},
    };
    return k;
}

TEST(NetworkSharing, EachKindOfFileSystemIsClassifiedFromStatfsAndItsMountOptions) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        const Sharing s = share::classify(facts_of(k.magic, k.line));
        EXPECT_TRUE(s.known);
        EXPECT_EQ(s.reaches, k.reaches);
        EXPECT_EQ(s.file_system, k.file_system);
        EXPECT_EQ(s.why, k.why);
        const std::string line = share::sharing_line(s);
        EXPECT_NE(line.find(k.reaches ? "reaches other machines: yes"
                                      : "reaches other machines: no (" + std::string(k.why) + ")"),
                  std::string::npos)
            << line;
    }
}

TEST(NetworkSharing, TheMountTableIsAskedOnlyForNfsSmbAndFuse) {
    for (const Kind& k : kinds())
        EXPECT_EQ(share::needs_mount_options(k.magic), !k.line.empty()) << k.name;
}

TEST(NetworkSharing, TheInfoLineNamesTheMountItsSourceAndWhatSmbCannotKeepOut) {
    const Kind& smb = kinds()[7];
    EXPECT_EQ(share::sharing_line(share::classify(facts_of(smb.magic, smb.line))),
              "cifs at /mnt/share (//server/tables); open-file-description locks, passed to the "
              "server as byte-range locks; reaches other machines: yes; Windows programs on the "
              "share are not kept out by a Linux strbank's deny modes");
    const Kind& sshfs = kinds()[11];
    const Sharing s = share::classify(facts_of(sshfs.magic, sshfs.line));
    EXPECT_EQ(share::sharing_line(s),
              "fuse.sshfs at /mnt/remote (me@host:/srv/tables); open-file-description locks; "
              "reaches other machines: no (locks do not leave this mount)");
    EXPECT_EQ(share::warning_text(s),
              "warning: the locks of fuse.sshfs at /mnt/remote (me@host:/srv/tables) stay on this "
              "machine (locks do not leave this mount): writers on other machines are not kept "
              "out of its tables");
}

TEST(NetworkSharing, AnEscapedMountPointAndTheLastMountOfTheDeviceAreRead) {
    os::FileSystemFacts f = facts_of(fuse, "");
    f.mount_table =
        "64 28 0:52 / /mnt/first rw - fuseblk /dev/sdb1 rw\n"
        "90 28 0:52 / /mnt/team\\040tables rw,relatime - fuse.sshfs me@host:/a\\040b rw\n";
    const Sharing s = share::classify(f);
    EXPECT_EQ(s.mount_point, "/mnt/team tables");
    EXPECT_EQ(s.source, "me@host:/a b");
    EXPECT_FALSE(s.reaches);
}

TEST(NetworkSharing, AFuseMountMissingFromTheTableIsNotTakenForALocalDisk) {
    os::FileSystemFacts f = facts_of(fuse, "");
    f.mount_table = "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    EXPECT_FALSE(share::classify(f).reaches);
    f.mount_table.clear();
    EXPECT_FALSE(share::classify(f).reaches) << "an unreadable table";
}

TEST(NetworkSharing, TheProgramsSettingIsReadFromItsValueAlone) {
    share::NetworkLocks s = share::NetworkLocks::allow;
    EXPECT_TRUE(share::parse_network_locks(nullptr, s));
    EXPECT_EQ(s, share::NetworkLocks::warn);
    EXPECT_TRUE(share::parse_network_locks("", s));
    EXPECT_EQ(s, share::NetworkLocks::warn);
    EXPECT_TRUE(share::parse_network_locks("refuse", s));
    EXPECT_EQ(s, share::NetworkLocks::refuse);
    EXPECT_TRUE(share::parse_network_locks("allow", s));
    EXPECT_EQ(s, share::NetworkLocks::allow);
    for (const char* wrong : {"Refuse", "refuse ", "warn", "1", "yes"})
        EXPECT_FALSE(share::parse_network_locks(wrong, s)) << wrong;
}

// Opens real files in a scratch folder, with the file system the fixture says.
class NetworkOpenTest : public ::testing::Test {
  protected:
    NetworkOpenTest() {
        warnings().clear();
        share::set_warning_handler([](const char* text) { warnings().push_back(text); });
        os.on_file_system = [this](int, os::FileSystemFacts& f) {
            f = facts;
            return 0;
        };
    }
    ~NetworkOpenTest() override {
        share::set_warning_handler(nullptr);
        strbank_set_network_locks(STRBANK_NETWORK_LOCKS_WARN);
    }
    static std::vector<std::string>& warnings() {
        static std::vector<std::string> w;
        return w;
    }
    void on(const Kind& k) { facts = facts_of(k.magic, k.line); }
    const Kind& kind(const std::string& name) {
        for (const Kind& k : kinds())
            if (k.name == name)
                return k;
        throw std::runtime_error(name);
    }
    std::int16_t open(const std::string& name, std::uint16_t access = O_RDONLY) {
        return sh_open_simple(dir.file(name).c_str(), access);
    }

    TempDir dir;
    os::FileSystemFacts facts;
    RecordingOs os{Waits::skipped};
    ScopedOs scoped{os};
};

TEST_F(NetworkOpenTest, ALocalDiskIsAskedOnceAndNeverWarnedAbout) {
    write_file(dir.file("a.tbl"), "x");
    write_file(dir.file("b.tbl"), "y");
    on(kind("a local disk"));
    for (const char* name : {"a.tbl", "b.tbl", "a.tbl"}) {
        const std::int16_t h = open(name);
        ASSERT_GT(h, 0);
        close_handle(h);
    }
    EXPECT_EQ(os.file_system_calls, 1) << "once per file system";
    EXPECT_TRUE(warnings().empty());
}

TEST_F(NetworkOpenTest, EachUnsafeKindIsWarnedAboutOnceAndStillOpens) {
    write_file(dir.file("a.tbl"), "x");
    write_file(dir.file("b.tbl"), "y");
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        share::forget_sharing();
        warnings().clear();
        on(k);
        for (const char* name : {"a.tbl", "b.tbl"}) {
            const std::int16_t h = open(name, O_RDWR);
            ASSERT_GT(h, 0);
            EXPECT_EQ(last_error(), (LastError{0, STRBANK_STEP_NONE})) << "a warning is no error";
            EXPECT_EQ(share::last_open_sharing().reaches, k.reaches);
            close_handle(h);
        }
        if (k.reaches) {
            EXPECT_TRUE(warnings().empty());
        } else {
            ASSERT_EQ(warnings().size(), 1u);
            EXPECT_EQ(warnings()[0], share::warning_text(share::classify(facts)));
        }
    }
}

// NFS version 2's lock calls refuse strbank's offsets: the open fails, and
// says why rather than "Invalid argument".
TEST_F(NetworkOpenTest, AFileSystemThatRefusesTheLocksIsNamedAsTheReason) {
    os.on_exists = [](const char*) { return true; };
    os.on_open = [](const os::OpenRequest&) {
        os::OpenResult refused{-1, os::OpenStatus::other, EINVAL};
        refused.locks_refused = true;
        return refused;
    };
    EXPECT_LT(open("a.tbl"), 0);
    EXPECT_EQ(last_error(), (LastError{STRBANK_LOCKS_REFUSED, STRBANK_STEP_OPEN}));
    EXPECT_STREQ(strbank_strerror(STRBANK_LOCKS_REFUSED),
                 "the file system refuses the sharing locks (NFS version 2 cannot lock so far "
                 "into a file)");
}

TEST_F(NetworkOpenTest, AllowOpensWithoutAWord) {
    write_file(dir.file("a.tbl"), "x");
    strbank_set_network_locks(STRBANK_NETWORK_LOCKS_ALLOW);
    on(kind("sshfs"));
    const std::int16_t h = open("a.tbl");
    EXPECT_GT(h, 0);
    close_handle(h);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(NetworkOpenTest, RefuseRefusesReadsAndWritesThereAndMakesNoFile) {
    write_file(dir.file("a.tbl"), "kept");
    EXPECT_EQ(strbank_set_network_locks(STRBANK_NETWORK_LOCKS_REFUSE), STRBANK_NETWORK_LOCKS_WARN);
    EXPECT_EQ(strbank_network_locks(), STRBANK_NETWORK_LOCKS_REFUSE);
    for (const char* name : {"NFS mounted nolock", "SMB mounted nobrl", "sshfs", "9p"}) {
        SCOPED_TRACE(name);
        share::forget_sharing();
        on(kind(name));
        EXPECT_LT(open("a.tbl"), 0);
        EXPECT_EQ(last_error(), (LastError{STRBANK_LOCAL_LOCKS, STRBANK_STEP_OPEN}));
        EXPECT_LT(open("a.tbl", O_RDWR | O_TRUNC), 0);
        EXPECT_EQ(read_file(dir.file("a.tbl")), "kept");
        EXPECT_LT(open("new.tbl", O_RDWR | O_CREAT), 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("new.tbl")))
            << "a refused open makes no file";
        EXPECT_EQ(fsh_open(dir.file("new.tbl").c_str(), "w"), nullptr);
        EXPECT_FALSE(std::filesystem::exists(dir.file("new.tbl")));
        const share::OpenFailure failure = share::last_open_failure();
        EXPECT_TRUE(failure.local_locks);
        EXPECT_EQ(failure.sharing, share::sharing_line(share::classify(facts)));
    }
    EXPECT_TRUE(warnings().empty()) << "the refusal says it instead";
    EXPECT_EQ(strbank_set_network_locks(7), -1);
    EXPECT_EQ(strbank_network_locks(), STRBANK_NETWORK_LOCKS_REFUSE);
}

TEST_F(NetworkOpenTest, RefuseLeavesSafeFileSystemsAndReportsAlone) {
    write_file(dir.file("a.tbl"), "x");
    strbank_set_network_locks(STRBANK_NETWORK_LOCKS_REFUSE);
    for (const char* name :
         {"a local disk", "NFS version 4 with locking", "SMB with byte-range locks",
          "FUSE on a local block device (ntfs-3g)"}) {
        SCOPED_TRACE(name);
        share::forget_sharing();
        on(kind(name));
        const std::int16_t h = open("a.tbl", O_RDWR);
        EXPECT_GT(h, 0);
        close_handle(h);
    }
    share::forget_sharing();
    on(kind("sshfs"));
    {
        const share::ReportOnly reporting;
        const std::int16_t h = open("a.tbl");
        EXPECT_GT(h, 0) << "info reports on a table it would refuse";
        close_handle(h);
    }
    EXPECT_LT(open("a.tbl"), 0);
}

TEST_F(NetworkOpenTest, TheWarningReachesTheReportSinkByDefault) {
    static std::vector<std::string> reported;
    reported.clear();
    share::set_warning_handler(nullptr);
    strbank_set_report_sink([](const char* text) { reported.push_back(text); });
    write_file(dir.file("a.tbl"), "x");
    on(kind("NFS mounted local_lock=posix"));
    for (int i = 0; i < 2; ++i) close_handle(open("a.tbl"));
    strbank_set_report_sink(nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], share::warning_text(share::classify(facts)));
}

// The real POSIX side on the scratch folder: the type alone, no mount table,
// where it is a local disk.
#ifndef _WIN32
TEST(NetworkSharingOnThisMachine, ALocalDiskIsToldByStatfsAlone) {
    TempDir dir;
    write_file(dir.file("a.tbl"), "x");
    const std::int16_t h = sh_open_simple(dir.file("a.tbl").c_str(), O_RDONLY);
    ASSERT_GT(h, 0);
    os::FileSystemFacts f;
    ASSERT_EQ(os::system_os().file_system(h, f), 0);
    close_handle(h);
    if (share::needs_mount_options(f.magic))
        GTEST_SKIP() << "the scratch folder is on a network or FUSE file system";
    EXPECT_TRUE(f.mount_table.empty());
    EXPECT_TRUE(share::classify(f).reaches);
    EXPECT_NE(f.device, 0u);
}
#else
TEST(NetworkSharingOnThisMachine, ALocalDriveKeepsShareModesAndIsNoNetworkDrive) {
    TempDir dir;
    write_file(dir.file("a.tbl"), "x");
    const std::int16_t h = sh_open_simple(dir.file("a.tbl").c_str(), O_RDONLY);
    ASSERT_GT(h, 0);
    os::FileSystemFacts f;
    ASSERT_EQ(os::system_os().file_system(h, f), 0);
    close_handle(h);
    EXPECT_FALSE(f.name.empty());
    EXPECT_FALSE(f.network_drive) << "the scratch folder is on a local drive";
    const Sharing s = share::classify(f);
    EXPECT_TRUE(s.reaches);
    EXPECT_EQ(share::sharing_line(s),
              f.name +
                  ", a local disk; share modes; reaches other machines: yes (every opener of "
                  "a local disk goes through this machine)");
    f.network_drive = true;
    EXPECT_EQ(share::sharing_line(share::classify(f)),
              f.name +
                  ", a network drive; share modes; reaches other machines: yes (the server "
                  "enforces them for every client)");
}
#endif

}  // namespace
}  // namespace strbank::test
