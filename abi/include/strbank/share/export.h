/* The mark of the library's public interface, for C and C++.
 *
 * The shared library is built with hidden visibility, so only what carries
 * STRBANK_API is exported; its version script (cmake/strbank.map.in) then
 * keeps the C++ run-time's vague-linkage symbols out of the ABI as well.
 *
 * On Windows the DLL exports what carries the mark, and nothing else; the
 * static archive, compiled apart, exports nothing. A program that links the
 * DLL is compiled with STRBANK_DLL (the CMake target strbank::shared and
 * strbank.pc give it), so that it imports the library's data directly;
 * without it the linker's auto-import still finds the functions and
 * globals. */
#ifndef STRBANK_SHARE_EXPORT_H
#define STRBANK_SHARE_EXPORT_H

#if defined(_WIN32)
#if defined(STRBANK_BUILDING_DLL)
#define STRBANK_API __declspec(dllexport)
#elif defined(STRBANK_DLL)
#define STRBANK_API __declspec(dllimport)
#else
#define STRBANK_API
#endif
#elif defined(__GNUC__)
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
