// The code-page seam on POSIX: glibc's iconv, which the tests hold the
// built-in table against, asking 128 bytes each way; the descriptors of the
// last code page asked are kept and reset for each question, since opening
// one costs more than the question.
#include <iconv.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "codepage/code_page.h"
#include "utf8/utf8.h"

namespace strbank::codepage::detail {

namespace {

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole of input converted, flushed; nullopt on any error. The
    // descriptor starts each call from its initial state.
    std::optional<std::string> convert(std::string input) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char* in_p = input.data();
        std::size_t in_left = input.size();
        char* out_p = out;
        std::size_t out_left = sizeof out;
        if (iconv(cd_, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1))
            return std::nullopt;
        // A converter that holds a character back (to compose it) gives it up here.
        if (iconv(cd_, nullptr, nullptr, &out_p, &out_left) == static_cast<std::size_t>(-1))
            return std::nullopt;
        return std::string(out, static_cast<std::size_t>(out_p - out));
    }

  private:
    iconv_t cd_;
};

// The two descriptors of one code page, opened once. iconv knows every
// page by the name the list gives it.
struct Pair {
    explicit Pair(const std::string& n)
        : name(n), decode("UTF-8", n.c_str()), encode(n.c_str(), "UTF-8") {}
    std::string name;
    Converter decode;
    Converter encode;
};

std::mutex kept_mutex;
std::unique_ptr<Pair> kept;  // the last code page asked, under kept_mutex

Pair& pair_for(const CodePage& page) {
    if (!kept || kept->name != page.name())
        kept = std::make_unique<Pair>(page.name());
    return *kept;
}

}  // namespace

bool system_has(const CodePage& page) {
    const std::lock_guard<std::mutex> hold(kept_mutex);
    Pair& p = pair_for(page);
    return p.decode.ok() && p.encode.ok();
}

std::optional<char32_t> system_decode(const CodePage& page, unsigned char byte) {
    const std::lock_guard<std::mutex> hold(kept_mutex);
    Converter& c = pair_for(page).decode;
    if (!c.ok())
        return std::nullopt;
    const auto out = c.convert(std::string(1, static_cast<char>(byte)));
    if (!out)
        return std::nullopt;
    const utf8::Char ch = utf8::next(*out);
    if (ch.length == 0 || ch.length != out->size())
        return std::nullopt;  // nothing, or more than one character
    return ch.code_point;
}

std::optional<unsigned char> system_encode(const CodePage& page, char32_t code_point) {
    const std::lock_guard<std::mutex> hold(kept_mutex);
    Converter& c = pair_for(page).encode;
    if (!c.ok())
        return std::nullopt;
    std::string in;
    utf8::append(in, code_point);
    const auto out = c.convert(in);
    if (!out || out->size() != 1)
        return std::nullopt;
    return static_cast<unsigned char>((*out)[0]);
}

}  // namespace strbank::codepage::detail
