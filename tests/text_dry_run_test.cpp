// import --dry-run: the import's every check and message, nothing written,
// and a last line of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/po_entries.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "support/second_user.h"
#endif

namespace {

namespace fs = std::filesystem;
using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run_text_lf;
using strbank::test::TempDir;
using strbank::test::TextRun;
using strbank::test::write_file;

using strbank::test::po_entry;
using strbank::test::po_header;

// Records of 8 bytes: 7 bytes of text at most.
std::string menu() {
    return headed_table(8, {"Open", "Save", "Quit"});
}

std::set<std::string> names_in(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.insert(e.path().filename().string());
    return names;
}

// Everything but the last line, and the last line.
std::pair<std::string, std::string> split_last(const std::string& errors) {
    const auto end = errors.rfind('\n', errors.size() >= 2 ? errors.size() - 2 : 0);
    if (end == std::string::npos)
        return {"", errors};
    return {errors.substr(0, end + 1), errors.substr(end + 1)};
}

std::vector<std::string> with_dry_run(std::vector<std::string> args) {
    args.insert(args.begin() + 1, "--dry-run");
    return args;
}

struct FailCase {
    const char* name;
    std::string input;  // the text or the PO file, as FILE
    std::vector<std::string> args;
};

std::vector<FailCase> fail_cases() {
    return {
        {"text with two bad lines",
         "1 \"Open\"\n2 \"Much too long\"\n3 \"Quit\n",
         {"import", "menu.tbl", "in"}},
        {"empty text", "", {"import", "menu.tbl", "in"}},
        {"text of a record beyond the count",
         "strbank-text 1 layout=headed record-length=8 records=1\n2 \"x\"\n",
         {"import", "menu.tbl", "in"}},
        {"PO with an overlong translation and a bad line",
         po_header + po_entry(1, "Open", "Ouvrir le fichier") + po_entry(2, "Save", "Enregis") +
             "\nmsgctxt \"3\"\nmsgid \"Quit\nmsgstr \"\"\n",
         {"import", "--po", "menu.tbl", "in"}},
        {"PO lacking an entry",
         po_header + po_entry(1, "Open", "Ouvrir"),
         {"import", "--po", "menu.tbl", "in"}},
        {"PO below the threshold",
         po_header + po_entry(1, "Open", "Ouvrir") + po_entry(2, "Save", "") +
             po_entry(3, "Quit", ""),
         {"import", "--po", "--threshold", "50", "menu.tbl", "in"}},
        {"PO with a header alone", po_header, {"import", "--po", "menu.tbl", "in"}},
        {"PO into a missing table without a template",
         po_header + po_entry(1, "Open", "Ouvrir"),
         {"import", "--po", "gone.tbl", "in"}},
        {"PO character the target cannot hold",
         po_header + po_entry(1, "Open", "\xe2\x82\xac") + po_entry(2, "Save", "") +
             po_entry(3, "Quit", ""),
         {"import", "--po", "--target-code-page", "CP866", "--template", "menu.tbl", "ru.tbl",
          "in"}},
    };
}

// What the import lists, the dry run lists, with the same exit status, and
// one line more; neither changes anything.
TEST(TextDryRun, ListsEveryProblemAsTheImportListsThem) {
    for (const FailCase& c : fail_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("menu.tbl"), menu());
        write_file(dir.file("in"), c.input);
        const TextRun dry = run_text_lf(dir, with_dry_run(c.args), std::nullopt);
        EXPECT_EQ(read_file(dir.file("menu.tbl")), menu());
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"in", "menu.tbl"}));
        const TextRun real = run_text_lf(dir, c.args, std::nullopt);
        ASSERT_EQ(real.exit_code, 1) << real.errors;
        EXPECT_EQ(dry.exit_code, real.exit_code);
        const auto [listed, last] = split_last(dry.errors);
        EXPECT_EQ(listed, real.errors);
        EXPECT_EQ(last, "strbank-text: " + c.args[c.args.size() - 2] +
                            ": dry run: the import would fail; nothing written\n");
        EXPECT_EQ(read_file(dir.file("menu.tbl")), menu());
    }
}

