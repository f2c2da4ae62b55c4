// strbank: inspects and edits a string table named on the command line.
#include "editor/editor.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/commands.h"
#include "editor/exit.h"
#include "editor/reply.h"
#include "share/network.h"
#include "share/os.h"
#include "store/table.h"

#ifndef STRBANK_VERSION
#define STRBANK_VERSION "unknown"
#endif

namespace {

// The run up to its status, before standard output is checked.
int run(int argc, char** argv) {
    if (argc < 2)
        return print_usage();
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("strbank %s\n", STRBANK_VERSION);
        return 0;
    }
    // An option where the table belongs (--help, -h, a mistyped order) is
    // never made into a file; a table named "-x" is reached as "./-x".
    if (argv[1][0] == '-')
        return print_usage();

    editor_session session{argv[1], 0};
    const bool existed = strbank::os::current().exists(session.name);
    if (table_open(1, nullptr, session.name, 1) != 0)
        return fail_with_reason("Couldn't open/create '%s'.\n", session.name,
                                failure_reason("it could not be opened"));
    // A misspelled name must not pass unnoticed as a new, empty table.
    if (!existed)
        std::fprintf(stderr, "strbank: created %s\n", session.name);
    session.count = editor_count();
    std::printf("%s: %d strings\n\n", session.name, session.count);

    for (int i = 2; i < argc; ++i) {
        const char* option = argv[i];
        if (option[0] != '-')
            return print_usage();
        int status = go_on;
        switch (std::toupper(static_cast<unsigned char>(option[1]))) {
            case 'A':
                status = add_command(session, option);
                break;
            case 'L':
                status = list_command(session, option);
                break;
            case 'M':
                status = modify_command(session, option);
                break;
            default:
                std::printf("Unknown argument: '%s'\n", option);
                return print_usage();
        }
        if (status != go_on)
            return status;
    }

    table_close_all();
    return 0;
}

}  // namespace

int run_editor(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past the file-size limit a write must fail (EFBIG) and be reported, not
    // end the program by signal halfway through a table.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    read_input_as_bytes();
    argv = strbank::os::utf8_arguments(argc, argv);
    // The one variable strbank reads: a team sharing tables over the network
    // has it refuse a file system whose locks stay on this machine.
    const char* network = std::getenv("STRBANK_NETWORK_LOCKS");
    strbank::share::NetworkLocks setting;
    if (!strbank::share::parse_network_locks(network, setting)) {
        std::fprintf(stderr, "strbank: STRBANK_NETWORK_LOCKS is '%s'; it may be refuse or allow\n",
                     network);
        return exit_failure_code;
    }
    strbank::share::set_network_locks(setting);
    strbank::share::set_warning_handler(
        [](const char* text) { std::fprintf(stderr, "strbank: %s\n", text); });
    return finish(run(argc, argv));
}
