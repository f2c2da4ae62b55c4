// A program's own character map: the encoding of a game or an old program
// that no code page knows, given as a file of lines HEX=TEXT (one or more
// bytes, and the text they stand for). docs/char-map.md describes the file.
//
// Bytes decode by the longest byte sequence that has an entry, texts encode
// by the longest text that has an entry (the first entry of a text given
// twice). A byte without an entry is \xNN in the text form and does not fit
// in a UTF-8 text (to_utf8); a character without one does not fit either way.
// A record's limit counts the bytes a text encodes to.
//
// A CharMap has the shape of a CodePage where the two meet (name, to_utf8,
// from_utf8: text_encoding.h), and of escape::QuoteForms and
// escape::decode_quoted for the text form, so a caller takes one or the
// other. Unlike a code page it maps ASCII too: no byte is its own text
// unless the map says so, and under a map the escapes \n, \t, \\ and \" of
// the text form stand for characters, looked up like any other, while \xNN
// and octal escapes are bytes.
//
// Untouched records keep their bytes: decoding and encoding again need not
// give the bytes back (a dictionary entry 8081=the beside 74=t 68=h 65=e,
// an empty text XX=). A caller that holds a record's old text passes it to
// decode_quoted_keeping or encode_keeping, which give the old bytes back
// whenever the text means what they decode to.
//
// An encoded text must read back as written: where the map's byte sequences
// could be read another way (one is the start of another), a text whose
// bytes decode to another text is refused, so export(import(text)) = text
// for every text accepted.
//
// Errors: read() returns every problem with its line, and no map while any
// is left; conversions report the offset of what does not fit. Nothing
// throws but std::bad_alloc. Threads: a CharMap is immutable after read()
// and may be shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charmap/longest_match.h"

namespace strbank::charmap {

class CharMap {
  public:
    struct Problem {
        std::size_t line = 0;    // 1 for the first line of the file
        std::size_t column = 0;  // 1 for the first byte of the line; 0: the whole line
        std::string message;     // without the file's name and line
    };
    struct Read;

    // Reads a map file's contents; name is the file's name, for messages.
    static Read read(std::string_view name, std::string_view contents);

    // The file's name as read() was given it.
    const std::string& name() const { return name_; }

    // As CodePage::Result: the converted text, and where the first byte or
    // character that does not fit begins (text holds what came before it).
    struct Result {
        std::string text;
        std::optional<std::size_t> unfit;
        // With unfit: the text encodes, but its bytes read back otherwise.
        bool reads_otherwise = false;
    };
    // Bytes to UTF-8; a byte that begins no entry does not fit.
    Result to_utf8(std::string_view bytes) const;
    // UTF-8 to bytes; a character that begins no entry, or a text whose
    // bytes read back as another text, does not fit.
    Result from_utf8(std::string_view text) const;
    // The message for the unfit of from_utf8(text), such as "character
    // \"é\" (U+00E9) has no entry in the character map game.map".
    std::string unfit_message(std::string_view text, const Result& result) const;

    // The PO side of keeping bytes: was's bytes (an old record's text, up to
    // its terminator) when to_utf8(was) is text, else from_utf8(text).
    Result encode_keeping(std::string_view text, std::string_view was) const;

    // The text form, as escape::QuoteForms writes it: the most that quote()
    // writes for n bytes.
    std::size_t max_quoted(std::size_t n) const { return 2 + n * max_form_; }
    // Writes bytes decoded, in double quotes, at out, which has room for
    // max_quoted(bytes.size()); returns the end of what it wrote.
    char* quote(char* out, std::string_view bytes) const;
    // The same for the text of a record: its bytes up to the first NUL, or
    // all of them when there is none; length is set to how many that is.
    char* quote_text(char* out, std::string_view record, std::size_t& length) const;
    // quote() appended to a string.
    void append_quoted(std::string& out, std::string_view bytes) const;

    // As escape::Decoded, with the message whole (it names the character
    // and the map; an escape's character is not the one at error_at).
    struct Decoded {
        std::size_t end = 0;                          // just after the closing quote
        std::size_t error_at = 0;                     // where the fault begins when error is set
        std::string error;                            // empty when the text was read
        std::size_t nul_at = std::string_view::npos;  // what gave the first NUL byte
    };
    // Decodes the quoted text that starts at text[start] (a double quote)
    // and appends its bytes to out.
    Decoded decode_quoted(std::string_view text, std::size_t start, std::string& out) const;
    // The same for a record whose text was was (its old bytes up to their
    // terminator): when the quoted text means what was decodes to, was is
    // appended, so an untouched record keeps its bytes whatever the map.
    Decoded decode_quoted_keeping(std::string_view text, std::size_t start, std::string& out,
                                  std::string_view was) const;

  private:
    struct Entry {
        std::string bytes;
        std::string text;  // UTF-8
        std::string form;  // the text as the text form shows it
        std::size_t line = 0;
        bool holds_nul = false;  // its bytes (which no record's text can hold)
    };
    void build();
    template <bool to_nul>
    char* put_quoted(char* out, std::string_view bytes, std::size_t& quoted) const;
    // Encodes run at the end of out; false, with unfit set to where the
    // character without an entry begins, when one has none. nul_from is
    // set to where the first entry whose bytes hold a NUL begins.
    bool encode_run(std::string_view run, std::string& out, std::size_t& unfit,
                    std::size_t& nul_from) const;
    std::string no_entry(std::string_view run, std::size_t at) const;

    std::string name_;
    std::vector<Entry> entries_;
    LongestMatch by_bytes_;     // entry of each byte sequence
    LongestMatch by_text_;      // entry of each non-empty text, the first one given
    std::size_t max_form_ = 4;  // the most a byte's form takes, a byte without an entry's too
    // Bytes that stand for themselves, in the text form (shown) and typed
    // there (typed): printable ASCII other than a quote and a backslash,
    // whose one entry is itself and which begins no longer one.
    std::array<bool, 256> shown_itself_{};
    std::array<bool, 256> typed_itself_{};
    // Whether every such byte stands for itself, both ways: runs of them
    // are then copied whole.
    bool plain_shown_ = false;
    bool plain_typed_ = false;
    // The form of each byte that begins no longer sequence, where it is at
    // most 4 bytes (a byte without an entry, \xNN, included): copied as one
    // word, as escape::QuoteForms copies its forms. Length 0 for the others.
    std::array<std::uint32_t, 256> short_forms_{};
    std::array<std::uint8_t, 256> short_lengths_{};
    // The same the other way for the characters of two bytes in UTF-8
    // (U+0080 to U+07FF, a code page's accented letters) whose text alone
    // has an entry and begins no longer one: their bytes, up to 3, and the
    // count in the top byte; 0 for the others, taken the long way.
    std::vector<std::uint32_t> two_byte_;
    // Bytes that, written as \xNN, read back as themselves: no byte
    // sequence begins with them.
    std::array<bool, 256> raw_alone_{};
    // Whether every encoded text reads back as itself without asking: no
    // byte sequence of the map begins another.
    bool unambiguous_ = true;
};

struct CharMap::Read {
    std::optional<CharMap> map;     // when problems is empty
    std::vector<Problem> problems;  // in the order of their lines
};

// A map's limits count bytes, never characters: a text of one character
// may be several bytes and one byte several characters.
inline bool is_single_byte(const CharMap&) {
    return false;
}

}  // namespace strbank::charmap
