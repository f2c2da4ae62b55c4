// The record-by-record merge. One pass decides each record's source by the
// rules of merge_rules.h; then the layout is checked against what was
// decided, and the table is built in one more pass. Records are compared as
// raw bytes when both sides have one record length (the line of the text
// form then decides the bytes), and by their lines otherwise.
#include "text/merge_rules.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "escape/record_quote.h"
#include "store/layout.h"
#include "text/text_format.h"

namespace strbank::text {

namespace {

// What a record's line shows: its bytes without the zero padding, and
// whether it has no terminator at all.
struct Line {
    std::string_view bytes;
    bool unterminated = false;
    bool operator==(const Line&) const = default;
};

Line line_of(std::string_view record) {
    if (record.find('\0') == std::string_view::npos)
        return {record, true};
    const std::size_t last = record.find_last_not_of('\0');
    return {record.substr(0, last == std::string_view::npos ? 0 : last + 1), false};
}

// Whether a record of this line can be written in records of length bytes
// and still show the same line.
bool fits(const Line& line, std::size_t length) {
    if (line.unterminated)
        return line.bytes.size() == length;
    const bool has_tail = line.bytes.find('\0') != std::string_view::npos;
    return line.bytes.size() + (has_tail ? 0 : 1) <= length;
}

// One version's records, through a window when they are not in memory.
// A record's bytes stay valid until the next record of the same side is
// asked for; no rule holds two of one side at once.
class Side {
  public:
    explicit Side(const MergeVersion& v)
        : version(v),
          length(static_cast<std::size_t>(std::max(v.record_length, 0))),
          count(v.records) {}

    bool has(std::int64_t i) const { return i < count; }
    std::string_view record(std::int64_t i) const {
        if (!version.read || length == 0)
            return version.bytes.substr(static_cast<std::size_t>(i) * length, length);
        if (i < first_ || i >= first_ + held_) {
            const std::int64_t fit =
                std::max<std::int64_t>(1, static_cast<std::int64_t>(version.window / length));
            first_ = i;
            held_ = std::min(count - i, fit);
            window_.resize(static_cast<std::size_t>(held_) * length);
            version.read(i * static_cast<std::int64_t>(length), window_);
        }
        return std::string_view(window_).substr(static_cast<std::size_t>(i - first_) * length,
                                                length);
    }
    // Every record, as one string: for a merged table that is ours as it is.
    std::string all_records() const {
        if (!version.read)
            return std::string(version.bytes);
        std::string all(static_cast<std::size_t>(count) * length, '\0');
        if (!all.empty())
            version.read(0, all);
        return all;
    }

    const MergeVersion& version;
    std::size_t length;
    std::int64_t count;

  private:
    mutable std::string window_;
    mutable std::int64_t first_ = 0, held_ = 0;
};

bool same_record(const Side& a, const Side& b, std::int64_t i) {
    if (a.length == b.length)
        return a.record(i) == b.record(i);
    return line_of(a.record(i)) == line_of(b.record(i));
}

struct Shape {
    Layout layout;
    int record_length;
    bool operator==(const Shape&) const = default;
};

// A file of no bytes has no header to say a layout, so it has none of its
// own: git passes one for a side without the table (the base of two sides
// that both added it).
bool is_empty_file(const MergeVersion& c) {
    return c.layout == Layout::plain && c.records == 0 && c.partial.empty();
}

std::optional<Shape> shape_of(const MergeVersion& c) {
    if (is_empty_file(c))
        return std::nullopt;
    return Shape{c.layout, c.record_length};
}

// An empty file's table, as it reads and as it is written again.
Shape shape_or_empty(const std::optional<Shape>& s) {
    return s ? *s : Shape{Layout::plain, store::plain_record_length};
}

std::optional<std::string> shape_line(const std::optional<Shape>& s) {
    if (!s)
        return std::nullopt;
    return "layout=" + std::string(layout_name(s->layout)) +
           " record-length=" + std::to_string(s->record_length);
}

enum class From : unsigned char { none, ours, theirs };

// Each record's decision; why is set for a conflict (the record then comes
// from ours, or is absent when ours has none).
struct Decision {
    From from = From::none;
    const char* why = nullptr;
};

class Merger {
  public:
    Merger(const MergeVersion& base, const MergeVersion& ours, const MergeVersion& theirs)
        : base_(base), ours_(ours), theirs_(theirs) {}

