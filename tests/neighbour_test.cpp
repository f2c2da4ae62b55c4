// strbank-text and strbank among neighbours, each case set up the way it
// happens: another user (nobody, through setpriv) who plants links and files
// in a shared directory or owns the tables, tables with an access control
// list and extended attributes, a hard link made while an import flushes
// (strace delays the flush), directories that cannot be read or only
// appended to. Every run either does what it says or fails with every byte,
// name and owner as it was.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/dry_run.h"
#include "support/process.h"
#include "support/second_user.h"
#include "support/share_holder.h"
#include "support/shell.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace strbank::test {
namespace {
namespace fs = std::filesystem;

const std::string text_exe = STRBANK_TEXT_EXE;
const std::string cli_exe = STRBANK_EXE;

const std::string old_table = headed_table(10, {"old one", "old two"});
const std::string new_text =
    "strbank-text 1 layout=headed record-length=10 records=2\n1 \"new one\"\n2 \"new two\"\n";
const std::string replaced_table = headed_table(10, {"new one", "new two"});
const std::string old_output = "the output as it was\n";

// What "untouched" means: the same bytes in the same file, with the same
// owner, group, mode and links; a symbolic link naming the same target.
struct FileState {
    bool exists = false;
    bool link = false;
    std::string bytes;  // a link: its target
    std::uint64_t inode = 0;
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
    std::uint64_t links = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

void PrintTo(const FileState& s, std::ostream* os) {
    if (!s.exists) {
        *os << "<none>";
        return;
    }
    *os << (s.link ? "link to " : "") << ::testing::PrintToString(s.bytes) << " inode " << s.inode
        << " mode " << std::oct << s.mode << std::dec << " owner " << s.owner << ":" << s.group
        << " links " << s.links;
}

FileState state_of(const std::string& path) {
    FileState s;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.link = S_ISLNK(st.st_mode);
    s.bytes = s.link ? fs::read_symlink(path).string() : read_file(path);
    s.inode = st.st_ino;
    s.mode = st.st_mode & 07777;
    s.owner = st.st_uid;
    s.group = st.st_gid;
    s.links = st.st_nlink;
    return s;
}

// Owner and group left as the creating user makes them.
constexpr auto keep_owner = static_cast<uid_t>(-1);
constexpr auto keep_group = static_cast<gid_t>(-1);

// Puts bytes at path with mode and owner (mode set after the owner, which
// would clear set-id bits).
std::string put(const std::string& path, const std::string& bytes, fs::perms mode,
                uid_t owner = keep_owner, gid_t group = keep_group) {
    write_file(path, bytes);
    if (::chown(path.c_str(), owner, group) != 0)
        throw std::runtime_error("chown " + path);
    fs::permissions(path, mode);
    return path;
}

std::string make_dir(const std::string& path, fs::perms mode, uid_t owner = keep_owner,
                     gid_t group = keep_group) {
    fs::create_directory(path);
    if (::chown(path.c_str(), owner, group) != 0)
        throw std::runtime_error("chown " + path);
    fs::permissions(path, mode);
    return path;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const fs::perms mode_0644 = static_cast<fs::perms>(0644);

// ---- The kit of every test here: a directory the second user can reach,
// the inputs each command takes, and one runner for the commands that
// replace a whole file.

// The ways a whole file is replaced: a table by import, import --po and
// edit; an output file by export -o.
enum class Kind { import_text, import_po, edit, export_output };

std::string kind_name(Kind k) {
    switch (k) {
        case Kind::import_text:
            return "Import";
        case Kind::import_po:
            return "ImportPo";
        case Kind::edit:
            return "Edit";
        case Kind::export_output:
            return "ExportOutput";
    }
    return "?";
}

void PrintTo(Kind k, std::ostream* os) {
    *os << kind_name(k);
}

const Kind every_kind[] = {Kind::import_text, Kind::import_po, Kind::edit, Kind::export_output};

// A file a command replaces holds this before: a table, or an output file.
std::string before_bytes(Kind k) {
    return k == Kind::export_output ? old_output : old_table;
}

class Neighbours {
  public:
    Neighbours() {
        // The second user must reach the files of the test.
        fs::permissions(dir_.path(), static_cast<fs::perms>(0755));
        text_ = put(dir_.file("new.txt"), new_text, mode_0644);
        source_ = put(dir_.file("source.tbl"), replaced_table, mode_0644);
        // A translation of old_table's texts into replaced_table's.
        const std::string po_path = dir_.file("old.tbl");
        write_file(po_path, old_table);
        const auto made = run_text({"export", "--po", po_path}, std::nullopt);
        std::string po = made.output;
        for (const char* which : {"one", "two"}) {
            const std::string entry = std::string("msgid \"old ") + which + "\"\nmsgstr \"\"";
            const std::size_t at = po.find(entry);
            if (at == std::string::npos)
                throw std::runtime_error("no entry in the PO: " + po);
            po.replace(at, entry.size(),
                       std::string("msgid \"old ") + which + "\"\nmsgstr \"new " + which + "\"");
        }
        po_ = put(dir_.file("old.po"), po, mode_0644);
        tmp_ = make_dir(dir_.file("tmp"), static_cast<fs::perms>(01777));
        editor_ran_ = tmp_ + "/editor-ran";
        editor_ = put(dir_.file("editor.sh"),
                      "#!/bin/sh\necho ran >> " + shell_quoted(editor_ran_) +
                          "\nsed -i 's/\"old /\"new /' \"$1\"\n",
                      static_cast<fs::perms>(0755));
    }

    const TempDir& dir() const { return dir_; }
    std::string file(const std::string& name) const { return dir_.file(name); }
    bool editor_ran() const { return fs::exists(editor_ran_); }

    struct Outcome {
        RunWithErrors run;
        std::string expected;  // what target holds once the command is done
    };

    // Runs the command of kind that replaces target, as root or as the
    // second user; an import's dry run is checked against it unless
    // dry_run_sees_it is false (a failure only the attempt meets).
    Outcome replace(Kind k, const std::string& target, bool second_user,
                    bool dry_run_sees_it = true) const {
        std::string program = text_exe;
        std::vector<std::string> args;
        std::string expected = replaced_table;
        switch (k) {
            case Kind::import_text:
                args = {"import", target, text_};
                break;
            case Kind::import_po:
                args = {"import", "--po", target, po_};
                break;
            case Kind::edit:
                program = find_tool("env");
                // env runs the program as the second user: it must reach it.
                args = {"EDITOR=" + editor_, "TMPDIR=" + tmp_,
                        second_user ? second_user_program(text_exe) : text_exe, "edit", target};
                break;
            case Kind::export_output:
                args = {"export", source_, "-o", target};
                // A file's text, with the base line that standard output's lacks.
                {
                    const std::string file = dir_.file("expected.txt");
                    run_text({"export", source_, "-o", file}, std::nullopt);
                    expected = read_file(file);
                    fs::remove(file);
                }
                break;
        }
        const auto run_it = [&](const std::vector<std::string>& a) {
            return second_user ? run_as_second_user(program, a, std::nullopt, dir_.path().string())
                               : run_with_errors(program, a, std::nullopt, dir_.path().string());
        };
        Outcome o;
        o.expected = expected;
        // An import's dry run first: where the import refuses, so does it.
        const bool import = dry_run_sees_it && (k == Kind::import_text || k == Kind::import_po);
        std::optional<RunWithErrors> dry;
        if (import)
            dry = run_it(dry_run_of(args));
        o.run = run_it(args);
        if (dry)
            expect_dry_run_as_import(dry->result.exit_code, dry->errors, o.run.result.exit_code,
                                     o.run.errors);
        return o;
    }

  private:
    TempDir dir_;
    std::string text_, source_, po_, tmp_, editor_, editor_ran_;
};

class NeighbourTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = second_user_missing(); !why.empty())
            GTEST_SKIP() << why;
        n_.emplace();
    }
    std::optional<Neighbours> n_;
};