#ifndef _WIN32
struct Stamp {
    ino_t inode;
    struct timespec modified;
};

Stamp stamp_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return {st.st_ino, st.st_mtim};
}

void expect_same(const Stamp& a, const Stamp& b) {
    EXPECT_EQ(a.inode, b.inode);
    EXPECT_EQ(a.modified.tv_sec, b.modified.tv_sec);
    EXPECT_EQ(a.modified.tv_nsec, b.modified.tv_nsec);
}
#endif

struct CleanCase {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    std::string last;  // the dry run's last line, after "strbank-text: TABLE: dry run: "
};

std::vector<CleanCase> clean_cases() {
    return {
        {"text changing one record and adding one",
         "1 \"Open\"\n2 \"Store\"\n3 \"Quit\"\n4 \"Help\"\n",
         {"import", "menu.tbl", "in"},
         "the import would change 2 of 4 records (1 added)"},
        {"text removing one",
         "1 \"Open\"\n2 \"Save\"\n",
         {"import", "menu.tbl", "in"},
         "the import would change 1 of 3 records (1 removed)"},
        {"text changing nothing",
         "1 \"Open\"\n2 \"Save\"\n3 \"Quit\"\n",
         {"import", "menu.tbl", "in"},
         "the import would change 0 of 3 records"},
        {"text into a plain table",
         "1 \"Open\"\n2 \"Save\"\n3 \"Quit\"\n",
         {"import", "--layout", "plain", "menu.tbl", "in"},
         "the import would change 3 of 3 records and drop its header"},
        {"PO in place, one fuzzy",
         po_header + po_entry(1, "Open", "Ouvrir") + po_entry(2, "Save", "Sauver", "#, fuzzy\n") +
             po_entry(3, "Quit", ""),
         {"import", "--po", "menu.tbl", "in"},
         "1 translated, 1 untranslated, 1 fuzzy, 0 not applied; "
         "the import would change 1 of 3 records"},
        {"PO with --template into the table that is there",
         po_header + po_entry(1, "Open", "Ouvrir") + po_entry(2, "Save", "Sauver") +
             po_entry(3, "Quit", "Fin"),
         {"import", "--po", "--template", "menu.tbl", "fr.tbl", "in"},
         "3 translated, 0 untranslated, 0 fuzzy, 0 not applied; "
         "the import would change 2 of 3 records"},
    };
}

TEST(TextDryRun, ACleanDryRunSaysWhatTheImportWouldDoAndTouchesNothing) {
    for (const CleanCase& c : clean_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("menu.tbl"), menu());
        // Its record 3 is already what the PO makes it.
        write_file(dir.file("fr.tbl"), headed_table(8, {"Open", "Save", "Fin"}));
        write_file(dir.file("in"), c.input);
        const std::string table = c.args[c.args.size() - 2];
        const std::string before = read_file(dir.file(table));
#ifndef _WIN32
        const Stamp stamp = stamp_of(dir.file(table));
#endif
        const auto names = names_in(dir);
        const TextRun dry = run_text_lf(dir, with_dry_run(c.args), std::nullopt);
        EXPECT_EQ(dry.exit_code, 0) << dry.errors;
        EXPECT_EQ(dry.output, "");
        EXPECT_EQ(read_file(dir.file(table)), before);
#ifndef _WIN32
        expect_same(stamp_of(dir.file(table)), stamp);
#endif
        EXPECT_EQ(names_in(dir), names);
        const auto [listed, last] = split_last(dry.errors);
        EXPECT_EQ(last, "strbank-text: " + table + ": dry run: " + c.last + "\n");
        // The import then does it, saying the same before its own last line.
        const TextRun real = run_text_lf(dir, c.args, std::nullopt);
        EXPECT_EQ(real.exit_code, 0) << real.errors;
        EXPECT_EQ(split_last(real.errors).first, listed);
    }
}

