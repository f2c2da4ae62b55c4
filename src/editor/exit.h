// How the editor ends a run and says why on standard error. Nothing here
// ends the process: each function gives the exit status, which its caller
// returns up to run_editor (editor.h).
#pragma once

// The exit status of a run that failed.
inline constexpr int exit_failure_code = 255;

// The status a run ends with: code, unless standard output could not be
// written: then one line on standard error says so and the status is 255,
// so a script learns that the output it read is incomplete.
[[nodiscard]] int finish(int code);

// Prints message (one "%s" for the table name) on standard output, then
// "strbank: NAME: reason" on standard error; the status is 255.
[[nodiscard]] int fail_with_reason(const char* message, const char* name, const char* reason);
// The same for a caller that has printed its own message already.
[[nodiscard]] int fail_after_message(const char* name, const char* reason);

// The reason for a failed operation on the table, from the library's error
// channel: why the file could not be opened, or why closing it after a
// write failed; otherwise (the open file failed, or the records hold
// nothing) fallback.
const char* failure_reason(const char* fallback);
