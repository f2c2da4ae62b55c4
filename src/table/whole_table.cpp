// Whole tables from C (table/whole_table.h): TableFile behind the C error
// channel. Every entry catches all it calls may throw; no exception leaves.
#include "table/whole_table.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "share/last_error.h"
#include "share/network.h"
#include "share/open_retry.h"
#include "store/layout.h"
#include "table/replace_file.h"
#include "table/table_file.h"

struct strbank_table {
    strbank::TableFile file;
    strbank::share::Sharing sharing;  // learnt by the open; unknown for a missing table
};

namespace {

namespace fs = std::filesystem;
using strbank::share::clear_last_error;
using strbank::share::set_last_error;

std::optional<std::chrono::milliseconds> wait_of(int wait_ms) {
    if (wait_ms < 0)
        return std::nullopt;
    return std::chrono::milliseconds(wait_ms);
}

// The C error of a TableError: its errno, with the library's own errors for
// what TableFile says in other words (EBUSY for a busy table, EINVAL at the
// open for a path that names no regular file, as the open itself found).
int c_error(const strbank::TableError& e, int step) {
    const int code = e.code().value();
    if (code == EBUSY)
        return STRBANK_BUSY;
    // The network setting's refusal, of the open or of a table to be made.
    if (code == ENOLCK && strbank::share::refused_for_sharing())
        return STRBANK_LOCAL_LOCKS;
    if (step == STRBANK_STEP_OPEN) {
        const strbank::share::OpenFailure failure = strbank::share::last_open_failure();
        if (failure.failed && (failure.not_a_file || failure.locks_refused))
            return strbank::share::channel_error(failure);
    }
    return strbank::share::system_error(code);
}

// What strbank-text prints after the table's name: TableError's message
// begins with that name, which the caller knows.
std::string_view words_of(const strbank::TableError& e) {
    std::string_view words = e.what();
    const std::string name = strbank::seam_name(e.path()) + ": ";
    if (words.starts_with(name))
        words.remove_prefix(name.size());
    return words;
}

// Runs body, turning what it throws into the error channel at step; returns
// fallback then.
template <typename Body, typename Result>
Result guarded(int step, Result fallback, Body&& body) noexcept {
    try {
        clear_last_error();
        return std::forward<Body>(body)();
    } catch (const strbank::TableError& e) {
        try {
            set_last_error(c_error(e, step), step, words_of(e));
        } catch (const std::bad_alloc&) {
            set_last_error(c_error(e, step), step);
        }
    } catch (const std::bad_alloc&) {
        set_last_error(ENOMEM, step, "out of memory");
    } catch (const std::system_error& e) {
        set_last_error(strbank::share::system_error(e.code().value()), step, e.what());
    } catch (...) {
        set_last_error(EIO, step);
    }
    return fallback;
}

// Whether table may be read; otherwise the error says why. Replaced or
// closed, the sizes it was opened with say nothing now.
bool still_held(const strbank_table* table) {
    if (table == nullptr) {
        set_last_error(EINVAL, STRBANK_STEP_NONE);
        return false;
    }
    if (!table->file.is_open()) {
        set_last_error(EBADF, STRBANK_STEP_FILE,
                       "the table is no longer held (replaced or closed)");
        return false;
    }
    return true;
}

}  // namespace

strbank_table* strbank_table_open(const char* path, unsigned flags, int wait_ms) {
    if (path == nullptr || (flags & ~unsigned{STRBANK_TABLE_WRITE | STRBANK_TABLE_CREATE}) != 0) {
        set_last_error(EINVAL, STRBANK_STEP_NONE);
        return nullptr;
    }
    return guarded(STRBANK_STEP_OPEN, static_cast<strbank_table*>(nullptr), [&] {
        const auto access =
            (flags & STRBANK_TABLE_WRITE) != 0 ? strbank::Access::write : strbank::Access::read;
        strbank::TableFile file =
            strbank::TableFile::open(strbank::seam_path(path), access,
                                     (flags & STRBANK_TABLE_CREATE) != 0, wait_of(wait_ms));
        // Records of length 0 hold nothing, and no replacement could write
        // such a header back.
        if (file.exists() && file.record_length() == 0) {
            set_last_error(STRBANK_NOT_A_TABLE, STRBANK_STEP_FILE);
            return static_cast<strbank_table*>(nullptr);
        }
        strbank::share::Sharing sharing =
            file.exists() ? strbank::share::last_open_sharing() : strbank::share::Sharing{};
        auto* table = new strbank_table{std::move(file), std::move(sharing)};
        // The open's own tries (a missing table's ENOENT under CREATE) are
        // not this call's error: a success records 0.
        clear_last_error();
        return table;
    });
}

