#include "po/po_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

#include "escape/escape_rules.h"
#include "po/po_limits.h"
#include "po/po_string.h"
#include "utf8/utf8.h"

namespace strbank::po {

// Hands out uninitialized room for n elements, from the current block if it fits. Growing the
// vector moves only the owning pointers, not the arrays, so views handed out earlier stay valid.
template <typename T>
T* StringStore::Blocks<T>::take(std::size_t n) {
    // Blocks of 1 MiB; what is too long to share one gets its own.
    constexpr std::size_t block = (std::size_t{1} << 20) / sizeof(T);
    if (n > left) {
        // For char a block is 1048576 bytes, so a request over 65536 that does not fit gets an
        // array of just its size, and a smaller one opens a new shared block, giving up the rest
        // of the old.
        const std::size_t size = n > block / 16 ? n : block;
        blocks.push_back(std::make_unique_for_overwrite<T[]>(size));
        // A block of its own leaves next and left alone, so the current shared block goes on being
        // filled.
        if (size != block)
            return blocks.back().get();
        next = blocks.back().get();
        left = block;
    }
    T* const at = next;
    next += n;
    left -= n;
    return at;
}

// The view returned points into the store and lives as long as it does. Empty text takes no room.
std::string_view StringStore::keep(std::string_view text) {
    if (text.empty())
        return {};
    char* const at = bytes_.take(text.size());
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
}

// Takes over the whole text to be read. The returned view points into held_, and held_used_ starts
// at 0 because no string has been written over its front yet.
std::string_view StringStore::hold(std::string text) {
    held_ = std::move(text);
    held_used_ = 0;
    return held_;
}

// Writes the string over the part of the held text that has already been read, which ends at
// until. With 10 bytes used, until at offset 40 and a string of 25, the 30 bytes between suffice
// and 35 are used afterwards. If the room is too small, or no text is held, the string goes into a
// block instead.
std::string_view StringStore::keep(std::string_view text, const char* until) {
    if (text.empty())
        return {};
    char* const at = held_.data() + held_used_;
    // Past what is read already, it would overwrite what is still to read.
    if (held_.empty() || until < at || static_cast<std::size_t>(until - at) < text.size())
        return keep(text);
    std::memcpy(at, text.data(), text.size());
    held_used_ += text.size();
    return {at, text.size()};
}

// The part of the held text behind the last string written over it. It is free only once reading
// is finished, because until then it still contains unread lines.
std::pair<char*, std::size_t> StringStore::spare() {
    return {held_.data() + held_used_, held_.size() - held_used_};
}

// Copies the Text records, not the strings they view, so those strings must be in the store
// already.
std::span<const Text> StringStore::keep(std::span<const Text> texts) {
    if (texts.empty())
        return {};
    Text* const at = texts_.take(texts.size());
    std::copy(texts.begin(), texts.end(), at);
    return {at, texts.size()};
}

namespace {

int line_in(int line, std::span<const Piece> pieces, std::size_t offset) {
    int at = line;
    for (const auto& [start, piece_line] : pieces) {
        if (start > offset)
            break;
        at = piece_line;
    }
    return at;
}

}  // namespace

// The same lookup as line_in, on the packed form that encode_pieces writes. With no bytes the
// answer is the keyword's line.
int Text::line_at(std::size_t offset) const {
    // Read as unsigned bytes: where char is signed, a byte with its high bit set would be negative
    // and would pass the test for a number's last byte.
    const auto* at = reinterpret_cast<const unsigned char*>(pieces);
    const unsigned char* const end = at + piece_bytes;
    // Reads one number, lowest 7 bits first, up to a byte below 0x80. The bytes AC 02 give 44 + 2
    // * 128 = 300.
    const auto next = [&at, end] {
        std::size_t n = 0;
        for (int shift = 0; at != end; shift += 7) {
            const unsigned char byte = *at++;
            n |= static_cast<std::size_t>(byte & 0x7F) << shift;
            if (byte < 0x80)
                break;
        }
        return n;
    };
    std::size_t start = 0;
    int piece_line = line;
    while (at != end) {
        // Both numbers of a pair are steps, so they are summed up on the way; the line step counts
        // only if its piece begins at or before offset.
        start += next();
        const int step = static_cast<int>(next());
        if (start > offset)
            break;
        piece_line += step;
    }
    return piece_line;
}

namespace {

// The brackets belong to a keyword so that msgstr[0] is read as one word.
bool is_keyword_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '[' || c == ']';
}

// A line feed is not among these; read_header tests for it separately.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

std::string_view trimmed_left(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_blank(s[i])) ++i;
    return s.substr(i);
}

