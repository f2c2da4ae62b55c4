#include "support/recording_os.h"

#include "share/network.h"

namespace strbank::test {

RecordingOs::RecordingOs(Waits waits, os::Os& inner) : ForwardingOs(inner), waits_(waits) {
    share::forget_sharing();
}

RecordingOs::~RecordingOs() {
    share::forget_sharing();
}

os::OpenResult RecordingOs::open(const os::OpenRequest& request) {
    ++open_calls;
    log.push_back(std::string("open ") + request.path);
    opens.push_back(request);
    // Only the stored copy loses its path; the hook or the inner Os still gets the request as it
    // came, and a test finds the path in log.
    opens.back().path = "";
    // A hook that reports success must give a handle the inner Os knows, since later reads, seeks
    // and the close go there.
    return on_open ? on_open(request) : inner().open(request);
}

int RecordingOs::close(int handle) {
    ++close_calls;
    log.push_back("close");
    // The inner close runs before the hook, so a scripted failure does not keep the file open. The
    // hook therefore gets the number of a handle already closed.
    int result = inner().close(handle);
    if (on_close) {
        if (auto replaced = on_close(handle))
            return *replaced;
    }
    return result;
}

std::int64_t RecordingOs::read(int handle, void* buffer, std::size_t length) {
    ++read_calls;
    // This is the length asked for, not the count returned, so a short read leaves the same entry
    // as a full one.
    log.push_back("read " + std::to_string(length));
    return inner().read(handle, buffer, length);
}

std::int64_t RecordingOs::write(int handle, const void* buffer, std::size_t length) {
    ++write_calls;
    log.push_back("write " + std::to_string(length));
    if (on_write) {
        // An empty optional lets the write through. For a length of 100, a hook returning 40 makes
        // the caller see a short write, though no byte was written.
        if (auto replaced = on_write(handle, length))
            return *replaced;
    }
    return inner().write(handle, buffer, length);
}

std::int64_t RecordingOs::seek(int handle, std::int64_t offset, int whence) {
    ++seek_calls;
    log.push_back("seek " + std::to_string(offset) + "," + std::to_string(whence));
    return inner().seek(handle, offset, whence);
}

std::int64_t RecordingOs::read_at(int handle, void* buffer, std::size_t length,
                                  std::int64_t offset) {
    ++read_calls;
    log.push_back("read_at " + std::to_string(length) + "@" + std::to_string(offset));
    return inner().read_at(handle, buffer, length, offset);
}

std::int64_t RecordingOs::write_at(int handle, const void* buffer, std::size_t length,
                                   std::int64_t offset) {
    ++write_calls;
    log.push_back("write_at " + std::to_string(length) + "@" + std::to_string(offset));
    if (on_write) {
        // The hook is not told the offset; it can find it in the last log entry, added above.
        if (auto replaced = on_write(handle, length))
            return *replaced;
    }
    return inner().write_at(handle, buffer, length, offset);
}

std::int64_t RecordingOs::length(int handle) {
    ++length_calls;
    log.push_back("length");
    return inner().length(handle);
}

int RecordingOs::resize(int handle, std::int64_t length) {
    ++resize_calls;
    log.push_back("resize " + std::to_string(length));
    return inner().resize(handle, length);
}

int RecordingOs::allocate(int handle, std::int64_t offset, std::int64_t length) {
    log.push_back("allocate " + std::to_string(length) + "@" + std::to_string(offset));
    return inner().allocate(handle, offset, length);
}

os::FileId RecordingOs::identity(int handle) {
    log.push_back("identity");
    return inner().identity(handle);
}

int RecordingOs::file_system(int handle, os::FileSystemFacts& facts) {
    ++file_system_calls;
    log.push_back("file_system");
    return on_file_system ? on_file_system(handle, facts) : inner().file_system(handle, facts);
}

std::FILE* RecordingOs::open_stream(int handle, const char* mode) {
    log.push_back(std::string("open_stream ") + mode);
    return inner().open_stream(handle, mode);
}

bool RecordingOs::exists(const char* path) {
    ++exists_calls;
    log.push_back(std::string("exists ") + path);
    return on_exists ? on_exists(path) : inner().exists(path);
}

void RecordingOs::pause_ms(int milliseconds) {
    ++pause_calls;
    // The sum grows even when nothing waits: three skipped pauses of 10 leave paused_ms at 30, so
    // a test can check a total wait without spending it.
    paused_ms += milliseconds;
    log.push_back("pause " + std::to_string(milliseconds));
    if (waits_ == Waits::forwarded)
        inner().pause_ms(milliseconds);
}

void RecordingOs::pause_us(std::int64_t microseconds) {
    ++pause_us_calls;
    paused_us += microseconds;
    log.push_back("pause_us " + std::to_string(microseconds));
    if (waits_ == Waits::forwarded)
        inner().pause_us(microseconds);
}

void RecordingOs::idle() {
    ++idle_calls;
    log.push_back("idle");
    if (waits_ == Waits::forwarded)
        inner().idle();
}

int RecordingOs::read_key() {
    ++key_calls;
    log.push_back("key");
    if (waits_ == Waits::forwarded)
        return inner().read_key();
    // An empty queue answers at once instead of blocking. With keys 65 and 66 queued, the calls
    // give 65, 66 and then -1.
    if (keys.empty())
        return -1;
    int key = keys.front();
    keys.pop_front();
    return key;
}

int RecordingOs::open_input(const char* path, int& handle) {
    log.push_back("open_input");
    return inner().open_input(path, handle);
}

int RecordingOs::reached_file(const char* path, os::FileId& file) {
    log.push_back("reached_file");
    return inner().reached_file(path, file);
}

// From here on an entry is the bare name, without paths or results, and no counter moves, so
// file_operations() leaves these calls out.
int RecordingOs::name_info(const char* path, os::NameInfo& info) {
    log.push_back("name_info");
    return inner().name_info(path, info);
}

int RecordingOs::held_path(int handle, std::string& path) {
    log.push_back("held_path");
    return inner().held_path(handle, path);
}

int RecordingOs::open_output(const char* path, bool create, int& handle, os::FileKind& kind) {
    log.push_back("open_output");
    return inner().open_output(path, create, handle, kind);
}

int RecordingOs::create_new(const char* path, std::uint32_t mode, int& handle, bool& named) {
    log.push_back("create_new");
    return inner().create_new(path, mode, handle, named);
}

int RecordingOs::link_new(int handle, const char* path) {
    log.push_back("link_new");
    return inner().link_new(handle, path);
}

int RecordingOs::flush(int handle) {
    log.push_back("flush");
    return inner().flush(handle);
}

int RecordingOs::replace(const char* from, const char* to) {
    log.push_back("replace");
    return inner().replace(from, to);
}

int RecordingOs::move_new(const char* from, const char* to) {
    log.push_back("move_new");
    return inner().move_new(from, to);
}

int RecordingOs::flush_directory(const char* directory) {
    log.push_back("flush_directory");
    return inner().flush_directory(directory);
}

int RecordingOs::remove(const char* path) {
    log.push_back("remove");
    return inner().remove(path);
}

int RecordingOs::remove_leftover(const char* path) {
    log.push_back("remove_leftover");
    return inner().remove_leftover(path);
}

int RecordingOs::check_leftover(const char* path) {
    log.push_back("check_leftover");
    return inner().check_leftover(path);
}

int RecordingOs::file_info(int handle, os::FileInfo& info) {
    log.push_back("file_info");
    return inner().file_info(handle, info);
}

int RecordingOs::may_give(const os::FileInfo& info) {
    log.push_back("may_give");
    return inner().may_give(info);
}

int RecordingOs::set_attributes(int handle, const os::FileInfo& info) {
    log.push_back("set_attributes");
    return inner().set_attributes(handle, info);
}

int RecordingOs::copy_extended(int from, int to) {
    log.push_back("copy_extended");
    return inner().copy_extended(from, to);
}

int RecordingOs::sticky_facts(int handle, const char* path, os::StickyFacts& facts) {
    log.push_back("sticky_facts");
    return inner().sticky_facts(handle, path, facts);
}

int RecordingOs::check_writable(const char* path) {
    log.push_back("check_writable");
    return inner().check_writable(path);
}

}  // namespace strbank::test
