// What only Windows does: the console streams are in text mode, so typed
// lines ending in CR LF reach the program without their CR, and every "\n"
// the program prints leaves as CR LF, while the table stays binary; and
// names outside the ANSI code page reach the programs from the wide command
// line, as they were typed.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/cli_case.h"
#include "support/text_runner.h"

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

namespace fs = std::filesystem;

// Whole files by a path: the kit's helpers take a std::string, which names
// no file outside the ANSI code page.
void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string got(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a program started with a wide command line did: its exit code and
// what it wrote on its standard streams.
struct WideRun {
    DWORD code = 1000;
    std::string out, err;
};

// Starts program with a wide command line, as a Windows shell does, in cwd;
// standard input is NUL.
WideRun run_wide(const fs::path& program, const std::wstring& arguments, const fs::path& cwd) {
    TempDir streams;
    const fs::path out = streams.path() / "out", err = streams.path() / "err";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto open = [&](const wchar_t* name, DWORD disposition) {
        return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, disposition, 0, nullptr);
    };
    HANDLE null = open(L"NUL", OPEN_EXISTING);
    HANDLE out_file = open(out.c_str(), CREATE_ALWAYS), err_file = open(err.c_str(), CREATE_ALWAYS);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null;
    si.hStdOutput = out_file;
    si.hStdError = err_file;
    const std::wstring name = program.wstring();
    std::wstring line = L"\"" + name + L"\" " + arguments;
    PROCESS_INFORMATION pi{};
    WideRun result;
    if (CreateProcessW(name.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.wstring().c_str(), &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &result.code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    for (HANDLE h : {null, out_file, err_file}) CloseHandle(h);
    result.out = got(out);
    result.err = got(err);
    return result;
}

DWORD run_wide(const std::wstring& arguments, const fs::path& cwd) {
    return run_wide(STRBANK_EXE, arguments, cwd).code;
}

// The program opens the name the user typed, not the ANSI code page's best
// fit of it: fullwidth letters are no ASCII letters, a fullwidth backslash
// is no separator, a fullwidth dash is no option, Cyrillic names open.
TEST(WindowsNames, TheExactNameTypedIsOpened) {
    TempDir dir;
    const fs::path d = dir.path();
    write_file(dir.file("ab.tbl"), one_two_three_of_100);
    fs::create_directory(d / "sub");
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
        EXPECT_TRUE(fs::exists(d / c.created));
        EXPECT_EQ(fs::file_size(d / c.created), 103u);
    }
    EXPECT_EQ(run_wide(L"t.tbl \uFF0DA2", d), 0u) << "usage";
    EXPECT_EQ(read_file(dir.file("t.tbl")), new_table) << "no option ran";
    EXPECT_EQ(read_file(dir.file("ab.tbl")), one_two_three_of_100);
    EXPECT_EQ(read_file((d / "sub" / "x.tbl").string()), one_two_three_of_100);
}

// strbank-text with names outside the ANSI code page (1252 under Wine),
// whose best fit is another name: Ł is L there, Ж and 中 are "?".
class WindowsTextNames : public ::testing::Test {
  protected:
    TempDir dir;
    const fs::path d = dir.path();

    WideRun text(const std::wstring& arguments) { return run_wide(STRBANK_TEXT_EXE, arguments, d); }
    // Every file in dir and its bytes: nothing else was written or left.
    static std::map<fs::path, std::string> files_of(const fs::path& where) {
        std::map<fs::path, std::string> all;
        for (const auto& entry : fs::directory_iterator(where))
            all[entry.path().filename()] = entry.is_directory() ? "<dir>" : got(entry.path());
        return all;
    }
};

const std::string one_two = headed_table(4, {"one", "two"});
const std::string one_two_text =
    "strbank-text 1 layout=headed record-length=4 records=2\n1 \"one\"\n2 \"two\"\n";
const std::string uno_dos = headed_table(4, {"uno", "dos"});
const std::string uno_dos_text =
    "strbank-text 1 layout=headed record-length=4 records=2\n1 \"uno\"\n2 \"dos\"\n";
const std::string others = headed_table(100, {"other table"});

TEST_F(WindowsTextNames, ImportReplacesTheTableNamedNotItsBestFit) {
    put(d / "L.tbl", others);
    put(d / L"\u0416.txt", one_two_text);
    put(d / L"\u4E2D.txt", uno_dos_text);
    // Made, then replaced.
    EXPECT_EQ(text(L"import \u0141.tbl \u0416.txt").code, 0u);
    EXPECT_EQ(got(d / L"\u0141.tbl"), one_two);
    EXPECT_EQ(text(L"import \u0141.tbl \u4E2D.txt").code, 0u);
    EXPECT_EQ(files_of(d), (std::map<fs::path, std::string>{{L"L.tbl", others},
                                                            {L"\u0141.tbl", uno_dos},
                                                            {L"\u0416.txt", one_two_text},
                                                            {L"\u4E2D.txt", uno_dos_text}}));
}

TEST_F(WindowsTextNames, ExportWritesTheFileNamedNotItsBestFit) {
    put(d / L"\u0141.tbl", one_two);
    put(d / "L.tbl", others);
    put(d / "L.txt", "another file");
    const WideRun shown = text(L"export \u0141.tbl");
    EXPECT_EQ(shown.code, 0u) << shown.err;
    EXPECT_EQ(shown.out, one_two_text);
    // Made, then replaced.
    EXPECT_EQ(text(L"export L.tbl -o \u0141.txt").code, 0u);
    const WideRun written = text(L"export \u0141.tbl -o \u0141.txt");
    EXPECT_EQ(written.code, 0u) << written.err;
    // The base line names the table in UTF-8, as every name in a text.
    auto files = files_of(d);
    EXPECT_NE(files[L"\u0141.txt"].find("\n# strbank-base \xC5\x81.tbl "), std::string::npos)
        << files[L"\u0141.txt"];
    files[L"\u0141.txt"] = strbank::test::without_base_line(files[L"\u0141.txt"]);
    EXPECT_EQ(files, (std::map<fs::path, std::string>{{L"L.tbl", others},
                                                      {L"L.txt", "another file"},
                                                      {L"\u0141.tbl", one_two},
                                                      {L"\u0141.txt", one_two_text}}));
}

// The output is compared with the table by the names given.
TEST_F(WindowsTextNames, ExportOntoTheTableItselfIsRefused) {
    put(d / L"\u0141.tbl", one_two);
    const WideRun refused = text(L"export \u0141.tbl -o \u0141.tbl");
    EXPECT_EQ(refused.code, 1u);
    EXPECT_NE(refused.err.find("is the table itself"), std::string::npos) << refused.err;
    EXPECT_EQ(files_of(d), (std::map<fs::path, std::string>{{L"\u0141.tbl", one_two}}));
}

// The PO file, its template table and the name in its header.
TEST_F(WindowsTextNames, PoExportAndImportUseTheNamesGiven) {
    put(d / L"\u0141.tbl", one_two);
    put(d / "L.tbl", others);
    const WideRun exported = text(L"export --po \u0141.tbl -o \u4E2D.po");
    ASSERT_EQ(exported.code, 0u) << exported.err;
    std::string po = got(d / L"\u4E2D.po");
    EXPECT_NE(po.find("\"Project-Id-Version: \xC5\x81.tbl\\n\""), std::string::npos) << po;
    EXPECT_NE(po.find("msgid \"one\""), std::string::npos) << po;
    EXPECT_EQ(po.find("other table"), std::string::npos) << po;

    // Translated, and applied to a new table from its template.
    for (const auto& [from, to] : {std::pair{"one", "uno"}, std::pair{"two", "dos"}}) {
        const std::string entry = "msgid \"" + std::string(from) + "\"\nmsgstr \"\"";
        const std::size_t at = po.find(entry);
        ASSERT_NE(at, std::string::npos) << po;
        po.replace(at, entry.size(), "msgid \"" + std::string(from) + "\"\nmsgstr \"" + to + "\"");
    }
    put(d / L"\u4E2D.po", po);
    const WideRun imported = text(L"import --po \u0416.tbl \u4E2D.po --template \u0141.tbl");
    EXPECT_EQ(imported.code, 0u) << imported.err;
    EXPECT_EQ(files_of(d), (std::map<fs::path, std::string>{{L"L.tbl", others},
                                                            {L"\u0141.tbl", one_two},
                                                            {L"\u0416.tbl", uno_dos},
                                                            {L"\u4E2D.po", po}}));
}

// A letter typed on Windows reaches set as a character, so its UTF-8 is
// refused without a code page, as on a UTF-8 terminal elsewhere.
TEST_F(WindowsTextNames, SetRefusesAWordTypedWithoutACodePage) {
    const std::string before = headed_table(20, {"one"});
    const struct {
        const wchar_t* arguments;
        DWORD code;
        std::string stored;
    } cases[] = {
        {L"set t.tbl 1 Zur\u00FCck", 1, "one"},
        {L"set --keep-utf8 t.tbl 1 Zur\u00FCck", 0,
         "Zur\xC3\xBC"
         "ck"},
        {L"set t.tbl 1 Zur\\x81ck", 0,
         "Zur\x81"
         "ck"},
    };
    for (const auto& c : cases) {
        put(d / "t.tbl", before);
        const WideRun r = text(c.arguments);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err.find("t.tbl: TEXT: \"\xC3\xBC\" (U+00FC) would be stored as its 2 bytes") !=
                      std::string::npos,
                  c.code != 0)
            << r.err;
        EXPECT_EQ(got(d / "t.tbl"), headed_table(20, {c.stored}));
    }
}

