#include "support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <cstdlib>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace strbank::test {
namespace fs = std::filesystem;

namespace {

// The programs a test starts show texts in no code page unless the test
// chooses one: a STRBANK_CODE_PAGE of the user's would change every
// export and get. Unset before main, while the process has one thread.
[[maybe_unused]] const bool code_page_unset = [] {
#ifdef _WIN32
    return _putenv_s("STRBANK_CODE_PAGE", "") == 0;
#else
    return ::unsetenv("STRBANK_CODE_PAGE") == 0;
#endif
}();

void remove_tree(const fs::path& path) {
    std::error_code ignored;
    // Tests may leave read-only files behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ignored);
}

#ifndef _WIN32
// The folder of this test process under the system's temporary folder. It
// becomes the process's TMPDIR, so that what the programs a test runs put
// in "the temporary folder" (an edit's text, a resolve's kept texts, git's
// and the shell's files) is removed with it when the process ends; nothing
// is left in the system's folder. Its mode is 0755 whatever the umask, for
// the tests that act as a second user. Its name is short: strbank takes no
// path longer than 80 characters.
class ProcessFolder {
  public:
    ProcessFolder() : owner_(::getpid()) {
        std::error_code error;
        std::string name = (fs::temp_directory_path(error) / "sbXXXXXX").string();
        if (error || ::mkdtemp(name.data()) == nullptr)
            return;  // TempDir says it cannot make its directory
        ::chmod(name.c_str(), 0755);
        path_ = name;
        ::setenv("TMPDIR", name.c_str(), 1);
    }
    ~ProcessFolder() {
        // A forked child that ends through exit() leaves it to its parent.
        if (!path_.empty() && ::getpid() == owner_)
            remove_tree(path_);
    }
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;

    const fs::path& path() const { return path_; }

  private:
    pid_t owner_;
    fs::path path_;
};

const ProcessFolder& process_folder() {
    static const ProcessFolder folder;
    return folder;
}

// Made before main, while the process has one thread: setenv is safe then,
// and every program the tests start inherits the TMPDIR.
[[maybe_unused]] const ProcessFolder& made_at_start = process_folder();
#endif

}  // namespace

const fs::path& temp_folder() {
#ifndef _WIN32
    if (!process_folder().path().empty())
        return process_folder().path();
#endif
    static const fs::path system = fs::temp_directory_path();
    return system;
}

TempDir::TempDir() {
    static std::atomic<unsigned> serial{0};
    const fs::path& base = temp_folder();
    for (int attempt = 0; attempt < 100; ++attempt) {
#ifndef _WIN32
        // The process's own folder: a number is enough.
        auto candidate = base / std::to_string(serial.fetch_add(1));
#else
        std::random_device rd;
        auto candidate = base / ("strbank-test-" + std::to_string(rd()) + "-" +
                                 std::to_string(serial.fetch_add(1)));
#endif
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory in " + base.string());
}

TempDir::~TempDir() {
    remove_tree(path_);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace strbank::test
