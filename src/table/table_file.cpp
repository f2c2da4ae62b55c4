// The whole-table interface: a hold through the sharing layer, one-pass
// reads and the atomic replacement.
#include "table/table_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "share/error.h"
#include "share/network.h"
#include "share/open_retry.h"
#include "share/os.h"
#include "share/share.h"
#include "store/layout.h"
#include "store/protected.h"
#include "table/replace_file.h"

namespace strbank {
namespace fs = std::filesystem;

namespace {

// The code is an errno value put in the generic category, so callers can compare it with
// std::errc. It does not return, so a check that calls it needs no else branch.
[[noreturn]] void fail(int error, const fs::path& path, const std::string& what) {
    throw TableError(std::error_code(error, std::generic_category()), path, what);
}

// The library's own errors (share/error.h) as a category, so that a
// TableError carries the code the C face reports, and says it in its text.
class LibraryErrors : public std::error_category {
  public:
    const char* name() const noexcept override { return "strbank"; }
    std::string message(int error) const override { return strbank_strerror(error); }
};

[[noreturn]] void fail_as_library(int error, const fs::path& path, const std::string& what) {
    static const LibraryErrors category;
    throw TableError(std::error_code(error, category), path, what);
}

void check_contents(const TableContents& c, const fs::path& path) {
    if (c.layout == Layout::plain) {
        if (!store::valid_record_length(false, c.record_length))
            fail(EINVAL, path, store::record_length_rule(false));
        // It would read back as a headed table.
        if (store::begins_as_headed(c.records.substr(0, 2) + c.partial.substr(0, 2)))
            fail_as_library(STRBANK_READS_AS_HEADED, path,
                            "the table would be read as a headed one");
    } else if (!store::valid_record_length(true, c.record_length)) {
        fail(EINVAL, path, store::record_length_rule(true));
    }
    const auto length = static_cast<std::size_t>(c.record_length);
    if (c.records.size() % length != 0)
        fail(EINVAL, path, "the records are not a whole number of records");
    if (c.partial.size() >= length)
        fail(EINVAL, path, "the partial record is a whole record or longer");
    // Record numbers address no more; the programs would refuse the table.
    if (c.record_count() > store::max_records)
        fail_as_library(STRBANK_TOO_MANY_RECORDS, path,
                        std::to_string(c.record_count()) + " records, more than the " +
                            std::to_string(store::max_records) + " a table holds");
}

}  // namespace

// The guard is for tables read from disk: a header whose length byte is 0 gives record_length 0,
// which would otherwise be a division by zero.
std::int64_t TableContents::record_count() const {
    return record_length > 0 ? static_cast<std::int64_t>(records.size()) / record_length : 0;
}

TableFile TableFile::open(const fs::path& path, Access access, bool create,
                          std::optional<std::chrono::milliseconds> wait) {
    return open_as(path, access, create, false, wait);
}

TableFile TableFile::open_to_check(const fs::path& path, bool create,
                                   std::optional<std::chrono::milliseconds> wait) {
    return open_as(path, Access::read, create, true, wait);
}

TableFile TableFile::open_as(const fs::path& path, Access access, bool create, bool trial,
                             std::optional<std::chrono::milliseconds> wait) {
    auto& sys = os::current();
    TableFile t;
    t.path_ = path;
    t.access_ = access;
    t.trial_ = trial;
    const bool as_writer = access == Access::write || trial;
    // The path itself: the system follows a link as it allows, with its
    // protections, and the file it reaches is the one held and replaced.
    const std::string name = seam_name(path);

    // A lasting refusal would cost all the retries of a busy table first.
    if (as_writer && sys.exists(name.c_str())) {
        if (int error = sys.check_writable(name.c_str()))
            fail(error, path, "you may not write this table");
    }
    const std::uint16_t flags = access == Access::read ? (O_RDONLY | O_BINARY | DENY_WRITE)
                                                       : (O_RDWR | O_BINARY | DENY_ALL);
    const std::uint16_t pmode = access == Access::read ? S_IREAD : (S_IREAD | S_IWRITE);
    std::int16_t handle = share::open_with_retry(name.c_str(), flags, pmode,
                                                 share::RetryStyle::open_handle, false, wait);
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
        if (failure.local_locks)
            fail(failure.error, path, share::refusal_words(failure.sharing));
        if (failure.locks_refused)
            fail(failure.error, path, strbank_strerror(STRBANK_LOCKS_REFUSED));
        fail(failure.error != 0 ? failure.error : EIO, path, "cannot open the table");
    }
    t.handle_ = handle;
    t.open_ = true;

