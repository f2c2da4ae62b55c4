#include "utf8/mistaken.h"

#include "utf8/utf8.h"

namespace strbank::utf8 {

namespace {

// The length of the character a byte from 0x80 up begins, by the forms
// Unicode allows; 0 for a continuation byte or one that begins none.
std::size_t length_by_first(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

}  // namespace

void MistakeJudge::cut() {
    if (pending_length_ != 0)
        broken_ = true;
    pending_length_ = 0;
}

void MistakeJudge::escaped() {
    cut();
}

void MistakeJudge::typed(std::string_view bytes, std::size_t at) {
    for (std::size_t i = 0; i < bytes.size() && !broken_;) {
        if (pending_length_ == 0) {
            i = ascii_end(bytes, i);
            if (i == bytes.size())
                break;
            const auto b = static_cast<unsigned char>(bytes[i]);
            wanted_ = length_by_first(b);
            if (wanted_ == 0) {
                broken_ = true;
                break;
            }
            pending_at_ = at + i;
        } else if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
            broken_ = true;  // cut short by the byte after it
            break;
        }
        pending_[pending_length_++] = bytes[i++];
        if (pending_length_ < wanted_)
            continue;
        // Overlong forms, surrogates and code points past U+10FFFF are caught
        // by the one reader.
        if (next(std::string_view(pending_.data(), pending_length_)).length != pending_length_) {
            broken_ = true;
            break;
        }
        if (!first_)
            first_ = pending_at_;
        pending_length_ = 0;
    }
}

std::optional<std::size_t> MistakeJudge::first() const {
    if (broken_ || pending_length_ != 0)
        return std::nullopt;
    return first_;
}

std::optional<std::size_t> mistaken_utf8(std::string_view input) {
    MistakeJudge judge;
    judge.typed(input, 0);
    return judge.first();
}

}  // namespace strbank::utf8
