// Record operations: read, write, append blank records, random pick.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "share/last_error.h"
#include "share/os.h"
#include "share/share.h"
#include "store/cache.h"
#include "store/layout.h"
#include "store/random.h"
#include "store/slot.h"
#include "store/table.h"

unsigned char record_buffer[table_record_length_max + 1];
const char table_empty_text[] = "";

void strbank::store::file_failed(std::int64_t result) {
    strbank::share::set_last_error(strbank::share::system_error(result < 0 ? errno : 0),
                                   STRBANK_STEP_FILE);
}

namespace {

using strbank::share::set_last_error;
using strbank::store::file_failed;
using strbank::store::max_records;
using strbank::store::record_offset;
using strbank::store::release_unless_kept;

void bad_argument() {
    set_last_error(EINVAL, STRBANK_STEP_NONE);
}
void no_text_in_records() {
    set_last_error(STRBANK_NOT_A_TABLE, STRBANK_STEP_FILE);
}

// Blank records go out in batches of whole records from this many zeros;
// fewer, larger writes extend a file faster. Never written, so the block
// stays in zero-filled storage: it adds nothing to the program file and, only
// ever read, no resident memory. Each of its pages still costs a fault on
// first use, so past about 512 KiB a fresh process loses more to faults than
// it saves in calls.
constexpr std::size_t blank_batch_bytes = 512 * 1024;
unsigned char blank_batch[blank_batch_bytes];

// Opens the slot's file for a write; false, with the file let go, when there
// is none or its records have length 0 and so hold nothing.
bool attach_for_writing(table_slot& slot) {
    if (table_attach(slot) == 0)
        return false;
    if (slot.record_length == 0) {
        no_text_in_records();
        table_release(slot);
        return false;
    }
    return true;
}

// Below this many bytes of blank records, one write is cheaper than
// reserving space and setting the length (two calls).
constexpr std::int64_t reserve_from_bytes = 64 * 1024;

// Blank records at the end of the file, where the system can reserve zeroed
// space: a partial record there is written over with zeros, as the writes
// would, then the space is reserved and the length set in one step, so the
// file only ever grows by whole records and a kill between the steps leaves
// the table as it was. False, with the file's length as it was, when the
// system cannot; the caller then writes the zeros.
bool reserve_blank_records(const table_slot& slot, std::int32_t first, std::int32_t count) {
    auto& os = strbank::os::current();
    const std::int64_t offset = record_offset(slot, first);
    const std::int64_t bytes = std::int64_t{count} * slot.record_length;
    if (bytes < reserve_from_bytes)
        return false;
    // Asked afresh: the length set below must cut nothing off.
    const std::int64_t length = os.length(slot.handle);
    if (length < 0 || length - offset >= slot.record_length)
        return false;
    if (length > offset) {
        const auto partial = static_cast<std::size_t>(length - offset);
        if (os.write_at(slot.handle, blank_batch, partial, offset) !=
            static_cast<std::int64_t>(partial))
            return false;
    }
    return os.allocate(slot.handle, offset, bytes) == 0 &&
           os.resize(slot.handle, offset + bytes) == 0;
}

// Writes count blank records from record index first, the last records of
// the file. Returns how many complete records reached the file (count when
// every write succeeded).
std::int32_t write_blank_records(const table_slot& slot, std::int32_t first, std::int32_t count) {
    if (reserve_blank_records(slot, first, count))
        return count;
    auto& os = strbank::os::current();
    const std::int32_t per_batch =
        static_cast<std::int32_t>(blank_batch_bytes) / slot.record_length;
    std::int32_t done = 0;
    while (done < count) {
        std::int32_t records = std::min(per_batch, count - done);
        auto bytes =
            static_cast<std::size_t>(records) * static_cast<std::size_t>(slot.record_length);
        std::int64_t written =
            os.write_at(slot.handle, blank_batch, bytes, record_offset(slot, first + done));
        if (written != static_cast<std::int64_t>(bytes)) {
            file_failed(written);
            return done + static_cast<std::int32_t>(std::max<std::int64_t>(written, 0) /
                                                    slot.record_length);
        }
        done += records;
    }
    return done;
}

// Zeroes the bytes of a partial record after the last whole one, where an
// append leaves a hole for the records before its own. The length is asked
// afresh: another program may have changed it since the count. False, with
// the error recorded, when the zeros could not be written.
bool zero_partial_record(const table_slot& slot) {
    auto& os = strbank::os::current();
    const std::int64_t offset = record_offset(slot, slot.record_count);
    const std::int64_t length = os.length(slot.handle);
    if (length < 0) {
        file_failed(length);
        return false;
    }
    // Past a whole record the count is older than the file: what is there
    // now is another writer's record, not a partial one to clear.
    if (length <= offset || length - offset >= slot.record_length)
        return true;
    const auto partial = static_cast<std::size_t>(length - offset);
    const std::int64_t written = os.write_at(slot.handle, blank_batch, partial, offset);
    if (written == static_cast<std::int64_t>(partial))
        return true;
    file_failed(written);
    return false;
}

// Counts the complete records of the open file; false when its length is
// unknown or the count does not fit.
bool recount(table_slot& slot) {
    std::int64_t length = strbank::os::current().length(slot.handle);
    if (length < 0) {
        file_failed(length);
        return false;
    }
    return strbank::store::count_records(slot, length);
}

// The file's end before an append: the bytes of a partial record after the
// last whole one, which the append writes over, are kept so that a
// take-back leaves the file exactly as it was.
struct Tail {
    std::int64_t offset = 0;  // where the first appended record goes
    std::int64_t length = 0;  // the file's length before the append
    std::array<unsigned char, sizeof record_buffer> bytes{};
    bool saved = true;
};

Tail save_tail(const table_slot& slot) {
    Tail tail;
    tail.offset = record_offset(slot, slot.record_count);
    tail.length = std::max(strbank::store::slot_state(slot).length, tail.offset);
    const std::int64_t size = tail.length - tail.offset;
    if (size > static_cast<std::int64_t>(tail.bytes.size()))
        tail.saved = false;
    else if (size > 0)
        tail.saved =
            strbank::os::current().read_at(slot.handle, tail.bytes.data(),
                                           static_cast<std::size_t>(size), tail.offset) == size;
    return tail;
}

// Takes back what a failed append left after the records the table held
// before it, restoring a partial record it wrote over; the file is never cut
// below the length it had (unless that tail could not be read first).
void take_back_append(table_slot& slot, std::int32_t count_before, const Tail& tail) {
    auto& os = strbank::os::current();
    if (os.resize(slot.handle, tail.saved ? tail.length : tail.offset) == 0 && tail.saved &&
        tail.length > tail.offset) {
        os.write_at(slot.handle, tail.bytes.data(),
                    static_cast<std::size_t>(tail.length - tail.offset), tail.offset);
    }
    slot.record_count = count_before;
}

}  // namespace

