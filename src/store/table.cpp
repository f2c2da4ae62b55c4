// The slot table: binding slots to files, opening them and reading headers.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "share/last_error.h"
#include "share/open_retry.h"
#include "share/os.h"
#include "share/share.h"
#include "store/cache.h"
#include "store/layout.h"
#include "store/protected.h"
#include "store/slot.h"
#include "store/table.h"

table_slot table_slots[table_slot_count];

namespace {

strbank::store::SlotState slot_states[table_slot_count];
table_slot the_path_slot;
strbank::store::SlotState path_slot_state;

// The slot's path as its file is opened: a numbered slot's record, the path
// slot's state.
const char* path_of(const table_slot& slot) {
    return &slot == &the_path_slot ? path_slot_state.long_path.c_str() : slot.path;
}

// sh_open with the slot's wait: the path slot's choice, else the default.
std::int16_t open_slot_file(const table_slot& slot, std::uint16_t access, std::uint16_t pmode) {
    const auto wait = &slot == &the_path_slot ? path_slot_state.wait : std::nullopt;
    return strbank::share::open_shared(path_of(slot), access, pmode, wait);
}

// A writer's open of a slot that asks the sticky-directory rule: false, with
// the file let go and the refusal recorded, where the rule refuses it.
bool allowed_to_write(table_slot& slot, std::int16_t handle) {
    if (!slot.create || !strbank::store::slot_state(slot).ask_protected)
        return true;
    const int refusal = strbank::store::protected_refusal(path_of(slot), handle);
    if (refusal == 0)
        return true;
    strbank::os::current().close(handle);
    slot.handle = 0;
    strbank::share::set_last_error(refusal, STRBANK_STEP_OPEN);
    return false;
}

// Takes the layout into the slot.
void set_layout(table_slot& slot, const strbank::store::FileLayout& layout) {
    slot.record_length = layout.record_length;
    slot.header_size = static_cast<std::int32_t>(layout.header_size);
}

// Reads the layout from the first bytes of a file of length bytes. False
// when the bytes the length promises cannot be read: guessing the plain
// layout then would write over a header.
bool read_header(table_slot& slot, std::int16_t handle, std::int64_t length) {
    unsigned char header[strbank::store::headed_header_size] = {};
    const std::int64_t wanted = std::min<std::int64_t>(length, sizeof header);
    if (wanted > 0) {
        const std::int64_t got =
            strbank::os::current().read_at(handle, header, static_cast<std::size_t>(wanted), 0);
        if (got != wanted) {
            strbank::share::set_last_error(strbank::share::system_error(got < 0 ? errno : 0),
                                           STRBANK_STEP_FILE);
            return false;
        }
    }
    set_layout(slot, strbank::store::layout_of(
                         std::span<const unsigned char>(header, static_cast<std::size_t>(wanted))));
    return true;
}

// Gives a new table its header. On failure the file is cut back to the
// empty file it was, so nothing is left that reads as a plain table.
bool write_new_header(table_slot& slot, std::int16_t handle) {
    auto& os = strbank::os::current();
    strbank::store::slot_state(slot).wrote = true;
    using strbank::store::new_table_header;
    const std::int64_t written = os.write_at(handle, new_table_header, sizeof new_table_header, 0);
    if (written == std::int64_t{sizeof new_table_header})
        return true;
    strbank::share::set_last_error(strbank::share::system_error(written < 0 ? errno : 0),
                                   STRBANK_STEP_FILE);
    os.resize(handle, 0);
    return false;
}

bool ends_with_separator(const char* dir, std::size_t length) {
    // ':' is no separator here: "sub:" + name would name an alternate data
    // stream on NTFS. A bare drive "C:" thus gives "C:\name", its root.
    char last = dir[length - 1];
    return last == '/' || last == strbank::os::dir_separator;
}

// strbank_strerror(STRBANK_PATH_TOO_LONG) names the limit.
static_assert(table_path_max == 80);

// Joins dir and name into path; false when the result would not fit.
bool build_path(char (&path)[table_path_max + 1], const char* dir, const char* name) {
    std::size_t dir_length = dir ? std::strlen(dir) : 0;
    std::size_t name_length = std::strlen(name);
    bool separator = dir_length > 0 && !ends_with_separator(dir, dir_length);
    std::size_t total = dir_length + (separator ? 1 : 0) + name_length;
    // A cut path would name another file, so a long one is refused whole.
    if (total > table_path_max)
        return false;
    char* out = path;
    if (dir_length > 0)
        out = std::copy_n(dir, dir_length, out);
    if (separator)
        *out++ = strbank::os::dir_separator;
    out = std::copy_n(name, name_length, out);
    *out = '\0';
    return true;
}

}  // namespace

