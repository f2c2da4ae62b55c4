// The little the program needs from the system beyond the table: whole
// files and streams in binary, an output file that appears only complete,
// a terminal test and the editor.
//
// Errors: the functions throw Failure (text/report.h) with a message that
// names the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "table/replace_file.h"
#include "table/table_file.h"
#include "text/report.h"

namespace strbank::text {

// Standard input and output in binary, so Windows neither adds nor drops CR.
void use_binary_streams();

// Names of files are as the command line gives them: UTF-8 on Windows,
// bytes elsewhere. seam_path makes a path of one; std::filesystem's own
// conversion of a std::string does not read UTF-8 on Windows.

// The whole of a file, or of standard input for "-".
std::string read_input(const std::string& name);
// Asks the system to back the room reserved in text with huge pages, where
// it has them: a big buffer written once then costs a few page faults
// instead of one per 4 KiB. Call after reserve() and before filling it.
void prefer_huge_pages(std::string& text);
// Gives the system back the memory pages wholly inside [data, data + size),
// where it can take them: bytes no longer needed, in a buffer that stays
// allocated. They read as zeros afterwards, or as they were.
void give_back_pages(char* data, std::size_t size);
// Writes all of text to standard output and flushes it.
void write_stdout(const std::string& text);
// Writes text to standard output as one piece of a longer output; the last
// write_stdout (of nothing, if need be) flushes it.
void put_stdout(std::string_view text);
// Writes text to path through the one whole-file replacement (a new file
// beside it, renamed over it when complete: on a failure path is as it
// was). The file is opened as the shell's > would open it, so the system
// decides whether a link may be followed and the file written; a device,
// FIFO or /dev/stdout is written into as it is; a file with more hard links
// than one is refused.
void write_file_whole(const std::filesystem::path& path, const std::string& text);
// The same for a name as the command line gives it (UTF-8 on Windows).
void write_file_whole(const std::string& name, const std::string& text);
// Replaces the table held by file with contents; a replacement whose
// directory could not be flushed is done, and said on standard error.
void replace_table(TableFile& file, const TableContents& contents);
// Says on standard error that name was replaced but may not survive a
// crash, its directory not flushed (error).
void warn_not_durable(const std::string& name, int error);

// Whether standard output is the file name names (same device and inode).
bool stdout_is(const std::string& name);

bool stdin_is_terminal();

// An environment variable as getenv gives it, but UTF-8 on Windows (getenv
// gives the ANSI code page's best fit there); null when unset.
const char* environment(const char* name);

// A new file for the editor, holding text, made exclusively and readable by
// its owner only, in the system's directory for temporary files.
std::filesystem::path make_edit_file(const std::string& text);
// Runs command (the editor, as the shell reads it) on path; its exit status.
int run_editor(const std::string& command, const std::filesystem::path& path);

}  // namespace strbank::text