const char* table_read(std::int16_t slot, std::int16_t number) {
    strbank::share::clear_last_error();
    table_slot* s = strbank::store::slot_at(slot);
    std::int16_t index = strbank::store::record_index(number);
    if (s == nullptr || index < 0) {
        bad_argument();
        return table_empty_text;
    }
    if (index >= s->record_count) {
        set_last_error(STRBANK_NO_RECORD, STRBANK_STEP_FILE);
        return table_empty_text;
    }

    const bool cached = slot == 0 && lookup_cache != nullptr;
    strbank::store::CacheProbe probe;
    if (cached) {
        probe = strbank::store::cache_lookup(index);
        if (probe.text != nullptr)
            return probe.text;
    }

    if (table_attach(*s) == 0)
        return table_empty_text;
    if (s->record_length == 0) {
        no_text_in_records();
        release_unless_kept(*s);
        return table_empty_text;
    }
    const char* text = strbank::store::read_attached(*s, index);
    if (text == nullptr)
        return table_empty_text;
    if (cached)
        text = strbank::store::cache_fill(index, text, probe);
    return text;
}

const char* table_read_main(std::int16_t number) {
    return table_read(0, number);
}

int table_write(std::int16_t slot, std::int16_t number, const char* text) {
    strbank::share::clear_last_error();
    table_slot* s = strbank::store::slot_at(slot);
    std::int16_t index = strbank::store::record_index(number);
    if (s == nullptr || index < 0) {
        bad_argument();
        return -1;
    }
    if (!attach_for_writing(*s))
        return -1;
    std::size_t length = 0;
    if (text != nullptr) {
        const auto limit =
            static_cast<std::size_t>(strbank::store::text_capacity(s->record_length));
        while (length < limit && text[length] != '\0') ++length;
    }
    return strbank::store::write_attached(*s, index, {text, length});
}

int table_append_blank(std::int16_t slot, std::int16_t num) {
    strbank::share::clear_last_error();
    table_slot* s = strbank::store::slot_at(slot);
    if (s == nullptr || num < 1) {
        bad_argument();
        return -1;
    }
    const bool was_open = s->handle != 0;
    if (!attach_for_writing(*s))
        return -1;
    // The blanks follow the last record the file holds now. An attach that
    // opened the file has just counted it; a slot kept open is counted here.
    if (was_open && !recount(*s)) {
        table_release(*s);
        return -1;
    }
    if (std::int64_t{s->record_count} + num > max_records) {
        set_last_error(STRBANK_TOO_MANY_RECORDS, STRBANK_STEP_FILE);
        table_release(*s);
        return -1;
    }
    const std::int32_t count_before = s->record_count;
    strbank::store::slot_state(*s).wrote = true;
    const Tail tail = save_tail(*s);
    const bool ok = write_blank_records(*s, count_before, num) == num;
    if (ok)
        s->record_count += num;
    else
        take_back_append(*s, count_before, tail);
    strbank::store::cache_empty();
    const bool closed = strbank::store::release_checked(*s);
    return ok && closed ? 0 : -1;
}

