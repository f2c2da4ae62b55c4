#include "text/merge_inputs.h"

#include <cstdint>
#include <optional>
#include <span>

#include "store/layout.h"
#include "text/hold.h"
#include "text/number.h"
#include "text/report.h"
#include "text/system_io.h"

namespace strbank::text {

namespace {

constexpr int default_marker_size = 7;  // git's

}  // namespace

namespace {

void check_shape(Layout layout, int record_length, const std::string& name) {
    const bool headed = layout == Layout::headed;
    if (!store::valid_record_length(headed, record_length))
        throw Failure(name + ": not a table that can be merged (" +
                      store::record_length_rule(headed) + ", not " + std::to_string(record_length) +
                      ")");
}

}  // namespace

void check_mergeable(const TableContents& contents, const std::string& name) {
    check_shape(contents.layout, contents.record_length, name);
}

HeldVersion::HeldVersion(const std::string& name, Hold hold)
    : file_(hold_table(name, hold, false)),
      partial_(static_cast<std::size_t>(file_.partial_bytes()), '\0') {
    check_shape(file_.layout(), file_.record_length(), name);
    file_.read_records(file_.record_count() * file_.record_length(), partial_);
}

MergeVersion HeldVersion::version() {
    MergeVersion v;
    v.layout = file_.layout();
    v.record_length = file_.record_length();
    v.records = file_.record_count();
    v.partial = partial_;
    v.read = [this](std::int64_t offset, std::span<char> into) {
        file_.read_records(offset, into);
    };
    return v;
}

TableContents read_version(const std::string& name) {
    TableFile file = hold_table(name, Hold::read, false);
    TableContents contents = file.read_all();
    file.close();
    check_mergeable(contents, name);
    return contents;
}

// The file's reading of TableFile, on bytes already here.
TableContents version_of(std::string_view bytes, const std::string& name) {
    const std::size_t first = bytes.size() < 3 ? bytes.size() : 3;
    const store::FileLayout layout =
        store::layout_of(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), first));
    const auto length = static_cast<std::int64_t>(bytes.size());
    const auto count = store::record_count(layout, length);
    TableContents contents;
    contents.layout = layout.headed ? Layout::headed : Layout::plain;
    contents.record_length = layout.record_length;
    const auto header = static_cast<std::size_t>(std::min(layout.header_size, length));
    const auto records = static_cast<std::size_t>(count * layout.record_length);
    contents.records = bytes.substr(header, records);
    contents.partial = bytes.substr(header + records);
    check_mergeable(contents, name);
    return contents;
}

namespace {

std::string side(const char* which, const std::optional<std::string>& line, const CodePage* page) {
    return std::string(which) + " " + (line ? shown_in(*line, page) : std::string("none"));
}

}  // namespace

std::string conflict_line(const std::string& name, const MergeConflict& c, const CodePage* page) {
    const std::string what = conflict_subject(c);
    return name + ": " + what + " conflicts (" + c.why + "): " + side("base", c.base, page) + ", " +
           side("ours", c.ours, page) + ", " + side("theirs", c.theirs, page);
}

int marker_size_of(const Invocation& in) {
    const auto value = in.line.value("marker-size");
    if (!value)
        return default_marker_size;
    const auto n = decimal(*value, 9);
    if (!n)
        throw Usage(in.line.operands[0] + ": --marker-size needs a number, not '" + *value + "'");
    return *n == 0 ? default_marker_size : *n;
}

}  // namespace strbank::text
