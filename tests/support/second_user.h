// Tests with a real second user and with machine-wide settings (POSIX only).
//
// The second user is nobody (user 65534, group 65534, no other groups),
// started through util-linux's setpriv: it plants links and files in shared
// directories, owns tables and runs the programs itself. Only root can
// switch users, so such tests skip elsewhere.
//
// A setting under /proc/sys (fs.protected_symlinks) belongs to the whole
// machine: ScopedSysctl puts the old value back however the test ends (a
// failed ASSERT returns through it too), and the tests that use it are in
// suites named Serial... so that CTest runs them alone.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace strbank::test {

inline constexpr uid_t second_uid = 65534;
inline constexpr gid_t second_gid = 65534;

// The program called name on PATH; empty when there is none.
std::string find_tool(const std::string& name);

// Why the second user cannot be used here (not root, no setpriv, a
// temporary folder it cannot enter); empty when it can.
std::string second_user_missing();

// program, or where the program is out of the second user's reach (a build
// tree in a folder only root may enter) a copy of it that the second user
// may run, in the process's temporary folder. as_second_user and the
// runners below use it; a program named in another's arguments (env's, a
// shell's) needs it by hand.
std::string second_user_program(const std::string& program);

// program and args as the second user would start them (setpriv first).
std::vector<std::string> as_second_user(const std::string& program,
                                        const std::vector<std::string>& args);

// run_with_errors(), as the second user.
RunWithErrors run_as_second_user(const std::string& program, const std::vector<std::string>& args,
                                 const std::optional<std::string>& input = std::string(),
                                 const std::string& cwd = {});

// run_shell(), as the second user: /bin/sh in dir, the programs first on
// PATH, standard error joined to standard output.
RunResult run_shell_as_second_user(const TempDir& dir, const std::string& command,
                                   const std::optional<std::string>& input = std::string());

// While it lives, this process acts as the second user for the kernel's
// checks: its effective user and group are the second user's and it has no
// other groups. Only the effective ids change (root stays the saved user),
// and they are put back however the test ends. For a test that calls the
// library itself where an ordinary user would be refused; failure() says
// why it could not (the test skips then).
class ScopedSecondUser {
  public:
    ScopedSecondUser();
    ~ScopedSecondUser();
    ScopedSecondUser(const ScopedSecondUser&) = delete;
    ScopedSecondUser& operator=(const ScopedSecondUser&) = delete;

    const std::string& failure() const { return failure_; }

  private:
    void put_back();
    std::vector<gid_t> groups_;
    gid_t group_ = 0;
    bool acting_ = false;
    std::string failure_;
};

// Gives path (not a link it may be) to the second user and to group.
void give_to_second_user(const std::filesystem::path& path, gid_t group = second_gid);

// Sets the kernel setting name ("fs.protected_symlinks") to value for the
// life of the object, then puts the value it found back.
class ScopedSysctl {
  public:
    ScopedSysctl(const std::string& name, const std::string& value);
    ~ScopedSysctl();
    ScopedSysctl(const ScopedSysctl&) = delete;
    ScopedSysctl& operator=(const ScopedSysctl&) = delete;

    // Why the value could not be set (the test skips then); empty when set.
    const std::string& failure() const { return failure_; }

  private:
    std::string file_;  // under /proc/sys
    std::string old_;   // as read, line end included
    bool changed_ = false;
    std::string failure_;
};

// While it lives, dir is append-only (chattr +a): entries can be made in it,
// none removed or renamed. failure() says why not (no chattr, a file system
// without the flag, not root).
class AppendOnlyDirectory {
  public:
    explicit AppendOnlyDirectory(const std::filesystem::path& dir);
    ~AppendOnlyDirectory();
    AppendOnlyDirectory(const AppendOnlyDirectory&) = delete;
    AppendOnlyDirectory& operator=(const AppendOnlyDirectory&) = delete;

    const std::string& failure() const { return failure_; }

  private:
    std::string dir_;
    std::string chattr_;
    bool set_ = false;
    std::string failure_;
};

}  // namespace strbank::test