// Sets an environment variable for the programs started while it lives.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[32768];
        const DWORD n = GetEnvironmentVariableW(name, old, 32768);
        if (n > 0 && n < 32768)
            old_ = std::wstring(old, n);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// The temporary directory of a user named José Łukasz, and an editor named
// in the same way: the edit's file is made there, reaches the editor by
// its name, is read back and removed. The "editor" copies the new text over
// the file; quoted, it shows cmd /c gets the line as it was.
TEST_F(WindowsTextNames, EditWorksInATemporaryDirectoryOfSuchAName) {
    const fs::path temp = d / L"Jos\u00E9 \u0141ukasz";
    fs::create_directory(temp);
    const fs::path work = d / "work";
    fs::create_directory(work);
    put(work / L"\u0141.tbl", one_two);
    put(work / "L.tbl", others);
    put(work / L"\u4E2D.txt", uno_dos_text);
    ScopedVariable tmp(L"TMP", temp.wstring()), temp_variable(L"TEMP", temp.wstring());
    ScopedVariable editor(L"EDITOR", L"notepad");
    const std::wstring copy = L"copy /y \u4E2D.txt";
    for (const bool quoted : {false, true}) {
        SCOPED_TRACE(quoted ? "a quoted editor" : "a plain editor");
        const std::wstring visual =
            quoted ? L"\"C:\\windows\\system32\\cmd.exe\" /c " + copy : copy;
        put(work / L"\u0141.tbl", one_two);
        ScopedVariable chosen(L"VISUAL", visual);
        const WideRun edited = run_wide(STRBANK_TEXT_EXE, L"edit \u0141.tbl", work);
        EXPECT_EQ(edited.code, 0u) << edited.err;
        EXPECT_EQ(files_of(work), (std::map<fs::path, std::string>{{L"L.tbl", others},
                                                                   {L"\u0141.tbl", uno_dos},
                                                                   {L"\u4E2D.txt", uno_dos_text}}));
        EXPECT_TRUE(fs::is_empty(temp)) << "the edit's file is removed";
    }
}

