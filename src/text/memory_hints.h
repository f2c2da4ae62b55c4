// Hints to the system about big buffers: huge pages for one written once,
// and pages given back from one whose bytes are no longer needed. Advice
// only: where the system takes none, nothing else changes. Threads: any.
#pragma once

#include <cstddef>
#include <string>

namespace strbank::text {

// Asks the system to back the room reserved in text with huge pages, where
// it has them: a big buffer written once then costs a few page faults
// instead of one per 4 KiB. Call after reserve() and before filling it.
void prefer_huge_pages(std::string& text);
// Gives the system back the memory pages wholly inside [data, data + size),
// where it can take them: bytes no longer needed, in a buffer that stays
// allocated. They read as zeros afterwards, or as they were.
void give_back_pages(char* data, std::size_t size);

}  // namespace strbank::text
