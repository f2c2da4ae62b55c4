// An Os that passes every call on to another one (the real system by
// default). Derive from it to change a few calls and keep the rest.
#pragma once

#include "share/os.h"

namespace strbank::os {

class ForwardingOs : public Os {
  public:
    // The default is evaluated at each construction without an argument. The constructor is
    // explicit, so an Os does not silently turn into a wrapper.
    explicit ForwardingOs(Os& inner = system_os()) : inner_(inner) {}

    OpenResult open(const OpenRequest& request) override { return inner_.open(request); }
    int close(int handle) override { return inner_.close(handle); }
    std::int64_t read(int handle, void* buffer, std::size_t length) override {
        return inner_.read(handle, buffer, length);
    }
    std::int64_t write(int handle, const void* buffer, std::size_t length) override {
        return inner_.write(handle, buffer, length);
    }
    std::int64_t seek(int handle, std::int64_t offset, int whence) override {
        return inner_.seek(handle, offset, whence);
    }
    std::int64_t read_at(int handle, void* buffer, std::size_t length,
                         std::int64_t offset) override {
        return inner_.read_at(handle, buffer, length, offset);
    }
    std::int64_t write_at(int handle, const void* buffer, std::size_t length,
                          std::int64_t offset) override {
        return inner_.write_at(handle, buffer, length, offset);
    }
    std::int64_t length(int handle) override { return inner_.length(handle); }
    int resize(int handle, std::int64_t length) override { return inner_.resize(handle, length); }
    int allocate(int handle, std::int64_t offset, std::int64_t length) override {
        return inner_.allocate(handle, offset, length);
    }
    FileId identity(int handle) override { return inner_.identity(handle); }
    int file_system(int handle, FileSystemFacts& facts) override {
        return inner_.file_system(handle, facts);
    }
    std::FILE* open_stream(int handle, const char* mode) override {
        return inner_.open_stream(handle, mode);
    }
    bool exists(const char* path) override { return inner_.exists(path); }
    void pause_ms(int milliseconds) override { inner_.pause_ms(milliseconds); }
    void pause_us(std::int64_t microseconds) override { inner_.pause_us(microseconds); }
    void idle() override { inner_.idle(); }
    int read_key() override { return inner_.read_key(); }
    int system_version() override { return inner_.system_version(); }
    std::uint8_t share_status() override { return inner_.share_status(); }
    int name_info(const char* path, NameInfo& info) override {
        return inner_.name_info(path, info);
    }
    int held_path(int handle, std::string& path) override { return inner_.held_path(handle, path); }
    int open_input(const char* path, int& handle) override {
        return inner_.open_input(path, handle);
    }
    int reached_file(const char* path, FileId& file) override {
        return inner_.reached_file(path, file);
    }
    int open_output(const char* path, bool create, int& handle, FileKind& kind) override {
        return inner_.open_output(path, create, handle, kind);
    }
    int create_new(const char* path, std::uint32_t mode, int& handle, bool& named) override {
        return inner_.create_new(path, mode, handle, named);
    }
    int link_new(int handle, const char* path) override { return inner_.link_new(handle, path); }
    int flush(int handle) override { return inner_.flush(handle); }
    int replace(const char* from, const char* to) override { return inner_.replace(from, to); }
    int move_new(const char* from, const char* to) override { return inner_.move_new(from, to); }
    int flush_directory(const char* directory) override {
        return inner_.flush_directory(directory);
    }
    int remove(const char* path) override { return inner_.remove(path); }
    int remove_leftover(const char* path) override { return inner_.remove_leftover(path); }
    int check_leftover(const char* path) override { return inner_.check_leftover(path); }
    int file_info(int handle, FileInfo& info) override { return inner_.file_info(handle, info); }
    int may_give(const FileInfo& info) override { return inner_.may_give(info); }
    int set_attributes(int handle, const FileInfo& info) override {
        return inner_.set_attributes(handle, info);
    }
    int copy_extended(int from, int to) override { return inner_.copy_extended(from, to); }
    int check_writable(const char* path) override { return inner_.check_writable(path); }
    int sticky_facts(int handle, const char* path, StickyFacts& facts) override {
        return inner_.sticky_facts(handle, path, facts);
    }

  protected:
    // For overrides that do the real call themselves: inner().open(...) goes one layer down, where
    // a plain open(...) would call the override again without end.
    Os& inner() { return inner_; }

  private:
    // Not owned: the inner Os has to outlive this object. As a reference it cannot be pointed
    // elsewhere later.
    Os& inner_;
};

}  // namespace strbank::os
