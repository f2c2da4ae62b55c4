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
// Replacement: the new file, TABLE.strbank-new-XXXXXXXXXXXX beside the table,
// gets the old table's permission bits and, where the user may give them,
// its owner and group. A symbolic link stays a link (its target is
// replaced); a table with more than one hard link, or one the user may not
// write, is refused at open() for writing. What a killed replacement left is
// removed by the next replacement of the same table.
// Replacement, POSIX: the new file is written beside the table, flushed,
// renamed over the table while the old file is still held deny-all, and the
// directory is flushed. Another program's open that raced the rename finds
// that its path no longer names the file it locked, lets go and tries again
// on the new file, so nothing is ever written into the file that lost its
// name.
// Replacement, Windows: a file held without delete sharing cannot be renamed
// over, so the hold is let go first and MoveFileExW (replace existing, write
// through) is retried while another program has the table open. A writer
// that gets in between writes into the old table before it is replaced (its
// change is then lost to the replacement, as with any later writer), never
// into a file that is gone. Permissions come from the directory's access
// control, as for any new file; MOVEFILE_WRITE_THROUGH makes the move
// durable without a directory flush.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace strbank {

enum class Layout { headed, plain };

// read: other readers may read, no writer; write: nobody else (as strbank's
// own writes hold a table).
enum class Access { read, write };

// A whole table as plain data.
struct TableContents {
    Layout layout = Layout::headed;
    int record_length = 100;  // headed: the header's byte (1 to 255); plain: 161
    // The whole records, record_count() * record_length bytes, kept as they
    // are: bytes after a record's terminator are not thrown away.
    std::string records;
    // Bytes after the last whole record (a partial last record); usually empty.
    std::string partial;

    std::int64_t record_count() const;
};

class TableError : public std::system_error {
  public:
    TableError(std::error_code code, const std::filesystem::path& path, const std::string& what);
    const std::filesystem::path& path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
};

// RAII: holds the table open with its sharing mode until close(), replace()
// or destruction. Movable, not copyable.
class TableFile {
  public:
    // Opens path (any length), retried like every open of the sharing layer
    // while another program holds it. With create, a missing table is not an
    // error: exists() is false and replace() creates it.
    static TableFile open(const std::filesystem::path& path, Access access, bool create = false);

    TableFile(TableFile&& other) noexcept;
    TableFile& operator=(TableFile&& other) noexcept;
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;
    ~TableFile();

    const std::filesystem::path& path() const noexcept { return path_; }
    bool exists() const noexcept { return handle_ > 0; }
    bool is_open() const noexcept { return open_; }

    // As found at open(); a missing table reads as headed, length 100, empty.
    Layout layout() const noexcept { return layout_; }
    int record_length() const noexcept { return record_length_; }
    std::int64_t record_count() const noexcept { return record_count_; }
    std::int64_t partial_bytes() const noexcept { return partial_bytes_; }

    // Every record in one pass; the result is the caller's own copy.
    TableContents read_all();
    // Atomic, durable replacement by contents; Access::write only. Ends the
    // hold, also when it throws: the table is then unchanged and the new
    // file removed, except when only the directory flush after the rename
    // failed (the message says so). A table missing at open() that another
    // program created meanwhile is left alone (std::errc::file_exists).
    void replace(const TableContents& contents);
    // Lets go of the table; safe to call twice.
    void close() noexcept;

  private:
    TableFile() = default;

    std::filesystem::path path_;
    std::filesystem::path target_;  // path with its symbolic links followed
    Access access_ = Access::read;
    int handle_ = -1;  // above 0 while a file is held
    bool open_ = false;
    Layout layout_ = Layout::headed;
    int record_length_ = 100;
    std::int64_t header_size_ = 3;
    std::int64_t record_count_ = 0;
    std::int64_t partial_bytes_ = 0;
};

}  // namespace strbank
