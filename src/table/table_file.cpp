// The whole-table interface: a hold through the sharing layer, one-pass
// reads and the atomic replacement.
#include "table/table_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

#include "share/open_retry.h"
#include "share/os.h"
#include "share/share.h"
#include "store/layout.h"

namespace strbank {
namespace fs = std::filesystem;

namespace {

// The new file beside the table says what it is; a killed replacement's one
// is recognised by this part of its name and removed by the next.
constexpr const char* new_file_tag = ".strbank-new-";
// Large tables are written in pieces so that no single call is unbounded.
constexpr std::size_t write_piece = std::size_t{1} << 20;
// While another program has the table open (Windows), the replacement is
// retried about as long as an open is: a second in steps of 10 ms.
constexpr int replace_attempts = 100;

[[noreturn]] void fail(int error, const fs::path& path, const std::string& what) {
    throw TableError(std::error_code(error, std::generic_category()), path, what);
}

// The file a chain of symbolic links ends at: that one is replaced, the
// links stay links.
fs::path final_target(const fs::path& path) {
    fs::path target = path;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
        fs::path link = fs::read_symlink(target, ec);
        if (ec)
            break;
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    return target;
}

// A path as the OS seam takes it: UTF-8 on Windows (its wide opens read it
// so), the native bytes elsewhere.
std::string seam_name(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

std::string unique_suffix() {
    static std::mt19937_64 generator(
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    static const char digits[] = "0123456789abcdef";
    std::string s;
    std::uint64_t n = generator();
    for (int i = 0; i < 12; ++i, n >>= 4) s += digits[n & 15];
    return s;
}

// Removes what killed replacements of this table left beside it.
void remove_leftovers(const fs::path& directory, const std::string& table_name) {
    std::error_code ec;
    const std::string prefix = table_name + new_file_tag;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        std::string name = seam_name(entry.path().filename());
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            entry.is_regular_file(ec)) {
            // One still being written by a live program (Windows) refuses removal.
            os::current().remove(seam_name(entry.path()).c_str());
        }
    }
}

void check_contents(const TableContents& c, const fs::path& path) {
    if (c.layout == Layout::plain) {
        if (!store::valid_record_length(false, c.record_length))
            fail(EINVAL, path, "a plain table has records of 161 bytes");
        // It would read back as a headed table.
        if (store::begins_as_headed(c.records.substr(0, 2) + c.partial.substr(0, 2)))
            fail(EINVAL, path, "a plain table cannot begin with the bytes 0xFF 0xFF");
    } else if (!store::valid_record_length(true, c.record_length)) {
        fail(EINVAL, path, "a headed table has records of 1 to 255 bytes");
    }
    const auto length = static_cast<std::size_t>(c.record_length);
    if (c.records.size() % length != 0)
        fail(EINVAL, path, "the records are not a whole number of records");
    if (c.partial.size() >= length)
        fail(EINVAL, path, "the partial record is a whole record or longer");
}

// Writes all of bytes at the file position, in pieces.
int write_all(int handle, std::string_view bytes) {
    auto& sys = os::current();
    while (!bytes.empty()) {
        std::size_t piece = std::min(bytes.size(), write_piece);
        std::int64_t put = sys.write(handle, bytes.data(), piece);
        if (put <= 0)
            return put == 0 ? ENOSPC : (errno != 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

}  // namespace

std::int64_t TableContents::record_count() const {
    return record_length > 0 ? static_cast<std::int64_t>(records.size()) / record_length : 0;
}

TableError::TableError(std::error_code code, const fs::path& path, const std::string& what)
    : std::system_error(code, seam_name(path) + ": " + what), path_(path) {}

TableFile TableFile::open(const fs::path& path, Access access, bool create) {
    auto& sys = os::current();
    TableFile t;
    t.path_ = path;
    t.target_ = final_target(path);
    t.access_ = access;
    // The file a link points to is held, so that the file held is the one replaced.
    const std::string name = seam_name(t.target_);

    // A lasting refusal would cost all the retries of a busy table first.
    if (access == Access::write && sys.exists(name.c_str())) {
        if (int error = sys.check_writable(name.c_str()))
            fail(error, path, "you may not write this table");
    }
    const std::uint16_t flags = access == Access::read ? (O_RDONLY | O_BINARY | DENY_WRITE)
                                                       : (O_RDWR | O_BINARY | DENY_ALL);
    const std::uint16_t pmode = access == Access::read ? S_IREAD : (S_IREAD | S_IWRITE);
    std::int16_t handle =
        share::open_with_retry(name.c_str(), flags, pmode, share::RetryStyle::open_handle);
    if (handle <= 0) {
        // The retry loop keeps why its last attempt failed; errno is not it.
        const share::OpenFailure failure = share::last_open_failure();
        if (failure.error == ENOENT && !sys.exists(name.c_str())) {
            if (!create)
                fail(ENOENT, path, "no such table");
            t.open_ = true;
            return t;
        }
        if (failure.held)
            fail(EBUSY, path, "another program holds the table; try again later");
        if (failure.not_a_file)
            fail(EINVAL, path, "not a regular file");
        fail(failure.error != 0 ? failure.error : EIO, path, "cannot open the table");
    }
    t.handle_ = handle;
    t.open_ = true;

    if (access == Access::write) {
        os::FileInfo info;
        if (int e = sys.file_info(handle, info))
            fail(e, path, "cannot learn about the table");
        // A rename gives the name a new file; the other names would keep the old one.
        if (info.links > 1) {
            fail(EMLINK, path,
                 "the table has " + std::to_string(info.links) +
                     " hard links; replacing it would split them");
        }
    }

    std::int64_t length = sys.length(handle);
    if (length < 0)
        fail(errno != 0 ? errno : EIO, path, "cannot learn the table's length");
    // Guessing the plain layout from a short read would misread a header.
    unsigned char first[3] = {};
    const std::int64_t wanted = std::min<std::int64_t>(length, sizeof first);
    std::int64_t got =
        wanted > 0 ? sys.read_at(handle, first, static_cast<std::size_t>(wanted), 0) : 0;
    if (got != wanted)
        fail(got < 0 && errno != 0 ? errno : EIO, path, "cannot read the table's header");
    store::FileLayout layout =
        store::layout_of(std::span<const unsigned char>(first, static_cast<std::size_t>(got)));
    t.layout_ = layout.headed ? Layout::headed : Layout::plain;
    t.record_length_ = layout.record_length;
    t.header_size_ = layout.header_size;
    t.record_count_ = store::record_count(layout, length);
    t.partial_bytes_ = store::partial_bytes(layout, length);
    return t;
}

TableFile::TableFile(TableFile&& other) noexcept {
    *this = std::move(other);
}

TableFile& TableFile::operator=(TableFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        access_ = other.access_;
        handle_ = std::exchange(other.handle_, -1);
        open_ = std::exchange(other.open_, false);
        layout_ = other.layout_;
        record_length_ = other.record_length_;
        header_size_ = other.header_size_;
        record_count_ = other.record_count_;
        partial_bytes_ = other.partial_bytes_;
    }
    return *this;
}

TableFile::~TableFile() {
    close();
}

void TableFile::close() noexcept {
    if (handle_ > 0)
        os::current().close(handle_);
    handle_ = -1;
    open_ = false;
}

TableContents TableFile::read_all() {
    if (!open_)
        fail(EBADF, path_, "the table is not open");
    TableContents c;
    c.layout = layout_;
    c.record_length = record_length_;
    if (!exists())
        return c;
    auto& sys = os::current();
    auto read_exactly = [&](std::string& into, std::int64_t size, std::int64_t offset) {
        into.resize(static_cast<std::size_t>(size));
        std::size_t done = 0;
        while (done < into.size()) {
            std::int64_t got = sys.read_at(handle_, into.data() + done, into.size() - done,
                                           offset + static_cast<std::int64_t>(done));
            if (got < 0)
                fail(errno != 0 ? errno : EIO, path_, "cannot read the table");
            if (got == 0)  // held against writers, so it cannot shrink
                fail(EIO, path_, "the table ended early");
            done += static_cast<std::size_t>(got);
        }
    };
    read_exactly(c.records, record_count_ * record_length_, header_size_);
    read_exactly(c.partial, partial_bytes_, header_size_ + record_count_ * record_length_);
    return c;
}

void TableFile::replace(const TableContents& contents) {
    if (!open_)
        fail(EBADF, path_, "the table is not open");
    if (access_ != Access::write) {
        close();
        fail(EBADF, path_, "opened for reading; replacing needs Access::write");
    }
    // The hold ends with this call, whatever happens.
    struct EndHold {
        TableFile& t;
        ~EndHold() { t.close(); }
    } end_hold{*this};
    check_contents(contents, path_);

    auto& sys = os::current();
    const fs::path& target = target_;
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string table_name = seam_name(target.filename());
    // Only while the table is held: a replacement that creates the table
    // holds nothing, and another one's new file may be in the making.
    if (exists())
        remove_leftovers(directory, table_name);

    os::FileInfo old_info;
    const bool keep_attributes = exists() && sys.file_info(handle_, old_info) == 0;
    const fs::path new_path = directory / (table_name + new_file_tag + unique_suffix());
    const std::string new_name = seam_name(new_path);
    int fresh = -1;
    // Private until it is complete; it gets the old table's bits before the rename.
    if (int e = sys.create_new(new_name.c_str(), keep_attributes ? 0600u : 0666u, fresh))
        fail(e, path_, "cannot create the new table beside it");

    auto abandon = [&](int error, const std::string& what) {
        if (fresh > 0)
            sys.close(fresh);
        sys.remove(new_name.c_str());
        fail(error, path_, what);
    };

    int error = 0;
    if (contents.layout == Layout::headed) {
        store::Header h = store::headed_header(contents.record_length);
        error = write_all(fresh, std::string_view(reinterpret_cast<const char*>(h.bytes), 3));
    }
    if (error == 0)
        error = write_all(fresh, contents.records);
    if (error == 0)
        error = write_all(fresh, contents.partial);
    if (error != 0)
        abandon(error, "cannot write the new table");
    if (keep_attributes) {
        if (int e = sys.set_attributes(fresh, old_info))
            abandon(e, "cannot give the new table the old one's permissions");
    }
    if (int e = sys.flush(fresh))
        abandon(e, "cannot flush the new table to disk");

    int moved = 0;
    const std::string target_name = seam_name(target);
    if (!exists()) {
        // Created meanwhile by another program: that table is not ours to overwrite.
        sys.close(fresh);
        fresh = -1;
        moved = sys.move_new(new_name.c_str(), target_name.c_str());
        if (moved == EEXIST)
            abandon(moved, "another program created the table meanwhile; it is left as it is");
    } else {
#ifdef _WIN32
        // A held file cannot be renamed over: let go, then retry while
        // another program has it open.
        sys.close(fresh);
        fresh = -1;
        close();
        moved = sys.replace(new_name.c_str(), target_name.c_str());
        for (int attempt = 1; moved == EACCES && attempt < replace_attempts; ++attempt) {
            sys.pause_ms(10);
            moved = sys.replace(new_name.c_str(), target_name.c_str());
        }
#else
        // Renamed while the old file is still held deny-all: an open that
        // raced us finds the file it holds has lost its name and tries again
        // on the new one.
        moved = sys.replace(new_name.c_str(), target_name.c_str());
        (void)replace_attempts;
#endif
    }
#ifdef _WIN32
    // Still refused after the retries: another program keeps it open.
    if (moved == EACCES)
        moved = EBUSY;
#endif
    if (moved != 0)
        abandon(moved, "cannot put the new table in place");
    if (fresh > 0)
        sys.close(fresh);
    if (int e = sys.flush_directory(seam_name(directory).c_str()))
        fail(e, path_, "replaced, but its directory could not be flushed to disk");
}

}  // namespace strbank
