// What only the Windows side of the OS seam does, against the real system
// (under Wine in CI): line ends, stream modes, path spelling, device names.
// The rules both sides share are in os_conformance_test.cpp.
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace strbank::test
