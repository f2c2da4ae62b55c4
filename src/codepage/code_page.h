// Single-byte DOS and Windows code pages, from a table of each page's
// characters (code_pages.txt, as glibc's iconv gives them) that the tests
// hold against the system's converter on every platform (iconv on POSIX,
// the Windows code-page API on Windows); and UTF-8 for tables whose records
// hold UTF-8 text. A lookup used to ask the system byte by byte, and loading
// its converter cost a short export a tenth of its time.
//
// A byte counts as a character only when the system gives one code point
// for it that is not a control or private-use character, and gives the same
// byte back for that code point (Windows without best fit, with the
// default-character check). Every other byte is undefined here, on every
// platform alike, so texts round-trip exactly.
//
// UTF-8 (also Windows' code page 65001) is read by utf8/ alone on every
// platform, not by the system: what is well formed must not differ between
// glibc and Windows. Its characters are one to four bytes, so a record's
// limit counts bytes, not characters (is_single_byte).
//
// Errors: lookup gives nullopt for a name outside the list; conversions
// report the offset of the first byte or character that does not fit.
// Threads: a CodePage is immutable after find() and may be shared.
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
    // A name of code_page_names() in any case, with or without its hyphens
    // or with underscores ("cp850", "koi8r", "ISO_8859-1", "utf8"), or the
    // page's number, bare or after "CP" ("850", "20866", "CP65001");
    // nullopt for any other.
    static std::optional<CodePage> find(std::string_view name);

    // The canonical name, such as "CP850", "KOI8-R" or "UTF-8".
    const std::string& name() const { return name_; }
    // The number Windows gives the page: 850, 20866 for KOI8-R, 28591 for
    // ISO-8859-1, 65001 for UTF-8.
    int number() const { return number_; }

    // True for UTF-8, whose characters are sequences of bytes: utf8_of,
    // high_forms and byte_of know nothing then (empty, nullopt).
    bool is_utf8() const { return utf8_; }

    // The UTF-8 form of byte b (0x80 to 0xFF); empty when b is undefined.
    std::string_view utf8_of(unsigned char b) const { return high_[b - 0x80u]; }
    // The same for all 128 bytes, in order, as the quoted form takes them.
    std::span<const std::string> high_forms() const { return high_; }
    // The byte of one character given by its code point; nullopt when the
    // code page cannot hold it (bytes below 0x80 are ASCII and not asked here).
    std::optional<unsigned char> byte_of(char32_t code_point) const;

    // Converts bytes to UTF-8. On a byte the code page leaves undefined,
    // returns its offset in bytes and the text converted before it (for
    // UTF-8: the first byte that begins no well-formed character).
    struct Result {
        std::string text;
        std::optional<std::size_t>
            unfit;  // offset of the first byte or character that does not fit
    };
    Result to_utf8(std::string_view bytes) const;
    // Converts UTF-8 to bytes. On a character the code page cannot hold, or
    // malformed UTF-8, returns the character's offset in the input.
    Result from_utf8(std::string_view text) const;
    // The same, appending the bytes to out, as a reader of many short texts
    // wants it: nothing is allocated but out's growth. Returns the offset of
    // the character that does not fit, with the bytes before it appended.
    std::optional<std::size_t> append_from_utf8(std::string_view text, std::string& out) const;

  private:
    std::string name_;
    int number_ = 0;
    bool utf8_ = false;
    std::array<std::string, 128> high_;
    // The reverse map, by table: the byte of each code point from U+0080 to
    // U+07FF (two-byte UTF-8; 0 where none), and the few above, sorted.
    std::array<unsigned char, 0x780> two_byte_{};
    std::vector<std::pair<char32_t, unsigned char>> wide_;
    // The bytes of U+2000 to U+25FF (0 where none) once more, by table: the
    // punctuation, signs and box drawing that most wide characters of the
    // DOS pages are, and import meets them by the thousand.
    std::array<unsigned char, 0x600> signs_{};
};

// One byte is one character: a limit in bytes is one in characters too (a
// translation platform's max-length, which counts characters, may be told
// it). False for UTF-8.
inline bool is_single_byte(const CodePage& page) {
    return !page.is_utf8();
}

// For the text form of a UTF-8 record: how many bytes at the start of bytes
// are one character shown as itself (well formed and no control character),
// 0 when the first byte is to be escaped.
std::size_t utf8_shown_length(std::string_view bytes);

namespace detail {
// The platform side, which the tests hold the table against: whether the
// system's converter has the page at all (iconv by its name, Windows by its
// number); the code point of byte in the page, nullopt when the system
// leaves it undefined or gives more than one character; and the byte for a
// code point, nullopt when none fits exactly. Both return nullopt for every
// byte when the system lacks the code page.
bool system_has(const CodePage& page);
std::optional<char32_t> system_decode(const CodePage& page, unsigned char byte);
std::optional<unsigned char> system_encode(const CodePage& page, char32_t code_point);
}  // namespace detail

}  // namespace strbank::codepage
