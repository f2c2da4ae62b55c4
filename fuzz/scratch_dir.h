// A private working directory for one fuzzer process: created on first use,
// made the current directory so relative table names land in it, emptied
// between inputs and removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace strbank::fuzz {

// The directory becomes the current one, so give libFuzzer an absolute
// -artifact_prefix or the inputs it saves are removed with the directory.
inline const std::string& scratch_dir() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string& dir = *[] {
        auto* path = new std::string(
            (std::filesystem::temp_directory_path() / "strbank-fuzz-XXXXXX").string());
        if (!mkdtemp(path->data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::filesystem::current_path(*path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::current_path("/", ignored);
            std::filesystem::remove_all(scratch_dir(), ignored);
        });
        return path;
    }();
    return dir;
}

// Removes everything an earlier input left behind.
inline void empty_scratch_dir() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_dir(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace strbank::fuzz
