// The bare form of "strbank T -Anum" on a headed table: one open, the zero
// bytes written after the end in a few large pwrites, one close.
//
// Usage: strbank_bench_bare_append TABLE BYTES [CHUNK]
//
// The zeros come from a block that is never written, so its pages are the
// system's shared zero page: each first touch still costs a page fault, and
// a chunk of 64 KiB (the default) balanced faults against calls best here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr std::size_t max_chunk = 4u << 20;
unsigned char zeros[max_chunk];
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s TABLE BYTES [CHUNK]\n", argv[0]);
        return 2;
    }
    const auto bytes = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
    const std::size_t chunk = std::clamp<std::size_t>(
        argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 65536, 1, max_chunk);
    int fd = ::open(argv[1], O_WRONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return 1;
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t n = std::min(chunk, bytes - done);
        if (::pwrite(fd, zeros, n, st.st_size + static_cast<off_t>(done)) !=
            static_cast<ssize_t>(n)) {
            return 1;
        }
        done += n;
    }
    ::close(fd);
    return 0;
}
