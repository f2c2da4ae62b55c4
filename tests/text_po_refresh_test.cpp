// refresh after gettext's own tools, which drop the flag max-length they do
// not know: msginit, msgmerge, msgcat, msgen and msgattrib each followed by
// refresh give every entry its limits back, and nothing else of what the
// tool wrote changes. POSIX only: these run through /bin/sh.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <regex>
#include <string>

#include "support/process.h"
#include "support/shell.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run_shell;
using strbank::test::TempDir;
using strbank::test::write_file;

// What refresh may change: the limit comments and the max-length flags. The
// file without them, line by line; flags that share a line with max-length kept.
std::string without_limits(const std::string& po) {
    static const std::regex comment("#\\. at most [0-9]+ bytes in [A-Z0-9-]+\n");
    static const std::regex flag(",? ?max-length:[0-9]+");
    std::string out;
    for (std::size_t at = 0; at < po.size();) {
        const std::size_t end = std::min(po.find('\n', at), po.size() - 1) + 1;
        std::string line = po.substr(at, end - at);
        at = end;
        if (std::regex_match(line, comment))
            continue;
        if (line.starts_with("#,")) {
            line = std::regex_replace(line, flag, "");
            if (line == "#\n" || line == "#,\n")
                continue;
        }
        out += line;
    }
    return out;
}

// The comment and flag lines above each record's msgctxt, record by record.
std::string limits_of(const std::string& po, int record) {
    const std::string key = "\nmsgctxt \"" + std::to_string(record) + "\"\n";
    const std::size_t at = po.find(key);
    if (at == std::string::npos)
        return "no entry";
    const std::size_t start = po.rfind("\n\n", at);
    std::string block = po.substr(start + 2, at - start - 1);
    std::string out;
    static const std::regex ours("#\\. at most [^\n]*\n|#,[^\n]*\n");
    for (std::sregex_iterator it(block.begin(), block.end(), ours), end; it != end; ++it)
        out += it->str();
    return out;
}

class TextPoRefresh : public ::testing::Test {
  protected:
    void SetUp() override {
        if (run_shell(dir, "command -v msgfmt msginit msgmerge msgcat msgen msgattrib",
                      std::nullopt)
                .exit_code != 0)
            GTEST_SKIP() << "gettext's tools are missing (apt-get install gettext)";
        // CP850 (é 0x82); record 3 fills its 8 bytes without a terminator,
        // so a translation may fill it again: its limit is 8, the others' 7.
        write_file(dir.file("menu.tbl"), headed_table(8, {"Fichier",
                                                          "Cr\x82"
                                                          "er",
                                                          "Quitter!", "", "Fin"}));
        ASSERT_EQ(sh("strbank-text export --po --code-page CP850 menu.tbl -o menu.pot").exit_code,
                  0);
        // A translation of records 1 and 2, in letters both code pages hold.
        ASSERT_EQ(sh("msginit --no-translator -l de_DE.UTF-8 -i menu.pot -o de.po && "
                     "sed -i -e 's/^\"PO-Revision-Date: .*/\"PO-Revision-Date: 2026-12-24 "
                     "10:00+0100\\\\n\"/' -e '/^msgctxt \"1\"/,/^msgstr/ s/^msgstr \"\"/msgstr "
                     "\"Datei\"/' -e '/^msgctxt \"2\"/,/^msgstr/ "
                     "s/^msgstr \"\"/msgstr \"Neu\"/' de.po")
                      .exit_code,
                  0);
    }
    strbank::test::RunResult sh(const std::string& command) {
        return run_shell(dir, command, std::nullopt);
    }
    TempDir dir;
};

const std::string refresh =
    "strbank-text refresh --code-page CP850 --target-code-page CP866 menu.tbl out.po";