int strbank_table_sharing(const strbank_table* table, char* text, size_t text_size) {
    if (table == nullptr) {
        set_last_error(EINVAL, STRBANK_STEP_NONE);
        return -1;
    }
    clear_last_error();
    const strbank::share::Sharing& s = table->sharing;
    if (text != nullptr && text_size > 0) {
        const std::string line = strbank::share::sharing_line(s);
        const std::size_t n = std::min(line.size(), text_size - 1);
        std::memcpy(text, line.data(), n);
        text[n] = '\0';
    }
    if (!s.known)
        return STRBANK_SHARING_UNKNOWN;
    return s.reaches ? STRBANK_SHARING_REACHES : STRBANK_SHARING_THIS_MACHINE;
}

int strbank_table_exists(const strbank_table* table) {
    return table != nullptr && table->file.exists() ? 1 : 0;
}

int strbank_table_layout(const strbank_table* table) {
    return table != nullptr && table->file.layout() == strbank::Layout::plain
               ? STRBANK_LAYOUT_PLAIN
               : STRBANK_LAYOUT_HEADED;
}

int strbank_table_record_length(const strbank_table* table) {
    return table != nullptr ? table->file.record_length() : 0;
}

int64_t strbank_table_record_count(const strbank_table* table) {
    return table != nullptr ? table->file.record_count() : 0;
}

int64_t strbank_table_partial_bytes(const strbank_table* table) {
    return table != nullptr ? table->file.partial_bytes() : 0;
}

int strbank_table_read(strbank_table* table, unsigned char* records, size_t records_size,
                       unsigned char* partial, size_t partial_size) {
    if (!still_held(table))
        return -1;
    const auto need_records =
        static_cast<std::size_t>(table->file.record_count() * table->file.record_length());
    const auto need_partial = static_cast<std::size_t>(table->file.partial_bytes());
    if (records_size < need_records || partial_size < need_partial ||
        (records == nullptr && need_records > 0) || (partial == nullptr && need_partial > 0)) {
        set_last_error(ERANGE, STRBANK_STEP_NONE);
        return -1;
    }
    return guarded(STRBANK_STEP_FILE, -1, [&] {
        const strbank::TableContents c = table->file.read_all();
        if (!c.records.empty())
            std::memcpy(records, c.records.data(), c.records.size());
        if (!c.partial.empty())
            std::memcpy(partial, c.partial.data(), c.partial.size());
        return 0;
    });
}

int64_t strbank_table_read_texts(strbank_table* table, char* texts, size_t texts_size,
                                 size_t* texts_used, unsigned char* partial, size_t partial_size) {
    if (texts_used != nullptr)
        *texts_used = 0;
    if (!still_held(table))
        return -1;
    const auto count = static_cast<std::size_t>(table->file.record_count());
    // At least 1: open refuses records of length 0 (and the compiler then
    // knows the bound of each copy).
    const auto length = static_cast<std::size_t>(std::max(table->file.record_length(), 1));
    const auto need_partial = static_cast<std::size_t>(table->file.partial_bytes());
    // The bound, not the use: the texts are known only once read.
    const std::size_t need_texts = count * (length + 1) + need_partial;
    if (texts_size < need_texts || partial_size < need_partial ||
        (texts == nullptr && need_texts > 0) || (partial == nullptr && need_partial > 0)) {
        set_last_error(ERANGE, STRBANK_STEP_NONE);
        return -1;
    }
    return guarded(STRBANK_STEP_FILE, int64_t{-1}, [&] {
        // The file is read into the end of texts and the texts moved down to
        // its start, so that no other memory is touched (fresh pages are
        // dear). Record i lies at count + i * length; the texts before it
        // take at most i * (length + 1) bytes, so writing text i (at most
        // length + 1 bytes) never reaches record i + 1.
        char* const file = texts + count;
        table->file.read_all_into(std::span<char>(file, count * length + need_partial));
        const char* record = file;
        char* out = texts;
        int64_t with_bytes_after = 0;
        for (std::size_t i = 0; i < count; ++i, record += length) {
            const void* nul = std::memchr(record, '\0', length);
            const std::size_t text =
                nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - record)
                               : length;
            // What follows the terminator is all NUL when its first byte is
            // and each byte equals the one before; told before the text is
            // moved over it.
            const std::size_t rest = text + 1 < length ? length - text - 1 : 0;
            const char* after = record + text + 1;
            if (rest > 0 && (after[0] != '\0' || std::memcmp(after, after + 1, rest - 1) != 0))
                ++with_bytes_after;
            std::memmove(out, record, text);
            out += text;
            *out++ = '\0';
        }
        if (need_partial > 0)
            std::memcpy(partial, file + count * length, need_partial);
        if (texts_used != nullptr)
            *texts_used = static_cast<std::size_t>(out - texts);
        return with_bytes_after;
    });
}

