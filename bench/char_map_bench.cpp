// A whole table's texts through a character map beside the same through a
// code page, at the level of the libraries: the text form's writer and
// reader (export and import) and the UTF-8 conversions (a PO file's).
// Each pair works on the same texts; compare.sh prints their ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "charmap/char_map.h"
#include "codepage/code_page.h"
#include "escape/record_quote.h"
#include "utf8/utf8.h"

namespace {

using strbank::charmap::CharMap;
using strbank::codepage::CodePage;

constexpr std::size_t record_length = 100;
constexpr std::size_t records = 32768;

// The UTF-8 texts of a translated game: words, some of them accented, and
// now and then a newline.
std::vector<std::string> texts() {
    const char* words[] = {"the",  "dragon", "sleeps", "beneath", "Château", "über",
                           "door", "opens",  "naïve",  "knight",  "gold",    "cañon",
                           "you",  "find",   "a",      "key",     "élan",    "north"};
    std::mt19937 random(33);
    std::vector<std::string> out;
    for (std::size_t k = 0; k < records; ++k) {
        std::string text;
        const std::size_t length = 20 + random() % 70;
        while (text.size() < length) {
            if (!text.empty())
                text += random() % 12 == 0 ? "\n" : " ";
            text += words[random() % std::size(words)];
        }
        while (text.size() > length || (static_cast<unsigned char>(text.back()) & 0xC0) == 0xC0 ||
               (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
            text.pop_back();
        out.push_back(text);
    }
    return out;
}

const CodePage& cp850() {
    static const CodePage page = *CodePage::find("CP850");
    return page;
}

std::string hex(unsigned b) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 15]};
}

// CP850 written as a map: the same bytes and characters, so the two are
// compared on the same work.
const CharMap& cp850_map() {
    static const CharMap map = [] {
        std::string file = "0A=\\n\n";
        for (unsigned b = 0x20; b < 0x7F; ++b)
            file +=
                hex(b) + "=" + (b == '\\' || b == '=' ? "\\" : "") + static_cast<char>(b) + "\n";
        for (unsigned b = 0x80; b < 0x100; ++b)
            if (const auto u = cp850().utf8_of(static_cast<unsigned char>(b)); !u.empty())
                file += hex(b) + "=" + std::string(u) + "\n";
        return *CharMap::read("cp850.map", file).map;
    }();
    return map;
}

// A game's own font: letters away from ASCII, and its dictionary's words
// in two bytes.
const CharMap& game_map() {
    static const CharMap map = [] {
        std::string file = "00= \n01=\\n\n";
        unsigned b = 2;
        for (const char* c :
             {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
              "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "C", "â", "ü", "ï", "ñ", "é"})
            file += hex(b++ | 0x40) + "=" + c + "\n";
        unsigned word = 0;
        for (const char* w : {"the", "dragon", "sleeps", "knight", "gold", "door"})
            file += "80" + hex(word++) + "=" + w + "\n";
        return *CharMap::read("game.map", file).map;
    }();
    return map;
}

// A text's bytes; every text of texts() fits in every encoding here.
template <typename Encoding>
std::string encoded(const Encoding& e, const std::string& text) {
    auto r = e.from_utf8(text);
    if (r.unfit)
        std::abort();
    return std::move(r.text);
}

// A table of record_length-byte records holding texts encoded by encode.
template <typename Encode>
std::string table(Encode encode) {
    std::string out;
    for (const std::string& t : texts()) {
        std::string bytes = encode(t);
        bytes.resize(record_length, '\0');
        out += bytes;
    }
    return out;
}

const std::string& cp850_table() {
    static const std::string t = table([](const std::string& s) { return encoded(cp850(), s); });
    return t;
}

const std::string& game_table() {
    static const std::string t = table([](const std::string& s) { return encoded(game_map(), s); });
    return t;
}

void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(records * record_length));
}

// The text form's writer: each record's text quoted, as write_text does.
template <typename Forms>
void export_table(benchmark::State& state, const Forms& forms, std::size_t max_quoted,
                  const std::string& contents) {
    std::string out(max_quoted * records, '\0');
    for (auto _ : state) {
        char* at = out.data();
        for (std::size_t k = 0; k < records; ++k) {
            std::size_t length = 0;
            at = forms.quote_text(at, {contents.data() + k * record_length, record_length}, length);
            *at++ = '\n';
        }
        benchmark::DoNotOptimize(at);
    }
    set_bytes(state);
}

void BM_ExportCodePage(benchmark::State& state) {
    const strbank::escape::QuoteForms forms(cp850().high_forms());
    export_table(state, forms, strbank::escape::QuoteForms::max_quoted(record_length) + 1,
                 cp850_table());
}
BENCHMARK(BM_ExportCodePage);

void BM_ExportCharMap(benchmark::State& state, const CharMap& map, const std::string& t) {
    export_table(state, map, map.max_quoted(record_length) + 1, t);
}
BENCHMARK_CAPTURE(BM_ExportCharMap, cp850, cp850_map(), cp850_table());
BENCHMARK_CAPTURE(BM_ExportCharMap, game, game_map(), game_table());

