/*
 * Lets tests run programs under another user and group, and change system state for the length of
 * a scope. The run functions go through setpriv and need root, so a test asks
 * second_user_missing() first; an empty answer means both are there. The two scoped classes share
 * a pattern: the constructor makes a change, checks that it really holds and puts any refusal in
 * failure_, and the destructor undoes only a change that was made.
 */
#include "support/second_user.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

std::string second_user_missing() {
    if (::geteuid() != 0)
        return "a second user needs root to start it";
    if (find_tool("setpriv").empty())
        return "setpriv (util-linux) is not installed";
    return {};
}

std::vector<std::string> as_second_user(const std::string& program,
                                        const std::vector<std::string>& args) {
    // Clearing the groups matters because the child would otherwise keep root's supplementary
    // groups and the access they give. The "--" stops setpriv from reading the program's own
    // arguments as its options.
    std::vector<std::string> line = {"--reuid=" + std::to_string(second_uid),
                                     "--regid=" + std::to_string(second_gid), "--clear-groups",
                                     "--", program};
    line.insert(line.end(), args.begin(), args.end());
    return line;
}

RunWithErrors run_as_second_user(const std::string& program, const std::vector<std::string>& args,
                                 const std::optional<std::string>& input, const std::string& cwd) {
    return run_with_errors(find_tool("setpriv"), as_second_user(program, args), input, cwd);
}

RunResult run_shell_as_second_user(const TempDir& dir, const std::string& command,
                                   const std::optional<std::string>& input) {
    return run(find_tool("setpriv"), as_second_user("/bin/sh", shell_arguments(command)), input,
               dir.path().string());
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