namespace strbank::store {

table_slot* slot_at(std::int16_t slot) {
    return slot >= 0 && slot < table_slot_count ? &table_slots[slot] : nullptr;
}

SlotState& slot_state(const table_slot& slot) {
    return &slot == &the_path_slot ? path_slot_state : slot_states[&slot - table_slots];
}

table_slot& path_slot() {
    return the_path_slot;
}

bool count_records(table_slot& slot, std::int64_t length) {
    const std::int64_t records = record_count(layout_of_slot(slot), length);
    // Counts are signed 32-bit outside; a larger one must not wrap into a
    // small or negative count that later writes and take-backs trust.
    if (!count_fits_int32(records)) {
        strbank::share::set_last_error(STRBANK_TOO_MANY_RECORDS, STRBANK_STEP_FILE);
        return false;
    }
    slot.record_count = static_cast<std::int32_t>(records);
    slot_state(slot).length = length;
    return true;
}

bool release_checked(table_slot& slot) {
    if (slot.handle <= 0)
        return true;
    SlotState& state = slot_state(slot);
    errno = 0;
    const bool closed = strbank::os::current().close(slot.handle) == 0;
    slot.handle = 0;
    const bool wrote = state.wrote;
    state.wrote = false;
    if (closed || !wrote)
        return true;
    // The bytes written may not have reached the file: that, not an earlier
    // error of the same call, is what its caller must hear.
    strbank::share::set_last_error(strbank::share::system_error(errno), STRBANK_STEP_CLOSE);
    return false;
}

}  // namespace strbank::store

namespace {

// The layout and count of the file just opened. The header is read when the
// layout is not known yet, when it came from an empty file (its creator may
// not have written the header yet), when the path now names another file
// than the one the layout came from (deleted, or replaced by a rename), and
// when the file has lost its header: a record is never written with a layout
// read from another file. A fresh take reads the header whatever is known and
// never writes one: an emptied file stays empty. False when the length or
// header cannot be read or the count does not fit.
enum class Take { as_needed, fresh };
bool take_layout_and_count(table_slot& slot, std::int16_t handle, Take take = Take::as_needed) {
    using strbank::store::slot_state;
    auto& os = strbank::os::current();
    strbank::store::SlotState& state = slot_state(slot);
    const strbank::os::FileId file = os.identity(handle);
    std::int64_t length = os.length(handle);
    if (length < 0) {
        strbank::share::set_last_error(strbank::share::system_error(errno), STRBANK_STEP_FILE);
        return false;
    }
    // A file shorter than its header, or emptied, lost the header the layout
    // came from; a deleted and recreated table may even reuse the inode.
    const bool header_gone = length == 0 || length < slot.header_size;
    if (take == Take::fresh || slot.record_length == 0 || !state.layout_settled ||
        file != state.file || header_gone) {
        if (length == 0 && slot.create && take != Take::fresh) {
            // The layout is the one just written; no need to read it back.
            if (!write_new_header(slot, handle))
                return false;
            using strbank::store::new_table_header;
            length = sizeof new_table_header;
            set_layout(slot, strbank::store::layout_of(new_table_header));
        } else if (!read_header(slot, handle, length)) {
            return false;
        }
        // Texts cached from the file the layout came from are no longer its.
        if (state.layout_settled && &slot == &table_slots[0])
            strbank::store::cache_empty();
        state.file = file;
        state.layout_settled = length > 0;
    }
    if (slot.record_length == 0) {
        // No records to count; a fresh take must not keep an older count.
        if (take == Take::fresh)
            slot.record_count = 0;
        return true;
    }
    return strbank::store::count_records(slot, length);
}

}  // namespace