int strbank_table_replace(strbank_table* table, int layout, int record_length,
                          const unsigned char* records, size_t records_size,
                          const unsigned char* partial, size_t partial_size, int* directory_error) {
    if (directory_error != nullptr)
        *directory_error = 0;
    if (table == nullptr || (layout != STRBANK_LAYOUT_HEADED && layout != STRBANK_LAYOUT_PLAIN) ||
        (records == nullptr && records_size > 0) || (partial == nullptr && partial_size > 0)) {
        if (table != nullptr)
            table->file.close();  // the hold ends, as the comment promises
        set_last_error(EINVAL, STRBANK_STEP_NONE);
        return -1;
    }
    return guarded(STRBANK_STEP_FILE, -1, [&] {
        strbank::TableContents c;
        c.layout =
            layout == STRBANK_LAYOUT_PLAIN ? strbank::Layout::plain : strbank::Layout::headed;
        c.record_length = record_length;
        if (records_size > 0)
            c.records.assign(reinterpret_cast<const char*>(records), records_size);
        if (partial_size > 0)
            c.partial.assign(reinterpret_cast<const char*>(partial), partial_size);
        // A failure before the replacement began (memory for the copy) must
        // end the hold too.
        struct EndHold {
            strbank::TableFile& file;
            ~EndHold() { file.close(); }
        } end_hold{table->file};
        const strbank::Replaced replaced = table->file.replace(c);
        if (replaced.durable())
            return 0;
        if (directory_error != nullptr)
            *directory_error = replaced.directory_error;
        return static_cast<int>(STRBANK_REPLACED_NOT_DURABLE);
    });
}

namespace {

// Whether texts holds count texts of at most length bytes, one NUL between
// each two: one pass of memchr.
bool are_texts(const char* texts, std::size_t size, std::int64_t count, std::size_t length) {
    if (count <= 0)
        return count == 0 && size == 0;
    std::size_t at = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        if (at > size)
            return false;
        const void* nul = std::memchr(texts + at, '\0', size - at);
        const bool last = i + 1 == count;
        if ((nul == nullptr) != last)
            return false;
        const std::size_t end =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - texts) : size;
        if (end - at > length)
            return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

int strbank_table_replace_texts(strbank_table* table, int layout, int record_length,
                                const char* texts, size_t texts_size, std::int64_t text_count,
                                const unsigned char* partial, size_t partial_size,
                                int* directory_error) {
    if (directory_error != nullptr)
        *directory_error = 0;
    const std::size_t length = record_length > 0 ? static_cast<std::size_t>(record_length) : 0;
    if (table != nullptr && (texts != nullptr || texts_size == 0) &&
        !are_texts(texts, texts_size, text_count, length)) {
        set_last_error(ERANGE, STRBANK_STEP_NONE);  // the hold stays, as the comment promises
        return -1;
    }
    // The record length is asked before the records are padded to it: one
    // no layout allows could ask for more memory than there is. How many
    // records a table holds is TableFile's to refuse, as for
    // strbank_table_replace().
    if (table == nullptr || (texts == nullptr && texts_size > 0) ||
        (partial == nullptr && partial_size > 0) ||
        (layout != STRBANK_LAYOUT_HEADED && layout != STRBANK_LAYOUT_PLAIN) ||
        !strbank::store::valid_record_length(layout == STRBANK_LAYOUT_HEADED, record_length)) {
        if (table != nullptr)
            table->file.close();  // the hold ends, as the comment promises
        set_last_error(EINVAL, STRBANK_STEP_NONE);
        return -1;
    }
    return guarded(STRBANK_STEP_FILE, -1, [&] {
        // A failure before the replacement began (memory for the records)
        // ends the hold too.
        struct EndHold {
            strbank::TableFile& file;
            ~EndHold() { file.close(); }
        } end_hold{table->file};
        strbank::TableContents c;
        c.layout =
            layout == STRBANK_LAYOUT_PLAIN ? strbank::Layout::plain : strbank::Layout::headed;
        c.record_length = record_length;
        c.records.reserve(static_cast<std::size_t>(text_count) * length);
        // Checked above: every text but the last ends at a NUL.
        const char* at = texts;
        const char* const end = texts + texts_size;
        for (std::int64_t i = 0; i < text_count; ++i) {
            const char* stop = i + 1 < text_count
                                   ? static_cast<const char*>(
                                         std::memchr(at, '\0', static_cast<std::size_t>(end - at)))
                                   : end;
            const auto text = static_cast<std::size_t>(stop - at);
            if (text > 0)
                c.records.append(at, text);
            c.records.append(length - text, '\0');
            at = stop + 1;
        }
        if (partial_size > 0)
            c.partial.assign(reinterpret_cast<const char*>(partial), partial_size);
        const strbank::Replaced replaced = table->file.replace(c);
        if (replaced.durable())
            return 0;
        if (directory_error != nullptr)
            *directory_error = replaced.directory_error;
        return static_cast<int>(STRBANK_REPLACED_NOT_DURABLE);
    });
}

void strbank_table_close(strbank_table* table) {
    delete table;  // the destructor lets go of the hold; it throws nothing
}
