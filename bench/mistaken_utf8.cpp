// The judge of UTF-8 stored by mistake (utf8/mistaken.h) over whole files,
// for bench/mistaken_utf8.sh: one line per file, "refused LINE FILE" where
// the judge would refuse it (LINE holds its first character of two or more
// bytes) and "kept FILE" where not. With --each-line, each line of a file
// is judged on its own, as a rule on single records would: "refused" when
// any one line would be.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "utf8/mistaken.h"

namespace {

std::size_t line_of(std::string_view text, std::size_t at) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n' ? 1u : 0u;
    return line;
}

// Where the first line that would be refused on its own begins, or npos.
std::size_t first_line_refused(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        if (strbank::utf8::mistaken_utf8(text.substr(at, end - at)))
            return at;
        at = end + 1;
    }
    return std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
    bool each_line = false;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--each-line") {
            each_line = true;
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << "mistaken_utf8: " << arg << ": cannot be read\n";
            status = 1;
            continue;
        }
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::size_t at = std::string_view::npos;
        if (each_line) {
            at = first_line_refused(text);
        } else if (const auto first = strbank::utf8::mistaken_utf8(text)) {
            at = *first;
        }
        if (at == std::string_view::npos)
            std::cout << "kept " << arg << '\n';
        else
            std::cout << "refused " << line_of(text, at) << ' ' << arg << '\n';
    }
    return status;
}
