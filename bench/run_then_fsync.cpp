// A command followed by one fsync of the file it wrote: the baseline of a
// durable whole-file job done by a tool that does not flush (git merge-file).
// Its exit status is the command's; the fsync's failure is 125.
//
// Usage: strbank_bench_run_then_fsync FILE COMMAND [ARG]...
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE COMMAND [ARG]...\n", argv[0]);
        return 2;
    }
    pid_t child = 0;
    if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror(argv[2]);
        return 127;
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status))
        return 126;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        std::perror(argv[1]);
        return 125;
    }
    ::close(fd);
    return WEXITSTATUS(status);
}
