// Shell commands for the end-to-end tests that script both programs as a
// user would, with gettext's tools, git or a shell pipe (POSIX only).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace strbank::test {

// text quoted for /bin/sh: inside single quotes, a quote as '\''.
inline std::string shell_quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The folders of the built strbank-text and strbank, as PATH lists them.
inline std::string program_folders() {
    return std::filesystem::path(STRBANK_TEXT_EXE).parent_path().string() + ":" +
           std::filesystem::path(STRBANK_EXE).parent_path().string();
}

// The arguments of /bin/sh that run command with the programs of folders
// (strbank-text's and strbank's) first on PATH, standard error joined to
// standard output.
inline std::vector<std::string> shell_arguments(const std::string& command,
                                                const std::string& folders = program_folders()) {
    return {"-c", "PATH=" + shell_quoted(folders) + ":\"$PATH\"; exec 2>&1; " + command};
}

// Runs command with /bin/sh in dir, strbank-text and strbank first on PATH,
// standard error joined to standard output.
inline RunResult run_shell(const TempDir& dir, const std::string& command,
                           const std::optional<std::string>& input = std::string()) {
    return run("/bin/sh", shell_arguments(command), input, dir.path().string());
}

}  // namespace strbank::test
