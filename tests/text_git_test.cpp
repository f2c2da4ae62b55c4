// Tables merged by the real git through strbank-text's merge driver, and
// their conflicts settled through its merge tool, in scratch repositories
// set up with the lines docs/git.md shows (read from the guide itself, so it
// cannot drift from what works). POSIX only: git runs through /bin/sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/shell.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run_shell;
using strbank::test::RunResult;
using strbank::test::shell_quoted;
using strbank::test::TempDir;
using strbank::test::write_file;

using Texts = std::vector<std::string>;

bool have_git() {
    static const bool found = [] {
        TempDir dir;
        return run_shell(dir, "git --version").exit_code == 0;
    }();
    return found;
}

// The lines of docs/git.md's sh block that configures the merge driver.
std::string guide_setup_lines() {
    const auto root = std::filesystem::path(__FILE__).parent_path().parent_path();
    const std::string guide = read_file((root / "docs" / "git.md").string());
    const std::size_t driver = guide.find("git config merge.strbank.driver");
    if (driver == std::string::npos)
        return {};
    const std::size_t open = guide.rfind("```sh\n", driver);
    const std::size_t close = guide.find("```\n", driver);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    return guide.substr(open + 6, close - open - 6);
}

// An editor for git mergetool and resolve: takes their side of every
// conflict (ours and base go with the markers).
const std::string take_theirs =
    "sed -i -e '/^<<<<<<< ours$/,/^=======$/d' -e '/^>>>>>>> theirs$/d'";

class GitRepo : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_git())
            GTEST_SKIP() << "git is not installed";
        const std::string lines = guide_setup_lines();
        ASSERT_FALSE(lines.empty()) << "docs/git.md shows no lines that set up the merge driver";
        must(
            "git init -q -b main . && git config user.email t@example.org && "
            "git config user.name T && git config commit.gpgsign false");
        must(lines);
    }

    RunResult sh(const std::string& command) { return run_shell(dir, command); }
    void must(const std::string& command) {
        const auto r = sh(command);
        ASSERT_EQ(r.exit_code, 0) << command << "\n" << r.output;
    }
    void commit(const std::string& table, const std::string& bytes, const std::string& message) {
        write_file(dir.file(table), bytes);
        must("git add -- " + shell_quoted(table) + " && git commit -qm " + shell_quoted(message));
    }
    std::string table(const std::string& name = "t.tbl") { return read_file(dir.file(name)); }
    // base on main and on branch other; theirs committed on other, ours on main.
    void branches(const std::string& base, const std::string& ours, const std::string& theirs) {
        commit("t.tbl", base, "base");
        must("git branch other && git switch -q other");
        commit("t.tbl", theirs, "theirs");
        must("git switch -q main");
        commit("t.tbl", ours, "ours");
    }
    std::string status() { return sh("git status --porcelain -- t.tbl").output; }

    TempDir dir;
};

// An older version of a table, straight from git: git show REV:T piped into
// export - and info -, while the table in the tree has changed since.
TEST_F(GitRepo, ExportAndInfoReadAVersionGitShows) {
    const std::string old = headed_table(10, {"Open", "Save"});
    commit("t.tbl", old, "old");
    write_file(dir.file("t.tbl"), headed_table(10, {"Open", "Store", "Quit"}));
    write_file(dir.file("old.tbl"), old);
    for (const std::string command : {"export", "info"}) {
        SCOPED_TRACE(command);
        const auto shown = sh("git show HEAD:t.tbl | strbank-text " + command + " -");
        EXPECT_EQ(shown.exit_code, 0) << shown.output;
        EXPECT_EQ(shown.output, sh("strbank-text " + command + " old.tbl").output);
    }
    // A name not in that revision: git fails, and nothing is taken for a table.
    const auto missing =
        sh("git show HEAD:none.tbl 2>/dev/null | strbank-text export - > out.txt; echo $?");
    EXPECT_EQ(missing.output, "strbank-text: standard input: empty; no table read\n1\n");
    EXPECT_EQ(read_file(dir.file("out.txt")), "");
}