TEST_F(TextPoRefresh, PutsTheLimitsBackAfterEachOfGettextsTools) {
    const struct {
        const char* tool;
        std::string command;  // writes out.po
        std::string fuzzy;    // the records whose entries are fuzzy
    } cases[] = {
        {"msginit", "msginit --no-translator -l de_DE.UTF-8 -i menu.pot -o out.po", ""},
        {"msgcat", "msgcat -o out.po de.po", ""},
        {"msgen", "msgen -o out.po menu.pot", ""},
        {"msgattrib", "msgattrib --set-fuzzy -o out.po de.po", "12"},
        {"msgmerge",
         "printf 'Cr\\202ez\\ny\\n' | strbank menu.tbl -M2 >/dev/null && "
         "strbank-text export --po --code-page CP850 menu.tbl -o new.pot && "
         "msgmerge --quiet --previous -o out.po de.po new.pot",
         "2"},
    };
    const std::string import =
        "strbank-text import --po --fuzzy --code-page CP850 --template menu.tbl ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        ASSERT_EQ(sh("rm -f out.po && " + c.command).exit_code, 0);
        const std::string written = read_file(dir.file("out.po"));
        const auto a =
            sh("cp out.po written.po && rm -f a.tbl b.tbl && " + import + "a.tbl written.po");
        ASSERT_EQ(a.exit_code, 0) << a.output;
        const auto r = sh(refresh);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output, "");
        const std::string back = read_file(dir.file("out.po"));
        // Every record with a text has its limits, fuzzy kept beside the flag.
        for (const int record : {1, 2, 3, 5}) {
            const bool fuzzy = c.fuzzy.find(static_cast<char>('0' + record)) != std::string::npos;
            const char* limit = record == 3 ? "8" : "7";
            EXPECT_EQ(limits_of(back, record),
                      std::string("#. at most ") + limit + " bytes in CP866\n#, " +
                          (fuzzy ? "fuzzy, " : "") + "max-length:" + limit + "\n")
                << "record " << record << "\n"
                << back;
        }
        EXPECT_EQ(limits_of(back, 4), "no entry");
        // Nothing else changed, and gettext still takes the file.
        EXPECT_EQ(without_limits(back), without_limits(written));
        const auto check = sh("msgfmt --check -o /dev/null out.po");
        EXPECT_EQ(check.exit_code, 0) << check.output;
        // A second refresh has nothing to do.
        ASSERT_EQ(sh(refresh).exit_code, 0);
        EXPECT_EQ(read_file(dir.file("out.po")), back);
        // What the tool wrote and what refresh made of it import alike.
        const auto b = sh(import + "b.tbl out.po");
        ASSERT_EQ(b.exit_code, 0) << b.output;
        EXPECT_EQ(read_file(dir.file("b.tbl")), read_file(dir.file("a.tbl")));
    }
}

// gettext takes every comment since the entry before as the entry's, blank
// lines between them or not: a previous string (#|) or a stale flag above a
// blank line is the entry's, and refresh states its limits there once,
// before the previous string, which msgfmt takes nowhere else.
TEST_F(TextPoRefresh, CommentsABlankLineSetsApartFromTheirEntryAreTheEntrys) {
    const std::string header =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    const std::string entry1 = "msgctxt \"1\"\nmsgid \"Fichier\"\nmsgstr \"Datei\"\n";
    const std::string entry2 =
        "msgctxt \"2\"\nmsgid \"Cr\xc3\xa9"
        "er\"\nmsgstr \"Neu\"\n";
    const std::string limits = "#. at most 7 bytes in CP866\n#, max-length:7\n";
    const struct {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"a previous string", header + "#| msgid \"Old\"\n\n" + entry1,
         header + limits + "#| msgid \"Old\"\n\n" + entry1},
        {"a stale flag", header + "#, max-length:50\n\n" + entry2, header + limits + "\n" + entry2},
        {"comments on both sides of blank lines",
         header + entry1 + "\n# theirs\n\n#: menu.c:3\n \t\n#, fuzzy, max-length:50\n\n" + entry2,
         header + limits + entry1 +
             "\n# theirs\n\n#. at most 7 bytes in CP866\n#: menu.c:3\n \t\n" +
             "#, fuzzy, max-length:7\n\n" + entry2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("in.po"), c.before);
        const auto taken = sh("msgfmt --check -o /dev/null in.po");
        ASSERT_EQ(taken.exit_code, 0) << taken.output;
        const auto r =
            sh("strbank-text refresh --code-page CP850 --target-code-page CP866 "
               "menu.tbl in.po -o out.po");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(read_file(dir.file("out.po")), c.after);
        const auto check = sh("msgfmt --check -o /dev/null out.po");
        EXPECT_EQ(check.exit_code, 0) << check.output;
    }
}

