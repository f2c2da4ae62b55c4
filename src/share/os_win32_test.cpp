// What only the Windows side of the OS seam does, against the real system
// (under Wine in CI): line ends, stream modes, path spelling, device names,
// and the Windows side of the whole-file replacement.
// The rules both sides share are in os_conformance_test.cpp.
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "share/message_name.h"
#include "share/os.h"
#include "support/open_requests.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

using os::OpenRequest;
using os::OpenStatus;

class Win32Os : public ::testing::Test {
  protected:
    os::Os& sys = os::system_os();
    TempDir dir;
    std::string path = dir.file("t.tbl");
    void SetUp() override { write_file(path, "contents"); }
};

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

// A UTF-8 name in dir, outside the ANSI code page (Ł, Ж, 中), with its path.
struct Utf8Name {
    std::string name;  // as the seam takes it
    std::filesystem::path path;
};
Utf8Name utf8_name(const TempDir& dir, const std::u8string& leaf) {
    const std::filesystem::path path = dir.path() / leaf;
    const std::u8string text = path.u8string();
    return {std::string(text.begin(), text.end()), path};
}

void put(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
// Makes path read-only; false where the system lets it be written anyway
// (Wine keeps the attribute as permission bits, which root passes).
bool make_read_only(const std::filesystem::path& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(h);
    return false;
}

std::string got(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name the system knows a held file by, in UTF-8 and the usual form
// (no \\?\ prefix), even while the file is held deny-all.
TEST_F(Win32Os, HeldPathIsTheSystemsNameOfTheFileInUtf8) {
    std::filesystem::create_directory(dir.path() / u8"\u0416");
    const Utf8Name held = utf8_name(dir, u8"\u0416/\u0141\u4E2D.tbl");
    put(held.path, "held");
    auto opened = sys.open(request(held.name, {true, true, true, true}));
    ASSERT_EQ(opened.status, OpenStatus::ok);
    std::string name;
    ASSERT_EQ(sys.held_path(opened.handle, name), 0);
    EXPECT_FALSE(name.starts_with("\\\\?\\")) << name;
    const std::filesystem::path back(std::u8string(name.begin(), name.end()));
    EXPECT_TRUE(std::filesystem::equivalent(back, held.path)) << name;
    EXPECT_EQ(back.filename(), held.path.filename());
    sys.close(opened.handle);
}

// A plain name tells the file it names, even held deny-all; a missing one
// is no error.
TEST_F(Win32Os, NameInfoTellsTheFileANameHolds) {
    const Utf8Name file = utf8_name(dir, u8"\u0141.tbl");
    put(file.path, "x");
    auto opened = sys.open(request(file.name, {true, true, true, true}));
    ASSERT_EQ(opened.status, OpenStatus::ok);
    os::NameInfo info;
    ASSERT_EQ(sys.name_info(file.name.c_str(), info), 0);
    EXPECT_TRUE(info.exists);
    EXPECT_FALSE(info.link);
    EXPECT_TRUE(info.file.known());
    EXPECT_EQ(info.file, sys.identity(opened.handle));
    sys.close(opened.handle);

    ASSERT_EQ(sys.name_info(utf8_name(dir, u8"\u4E2D.tbl").name.c_str(), info), 0);
    EXPECT_FALSE(info.exists);
}

TEST_F(Win32Os, NameInfoTellsASymbolicLink) {
    const Utf8Name file = utf8_name(dir, u8"\u0141.tbl");
    put(file.path, "x");
    os::NameInfo info;
    const Utf8Name link = utf8_name(dir, u8"\u0416.tbl");
    // Wine 8 says it made one, and makes none.
    if (!CreateSymbolicLinkW(link.path.c_str(), file.path.c_str(), 0) ||
        GetFileAttributesW(link.path.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no symbolic links here";
    ASSERT_EQ(sys.name_info(link.name.c_str(), info), 0);
    EXPECT_TRUE(info.exists);
    EXPECT_TRUE(info.link);
}

// Another program's open of the table keeps the rename waiting, about a
// second, until it lets go; a refusal that no waiting ends is told at once.
TEST_F(Win32Os, ReplaceWaitsForAnotherProgramsOpenToEnd) {
    const Utf8Name target = utf8_name(dir, u8"\u0141.tbl"), fresh = utf8_name(dir, u8"\u0141.new");
    auto hold = [&] {
        auto opened = sys.open(request(target.name, {true, false, false, false}));
        EXPECT_EQ(opened.status, OpenStatus::ok);
        return opened.handle;
    };
    put(target.path, "old");

    put(fresh.path, "new");
    const int brief = hold();
    std::thread let_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        sys.close(brief);
    });
    EXPECT_EQ(sys.replace(fresh.name.c_str(), target.name.c_str()), 0);
    let_go.join();
    EXPECT_EQ(got(target.path), "new");
    EXPECT_FALSE(std::filesystem::exists(fresh.path));

    put(fresh.path, "newer");
    const int lasting = hold();
    EXPECT_EQ(sys.replace(fresh.name.c_str(), target.name.c_str()), EBUSY);
    sys.close(lasting);
    EXPECT_EQ(got(target.path), "new");
    EXPECT_EQ(got(fresh.path), "newer");

    if (make_read_only(target.path)) {
        EXPECT_EQ(sys.replace(fresh.name.c_str(), target.name.c_str()), EACCES);
        EXPECT_EQ(got(target.path), "new");
    }
    SetFileAttributesW(target.path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What the shell's > would say: a directory is one, a file held deny-all
// is busy, a read-only file may not be written.
TEST_F(Win32Os, OpenOutputRefusesAsTheShellDoes) {
    const Utf8Name folder = utf8_name(dir, u8"\u0416"), held = utf8_name(dir, u8"\u0141.txt"),
                   locked = utf8_name(dir, u8"\u4E2D.txt");
    std::filesystem::create_directory(folder.path);
    put(held.path, "held");
    put(locked.path, "locked");
    const bool read_only = make_read_only(locked.path);
    auto holder = sys.open(request(held.name, {true, true, true, true}));
    ASSERT_EQ(holder.status, OpenStatus::ok);
    struct Case {
        const Utf8Name& name;
        int error;
    };
    for (const Case& c : {Case{folder, EISDIR}, Case{held, EBUSY}, Case{locked, EACCES}}) {
        SCOPED_TRACE(c.name.name);
        if (&c.name == &locked && !read_only)
            continue;
        int handle = -1;
        os::FileKind kind{};
        EXPECT_EQ(sys.open_output(c.name.name.c_str(), false, handle, kind), c.error);
        EXPECT_EQ(handle, -1);
    }
    sys.close(holder.handle);
    SetFileAttributesW(locked.path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(got(held.path), "held");
    EXPECT_EQ(got(locked.path), "locked");
}

}  // namespace
}  // namespace strbank::test
