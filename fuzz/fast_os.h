// The real operating system without the pauses and key waits, so a fuzz input
// that meets a sharing conflict costs its 101 attempts but not half a second.
#pragma once

#include "share/os.h"

namespace strbank::fuzz {

class FastOs : public os::Os {
  public:
    os::OpenResult open(const os::OpenRequest& request) override { return real().open(request); }
    int close(int handle) override { return real().close(handle); }
    std::int64_t read(int handle, void* buffer, std::size_t length) override {
        return real().read(handle, buffer, length);
    }
    std::int64_t write(int handle, const void* buffer, std::size_t length) override {
        return real().write(handle, buffer, length);
    }
    std::int64_t seek(int handle, std::int64_t offset, int whence) override {
        return real().seek(handle, offset, whence);
    }
    std::int64_t read_at(int handle, void* buffer, std::size_t length,
                         std::int64_t offset) override {
        return real().read_at(handle, buffer, length, offset);
    }
    std::int64_t write_at(int handle, const void* buffer, std::size_t length,
                          std::int64_t offset) override {
        return real().write_at(handle, buffer, length, offset);
    }
    std::int64_t length(int handle) override { return real().length(handle); }
    int resize(int handle, std::int64_t length) override { return real().resize(handle, length); }
    std::FILE* open_stream(int handle, const char* mode) override {
        return real().open_stream(handle, mode);
    }
    bool exists(const char* path) override { return real().exists(path); }
    void pause_ms(int) override {}
    void idle() override {}
    int read_key() override { return 'y'; }
    int system_version() override { return real().system_version(); }
    std::uint8_t share_status() override { return real().share_status(); }

  private:
    static os::Os& real() { return os::system_os(); }
};

}  // namespace strbank::fuzz
