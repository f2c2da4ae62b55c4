/*
 * Starts programs with pipes for standard input and output, and turns their wait status into an
 * exit code. One-shot runs go through run_spawned, which writes the whole input, reads to the end
 * of the output and then reaps; Child keeps the pipes and the process id, so a test can talk to
 * the program step by step. Both start it through spawn, which uses posix_spawn unless a prepare
 * function must run in the child. The parent closes its copies of the child's pipe ends right
 * after the start, since end of file comes only when every copy is closed.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "support/process.h"
#include "support/take_line.h"

extern char** environ;

namespace strbank::test {
namespace {

// The array points into program and args, so both must outlive its use; exec needs the null at the
// end.
std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Exit codes lie in 0 to 255, so -1 can only mean an abnormal end: a program returning -1 shows as
// 255, one killed by SIGKILL as -1.
int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the child stopped reading; the rest of its input is lost
        done += static_cast<std::size_t>(n);
    }
}

// Blocks until every holder of the write end has closed it, including processes the child started;
// a read error also ends it, keeping what came.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        // Close-on-exec keeps spare ends out of started programs: a child holding the write end of
        // its own input would never see that input end. The copies dup2 makes on 0 and 1 lack the
        // flag and survive.
        if (::pipe2(fd, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
    }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    void close_end(int i) {
        if (fd[i] >= 0)
            ::close(fd[i]);
        // Marks the end as closed, so the destructor can't close a descriptor number that has
        // since been reused.
        fd[i] = -1;
    }
};

// fork and exec instead of posix_spawn, for a child that must run prepare
// (limits, another user) before the program starts.
pid_t fork_prepared(const std::string& program, const std::vector<std::string>& args, Pipe* in,
                    Pipe& out, const std::string& cwd, const std::function<bool()>& prepare,
                    const std::string* errors) {
    auto argv = make_argv(program, args);
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("cannot start " + program);
    // The child can report only through its exit code: 126 when the setup fails, 127 when exec
    // does. _exit leaves the stdio buffers copied from the parent unflushed, so their text isn't
    // written twice.
    if (pid == 0) {
        if (in)
            ::dup2(in->fd[0], 0);
        else
            ::close(0);
        ::dup2(out.fd[1], 1);
        if (errors) {
            const int fd = ::open(errors->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 2) < 0)
                ::_exit(126);
        }
        if ((!cwd.empty() && ::chdir(cwd.c_str()) != 0) || !prepare())
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Standard error goes to the file at *errors (made or emptied) when given,
// else to the test's own.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, Pipe* in, Pipe& out,
            const std::string& cwd, const std::function<bool()>& prepare = {},
            const std::string* errors = nullptr) {
    if (prepare)
        return fork_prepared(program, args, in, out, cwd, prepare, errors);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in)
        posix_spawn_file_actions_adddup2(&actions, in->fd[0], 0);
    else
        posix_spawn_file_actions_addclose(&actions, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    // The actions run in the order added, so a relative errors path is resolved in the test's
    // directory, before the change to cwd.
    if (errors)
        posix_spawn_file_actions_addopen(&actions, 2, errors->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    auto argv = make_argv(program, args);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
    return pid;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::optional<std::string>& input, const std::string& cwd) {
    // The empty prepare selects the other overload and, in spawn, the posix_spawn path.
    return run(program, args, input, cwd, {});
}

namespace {

RunResult run_spawned(const std::string& program, const std::vector<std::string>& args,
                      const std::optional<std::string>& input, const std::string& cwd,
                      const std::function<bool()>& prepare, const std::string* errors) {
    Pipe out;
    std::optional<Pipe> in;
    if (input)
        in.emplace();
    pid_t pid = spawn(program, args, in ? &*in : nullptr, out, cwd, prepare, errors);
    out.close_end(1);
    if (in) {
        in->close_end(0);
        // Large inputs would fill the pipe while the child fills its output:
        // the inputs of these tests are small, so write first, then read.
        struct sigaction ignore {
        }, old{};
        // With SIGPIPE ignored, writing to a child that has already quit fails with EPIPE and
        // write_all returns; otherwise the signal would end the test process.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &old);
        write_all(in->fd[1], *input);
        ::sigaction(SIGPIPE, &old, nullptr);
        in->close_end(1);
    }
    RunResult result;
    // Read before waiting: a child blocked on a full output pipe would never exit.
    result.output = read_all(out.fd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = exit_code_of(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::optional<std::string>& input, const std::string& cwd,
              const std::function<bool()>& prepare) {
    return run_spawned(program, args, input, cwd, prepare, nullptr);
}

RunResult run_errors_to(const std::string& errors_path, const std::string& program,
                        const std::vector<std::string>& args,
                        const std::optional<std::string>& input, const std::string& cwd) {
    return run_spawned(program, args, input, cwd, {}, &errors_path);
}

ErrorsToFile::ErrorsToFile(const std::string& path) {
    // Buffered text belongs to the old standard error, so it must go out before descriptor 2
    // changes.
    std::fflush(stderr);
    saved_ = ::dup(2);
    file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file_ >= 0)
        ::dup2(static_cast<int>(file_), 2);
}

ErrorsToFile::~ErrorsToFile() {
    ::dup2(static_cast<int>(saved_), 2);
    ::close(static_cast<int>(saved_));
    if (file_ >= 0)
        ::close(static_cast<int>(file_));
}

struct Child::Impl {
    pid_t pid = -1;
    Pipe in, out;
    // Bytes read from the child but not yet handed out; the three read methods share it, so they
    // can be mixed without losing output.
    std::string pending;
    bool reaped = false;
    int status = 0;
};

Child::Child(const std::string& program, const std::vector<std::string>& args)
    : impl_(std::make_unique<Impl>()) {
    impl_->pid = spawn(program, args, &impl_->in, impl_->out, {});
    impl_->in.close_end(0);
    impl_->out.close_end(1);
}

Child::~Child() {
    if (!impl_->reaped)
        kill();
}

std::string Child::read_line() {
    for (;;) {
        if (auto line = take_line(impl_->pending))
            return *line;
        char buf[256];
        ssize_t n = ::read(impl_->out.fd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // At the end of output an unfinished last line is returned once; later calls give an empty
        // string.
        if (n <= 0) {
            std::string rest;
            rest.swap(impl_->pending);
            return rest;
        }
        impl_->pending.append(buf, static_cast<std::size_t>(n));
    }
}

std::string Child::read_through(const std::string& marker) {
    for (;;) {
        // A read may bring more than the marker; the surplus stays in pending for the next call.
        if (auto text = take_through(impl_->pending, marker))
            return *text;
        char buf[256];
        ssize_t n = ::read(impl_->out.fd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return read_rest();
        impl_->pending.append(buf, static_cast<std::size_t>(n));
    }
}

std::string Child::read_rest() {
    std::string rest;
    rest.swap(impl_->pending);
    return rest + read_all(impl_->out.fd[0]);
}

void Child::write(const std::string& text) {
    write_all(impl_->in.fd[1], text);
}

void Child::close_input() {
    impl_->in.close_end(1);
}

void Child::kill() {
    // Once reaped, the process id may belong to another process, so it must not be signalled.
    if (impl_->reaped)
        return;
    ::kill(impl_->pid, SIGKILL);
    wait();
}

// The status is kept, so repeated calls return the same code. A child that reads to the end of its
// input needs close_input first, or this blocks.
int Child::wait() {
    if (!impl_->reaped) {
        while (::waitpid(impl_->pid, &impl_->status, 0) < 0 && errno == EINTR) {
        }
        impl_->reaped = true;
    }
    return exit_code_of(impl_->status);
}

}  // namespace strbank::test
