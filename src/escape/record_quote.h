// The escape notation for whole records: the same quoted form as
// print_quoted and the same decoding rules as escape_decode, but aware of
// length, so a NUL byte is a byte like any other (shown as \x00) and the
// decoder stops at the closing quote instead of at a NUL.
//
// Errors: decode_quoted reports the offset of what it could not read and a
// short reason; it never throws. Threads: no state. Internal to the
// library (not exported): strbank-text and the whole-table code use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace strbank::escape {

// Appends bytes to out in double quotes, escaped as print_quoted escapes them.
// high, when not empty, holds 128 forms for the bytes 0x80 to 0xFF; a byte
// whose form is empty is escaped as usual.
void append_quoted(std::string& out, std::string_view bytes,
                   std::span<const std::string> high = {});

// The same where a character from 0x80 up may be several bytes (UTF-8): at
// each byte from 0x80 up, shown(the bytes from there) says how many bytes
// form a character written as it is; 0 escapes that byte as usual.
using ShownLength = std::size_t (*)(std::string_view bytes);
void append_quoted(std::string& out, std::string_view bytes, ShownLength shown);
// The quoted form of every byte worked out once, for writers of many texts:
// append_quoted asks the rules byte by byte, which made them the bulk of an
// export. Each form is copied as one 4-byte word, and runs of bytes that
// stand for themselves are copied a word at a time.
class QuoteForms {
  public:
    // high as for append_quoted; a form longer than 4 bytes (more than one
    // character) throws std::invalid_argument.
    explicit QuoteForms(std::span<const std::string> high = {});

    // The most that quote() writes for n bytes.
    static constexpr std::size_t max_quoted(std::size_t n) { return 4 * n + 2; }
    // Writes bytes in double quotes at out, which has room for
    // max_quoted(bytes.size()) bytes; returns the end of what it wrote.
    char* quote(char* out, std::string_view bytes) const;
    // The same for the text of a record: its bytes up to the first NUL, or
    // all of them when there is none; length is set to how many that is.
    char* quote_text(char* out, std::string_view record, std::size_t& length) const;

  private:
    template <bool to_nul>
    char* quote_up_to(char* out, std::string_view bytes, std::size_t& quoted) const;

    std::array<std::uint32_t, 256> forms_{};  // the bytes of each form, in memory order
    std::array<std::uint8_t, 256> lengths_{};
};

// Called with each run of unescaped bytes from 0x80 up, the run alone: it
// appends what the run stands for to out and returns a negative number, or
// returns the offset within the run of the first byte it cannot take
// (decode_quoted adds where the run begins to give error_at in the text).
using HighRun = std::function<std::ptrdiff_t(std::string_view run, std::string& out)>;

struct Decoded {
    std::size_t end = 0;       // offset just after the closing quote
    std::size_t error_at = 0;  // offset of the fault when error is set
    const char* error = nullptr;
    // Where the escape (or raw byte) begins that gave the first NUL byte this
    // call appended; npos when none did. A caller pointing at a NUL inside a
    // text needs it, and finding it again by decoding prefixes is quadratic.
    std::size_t nul_at = std::string_view::npos;
};

// Decodes the quoted text that starts at text[start] (a double quote) and
// appends its bytes to out. Without high, unescaped bytes are kept as they are.
Decoded decode_quoted(std::string_view text, std::size_t start, std::string& out,
                      const HighRun& high = {});

}  // namespace strbank::escape
