// Tables merged by the real git through strbank-text's merge driver, and
// their conflicts settled through its merge tool, in scratch repositories
// set up with the lines docs/git.md shows (read from the guide itself, so it
// cannot drift from what works). POSIX only: git runs through /bin/sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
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

// Runs git once and keeps the answer in a function-local static, so later calls cost nothing.
// GitRepo asks through SetUp; the GitSetup tests have no fixture and must ask for themselves.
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

// The common starting table. Most cases change one or two of these texts, so a difference in a
// record shows which side it came from.
const Texts four = {"Open", "Save", "Quit", "Help"};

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

    // The editor's texts that resolve keeps go into a scratch folder of the
    // test's own, not the system's.
    RunResult sh(const std::string& command) {
        return run_shell(dir, "TMPDIR=" + shell_quoted(scratch.path().string()) +
                                  " && export TMPDIR && " + command);
    }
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
    // Records 1 and 2 changed one on each side, which git's merge of the
    // table takes for a conflict while its driver fails.
    void conflict_without_the_driver(bool again = false) {
        if (!again)
            branches(headed_table(100, four), headed_table(100, {"Ouvrir", "Save", "Quit", "Help"}),
                     headed_table(100, {"Open", "Keep", "Quit", "Help"}));
        EXPECT_NE(sh("git -c merge.strbank.driver=false merge --no-edit other").exit_code, 0);
        ASSERT_EQ(status(), "UU t.tbl\n");
    }

    TempDir dir;
    TempDir scratch;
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
        // A table from standard input is on no file system: info has no
        // sharing line for it.
        std::string named = sh("strbank-text " + command + " old.tbl").output;
        if (const auto at = named.find("sharing: "); at != std::string::npos)
            named.erase(at);
        EXPECT_EQ(shown.output, named);
    }
    // A name not in that revision: git fails, and nothing is taken for a table.
    const auto missing =
        sh("git show HEAD:none.tbl 2>/dev/null | strbank-text export - > out.txt; echo $?");
    EXPECT_EQ(missing.output, "strbank-text: standard input: empty; no table read\n1\n");
    EXPECT_EQ(read_file(dir.file("out.txt")), "");
}

// One three-way merge that must succeed. The name becomes the end of the test's name, so it has to
// be unique in the suite and made of letters, digits or underscores.
struct MergeCase {
    const char* name;
    std::string base, ours, theirs;
    std::string merged;  // the table after a clean merge
};

// GitRepo already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class GitMerges : public GitRepo, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(GitMerges, MergeRecordByRecordWithoutAConflict) {
    const MergeCase& c = GetParam();
    branches(c.base, c.ours, c.theirs);
    // --no-edit accepts git's own message, so no editor opens. The empty status below shows that
    // the merge was committed, not just written to the work tree.
    const auto merge = sh("git merge --no-edit other");
    EXPECT_EQ(merge.exit_code, 0) << merge.output;
    EXPECT_EQ(table(), c.merged);
    EXPECT_EQ(status(), "");
}

// Each result takes what either side changed from base. In OneSideShrinks ours drops Quit and
// Help, which theirs left alone, and theirs changes Open, so Ouvrir and Save remain. The first
// argument of headed_table merges like a text: ours goes from 100 to 200 while theirs writes
// Store, and the result has both. AdjacentRecords would conflict in a merge by lines, where
// neighbouring changes touch.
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

// Changes that do not collide are already in conflicted. In ChangedDifferently, Store against Keep
// is the conflict, so ours stays, while Aide was changed by theirs alone and is there before the
// tool runs.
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
    // git runs the editor setting through a shell and adds the file to edit, so sed works on the
    // conflict text in place. The quotes around *.tbl leave the pattern to git instead of the
    // shell.
    const auto tool = sh("git -c core.editor=" + shell_quoted(take_theirs) +
                         " mergetool --no-prompt --tool=strbank -- '*.tbl'");
    EXPECT_EQ(tool.exit_code, 0) << tool.output;
    EXPECT_EQ(table(), c.theirs_taken);
    // The tool's result is staged and the unmerged stages are gone. This needs theirs_taken to
    // differ from ours; an equal table would give an empty status.
    EXPECT_EQ(status(), "M  t.tbl\n");
    must("git commit -q --no-edit");
    EXPECT_EQ(sh("git log --format=%s -1").output, "Merge branch 'other'\n");
}

