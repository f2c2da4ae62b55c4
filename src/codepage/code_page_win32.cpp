// The code-page seam on Windows: MultiByteToWideChar and WideCharToMultiByte.
// No best fit (WC_NO_BEST_FIT_CHARS) and the default-character check, so a
// character the code page cannot hold is refused instead of replaced by a
// look-alike or a question mark.
#include <windows.h>

#include <string>

#include "codepage/code_page.h"

namespace strbank::codepage::detail {

namespace {

std::optional<char32_t> from_utf16(const wchar_t* w, int n) {
    if (n == 1 && (w[0] < 0xD800 || w[0] > 0xDFFF))
        return static_cast<char32_t>(w[0]);
    if (n == 2 && w[0] >= 0xD800 && w[0] <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(w[0]) - 0xD800) << 10) +
               (static_cast<char32_t>(w[1]) - 0xDC00);
    return std::nullopt;
}

}  // namespace

bool system_has(const CodePage& page) {
    return IsValidCodePage(static_cast<UINT>(page.number())) != 0;
}

std::optional<char32_t> system_decode(const CodePage& page, unsigned char byte) {
    const auto cp = static_cast<UINT>(page.number());
    if (!IsValidCodePage(cp))
        return std::nullopt;
    const char in = static_cast<char>(byte);
    wchar_t out[4];
    const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &in, 1, out, 4);
    if (n <= 0)
        return std::nullopt;
    return from_utf16(out, n);
}

std::optional<unsigned char> system_encode(const CodePage& page, char32_t code_point) {
    const auto cp = static_cast<UINT>(page.number());
    if (!IsValidCodePage(cp))
        return std::nullopt;
    wchar_t in[2];
    int n = 0;
    if (code_point >= 0x10000) {
        const char32_t v = code_point - 0x10000;
        in[n++] = static_cast<wchar_t>(0xD800 + (v >> 10));
        in[n++] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    } else {
        in[n++] = static_cast<wchar_t>(code_point);
    }
    char out[8];
    BOOL used_default = FALSE;
    const int written = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, in, n, out, sizeof out,
                                            nullptr, &used_default);
    if (written != 1 || used_default)
        return std::nullopt;
    return static_cast<unsigned char>(out[0]);
}

}  // namespace strbank::codepage::detail