    if (as_writer) {
        // As the shell's > and strbank's own opens are refused a file that
        // another user left in a sticky directory. Asked only now that the
        // table is held: the open that asks could make one removed before.
        // The check's own look at the held file tells its links too.
        os::FileInfo info;
        if (int error = store::protected_refusal(name.c_str(), handle, &info))
            fail(error, path,
                 error == ENOENT ? "no such table: it was removed during the open"
                                 : "you may not write this table");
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

// The members already have their defaults, so the close() inside the assignment finds no handle to
// let go.
TableFile::TableFile(TableFile&& other) noexcept {
    *this = std::move(other);
}

// Lets go of its own hold first, then takes the other's handle and leaves -1 there, so the handle
// is closed by one object alone.
TableFile& TableFile::operator=(TableFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        access_ = other.access_;
        trial_ = other.trial_;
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

// Resetting both members makes a second call do nothing. replace() relies on this, as the hold may
// be let go during the move and again at the end.
void TableFile::close() noexcept {
    if (handle_ > 0)
        os::current().close(handle_);
    handle_ = -1;
    open_ = false;
}

// Goes on after a short read: for 10 bytes of which 6 arrive, the next call asks for 4 at offset +
// 6. A size of 0 makes no call.
void TableFile::read_exactly(char* into, std::size_t size, std::int64_t offset) {
    auto& sys = os::current();
    std::size_t done = 0;
    while (done < size) {
        std::int64_t got = sys.read_at(handle_, into + done, size - done,
                                       offset + static_cast<std::int64_t>(done));
        if (got < 0)
            fail(errno != 0 ? errno : EIO, path_, "cannot read the table");
        if (got == 0)  // held against writers, so it cannot shrink
            fail(EIO, path_, "the table ended early");
        done += static_cast<std::size_t>(got);
    }
}

// Uses the sizes measured at open(), which stay true because the hold denies writers.
TableContents TableFile::read_all() {
    if (!open_)
        fail(EBADF, path_, "the table is not open");
    TableContents c;
    c.layout = layout_;
    c.record_length = record_length_;
    if (!exists())
        return c;
    c.records.resize(static_cast<std::size_t>(record_count_ * record_length_));
    c.partial.resize(static_cast<std::size_t>(partial_bytes_));
    read_exactly(c.records.data(), c.records.size(), header_size_);
    // The partial record follows the last whole one: with a header of 3 and one record of 4 it
    // begins at 3 + 1 * 4 = 7.
    read_exactly(c.partial.data(), c.partial.size(), header_size_ + record_count_ * record_length_);
    return c;
}

// The size must match exactly; a missing table has size 0 and takes an empty buffer.
void TableFile::read_all_into(std::span<char> into) {
    if (!open_)
        fail(EBADF, path_, "the table is not open");
    const auto size = static_cast<std::size_t>(record_count_ * record_length_ + partial_bytes_);
    if (into.size() != size)
        fail(EINVAL, path_, "the buffer is not the table's size");
    if (exists())
        read_exactly(into.data(), size, header_size_);
}

void TableFile::read_records(std::int64_t offset, std::span<char> into) {
    if (!open_)
        fail(EBADF, path_, "the table is not open");
    const std::int64_t size = record_count_ * record_length_ + partial_bytes_;
    if (offset < 0 || offset > size || static_cast<std::int64_t>(into.size()) > size - offset)
        fail(EINVAL, path_, "the range lies outside the table");
    if (!into.empty())
        read_exactly(into.data(), into.size(), header_size_ + offset);
}

void TableFile::check_replaceable() {
    if (!open_ || (access_ != Access::write && !trial_))
        fail(EBADF, path_, "not open for writing");
    // No let_go is passed, since the hold outlasts the check. For a missing table handle_ is -1,
    // which stands for a file to be created.
    strbank::check_replaceable({path_, handle_, {}});
}

Replaced TableFile::replace(const TableContents& contents) {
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

    std::string header;
    if (contents.layout == Layout::headed) {
        const store::Header h = store::headed_header(contents.record_length);
        header.assign(reinterpret_cast<const char*>(h.bytes), sizeof h.bytes);
    }
    const std::string_view pieces[] = {header, contents.records, contents.partial};
    const ReplaceOutcome outcome = replace_file(
        {.path = path_, .held = handle_, .let_go = [this] { close(); }, .table = true}, pieces);
    return {outcome.directory_error};
}

}  // namespace strbank
