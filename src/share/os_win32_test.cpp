// The Windows side of the OS seam against the real system (under Wine in CI):
// the request's modes reach the system's own sharing checks, and the handle
// and line-end rules hold.
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "share/open_retry.h"
#include "share/os.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

using os::OpenRequest;
using os::OpenStatus;

struct Access {
    bool read, write, deny_read, deny_write;
};

OpenRequest request(const std::string& path, Access a) {
    OpenRequest r;
    r.path = path.c_str();
    r.read = a.read;
    r.write = a.write;
    r.deny_read = a.deny_read;
    r.deny_write = a.deny_write;
    return r;
}

class Win32Os : public ::testing::Test {
  protected:
    os::Os& sys = os::system_os();
    TempDir dir;
    std::string path = dir.file("t.tbl");
    void SetUp() override { write_file(path, "contents"); }
};

struct ModeCase {
    const char* what;
    Access first, second;
    bool second_opens;
};

// Opens of one process meet the same checks as opens of two processes.
TEST_F(Win32Os, SecondOpenMeetsTheFirstOpensShareMode) {
    constexpr Access read_deny_write{true, false, false, true};
    constexpr Access read_deny_all{true, false, true, true};
    constexpr Access rw_deny_all{true, true, true, true};
    constexpr Access write_deny_read{false, true, true, false};
    constexpr Access write_deny_none{false, true, false, false};
    constexpr Access read_deny_none{true, false, false, false};
    const ModeCase cases[] = {
        {"two readers that deny writing", read_deny_write, read_deny_write, true},
        {"a writer after a reader that denies writing", read_deny_write, rw_deny_all, false},
        {"a reader after a deny-all writer", rw_deny_all, read_deny_write, false},
        {"a reader that denies writing after a plain writer", write_deny_none, read_deny_write,
         false},
        {"a writer after a reader that denies reading only", write_deny_read, write_deny_none,
         true},
        {"a reader after a writer that denies reading", write_deny_read, read_deny_none, false},
        {"anything after a deny-all reader", read_deny_all, read_deny_none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto first = sys.open(request(path, c.first));
        ASSERT_EQ(first.status, OpenStatus::ok);
        auto second = sys.open(request(path, c.second));
        if (c.second_opens) {
            EXPECT_EQ(second.status, OpenStatus::ok);
            EXPECT_GT(second.handle, 0);
            sys.close(second.handle);
        } else {
            EXPECT_EQ(second.status, OpenStatus::access_denied);
            EXPECT_EQ(second.handle, -1);
        }
        sys.close(first.handle);
    }
}

TEST_F(Win32Os, RefusedTruncatingOpenLeavesTheContents) {
    auto holder = sys.open(request(path, {true, false, false, true}));
    ASSERT_EQ(holder.status, OpenStatus::ok);
    auto cut = request(path, {true, true, true, true});
    cut.truncate = true;
    EXPECT_EQ(sys.open(cut).status, OpenStatus::access_denied);
    EXPECT_EQ(sys.length(holder.handle), 8);
    sys.close(holder.handle);

    auto opened = sys.open(cut);
    ASSERT_EQ(opened.status, OpenStatus::ok);
    EXPECT_EQ(sys.length(opened.handle), 0);
    sys.close(opened.handle);
}

TEST_F(Win32Os, CreatedFileIsHeldUnderItsMode) {
    const std::string fresh = dir.file("new.tbl");
    auto r = request(fresh, {true, true, true, true});
    r.create = true;
    auto created = sys.open(r);
    ASSERT_EQ(created.status, OpenStatus::ok);
    EXPECT_EQ(sys.open(request(fresh, {true, false, false, false})).status,
              OpenStatus::access_denied);
    sys.close(created.handle);
    EXPECT_FALSE(sys.exists(dir.file("missing.tbl").c_str()));
    EXPECT_TRUE(sys.exists(fresh.c_str()));
    EXPECT_EQ(sys.open(request(dir.file("missing.tbl"), {true, false, false, true})).status,
              OpenStatus::other);
}

bool inherited(int handle) {
    DWORD flags = 0;
    GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), &flags);
    return (flags & HANDLE_FLAG_INHERIT) != 0;
}

// With the standard streams closed the run-time would hand out 0 (a slot's
// "no file"), then 1 and 2, where console output would land in the table.
TEST_F(Win32Os, HandlesStayAboveTheStandardStreamsWhenTheyAreClosed) {
    int saved[3];
    for (int s = 0; s < 3; ++s) saved[s] = _dup(s);
    for (int s = 0; s < 3; ++s) _close(s);
    // Nothing may print until the streams are back.
    auto first = sys.open(request(path, {true, false, false, true}));
    auto second = sys.open(request(path, {true, false, false, true}));
    for (int s = 0; s < 3; ++s) {
        if (saved[s] >= 0) {
            _dup2(saved[s], s);
            _close(saved[s]);
        }
    }
    ASSERT_EQ(first.status, OpenStatus::ok);
    ASSERT_EQ(second.status, OpenStatus::ok);
    EXPECT_GE(first.handle, 3);
    EXPECT_GE(second.handle, 3);
    EXPECT_FALSE(inherited(first.handle)) << "a child process would hold the table";
    char buf[8] = {};
    EXPECT_EQ(sys.read(first.handle, buf, sizeof buf), 8) << "the moved handle is the file";
    sys.close(first.handle);
    sys.close(second.handle);
}

