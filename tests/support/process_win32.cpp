// The process runner on Windows: CreateProcess with anonymous pipes. Under
// Wine the child is another Windows process of the same Wine server, so it
// meets the parent's sharing modes exactly as on Windows.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/process.h"
#include "support/take_line.h"

namespace strbank::test {
namespace {

// The run-time's rules for splitting a command line: backslashes are literal
// unless they precede a quote, and then they are doubled.
void append_quoted(std::string& line, const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            backslashes = backslashes * 2 + 1;
        line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

std::string command_line(const std::string& program, const std::vector<std::string>& args) {
    std::string line;
    append_quoted(line, program);
    for (const auto& a : args) {
        line += ' ';
        append_quoted(line, a);
    }
    return line;
}

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = other.h_;
            other.h_ = nullptr;
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (*this)
            CloseHandle(h_);
        h_ = nullptr;
    }

  private:
    HANDLE h_ = nullptr;
};

// A pipe whose ends are not inherited; the child's end is made inheritable
// only for the one CreateProcess call, so other children (the tests start
// several side by side) never hold it open.
struct Pipe {
    Handle read, write;
    Pipe() {
        HANDLE r = nullptr, w = nullptr;
        if (!CreatePipe(&r, &w, nullptr, 0))
            throw std::runtime_error("pipe");
        read = Handle(r);
        write = Handle(w);
    }
};

Handle inheritable_copy(HANDLE h) {
    HANDLE copy = nullptr;
    if (h == nullptr || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return Handle();
    return Handle(copy);
}

// A command line of UTF-8 as the wide one a user's terminal (Windows
// Terminal, PowerShell) hands a program; nullopt for bytes that are no
// UTF-8, which go through the ANSI code page as before.
std::optional<std::wstring> wide_of_utf8(const std::string& text) {
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), n);
    return wide;
}

// Starts the child with stdin from in (none when null: the child starts with
// no standard input), stdout into out, and stderr into the file at *errors
// (made or emptied) when given, else the test's own.
Handle spawn(const std::string& program, const std::vector<std::string>& args, Pipe* in, Pipe& out,
             const std::string& cwd, const std::string* errors = nullptr) {
    Handle child_in = in ? inheritable_copy(in->read.get()) : Handle();
    Handle child_out = inheritable_copy(out.write.get());
    Handle errors_file;
    if (errors) {
        errors_file =
            Handle(CreateFileA(errors->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!errors_file)
            throw std::runtime_error("cannot make " + *errors);
    }
    Handle child_err =
        inheritable_copy(errors ? errors_file.get() : GetStdHandle(STD_ERROR_HANDLE));
    if (!child_out || (in && !child_in))
        throw std::runtime_error("cannot pass the pipes");

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = child_in ? child_in.get() : INVALID_HANDLE_VALUE;
    si.hStdOutput = child_out.get();
    si.hStdError = child_err ? child_err.get() : INVALID_HANDLE_VALUE;
    STARTUPINFOW wsi{};
    wsi.cb = sizeof wsi;
    wsi.dwFlags = si.dwFlags;
    wsi.hStdInput = si.hStdInput;
    wsi.hStdOutput = si.hStdOutput;
    wsi.hStdError = si.hStdError;
    const auto wide_program = wide_of_utf8(program);
    const auto wide_cwd = wide_of_utf8(cwd);

    // Under heavy load Wine now and then fails to start a process with
    // ERROR_INTERNAL_ERROR, the child dying in its start-up before any of its
    // own code ran; starting it again is safe then.
    PROCESS_INFORMATION pi{};
    DWORD error = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string line = command_line(program, args);
        auto wide_line = wide_of_utf8(line);
        const bool started =
            wide_line && wide_program && wide_cwd
                ? CreateProcessW(wide_program->c_str(), wide_line->data(), nullptr, nullptr, TRUE,
                                 0, nullptr, cwd.empty() ? nullptr : wide_cwd->c_str(), &wsi, &pi)
                : CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
        if (started) {
            error = 0;
            break;
        }
        error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR)
            break;
        Sleep(50);
    }
    if (error != 0)
        throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) +
                                 ")");
    CloseHandle(pi.hThread);
    // The child's ends now live in the child only; the parent's end of stdout
    // sees the end of output when the child exits.
    if (in)
        in->read.reset();
    out.write.reset();
    return Handle(pi.hProcess);
}

