// The pseudo-translation of one text: its source stretched to exactly the
// room its record has in the target code page, so that a program shown the
// translated table shows whether it cuts or garbles a full record. The text
// is marked at both ends ("[" and "]", inside a leading or trailing line
// break, as msgfmt --check wants them where the source has them), its
// letters are swapped for accented ones the target holds, and what a
// program reads rather than shows stays exactly as it is: printf's
// conversions (%s, %-5d, %%), terminal escape sequences (ESC [ ... letter),
// other control characters and line breaks.
//
// Errors: none; a text with no room for its markers is refused (false).
// Threads: a Stretcher reuses its memory from text to text, one thread's.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/code_page.h"

namespace strbank::text {

class Stretcher {
  public:
    explicit Stretcher(const codepage::CodePage& target);

    // utf8 (not empty) stretched into out, in UTF-8: exactly bytes bytes in
    // the target, or for a target whose characters are not bytes at most
    // bytes bytes and, given width, at most width characters, as many as
    // both allow. False, out unspecified, when the kept text and the
    // markers do not fit.
    bool stretch(std::string_view utf8, std::size_t bytes, std::optional<std::size_t> width,
                 std::string& out) const;

  private:
    struct Piece {
        std::string_view plain;  // as kept, or the letter the target holds
        std::string_view fancy;  // the accented letter; as plain when none
    };
    // Calls take(piece) for each piece of text, in order.
    template <typename Take>
    void scan(std::string_view text, Take take) const;

    const codepage::CodePage& page_;
    bool single_byte_;
    std::array<std::string_view, 128> accented_{};  // by ASCII letter; empty: none held
    mutable std::vector<Piece> pieces_;
};

}  // namespace strbank::text
