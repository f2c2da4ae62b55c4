/* Escape notation: texts shown in double quotes with backslash escapes, and
 * typed backslash escapes decoded back into bytes. A C header; both functions
 * have C linkage. */
#ifndef STRBANK_ESCAPE_ESCAPE_H
#define STRBANK_ESCAPE_ESCAPE_H

#ifdef __cplusplus
#include <cstdio>
#else
#include <stdio.h>
#endif

#include "../share/export.h"

STRBANK_BEGIN_C

/* Writes text to stream in double quotes, escaped; adds no newline. */
STRBANK_API void print_quoted(FILE* stream, const char* text);
/* Decodes source into destination and terminates it with a NUL. The output is
 * never longer than the input, so a destination as large as the source suffices. */
STRBANK_API void escape_decode(const char* source, char* destination);

STRBANK_END_C

#endif