    MergeResult run() {
        decide_records();
        decide_partial();
        decide_shape();
        close_gaps();
        if (!fit(shape_)) {
            // Ours' layout holds every record of ours; what came from theirs
            // is checked again.
            if (!(shape_ == shape_or_empty(shape_of(ours_.version)))) {
                shape_ = shape_or_empty(shape_of(ours_.version));
                fit(shape_);
            }
            close_gaps();
        }
        return build();
    }

  private:
    void conflict(std::int64_t i, const char* why) {
        Decision& d = decisions_[static_cast<std::size_t>(i)];
        if (!d.why)
            d.why = why;
        d.from = ours_.has(i) ? From::ours : From::none;
    }

    void decide_records() {
        const std::int64_t end = std::max(ours_.count, theirs_.count);
        decisions_.assign(static_cast<std::size_t>(end), Decision{});
        const bool ours_shrank = ours_.count < base_.count;
        const bool theirs_shrank = theirs_.count < base_.count;
        for (std::int64_t i = 0; i < end; ++i) {
            Decision& d = decisions_[static_cast<std::size_t>(i)];
            const bool b = base_.has(i), o = ours_.has(i), t = theirs_.has(i);
            if (o && t) {
                if (same_record(ours_, theirs_, i) || (b && same_record(base_, theirs_, i)))
                    d.from = From::ours;
                else if (b && same_record(base_, ours_, i))
                    d.from = From::theirs;
                else
                    conflict(i, b ? "changed differently on both sides"
                                  : "appended differently on both sides");
            } else if (o) {
                if (b && same_record(base_, ours_, i))
                    d.from = From::none;  // dropped by theirs
                else if (b)
                    conflict(i, "changed on our side, dropped on theirs");
                else if (theirs_shrank)
                    conflict(i, "appended on our side while theirs dropped records");
                else
                    d.from = From::ours;
            } else {
                if (b && same_record(base_, theirs_, i))
                    d.from = From::none;  // dropped by ours
                else if (b)
                    conflict(i, "dropped on our side, changed on theirs");
                else if (ours_shrank)
                    conflict(i, "appended on their side while ours dropped records");
                else
                    d.from = From::theirs;
            }
        }
    }

    void decide_partial() {
        const std::string_view b = base_.version.partial;
        const std::string_view o = ours_.version.partial;
        const std::string_view t = theirs_.version.partial;
        partial_ = o;
        if (o == t || b == t)
            return;
        if (b == o)
            partial_ = t;
        else
            partial_why_ = "changed differently on both sides";
    }

    // The rule of the records, with a side of no layout of its own taken
    // as one more layout: a side the same as the base changes nothing.
    // Where all three differ, an empty side chose nothing and the other
    // side's layout is taken; over an empty base, both sides chose theirs
    // anew, and two different choices are a conflict.
    void decide_shape() {
        const auto b = shape_of(base_.version), o = shape_of(ours_.version),
                   t = shape_of(theirs_.version);
        shape_ = shape_or_empty(o);
        if (o == t || t == b)
            return;
        if (o == b || !o) {
            shape_ = shape_or_empty(t);
            return;
        }
        if (!t)
            return;
        shape_why_ = b ? "the layout or record length changed differently on both sides"
                       : "added with a different layout or record length on each side";
    }

    // A record absent before one that is kept would renumber what follows:
    // ours' record is kept there (it is the base's, as theirs dropped it),
    // or, where ours has none either, the table ends before it.
    void close_gaps() {
        std::int64_t end = static_cast<std::int64_t>(decisions_.size());
        while (end > 0 && decisions_[static_cast<std::size_t>(end - 1)].from == From::none) --end;
        for (std::int64_t i = 0; i < end; ++i) {
            if (decisions_[static_cast<std::size_t>(i)].from != From::none)
                continue;
            if (ours_.has(i)) {
                conflict(i, "dropped on their side, but kept for a conflicting record after it");
                continue;
            }
            for (std::int64_t j = i + 1; j < end; ++j)
                if (decisions_[static_cast<std::size_t>(j)].from != From::none)
                    conflict(j, "appended on their side after a record that cannot be taken");
            end = i;
        }
        count_ = end;
    }

    std::string_view source(std::int64_t i) const {
        const From from = decisions_[static_cast<std::size_t>(i)].from;
        return from == From::ours ? ours_.record(i) : theirs_.record(i);
    }
    std::size_t source_length(std::int64_t i) const {
        return decisions_[static_cast<std::size_t>(i)].from == From::ours ? ours_.length
                                                                          : theirs_.length;
    }

