// The standard streams and whole input files in binary, and whether
// standard output is a given file. The rest of what the program needs from
// the system has a room each (memory_hints.h, output_file.h,
// edit_session.h), included here for the commands that take them all.
//
// Errors: the functions throw Failure (text/report.h) with a message that
// names the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "table/table_file.h"
#include "text/edit_session.h"
#include "text/memory_hints.h"
#include "text/output_file.h"
#include "text/report.h"

namespace strbank::text {

// Standard input and output in binary, so Windows neither adds nor drops CR.
void use_binary_streams();

// Names of files are as the command line gives them: UTF-8 on Windows,
// bytes elsewhere. seam_path makes a path of one; std::filesystem's own
// conversion of a std::string does not read UTF-8 on Windows.

// The whole of a file, or of standard input for "-".
std::string read_input(const std::string& name);
// Writes all of text to standard output and flushes it.
void write_stdout(const std::string& text);
// Writes text to standard output as one piece of a longer output; the last
// write_stdout (of nothing, if need be) flushes it.
void put_stdout(std::string_view text);

// Whether standard output is the file name names (same device and inode).
bool stdout_is(const std::string& name);

}  // namespace strbank::text