// The target's record length: the limits of a longer translated table, and
// a record without a terminator may be filled again only in a record of its
// own length. refresh of a template states what export --po states for the
// same target.
TEST_F(TextPoRefresh, StatesTheLimitsExportStatesForTheSameTarget) {
    const std::string fixed_time = "SOURCE_DATE_EPOCH=1766570400 ";
    const struct {
        const char* name;
        std::string options;
        const char* record3;
    } cases[] = {
        {"the source's length", "--target-code-page CP866",
         "#. at most 8 bytes in CP866\n#, max-length:8\n"},
        {"longer records", "--target-code-page CP866 --record-length 20",
         "#. at most 19 bytes in CP866\n#, max-length:19\n"},
        {"the texts' own code page", "--record-length 8",
         "#. at most 8 bytes in CP850\n#, max-length:8\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r =
            sh(fixed_time + "strbank-text export --po --code-page CP850 " + c.options +
               " menu.tbl -o target.pot && " + fixed_time +
               "strbank-text export --po --code-page CP850 menu.tbl | strbank-text refresh "
               "--code-page CP850 " +
               c.options + " menu.tbl - > refreshed.pot");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const std::string target = read_file(dir.file("target.pot"));
        EXPECT_EQ(read_file(dir.file("refreshed.pot")), target);
        EXPECT_EQ(limits_of(target, 3), c.record3);
        EXPECT_NE(target.find("\"POT-Creation-Date: 2025-12-24 10:00+0000\\n\"\n"),
                  std::string::npos);
    }
}

// The PO file is replaced whole, its mode kept; -o writes elsewhere; a file
// that does not read is refused and left as it is, as are the usage errors.
TEST_F(TextPoRefresh, ReplacesThePoFileOrRefusesIt) {
    ASSERT_EQ(chmod(dir.file("de.po").c_str(), 0640), 0);
    const std::string before = read_file(dir.file("de.po"));
    ASSERT_EQ(sh("strbank-text refresh --code-page CP850 menu.tbl de.po -o other.po").exit_code, 0);
    EXPECT_EQ(read_file(dir.file("de.po")), before);
    EXPECT_NE(read_file(dir.file("other.po")).find("#, max-length:7\n"), std::string::npos);
    ASSERT_EQ(sh("strbank-text refresh --code-page CP850 menu.tbl de.po").exit_code, 0);
    EXPECT_EQ(read_file(dir.file("de.po")), read_file(dir.file("other.po")));
    struct stat st {};
    ASSERT_EQ(stat(dir.file("de.po").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    write_file(dir.file("bad.po"), "msgid \"\"\nmsgstr \"\"\n\nmsgctxt \"1\"\nmsgid \"a\n");
    write_file(dir.file("beyond.po"), "msgctxt \"9\"\nmsgid \"a\"\nmsgstr \"\"\n");
    const struct {
        const char* name;
        std::string command;
        int exit_code;
        std::string output;
    } cases[] = {
        {"a syntax error", "strbank-text refresh menu.tbl bad.po", 1,
         "strbank-text: bad.po:5: a string without its closing quote\n"
         "strbank-text: bad.po: not changed (1 problem in bad.po)\n"},
        {"no table", "strbank-text refresh none.tbl de.po", 1, ""},
        {"no PO file", "strbank-text refresh menu.tbl", 2,
         "strbank-text: refresh: no PO file given\n"
         "Try 'strbank-text --help' for more information.\n"},
        {"an option of import's", "strbank-text refresh --fuzzy menu.tbl de.po", 2,
         "strbank-text: option '--fuzzy' does not apply to refresh\n"
         "Try 'strbank-text --help' for more information.\n"},
        {"written over the table", "strbank-text refresh menu.tbl de.po -o menu.tbl", 1,
         "strbank-text: menu.tbl: is the table itself; not written\n"},
        {"a record beyond the table", "strbank-text refresh menu.tbl beyond.po", 0,
         "strbank-text: beyond.po:1: record 9 is not in menu.tbl, which has 5 records; left as "
         "it is\n"},
    };
    const std::string table = read_file(dir.file("menu.tbl"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string po = read_file(dir.file("de.po"));
        const std::string bad = read_file(dir.file("bad.po"));
        const auto r = sh(c.command);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        if (!c.output.empty()) {
            EXPECT_EQ(r.output, c.output);
        }
        EXPECT_EQ(read_file(dir.file("de.po")), po);
        EXPECT_EQ(read_file(dir.file("bad.po")), bad);
        EXPECT_EQ(read_file(dir.file("menu.tbl")), table);
    }
    EXPECT_EQ(read_file(dir.file("beyond.po")), "msgctxt \"9\"\nmsgid \"a\"\nmsgstr \"\"\n");
}

}  // namespace

namespace {

// The target's limits are a PO file's: export without --po refuses them.
TEST(TextExportRefuses, TheTargetsLimitsWithoutPo) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(8, {"a"}));
    for (const char* option :
         {"--target-code-page=CP866", "--record-length=20", "--msgid-bugs-address=a@b.org"}) {
        SCOPED_TRACE(option);
        const auto r =
            run_shell(dir, std::string("strbank-text export t.tbl ") + option, std::nullopt);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.output, "strbank-text: --" + std::string(option + 2, std::strchr(option, '=')) +
                                " applies only with --po\n"
                                "Try 'strbank-text --help' for more information.\n");
    }
}

}  // namespace
