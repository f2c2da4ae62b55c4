// The character maps. The first byte of the input picks one of the sample
// maps, or (past their number) takes the input up to its first NUL as a map
// file of its own; the rest is a table's records, cut at each newline, each
// record's text up to its first NUL. Then:
// - a file is read or refused with its lines, never a crash, and every
//   problem names a line of the file;
// - each record exported and imported with its old bytes keeps them, and
//   its UTF-8 text (where every byte has an entry) likewise;
// - a text a map accepts exports as it was written, and, for a map whose
//   texts are spelled once, imports as the bytes it was exported from;
// - the record read as a quoted text is refused or imports as bytes that
//   export and import again as the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "charmap/char_map.h"
#include "support/char_maps.h"
#include "support/property.h"

namespace {

using strbank::charmap::CharMap;
using strbank::test::check;

std::size_t lines_of(std::string_view text) {
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n';
    return lines;
}

std::string quoted(const CharMap& map, std::string_view bytes) {
    std::string out(map.max_quoted(bytes.size()), '\0');
    const char* end = map.quote(out.data(), bytes);
    check(end <= out.data() + out.size(), "quote wrote past max_quoted");
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

void round_trips(const CharMap& map, std::string_view record, bool spelled_once) {
    const std::string text = quoted(map, record);
    std::string kept;
    const auto d = map.decode_quoted_keeping(text, 0, kept, record);
    check(d.error.empty() && d.end == text.size() && kept == record,
          "an exported record does not import as its own bytes");

    if (const auto utf8 = map.to_utf8(record); !utf8.unfit) {
        const auto back = map.encode_keeping(utf8.text, record);
        check(!back.unfit && back.text == record, "a record's UTF-8 does not keep its bytes");
        const auto again = map.from_utf8(utf8.text);
        check(again.unfit || map.to_utf8(again.text).text == utf8.text,
              "an encoded UTF-8 text reads back otherwise");
        check(!spelled_once || again.text == record,
              "a map whose texts are spelled once encodes a text to other bytes");
    }

    std::string bytes;
    if (map.decode_quoted(text, 0, bytes).error.empty()) {
        check(quoted(map, bytes) == text, "an accepted text exports otherwise");
        check(!spelled_once || bytes == record,
              "a map whose texts are spelled once imports a text as other bytes");
    } else {
        check(!spelled_once, "a map whose texts are spelled once refuses an exported text");
    }

    // The record's bytes as typed text: whatever they import as, exported
    // and imported again, is the same.
    const std::string typed = "\"" + std::string(record) + "\"";
    std::string first;
    const auto t = map.decode_quoted(typed, 0, first);
    check(t.error.empty() || t.error_at <= typed.size(), "an error outside the text");
    if (t.error.empty()) {
        std::string second;
        const std::string shown = quoted(map, first);
        check(map.decode_quoted(shown, 0, second).error.empty() && second == first,
              "an imported text does not import again as the same bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const auto samples = strbank::test::sample_maps();
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t pick = data[0];
    std::optional<CharMap> own;
    const CharMap* map = nullptr;
    bool spelled_once = false;
    if (pick < samples.size()) {
        own = CharMap::read(samples[pick].name, samples[pick].file).map;
        check(own.has_value(), "a sample map does not read");
        spelled_once = samples[pick].spelled_once;
    } else {
        const std::size_t nul = input.find('\0');
        const std::string_view file = input.substr(0, nul);
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
        auto read = CharMap::read("fuzz.map", file);
        check(read.map.has_value() == read.problems.empty(), "a map and problems together");
        for (const auto& p : read.problems)
            check(p.line >= 1 && p.line <= lines_of(file) && !p.message.empty(),
                  "a problem without a line of the file");
        own = std::move(read.map);
    }
    if (!own)
        return 0;
    map = &*own;
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\n'), input.size());
        const std::string_view record = input.substr(0, end);
        round_trips(*map, record.substr(0, record.find('\0')), spelled_once);
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    return 0;
}
