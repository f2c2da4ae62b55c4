#include "text/snapshot.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <span>

#include "store/layout.h"

#include "text/commands.h"
#include "text/system_io.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace strbank::text {

namespace {

#ifndef _WIN32
constexpr std::size_t huge_page = std::size_t{2} << 20;
#endif

// Memory for size bytes, left as the system gives it. On Linux a block of
// a huge page or more is mapped on its own, aligned to one, and its whole
// huge pages are offered to the kernel as such; the rest keeps small pages,
// so the resident size stays the table's.
char* reserve(std::size_t size) {
#ifndef _WIN32
    if (size >= huge_page) {
        const std::size_t mapped = size + huge_page;
        void* p =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        auto* base = static_cast<char*>(p);
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        const std::size_t lead = (huge_page - address % huge_page) % huge_page;
        if (lead > 0)
            ::munmap(base, lead);
        if (mapped - lead > size)
            ::munmap(base + lead + size, mapped - lead - size);
#ifdef MADV_HUGEPAGE
        // Advice only: without it the pages are small, and nothing else changes.
        ::madvise(base + lead, size / huge_page * huge_page, MADV_HUGEPAGE);
#endif
        return base + lead;
    }
#endif
    return new char[size == 0 ? 1 : size];
}

}  // namespace

void ReleaseTableBytes::operator()(char* p) const noexcept {
#ifndef _WIN32
    if (size >= huge_page) {
        ::munmap(p, size);
        return;
    }
#endif
    delete[] p;
}

TableContents snapshot(const std::string& table) {
    TableFile file = hold_table(table, Hold::read, false);
    TableContents contents = file.read_all();
    file.close();
    return contents;
}

namespace {

// A table's bytes as read from a stream, laid out as the table file's open
// lays them out.
TableContents contents_of(const std::string& bytes) {
    const auto first = reinterpret_cast<const unsigned char*>(bytes.data());
    const store::FileLayout layout = store::layout_of(
        std::span<const unsigned char>(first, std::min<std::size_t>(bytes.size(), 3)));
    const auto size = static_cast<std::int64_t>(bytes.size());
    const auto records =
        static_cast<std::size_t>(store::record_count(layout, size) * layout.record_length);
    const auto partial = static_cast<std::size_t>(store::partial_bytes(layout, size));
    const auto header = static_cast<std::size_t>(std::min(layout.header_size, size));
    TableContents c;
    c.layout = layout.headed ? Layout::headed : Layout::plain;
    c.record_length = layout.record_length;
    c.records = bytes.substr(header, records);
    c.partial = bytes.substr(header + records, partial);
    return c;
}

// Nothing at all is what a failed command before the pipe leaves (git show
// of a name not in that revision): taken for an empty table, it would be
// exported as one, and imported back it would empty the table.
TableContents contents_of_input() {
    const std::string bytes = read_input("-");
    if (bytes.empty())
        throw Failure("standard input: empty; no table read");
    return contents_of(bytes);
}

}  // namespace

TableContents snapshot_or_input(const std::string& table) {
    return table == "-" ? contents_of_input() : snapshot(table);
}

TableBytes snapshot_bytes_or_input(const std::string& table) {
    if (table != "-")
        return snapshot_bytes(table);
    TableContents read = contents_of_input();
    const std::size_t size = read.records.size() + read.partial.size();
    TableBytes bytes;
    bytes.memory_ = std::unique_ptr<char, ReleaseTableBytes>(reserve(size), {size});
    std::copy(read.records.begin(), read.records.end(), bytes.memory_.get());
    std::copy(read.partial.begin(), read.partial.end(), bytes.memory_.get() + read.records.size());
    bytes.view_ = {
        read.layout, read.record_length, std::string_view(bytes.memory_.get(), read.records.size()),
        std::string_view(bytes.memory_.get() + read.records.size(), read.partial.size())};
    return bytes;
}

TableBytes snapshot_bytes(const std::string& table) {
    TableFile file = hold_table(table, Hold::read, false);
    TableBytes bytes = bytes_of(file);
    file.close();
    return bytes;
}

TableBytes bytes_of(TableFile& file) {
    const auto records = static_cast<std::size_t>(file.record_count() * file.record_length());
    const auto size = records + static_cast<std::size_t>(file.partial_bytes());
    TableBytes bytes;
    bytes.memory_ = std::unique_ptr<char, ReleaseTableBytes>(reserve(size), {size});
    file.read_all_into({bytes.memory_.get(), size});
    bytes.view_ = {file.layout(), file.record_length(),
                   std::string_view(bytes.memory_.get(), records),
                   std::string_view(bytes.memory_.get() + records, size - records)};
    return bytes;
}

}  // namespace strbank::text