// The quoted texts an export of contents gives, one a line.
template <typename Forms>
std::vector<std::string> quoted_lines(const Forms& forms, std::size_t max_quoted,
                                      const std::string& contents) {
    std::vector<std::string> lines;
    std::string line(max_quoted, '\0');
    for (std::size_t k = 0; k < records; ++k) {
        std::size_t length = 0;
        const char* end = forms.quote_text(
            line.data(), {contents.data() + k * record_length, record_length}, length);
        lines.emplace_back(line.data(), static_cast<std::size_t>(end - line.data()));
    }
    return lines;
}

void BM_ImportCodePage(benchmark::State& state) {
    const strbank::escape::QuoteForms forms(cp850().high_forms());
    const auto lines =
        quoted_lines(forms, strbank::escape::QuoteForms::max_quoted(record_length), cp850_table());
    // As the text form's reader gives runs from 0x80 up to the code page.
    const strbank::escape::HighRun high = [](std::string_view run, std::string& o) {
        const auto r = cp850().from_utf8(run);
        o += r.text;
        return r.unfit ? static_cast<std::ptrdiff_t>(*r.unfit) : std::ptrdiff_t{-1};
    };
    std::string bytes;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            bytes.clear();
            benchmark::DoNotOptimize(strbank::escape::decode_quoted(line, 0, bytes, high));
        }
    }
    set_bytes(state);
}
BENCHMARK(BM_ImportCodePage);

void BM_ImportCharMap(benchmark::State& state, const CharMap& map, const std::string& t) {
    const auto lines = quoted_lines(map, map.max_quoted(record_length), t);
    std::string bytes;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            bytes.clear();
            benchmark::DoNotOptimize(map.decode_quoted(line, 0, bytes));
        }
    }
    set_bytes(state);
}
BENCHMARK_CAPTURE(BM_ImportCharMap, cp850, cp850_map(), cp850_table());
BENCHMARK_CAPTURE(BM_ImportCharMap, game, game_map(), game_table());

// An untouched record through the keeping import: its text means what its
// old bytes decode to.
void BM_ImportCharMapKeeping(benchmark::State& state, const CharMap& map, const std::string& t) {
    const auto lines = quoted_lines(map, map.max_quoted(record_length), t);
    std::string bytes;
    for (auto _ : state) {
        for (std::size_t k = 0; k < records; ++k) {
            bytes.clear();
            const std::string_view record(t.data() + k * record_length, record_length);
            benchmark::DoNotOptimize(
                map.decode_quoted_keeping(lines[k], 0, bytes, record.substr(0, record.find('\0'))));
        }
    }
    set_bytes(state);
}
BENCHMARK_CAPTURE(BM_ImportCharMapKeeping, cp850, cp850_map(), cp850_table());
BENCHMARK_CAPTURE(BM_ImportCharMapKeeping, game, game_map(), game_table());

// A PO file's side: each text to UTF-8 (export) and back (import); the code
// page's callers pass ASCII through as it is.
template <typename Encoding>
void po_export(benchmark::State& state, const Encoding& e, const std::string& t, bool ascii) {
    for (auto _ : state) {
        for (std::size_t k = 0; k < records; ++k) {
            const std::string_view record(t.data() + k * record_length, record_length);
            const std::string_view text = record.substr(0, record.find('\0'));
            if (ascii && strbank::utf8::is_ascii(text))
                benchmark::DoNotOptimize(text.data());
            else
                benchmark::DoNotOptimize(e.to_utf8(text));
        }
    }
    set_bytes(state);
}

template <typename Encoding>
void po_import(benchmark::State& state, const Encoding& e, const std::string& t) {
    std::vector<std::string> utf8;
    for (std::size_t k = 0; k < records; ++k) {
        const std::string_view record(t.data() + k * record_length, record_length);
        utf8.push_back(e.to_utf8(record.substr(0, record.find('\0'))).text);
    }
    for (auto _ : state)
        for (const std::string& text : utf8) benchmark::DoNotOptimize(e.from_utf8(text));
    set_bytes(state);
}

void BM_PoExportCodePage(benchmark::State& state) {
    po_export(state, cp850(), cp850_table(), true);
}
BENCHMARK(BM_PoExportCodePage);
void BM_PoExportCharMap(benchmark::State& state, const CharMap& map, const std::string& t) {
    po_export(state, map, t, false);
}
BENCHMARK_CAPTURE(BM_PoExportCharMap, cp850, cp850_map(), cp850_table());
BENCHMARK_CAPTURE(BM_PoExportCharMap, game, game_map(), game_table());

void BM_PoImportCodePage(benchmark::State& state) {
    po_import(state, cp850(), cp850_table());
}
BENCHMARK(BM_PoImportCodePage);
void BM_PoImportCharMap(benchmark::State& state, const CharMap& map, const std::string& t) {
    po_import(state, map, t);
}
BENCHMARK_CAPTURE(BM_PoImportCharMap, cp850, cp850_map(), cp850_table());
BENCHMARK_CAPTURE(BM_PoImportCharMap, game, game_map(), game_table());

}  // namespace
