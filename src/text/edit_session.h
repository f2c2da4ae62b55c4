// The editor's pieces for edit and resolve: the variable that names it, a
// private file for the text, running it, and whether a user sits at the
// terminal to be asked again.
//
// Errors: make_edit_file throws Failure (text/report.h) naming the file or
// its directory. Threads: not for concurrent use (environment keeps its
// values in one map).
#pragma once

#include <filesystem>
#include <string>

namespace strbank::text {

bool stdin_is_terminal();

// An environment variable as getenv gives it, but UTF-8 on Windows (getenv
// gives the ANSI code page's best fit there); null when unset.
const char* environment(const char* name);

// A new file for the editor, holding text, made exclusively and readable by
// its owner only, in the system's directory for temporary files.
std::filesystem::path make_edit_file(const std::string& text);
// Removes the editor's file once its text is taken or given up; one that
// cannot be removed is left in the directory for temporary files.
void remove_edit_file(const std::filesystem::path& path);
// Runs command (the editor, as the shell reads it) on path; its exit status.
int run_editor(const std::string& command, const std::filesystem::path& path);

}  // namespace strbank::text
