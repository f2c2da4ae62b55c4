// The conditional write: a record compared and written under one open.
#include "store/write_if.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "share/last_error.h"
#include "share/os.h"
#include "store/layout.h"
#include "store/slot.h"
#include "store/table.h"

namespace strbank::store {
namespace {

// The call's slot and record index, or null (with the error recorded) for a
// slot or number that is none.
table_slot* bound_slot(std::int16_t slot, std::int16_t index) {
    share::clear_last_error();
    table_slot* s = slot_at(slot);
    if (s == nullptr || index < 0) {
        share::set_last_error(EINVAL, STRBANK_STEP_NONE);
        return nullptr;
    }
    return s;
}

// Reads record index whole into bytes (record_length of them); false when
// the read delivers fewer.
bool read_whole(const table_slot& slot, std::int32_t index, std::span<unsigned char> bytes) {
    const std::int64_t got =
        os::current().read_at(slot.handle, bytes.data(), bytes.size(), record_offset(slot, index));
    if (got == static_cast<std::int64_t>(bytes.size()))
        return true;
    file_failed(got);
    return false;
}

}  // namespace

ExpectedRecord expect_whole(std::span<const unsigned char> record) {
    return {.text = std::string(text_of(record)), .whole = {record.begin(), record.end()}};
}

ExpectedRecord expect_text(std::string_view text) {
    return {.text = std::string(text.substr(0, text.find('\0'))), .whole = {}};
}

int read_whole_record(table_slot& slot, std::int16_t index, std::vector<unsigned char>& record) {
    record.clear();
    if (attach_existing(slot) == 0)
        return -1;
    if (index >= slot.record_count || slot.record_length == 0) {
        share::set_last_error(slot.record_length == 0 ? STRBANK_NOT_A_TABLE : STRBANK_NO_RECORD,
                              STRBANK_STEP_FILE);
        release_unless_kept(slot);
        return -1;
    }
    record.resize(static_cast<std::size_t>(slot.record_length));
    const std::int64_t got = os::current().read_at(slot.handle, record.data(), record.size(),
                                                   record_offset(slot, index));
    if (got <= 0) {
        if (got == 0)
            share::set_last_error(STRBANK_NO_RECORD, STRBANK_STEP_FILE);
        else
            file_failed(got);
    }
    release_unless_kept(slot);
    if (got <= 0) {
        record.clear();
        return -1;
    }
    record.resize(static_cast<std::size_t>(got));
    return 0;
}

int write_if_on(table_slot& slot, std::int16_t index, const ExpectedRecord& expected,
                std::string_view text, TooLong too_long) {
    if (attach_existing(slot) == 0)
        return -1;
    // From here to the write the file stays open in the slot's mode: what is
    // compared is what gets written over.
    if (index >= slot.record_count || slot.record_length == 0) {
        release_unless_kept(slot);
        return write_if_gone;
    }
    std::array<unsigned char, sizeof record_buffer> now{};
    const auto now_bytes = std::span(now).first(static_cast<std::size_t>(slot.record_length));
    if (!read_whole(slot, index, now_bytes)) {
        release_unless_kept(slot);
        return -1;
    }
    const bool same = expected.whole.size() == now_bytes.size()
                          ? std::equal(now_bytes.begin(), now_bytes.end(), expected.whole.begin())
                          : text_of(now_bytes) == expected.text;
    if (!same) {
        release_unless_kept(slot);
        return write_if_changed;
    }
    // What was confirmed is written whole or not at all, unless the caller
    // asked for a cut.
    const std::string_view whole_text = text.substr(0, text.find('\0'));
    if (too_long == TooLong::refuse &&
        whole_text.size() > static_cast<std::size_t>(text_capacity(slot.record_length))) {
        release_unless_kept(slot);
        return write_if_too_long;
    }
    // The write is made under this same open (the record exists: nothing is
    // appended), and then the file is let go.
    return write_attached(slot, index, whole_text);
}

int read_record(std::int16_t slot, std::int16_t number, std::vector<unsigned char>& record) {
    record.clear();
    const std::int16_t index = record_index(number);
    table_slot* s = bound_slot(slot, index);
    return s == nullptr ? -1 : read_whole_record(*s, index, record);
}

int table_write_if(std::int16_t slot, std::int16_t number, const ExpectedRecord& expected,
                   std::string_view text) {
    const std::int16_t index = record_index(number);
    table_slot* s = bound_slot(slot, index);
    return s == nullptr ? -1 : write_if_on(*s, index, expected, text, TooLong::refuse);
}

}  // namespace strbank::store
