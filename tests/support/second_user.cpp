#include "support/second_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "support/shell.h"

namespace strbank::test {
namespace fs = std::filesystem;

std::string find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    // sbin too: root's tools are there, and a test runner's PATH may lack it.
    std::stringstream dirs(std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry, as in "/bin::/usr/bin", would otherwise make the candidate "/" + name, a
        // file in the root directory.
        if (dir.empty())
            continue;
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

namespace {

// setpriv's arguments that run program with args as the second user.
std::vector<std::string> setpriv_line(const std::string& program,
                                      const std::vector<std::string>& args) {
    std::vector<std::string> line = {"--reuid=" + std::to_string(second_uid),
                                     "--regid=" + std::to_string(second_gid), "--clear-groups",
                                     "--", program};
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

// The kernel's own answer, asked as the second user: test(1) checks with
// the real ids, which setpriv has made the second user's.
bool second_user_may(const char* flag, const std::string& path) {
    return run(find_tool("setpriv"), setpriv_line(find_tool("test"), {flag, path}), std::nullopt)
               .exit_code == 0;
}

}  // namespace

std::string second_user_missing() {
    if (::geteuid() != 0)
        return "a second user needs root to start it";
    if (find_tool("setpriv").empty())
        return "setpriv (util-linux) is not installed";
    // Every test's files are in the temporary folder.
    static const std::string unreachable = [] {
        const std::string folder = temp_folder().string();
        if (second_user_may("-x", folder))
            return std::string();
        return "the second user cannot enter the temporary folder " + folder +
               " (set TMPDIR to a folder that other users may enter)";
    }();
    return unreachable;
}

std::string second_user_program(const std::string& program) {
    static std::mutex guard;
    static std::map<std::string, std::string> copies;
    const std::lock_guard<std::mutex> hold(guard);
    if (const auto known = copies.find(program); known != copies.end())
        return known->second;
    std::string usable = program;
    if (!second_user_may("-x", program)) {
        // A build tree inside a folder only its owner may enter (root's home,
        // a mktemp -d): a copy in the process's folder, which the second
        // user may enter, runs the same program.
        const fs::path folder = temp_folder() / "programs";
        fs::create_directories(folder);
        fs::permissions(folder, static_cast<fs::perms>(0755));
        const fs::path copy = folder / fs::path(program).filename();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, static_cast<fs::perms>(0755));
        usable = copy.string();
    }
    copies.emplace(program, usable);
    return usable;
}

std::vector<std::string> as_second_user(const std::string& program,
                                        const std::vector<std::string>& args) {
    return setpriv_line(second_user_program(program), args);
}

RunWithErrors run_as_second_user(const std::string& program, const std::vector<std::string>& args,
                                 const std::optional<std::string>& input, const std::string& cwd) {
    return run_with_errors(find_tool("setpriv"), as_second_user(program, args), input, cwd);
}

RunResult run_shell_as_second_user(const TempDir& dir, const std::string& command,
                                   const std::optional<std::string>& input) {
    const std::string programs =
        fs::path(second_user_program(STRBANK_TEXT_EXE)).parent_path().string() + ":" +
        fs::path(second_user_program(STRBANK_EXE)).parent_path().string();
    return run(find_tool("setpriv"), as_second_user("/bin/sh", shell_arguments(command, programs)),
               input, dir.path().string());
}

ScopedSecondUser::ScopedSecondUser() {
    if (::geteuid() != 0) {
        failure_ = "only root can act as the second user";
        return;
    }
    group_ = ::getegid();
    const int count = ::getgroups(0, nullptr);
    groups_.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && ::getgroups(count, groups_.data()) != count) {
        failure_ = std::string("cannot read this process's groups: ") + std::strerror(errno);
        return;
    }
    acting_ = true;
    if (::setgroups(0, nullptr) != 0 || ::setegid(second_gid) != 0 || ::seteuid(second_uid) != 0) {
        failure_ = std::string("cannot act as the second user: ") + std::strerror(errno);
        put_back();
    }
}

ScopedSecondUser::~ScopedSecondUser() {
    put_back();
}

void ScopedSecondUser::put_back() {
    if (!acting_)
        return;
    acting_ = false;
    // The user first: only root may set the group and the groups back.
    if (::seteuid(0) != 0 || ::setegid(group_) != 0 ||
        ::setgroups(groups_.size(), groups_.data()) != 0) {
        // The rest of the run would be the second user's: stop it here.
        std::fprintf(stderr, "cannot act as root again: %s\n", std::strerror(errno));
        std::abort();
    }
}

void give_to_second_user(const fs::path& path, gid_t group) {
    // lchown changes a symbolic link itself, not the file it points to.
    if (::lchown(path.c_str(), second_uid, group) != 0)
        throw std::runtime_error("cannot give " + path.string() +
                                 " to the second user: " + std::strerror(errno));
}

namespace {

std::string sysctl_file(const std::string& name) {
    std::string file = "/proc/sys/" + name;
    // A name such as "fs.protected_regular" becomes /proc/sys/fs/protected_regular.
    for (std::size_t i = std::string("/proc/sys/").size(); i < file.size(); ++i)
        if (file[i] == '.')
            file[i] = '/';
    return file;
}

bool write_setting(const std::string& file, const std::string& value) {
    std::ofstream out(file);
    out << value;
    // The kernel may refuse the value only when it is written, so the buffer must go out before
    // the stream's state is read.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

ScopedSysctl::ScopedSysctl(const std::string& name, const std::string& value)
    : file_(sysctl_file(name)) {
    if (::geteuid() != 0) {
        failure_ = name + " can only be set by root";
        return;
    }
    std::ifstream in(file_);
    if (!std::getline(in, old_)) {
        failure_ = name + " is not there to read (" + file_ + ")";
        return;
    }
    if (!write_setting(file_, value + "\n")) {
        failure_ = name + " cannot be set here (" + file_ + ")";
        return;
    }
    // Set before the value is read back, so that the destructor restores the old one even when the
    // new one did not take.
    changed_ = true;
    std::ifstream check(file_);
    std::string now;
    if (!std::getline(check, now) || now != value)
        failure_ = name + " did not take the value " + value;
}

ScopedSysctl::~ScopedSysctl() {
    if (changed_ && !write_setting(file_, old_ + "\n")) {
        // Nothing a destructor can throw; a machine left changed must be told.
        std::fprintf(stderr, "cannot put %s back to %s\n", file_.c_str(), old_.c_str());
    }
}

AppendOnlyDirectory::AppendOnlyDirectory(const fs::path& dir)
    : dir_(dir.string()), chattr_(find_tool("chattr")) {
    if (chattr_.empty()) {
        failure_ = "chattr (e2fsprogs) is not installed";
        return;
    }
    const RunResult set = run(chattr_, {"+a", dir_}, std::nullopt);
    if (set.exit_code != 0) {
        failure_ = "chattr +a is refused here (file system or privilege)";
        return;
    }
    set_ = true;
    // The flag must really stop a removal, or the tests prove nothing.
    const std::string probe = dir_ + "/append-only-probe";
    write_file(probe, "");
    // Only EPERM counts as proof. When the flag works, the probe file stays in the directory, and
    // a test that lists it will see it.
    if (::unlink(probe.c_str()) == 0 || errno != EPERM)
        failure_ = "chattr +a does not stop removals here";
}

AppendOnlyDirectory::~AppendOnlyDirectory() {
    // This must run before the directory is deleted, since its entries cannot be removed while the
    // flag is set.
    if (set_)
        run(chattr_, {"-a", dir_}, std::nullopt);
}

}  // namespace strbank::test