TEST_F(Win32Os, HandlesAreNotInherited) {
    auto opened = sys.open(request(path, {true, false, false, true}));
    ASSERT_EQ(opened.status, OpenStatus::ok);
    EXPECT_FALSE(inherited(opened.handle));
    sys.close(opened.handle);
}

TEST_F(Win32Os, BinaryModeKeepsLineFeedsAndTextModeWritesCrLf) {
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        auto r = request(path, {false, true, true, true});
        r.truncate = true;
        r.binary = binary;
        auto opened = sys.open(r);
        ASSERT_EQ(opened.status, OpenStatus::ok);
        EXPECT_EQ(sys.write(opened.handle, "a\nb", 3), 3);
        sys.close(opened.handle);
        EXPECT_EQ(read_file(path), binary ? "a\nb" : "a\r\nb");
    }
}

TEST_F(Win32Os, PositionalIoLeavesTheFilePosition) {
    auto opened = sys.open(request(path, {true, true, true, true}));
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

TEST_F(Win32Os, StreamModeMustBeginWithRWOrA) {
    auto opened = sys.open(request(path, {true, false, false, true}));
    ASSERT_EQ(opened.status, OpenStatus::ok);
    EXPECT_EQ(sys.open_stream(opened.handle, "b"), nullptr);
    std::FILE* stream = sys.open_stream(opened.handle, "rb");
    ASSERT_NE(stream, nullptr) << "the handle stayed open after the refusal";
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, stream), 8u);
    std::fclose(stream);
}

TEST(Win32Paths, MessageNameSplitsOnBackslashSlashAndDrive) {
    struct Case {
        const char *path, *name, *ext;
    };
    const Case cases[] = {
        {"C:\\DATA\\STRINGS.TBL", "STRINGS", ".TBL"},
        {"C:STRINGS.TBL", "STRINGS", ".TBL"},
        {"dir/sub\\colors.tbl", "colors", ".tbl"},
        {"\\\\server\\share\\verylongname.text", "verylong", ".tex"},
        {"dir.d\\file", "file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto shown = share::message_name(c.path);
        EXPECT_STREQ(shown.name, c.name);
        EXPECT_STREQ(shown.ext, c.ext);
    }
}

// Device names open devices, with or without an extension and in any
// directory; they are no tables and get nothing written.
TEST_F(Win32Os, DeviceNamesAreRefused) {
    for (const std::string& name :
         {std::string("NUL"), std::string("nul.tbl"), std::string("CON"), std::string("COM1"),
          std::string("aux.tbl"), dir.file("nul.tbl")}) {
        SCOPED_TRACE(name);
        OpenRequest r = request(name, {true, true, true, true});
        r.create = true;
        os::OpenResult result = sys.open(r);
        EXPECT_NE(result.status, OpenStatus::ok);
        if (result.status == OpenStatus::ok)
            sys.close(result.handle);
    }
}

// Names reach the system as given, in UTF-8, not as the ANSI code page's best fit.
TEST_F(Win32Os, OpensTheExactNameGivenInUtf8) {
    write_file(dir.file("ab.tbl"), "plain ab");
    // Joined by hand: the path class would pass the name through the ANSI code page.
    const std::string base = dir.path().string() + "\\";
    const std::string fullwidth = base + "\xEF\xBD\x81\xEF\xBD\x82.tbl";  // U+FF41 U+FF42
    const std::string cyrillic = base + "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.tbl";
    for (const std::string& name : {fullwidth, cyrillic}) {
        SCOPED_TRACE(name);
        OpenRequest r = request(name, {true, true, true, true});
        r.create = true;
        os::OpenResult result = sys.open(r);
        ASSERT_EQ(result.status, OpenStatus::ok);
        EXPECT_EQ(sys.write(result.handle, "new", 3), 3);
        sys.close(result.handle);
        EXPECT_TRUE(sys.exists(name.c_str()));
    }
    EXPECT_EQ(read_file(dir.file("ab.tbl")), "plain ab");
    const std::wstring wide_dir = dir.path().wstring();
    for (const wchar_t* wide : {L"\uFF41\uFF42.tbl", L"\u0442\u0435\u0441\u0442.tbl"}) {
        DWORD attributes = GetFileAttributesW((wide_dir + L"\\" + wide).c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(Win32Os, IdentityTellsFilesApart) {
    write_file(dir.file("other.tbl"), "other");
    auto open_read = [&](const std::string& p) {
        return sys.open(request(p, {true, false, false, false}));
    };
    os::OpenResult a = open_read(path), b = open_read(path), c = open_read(dir.file("other.tbl"));
    ASSERT_EQ(a.status, OpenStatus::ok);
    ASSERT_EQ(b.status, OpenStatus::ok);
    ASSERT_EQ(c.status, OpenStatus::ok);
    EXPECT_TRUE(sys.identity(a.handle).known());
    EXPECT_EQ(sys.identity(a.handle), sys.identity(b.handle));
    EXPECT_NE(sys.identity(a.handle), sys.identity(c.handle));
    for (int h : {a.handle, b.handle, c.handle}) sys.close(h);
}

}  // namespace
}  // namespace strbank::test