class NeighbourKindTest : public NeighbourTest, public ::testing::WithParamInterface<Kind> {};

// A case of a table prints as its name.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

template <typename Case>
std::string named_case(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

std::string kind_case_name(const ::testing::TestParamInfo<Kind>& info) {
    return kind_name(info.param);
}

// ---- Access control lists, extended attributes and the group bits they mask

std::string acl_of(const std::string& path) {
    return run(find_tool("getfacl"), {"--omit-header", "--absolute-names", path}, std::nullopt)
        .output;
}
std::string attributes_of(const std::string& path) {
    return run(find_tool("getfattr"), {"--absolute-names", "-d", path}, std::nullopt).output;
}

TEST_P(NeighbourKindTest, AReplacementKeepsTheAccessControlListItsMaskAndTheUsersAttributes) {
    if (find_tool("setfacl").empty() || find_tool("getfacl").empty() ||
        find_tool("setfattr").empty() || find_tool("getfattr").empty())
        GTEST_SKIP() << "the acl and attr tools are not installed";
    const Kind k = GetParam();
    const std::string target = put(n_->file("kept"), before_bytes(k), static_cast<fs::perms>(0640));
    ASSERT_EQ(run(find_tool("setfacl"), {"-m", "u:nobody:rw", target}, std::nullopt).exit_code, 0);
    ASSERT_EQ(
        run(find_tool("setfattr"), {"-n", "user.note", "-v", "x", target}, std::nullopt).exit_code,
        0);
    const std::string acl = acl_of(target);
    const std::string attributes = attributes_of(target);
    // The entry widens the mask, which the mode's group bits show; the
    // owning group itself may still only read.
    ASSERT_TRUE(contains(acl, "user:nobody:rw-\n")) << acl;
    ASSERT_TRUE(contains(acl, "group::r--\n")) << acl;
    ASSERT_TRUE(contains(acl, "mask::rw-\n")) << acl;
    ASSERT_TRUE(contains(attributes, "user.note=\"x\"")) << attributes;
    const FileState before = state_of(target);

    const auto [run, expected] = n_->replace(k, target, false);
    ASSERT_EQ(run.result.exit_code, 0) << run.errors;
    const FileState after = state_of(target);
    EXPECT_EQ(after.bytes, expected);
    // A new file took the name, so what it kept was given to it.
    EXPECT_NE(after.inode, before.inode);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(acl_of(target), acl);
    EXPECT_EQ(attributes_of(target), attributes);
}

INSTANTIATE_TEST_SUITE_P(Replacements, NeighbourKindTest, ::testing::ValuesIn(every_kind),
                         kind_case_name);

// ---- Owner and group a new file cannot keep

struct Holder {
    const char* name;
    bool group_daemon;  // owned by the second user, group daemon
    // else: owned by root, writable by the second user's group
    const char* message;
};

const Holder holders[] = {
    {"GroupNotTheUsers", true, "its group daemon (1) is not one of yours"},
    {"OwnedByAnotherUser", false, "belongs to user root (0), and a new file would be yours"},
};

std::string kept_owner_case_name(const ::testing::TestParamInfo<std::tuple<Kind, Holder>>& info) {
    return kind_name(std::get<0>(info.param)) + std::get<1>(info.param).name;
}

class KeptOwnerTest : public NeighbourTest,
                      public ::testing::WithParamInterface<std::tuple<Kind, Holder>> {};

TEST_P(KeptOwnerTest, ARunThatCannotKeepTheOwnerOrGroupIsRefusedBeforeAnythingIsWritten) {
    const auto [k, holder] = GetParam();
    const group* daemon = ::getgrnam("daemon");
    if (!daemon || daemon->gr_gid != 1)
        GTEST_SKIP() << "no group daemon of id 1 here";
    // The second user's own directory: only the file's owner or group stands in the way.
    const std::string place =
        make_dir(n_->file("place"), static_cast<fs::perms>(0755), second_uid, second_gid);
    const std::string target =
        holder.group_daemon
            ? put(place + "/t.tbl", before_bytes(k), static_cast<fs::perms>(0660), second_uid,
                  daemon->gr_gid)
            : put(place + "/t.tbl", before_bytes(k), static_cast<fs::perms>(0660), 0, second_gid);
    const FileState before = state_of(target);

    const auto [run, expected] = n_->replace(k, target, true);
    EXPECT_EQ(run.result.exit_code, 1) << run.errors;
    EXPECT_TRUE(contains(run.errors, target + ": " + holder.message)) << run.errors;
    EXPECT_EQ(state_of(target), before);
    EXPECT_FALSE(fs::exists(target + ".strbank-new"));
    // Refused before the user's work: the editor never started.
    EXPECT_FALSE(n_->editor_ran());
}

INSTANTIATE_TEST_SUITE_P(Replacements, KeptOwnerTest,
                         ::testing::Combine(::testing::ValuesIn(every_kind),
                                            ::testing::ValuesIn(holders)),
                         kept_owner_case_name);

// ---- A directory its user may write and enter but not read

TEST_P(NeighbourKindTest, InADirectoryThatCannotBeReadTheReplacementIsDoneAndSaysItMayNotLast) {
    const Kind k = GetParam();
    const std::string place =
        make_dir(n_->file("unreadable"), static_cast<fs::perms>(0333), second_uid, second_gid);
    const std::string target =
        put(place + "/t.tbl", before_bytes(k), mode_0644, second_uid, second_gid);

    const auto [run, expected] = n_->replace(k, target, true);
    EXPECT_EQ(run.result.exit_code, 0) << run.errors;
    EXPECT_TRUE(contains(run.errors, "strbank-text: warning: " + target +
                                         ": replaced, but its directory could not be flushed"))
        << run.errors;
    const FileState after = state_of(target);
    EXPECT_EQ(after.bytes, expected);
    EXPECT_EQ(after.owner, second_uid);
    EXPECT_FALSE(fs::exists(target + ".strbank-new"));
}

// ---- Leftovers

TEST_P(NeighbourKindTest, InAnAppendOnlyDirectoryAFailedRunNamesTheNewFileItCouldNotRemove) {
    const Kind k = GetParam();
    const std::string place = make_dir(n_->file("append-only"), static_cast<fs::perms>(0755));
    const std::string target = put(place + "/t.tbl", before_bytes(k), mode_0644);
    const std::string fresh = target + ".strbank-new";
    AppendOnlyDirectory append_only(place);
    if (!append_only.failure().empty())
        GTEST_SKIP() << append_only.failure();
    const FileState before = state_of(target);

    // A dry run tries no rename and no removal: it cannot meet this refusal.
    const auto [first, expected] = n_->replace(k, target, false, false);
    EXPECT_EQ(first.result.exit_code, 1) << first.errors;
    EXPECT_TRUE(contains(first.errors, "its new file " + fresh + " could not be removed"))
        << first.errors;
    EXPECT_EQ(state_of(target), before);
    ASSERT_TRUE(fs::exists(fresh));

    // The next run meets that file: the user's own, which it cannot remove either.
    const auto [second, unused] = n_->replace(k, target, false, false);
    EXPECT_EQ(second.result.exit_code, 1) << second.errors;
    EXPECT_TRUE(contains(second.errors,
                         "cannot remove the leftover " + fresh + ": Operation not permitted"))
        << second.errors;
    EXPECT_FALSE(contains(second.errors, "no leftover of yours")) << second.errors;
    EXPECT_EQ(state_of(target), before);
}

// What another user, or a second name, puts where a replacement's new file goes.
struct InTheWay {
    const char* name;
    enum { their_file, their_link, second_name } what;
};

const InTheWay in_the_way[] = {
    {"AnotherUsersFile", InTheWay::their_file},
    {"AnotherUsersLink", InTheWay::their_link},
    {"ASecondNameOfRootsFile", InTheWay::second_name},
};

class InTheWayTest : public NeighbourTest, public ::testing::WithParamInterface<InTheWay> {};

TEST_P(InTheWayTest, RootInAStickyDirectoryRemovesNoFileThatIsNotItsOwnLeftover) {
    const InTheWay& c = GetParam();
    const std::string shared = make_dir(n_->file("shared"), static_cast<fs::perms>(01777));
    const std::string table = put(shared + "/t.tbl", old_table, mode_0644);
    const std::string fresh = table + ".strbank-new";
    const std::string precious =
        put(n_->file("precious"), "root's own\n", static_cast<fs::perms>(0600));
    switch (c.what) {
        case InTheWay::their_file:
            ASSERT_EQ(run_shell_as_second_user(n_->dir(), "echo theirs > " + shell_quoted(fresh))
                          .exit_code,
                      0);
            break;
        case InTheWay::their_link:
            ASSERT_EQ(run_as_second_user(find_tool("ln"), {"-s", precious, fresh}).result.exit_code,
                      0);
            break;
        case InTheWay::second_name:
            ASSERT_EQ(::link(precious.c_str(), fresh.c_str()), 0);
            break;
    }
    const FileState table_before = state_of(table);
    const FileState fresh_before = state_of(fresh);
    const FileState precious_before = state_of(precious);

    // The dry run, the check a script makes first, refuses it alike.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", table, n_->file("new.txt")},
          {"import", "--po", table, n_->file("old.po")}}) {
        SCOPED_TRACE(args[1]);
        const auto r = run_import(n_->dir(), args, std::nullopt);
        EXPECT_EQ(r.exit_code, 1) << r.errors;
        EXPECT_TRUE(contains(
            r.errors,
            table + ": " + fresh + " is in the way and is no leftover of yours; not replaced"))
            << r.errors;
        EXPECT_EQ(state_of(table), table_before);
        EXPECT_EQ(state_of(fresh), fresh_before);
        EXPECT_EQ(state_of(precious), precious_before);
    }
}

