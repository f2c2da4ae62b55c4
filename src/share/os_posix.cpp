// PLACEHOLDER: plain POSIX file access without sharing enforcement.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "share/os.h"

namespace strbank::os {
namespace {

class PosixOs final : public Os {
public:
    OpenResult open(const OpenRequest& r) override {
        int flags = O_CLOEXEC;
        flags |= (r.read && r.write) ? O_RDWR : r.write ? O_WRONLY : O_RDONLY;
        if (r.create) flags |= O_CREAT;
        int fd = ::open(r.path, flags, r.create_readonly ? 0444 : 0666);
        if (fd < 0) return {-1, errno == EACCES ? OpenStatus::access_denied : OpenStatus::other};
        if (r.truncate && r.write) (void)::ftruncate(fd, 0);
        return {fd, OpenStatus::ok};
    }
    int close(int h) override { return ::close(h); }
    std::int64_t read(int h, void* b, std::size_t n) override { return ::read(h, b, n); }
    std::int64_t write(int h, const void* b, std::size_t n) override { return ::write(h, b, n); }
    std::int64_t seek(int h, std::int64_t o, int w) override { return ::lseek(h, o, w); }
    std::int64_t read_at(int h, void* b, std::size_t n, std::int64_t o) override {
        return ::pread(h, b, n, o);
    }
    std::int64_t write_at(int h, const void* b, std::size_t n, std::int64_t o) override {
        return ::pwrite(h, b, n, o);
    }
    std::int64_t length(int h) override {
        struct stat st;
        return ::fstat(h, &st) == 0 ? st.st_size : -1;
    }
    std::FILE* open_stream(int h, const char* mode) override { return ::fdopen(h, mode); }
    bool exists(const char* path) override { return ::access(path, F_OK) == 0; }
    void pause_ms(int ms) override {
        timespec ts{ms / 1000, (ms % 1000) * 1000000L};
        ::nanosleep(&ts, nullptr);
    }
    void idle() override {}
    int read_key() override { return std::getchar(); }
    int system_version() override { return 3; }
    std::uint8_t share_status() override { return 0xFF; }
};

}  // namespace

Os& system_os() {
    static PosixOs os;
    return os;
}

}  // namespace strbank::os
