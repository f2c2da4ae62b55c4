// An Os that kills its own process, as a crash would, just before its k-th
// step (k = 0: never). A step is a call that changes a file or a name: a
// write (at the position or at an offset), a reservation, a change of
// length, a flush, a new name (link_new, move_new), a rename over a file, a
// directory's flush. Everything else, and every step before the k-th, goes
// to the inner Os (the real system by default). It serves the store's
// tests, which fork a child to die, and the helper programs that the
// whole-table and strbank-text tests kill at every step.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "share/forwarding_os.h"

namespace strbank::test {

class KillingOs : public os::ForwardingOs {
  public:
    explicit KillingOs(long kill_at, os::Os& inner = os::system_os())
        : ForwardingOs(inner), kill_at_(kill_at) {}

    std::int64_t write(int handle, const void* buffer, std::size_t length) override {
        step();
        return inner().write(handle, buffer, length);
    }
    std::int64_t write_at(int handle, const void* buffer, std::size_t length,
                          std::int64_t offset) override {
        step();
        return inner().write_at(handle, buffer, length, offset);
    }
    int allocate(int handle, std::int64_t offset, std::int64_t length) override {
        step();
        return inner().allocate(handle, offset, length);
    }
    int resize(int handle, std::int64_t length) override {
        step();
        return inner().resize(handle, length);
    }
    int flush(int handle) override {
        step();
        return inner().flush(handle);
    }
    int link_new(int handle, const char* path) override {
        step();
        return inner().link_new(handle, path);
    }
    int replace(const char* from, const char* to) override {
        step();
        return inner().replace(from, to);
    }
    int move_new(const char* from, const char* to) override {
        step();
        return inner().move_new(from, to);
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
