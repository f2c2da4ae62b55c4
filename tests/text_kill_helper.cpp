// Runs strbank-text and kills itself, as a crash would, just before its k-th
// write, flush or rename of a table (k = 0: never).
// Usage: strbank_text_kill_helper K ARGUMENTS...
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "share/forwarding_os.h"
#include "text/program.h"

namespace {

class KillingOs : public strbank::os::ForwardingOs {
  public:
    explicit KillingOs(long kill_at) : kill_at_(kill_at) {}

    std::int64_t write(int handle, const void* buffer, std::size_t length) override {
        step();
        return inner().write(handle, buffer, length);
    }
    int flush(int handle) override {
        step();
        return inner().flush(handle);
    }
    int replace(const char* from, const char* to) override {
        step();
        return inner().replace(from, to);
    }
    int flush_directory(const char* directory) override {
        step();
        return inner().flush_directory(directory);
    }

  private:
    void step() {
        if (++steps_ != kill_at_)
            return;
#ifdef _WIN32
        TerminateProcess(GetCurrentProcess(), 137);
#else
        std::raise(SIGKILL);
#endif
    }

    long kill_at_;
    long steps_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: strbank_text_kill_helper K ARGUMENTS...\n");
        return 2;
    }
    KillingOs os(std::strtol(argv[1], nullptr, 10));
    strbank::os::install(&os);
    // The program sees its own name and the arguments after K.
    argv[1] = argv[0];
    return strbank::text::text_main(argc - 1, argv + 1);
}