INSTANTIATE_TEST_SUITE_P(Leftovers, InTheWayTest, ::testing::ValuesIn(in_the_way),
                         named_case<InTheWay>);

TEST_F(NeighbourTest, TheUsersOwnStaleNewFileIsRemovedByTheNextImport) {
    const std::string place =
        make_dir(n_->file("own"), static_cast<fs::perms>(0755), second_uid, second_gid);
    const std::string table = put(place + "/t.tbl", old_table, mode_0644, second_uid, second_gid);
    const std::string fresh = table + ".strbank-new";
    ASSERT_EQ(run_shell_as_second_user(n_->dir(), "printf half > " + shell_quoted(fresh)).exit_code,
              0);

    // Its dry run leaves it, as the dry run writes nothing and removes nothing.
    const RunWithErrors dry =
        run_as_second_user(text_exe, {"import", "--dry-run", table, n_->file("new.txt")});
    EXPECT_EQ(dry.result.exit_code, 0) << dry.errors;
    EXPECT_EQ(read_file(fresh), "half");
    const RunWithErrors r = run_as_second_user(text_exe, {"import", table, n_->file("new.txt")});
    EXPECT_EQ(r.result.exit_code, 0) << r.errors;
    EXPECT_EQ(read_file(table), replaced_table);
    EXPECT_FALSE(fs::exists(fresh));
}

