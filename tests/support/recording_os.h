// A test Os that forwards to another one (the real system by default) and
// logs every file, stream, pause, idle and key call, with hooks to script or
// fail individual calls. What it does with the calls that wait is the test's
// choice (Waits); the system queries answer from version and share.
#pragma once

#include <cerrno>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "share/forwarding_os.h"

namespace strbank::test {

// What a RecordingOs does with the calls that wait: pauses, idle calls and
// key reads. Each is logged and counted either way.
enum class Waits {
    forwarded,  // passed on like every other call: a conflict costs its real half second
    skipped,    // nothing waits; read_key answers from RecordingOs::keys
};

class RecordingOs : public os::ForwardingOs {
  public:
    // What the sharing layer learnt of each file system is forgotten when a
    // RecordingOs is made and again when it goes, so that its log is the same
    // whatever ran before (an open asks "file_system" the first time it
    // meets a file system in the fake's life) and a scripted file system
    // does not outlive the fake.
    explicit RecordingOs(Waits waits, os::Os& inner = os::system_os());
    ~RecordingOs() override;
    RecordingOs(const RecordingOs&) = delete;
    RecordingOs& operator=(const RecordingOs&) = delete;

    // Every call of the seam in order, e.g. "open t.tbl", "pause 10", "idle",
    // "close", "read_at 100@303", "allocate 3000@303", "identity",
    // "file_system".
    std::vector<std::string> log;
    std::vector<os::OpenRequest> opens;  // requests as received (path not kept)
    int open_calls = 0, close_calls = 0, read_calls = 0, write_calls = 0, seek_calls = 0,
        length_calls = 0, resize_calls = 0, exists_calls = 0, pause_calls = 0, idle_calls = 0,
        key_calls = 0;
    int paused_ms = 0;
    int pause_us_calls = 0;
    std::int64_t paused_us = 0;

    // Scripting: when set, these replace the inner Os for that call.
    std::function<os::OpenResult(const os::OpenRequest&)> on_open;
    std::function<bool(const char* path)> on_exists;
    // Returning a value replaces the write's result (nothing is written then).
    std::function<std::optional<std::int64_t>(int handle, std::size_t length)> on_write;
    // Returning a value replaces the close's result (the handle is still closed).
    std::function<std::optional<int>(int handle)> on_close;
    // Every open is refused as if another process held the (existing) file:
    // access denied with EBUSY, as a real Os gives it.
    void hold_every_file() {
        on_open = [](const os::OpenRequest&) {
            return os::OpenResult{-1, os::OpenStatus::access_denied, EBUSY};
        };
        on_exists = [](const char*) { return true; };
    }
    // The file system queries, logged and counted. When set, on_file_system
    // answers in place of the inner Os (a fixture of statfs and the mount
    // table).
    int file_system_calls = 0;
    std::function<int(int handle, os::FileSystemFacts& facts)> on_file_system;
    std::deque<int> keys;  // with Waits::skipped, the keys read_key returns; -1 when empty
    int version = 3;
    std::optional<std::uint8_t> share = std::nullopt;  // nullopt: ask the inner Os

    int file_operations() const {
        return open_calls + close_calls + read_calls + write_calls + seek_calls + length_calls +
               resize_calls;
    }

    os::OpenResult open(const os::OpenRequest& request) override;
    int close(int handle) override;
    std::int64_t read(int handle, void* buffer, std::size_t length) override;
    std::int64_t write(int handle, const void* buffer, std::size_t length) override;
    std::int64_t seek(int handle, std::int64_t offset, int whence) override;
    std::int64_t read_at(int handle, void* buffer, std::size_t length,
                         std::int64_t offset) override;
    std::int64_t write_at(int handle, const void* buffer, std::size_t length,
                          std::int64_t offset) override;
    std::int64_t length(int handle) override;
    int resize(int handle, std::int64_t length) override;
    int allocate(int handle, std::int64_t offset, std::int64_t length) override;
    os::FileId identity(int handle) override;
    int file_system(int handle, os::FileSystemFacts& facts) override;
    std::FILE* open_stream(int handle, const char* mode) override;
    bool exists(const char* path) override;
    void pause_ms(int milliseconds) override;
    // Logged as "pause_us N", counted in pause_us_calls and paused_us.
    void pause_us(std::int64_t microseconds) override;
    void idle() override;
    int read_key() override;
    int system_version() override { return version; }
    std::uint8_t share_status() override { return share ? *share : inner().share_status(); }
    // What the programs read and look up, logged by name.
    int open_input(const char* path, int& handle) override;
    int reached_file(const char* path, os::FileId& file) override;
    // Whole-file replacement, each logged by its name ("create_new", "flush", ...).
    int name_info(const char* path, os::NameInfo& info) override;
    int held_path(int handle, std::string& path) override;
    int open_output(const char* path, bool create, int& handle, os::FileKind& kind) override;
    int create_new(const char* path, std::uint32_t mode, int& handle, bool& named) override;
    int link_new(int handle, const char* path) override;
    int flush(int handle) override;
    int replace(const char* from, const char* to) override;
    int move_new(const char* from, const char* to) override;
    int flush_directory(const char* directory) override;
    int remove(const char* path) override;
    int remove_leftover(const char* path) override;
    int check_leftover(const char* path) override;
    int file_info(int handle, os::FileInfo& info) override;
    int may_give(const os::FileInfo& info) override;
    int set_attributes(int handle, const os::FileInfo& info) override;
    int copy_extended(int from, int to) override;
    int check_writable(const char* path) override;
    int sticky_facts(int handle, const char* path, os::StickyFacts& facts) override;

  private:
    Waits waits_;
};

// Installs an Os for the lifetime of the object.
class ScopedOs {
  public:
    explicit ScopedOs(os::Os& os) { os::install(&os); }
    ~ScopedOs() { os::install(nullptr); }
    ScopedOs(const ScopedOs&) = delete;
    ScopedOs& operator=(const ScopedOs&) = delete;
};

}  // namespace strbank::test