// A keyword in double quotes, for messages. Built by appending: GCC 12 at -O3
// warns falsely (-Wrestrict) about a literal + std::string there.
std::string quoted(std::string_view keyword) {
    std::string out;
    out.reserve(keyword.size() + 2);
    out += '"';
    out += keyword;
    out += '"';
    return out;
}

// Changes ASCII letters only and keeps the length, so a position found in the result is valid in
// the original too, which read_header relies on.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A string of an entry while it is read, and where its pieces begin.
struct Draft {
    // The unescaped bytes. Offsets in pieces count in these, not in the source text.
    std::string value;
    std::vector<Piece> pieces;
};

// Where an entry stands in its grammar: [msgctxt] msgid [msgid_plural] msgstr...
enum class Field { none, context, msgid, plural, msgstr };

class Reader {
  public:
    File read_in_place(std::string text, const std::function<void(char*, std::size_t)>& give_back) {
        in_place_ = true;
        give_back_ = give_back ? &give_back : nullptr;
        const std::shared_ptr<StringStore> strings = strings_;
        File file = read(strings->hold(std::move(text)));
        if (give_back) {
            const auto [data, size] = strings->spare();
            give_back(data, size);
        }
        return file;
    }

    File read(std::string_view text) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        reserve_entries(text);
        given_back_ = text.data();
        int number = 0;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++number;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            line_start_ = line.data();
            read_line(trimmed_left(line), number);
            give_back_read(text.data());
        }
        line_start_ = text.data();
        finish_entry();
        drop_duplicates();
        file_.strings = std::move(strings_);
        return std::move(file_);
    }

  private:
    // Room for the entries at once, one for each line that starts with
    // msgid, near enough: growing would move every entry again and again.
    // An entry takes at least 20 bytes of text, which bounds the guess.
    void reserve_entries(std::string_view text) {
        std::size_t lines = 0;
        for (std::size_t at = text.find("\nmsgid"); at != std::string_view::npos;
             at = text.find("\nmsgid", at + 6))
            ++lines;
        file_.entries.reserve(std::min(lines + 1, text.size() / 20 + 1));
        keys_.reserve(file_.entries.capacity());
    }

    // What lies between the strings kept so far and the reading (up to
    // read, which nothing reads again) is handed back as the reading goes,
    // a stretch at a time: a file of short entries is mostly keywords and
    // quotes, which need not stay in memory until its end. Strings written
    // there later fault their pages in again.
    void give_back_read(const char* read) {
        constexpr std::ptrdiff_t stretch = std::ptrdiff_t{1} << 18;
        if (give_back_ == nullptr || read - given_back_ < stretch)
            return;
        char* const kept_end = strings_->spare().first;
        char* const from = kept_end + std::max<std::ptrdiff_t>(given_back_ - kept_end, 0);
        if (read > from)
            (*give_back_)(from, static_cast<std::size_t>(read - from));
        given_back_ = read;
    }

    // Once the charset is known to be foreign, its one message stands for the whole file and later
    // problems are swallowed.
    void problem(int line, std::string message) {
        if (file_.foreign_charset)
            return;
        file_.problems.push_back({line, std::move(message)});
    }

    // Blank lines and the comments other than flags and obsolete entries are skipped without
    // effect, so a blank line does not end an entry.
    void read_line(std::string_view line, int number) {
        if (line.empty())
            return;
        if (line[0] != '#') {
            read_keyword_or_string(line, number, false);
            return;
        }
        if (line.size() >= 2 && line[1] == '~') {
            // What follows #~ obeys the same grammar as a live entry; only the mark obsolete is
            // passed on.
            line = trimmed_left(line.substr(2));
            // #~| is an obsolete entry's previous msgid: a comment like #|.
            if (!line.empty() && line[0] != '|')
                read_keyword_or_string(line, number, true);
            return;
        }
        if (line.size() >= 2 && line[1] == ',')
            read_flags(line.substr(2));
    }

    void read_flags(std::string_view flags) {
        // Flags stand before their entry: a pending entry is complete now.
        if (field_ == Field::msgstr)
            finish_entry();
        // Splits at commas and strips blanks: " fuzzy, max-length:12" gives "fuzzy" and then
        // "max-length:12", from which 12 is read. Several flag lines before an entry add up, and a
        // later max-length replaces an earlier one. Flags not known here are skipped.
        while (!flags.empty()) {
            const std::size_t comma = flags.find(',');
            std::string_view flag = trimmed_left(flags.substr(0, comma));
            while (!flag.empty() && is_blank(flag.back())) flag.remove_suffix(1);
            if (flag == "fuzzy")
                pending_fuzzy_ = true;
            else if (flag.starts_with(max_length_flag))
                pending_max_length_ = max_length_of(flag.substr(max_length_flag.size()));
            flags.remove_prefix(comma == std::string_view::npos ? flags.size() : comma + 1);
        }
    }

    // The line must not be empty and must have its leading blanks removed; read_line sees to both.
    // The checks run in the order context, msgid, plural, msgstr, and field_ decides whether a
    // keyword is in place.
    void read_keyword_or_string(std::string_view line, int number, bool obsolete) {
        if (line[0] == '"') {
            // With no entry open there is nothing to add the string to.
            if (field_ == Field::none || current_ == nullptr) {
                problem(number, "a string without a keyword before it");
                return;
            }
            append_string(line, number, *current_, *current_draft_);
            return;
        }
        std::size_t k = 0;
        while (k < line.size() && is_keyword_char(line[k])) ++k;
        const std::string_view keyword = line.substr(0, k);
        const std::string_view rest = trimmed_left(line.substr(k));
        if (keyword.empty() || rest.empty() || rest[0] != '"') {
            if (keyword == "msgctxt" || keyword == "msgid" || keyword == "msgid_plural" ||
                keyword.starts_with("msgstr"))
                problem(number, quoted(keyword) + " without a string after it");
            else
                problem(number, "a line that is neither a keyword, a string nor a comment");
            // A bad line inside an entry makes the entry unreliable, so it is dropped when it is
            // finished. With no entry open there is none to drop.
            broken_ = broken_ || field_ != Field::none;
            return;
        }
        if (keyword == "msgctxt") {
            // A msgctxt can only come first, so it opens a new entry whatever came before.
            start_entry(number, obsolete);
            entry_.context = Text{};
            enter(Field::context, &*entry_.context, context_draft_, rest, number);
        } else if (keyword == "msgid") {
            // After msgctxt the msgid belongs to the entry already open; anywhere else it begins a
            // new one.
            if (field_ != Field::context)
                start_entry(number, obsolete);
            enter(Field::msgid, &entry_.msgid, msgid_draft_, rest, number);
        } else if (keyword == "msgid_plural") {
            if (field_ != Field::msgid) {
                misplaced(keyword, number);
                return;
            }
            entry_.plural = true;
            // Lives in the reader alone: its text is checked for UTF-8 with the entry, but the
            // entry keeps only the mark plural.
            plural_.emplace();
            enter(Field::plural, &*plural_, plural_draft_, rest, number);
        } else if (keyword == "msgstr") {
            if (field_ != Field::msgid) {
                misplaced(keyword, number);
                return;
            }
            if (entry_.plural)
                problem(number, "a plural entry needs msgstr[0], not msgstr");
            // Adding an element may move the ones before it; enter then points current_ at the new
            // one, so no old pointer is used.
            msgstr_.emplace_back();
            enter(Field::msgstr, &msgstr_.back(), next_msgstr_draft(), rest, number);
        } else if (keyword.starts_with("msgstr[") && keyword.back() == ']') {
            // The digits between the brackets: "msgstr[1]" has 9 characters, so 1 is taken from
            // position 7. "msgstr[]" leaves none and is refused below.
            const std::string_view digits = keyword.substr(7, keyword.size() - 8);
            std::size_t form = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), form);
            if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
                problem(number,
                        "a malformed plural form index in \"" + std::string(keyword) + "\"");
                broken_ = true;
                return;
            }
            if (!entry_.plural || (field_ != Field::plural && field_ != Field::msgstr)) {
                misplaced(keyword, number);
                return;
            }
            // A wrong number is reported but does not break the entry; the string is taken as the
            // next form, in the order of the text.
            if (form != msgstr_.size())
                problem(number, "plural form " + std::to_string(form) + " where form " +
                                    std::to_string(msgstr_.size()) + " was expected");
            msgstr_.emplace_back();
            enter(Field::msgstr, &msgstr_.back(), next_msgstr_draft(), rest, number);
        } else {
            problem(number, "unknown keyword \"" + std::string(keyword) + "\"");
            broken_ = broken_ || field_ != Field::none;
        }
    }

    // The entry is marked broken as well, so it is left out of the file even if the rest of it
    // reads well.
    void misplaced(std::string_view keyword, int number) {
        problem(number, quoted(keyword) + " out of place");
        broken_ = true;
    }

    // The entry before must be finished first, since it still uses the fields reset here. The
    // pending flags are handed to the new entry and cleared, or they would pass on to the one
    // after it.
    void start_entry(int number, bool obsolete) {
        finish_entry();
        entry_ = Entry{};
        entry_.line = number;
        entry_.fuzzy = pending_fuzzy_;
        entry_.obsolete = obsolete;
        entry_.max_length = pending_max_length_;
        pending_fuzzy_ = false;
        pending_max_length_.reset();
        plural_.reset();
        msgstr_.clear();
        broken_ = false;
    }

    // The draft of the msgstr just added to the entry.
    Draft& next_msgstr_draft() {
        // The drafts are never shrunk, so the strings' room is reused from entry to entry. Growing
        // may move them; the reference returned holds until the next growth.
        if (msgstr_drafts_.size() < msgstr_.size())
            msgstr_drafts_.resize(msgstr_.size());
        return msgstr_drafts_[msgstr_.size() - 1];
    }

    // The string of text is unescaped into draft while the entry is read,
    // and kept in the file's store when the entry is complete.
    void enter(Field field, Text* text, Draft& draft, std::string_view rest, int number) {
        // The draft is cleared here, not when the entry ends, since finish_entry still reads it
        // after the last string. Clearing also keeps its room.
        field_ = field;
        current_ = text;
        current_draft_ = &draft;
        draft.value.clear();
        draft.pieces.clear();
        text->line = number;
        append_string(rest, number, *text, draft, true);
    }

    // One quoted piece (rest begins with its opening quote), added to the
    // draft of text.
    void append_string(std::string_view rest, int number, const Text& text, Draft& draft,
                       bool first = false) {
        // Starts after the opening quote and stops at the first quote that no backslash escapes.
        // In "a\"b" the search stops at the backslash on 2, goes on from 4 and finds the closing
        // quote on 5.
        std::size_t i = 1;
        while (true) {
            i = escape::find_quote_or_backslash(rest, i, false);
            if (i >= rest.size() || rest[i] == '"')
                break;
            i += 2;  // a backslash and the byte it escapes
        }
        // Also reached when the line ends in a backslash, whose skip of two puts i past the end.
        if (i >= rest.size()) {
            problem(number, "a string without its closing quote");
            broken_ = true;
            return;
        }
        const std::string_view after = trimmed_left(rest.substr(i + 1));
        if (!after.empty()) {
            problem(number, "text after the closing quote");
            broken_ = true;
            return;
        }
        // Most strings are one piece: the keyword's line says where it is.
        if (!first) {
            // The second piece first records the keyword's piece at offset 0, so the list is
            // complete from then on and encode_pieces can leave out its first element.
            if (draft.pieces.empty())
                draft.pieces.emplace_back(0, text.line);
            // Noted before the piece is appended, while the size of the value is still the offset
            // where it begins.
            draft.pieces.emplace_back(draft.value.size(), number);
        }
        std::size_t bad = 0;
        if (!unescape_into(rest.substr(1, i - 1), draft.value, &bad)) {
            // Counted from 1 in bytes: one for that and one for the opening quote. With the quote
            // at offset 6 and bad 1 inside the string, the column is 9.
            const auto column = static_cast<std::size_t>(rest.data() - line_start_) + 2 + bad;
            problem(number, "an unknown escape at column " + std::to_string(column));
            broken_ = true;
            return;
        }
    }

    // The offset of the bad byte is turned into the line of its piece, so a long string reports
    // where the byte stands and not where the keyword does.
    bool text_is_valid(const Text& text, const Draft& draft) {
        const std::size_t bad = utf8::invalid_at(draft.value);
        if (bad == std::string_view::npos)
            return true;
        problem(line_in(text.line, draft.pieces, bad), "a string that is not valid UTF-8");
        return false;
    }

    // Completes the open entry, or does nothing if there is none, so it may be called from flags,
    // a new entry and the end alike. Entries that are broken, incomplete or not valid UTF-8 are
    // left out of the file.
    void finish_entry() {
        if (field_ == Field::none)
            return;
        const Field last = field_;
        field_ = Field::none;
        current_ = nullptr;
        // A broken entry has been reported already and gets no second message here.
        if (last != Field::msgstr && !broken_) {
            problem(entry_.line, "an entry without msgstr");
            return;
        }
        if (broken_)
            return;
        // An empty msgid with a context, even an empty one, is an ordinary entry, and so is an
        // obsolete one.
        const bool header = !entry_.context && msgid_draft_.value.empty() && !entry_.obsolete;
        if (header) {
            read_header();
            return;
        }
        // Each check stands left of && valid, so all strings are examined and each bad one is
        // reported, not just the first.
        bool valid = true;
        if (utf8_) {
            if (entry_.context)
                valid = text_is_valid(*entry_.context, context_draft_) && valid;
            valid = text_is_valid(entry_.msgid, msgid_draft_) && valid;
            if (plural_)
                valid = text_is_valid(*plural_, plural_draft_) && valid;
            for (std::size_t k = 0; k < msgstr_.size(); ++k)
                valid = text_is_valid(msgstr_[k], msgstr_drafts_[k]) && valid;
        }
        if (!valid)
            return;
        if (entry_.context)
            keep(*entry_.context, context_draft_);
        keep(entry_.msgid, msgid_draft_);
        for (std::size_t k = 0; k < msgstr_.size(); ++k) keep(msgstr_[k], msgstr_drafts_[k]);
        // After the loop above, because the records are copied and must already carry their views
        // into the store.
        entry_.msgstr = strings_->keep(std::span<const Text>(msgstr_));
        // The hash needs the kept strings, and the index is the place the entry takes next, so
        // both come before the push. Obsolete entries get no key and may repeat a live one.
        if (!entry_.obsolete)
            keys_.push_back({key_hash(entry_), file_.entries.size()});
        file_.entries.push_back(std::move(entry_));
    }

    // From here the value points into the store and no longer depends on the draft, which the next
    // entry will overwrite.
    void keep(Text& text, const Draft& draft) {
        // Every string of the entry was read from lines before this one.
        text.value =
            in_place_ ? strings_->keep(draft.value, line_start_) : strings_->keep(draft.value);
        if (!draft.pieces.empty())
            encode_pieces(text, draft.pieces);
    }

    // Where each piece begins after the first, which begins the string on
    // the keyword's line: two numbers a piece, each the step from the one
    // before, in 7 bits a byte, the high bit set on all but a number's last.
    // Most take a byte each, where a pair of numbers would take 16.
    void encode_pieces(Text& text, std::span<const Piece> pieces) {
        pieces_bytes_.clear();
        const auto put = [this](std::size_t n) {
            for (; n >= 0x80; n >>= 7) pieces_bytes_ += static_cast<char>(0x80 | (n & 0x7F));
            pieces_bytes_ += static_cast<char>(n);
        };
        std::size_t start = 0;
        int line = text.line;
        // The first piece is implied by the keyword's line. Pieces (0, 5), (0, 6) and (200, 7)
        // give the steps 0, 1, 200, 1 and the bytes 00 01 C8 01 01. Starts and lines never go down
        // from piece to piece, so no step is negative.
        for (const auto& [piece_start, piece_line] : pieces.subspan(1)) {
            put(piece_start - start);
            put(static_cast<std::size_t>(piece_line - line));
            start = piece_start;
            line = piece_line;
        }
        // Copied into the store, as the buffer is reused for the next string.
        const std::string_view kept = strings_->keep(pieces_bytes_);
        text.pieces = kept.data();
        text.piece_bytes = static_cast<std::uint32_t>(kept.size());
    }

    // Entries with equal keys get equal hashes; a chance collision only puts two into one group,
    // where same_key tells them apart.
    static std::size_t key_hash(const Entry& e) {
        const std::hash<std::string_view> hash;
        const std::size_t context = e.context ? hash(e.context->value) + 1 : 0;
        return hash(e.msgid.value) ^ (context * 0x9E3779B97F4A7C15ull);
    }

    // A missing context and an empty one are different keys.
    static bool same_key(const Entry& a, const Entry& b) {
        return a.msgid.value == b.msgid.value && a.context.has_value() == b.context.has_value() &&
               (!a.context || a.context->value == b.context->value);
    }

    // gettext refuses two entries with the same context and msgid; the later
    // one is reported and left out. Found by sorting hashes, which costs no
    // allocation per entry.
    void drop_duplicates() {
        // Pairs sort by hash and then by index, so within a group the entries stand in the order
        // of the file and the first is the one kept.
        std::sort(keys_.begin(), keys_.end());
        std::vector<bool> dropped(file_.entries.size(), false);
        for (std::size_t group = 0; group < keys_.size();) {
            std::size_t end = group + 1;
            while (end < keys_.size() && keys_[end].first == keys_[group].first) ++end;
            for (std::size_t k = group + 1; k < end; ++k) {
                const Entry& later = file_.entries[keys_[k].second];
                for (std::size_t j = group; j < k; ++j) {
                    const Entry& earlier = file_.entries[keys_[j].second];
                    if (!dropped[keys_[j].second] && same_key(earlier, later)) {
                        problem(later.line,
                                "a duplicate of the entry at line " + std::to_string(earlier.line));
                        dropped[keys_[k].second] = true;
                        break;
                    }
                }
            }
            group = end;
        }
        // Closes the gaps in one pass, keeping the order of the file. The indexes in keys_ no
        // longer fit after this.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < file_.entries.size(); ++i)
            if (!dropped[i]) {
                if (kept != i)  // a self-move would empty the entry
                    file_.entries[kept] = std::move(file_.entries[i]);
                ++kept;
            }
        file_.entries.resize(kept);
    }

    // The first header decides the charset; a second is reported and otherwise ignored.
    void read_header() {
        if (file_.has_header) {
            problem(entry_.line, "a second header entry");
            return;
        }
        file_.has_header = true;
        // The conditional makes a temporary string, which the reference keeps alive to the end of
        // the function.
        const std::string& fields = msgstr_.empty() ? std::string() : msgstr_drafts_[0].value;
        const std::string folded = lower(fields);
        // Searched in lower case, so "Charset=" is found too; the position is then used in the
        // original, whose spelling is kept for the message.
        const std::size_t at = folded.find("charset=");
        if (at == std::string::npos)
            return;
        std::size_t end = at + 8;
        while (end < fields.size() && !is_blank(fields[end]) && fields[end] != '\n' &&
               fields[end] != ';')
            ++end;
        // The 8 is the length of "charset=". The value ends at a blank, a line feed or a
        // semicolon, so "charset=UTF-8" and its line feed give "UTF-8".
        file_.charset = fields.substr(at + 8, end - at - 8);
        const std::string name = lower(file_.charset);
        // CHARSET is the placeholder of a template nobody has filled in.
        if (name != "utf-8" && name != "utf8" && name != "charset" && name != "ascii" &&
            name != "us-ascii") {
            // Problems found so far give way to the one that explains the file.
            file_.problems.clear();
            problem(msgstr_[0].line,
                    "the file is in " + file_.charset +
                        "; only UTF-8 is read (convert it with msgconv --to-code=UTF-8)");
            // Set after the message, which problem() would otherwise swallow. Entries that follow
            // are still read, but without the UTF-8 check.
            file_.foreign_charset = true;
            utf8_ = false;
        }
    }

    File file_;
    Entry entry_;
    std::optional<Text> plural_;
    Field field_ = Field::none;
    Text* current_ = nullptr;
    Draft* current_draft_ = nullptr;  // current_'s string while it is read
    // The entry's strings while it is read, kept in strings_ when it is complete.
    Draft context_draft_, msgid_draft_, plural_draft_;
    std::vector<Draft> msgstr_drafts_;
    std::string pieces_bytes_;  // encode_pieces' own, kept for its room
    std::vector<Text> msgstr_;  // the entry's, kept in strings_ when it is complete
    std::shared_ptr<StringStore> strings_ = std::make_shared<StringStore>();
    // Of the line being read, for columns; where the text is read up to.
    const char* line_start_ = nullptr;
    bool in_place_ = false;  // strings kept over the text read
    const std::function<void(char*, std::size_t)>* give_back_ = nullptr;
    const char* given_back_ = nullptr;  // the text is handed back up to here
    bool broken_ = false;
    bool pending_fuzzy_ = false;
    std::optional<std::size_t> pending_max_length_;
    bool utf8_ = true;
    std::vector<std::pair<std::size_t, std::size_t>> keys_;  // hash, index of the entry
};

}  // namespace

// The strings are copied into the store that the File carries, so text need not outlive the call.
File read(std::string_view text) {
    return Reader().read(text);
}

// Saves a second copy of the strings by writing them over text where they fit. If give_back is
// set, it is called once, after all has been read, with the unused end of the text.
File read_in_place(std::string text,
                   const std::function<void(char* data, std::size_t size)>& give_back) {
    return Reader().read_in_place(std::move(text), give_back);
}

}  // namespace strbank::po