// ---- A file its own user may not write

struct ReadOnlyCase {
    const char* name;
    bool table;  // import onto a table, else export -o onto an output file
};

const ReadOnlyCase read_only_cases[] = {{"ExportOutput", false}, {"Import", true}};

class ReadOnlyTest : public NeighbourTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyTest, AFileItsUserMayNotWriteIsRefusedAsTheShellRefusesIt) {
    const ReadOnlyCase& c = GetParam();
    // The user's own directory: only the file's mode stands in the way.
    const std::string place =
        make_dir(n_->file("mine"), static_cast<fs::perms>(0755), second_uid, second_gid);
    const std::string target = put(place + "/t.tbl", c.table ? old_table : old_output,
                                   static_cast<fs::perms>(0444), second_uid, second_gid);
    const FileState before = state_of(target);

    const RunResult shell = run_shell_as_second_user(n_->dir(), "echo x > " + shell_quoted(target));
    ASSERT_NE(shell.exit_code, 0);
    ASSERT_TRUE(contains(shell.output, "Permission denied")) << shell.output;

    const auto [run, expected] =
        n_->replace(c.table ? Kind::import_text : Kind::export_output, target, true);
    EXPECT_EQ(run.result.exit_code, 1) << run.errors;
    EXPECT_TRUE(contains(run.errors, "strbank-text: " + target + ": ")) << run.errors;
    EXPECT_TRUE(contains(run.errors, ": Permission denied\n")) << run.errors;
    EXPECT_EQ(state_of(target), before);
    EXPECT_FALSE(fs::exists(target + ".strbank-new"));
}

INSTANTIATE_TEST_SUITE_P(Refusals, ReadOnlyTest, ::testing::ValuesIn(read_only_cases),
                         named_case<ReadOnlyCase>);

// ---- A table its user may read but not write: root's, mode 0644, in a
// directory the second user may enter but not write. What only reads the
// table serves it as it serves its owner; strbank, which opens every table
// for reading and writing, refuses it; and such a reader keeps writers out
// while it reads, as every reader does.

struct ReadingCase {
    const char* name;
    std::vector<std::string> args;  // "T" stands for the table, "O" for an output file
};

const ReadingCase reading_cases[] = {
    {"Export", {"export", "T"}},
    {"ExportCodePage", {"export", "--code-page", "CP850", "T"}},
    {"ExportPo", {"export", "--po", "T"}},
    {"ExportToAFile", {"export", "T", "-o", "O"}},
    {"Info", {"info", "T"}},
    {"Get", {"get", "T", "1"}},
    {"GetRaw", {"get", "--raw", "T", "3"}},
};

class ReadableTableTest : public NeighbourTest {
  protected:
    void SetUp() override {
        NeighbourTest::SetUp();
        if (IsSkipped())
            return;
        const std::string place = make_dir(n_->file("shared"), static_cast<fs::perms>(0755));
        table_ =
            put(place + "/root.tbl", headed_table(12, {"caf\x82", "", "tab\there"}), mode_0644);
        mine_ = make_dir(n_->file("mine"), static_cast<fs::perms>(0755), second_uid, second_gid);
    }
    // args with the table and an output file in the second user's directory.
    std::vector<std::string> with_files(const std::vector<std::string>& args,
                                        const std::string& output) const {
        std::vector<std::string> out;
        for (const auto& a : args) out.push_back(a == "T" ? table_ : a == "O" ? output : a);
        return out;
    }
    std::string table_, mine_;
};

