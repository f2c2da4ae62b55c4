// Fuzzes the command line: arbitrary argument lists and standard input, run
// through the editor's own run_editor in this process, which returns each
// run's exit status instead of ending the process.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "store/table.h"
#include "support/no_wait_os.h"
#include "support/property.h"
#include "support/scratch_dir.h"

namespace {

using strbank::test::fail;
using strbank::test::write_file;

// Set once in LLVMFuzzerInitialize; the file behind it is rewritten for each input, and stdin is
// reopened on it before run_editor starts.
std::string stdin_path;

// Options with a likely start, so the fuzzer reaches the commands quickly.
std::string pick_argument(FuzzedDataProvider& in) {
    static const char* const starts[] = {"-A", "-L", "-M", "-a", "-l", "-m", "-", "-Q", ""};
    // The range includes its upper end, so with nine starts which runs from 0 to 9; 9 is past the
    // array and gives rest alone.
    std::size_t which = in.ConsumeIntegralInRange<std::size_t>(0, std::size(starts));
    std::string rest = in.ConsumeRandomLengthString(24);
    return which < std::size(starts) ? starts[which] + rest : rest;
}

// Table names stay inside the scratch directory: no separators.
std::string pick_table_name(FuzzedDataProvider& in) {
    if (in.ConsumeBool())
        return "t.tbl";
    std::string name = in.ConsumeRandomLengthString(100);
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static strbank::test::NoWaitOs fast;
    strbank::os::install(&fast);
    strbank::test::scratch_dir();
    // Beside the scratch directory, in the process's own folder, which goes with it.
    stdin_path = (strbank::test::temp_folder() / "stdin").string();
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    table_close_all();
    for (std::int16_t s = 0; s < table_slot_count; ++s) table_open(s, nullptr, nullptr, 0);
    strbank::test::empty_scratch_dir();

    write_file("t.tbl", in.ConsumeRandomLengthString(1024));
    std::vector<std::string> args{"strbank"};
    if (in.ConsumeIntegralInRange(0, 15) != 0)
        args.push_back(pick_table_name(in));
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) args.push_back(pick_argument(in));
    write_file(stdin_path, in.ConsumeRemainingBytesAsString());

    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    if (!std::freopen(stdin_path.c_str(), "rb", stdin))
        std::abort();
    std::cin.clear();

    const int editor_exit_code = run_editor(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    if (editor_exit_code != 0 && editor_exit_code != 255)
        fail("the program ended with exit code " + std::to_string(editor_exit_code) +
             ", not 0 or 255");
    return 0;
}
