// Throughput of the escape codec, in bytes of input per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "escape/escape.h"

namespace {

// A record-sized text, mostly printable, with every kind of byte that the
// printer escapes sprinkled through it.
std::string mixed_text() {
    // Eight bytes, taken in turn by the loop below; none is zero, since the text is later passed
    // as a C string.
    const std::string specials = "\t\"\\\x1b\xe9\n\x7f\r";
    std::string text;
    for (std::size_t i = 0; text.size() < 255; ++i) {
        // Every eighth byte is special: i = 7 gives the tab, i = 15 the quote, i = 71 the tab
        // again. The other places run through the alphabet by i % 26.
        text += (i % 8 == 7) ? specials[(i / 8) % specials.size()]
                             : static_cast<char>('a' + static_cast<char>(i % 26));
    }
    return text;
}

std::string plain_text() {
    return std::string(255, 'x');
}

std::FILE* open_sink() {
    std::FILE* sink = std::fopen("/dev/null", "w");
    // Must precede any output on the stream. With 64 KiB buffered, most calls only copy into
    // memory and seldom reach the kernel.
    if (sink != nullptr)
        std::setvbuf(sink, nullptr, _IOFBF, 1 << 16);
    return sink;
}

// What print_quoted writes for text, less the quotes: the form a user types.
std::string typed_form(const std::string& text) {
    // print_quoted writes only to a stream, so its output goes through a temporary file, which
    // vanishes when closed.
    std::FILE* scratch = std::tmpfile();
    if (scratch == nullptr)
        return {};
    print_quoted(scratch, text.c_str());
    std::rewind(scratch);
    std::string out;
    // c stays an int so that a 0xFF byte is not taken for EOF.
    for (int c = std::fgetc(scratch); c != EOF; c = std::fgetc(scratch)) {
        out += static_cast<char>(c);
    }
    std::fclose(scratch);
    return out.size() >= 2 ? out.substr(1, out.size() - 2) : out;
}

void BM_PrintQuoted(benchmark::State& state, const std::string& text) {
    std::FILE* sink = open_sink();
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) print_quoted(sink, text.c_str());
    // Counts the bytes of the unescaped text, not the longer output.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    std::fclose(sink);
}
BENCHMARK_CAPTURE(BM_PrintQuoted, mixed, mixed_text());
BENCHMARK_CAPTURE(BM_PrintQuoted, plain, plain_text());

// The floor for the printer: the same bytes written in one piece.
void BM_FwriteSameOutput(benchmark::State& state, const std::string& text) {
    std::FILE* sink = open_sink();
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    std::string quoted(1, '"');
    // Built before the timed loop; puts back the quotes that typed_form took off.
    quoted += typed_form(text);
    quoted += '"';
    for (auto _ : state) std::fwrite(quoted.data(), 1, quoted.size(), sink);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    std::fclose(sink);
}
BENCHMARK_CAPTURE(BM_FwriteSameOutput, mixed, mixed_text());
BENCHMARK_CAPTURE(BM_FwriteSameOutput, plain, plain_text());

void BM_EscapeDecode(benchmark::State& state, const std::string& text) {
    const std::string source = typed_form(text);
    // Allocated once and overwritten by each pass, with one byte beyond the source's length for
    // the terminator.
    std::vector<char> destination(source.size() + 1);
    for (auto _ : state) {
        escape_decode(source.c_str(), destination.data());
        // Together these two calls keep the compiler from dropping the decoded bytes as unused.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK_CAPTURE(BM_EscapeDecode, mixed, mixed_text());
BENCHMARK_CAPTURE(BM_EscapeDecode, plain, plain_text());

}  // namespace
