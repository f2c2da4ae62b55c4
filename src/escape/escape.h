// Escape notation: texts shown in double quotes with backslash escapes, and
// typed backslash escapes decoded back into bytes.
#pragma once

#include <cstdio>

// Writes text to stream in double quotes, escaped; adds no newline.
void print_quoted(std::FILE* stream, const char* text);
// Decodes source into destination and terminates it with a NUL. The output is
// never longer than the input, so a destination as large as the source suffices.
void escape_decode(const char* source, char* destination);
