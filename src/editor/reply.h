// The lines that the modify dialogue reads from standard input.
#pragma once

#include <cstdio>
#include <string>

// Reads one whole line of any length from stream, so nothing of it is left
// for the next prompt, and returns it without its line end: LF, or CR LF as
// a Windows console ends it. At the end of input the line is empty.
std::string read_reply(std::FILE* stream);

// Makes standard input deliver its bytes untranslated: a Windows text-mode
// stream would end at a 0x1A byte and drop the CR of CR LF, so the same
// script would store other bytes there than on Linux.
void read_input_as_bytes();