std::int16_t table_attach(table_slot& slot) {
    if (slot.handle != 0)
        return slot.handle;
    if (path_of(slot)[0] == '\0') {
        strbank::share::set_last_error(ENOENT, STRBANK_STEP_OPEN);
        return 0;
    }
    const std::uint16_t make = strbank::store::slot_state(slot).never_make ? 0 : O_CREAT;
    std::int16_t handle = slot.create
                              ? open_slot_file(slot, O_RDWR | make | O_BINARY, S_IREAD | S_IWRITE)
                              : open_slot_file(slot, O_RDONLY | O_BINARY, S_IREAD);
    if (handle <= 0) {
        slot.handle = 0;
        return 0;
    }
    if (!allowed_to_write(slot, handle))
        return 0;
    slot.handle = handle;
    if (!take_layout_and_count(slot, handle)) {
        table_release(slot);
        return 0;
    }
    return handle;
}

void table_release(table_slot& slot) {
    strbank::store::release_checked(slot);
}

int table_open(std::int16_t slot, const char* dir, const char* name, std::int16_t create) {
    strbank::share::clear_last_error();
    std::int16_t keep_open = slot < 0 ? 1 : 0;
    int number = slot < 0 ? -int{slot} : int{slot};
    if (number >= table_slot_count) {
        strbank::share::set_last_error(EINVAL, STRBANK_STEP_NONE);
        return -1;
    }
    table_slot& s = table_slots[number];
    table_release(s);
    s = table_slot{};
    strbank::store::slot_state(s) = {};
    if (name == nullptr)
        return 0;
    s.create = create;
    s.keep_open = keep_open;
    const bool fits = build_path(s.path, dir, name);
    if (!fits)
        strbank::share::set_last_error(STRBANK_PATH_TOO_LONG, STRBANK_STEP_OPEN);
    if (!fits || table_attach(s) == 0) {
        s = table_slot{};
        strbank::store::slot_state(s) = {};
        return -1;
    }
    // A header that may not have reached the file is no binding.
    if (s.keep_open == 0 && !strbank::store::release_checked(s)) {
        s = table_slot{};
        strbank::store::slot_state(s) = {};
        return -1;
    }
    if (number == 0)
        strbank::store::cache_reset();
    return 0;
}

std::int16_t table_count(std::int16_t slot) {
    const table_slot* s = strbank::store::slot_at(slot);
    // The low 16 bits, as a signed number.
    return s ? static_cast<std::int16_t>(static_cast<std::uint16_t>(s->record_count & 0xFFFF)) : 0;
}

void table_close_all() {
    for (table_slot& s : table_slots) table_release(s);
}

namespace strbank::store {

std::int16_t attach_existing(table_slot& slot) {
    if (slot.handle == 0) {
        if (path_of(slot)[0] == '\0') {
            strbank::share::set_last_error(ENOENT, STRBANK_STEP_OPEN);
            return 0;
        }
        // The slot's own access (a write binding opens for writing, so in
        // deny-all), but never O_CREAT: a table deleted meanwhile stays gone.
        const std::int16_t handle =
            slot.create ? open_slot_file(slot, O_RDWR | O_BINARY, S_IREAD | S_IWRITE)
                        : open_slot_file(slot, O_RDONLY | O_BINARY, S_IREAD);
        if (handle <= 0 || !allowed_to_write(slot, handle))
            return 0;
        slot.handle = handle;
    }
    if (!take_layout_and_count(slot, slot.handle, Take::fresh)) {
        table_release(slot);
        return 0;
    }
    return slot.handle;
}

}  // namespace strbank::store
