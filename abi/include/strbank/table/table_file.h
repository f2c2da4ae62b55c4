// A whole string table as one object: held open through the sharing layer
// with an explicit access, read in one pass, and replaced atomically and
// durably. It shares the store's format rules (store/layout.h) and the
// layer's open with its retries and sharing modes; nothing here is a second
// copy of either.
//
// Errors: every failure throws TableError, a std::system_error carrying the
// OS error (code()) and the path of the table (path()). Exceptions because a
// TableFile is an RAII hold: open() either returns a held table or nothing,
// and a failed replace() leaves no half-state for a caller to inspect; the
// message names the file, as a command-line tool prints it.
//
// Threads: a TableFile is one hold on one file; use it from one thread at a
// time. Different TableFile objects are independent, but the sharing layer's
// Os seam (share/os.h) is process-wide.
//
// Replacement: table/replace_file.h holds the steps, the same for every
// file the programs replace. In short: a new file beside the table gets the
// old one's owner, group, permission bits, access control list and user
// extended attributes (a replacement that cannot keep the owner or group is
// refused before anything is written), is flushed and renamed over the
// table, and the directory is flushed. A symbolic link is followed by the
// system's own lookup at open() and stays a link; a table with more than one
// hard link, or one the user may not write, is refused at open() for
// writing, and a hard link made during the replacement stops it before the
// rename.
// Replacement, POSIX: the rename happens while the old file is still held
// deny-all. Another program's open that raced the rename finds that its path
// no longer names the file it locked, lets go and tries again on the new
// file, so nothing is ever written into the file that lost its name.
// Replacement, Windows: a file held without delete sharing cannot be renamed
// over, so the hold is let go first and the move (replace existing, write
// through) is retried while another program has the table open. A writer
// that gets in between writes into the old table before it is replaced (its
// change is then lost to the replacement, as with any later writer), never
// into a file that is gone. Permissions come from the directory's access
// control, as for any new file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "../share/export.h"
#include "../store/table.h"
#include "table_error.h"

namespace strbank {

enum class Layout { headed, plain };

// read: other readers may read, no writer; write: nobody else (as strbank's
// own writes hold a table).
enum class Access { read, write };

// A whole table as plain data.
struct STRBANK_API TableContents {
    Layout layout = Layout::headed;
    // headed: the header's byte (1 to table_record_length_max); plain:
    // table_plain_record_length.
    int record_length = table_new_record_length;
    // The whole records, record_count() * record_length bytes, kept as they
    // are: bytes after a record's terminator are not thrown away.
    std::string records;
    // Bytes after the last whole record (a partial last record); usually empty.
    std::string partial;

    std::int64_t record_count() const;
    // The same layout, record length and bytes.
    friend bool operator==(const TableContents&, const TableContents&) = default;
};

// What a replacement that succeeded may still warn of.
struct Replaced {
    // The table is replaced, but its directory could not be opened or
    // flushed (an errno value): the rename may not survive a crash.
    int directory_error = 0;
    bool durable() const noexcept { return directory_error == 0; }
};

// RAII: holds the table open with its sharing mode until close(), replace()
// or destruction. Movable, not copyable.
class STRBANK_API TableFile {
  public:
    // Opens path (any length), retried while another program holds it: by
    // default like every open of the sharing layer (about half a second);
    // with wait, for that long in pauses growing to 10 ms, or with 0 just once.
    // With create, a missing table is not an error: exists() is false and
    // replace() creates it.
    static TableFile open(const std::filesystem::path& path, Access access, bool create = false,
                          std::optional<std::chrono::milliseconds> wait = std::nullopt);
    // A dry run of a replacement: held as Access::read, and refused for
    // whatever open() with Access::write would refuse but a busy table (the
    // user may not write it, a sticky directory protects it, hard links).
    // check_replaceable() then makes the rest of a replacement's checks.
    // Nothing is opened for writing and nothing is made; replace() refuses.
    static TableFile open_to_check(const std::filesystem::path& path, bool create = false,
                                   std::optional<std::chrono::milliseconds> wait = std::nullopt);

    TableFile(TableFile&& other) noexcept;
    TableFile& operator=(TableFile&& other) noexcept;
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;
    ~TableFile();

    const std::filesystem::path& path() const noexcept { return path_; }
    bool exists() const noexcept { return handle_ > 0; }
    bool is_open() const noexcept { return open_; }

    // As found at open(); a missing table reads as headed, of records of
    // table_new_record_length bytes, empty.
    Layout layout() const noexcept { return layout_; }
    int record_length() const noexcept { return record_length_; }
    std::int64_t record_count() const noexcept { return record_count_; }
    std::int64_t partial_bytes() const noexcept { return partial_bytes_; }

    // Every record in one pass; the result is the caller's own copy.
    TableContents read_all();
    // The same bytes into memory the caller keeps: the records, then the
    // partial record; into holds record_count() * record_length() +
    // partial_bytes() bytes.
    void read_all_into(std::span<char> into);
    // into.size() bytes from offset, counted from the first record's first
    // byte (so the partial record is read on from the last record); the
    // range lies within the records and the partial record, or EINVAL.
    void read_records(std::int64_t offset, std::span<char> into);
    // Atomic, durable replacement by contents; Access::write only. Ends the
    // hold, also when it throws: the table is then unchanged and the new
    // file removed. Contents that are no table are refused: EINVAL for a
    // record length the layout does not allow or records not whole, the
    // library's STRBANK_READS_AS_HEADED for a plain table whose record 1
    // begins FF FF, STRBANK_TOO_MANY_RECORDS past table_records_max records
    // (code().value() holds them, in a category of their own). A table missing at open() that
    // another program created meanwhile is left alone (std::errc::file_exists). Once the table is
    // replaced nothing throws: a directory that could not be flushed is
    // told in the result.
    Replaced replace(const TableContents& contents);
    // Throws what replace() would refuse before writing anything (a name,
    // an owner or group it cannot keep, a directory that takes no new
    // file), without writing; Access::write or open_to_check() only. The
    // hold stays.
    void check_replaceable();
    // Lets go of the table; safe to call twice.
    void close() noexcept;

  private:
    TableFile() = default;
    void read_exactly(char* into, std::size_t size, std::int64_t offset);
    static TableFile open_as(const std::filesystem::path& path, Access access, bool create,
                             bool trial, std::optional<std::chrono::milliseconds> wait);

    std::filesystem::path path_;
    Access access_ = Access::read;
    bool trial_ = false;  // open_to_check(): held for reading, checked as for writing
    int handle_ = -1;     // above 0 while a file is held
    bool open_ = false;
    Layout layout_ = Layout::headed;
    int record_length_ = table_new_record_length;
    std::int64_t header_size_ = 3;
    std::int64_t record_count_ = 0;
    std::int64_t partial_bytes_ = 0;
};

}  // namespace strbank
