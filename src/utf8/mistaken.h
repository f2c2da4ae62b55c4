// Whether an input meant for a single-byte table looks like UTF-8 that
// would be stored by mistake, as a UTF-8 terminal or editor types it: every
// byte from 0x80 up that was typed forms well-formed UTF-8, and there is at
// least one such character (of two or more bytes, as every one from 0x80 up
// is). Bytes written as \xNN never count.
//
// The input is judged whole, never a pair of bytes at a time: DOS texts
// hold valid pairs all the time (CP437's "═╗" is CD BB, "─┐" C4 BF; a Russian
// CP866 word such as "фон" is valid UTF-8), but a whole text of them is
// almost never well formed throughout, while a UTF-8 text always is.
//
// Errors: none; the verdict is an answer. Threads: a judge is one input's.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace strbank::utf8 {

class MistakeJudge {
  public:
    // The next bytes of the input as they were typed; at is where they begin
    // in the caller's input, so that first() can name the place. A
    // character may go on into the next call.
    void typed(std::string_view bytes, std::size_t at);
    // A byte written as \xNN (or any that was not typed) comes next: it never
    // counts, and a character begun before it is cut short.
    void escaped();

    // The verdict on the input so far, as if it ended here: where the first
    // character of two or more bytes begins when every typed byte from 0x80
    // up is well-formed UTF-8; nullopt when one is not, or none was typed.
    std::optional<std::size_t> first() const;
    // Whether first() is nullopt whatever comes next: a typed byte from 0x80
    // up was no UTF-8. A caller may stop feeding the judge then.
    bool refuted() const { return broken_; }

  private:
    void cut();

    bool broken_ = false;               // a typed byte from 0x80 up is no UTF-8
    std::optional<std::size_t> first_;  // where the first character begins
    std::array<char, 4> pending_{};     // a character begun and not yet ended
    std::size_t pending_length_ = 0;
    std::size_t wanted_ = 0;  // its length by its first byte
    std::size_t pending_at_ = 0;
};

// The whole input as typed, with no byte from an escape (a text whose
// escapes are still written out, as \xNN, is such an input too): the
// verdict of MistakeJudge on it, as an offset into input.
std::optional<std::size_t> mistaken_utf8(std::string_view input);

}  // namespace strbank::utf8
