#include "text/edit_session.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string_view>

#include "share/os.h"
#include "table/replace_file.h"
#include "text/report.h"

#ifdef _WIN32
#include <io.h>

#include "share/wide.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace strbank::text {

namespace fs = std::filesystem;

namespace {

std::string random_suffix() {
    std::random_device device;
    return std::to_string(device() % 1000000000u);
}

}  // namespace

const char* environment(const char* name) {
#ifdef _WIN32
    // Kept until the process ends, as getenv's own strings are.
    static std::map<std::string, std::string> values;
    const wchar_t* value = ::_wgetenv(os::wide_of(name).c_str());
    if (value == nullptr)
        return nullptr;
    std::string& kept = values[name];
    kept = os::utf8_of(value);
    return kept.c_str();
#else
    return std::getenv(name);
#endif
}

bool stdin_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

fs::path make_edit_file(const std::string& text) {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec)
        throw Failure("no directory for temporary files: " + ec.message());
    const std::string_view pieces[] = {text};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = dir / ("strbank-text-" + random_suffix() + ".txt");
        // Only its owner may read it: the table's texts need not be public.
        // Made whole through the one replacement, it never takes a name
        // another user planted in the shared directory.
        if (os::NameInfo taken;
            os::current().name_info(seam_name(path).c_str(), taken) == 0 && taken.exists)
            continue;
        try {
            replace_file({.path = path, .held = -1, .let_go = {}, .new_mode = 0600}, pieces);
        } catch (const TableError& e) {
            if (e.code() == std::errc::file_exists)
                continue;
            throw Failure(e.what());
        }
        return path;
    }
    throw Failure(seam_name(dir) + ": cannot make a file for the editor");
}

void remove_edit_file(const fs::path& path) {
    os::current().remove(seam_name(path).c_str());
}

int run_editor(const std::string& command, const fs::path& path) {
    // Through the shell, so VISUAL="code --wait" works as it does for git.
#ifdef _WIN32
    // cmd /c drops the first and the last quote of a line that begins with
    // one ("C:\Program Files\..." "FILE"): the quotes around it are those.
    const std::string line = "\"" + command + " \"" + seam_name(path) + "\"\"";
#else
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string line = command + " " + quoted;
#endif
    std::fflush(nullptr);
#ifdef _WIN32
    // Wide, so that names outside the ANSI code page reach the editor.
    const int status = ::_wsystem(os::wide_of(line).c_str());
#else
    const int status = std::system(line.c_str());
#endif
#ifdef _WIN32
    return status;
#else
    if (status == -1 || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
#endif
}

}  // namespace strbank::text
