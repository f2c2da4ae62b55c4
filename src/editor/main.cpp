// strbank: inspects and edits a string table named on the command line.
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "editor/commands.h"
#include "share/os.h"
#include "store/table.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past the file-size limit a write must fail (EFBIG) and be reported, not
    // end the program by signal halfway through a table.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    argv = strbank::os::utf8_arguments(argc, argv);
    if (argc < 2)
        print_usage();

    editor_session session{argv[1], 0};
    if (table_open(1, nullptr, session.name, 1) != 0) {
        std::printf("Couldn't open/create '%s'.\n", session.name);
        std::exit(255);
    }
    session.count = editor_count();
    std::printf("%s: %d strings\n\n", session.name, session.count);

    for (int i = 2; i < argc; ++i) {
        const char* option = argv[i];
        if (option[0] != '-')
            print_usage();
        switch (std::toupper(static_cast<unsigned char>(option[1]))) {
            case 'A':
                add_command(session, option);
                break;
            case 'L':
                list_command(session, option);
                break;
            case 'M':
                modify_command(session, option);
                break;
            default:
                std::printf("Unknown argument: '%s'\n", option);
                print_usage();
        }
    }

    table_close_all();
    std::exit(0);
}