void write_all(HANDLE h, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        DWORD want = static_cast<DWORD>(text.size() - done);
        if (!WriteFile(h, text.data() + done, want, &n, nullptr) || n == 0)
            return;  // the child stopped reading; the rest of its input is lost
        done += n;
    }
}

// Reads up to size bytes; 0 at the end of the child's output.
std::size_t read_some(HANDLE h, char* buffer, std::size_t size) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, static_cast<DWORD>(size), &n, nullptr))
        return 0;
    return n;
}

// Under Wine a killed process's handle is signalled once the server has
// marked its threads dead, while the Unix process may still be finishing a
// system call, such as a large write. A short grace lets it end, so that a
// killed child does nothing more afterwards, as on Windows.
void let_a_killed_process_finish() {
    static const bool wine =
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    if (wine)
        Sleep(100);
}

// Exit codes at and above 0xC0000000 are exceptions (a crash, an abort),
// not a normal exit.
int exit_code_of(HANDLE process) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code) || code >= 0xC0000000u)
        return -1;
    return static_cast<int>(code);
}

}  // namespace

namespace {

RunResult run_spawned(const std::string& program, const std::vector<std::string>& args,
                      const std::optional<std::string>& input, const std::string& cwd,
                      const std::string* errors) {
    Pipe out;
    std::optional<Pipe> in;
    if (input)
        in.emplace();
    Handle process = spawn(program, args, in ? &*in : nullptr, out, cwd, errors);
    if (in) {
        // The inputs of these tests are small: write first, then read.
        write_all(in->write.get(), *input);
        in->write.reset();
    }
    RunResult result;
    char buf[4096];
    while (std::size_t n = read_some(out.read.get(), buf, sizeof buf)) result.output.append(buf, n);
    WaitForSingleObject(process.get(), INFINITE);
    result.exit_code = exit_code_of(process.get());
    return result;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::optional<std::string>& input, const std::string& cwd) {
    return run_spawned(program, args, input, cwd, nullptr);
}

RunResult run_errors_to(const std::string& errors_path, const std::string& program,
                        const std::vector<std::string>& args,
                        const std::optional<std::string>& input, const std::string& cwd) {
    return run_spawned(program, args, input, cwd, &errors_path);
}

ErrorsToFile::ErrorsToFile(const std::string& path) {
    std::fflush(stderr);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    file_ = reinterpret_cast<std::intptr_t>(file);
    saved_ = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_ERROR_HANDLE));
    SetStdHandle(STD_ERROR_HANDLE, file);
}

ErrorsToFile::~ErrorsToFile() {
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(saved_));
    CloseHandle(reinterpret_cast<HANDLE>(file_));
}

struct Child::Impl {
    Handle process;
    Pipe in, out;
    std::string pending;
    bool reaped = false;
    bool killed = false;
};

Child::Child(const std::string& program, const std::vector<std::string>& args)
    : impl_(std::make_unique<Impl>()) {
    impl_->process = spawn(program, args, &impl_->in, impl_->out, {});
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
        std::size_t n = read_some(impl_->out.read.get(), buf, sizeof buf);
        if (n == 0) {
            std::string rest;
            rest.swap(impl_->pending);
            return rest;
        }
        impl_->pending.append(buf, n);
    }
}

std::string Child::read_through(const std::string& marker) {
    for (;;) {
        if (auto text = take_through(impl_->pending, marker))
            return *text;
        char buf[256];
        std::size_t n = read_some(impl_->out.read.get(), buf, sizeof buf);
        if (n == 0)
            return read_rest();
        impl_->pending.append(buf, n);
    }
}

std::string Child::read_rest() {
    std::string rest;
    rest.swap(impl_->pending);
    char buf[4096];
    while (std::size_t n = read_some(impl_->out.read.get(), buf, sizeof buf)) rest.append(buf, n);
    return rest;
}

void Child::write(const std::string& text) {
    if (impl_->in.write)
        write_all(impl_->in.write.get(), text);
}

void Child::close_input() {
    impl_->in.write.reset();
}

void Child::kill() {
    if (impl_->reaped)
        return;
    if (TerminateProcess(impl_->process.get(), 1))
        impl_->killed = true;
    wait();
    if (impl_->killed)
        let_a_killed_process_finish();
}

int Child::wait() {
    if (!impl_->reaped) {
        WaitForSingleObject(impl_->process.get(), INFINITE);
        impl_->reaped = true;
    }
    return impl_->killed ? -1 : exit_code_of(impl_->process.get());
}

}  // namespace strbank::test
