// How the editor ends a run and says why on standard error.
#pragma once

// Ends the process with code, unless standard output could not be written:
// then one line on standard error says so and the code is 255, so a script
// learns that the output it read is incomplete.
[[noreturn]] void finish(int code);

// Prints message (one "%s" for the table name) on standard output, then
// "strbank: NAME: reason" on standard error, and ends the run with 255.
[[noreturn]] void fail_with_reason(const char* message, const char* name, const char* reason);
// The same for a caller that has printed its own message already.
[[noreturn]] void fail_after_message(const char* name, const char* reason);

// The reason for a failed operation on the table: why its last open failed,
// or else the system's error of the call, or else fallback.
const char* failure_reason(const char* fallback);
