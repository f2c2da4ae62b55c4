// An Os that kills its own process, as a crash would, just before its k-th
// write, flush or rename (k = 0: never); everything else goes to the real system.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "share/forwarding_os.h"

namespace strbank::test {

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

}  // namespace strbank::test
