// Single-byte DOS and Windows code pages, converted by the system (iconv on
// POSIX, the Windows code-page API on Windows), never by tables of our own.
//
// A code page is asked once per byte from 0x80 up when it is looked up; the
// answers are kept, so converting texts costs no system call. A byte counts
// as a character only when the system gives one code point for it that is
// not a control or private-use character, and gives the same byte back for
// that code point (Windows without best fit, with the default-character
// check). Every other byte is undefined here, on every platform alike, so
// texts round-trip exactly.
//
// Errors: lookup gives nullopt for a name outside the list or one that the
// system cannot convert; conversions report the offset of the first byte or
// character that does not fit. Threads: a CodePage is immutable after find()
// and may be shared.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strbank::codepage {

// The supported code pages, in the order --list-code-pages shows them.
std::span<const std::string_view> code_page_names();

class CodePage {
  public:
    // "CP850", "cp850" or "850"; nullopt when not one of code_page_names().
    static std::optional<CodePage> find(std::string_view name);

    // The canonical name, such as "CP850".
    const std::string& name() const { return name_; }

    // The UTF-8 form of byte b (0x80 to 0xFF); empty when b is undefined.
    std::string_view utf8_of(unsigned char b) const { return high_[b - 0x80u]; }
    // The same for all 128 bytes, in order, as the quoted form takes them.
    std::span<const std::string> high_forms() const { return high_; }
    // The byte of one character given by its code point; nullopt when the
    // code page cannot hold it (bytes below 0x80 are ASCII and not asked here).
    std::optional<unsigned char> byte_of(char32_t code_point) const;

    // Converts bytes to UTF-8. On a byte the code page leaves undefined,
    // returns its offset in bytes and the text converted before it.
    struct Result {
        std::string text;
        std::optional<std::size_t>
            unfit;  // offset of the first byte or character that does not fit
    };
    Result to_utf8(std::string_view bytes) const;
    // Converts UTF-8 to bytes. On a character the code page cannot hold, or
    // malformed UTF-8, returns the character's offset in the input.
    Result from_utf8(std::string_view text) const;

  private:
    std::string name_;
    std::array<std::string, 128> high_;
    // The reverse map, by table: the byte of each code point from U+0080 to
    // U+07FF (two-byte UTF-8; 0 where none), and the few above, sorted.
    std::array<unsigned char, 0x780> two_byte_{};
    std::vector<std::pair<char32_t, unsigned char>> wide_;
};

namespace detail {
// The platform side: the code point of byte under code page number (such as
// 850), nullopt when the system leaves it undefined or gives more than one
// character; and the byte for a code point, nullopt when none fits exactly.
// Both return nullopt for every byte when the system lacks the code page.
std::optional<char32_t> system_decode(int number, unsigned char byte);
std::optional<unsigned char> system_encode(int number, char32_t code_point);
}  // namespace detail

}  // namespace strbank::codepage