TEST(TextDryRun, AMissingTableIsNotMade) {
    TempDir dir;
    write_file(dir.file("menu.tbl"), menu());
    write_file(dir.file("in.txt"), "1 \"Open\"\n2 \"Save\"\n");
    write_file(dir.file("in.po"), po_header + po_entry(1, "Open", "Ouvrir") +
                                      po_entry(2, "Save", "") + po_entry(3, "Quit", ""));
    const TextRun text =
        run_text_lf(dir, {"import", "--dry-run", "new.tbl", "in.txt"}, std::nullopt);
    EXPECT_EQ(text.exit_code, 0) << text.errors;
    EXPECT_EQ(text.errors,
              "strbank-text: new.tbl: dry run: the import would make a new table of 2 records\n");
    const TextRun po = run_text_lf(
        dir, {"import", "--dry-run", "--po", "--template", "menu.tbl", "fr.tbl", "in.po"},
        std::nullopt);
    EXPECT_EQ(po.exit_code, 0) << po.errors;
    EXPECT_EQ(po.errors,
              "strbank-text: fr.tbl: dry run: 1 translated, 2 untranslated, 0 fuzzy, 0 not "
              "applied; the import would make a new table of 3 records\n");
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"in.po", "in.txt", "menu.tbl"}));
}

#ifndef _WIN32
// Refusals of the replacement itself: each said as the import says it.
TEST(TextDryRun, ATableTheImportMayNotReplaceFailsTheSame) {
    TempDir dir;
    write_file(dir.file("menu.tbl"), menu());
    write_file(dir.file("in"), "1 \"Open\"\n");
    std::error_code ec;
    fs::create_hard_link(dir.file("menu.tbl"), dir.file("other.tbl"), ec);
    if (ec)
        GTEST_SKIP() << "no hard links here: " << ec.message();
    const TextRun dry = run_text_lf(dir, {"import", "--dry-run", "menu.tbl", "in"}, std::nullopt);
    const TextRun real = run_text_lf(dir, {"import", "menu.tbl", "in"}, std::nullopt);
    EXPECT_EQ(real.exit_code, 1);
    EXPECT_EQ(dry.exit_code, 1);
    EXPECT_NE(real.errors.find("2 hard links"), std::string::npos) << real.errors;
    EXPECT_EQ(split_last(dry.errors).first, real.errors);
    EXPECT_EQ(read_file(dir.file("menu.tbl")), menu());
}

// As another user: a table that user may write, but whose replacement would
// change hands, and a directory that takes no new file.
TEST(SerialTextDryRun, AsASecondUserFailsAsTheImportWould) {
    using namespace strbank::test;
    if (const std::string why = second_user_missing(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    fs::permissions(dir.path(), static_cast<fs::perms>(0777));
    write_file(dir.file("menu.tbl"), menu());
    fs::permissions(dir.file("menu.tbl"), static_cast<fs::perms>(0666));
    write_file(dir.file("in"), "1 \"Ouvrir\"\n");
    fs::permissions(dir.file("in"), static_cast<fs::perms>(0644));
    fs::create_directory(dir.file("ro"));
    fs::permissions(dir.file("ro"), static_cast<fs::perms>(0755));
    for (const std::string table : {"menu.tbl", "ro/new.tbl"}) {
        SCOPED_TRACE(table);
        const auto names = names_in(dir);
        const auto dry = run_as_second_user(STRBANK_TEXT_EXE, {"import", "--dry-run", table, "in"},
                                            std::nullopt, dir.path().string());
        EXPECT_EQ(names_in(dir), names);
        EXPECT_FALSE(fs::exists(dir.file("ro/new.tbl")));
        const auto real = run_as_second_user(STRBANK_TEXT_EXE, {"import", table, "in"},
                                             std::nullopt, dir.path().string());
        EXPECT_EQ(real.result.exit_code, 1) << real.errors;
        EXPECT_EQ(dry.result.exit_code, 1) << dry.errors;
        EXPECT_EQ(split_last(dry.errors).first, real.errors);
        EXPECT_EQ(read_file(dir.file("menu.tbl")), menu());
    }
}
#endif

}  // namespace