struct MergeCase {
    const char* name;
    std::string base, ours, theirs;
    std::string merged;  // the table after a clean merge
};

class GitMerges : public GitRepo, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(GitMerges, MergeRecordByRecordWithoutAConflict) {
    const MergeCase& c = GetParam();
    branches(c.base, c.ours, c.theirs);
    const auto merge = sh("git merge --no-edit other");
    EXPECT_EQ(merge.exit_code, 0) << merge.output;
    EXPECT_EQ(table(), c.merged);
    EXPECT_EQ(status(), "");
}

const Texts four = {"Open", "Save", "Quit", "Help"};

INSTANTIATE_TEST_SUITE_P(
    Cases, GitMerges,
    ::testing::Values(
        MergeCase{.name = "DifferentRecords",
                  .base = headed_table(100, four),
                  .ours = headed_table(100, {"Ouvrir", "Save", "Quit", "Help"}),
                  .theirs = headed_table(100, {"Open", "Save", "Quit", "Aide"}),
                  .merged = headed_table(100, {"Ouvrir", "Save", "Quit", "Aide"})},
        MergeCase{.name = "AdjacentRecords",
                  .base = headed_table(100, four),
                  .ours = headed_table(100, {"Open", "Store", "Quit", "Help"}),
                  .theirs = headed_table(100, {"Open", "Save", "Exit", "Help"}),
                  .merged = headed_table(100, {"Open", "Store", "Exit", "Help"})},
        MergeCase{.name = "TheSameRecordTheSameWay",
                  .base = headed_table(100, four),
                  .ours = headed_table(100, {"Open", "Store", "Quit", "Help"}),
                  .theirs = headed_table(100, {"Open", "Store", "Quit", "Help"}),
                  .merged = headed_table(100, {"Open", "Store", "Quit", "Help"})},
        MergeCase{.name = "OneSideAppendsTheOtherChanges",
                  .base = headed_table(100, four),
                  .ours = headed_table(100, {"Open", "Save", "Quit", "Help", "About"}),
                  .theirs = headed_table(100, {"Ouvrir", "Save", "Quit", "Help"}),
                  .merged = headed_table(100, {"Ouvrir", "Save", "Quit", "Help", "About"})},
        MergeCase{.name = "BothAppendTheSameRecords",
                  .base = headed_table(100, four),
                  .ours = headed_table(100, {"Open", "Save", "Quit", "Help", "About"}),
                  .theirs = headed_table(100, {"Open", "Save", "Quit", "Help", "About"}),
                  .merged = headed_table(100, {"Open", "Save", "Quit", "Help", "About"})},
        MergeCase{.name = "OneSideShrinks",
                  .base = headed_table(100, four),
                  .ours = headed_table(100, {"Open", "Save"}),
                  .theirs = headed_table(100, {"Ouvrir", "Save", "Quit", "Help"}),
                  .merged = headed_table(100, {"Ouvrir", "Save"})},
        MergeCase{.name = "OneSideChangesTheRecordLength",
                  .base = headed_table(100, four),
                  .ours = headed_table(200, four),
                  .theirs = headed_table(100, {"Open", "Store", "Quit", "Help"}),
                  .merged = headed_table(200, {"Open", "Store", "Quit", "Help"})}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct ConflictCase {
    const char* name;
    std::string base, ours, theirs;
    std::string conflicted;    // the table git leaves: ours where a conflict is
    std::string theirs_taken;  // the table once each conflict takes their side
};

class GitConflicts : public GitRepo, public ::testing::WithParamInterface<ConflictCase> {};

// git marks the table conflicted, the work tree holds a valid table with our
// side, and the tool with a scripted editor completes the merge.
TEST_P(GitConflicts, LeaveOurTableAndAreSettledThroughTheTool) {
    const ConflictCase& c = GetParam();
    branches(c.base, c.ours, c.theirs);
    const auto merge = sh("git merge --no-edit other");
    EXPECT_NE(merge.exit_code, 0) << merge.output;
    EXPECT_NE(merge.output.find("CONFLICT"), std::string::npos) << merge.output;
    EXPECT_EQ(status(), "UU t.tbl\n");
    EXPECT_EQ(table(), c.conflicted);
    const auto tool = sh("git -c core.editor=" + shell_quoted(take_theirs) +
                         " mergetool --no-prompt --tool=strbank -- '*.tbl'");
    EXPECT_EQ(tool.exit_code, 0) << tool.output;
    EXPECT_EQ(table(), c.theirs_taken);
    EXPECT_EQ(status(), "M  t.tbl\n");
    must("git commit -q --no-edit");
    EXPECT_EQ(sh("git log --format=%s -1").output, "Merge branch 'other'\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GitConflicts,
    ::testing::Values(
        ConflictCase{.name = "ChangedDifferently",
                     .base = headed_table(100, four),
                     .ours = headed_table(100, {"Open", "Store", "Quit", "Help"}),
                     .theirs = headed_table(100, {"Open", "Keep", "Quit", "Aide"}),
                     .conflicted = headed_table(100, {"Open", "Store", "Quit", "Aide"}),
                     .theirs_taken = headed_table(100, {"Open", "Keep", "Quit", "Aide"})},
        ConflictCase{.name = "BothAppendDifferently",
                     .base = headed_table(100, {"Open"}),
                     .ours = headed_table(100, {"Ouvrir", "Save"}),
                     .theirs = headed_table(100, {"Open", "Store"}),
                     .conflicted = headed_table(100, {"Ouvrir", "Save"}),
                     .theirs_taken = headed_table(100, {"Ouvrir", "Store"})},
        ConflictCase{.name = "DroppedOnOneSideChangedOnTheOther",
                     .base = headed_table(100, four),
                     .ours = headed_table(100, {"Open", "Save"}),
                     .theirs = headed_table(100, {"Open", "Save", "Quit", "Aide"}),
                     .conflicted = headed_table(100, {"Open", "Save"}),
                     .theirs_taken = headed_table(100, {"Open", "Save", "Quit", "Aide"})}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(GitRepo, AConflictWithAMarkerLeftStaysConflicted) {
    branches(headed_table(100, four), headed_table(100, {"Open", "Store", "Quit", "Help"}),
             headed_table(100, {"Open", "Keep", "Quit", "Help"}));
    EXPECT_NE(sh("git merge --no-edit other").exit_code, 0);
    const auto tool =
        sh("git -c core.editor=\"sed -i '/^=======$/d'\" mergetool --no-prompt "
           "--tool=strbank -- '*.tbl'");
    EXPECT_NE(tool.exit_code, 0) << tool.output;
    EXPECT_NE(tool.output.find("a conflict marker is left"), std::string::npos) << tool.output;
    EXPECT_NE(tool.output.find("the edited text is kept in "), std::string::npos) << tool.output;
    EXPECT_EQ(status(), "UU t.tbl\n");
    EXPECT_EQ(table(), headed_table(100, {"Open", "Store", "Quit", "Help"}));
}

// resolve TABLE reads the base, ours and theirs from git's index.
TEST_F(GitRepo, ResolveOfOnePathTakesTheIndexStages) {
    branches(headed_table(100, four), headed_table(100, {"Ouvrir", "Store", "Quit", "Help"}),
             headed_table(100, {"Open", "Keep", "Quit", "Aide"}));
    EXPECT_NE(sh("git merge --no-edit other").exit_code, 0);
    const auto resolved =
        sh("GIT_EDITOR=" + shell_quoted(take_theirs) + " strbank-text resolve t.tbl");
    EXPECT_EQ(resolved.exit_code, 0) << resolved.output;
    EXPECT_EQ(table(), headed_table(100, {"Ouvrir", "Keep", "Quit", "Aide"}));
    must("git add t.tbl && git commit -q --no-edit");
    const auto again = sh("strbank-text resolve t.tbl");
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.output,
              "strbank-text: t.tbl: not in conflict (git has no unmerged stages of it)\n");
}

// Both sides added the table: git passes an empty base, an empty table.
TEST_F(GitRepo, BothSidesAddingATableMergeOverAnEmptyBase) {
    commit("other.txt", "x\n", "start");
    must("git branch other && git switch -q other");
    commit("t.tbl", headed_table(100, {"Open", "Keep"}), "theirs");
    must("git switch -q main");
    commit("t.tbl", headed_table(100, {"Open", "Store"}), "ours");
    EXPECT_NE(sh("git merge --no-edit other").exit_code, 0);
    EXPECT_EQ(status(), "AA t.tbl\n");
    EXPECT_EQ(table(), headed_table(100, {"Open", "Store"}));
    const auto tool = sh("git -c core.editor=" + shell_quoted(take_theirs) +
                         " mergetool --no-prompt --tool=strbank -- '*.tbl'");
    EXPECT_EQ(tool.exit_code, 0) << tool.output;
    EXPECT_EQ(table(), headed_table(100, {"Open", "Keep"}));
}

TEST_F(GitRepo, RebaseAndCherryPickGoThroughTheDriver) {
    branches(headed_table(100, four), headed_table(100, {"Ouvrir", "Save", "Quit", "Help"}),
             headed_table(100, {"Open", "Save", "Exit", "Help"}));
    must("git switch -q other && git rebase -q main");
    EXPECT_EQ(table(), headed_table(100, {"Ouvrir", "Save", "Exit", "Help"}));
    EXPECT_EQ(sh("git log --format=%s main..other").output, "theirs\n");

    must("git switch -q main");
    must("git switch -q -c picked HEAD~1");  // back at the base
    commit("t.tbl", headed_table(100, {"Open", "Save", "Quit", "Aide"}), "aide");
    must("git switch -q main && git cherry-pick picked");
    EXPECT_EQ(table(), headed_table(100, {"Ouvrir", "Save", "Quit", "Aide"}));
}

// Two merge bases: git merges them into a virtual base first, and
// merge.strbank.recursive decides how.
TEST_F(GitRepo, CrissCrossMergesNeitherConflictNeedlesslyNorHideAConflict) {
    commit("t.tbl", headed_table(100, four), "base");
    must("git branch other");
    commit("t.tbl", headed_table(100, {"Ouvrir", "Save", "Quit", "Help"}), "ouvrir");
    must("git switch -q other");
    commit("t.tbl", headed_table(100, {"Open", "Store", "Quit", "Help"}), "store");
    // Each branch merges the other's tip: the two tips are both merge bases.
    must(
        "git merge -q --no-edit main~0 -m m2 && git switch -q main && "
        "git merge -q --no-edit other~1 -m m1");
    commit("t.tbl", headed_table(100, {"Ouvrir", "Store", "Exit", "Help"}), "exit");
    must("git switch -q other");
    commit("t.tbl", headed_table(100, {"Ouvrir", "Store", "Quit", "Aide"}), "aide");
    must("git switch -q main");
    ASSERT_EQ(sh("git merge-base --all main other | wc -l").output, "2\n");
    const auto merge = sh("git merge --no-edit other");
    EXPECT_EQ(merge.exit_code, 0) << merge.output;
    EXPECT_EQ(table(), headed_table(100, {"Ouvrir", "Store", "Exit", "Aide"}));
}

// The bases changed record 2 differently and each branch settled it its own
// way: the two settlements differ, and that is a conflict, not a silent win.
TEST_F(GitRepo, CrissCrossMergesConflictWhereTheTwoSettlementsDiffer) {
    commit("t.tbl", headed_table(100, four), "base");
    must("git branch other");
    commit("t.tbl", headed_table(100, {"Open", "Store", "Quit", "Help"}), "store");
    must("git switch -q other");
    commit("t.tbl", headed_table(100, {"Open", "Keep", "Quit", "Help"}), "keep");
    must("git tag keep && git switch -q main && git tag store");
    // main settles on Store, other on Keep.
    EXPECT_NE(sh("git merge --no-edit keep").exit_code, 0);
    must("git checkout --ours -- t.tbl && git add t.tbl && git commit -q --no-edit");
    must("git switch -q other");
    EXPECT_NE(sh("git merge --no-edit store").exit_code, 0);
    must("git checkout --ours -- t.tbl && git add t.tbl && git commit -q --no-edit");
    must("git switch -q main");
    ASSERT_EQ(sh("git merge-base --all main other | wc -l").output, "2\n");
    const auto merge = sh("git merge --no-edit other");
    EXPECT_NE(merge.exit_code, 0) << merge.output;
    EXPECT_EQ(status(), "UU t.tbl\n");
    EXPECT_EQ(table(), headed_table(100, {"Open", "Store", "Quit", "Help"}));
}

// git-setup writes what the guide's lines write; a second run writes nothing.
TEST(GitSetup, WritesWhatTheGuideShowsOnceAndThenNothing) {
    if (!have_git())
        GTEST_SKIP() << "git is not installed";
    TempDir by_guide, by_setup;
    const std::string init = "git init -q . && ";
    ASSERT_EQ(run_shell(by_guide, init + guide_setup_lines()).exit_code, 0);
    const auto first = run_shell(by_setup, init + "strbank-text git-setup");
    ASSERT_EQ(first.exit_code, 0) << first.output;
    EXPECT_NE(first.output.find("merge.strbank.driver="), std::string::npos) << first.output;
    EXPECT_NE(first.output.find(".gitattributes:\n  *.tbl merge=strbank diff=strbank\n"),
              std::string::npos)
        << first.output;
    const std::string config = "git config --local --list | grep strbank";
    const std::string guide_config = run_shell(by_guide, config).output;
    EXPECT_EQ(run_shell(by_setup, config).output, guide_config);
    EXPECT_EQ(read_file(by_setup.file(".gitattributes")),
              read_file(by_guide.file(".gitattributes")));

    for (const TempDir* dir : {&by_setup, &by_guide}) {
        const std::string config_before = read_file(dir->file(".git/config"));
        const auto again = run_shell(*dir, "strbank-text git-setup");
        EXPECT_EQ(again.exit_code, 0);
        EXPECT_EQ(again.output,
                  "nothing to write: git already merges, resolves and diffs tables with "
                  "strbank-text here\n");
        EXPECT_EQ(read_file(dir->file(".git/config")), config_before);
        EXPECT_EQ(read_file(dir->file(".gitattributes")), "*.tbl merge=strbank diff=strbank\n");
    }
}

TEST(GitSetup, WritesIntoInfoAttributesOnRequestAndFromASubdirectory) {
    if (!have_git())
        GTEST_SKIP() << "git is not installed";
    TempDir dir;
    const auto r = run_shell(dir,
                             "git init -q . && mkdir -p sub/dir && cd sub/dir && "
                             "strbank-text git-setup --info-attributes && "
                             "strbank-text git-setup");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(
        read_file(dir.file(".git/info/attributes")).find("*.tbl merge=strbank diff=strbank\n") ==
            std::string::npos,
        false);
    EXPECT_EQ(read_file(dir.file(".gitattributes")), "*.tbl merge=strbank diff=strbank\n");
    EXPECT_NE(r.output.find("../../.gitattributes:\n"), std::string::npos) << r.output;
    const auto outside = run_shell(dir, "cd / && GIT_CEILING_DIRECTORIES=/ strbank-text git-setup");
    EXPECT_EQ(outside.exit_code, 1);
    EXPECT_EQ(outside.output.substr(outside.output.find("strbank-text: ")),
              "strbank-text: not in a git repository (run git-setup inside the repository's "
              "work tree)\n");
}

}  // namespace
