// One record by path: the slot store's own read, write and conditional
// write, made on the path slot (store/slot.h), whose path may be of any
// length and whose open waits as the caller chose.
#include "store/record_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "share/last_error.h"
#include "store/layout.h"
#include "store/slot.h"
#include "store/table.h"
#include "store/write_if.h"

namespace {

using strbank::share::set_last_error;
namespace store = strbank::store;

// The path slot bound to path for one call, and cleared again whatever the
// call's way out.
class PathBinding {
  public:
    PathBinding(const char* path, bool writes, int wait_ms) : slot_(store::path_slot()) {
        slot_ = table_slot{};
        store::SlotState& state = store::slot_state(slot_);
        state = {};
        state.long_path = path;
        if (wait_ms >= 0)
            state.wait = std::chrono::milliseconds(wait_ms);
        // A writer's slot opens read/write in deny-all, as strbank -M does.
        slot_.create = writes ? 1 : 0;
        // Its opens may not create, so the kernel's own check of a table
        // another user left in a sticky directory is asked for.
        state.ask_protected = writes;
    }
    ~PathBinding() {
        table_release(slot_);
        slot_ = table_slot{};
        store::slot_state(slot_) = {};
    }
    PathBinding(const PathBinding&) = delete;
    PathBinding& operator=(const PathBinding&) = delete;
    table_slot& slot() { return slot_; }

  private:
    table_slot& slot_;
};

// The record index for a number of 1 to table_records_max, or -1.
std::int16_t index_of(std::int32_t number) {
    return number >= 1 && number <= table_records_max ? static_cast<std::int16_t>(number - 1)
                                                      : std::int16_t{-1};
}

// Why a set without a condition is refused on records of record_length
// bytes of which the file holds count, or 0.
int refusal(std::int32_t record_length, std::int32_t count, std::int16_t index,
            std::string_view text, unsigned flags) {
    if (record_length == 0)
        return STRBANK_NOT_A_TABLE;
    if ((flags & STRBANK_SET_TRUNCATE) == 0 &&
        text.size() > static_cast<std::size_t>(store::text_capacity(record_length)))
        return STRBANK_TEXT_TOO_LONG;
    if ((flags & STRBANK_SET_NO_APPEND) != 0 && index >= count)
        return STRBANK_NO_RECORD;
    return 0;
}

// A set without a condition: the text checked against the record length
// and the number against the count, under the open that writes.
int set_unconditionally(table_slot& slot, std::int16_t index, std::string_view text,
                        unsigned flags) {
    // An empty file gets the header of a new table, as strbank's own bind
    // gives it. A missing one is made only when asked, and only for a set
    // that a new table takes: a refused set leaves no table behind.
    store::slot_state(slot).never_make = true;
    if (table_attach(slot) == 0) {
        if ((flags & STRBANK_SET_CREATE) == 0 || strbank_last_error() != ENOENT ||
            strbank_last_error_step() != STRBANK_STEP_OPEN)
            return -1;
        if (const int error = refusal(store::new_table_record_length, 0, index, text, flags)) {
            set_last_error(error, STRBANK_STEP_FILE);
            return -1;
        }
        strbank::share::clear_last_error();
        store::slot_state(slot).never_make = false;
        if (table_attach(slot) == 0)
            return -1;
    }
    if (const int error = refusal(slot.record_length, slot.record_count, index, text, flags)) {
        set_last_error(error, STRBANK_STEP_FILE);
        table_release(slot);
        return -1;
    }
    return store::write_attached(slot, index, text);
}

}  // namespace

int strbank_get_record(const char* path, std::int32_t number, int wait_ms, unsigned char* buffer,
                       std::size_t* length) {
    strbank::share::clear_last_error();
    if (length != nullptr)
        *length = 0;
    const std::int16_t index = index_of(number);
    if (path == nullptr || buffer == nullptr || length == nullptr || index < 0) {
        set_last_error(EINVAL, STRBANK_STEP_NONE);
        return -1;
    }
    PathBinding binding(path, false, wait_ms);
    std::vector<unsigned char> record;
    if (store::read_whole_record(binding.slot(), index, record) != 0)
        return -1;
    const std::string_view text = store::text_of(record);
    std::memcpy(buffer, text.data(), text.size());
    *length = text.size();
    return 0;
}

int strbank_set_record(const char* path, std::int32_t number, const unsigned char* text,
                       std::size_t length, const unsigned char* expect, std::size_t expect_length,
                       unsigned flags, int wait_ms) {
    strbank::share::clear_last_error();
    const std::int16_t index = index_of(number);
    constexpr unsigned known_flags =
        STRBANK_SET_TRUNCATE | STRBANK_SET_NO_APPEND | STRBANK_SET_CREATE;
    if (path == nullptr || (text == nullptr && length > 0) ||
        (expect == nullptr && expect_length > 0) || index < 0 || (flags & ~known_flags) != 0) {
        set_last_error(EINVAL, STRBANK_STEP_NONE);
        return -1;
    }
    const std::string_view wanted =
        text == nullptr ? std::string_view() : store::text_of({text, length});
    PathBinding binding(path, true, wait_ms);
    if (expect == nullptr)
        return set_unconditionally(binding.slot(), index, wanted, flags);

    const store::ExpectedRecord expected = store::expect_text(
        expect_length == 0 ? std::string_view() : store::text_of({expect, expect_length}));
    const auto too_long =
        (flags & STRBANK_SET_TRUNCATE) != 0 ? store::TooLong::cut : store::TooLong::refuse;
    switch (store::write_if_on(binding.slot(), index, expected, wanted, too_long)) {
        case 0:
            return 0;
        case store::write_if_changed:
            return STRBANK_SET_CHANGED;
        case store::write_if_gone:
            set_last_error(STRBANK_NO_RECORD, STRBANK_STEP_FILE);
            return -1;
        case store::write_if_too_long:
            set_last_error(STRBANK_TEXT_TOO_LONG, STRBANK_STEP_FILE);
            return -1;
        default:
            return -1;
    }
}