// A message names the file as it was typed, in UTF-8.
TEST_F(WindowsTextNames, MessagesNameTheFileInUtf8) {
    const WideRun missing = text(L"export \u0416.tbl");
    EXPECT_EQ(missing.code, 1u);
    EXPECT_NE(missing.err.find("\xD0\x96.tbl: "), std::string::npos) << missing.err;
    put(d / L"\u0141.tbl", one_two);
    const WideRun unreadable = text(L"import \u0141.tbl \u4E2D.txt");
    EXPECT_EQ(unreadable.code, 1u);
    EXPECT_NE(unreadable.err.find("\xE4\xB8\xAD.txt: "), std::string::npos) << unreadable.err;
    EXPECT_EQ(got(d / L"\u0141.tbl"), one_two);
}

// PowerShell 5's "strbank-text export T > t.txt" leaves UTF-16LE with a
// byte-order mark and CR LF line ends; import reads it as the text it is.
TEST_F(WindowsTextNames, ImportReadsWhatPowerShellsRedirectionWrote) {
    std::string utf16 = "\xFF\xFE";
    for (const char c : one_two_text) {
        if (c == '\n')
            utf16 += std::string("\r\0", 2);
        utf16 += c;
        utf16 += '\0';
    }
    put(d / "t.txt", utf16);
    const WideRun imported = text(L"import u.tbl t.txt");
    EXPECT_EQ(imported.code, 0u) << imported.err;
    EXPECT_EQ(got(d / "u.tbl"), one_two);
}

// A table with the read-only attribute: what only reads it serves it.
TEST_F(WindowsTextNames, ATableWithTheReadOnlyAttributeIsRead) {
    const fs::path table = d / "r.tbl";
    put(table, one_two);
    const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(table, writable, fs::perm_options::remove);
    // Writable again however the test ends, so that its directory can go.
    struct Restore {
        fs::path path;
        fs::perms bits;
        ~Restore() {
            std::error_code ec;
            fs::permissions(path, bits, fs::perm_options::add, ec);
        }
    } restore{table, writable};
    ASSERT_EQ(GetFileAttributesW(table.c_str()) & FILE_ATTRIBUTE_READONLY,
              DWORD{FILE_ATTRIBUTE_READONLY});
    const WideRun shown = text(L"export r.tbl");
    EXPECT_EQ(shown.code, 0u) << shown.err;
    EXPECT_EQ(shown.out, one_two_text);
    const WideRun info = text(L"info r.tbl");
    EXPECT_EQ(info.code, 0u) << info.err;
    EXPECT_NE(info.out.find("records: 2"), std::string::npos) << info.out;
    // Windows refuses to open it for writing; Wine run by root does not,
    // and strbank, whose every open asks for writing, goes as the system does.
    HANDLE h = CreateFileW(table.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    const bool refused = h == INVALID_HANDLE_VALUE;
    if (!refused)
        CloseHandle(h);
    EXPECT_EQ(run_wide(STRBANK_EXE, L"r.tbl -L1", d).code, refused ? 255u : 0u);
    EXPECT_EQ(got(table), one_two);
}

}  // namespace
}  // namespace strbank::test
