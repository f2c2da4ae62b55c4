// Reading PO files as gettext's tools write them: msginit, msgmerge and
// msgcat output (folded lines, raw control characters, obsolete #~ entries,
// #| previous strings, plural entries) as well as our own templates.
//
// Error model: read() never throws on any input; every syntax error is a
// Problem with its 1-based line, the entries that had one are left out, and
// reading goes on with the next entry so all problems are found in one pass.
// Thread safety: plain functions on plain data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strbank::po {

// Where a quoted piece of a string begins: its offset in the string, its line.
using Piece = std::pair<std::size_t, int>;

// A string of an entry, with where each of its quoted pieces began, so that a
// problem found in the text later can name the line it came from. Small: a
// file has one for each msgctxt, msgid and msgstr.
struct Text {
    std::string_view value;  // unescaped, in the File's strings
    // Where its quoted pieces after the first begin, encoded, in the File's
    // strings; none for one piece. line_at reads them.
    const char* pieces = nullptr;
    std::uint32_t piece_bytes = 0;
    int line = 0;  // of the keyword

    int line_at(std::size_t offset) const;
};

// What the strings of a file's entries view, in a few big blocks: one
// allocation for many strings, and none to give back one at a time.
class StringStore {
  public:
    // Lasting copies, as long as the store lives.
    std::string_view keep(std::string_view text);
    std::span<const Text> keep(std::span<const Text> texts);

    // The file's text, held from now on; strings are then kept over it, from
    // its start, as long as they end before until (the first byte not read
    // yet): a string is no longer than the bytes it was read from, so its
    // file is read with no second copy of its strings.
    std::string_view hold(std::string text);
    std::string_view keep(std::string_view text, const char* until);
    // What of the held text no string is kept over.
    std::pair<char*, std::size_t> spare();

  private:
    template <typename T>
    struct Blocks {
        std::vector<std::unique_ptr<T[]>> blocks;
        T* next = nullptr;
        std::size_t left = 0;
        T* take(std::size_t n);
    };
    Blocks<char> bytes_;
    Blocks<Text> texts_;
    std::string held_;
    std::size_t held_used_ = 0;
};

struct Entry {
    std::optional<Text> context;
    Text msgid;
    std::span<const Text> msgstr;  // in the File's strings; one for an ordinary entry
    // Its flag max-length:N, which translation platforms enforce; nullopt
    // without one, or when N is no number (the flag is a platform's, not
    // ours to refuse).
    std::optional<std::size_t> max_length;
    int line = 0;         // of the first keyword
    bool plural = false;  // has msgid_plural; msgstr holds one text per form
    bool fuzzy = false;
    bool obsolete = false;  // #~
};

struct Problem {
    int line = 0;
    std::string message;
};

struct File {
    std::vector<Entry> entries;  // in file order, the header entry left out
    std::vector<Problem> problems;
    bool has_header = false;
    std::string charset;  // the header's, empty when it names none
    // The header names a charset other than UTF-8: problems then holds that
    // one alone, as anything more would come of reading the wrong bytes.
    bool foreign_charset = false;
    // What the entries' strings view; copies of the File share it.
    std::shared_ptr<const StringStore> strings;
};

File read(std::string_view text);
// The same, its strings kept over the text itself where they fit, which
// spares a copy of them all while the file is read. give_back is handed, for
// its memory, the text that nothing reads again: the stretches between the
// strings kept so far and the reading as it goes (strings may be written
// over them later), then the rest of the text at the end.
File read_in_place(std::string text,
                   const std::function<void(char* data, std::size_t size)>& give_back = {});

}  // namespace strbank::po