namespace strbank::store {

const char* read_attached(table_slot& slot, std::int16_t index) {
    std::int64_t got = os::current().read_at(slot.handle, record_buffer,
                                             static_cast<std::size_t>(slot.record_length),
                                             record_offset(slot, index));
    if (got <= 0) {
        // Nothing left of the record: another program has cut the file short.
        if (got == 0)
            set_last_error(STRBANK_NO_RECORD, STRBANK_STEP_FILE);
        else
            file_failed(got);
        release_unless_kept(slot);
        return nullptr;
    }
    // Only the bytes this read delivered count: a file shortened by another
    // process must not leave an older record's tail in the text.
    record_buffer[got] = 0;
    release_unless_kept(slot);
    return reinterpret_cast<const char*>(record_buffer);
}

int write_attached(table_slot& slot, std::int16_t index, std::string_view text) {
    // The text may be one this store returned, lying in record_buffer or the
    // cache; take it before either is touched.
    std::array<unsigned char, sizeof record_buffer> copy{};
    const std::size_t length =
        std::min(text.size(), static_cast<std::size_t>(text_capacity(slot.record_length)));
    // The first two bytes alone tell the layouts apart: such a record would
    // turn the plain table into a headed one, and its records into others.
    if (index == 0 && slot.header_size == 0 && begins_as_headed(text.substr(0, length))) {
        // In the words strbank-text's set and import give it.
        set_last_error(STRBANK_READS_AS_HEADED, STRBANK_STEP_FILE,
                       "record 1 of a plain table cannot start with the bytes FF FF: the table "
                       "would be read as a headed one");
        table_release(slot);
        return -1;
    }
    if (length > 0)
        std::memcpy(copy.data(), text.data(), length);

    const std::int32_t count_before = slot.record_count;
    slot_state(slot).wrote = true;
    const Tail tail = index >= count_before ? save_tail(slot) : Tail{};
    // A record beyond the count is written at its own offset and nothing
    // after it: the records between are a hole that reads as blank, so a
    // kill leaves the old count or the new one with its record, never blank
    // records alone. Only a partial record there is zeroed first, as part of
    // the first blank record.
    const bool ok = index <= count_before || zero_partial_record(slot);
    bool written_whole = false;
    if (ok) {
        std::memset(record_buffer, 0, sizeof record_buffer);
        std::memcpy(record_buffer, copy.data(), length);
        auto bytes = static_cast<std::size_t>(slot.record_length);
        const std::int64_t written =
            os::current().write_at(slot.handle, record_buffer, bytes, record_offset(slot, index));
        written_whole = written == static_cast<std::int64_t>(bytes);
        if (!written_whole)
            file_failed(written);
        if (written_whole && index >= slot.record_count)
            slot.record_count = index + 1;
    }
    if (!written_whole && index >= count_before)
        take_back_append(slot, count_before, tail);
    // Whatever reached the file, cached texts may no longer match it.
    cache_empty();
    const bool closed = release_checked(slot);
    return written_whole && closed ? 0 : -1;
}

}  // namespace strbank::store

namespace {

// The pick itself; may return with the file still open.
const char* pick_random(table_slot& slot, std::int16_t number_of_slot, bool was_open) {
    // A record length of 0 leaves nothing to pick and nothing to divide by.
    if (slot.record_length == 0) {
        no_text_in_records();
        return table_empty_text;
    }
    // The pick is among the records the file holds now (an attach that
    // opened it has counted them already).
    if (was_open && !recount(slot))
        return table_empty_text;
    // The pick is among the records that 16-bit numbers address. Below
    // max_records this is the count itself; a full table's count would read
    // as negative in 16 bits and pick nothing.
    const std::int32_t count = std::min(slot.record_count, std::int32_t{max_records});
    std::int32_t r = strbank::store::random_next();
    std::int32_t number = (r * count) / strbank::store::random_range + 1;
    return table_read(number_of_slot,
                      static_cast<std::int16_t>(static_cast<std::uint16_t>(number & 0xFFFF)));
}

}  // namespace

const char* table_random(std::int16_t slot) {
    strbank::share::clear_last_error();
    table_slot* s = strbank::store::slot_at(slot);
    if (s == nullptr) {
        bad_argument();
        return table_empty_text;
    }
    const bool was_open = s->handle != 0;
    if (table_attach(*s) == 0)
        return table_empty_text;
    const char* text = pick_random(*s, slot, was_open);
    // A read that returns early (empty table, cache hit) does not close what
    // this attach opened; left open, it would lock every other program out.
    release_unless_kept(*s);
    return text;
}
