// Fuzzes the store: arbitrary table file bytes (headed or plain, record length
// 0, short and odd-length files), then an arbitrary sequence of operations on
// slots 0 to 7 and beyond, with the slot-0 cache, kept-open slots and files
// changed behind the store's back as another process would.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/table.h"
#include "support/no_wait_os.h"
#include "support/property.h"
#include "support/scratch_dir.h"

namespace {

using strbank::test::fail;
using strbank::test::write_file;

const std::string long_name(120, 'n');

// The pointers returned outlive the call: they are literals, null, or the text of a constant with
// static storage. t0 is returned for two of the eight values, so the table that always exists
// comes up more often.
const char* pick_name(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return "t0";
        case 1:
            return "t1";
        case 2:
            return "sub";  // a directory
        case 3:
            return "missing";
        case 4:
            return long_name.c_str();
        case 5:
            return "";
        case 6:
            return nullptr;
        default:
            return "t0";
    }
}

const char* pick_dir(FuzzedDataProvider& in) {
    // Static, so that the pointer returned below stays valid. With and without the final slash,
    // the same directory reaches the store in two spellings.
    static std::string with_slash = strbank::test::scratch_dir() + "/";
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return nullptr;
        case 1:
            return "";
        case 2:
            return strbank::test::scratch_dir().c_str();
        default:
            return with_slash.c_str();
    }
}

std::int16_t pick_slot(FuzzedDataProvider& in) {
    return in.ConsumeIntegralInRange<std::int16_t>(-9, 9);
}

// Mostly near the start of a table; now and then at the 16-bit limits or
// anywhere (rarely: far records make multi-megabyte files, and slow inputs).
std::int16_t pick_number(FuzzedDataProvider& in) {
    static const std::int16_t limits[] = {INT16_MIN, INT16_MIN + 1, -1,       0,
                                          1,         INT16_MAX - 1, INT16_MAX};
    switch (in.ConsumeIntegralInRange(0, 63)) {
        case 0:
            return in.ConsumeIntegral<std::int16_t>();
        case 1:
            // The range includes its upper end, hence the 1 taken off the array's size.
            return limits[in.ConsumeIntegralInRange<std::size_t>(0, std::size(limits) - 1)];
        default:
            return in.ConsumeIntegralInRange<std::int16_t>(-2, 40);
    }
}

bool valid_slot(int slot) {
    return slot >= 0 && slot < table_slot_count;
}

// Holds the rules for a text read from any slot. The slot is checked before table_slots is indexed
// with it, because pick_slot also gives numbers outside the array.
void check_text(std::int16_t slot, const char* text) {
    if (!text)
        fail("a read returned a null pointer");
    std::size_t length = std::strlen(text);
    if (!valid_slot(slot)) {
        // Compares addresses, not characters: a different empty string would fail here.
        if (text != table_empty_text)
            fail("a read of a bad slot did not return the empty text");
        return;
    }
    if (length > 255)
        fail("a read returned more than 255 bytes");
    if (length > static_cast<std::size_t>(table_slots[slot].record_length) && length != 0)
        fail("a read returned more bytes than a record holds");
}

// Looks for any open handle, not for one on the same file, so table_write's read-back check is
// skipped more often than strictly needed but does not report a mere sharing conflict.
bool other_slot_holds_a_file(int slot) {
    for (int s = 0; s < table_slot_count; ++s)
        if (s != slot && table_slots[s].handle != 0)
            return true;
    return false;
}

// The slot-0 cache may hold texts older than the file only once the file was
// changed behind the store's back; until then every read of slot 0, served
// from the cache or not, must give the file's own text.
bool cache_may_be_stale = false;

// Reads the record straight from the file, past the store and its cache, to have something
// independent to compare with. The caller must make sure that record_length is above 0, since it
// sizes the buffer.
std::string file_text(std::int16_t number) {
    const table_slot& slot = table_slots[0];
    // The index is cut to 16 bits: number 1 gives 0, 0 gives -1, and -32768 gives 32767, the index
    // of record 32768.
    auto index = static_cast<std::int16_t>(static_cast<std::uint16_t>(number) - 1u);
    std::ifstream file(slot.path, std::ios::binary);
    // The offset is worked out in 64 bits. With a header of 3 bytes and records of 10, number 4
    // has index 3 and starts at byte 33.
    file.seekg(slot.header_size + std::int64_t{index} * slot.record_length);
    std::string bytes(static_cast<std::size_t>(slot.record_length), '\0');
    file.read(bytes.data(), slot.record_length);
    // A record cut off by the end of the file sets the stream's fail state, and gcount then tells
    // how many bytes did arrive. After a failed seek it is 0, so the text is empty.
    bytes.resize(file ? bytes.size() : static_cast<std::size_t>(file.gcount()));
    return bytes.substr(0, bytes.find('\0'));
}

void check_main_read(std::int16_t number, const char* text) {
    check_text(0, text);
    // The address of table_empty_text means that the store gave no record's text, so there is
    // nothing to compare. An empty record returned at another address still goes on to the
    // comparison.
    if (text == table_empty_text || cache_may_be_stale || table_slots[0].record_length <= 0)
        return;
    if (file_text(number) != text)
        fail("a read of slot 0 differs from the file");
}

