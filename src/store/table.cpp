// The slot table: binding slots to files, opening them and reading headers.
#include <algorithm>
#include <cstring>

#include "share/os.h"
#include "share/share.h"
#include "store/cache.h"
#include "store/checks.h"
#include "store/slot.h"
#include "store/table.h"

table_slot table_slots[table_slot_count];

namespace {

constexpr unsigned char marker_byte = 0xFF;
constexpr unsigned char new_table_header[3] = {marker_byte, marker_byte, 100};
constexpr std::int32_t plain_record_length = 161;

// Reads the layout from the first bytes. A headed file that ends right after
// its marker has no length byte and gets record length 0, like a zero byte.
void read_header(table_slot& slot, std::int16_t handle) {
    unsigned char header[3] = {};
    std::int64_t got = strbank::os::current().read_at(handle, header, sizeof header, 0);
    if (got >= 2 && header[0] == marker_byte && header[1] == marker_byte) {
        slot.record_length = got >= 3 ? header[2] : 0;
        slot.header_size = 3;
    } else {
        slot.record_length = plain_record_length;
        slot.header_size = 0;
    }
}

// Joins dir and name into path; false when the result would not fit.
bool build_path(char (&path)[table_path_max + 1], const char* dir, const char* name) {
    std::size_t dir_length = dir ? std::strlen(dir) : 0;
    std::size_t name_length = std::strlen(name);
    bool separator = dir_length > 0 && !strbank::os::is_separator(dir[dir_length - 1]);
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

}  // namespace strbank::store

std::int16_t table_attach(table_slot& slot) {
    if (slot.handle != 0)
        return slot.handle;
    if (slot.path[0] == '\0')
        return 0;
    std::int16_t handle = slot.create
                              ? sh_open(slot.path, O_RDWR | O_CREAT | O_BINARY, S_IREAD | S_IWRITE)
                              : sh_open_simple(slot.path, O_RDONLY | O_BINARY);
    if (handle <= 0) {
        slot.handle = 0;
        return 0;
    }
    slot.handle = handle;
    auto& os = strbank::os::current();
    std::int64_t length = os.length(handle);
    if (slot.record_length == 0) {
        if (length == 0 && slot.create) {
            if (os.write_at(handle, new_table_header, sizeof new_table_header, 0) ==
                std::int64_t{sizeof new_table_header}) {
                length = sizeof new_table_header;
            }
        }
        read_header(slot, handle);
    }
    if (slot.record_length != 0) {
        std::int64_t records = std::max<std::int64_t>(length - slot.header_size, 0);
        slot.record_count = static_cast<std::int32_t>(records / slot.record_length);
    }
    return handle;
}

void table_release(table_slot& slot) {
    if (slot.handle > 0) {
        close_handle(slot.handle);
        slot.handle = 0;
    }
}

int table_open(std::int16_t slot, const char* dir, const char* name, std::int16_t create) {
    std::int16_t keep_open = slot < 0 ? 1 : 0;
    int number = slot < 0 ? -int{slot} : int{slot};
    if (number >= table_slot_count)
        return -1;
    table_slot& s = table_slots[number];
    table_release(s);
    s = table_slot{};
    if (name == nullptr)
        return 0;
    s.create = create;
    s.keep_open = keep_open;
    if (!build_path(s.path, dir, name) || table_attach(s) == 0) {
        s = table_slot{};
        return -1;
    }
    if (number == 0)
        strbank::store::cache_reset();
    if (s.keep_open == 0)
        table_release(s);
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

bool path_fits(const char* dir, const char* name) {
    char path[table_path_max + 1];
    return build_path(path, dir, name);
}

bool reread_layout(table_slot& slot) {
    const std::int32_t record_length = slot.record_length;
    const std::int32_t header_size = slot.header_size;
    read_header(slot, slot.handle);
    if (slot.record_length == record_length && slot.header_size == header_size)
        return false;
    std::int64_t length = strbank::os::current().length(slot.handle);
    slot.record_count =
        slot.record_length == 0
            ? 0
            : static_cast<std::int32_t>(std::max<std::int64_t>(length - slot.header_size, 0) /
                                        slot.record_length);
    return true;
}

}  // namespace strbank::store
