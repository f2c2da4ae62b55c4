// What only Windows does to the console streams: both are in text mode, so
// typed lines ending in CR LF reach the program without their CR, and every
// "\n" the program prints leaves as CR LF, while the table stays binary.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "support/cli_case.h"

namespace strbank::test {
namespace {

const std::string one_two_three_of_100 = headed_table(100, {"one", "two", "three"});

TEST(WindowsConsole, TypedCrLfLinesLoseTheirCrAndTheTableGetsOnlyTheText) {
    CliCase c{"CrLfReply",
              {"t.tbl", "-M2", "-L2"},
              "a\\tb\r\ny\r\n",
              one_two_three_of_100,
              "t.tbl: 3 strings\r\n\r\nString #2: \"two\"\r\n\r\nNew? \r\n\r\nChange string #2 "
              "to:\r\n\"a\\tb\"\r\n\r\nSure? \r\nUpdated string #2\r\n\r\nString #2: "
              "\"a\\tb\"\r\n\r\n",
              0,
              headed_table(100, {"one", "a\tb", "three"})};
    check_case(c);
}

// Starts the program with a wide command line, as a Windows shell does, and
// returns its exit code; its output goes to NUL.
DWORD run_wide(const std::wstring& arguments, const std::filesystem::path& cwd) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = null;
    const std::wstring program = std::filesystem::path(STRBANK_EXE).wstring();
    std::wstring line = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION pi{};
    DWORD code = 1000;
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.wstring().c_str(), &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(null);
    return code;
}

// The program opens the name the user typed, not the ANSI code page's best
// fit of it: fullwidth letters are no ASCII letters, a fullwidth backslash
// is no separator, a fullwidth dash is no option, Cyrillic names open.
TEST(WindowsNames, TheExactNameTypedIsOpened) {
    TempDir dir;
    const std::filesystem::path d = dir.path();
    write_file(dir.file("ab.tbl"), one_two_three_of_100);
    std::filesystem::create_directory(d / "sub");
    write_file((d / "sub" / "x.tbl").string(), one_two_three_of_100);
    struct Case {
        const wchar_t* arguments;
        const wchar_t* created;  // the file that must now hold one blank record
    };
    const Case cases[] = {
        {L"\uFF41\uFF42.tbl -A1", L"\uFF41\uFF42.tbl"},
        {L"sub\uFF3Cx.tbl -A1", L"sub\uFF3Cx.tbl"},
        {L"\u0442\u0435\u0441\u0442.tbl -A1", L"\u0442\u0435\u0441\u0442.tbl"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_wide(c.arguments, d), 0u);
        EXPECT_TRUE(std::filesystem::exists(d / c.created));
        EXPECT_EQ(std::filesystem::file_size(d / c.created), 103u);
    }
    EXPECT_EQ(run_wide(L"t.tbl \uFF0DA2", d), 0u) << "usage";
    EXPECT_EQ(read_file(dir.file("t.tbl")), new_table) << "no option ran";
    EXPECT_EQ(read_file(dir.file("ab.tbl")), one_two_three_of_100);
    EXPECT_EQ(read_file((d / "sub" / "x.tbl").string()), one_two_three_of_100);
}

}  // namespace
}  // namespace strbank::test