    // Whether every kept record and the partial one fit shape; those that do
    // not become conflicts. A plain table must not begin as a headed one.
    bool fit(const Shape& shape) {
        const auto length = static_cast<std::size_t>(std::max(shape.record_length, 0));
        const char* why = shape.layout == Layout::plain ? "does not fit the merged layout"
                                                        : "does not fit the merged record length";
        bool all = true;
        for (std::int64_t i = 0; i < count_; ++i) {
            if (source_length(i) == length && !(i == 0 && shape.layout == Layout::plain))
                continue;
            const Line line = line_of(source(i));
            const bool ok = fits(line, length) && !(i == 0 && shape.layout == Layout::plain &&
                                                    store::begins_as_headed(line.bytes));
            if (!ok) {
                all = false;
                conflict(i, why);
            }
        }
        const bool partial_ok =
            partial_.size() < length &&
            !(count_ == 0 && shape.layout == Layout::plain && store::begins_as_headed(partial_));
        if (!partial_ok) {
            all = false;
            if (!partial_why_)
                partial_why_ = why;
            partial_ = ours_.version.partial;
        }
        if (!all && !shape_why_)
            shape_why_ = "a merged text does not fit the new layout or record length";
        return all;
    }

    static std::optional<std::string> record_line(const Side& side, std::int64_t i) {
        if (!side.has(i))
            return std::nullopt;
        std::string out;
        append_record_line(out, side.record(i));
        return out;
    }

    static std::optional<std::string> partial_line(std::string_view partial) {
        if (partial.empty())
            return std::nullopt;
        std::string out;
        escape::append_quoted(out, partial);
        return out;
    }

    MergeResult build() {
        MergeResult result;
        TableContents& m = result.merged;
        m.layout = shape_.layout;
        m.record_length = shape_.record_length;
        const auto length = static_cast<std::size_t>(std::max(shape_.record_length, 0));
        m.records.reserve(static_cast<std::size_t>(count_) * length);
        for (std::int64_t i = 0; i < count_; ++i) {
            const std::string_view record = source(i);
            if (source_length(i) == length) {
                m.records += record;
            } else {
                m.records += line_of(record).bytes;
                m.records.resize(static_cast<std::size_t>(i + 1) * length, '\0');
            }
        }
        m.partial = partial_;
        if (m.layout == Layout::plain &&
            store::begins_as_headed(m.records.substr(0, 2) + m.partial.substr(0, 2))) {
            // Only where ours' own records were dropped under a partial
            // record that reads as a header: ours as it is, then.
            m.layout = ours_.version.layout;
            m.record_length = ours_.version.record_length;
            m.records = ours_.all_records();
            m.partial = ours_.version.partial;
            if (!partial_why_)
                partial_why_ = "would make the merged table read as a headed one";
        }

        if (shape_why_)
            result.conflicts.push_back({0, shape_line(shape_of(base_.version)),
                                        shape_line(shape_of(ours_.version)),
                                        shape_line(shape_of(theirs_.version)), shape_why_});
        for (std::size_t k = 0; k < decisions_.size(); ++k) {
            const auto i = static_cast<std::int64_t>(k);
            if (decisions_[k].why)
                result.conflicts.push_back({i + 1, record_line(base_, i), record_line(ours_, i),
                                            record_line(theirs_, i), decisions_[k].why});
        }
        if (partial_why_)
            result.conflicts.push_back({m.record_count() + 1, partial_line(base_.version.partial),
                                        partial_line(ours_.version.partial),
                                        partial_line(theirs_.version.partial), partial_why_, true});
        return result;
    }

    Side base_, ours_, theirs_;
    std::vector<Decision> decisions_;
    std::int64_t count_ = 0;
    Shape shape_{};
    const char* shape_why_ = nullptr;
    std::string_view partial_;
    const char* partial_why_ = nullptr;
};

}  // namespace

MergeVersion version_in(const TableContents& contents) {
    MergeVersion v;
    v.layout = contents.layout;
    v.record_length = contents.record_length;
    v.records = contents.record_count();
    v.partial = contents.partial;
    v.bytes = contents.records;
    return v;
}

MergeResult merge_tables(const MergeVersion& base, const MergeVersion& ours,
                         const MergeVersion& theirs) {
    return Merger(base, ours, theirs).run();
}

std::string conflict_subject(const MergeConflict& c) {
    if (c.record == 0)
        return "the layout";
    if (c.partial)
        return "the partial record after the last";
    return "record " + std::to_string(c.record);
}

MergeResult merge_tables(const TableContents& base, const TableContents& ours,
                         const TableContents& theirs) {
    return merge_tables(version_in(base), version_in(ours), version_in(theirs));
}

}  // namespace strbank::text