// In BothAppendDifferently only the second record collides, so Ouvrir survives when their side is
// taken. In DroppedOnOneSideChangedOnTheOther ours ends after Save while theirs changes Help to
// Aide. Taking their side brings back Quit too, although theirs never changed it: the dropped
// records return together.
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
    // This editor deletes only the ======= line, so the markers that open and close the conflict
    // remain. The tool has to fail, keep the edited text and leave both the index and our table as
    // the merge left them.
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
    EXPECT_EQ(resolved.output,
              "t.tbl: 1 conflict settled; 4 records written (layout=headed record-length=100)\n"
              "next: git add t.tbl\n");
    EXPECT_EQ(table(), headed_table(100, {"Ouvrir", "Keep", "Quit", "Aide"}));
    must("git add t.tbl && git commit -q --no-edit");
    const auto again = sh("strbank-text resolve t.tbl");
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.output,
              "strbank-text: t.tbl: not in conflict (git has no unmerged stages of it)\n");
}

// A conflict in sub/t.tbl (record 2 changed on both sides, record 4 by
// theirs alone), as the driver leaves it.
class GitConflictInAFolder : public GitRepo {
  protected:
    void SetUp() override {
        GitRepo::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        must("mkdir sub");
        commit("sub/t.tbl", headed_table(100, four), "base");
        must("git branch other && git switch -q other");
        commit("sub/t.tbl", headed_table(100, {"Open", "Keep", "Quit", "Aide"}), "theirs");
        must("git switch -q main");
        commit("sub/t.tbl", headed_table(100, {"Open", "Store", "Quit", "Help"}), "ours");
        ASSERT_NE(sh("git merge --no-edit other").exit_code, 0);
        ASSERT_EQ(conflicted(), table("sub/t.tbl"));
    }
    static std::string conflicted() { return headed_table(100, {"Open", "Store", "Quit", "Aide"}); }
    static std::string settled() { return headed_table(100, {"Open", "Keep", "Quit", "Aide"}); }
    std::string resolve(const std::string& where, const std::string& operand) {
        const auto r = sh("cd " + where + " && GIT_EDITOR=" + shell_quoted(take_theirs) +
                          " strbank-text resolve " + operand);
        last_exit = r.exit_code;
        return r.output;
    }
    int last_exit = -1;
};

// However the table is named, git is asked about the path it names, and the
// table gets the merge.
TEST_F(GitConflictInAFolder, ResolveTakesTheTableHoweverItIsNamed) {
    const std::string top = dir.path().string();
    const TempDir outside;
    const std::string link = outside.file("repo");
    std::filesystem::create_directory_symlink(top, link);
    struct Way {
        const char* name;
        std::string where, operand;
    };
    const Way ways[] = {
        {"relative", ".", "sub/t.tbl"},
        {"absolute", ".", shell_quoted(top + "/sub/t.tbl")},
        {"through a link to the work tree", ".", shell_quoted(link + "/sub/t.tbl")},
        {"with dots", ".", "./sub/../sub/t.tbl"},
        {"from the folder", "sub", "t.tbl"},
        {"from the folder, absolute", "sub", shell_quoted(top + "/sub/t.tbl")},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        write_file(dir.file("sub/t.tbl"), conflicted());
        const std::string said = resolve(way.where, way.operand);
        EXPECT_EQ(last_exit, 0) << said;
        EXPECT_EQ(table("sub/t.tbl"), settled()) << said;
    }
}

// A pattern is a name like any other, a folder is no table, and a link in
// the work tree is none of git's paths: none makes or changes a table.
TEST_F(GitConflictInAFolder, ResolveTakesNoPatternAndNoFolderForTheTable) {
    EXPECT_EQ(resolve(".", "'sub/t.tb?'"),
              "strbank-text: sub/t.tb?: not in conflict (git has no unmerged stages of it)\n");
    EXPECT_EQ(last_exit, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("sub/t.tb?")));
    // git follows no link inside the work tree: neither does resolve.
    std::filesystem::create_directory_symlink("sub", dir.file("link"));
    EXPECT_EQ(resolve(".", "link/t.tbl"),
              "strbank-text: link/t.tbl: not in conflict (git has no unmerged stages of it)\n");
    EXPECT_EQ(last_exit, 1);
    for (const char* folder : {"sub", "sub/", "."}) {
        SCOPED_TRACE(folder);
        const std::string said = resolve(".", folder);
        EXPECT_EQ(last_exit, 2) << said;
        EXPECT_NE(said.find("give the table in conflict, sub/t.tbl"), std::string::npos) << said;
    }
    EXPECT_EQ(table("sub/t.tbl"), conflicted());
}