TEST_F(ReadableTableTest, WhatOnlyReadsServesItAsItServesTheOwnerAndStrbankRefusesIt) {
    const FileState before = state_of(table_);
    const RunResult shell =
        run_shell_as_second_user(n_->dir(), "echo x >> " + shell_quoted(table_));
    ASSERT_TRUE(contains(shell.output, "Permission denied")) << shell.output;
    for (const ReadingCase& c : reading_cases) {
        SCOPED_TRACE(c.name);
        const RunWithErrors owner =
            run_with_errors(text_exe, with_files(c.args, n_->file("owner.out")), std::nullopt, {});
        ASSERT_EQ(owner.result.exit_code, 0) << owner.errors;
        const std::string output = mine_ + "/" + c.name + ".out";
        const RunWithErrors reader =
            run_as_second_user(text_exe, with_files(c.args, output), std::nullopt, mine_);
        EXPECT_EQ(reader.result.exit_code, 0) << reader.errors;
        EXPECT_EQ(reader.errors, "");
        EXPECT_EQ(reader.result.output, owner.result.output);
        if (fs::exists(n_->file("owner.out"))) {
            EXPECT_EQ(read_file(output), read_file(n_->file("owner.out")));
            fs::remove(n_->file("owner.out"));
        }
        EXPECT_EQ(state_of(table_), before);
    }
    // strbank's every open asks for writing: refused as the shell's >> is.
    const RunWithErrors listed = run_as_second_user(cli_exe, {table_, "-L1"}, std::nullopt);
    EXPECT_EQ(listed.result.exit_code, 255) << listed.errors;
    EXPECT_TRUE(contains(listed.errors, table_ + ": Permission denied")) << listed.errors;
    EXPECT_EQ(state_of(table_), before);
}

TEST_F(ReadableTableTest, ItsReadersShareItAsEveryReaderDoes) {
    // Beside another reader (read only, deny write) the table is read; a
    // holder that denies all keeps the reader out.
    {
        ShareHolder reader({"sh", table_, "0x8001", "0x100"});
        ASSERT_TRUE(reader.holds()) << reader.status;
        const RunWithErrors r = run_as_second_user(text_exe, {"export", table_}, std::nullopt);
        EXPECT_EQ(r.result.exit_code, 0) << r.errors;
    }
    {
        ShareHolder writer({"sh", table_, "0x8004", "0x180"});
        ASSERT_TRUE(writer.holds()) << writer.status;
        const RunWithErrors r = run_as_second_user(text_exe, {"info", table_}, std::nullopt);
        EXPECT_EQ(r.result.exit_code, 1) << r.errors;
        EXPECT_TRUE(contains(r.errors, "another program holds the table")) << r.errors;
    }
    // The second user's own read hold, through the library, keeps root's
    // strbank (a writer) out, and lets root's export read beside it.
    Child held(find_tool("setpriv"),
               as_second_user(STRBANK_SHARE_HOLDER, {"sh", table_, "0x8001", "0x100"}));
    ASSERT_EQ(held.read_line().rfind("held", 0), 0u);
    const RunWithErrors writer = run_with_errors(cli_exe, {table_, "-A1"}, std::nullopt, {});
    EXPECT_EQ(writer.result.exit_code, 255) << writer.errors;
    EXPECT_TRUE(contains(writer.errors, "held by another program")) << writer.errors;
    EXPECT_EQ(run_with_errors(text_exe, {"export", table_}, std::nullopt, {}).result.exit_code, 0);
    held.close_input();
    EXPECT_EQ(held.wait(), 0);
    EXPECT_EQ(run_with_errors(cli_exe, {table_, "-A1"}, std::nullopt, {}).result.exit_code, 0);
}

// ---- Under strace: delays, a kill in the middle, the calls made

class TracedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        strace_ = find_tool("strace");
        if (strace_.empty())
            GTEST_SKIP() << "strace is not installed here";
        if (run(strace_, {"-o", "/dev/null", "true"}, std::nullopt).exit_code != 0)
            GTEST_SKIP() << "strace cannot trace here (ptrace not allowed?)";
        text_ = put(dir_.file("new.txt"), new_text, mode_0644);
        log_ = dir_.file("strace.log");
    }

    // strace's arguments before the program: every process, a log;
    // LeakSanitizer cannot work under ptrace.
    std::vector<std::string> traced(const std::vector<std::string>& options,
                                    const std::vector<std::string>& program) const {
        std::vector<std::string> args = {"-f", "-o", log_, "-E", "ASAN_OPTIONS=detect_leaks=0"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), program.begin(), program.end());
        return args;
    }

    // Waits until the log shows a call whose name begins with name (strace
    // writes a call's start as it is entered); false after ten seconds.
    bool wait_for_call(const std::string& name) const {
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(log_) && contains(read_file(log_), " " + name))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TempDir dir_;
    std::string strace_, text_, log_;
};

TEST_F(TracedTest, AHardLinkMadeWhileTheImportFlushesStopsTheImport) {
    const std::string table = put(dir_.file("t.tbl"), old_table, mode_0644);
    const std::string second = dir_.file("t2.tbl");
    int code = -2;
    {
        ErrorsToFile errors(dir_.file("errors"));
        // The flush of the new file waits two seconds as it starts.
        Child import(strace_,
                     traced({"-e", "trace=fsync", "-e", "inject=fsync:delay_enter=2000000"},
                            {text_exe, "import", table, text_}));
        import.close_input();
        if (wait_for_call("fsync(")) {
            ASSERT_EQ(::link(table.c_str(), second.c_str()), 0);
        }
        code = import.wait();
    }
    const std::string log = read_file(log_);
    ASSERT_TRUE(contains(log, "(DELAYED)")) << log;
    ASSERT_TRUE(fs::exists(second)) << "the import did not reach its flush:\n" << log;
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(contains(read_file(dir_.file("errors")), table + ": a hard link to it was made"))
        << read_file(dir_.file("errors"));
    EXPECT_EQ(read_file(table), old_table);
    EXPECT_EQ(read_file(second), old_table);
    EXPECT_FALSE(fs::exists(table + ".strbank-new"));
}