// Slots, cache and files would otherwise carry over into the next input. The files are closed
// before the directory is emptied, and the flag goes back to false with the slots.
void reset_store() {
    cache_may_be_stale = false;
    table_close_all();
    for (std::int16_t s = 0; s < table_slot_count; ++s) table_open(s, nullptr, nullptr, 0);
    strbank::test::empty_scratch_dir();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static strbank::test::NoWaitOs fast;
    strbank::os::install(&fast);
    strbank::test::scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    reset_store();
    write_file("t0", in.ConsumeRandomLengthString(2048));
    if (in.ConsumeBool())
        write_file("t1", in.ConsumeRandomLengthString(600));
    std::filesystem::create_directory("sub");

    for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) {
        switch (in.ConsumeIntegralInRange(0, 10)) {
            case 0: {
                std::int16_t slot = pick_slot(in);
                const char* dir = pick_dir(in);
                const char* name = pick_name(in);
                std::int16_t create = in.ConsumeBool() ? 1 : 0;
                int result = table_open(slot, dir, name, create);
                if (result != 0 && result != -1)
                    fail("table_open returned neither 0 nor -1");
                if (result == 0 && slot == 0 && name)
                    cache_may_be_stale = false;  // bound anew: the cache starts empty
                break;
            }
            case 1: {
                std::int16_t slot = pick_slot(in);
                std::int16_t number = pick_number(in);
                const char* text = table_read(slot, number);
                if (slot == 0)
                    check_main_read(number, text);
                else
                    check_text(slot, text);
                break;
            }
            case 2: {
                std::int16_t slot = pick_slot(in);
                std::int16_t number = pick_number(in);
                std::string text = in.ConsumeRandomLengthString(300);
                int result = table_write(slot, number, text.c_str());
                if (result != 0 && result != -1)
                    fail("table_write returned neither 0 nor -1");
                if (result != 0)
                    break;
                cache_may_be_stale = false;  // every write empties the cache
                // Number -32768 is record 32768 (the index wraps in 16 bits).
                if (!valid_slot(slot) || (number < 1 && number != INT16_MIN))
                    fail("table_write succeeded on a bad slot or number");
                // What was written must read back, cut to the record length, unless
                // another slot holds the file and the read cannot open it.
                if (other_slot_holds_a_file(slot))
                    break;
                std::int32_t record_length = table_slots[slot].record_length;
                if (record_length <= 0)
                    fail("table_write succeeded with no record length");
                std::size_t keep = std::strlen(text.c_str());
                if (keep > static_cast<std::size_t>(record_length - 1))
                    keep = static_cast<std::size_t>(record_length - 1);
                const char* back = table_read(slot, number);
                check_text(slot, back);
                if (std::strlen(back) != keep || std::memcmp(back, text.data(), keep) != 0)
                    fail("a written record did not read back");
                break;
            }
            case 3: {
                std::int16_t slot = pick_slot(in);
                check_text(slot, table_random(slot));
                break;
            }
            case 4: {
                std::int16_t slot = pick_slot(in);
                std::int16_t num = in.ConsumeIntegralInRange(0, 7) == 0
                                       ? in.ConsumeIntegral<std::int16_t>()
                                       : in.ConsumeIntegralInRange<std::int16_t>(-1, 20);
                int result = table_append_blank(slot, num);
                if (result != 0 && result != -1)
                    fail("table_append_blank returned neither 0 nor -1");
                if (result == 0 && !valid_slot(slot))
                    fail("table_append_blank succeeded on a bad slot");
                if (result == 0)
                    cache_may_be_stale = false;
                break;
            }
            case 5: {
                std::int16_t slot = pick_slot(in);
                std::int16_t count = table_count(slot);
                if (!valid_slot(slot) && count != 0)
                    fail("table_count of a bad slot is not 0");
                break;
            }
            case 6:
                table_close_all();
                break;
            case 7:  // another process rewrites, shortens or extends a table
                write_file(in.ConsumeBool() ? "t0" : "t1", in.ConsumeRandomLengthString(1024));
                cache_may_be_stale = true;
                break;
            case 9: {  // a run of reads of slot 0, enough to wrap the cache's ring
                std::int16_t first = pick_number(in);
                for (int n = in.ConsumeIntegralInRange(1, 300); n > 0; --n) {
                    auto number = static_cast<std::int16_t>(static_cast<std::uint16_t>(first) +
                                                            static_cast<std::uint16_t>(n % 40));
                    check_main_read(number, table_read_main(number));
                }
                break;
            }
            case 8: {
                std::int16_t percent = cache_hit_percent();
                if (percent < 0 || percent > 100)
                    fail("cache_hit_percent out of 0 to 100");
                break;
            }
            default: {
                std::int16_t number = pick_number(in);
                check_main_read(number, table_read_main(number));
                break;
            }
        }
    }
    return 0;
}