// The same once the editor's text is written: a warning, exit 0.
TEST_F(GitConflictInAFolder, AnEditedResolveThatCannotSaySoIsStillDone) {
    const std::string said = resolve(".", "sub/t.tbl > /dev/full");
    EXPECT_EQ(last_exit, 0) << said;
    EXPECT_EQ(said,
              "strbank-text: warning: sub/t.tbl is written, but this could not be said (standard "
              "output: No space left on device)\n");
    EXPECT_EQ(table("sub/t.tbl"), settled());
}

// A version git's index has but git cannot give is no empty side: nothing
// is merged without it.
TEST_F(GitConflictInAFolder, ResolveRefusesAStageGitCannotGive) {
    const std::string theirs = sh("git rev-parse :3:sub/t.tbl").output.substr(0, 40);
    ASSERT_EQ(theirs.size(), 40u);
    must("rm -f .git/objects/" + theirs.substr(0, 2) + "/" + theirs.substr(2));
    const std::string said = resolve(".", "sub/t.tbl");
    EXPECT_EQ(last_exit, 2) << said;
    EXPECT_NE(said.find("strbank-text: sub/t.tbl (theirs, git's stage 3): git cannot give it (git "
                        "cat-file blob " +
                        theirs + " failed); sub/t.tbl not changed\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(table("sub/t.tbl"), conflicted());
    EXPECT_EQ(sh("git status --porcelain -- sub/t.tbl").output, "UU sub/t.tbl\n");
}

// The stages are read into memory: a merge without conflicts needs no
// folder for temporary files (git's own merge of the table conflicted, its
// driver failing here).
TEST_F(GitRepo, ResolveReadsTheStagesWithoutTemporaryFiles) {
    conflict_without_the_driver();
    const auto r = sh("TMPDIR=" + shell_quoted(dir.file("none")) + " strbank-text resolve t.tbl");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(table(), headed_table(100, {"Ouvrir", "Keep", "Quit", "Help"}));
}

// Standard output full once the table is written: the resolve is done, and
// git must take it so (a warning, exit 0), not leave the path unresolved.
TEST_F(GitRepo, AResolveThatCannotSaySoIsStillDone) {
    const std::string full =
        "strbank-text resolve \"$BASE\" \"$LOCAL\" \"$REMOTE\" \"$MERGED\" > /dev/full";
    const std::pair<const char*, std::string> ways[] = {
        {"resolve TABLE", "strbank-text resolve t.tbl > /dev/full"},
        {"mergetool", "git -c mergetool.strbank.cmd=" + shell_quoted(full) +
                          " mergetool --no-prompt --tool=strbank -- t.tbl"},
    };
    bool again = false;
    for (const auto& [name, command] : ways) {
        SCOPED_TRACE(name);
        conflict_without_the_driver(std::exchange(again, true));
        const auto r = sh(command);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find("strbank-text: warning: t.tbl is written, but this could not be "
                                "said (standard output: No space left on device)\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(table(), headed_table(100, {"Ouvrir", "Keep", "Quit", "Help"}));
        must("git add t.tbl && git commit -q --no-edit");
        EXPECT_EQ(status(), "");
        must("git reset -q --hard HEAD~1");
    }
}

// What resolve wrote, in each form; the next step only where resolve was
// run by hand on one table (git mergetool adds the table itself).
TEST_F(GitRepo, ResolveSaysWhatItWrote) {
    conflict_without_the_driver();
    const auto by_hand = sh("strbank-text resolve t.tbl");
    EXPECT_EQ(by_hand.exit_code, 0);
    EXPECT_EQ(by_hand.output,
              "t.tbl: merged without conflicts; 4 records written (layout=headed "
              "record-length=100)\n"
              "next: git add t.tbl\n");
    must("git checkout -q -m -- t.tbl");
    const auto tool = sh("git mergetool --no-prompt --tool=strbank -- t.tbl");
    EXPECT_EQ(tool.exit_code, 0) << tool.output;
    EXPECT_NE(tool.output.find("t.tbl: merged without conflicts; 4 records written "
                               "(layout=headed record-length=100)\n"),
              std::string::npos)
        << tool.output;
    EXPECT_EQ(tool.output.find("next:"), std::string::npos) << tool.output;
    EXPECT_EQ(status(), "M  t.tbl\n");
}

// Once the driver's messages have scrolled away, --list says them again
// from git's index, while the index holds the path unmerged.
TEST_F(GitRepo, ResolveListNamesTheConflictsAgainWhileTheyAreUnmerged) {
    branches(headed_table(100, four), headed_table(100, {"Open", "Store", "Quit"}),
             headed_table(100, {"Open", "Keep", "Exit", "Aide"}));
    const auto merge = sh("git merge --no-edit other");
    std::string driver;
    std::istringstream said(merge.output);
    for (std::string line; std::getline(said, line);)
        if (line.starts_with("strbank-text: t.tbl: ") && line.find(" conflicts (") != line.npos)
            driver += line.substr(line.find(' ') + 1) + "\n";
    ASSERT_NE(driver, "") << merge.output;
    const auto listed = sh("strbank-text resolve --list t.tbl");
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.output,
              driver + "t.tbl: 2 conflicts; 'strbank-text resolve t.tbl' settles them\n");
    must("git checkout --theirs -- t.tbl && git add t.tbl");
    const auto settled = sh("strbank-text resolve --list t.tbl");
    EXPECT_EQ(settled.exit_code, 0);
    EXPECT_EQ(settled.output, "t.tbl: not in conflict (git has no unmerged stages of it)\n");
}

// Both sides added the table: git passes an empty base, an empty table.
TEST_F(GitRepo, BothSidesAddingATableMergeOverAnEmptyBase) {
    // A first commit without the table gives both branches a common ancestor that lacks it.
    // Without any commit, git branch would have nothing to point at.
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

// An editor for resolve that keeps what it was given in seen.txt, then
// takes theirs.
const std::string keep_and_take_theirs =
    "f() { cp \"$1\" seen.txt && " + take_theirs + " \"$1\"; }; f";

// Both sides add the table, ours with records of 100 bytes and theirs of 200:
// the driver and the tool both find the layout conflict, and the tool shows
// it to the user, whose choice is written.
TEST_F(GitRepo, BothSidesAddingATableInDifferentLayoutsIsALayoutConflictToBoth) {
    commit("other.txt", "x\n", "start");
    must("git branch other && git switch -q other");
    commit("t.tbl", headed_table(200, {"Open", "Save"}), "theirs");
    must("git switch -q main");
    commit("t.tbl", headed_table(100, {"Open", "Save"}), "ours");
    const auto merge = sh("git merge --no-edit other");
    EXPECT_NE(merge.output.find("t.tbl: the layout conflicts (added with a different layout or "
                                "record length on each side): base none, ours layout=headed "
                                "record-length=100, theirs layout=headed record-length=200"),
              std::string::npos)
        << merge.output;
    EXPECT_EQ(table(), headed_table(100, {"Open", "Save"}));
    for (const std::string way : {"mergetool", "resolve"}) {
        SCOPED_TRACE(way);
        write_file(dir.file("t.tbl"), headed_table(100, {"Open", "Save"}));
        const auto tool = way == "mergetool"
                              ? sh("git -c core.editor=" + shell_quoted(keep_and_take_theirs) +
                                   " mergetool --no-prompt --tool=strbank -- '*.tbl'")
                              : sh("GIT_EDITOR=" + shell_quoted(keep_and_take_theirs) +
                                   " strbank-text resolve t.tbl");
        EXPECT_EQ(tool.exit_code, 0) << tool.output;
        EXPECT_EQ(tool.output.find("merged without conflicts"), std::string::npos) << tool.output;
        const std::string seen = read_file(dir.file("seen.txt"));
        EXPECT_EQ(seen.substr(0, seen.find("=======\n")),
                  "<<<<<<< ours\n"
                  "strbank-text 1 layout=headed record-length=100\n"
                  "||||||| base\n");
        EXPECT_NE(seen.find("# layout: added with a different layout or record length on each "
                            "side\n"),
                  std::string::npos)
            << seen;
        EXPECT_EQ(table(), headed_table(200, {"Open", "Save"}));
        if (way == "mergetool")
            must("git reset -q --merge && git merge --no-edit other >/dev/null 2>&1; true");
    }
}

// resolve --code-page: every line in characters, the sides of a layout
// conflict naming the code page as the other first lines do, and the
// edited text read back in it.
TEST_F(GitRepo, ResolveWithACodePageShowsEveryLineInIt) {
    write_file(dir.file("base.tbl"), "");
    write_file(dir.file("ours.tbl"), headed_table(100, {"\xC9\xCD", "\xBA"}));
    write_file(dir.file("theirs.tbl"), headed_table(200, {"\xC9\xCD", "\xBB"}));
    write_file(dir.file("merged.tbl"), headed_table(100, {"\xC9\xCD", "\xBA"}));
    const auto r = sh("GIT_EDITOR=" + shell_quoted(keep_and_take_theirs) +
                      " strbank-text resolve --code-page CP437 base.tbl ours.tbl theirs.tbl "
                      "merged.tbl");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string seen = read_file(dir.file("seen.txt"));
    EXPECT_EQ(seen.substr(0, seen.find("# layout")),
              "<<<<<<< ours\n"
              "strbank-text 1 layout=headed record-length=100 code-page=CP437\n"
              "||||||| base\n"
              "=======\n"
              "strbank-text 1 layout=headed record-length=200 code-page=CP437\n"
              ">>>>>>> theirs\n"
              "# 2 conflicts in merged.tbl (layout, 2). Keep one side's line between\n"
              "# each <<<<<<< and >>>>>>> (or write your own), delete the other lines and\n"
              "# the markers, save and quit. A side without a line has no such record.\n");
    for (const std::string shown :
         {"1 \"\xE2\x95\x94\xE2\x95\x90\"\n", "<<<<<<< ours\n2 \"\xE2\x95\x91\"\n",
          "=======\n2 \"\xE2\x95\x97\"\n"})
        EXPECT_NE(seen.find(shown), std::string::npos) << shown << "\n" << seen;
    EXPECT_EQ(table("merged.tbl"), headed_table(200, {"\xC9\xCD", "\xBB"}));
}

// git passes the conflict-marker-size attribute as it is set: resolve takes
// every size the driver takes.
TEST_F(GitRepo, ResolveTakesTheMarkerSizeOfTheAttribute) {
    must("echo '*.tbl conflict-marker-size=500' >> .gitattributes && git add .gitattributes");
    branches(headed_table(100, four), headed_table(100, {"Open", "Store", "Quit", "Help"}),
             headed_table(100, {"Open", "Keep", "Quit", "Help"}));
    const auto merge = sh("git merge --no-edit other");
    EXPECT_NE(merge.output.find("t.tbl: 1 conflict; the table holds our side of it"),
              std::string::npos)
        << merge.output;
    EXPECT_EQ(status(), "UU t.tbl\n");
    const std::string editor = "sed -i -E -e '/^<{500} ours$/,/^={500}$/d' -e '/^>{500} theirs$/d'";
    const auto resolved =
        sh("GIT_EDITOR=" + shell_quoted(editor) + " strbank-text resolve --marker-size 500 t.tbl");
    EXPECT_EQ(resolved.exit_code, 0) << resolved.output;
    EXPECT_EQ(table(), headed_table(100, {"Open", "Keep", "Quit", "Help"}));
}

TEST_F(GitRepo, RebaseAndCherryPickGoThroughTheDriver) {
    branches(headed_table(100, four), headed_table(100, {"Ouvrir", "Save", "Quit", "Help"}),
             headed_table(100, {"Open", "Save", "Exit", "Help"}));
    // The rebase replays the commit "theirs" on top of main, so Exit joins Ouvrir. The log then
    // lists just that one commit beyond main.
    must("git switch -q other && git rebase -q main");
    EXPECT_EQ(table(), headed_table(100, {"Ouvrir", "Save", "Exit", "Help"}));
    EXPECT_EQ(sh("git log --format=%s main..other").output, "theirs\n");

    must("git switch -q main");
    must("git switch -q -c picked HEAD~1");  // back at the base
    commit("t.tbl", headed_table(100, {"Open", "Save", "Quit", "Aide"}), "aide");
    // A cherry-pick merges with the picked commit's parent as base. That parent is the original
    // table, so only Help to Aide is carried over; Exit is absent because main never took in the
    // rebased branch.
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
    // Guards the setup: with a single merge base the test would pass without reaching the case it
    // is for.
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
    // The tags hold on to the two tips, because the branches move as soon as each settles its
    // merge. Each side then merges the other's tag, not its settlement, which makes both tagged
    // commits merge bases.
    must("git tag keep && git switch -q main && git tag store");
    // main settles on Store, other on Keep.
    EXPECT_NE(sh("git merge --no-edit keep").exit_code, 0);
    must("git checkout --ours -- t.tbl && git add t.tbl && git commit -q --no-edit");
    must("git switch -q other");
    EXPECT_NE(sh("git merge --no-edit store").exit_code, 0);
    must("git checkout --ours -- t.tbl && git add t.tbl && git commit -q --no-edit");
    must("git switch -q main");
    ASSERT_EQ(sh("git merge-base --all main other | wc -l").output, "2\n");
    // The virtual base must not quietly settle on one side. If it held Store, main would seem
    // unchanged and other's Keep would win without a conflict; with Keep as the base, Store would
    // win the same way.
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

// A committed .gitattributes that links to the user's ~/.gitconfig, and
// the same for info/attributes and the folder it is in: git-setup writes
// nothing at all, names the link, and git can still read its configuration.
TEST(GitSetup, WritesThroughNoLink) {
    if (!have_git())
        GTEST_SKIP() << "git is not installed";
    struct Case {
        const char* name;
        std::string plant, options, link;
    };
    const Case cases[] = {
        {".gitattributes",
         "ln -s \"$HOME/.gitconfig\" .gitattributes && git add .gitattributes && "
         "git commit -qm attributes",
         "", ".gitattributes"},
        {"info/attributes", "ln -s \"$HOME/.gitconfig\" .git/info/attributes", " --info-attributes",
         ".git/info/attributes"},
        {"the info folder", "rm -rf .git/info && ln -s \"$HOME\" .git/info", " --info-attributes",
         ".git/info"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string home = "HOME=" + shell_quoted(dir.file("home")) + " && export HOME && ";
        const std::string gitconfig = "[user]\n\tname = T\n\temail = t@example.org\n";
        std::filesystem::create_directory(dir.file("home"));
        std::filesystem::create_directory(dir.file("repo"));
        write_file(dir.file("home/.gitconfig"), gitconfig);
        const auto planted = run_shell(
            dir,
            home + "cd repo && git init -q . && git config commit.gpgsign false && " + c.plant);
        ASSERT_EQ(planted.exit_code, 0) << planted.output;
        const auto setup = run_shell(dir, home + "cd repo && strbank-text git-setup" + c.options);
        EXPECT_EQ(setup.exit_code, 1);
        EXPECT_EQ(setup.output.substr(0, setup.output.find(';')),
                  "strbank-text: " + c.link + ": is a symbolic link");
        EXPECT_NE(setup.output.find("; nothing written\n"), std::string::npos) << setup.output;
        EXPECT_EQ(read_file(dir.file("home/.gitconfig")), gitconfig);
        const auto config = run_shell(dir, home + "cd repo && git config --list --show-origin");
        EXPECT_EQ(config.exit_code, 0) << config.output;
        EXPECT_EQ(config.output.find(".strbank."), std::string::npos) << config.output;
    }
}

// One repository, tables of two code pages under three patterns: the diff,
// the merge driver's messages and the one merge tool each show the
// characters of the table's own code page, whatever STRBANK_CODE_PAGE says.
TEST_F(GitRepo, TablesOfSeveralCodePagesShowTheirOwnCharacters) {
    must("strbank-text git-setup --code-page CP866 '*.STR' '*.DAT'");
    must(
        "git rm -q --cached -- .gitattributes 2>/dev/null; rm -f .gitattributes && "
        "strbank-text git-setup --code-page CP437 && "
        "strbank-text git-setup --code-page CP866 '*.STR' '*.DAT'");
    EXPECT_EQ(read_file(dir.file(".gitattributes")),
              "*.tbl merge=strbank-cp437 diff=strbank-cp437\n"
              "*.STR merge=strbank-cp866 diff=strbank-cp866\n"
              "*.DAT merge=strbank-cp866 diff=strbank-cp866\n");
    must("git add .gitattributes");
    const std::string box = "\xC9\xCD\xBB", box_utf8 = "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97";
    // "Да" in CP866, which CP437 would show as "Äá".
    const std::string da = "\x84\xA0", da_utf8 = "\xD0\x94\xD0\xB0";
    commit("t.tbl", headed_table(100, {box, "x"}), "base");
    commit("m.DAT", headed_table(100, {da, "x"}), "base");
    must("git branch other");
    commit("t.tbl", headed_table(100, {box, "\xCD"}), "ours");
    commit("m.DAT", headed_table(100, {da, "\xA0"}), "ours");
    const std::string variable = "STRBANK_CODE_PAGE=CP1252 && export STRBANK_CODE_PAGE && ";
    const auto diff = sh(variable + "git diff --no-color HEAD~2 -- t.tbl m.DAT");
    EXPECT_NE(diff.output.find(" 1 \"" + box_utf8 + "\"\n-2 \"x\"\n+2 \"\xE2\x95\x90\"\n"),
              std::string::npos)
        << diff.output;
    EXPECT_NE(diff.output.find(" 1 \"" + da_utf8 + "\"\n-2 \"x\"\n+2 \"\xD0\xB0\"\n"),
              std::string::npos)
        << diff.output;
    must("git switch -q other");
    commit("t.tbl", headed_table(100, {box, "\xBA"}), "theirs");
    commit("m.DAT", headed_table(100, {da, "\x84"}), "theirs");
    must("git switch -q main");
    const auto merge = sh(variable + "git merge --no-edit other");
    EXPECT_NE(merge.output.find("t.tbl: record 2 conflicts (changed differently on both sides): "
                                "base \"x\", ours \"\xE2\x95\x90\", theirs \"\xE2\x95\x91\"\n"),
              std::string::npos)
        << merge.output;
    EXPECT_NE(merge.output.find("m.DAT: record 2 conflicts (changed differently on both sides): "
                                "base \"x\", ours \"\xD0\xB0\", theirs \"\xD0\x94\"\n"),
              std::string::npos)
        << merge.output;
    const auto listed = sh(variable + "strbank-text resolve --list m.DAT");
    EXPECT_EQ(listed.output.substr(0, listed.output.find('\n')),
              "m.DAT: record 2 conflicts (changed differently on both sides): base \"x\", ours "
              "\"\xD0\xB0\", theirs \"\xD0\x94\"");
    // --code-page comes before the driver's.
    const auto cp1252 = sh("strbank-text resolve --list --code-page CP1252 m.DAT");
    EXPECT_EQ(cp1252.output.substr(0, cp1252.output.find('\n')),
              "m.DAT: record 2 conflicts (changed differently on both sides): base \"x\", ours "
              "\"\xC2\xA0\", theirs \"\xE2\x80\x9E\"");
    // The tool's text: the conflicting lines in characters too, and what
    // the editor leaves read back in the same code page.
    const std::string editor = "f() { cat \"$1\" >> seen.txt && " + take_theirs + " \"$1\"; }; f";
    const auto tool = sh(variable + "git -c core.editor=" + shell_quoted(editor) +
                         " mergetool --no-prompt --tool=strbank -- t.tbl m.DAT");
    EXPECT_EQ(tool.exit_code, 0) << tool.output;
    const std::string seen = read_file(dir.file("seen.txt"));
    for (const std::string& shown : Texts{
             "code-page=CP437\n", "1 \"" + box_utf8 + "\"\n", "<<<<<<< ours\n2 \"\xE2\x95\x90\"\n",
             "=======\n2 \"\xE2\x95\x91\"\n", "code-page=CP866\n", "1 \"" + da_utf8 + "\"\n",
             "<<<<<<< ours\n2 \"\xD0\xB0\"\n", "=======\n2 \"\xD0\x94\"\n"})
        EXPECT_NE(seen.find(shown), std::string::npos) << shown << "\n" << seen;
    EXPECT_EQ(table("t.tbl"), headed_table(100, {box, "\xBA"}));
    EXPECT_EQ(table("m.DAT"), headed_table(100, {da, "\x84"}));
}

// Set up again with the same values it writes nothing; a pattern that has
// another strbank driver is refused with its line named and nothing
// written; the plain pair of a repository set up before stays as it was.
TEST(GitSetup, WritesEachCodePagesPairOnceAndRefusesASecondDriverForAPattern) {
    if (!have_git())
        GTEST_SKIP() << "git is not installed";
    TempDir dir;
    ASSERT_EQ(run_shell(dir, "git init -q . && strbank-text git-setup").exit_code, 0);
    const auto setup = run_shell(dir,
                                 "STRBANK_CODE_PAGE=CP850 strbank-text git-setup --code-page "
                                 "cp437 '*.STR'");
    ASSERT_EQ(setup.exit_code, 0) << setup.output;
    EXPECT_EQ(setup.output,
              "wrote\n"
              ".git/config (git config --local):\n"
              "  merge.strbank-cp437.name=strbank tables in CP437, record by record\n"
              "  merge.strbank-cp437.driver=strbank-text merge --code-page CP437 --marker-size %L "
              "--path %P %O %A %B\n"
              "  merge.strbank-cp437.recursive=binary\n"
              "  diff.strbank-cp437.textconv=strbank-text export --code-page CP437 --\n"
              ".gitattributes:\n"
              "  *.STR merge=strbank-cp437 diff=strbank-cp437\n");
    const std::string config = read_file(dir.file(".git/config"));
    const std::string attributes = read_file(dir.file(".gitattributes"));
    for (const char* again : {"strbank-text git-setup --code-page CP437 '*.STR'",
                              "STRBANK_CODE_PAGE=CP850 strbank-text git-setup"}) {
        SCOPED_TRACE(again);
        const auto r = run_shell(dir, again);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.output,
                  "nothing to write: git already merges, resolves and diffs tables with "
                  "strbank-text here\n");
    }
    const struct {
        const char* command;
        std::string said;
    } refused[] = {
        {"strbank-text git-setup --code-page CP866 '*.STR'",
         "strbank-text: .gitattributes:2: '*.STR merge=strbank-cp437 diff=strbank-cp437' already "
         "gives *.STR the driver strbank-cp437; nothing written (remove that line to give it "
         "strbank-cp866)\n"},
        // The file it would not write into gives git the pattern's driver too.
        {"strbank-text git-setup --info-attributes --code-page CP866 '*.STR'",
         "strbank-text: .gitattributes:2: '*.STR merge=strbank-cp437 diff=strbank-cp437' already "
         "gives *.STR the driver strbank-cp437; nothing written (remove that line to give it "
         "strbank-cp866)\n"},
        {"strbank-text git-setup --code-page CP866 '*.DAT' '*.tbl'",
         "strbank-text: .gitattributes:1: '*.tbl merge=strbank diff=strbank' already gives *.tbl "
         "the driver strbank; nothing written (remove that line to give it strbank-cp866)\n"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.command);
        const auto run = run_shell(dir, r.command);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.output, r.said);
        EXPECT_EQ(read_file(dir.file(".git/config")), config);
        EXPECT_EQ(read_file(dir.file(".gitattributes")), attributes);
        EXPECT_FALSE(std::filesystem::exists(dir.file(".git/info/attributes")));
    }
    const auto blank = run_shell(dir, "strbank-text git-setup 'a b'");
    EXPECT_EQ(blank.exit_code, 2);
}

TEST(GitSetup, WritesIntoInfoAttributesOnRequestAndFromASubdirectory) {
    if (!have_git())
        GTEST_SKIP() << "git is not installed";
    TempDir dir;
    // Both runs start two directories down. The second still writes .gitattributes at the top of
    // the work tree, although the first has already put the line into .git/info/attributes.
    const auto r = run_shell(dir,
                             "git init -q . && mkdir -p sub/dir && cd sub/dir && "
                             "strbank-text git-setup --info-attributes && "
                             "strbank-text git-setup");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Holds when the line is anywhere in the file, so other contents of it do not matter.
    EXPECT_EQ(
        read_file(dir.file(".git/info/attributes")).find("*.tbl merge=strbank diff=strbank\n") ==
            std::string::npos,
        false);
    EXPECT_EQ(read_file(dir.file(".gitattributes")), "*.tbl merge=strbank diff=strbank\n");
    // The path is printed relative to where the command ran: from sub/dir the top is ../.. away.
    EXPECT_NE(r.output.find("../../.gitattributes:\n"), std::string::npos) << r.output;
    const auto outside = run_shell(dir, "cd / && GIT_CEILING_DIRECTORIES=/ strbank-text git-setup");
    EXPECT_EQ(outside.exit_code, 1);
    // Compares from the program's own message on, so anything printed before it does not count.
    EXPECT_EQ(outside.output.substr(outside.output.find("strbank-text: ")),
              "strbank-text: not in a git repository (run git-setup inside the repository's "
              "work tree)\n");
}

}  // namespace
