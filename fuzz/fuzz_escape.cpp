// Fuzzes the escape codec. Decoding goes into a heap buffer exactly as large
// as the source, so any byte written past what was read is an overrun that
// AddressSanitizer reports; printing and then decoding must give the bytes back.
// The table-driven quoting of whole records reads the input from a buffer of
// exactly its size and writes into one of exactly its bound, and must give
// what print_quoted gives, stopping at the first NUL as a record's text does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "escape/escape.h"
#include "escape/record_quote.h"
#include "support/property.h"

namespace {

using strbank::test::fail;

std::string printed(const char* text) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    if (!stream)
        fail("open_memstream failed");
    print_quoted(stream, text);
    std::fclose(stream);
    std::string out(data, size);
    std::free(data);
    return out;
}

void check_decode(const char* source, std::size_t length) {
    auto destination = std::make_unique<char[]>(length + 1);
    escape_decode(source, destination.get());
    if (std::strlen(destination.get()) > length)
        fail("decoded text longer than its source");
}

void check_round_trip(const char* text, std::size_t length) {
    std::string shown = printed(text);
    if (shown.size() < 2 || shown.front() != '"' || shown.back() != '"')
        fail("printed text not in double quotes");
    for (char c : shown)
        if (c < 0x20 || c > 0x7E)
            fail("printed text holds a byte that is not printable");
    std::string inner = shown.substr(1, shown.size() - 2);
    auto back = std::make_unique<char[]>(inner.size() + 1);
    escape_decode(inner.c_str(), back.get());
    if (std::strlen(back.get()) != length || std::memcmp(back.get(), text, length) != 0)
        fail("print then decode did not give the text back");
}

void check_quote_forms(const std::uint8_t* data, std::size_t size, const char* text) {
    static const strbank::escape::QuoteForms forms;
    auto input = std::make_unique<char[]>(size);
    std::memcpy(input.get(), data, size);
    const std::size_t room = strbank::escape::QuoteForms::max_quoted(size);
    auto out = std::make_unique<char[]>(room);
    std::size_t length = 0;
    char* end = forms.quote_text(out.get(), {input.get(), size}, length);
    if (length != std::strlen(text))
        fail("quote_text did not stop at the first NUL");
    if (std::string(out.get(), end) != printed(text))
        fail("quote_text differs from print_quoted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The codec works on NUL-terminated texts: the input up to its first NUL.
    auto source = std::make_unique<char[]>(size + 1);
    std::memcpy(source.get(), data, size);
    source[size] = '\0';
    std::size_t length = std::strlen(source.get());

    check_decode(source.get(), length);
    check_round_trip(source.get(), length);
    check_quote_forms(data, size, source.get());
    return 0;
}
