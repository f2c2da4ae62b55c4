// A private working directory for one fuzzer process: a TempDir made on
// first use and made the current directory, so relative table names land in
// it; emptied between inputs and removed when the process ends.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace strbank::test {

// The directory becomes the current one, so give libFuzzer an absolute
// -artifact_prefix or the inputs it saves are removed with the directory.
inline const std::string& scratch_dir() {
    static const TempDir dir;
    static const std::string path = [] {
        std::filesystem::current_path(dir.path());
        return dir.path().string();
    }();
    return path;
}

// Removes everything an earlier input left behind.
inline void empty_scratch_dir() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_dir(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace strbank::test
