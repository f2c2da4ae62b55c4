// share_check: stops the program unless the system can enforce sharing
// modes. The version query asks whether the system offers file sharing at
// all; the SHARE query whether our sharing mechanism works here.
#include <cstdio>
#include <cstdlib>

#include "share/os.h"
#include "share/share.h"

namespace {

constexpr int share_check_failed = 10;

[[noreturn]] void fail(const char* message) {
    std::fputs(message, stdout);
    std::fflush(stdout);
    std::exit(share_check_failed);
}

}  // namespace

void share_check() {
    auto& sys = strbank::os::current();
    if (sys.system_version() < 3)
        fail("\r\nIncorrect DOS version.\r\n");

    std::uint8_t status = sys.share_status();
    switch (status) {
        case 0xFF:
            if (trace_level != 0) {
                std::fputs("\rShare is loaded.\r", stdout);
                std::fflush(stdout);
            }
            // Unlike the waits after an open, this one ignores no_pause.
            if (trace_level > 3)
                sys.read_key();
            return;
        case 0x01:
            fail("\r\nShare can not be loaded.\r\n");
        case 0x00:
            fail("\r\nShare should be INSTALLED in your config.sys.\r\n");
        default:
            std::printf("\r\nUnexpected result from SHARE TEST %d.\r\n", int{status});
            std::fflush(stdout);
            std::exit(share_check_failed);
    }
}