// A convert written into the table itself, by another spelling or through
// a link, holds the table from its read to its replacement: a record set
// between the two is never lost. The first close of the table waits two
// seconds, and a set is made meanwhile.
TEST_F(TracedTest, AConvertIntoTheTableItselfLosesNoRecordSetMeanwhile) {
    const std::string table = dir_.file("t.tbl");
    ASSERT_EQ(::symlink("t.tbl", dir_.file("link.tbl").c_str()), 0);
    for (const std::string& out : {dir_.file("./t.tbl"), dir_.file("link.tbl")}) {
        SCOPED_TRACE(out);
        put(table, old_table, mode_0644);
        fs::remove(log_);
        int code = -2;
        TextRun set;
        {
            ErrorsToFile errors(dir_.file("errors"));
            Child convert(strace_, traced({"-P", table, "-e", "trace=close", "-e",
                                           "inject=close:delay_exit=2000000:when=1"},
                                          {text_exe, "convert", "--from", "CP437", "--to", "CP850",
                                           table, "-o", out}));
            convert.close_input();
            wait_for_call("close(");
            set = run_text(dir_, {"set", "--wait", "0", table, "1", "set one"}, std::nullopt);
            code = convert.wait();
        }
        EXPECT_EQ(code, 0) << read_file(dir_.file("errors"));
        if (set.exit_code == 0)
            EXPECT_EQ(read_file(table), headed_table(10, {"set one", "old two"}));
        else
            EXPECT_TRUE(contains(set.errors, "another program holds the table")) << set.errors;
        EXPECT_TRUE(fs::is_symlink(dir_.file("link.tbl")));
    }
}

