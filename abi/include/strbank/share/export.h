/* The mark of the library's public interface, for C and C++.
 *
 * The shared library is built with hidden visibility, so only what carries
 * STRBANK_API is exported; its version script (cmake/strbank.map.in) then
 * keeps the C++ run-time's vague-linkage symbols out of the ABI as well. */
#ifndef STRBANK_SHARE_EXPORT_H
#define STRBANK_SHARE_EXPORT_H

#if defined(__GNUC__) && !defined(_WIN32)
#define STRBANK_API __attribute__((visibility("default")))
#else
#define STRBANK_API
#endif

#ifdef __cplusplus
#define STRBANK_BEGIN_C extern "C" {
#define STRBANK_END_C }
#else
#define STRBANK_BEGIN_C
#define STRBANK_END_C
#endif

#endif