TEST_F(TracedTest, AKilledImportLeavesANewFileThatTheNextImportRemoves) {
    const std::string table = put(dir_.file("t.tbl"), old_table, mode_0644);
    const std::string fresh = table + ".strbank-new";
    {
        ErrorsToFile errors(dir_.file("errors"));
        // The new file has its name; the rename over the table waits.
        Child import(strace_, traced({"-e", "trace=rename,renameat,renameat2", "-e",
                                      "inject=rename,renameat,renameat2:delay_enter=3000000"},
                                     {text_exe, "import", table, text_}));
        import.close_input();
        ASSERT_TRUE(wait_for_call("rename")) << read_file(log_);
        // The log's lines begin with the traced process's id.
        const pid_t pid = static_cast<pid_t>(std::stol(read_file(log_)));
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        import.wait();
    }
    ASSERT_TRUE(fs::exists(fresh));
    EXPECT_EQ(read_file(table), old_table);

    const auto next = run_text(dir_, {"import", table, text_}, std::nullopt);
    EXPECT_EQ(next.exit_code, 0) << next.errors;
    EXPECT_EQ(read_file(table), replaced_table);
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(TracedTest, LeftoverCleaningListsNoDirectoryHoweverFullItIs) {
    const std::string place = dir_.file("crowded");
    fs::create_directory(place);
    for (int i = 0; i < 20000; ++i) {
        const std::string name = place + "/other-" + std::to_string(i);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const std::string table = put(place + "/t.tbl", old_table, mode_0644);
    // A leftover to clean, as a killed import leaves it.
    put(table + ".strbank-new", "half", static_cast<fs::perms>(0600));

    const RunResult r = run(strace_,
                            traced({"-e",
                                    "trace=getdents,getdents64,unlink,unlinkat,rename,"
                                    "renameat,renameat2"},
                                   {text_exe, "import", table, text_}),
                            std::nullopt, dir_.path().string());
    EXPECT_EQ(r.exit_code, 0);
    const std::string log = read_file(log_);
    // The trace saw the cleaning and the rename ...
    EXPECT_TRUE(contains(log, "unlink(\"" + table + ".strbank-new\") = 0") ||
                contains(log, "unlinkat(AT_FDCWD, \"" + table + ".strbank-new\", 0) = 0"))
        << log;
    EXPECT_TRUE(contains(log, " rename")) << log;
    // ... and no directory listing.
    EXPECT_FALSE(contains(log, "getdents")) << log;
    EXPECT_EQ(read_file(table), replaced_table);
    EXPECT_FALSE(fs::exists(table + ".strbank-new"));
}

struct FlushCase {
    const char* name;
    bool table;   // import onto a table, else export -o
    bool exists;  // the output file is there before
};

const FlushCase flush_cases[] = {
    {"ExportOntoAFile", false, true},
    {"ExportToANewFile", false, false},
    {"Import", true, true},
};

class DirectoryFlushTest : public TracedTest, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(DirectoryFlushTest, TheDirectoryIsFlushedAfterTheNewFileTakesItsName) {
    const FlushCase& c = GetParam();
    const std::string place = fs::canonical(dir_.path()).string() + "/out";
    fs::create_directory(place);
    const std::string target = place + "/t.tbl";
    if (c.exists)
        put(target, c.table ? old_table : old_output, mode_0644);
    const std::string source = put(dir_.file("source.tbl"), replaced_table, mode_0644);
    const std::vector<std::string> program =
        c.table ? std::vector<std::string>{text_exe, "import", target, text_}
                : std::vector<std::string>{text_exe, "export", source, "-o", target};

    // -y: every descriptor with the path it names.
    const RunResult r =
        run(strace_,
            traced({"-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,linkat"}, program),
            std::nullopt, dir_.path().string());
    ASSERT_EQ(r.exit_code, 0);
    const std::string log = read_file(log_);
    // The call that gives target its new file: a rename, or a link for a new file.
    const std::size_t named = log.find("\"" + target + "\"");
    ASSERT_NE(named, std::string::npos) << log;
    const std::size_t flushed = log.find("fsync(", named);
    ASSERT_NE(flushed, std::string::npos) << log;
    const std::string line = log.substr(flushed, log.find('\n', flushed) - flushed);
    EXPECT_TRUE(contains(line, "<" + place + ">)")) << line;
    EXPECT_TRUE(contains(line, "= 0")) << line;
}

INSTANTIATE_TEST_SUITE_P(Replacements, DirectoryFlushTest, ::testing::ValuesIn(flush_cases),
                         named_case<FlushCase>);

// ---- Links another user planted in a sticky, world-writable directory.
// These set fs.protected_symlinks, which holds for the whole machine: the
// suite's name makes CTest run them alone.

class SerialPlantedLinkTest : public NeighbourTest {
  protected:
    void SetUp() override {
        NeighbourTest::SetUp();
        if (IsSkipped())
            return;
        shared_ = make_dir(n_->file("shared"), static_cast<fs::perms>(01777));
        secret_table_ = put(n_->file("secret.tbl"), headed_table(10, {"secret", "records"}),
                            static_cast<fs::perms>(0600));
        shadow_ = put(n_->file("shadow"), shadow_text, static_cast<fs::perms>(0600));
        victim_ = put(n_->file("victim.txt"), "root's own file\n", static_cast<fs::perms>(0600));
        nowhere_ = n_->file("made-through-a-link");
        copy_ = put(n_->file("copy.tbl"), old_table, mode_0644);
        plant("x.tbl", secret_table_);
        plant("shadow.tbl", shadow_);
        plant("out.txt", victim_);
        plant("dangling.txt", nowhere_);
    }

    void plant(const std::string& name, const std::string& target) {
        const RunWithErrors r =
            run_as_second_user(find_tool("ln"), {"-s", target, shared_ + "/" + name});
        ASSERT_EQ(r.result.exit_code, 0) << r.errors;
    }

    // The shell's own verdict on following a planted link as root.
    bool shell_follows(const std::string& name) const {
        return run_shell(n_->dir(), "cat " + shell_quoted(shared_ + "/" + name) + " >/dev/null")
                   .exit_code == 0;
    }

    struct Run {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::optional<std::string> input;
        int refused;  // the exit status of a refusal
    };

    std::vector<Run> runs() const {
        const std::string x = shared_ + "/x.tbl";
        const std::string shadow = shared_ + "/shadow.tbl";
        return {
            {"import", text_exe, {"import", x, n_->file("new.txt")}, std::nullopt, 1},
            {"import from standard input", text_exe, {"import", x}, new_text, 1},
            {"import --po", text_exe, {"import", "--po", x, n_->file("old.po")}, std::nullopt, 1},
            {"edit",
             find_tool("env"),
             {"EDITOR=true", "TMPDIR=" + n_->file("tmp"), text_exe, "edit", x},
             std::nullopt,
             1},
            {"export", text_exe, {"export", shadow}, std::nullopt, 1},
            {"export --po", text_exe, {"export", "--po", shadow}, std::nullopt, 1},
            {"info", text_exe, {"info", shadow}, std::nullopt, 1},
            {"export -o onto a link",
             text_exe,
             {"export", copy_, "-o", shared_ + "/out.txt"},
             std::nullopt,
             1},
            {"export -o onto a dangling link",
             text_exe,
             {"export", copy_, "-o", shared_ + "/dangling.txt"},
             std::nullopt,
             1},
            {"strbank -L", cli_exe, {x, "-L1"}, std::nullopt, 255},
            {"strbank -M", cli_exe, {x, "-M1"}, "changed\ny\n", 255},
        };
    }

    static inline const std::string shadow_text =
        "root:$6$not.a.real.hash$secretsecret:19000:0:99999:7:::\n";
    std::string shared_, secret_table_, shadow_, victim_, nowhere_, copy_;
};

TEST_F(SerialPlantedLinkTest, WithProtectedSymlinksRootIsRefusedEveryPlantedLinkAsTheShellIs) {
    ScopedSysctl protect("fs.protected_symlinks", "1");
    if (!protect.failure().empty())
        GTEST_SKIP() << protect.failure();
    if (shell_follows("x.tbl"))
        GTEST_SKIP() << "the kernel follows the planted link in spite of the setting";
    const FileState secret = state_of(secret_table_);
    const FileState shadow = state_of(shadow_);
    const FileState victim = state_of(victim_);
    for (const Run& r : runs()) {
        SCOPED_TRACE(r.name);
        const bool import = r.program == text_exe && r.args[0] == "import";
        const RunWithErrors got =
            import ? run_import_with_errors(r.program, r.args, r.input, n_->dir().path().string())
                   : run_with_errors(r.program, r.args, r.input, n_->dir().path().string());
        EXPECT_EQ(got.result.exit_code, r.refused) << got.errors;
        EXPECT_TRUE(contains(got.errors, "Permission denied\n")) << got.errors;
        EXPECT_FALSE(contains(got.result.output, "secret")) << got.result.output;
        EXPECT_EQ(state_of(secret_table_), secret);
        EXPECT_EQ(state_of(shadow_), shadow);
        EXPECT_EQ(state_of(victim_), victim);
        EXPECT_FALSE(fs::exists(nowhere_));
        for (const std::string& left :
             {secret_table_, shadow_, victim_, nowhere_, shared_ + "/x.tbl", shared_ + "/out.txt"})
            EXPECT_FALSE(fs::exists(left + ".strbank-new")) << left;
    }
}

TEST_F(SerialPlantedLinkTest, WithoutProtectedSymlinksTheLinkIsFollowedAsTheShellFollowsIt) {
    ScopedSysctl protect("fs.protected_symlinks", "0");
    if (!protect.failure().empty())
        GTEST_SKIP() << protect.failure();
    ASSERT_TRUE(shell_follows("x.tbl"));
    const std::string x = shared_ + "/x.tbl";

    // What the kernel lets root open is read, and replaced through the link.
    const RunResult shown = run(text_exe, {"export", shared_ + "/shadow.tbl"}, std::nullopt);
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_TRUE(contains(shown.output, "secretsecret")) << shown.output;

    const FileState secret = state_of(secret_table_);
    const RunWithErrors imported =
        run_with_errors(text_exe, {"import", x, n_->file("new.txt")}, std::nullopt, {});
    EXPECT_EQ(imported.result.exit_code, 0) << imported.errors;
    const FileState after = state_of(secret_table_);
    EXPECT_EQ(after.bytes, replaced_table);
    EXPECT_EQ(after.mode, secret.mode);
    EXPECT_EQ(state_of(x).bytes, secret_table_);  // still the link the other user planted

    const RunWithErrors exported =
        run_with_errors(text_exe, {"export", copy_, "-o", shared_ + "/out.txt"}, std::nullopt, {});
    EXPECT_EQ(exported.result.exit_code, 0) << exported.errors;
    EXPECT_EQ(without_base_line(read_file(victim_)),
              run(text_exe, {"export", copy_}, std::nullopt).output);
    EXPECT_TRUE(fs::is_symlink(shared_ + "/out.txt"));
    // As the shell's > makes the file a dangling link names.
    const RunWithErrors made = run_with_errors(
        text_exe, {"export", copy_, "-o", shared_ + "/dangling.txt"}, std::nullopt, {});
    EXPECT_EQ(made.result.exit_code, 0) << made.errors;
    EXPECT_TRUE(fs::exists(nowhere_));
}

// ---- A file another user left in a sticky directory, where root's output
// is to go. The shell's > opens it with O_CREAT, which fs.protected_regular
// refuses; export -o must not write root's texts into the other user's file.

class SerialPlantedFileTest : public NeighbourTest {};

TEST_F(SerialPlantedFileTest, WithProtectedRegularRootsExportIsRefusedAFilePlantedAsItsOutput) {
    ScopedSysctl protect("fs.protected_regular", "1");
    if (!protect.failure().empty())
        GTEST_SKIP() << protect.failure();
    const std::string shared = make_dir(n_->file("shared"), static_cast<fs::perms>(01777));
    const std::string planted = shared + "/out.txt";
    const RunResult made =
        run_shell_as_second_user(n_->dir(), "echo planted > " + shell_quoted(planted) +
                                                " && chmod 666 " + shell_quoted(planted));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    if (run_shell(n_->dir(), "echo x > " + shell_quoted(planted)).exit_code == 0)
        GTEST_SKIP() << "the kernel lets the shell write the planted file in spite of the setting";
    const FileState before = state_of(planted);
    const std::string source =
        put(n_->file("root.tbl"), headed_table(10, {"root's"}), static_cast<fs::perms>(0600));
    const RunWithErrors got =
        run_with_errors(text_exe, {"export", source, "-o", planted}, std::nullopt, {});
    EXPECT_EQ(got.result.exit_code, 1) << got.errors;
    EXPECT_TRUE(contains(got.errors, planted + ": Permission denied\n")) << got.errors;
    EXPECT_EQ(state_of(planted), before);
    EXPECT_FALSE(fs::exists(planted + ".strbank-new"));
}

// The same for a table: strbank's own opens and the shell's >> are refused
// it, and so is a replacement that would hand root's texts to its owner.
TEST_F(SerialPlantedFileTest, WithProtectedRegularRootsImportIsRefusedATablePlantedInItsPlace) {
    ScopedSysctl protect("fs.protected_regular", "1");
    if (!protect.failure().empty())
        GTEST_SKIP() << protect.failure();
    const std::string shared = make_dir(n_->file("shared"), static_cast<fs::perms>(01777));
    const std::string planted = shared + "/x.tbl";
    const RunResult made = run_shell_as_second_user(
        n_->dir(), "printf '\\377\\377\\012planted' > " + shell_quoted(planted) + " && chmod 666 " +
                       shell_quoted(planted));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    if (run_shell(n_->dir(), "echo x >> " + shell_quoted(planted)).exit_code == 0)
        GTEST_SKIP() << "the kernel lets the shell write the planted file in spite of the setting";
    const FileState before = state_of(planted);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", planted}, {"import", "--po", planted}}) {
        SCOPED_TRACE(args[1]);
        const RunWithErrors got = run_import_with_errors(text_exe, args, "1 \"root's\"\n", {});
        EXPECT_EQ(got.result.exit_code, 1) << got.errors;
        EXPECT_TRUE(contains(got.errors, "Permission denied")) << got.errors;
        EXPECT_EQ(state_of(planted), before);
    }
    const RunWithErrors listed = run_with_errors(cli_exe, {planted, "-M1"}, "x\ny\n", {});
    EXPECT_EQ(listed.result.exit_code, 255) << listed.errors;
    EXPECT_EQ(state_of(planted), before);
}

// set writes one record in place, with no open that creates: it asks the
// kernel's rule itself, or root's text would reach the planted file's owner.
TEST_F(SerialPlantedFileTest, WithProtectedRegularRootsSetIsRefusedATablePlantedInItsPlace) {
    ScopedSysctl protect("fs.protected_regular", "1");
    if (!protect.failure().empty())
        GTEST_SKIP() << protect.failure();
    const std::string shared = make_dir(n_->file("shared"), static_cast<fs::perms>(01777));
    const std::string planted = shared + "/keys.tbl";
    const RunResult made = run_shell_as_second_user(
        n_->dir(), "printf '\\377\\377\\012planted\\0\\0\\0' > " + shell_quoted(planted) +
                       " && chmod 666 " + shell_quoted(planted));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    if (run_shell(n_->dir(), "echo x >> " + shell_quoted(planted)).exit_code == 0)
        GTEST_SKIP() << "the kernel lets the shell write the planted file in spite of the setting";
    const FileState before = state_of(planted);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", planted, "1", "SECRET"},
          {"set", "--create", planted, "2", "SECRET"},
          {"set", "--expect", "planted", planted, "1", "SECRET"}}) {
        SCOPED_TRACE(args[1]);
        const RunWithErrors got = run_with_errors(text_exe, args, std::nullopt, {});
        EXPECT_EQ(got.result.exit_code, 1) << got.errors;
        EXPECT_TRUE(contains(got.errors, "Permission denied")) << got.errors;
        EXPECT_EQ(state_of(planted), before);
    }
    // The planted file's owner may still write it: the rule is about others.
    const RunWithErrors own = run_as_second_user(text_exe, {"set", planted, "1", "own"});
    EXPECT_EQ(own.result.exit_code, 0) << own.errors;
}

}  // namespace
}  // namespace strbank::test
