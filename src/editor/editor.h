// The strbank program as a function, git's builtin commands' way: it takes
// the command line and returns the exit status, and main only exits with
// it. Nothing in it ends the process, so a test or a fuzzer can run it
// again and again in one.
#pragma once

// Runs the command line argv (argv[0] the program's name, argc entries) and
// returns the exit status: 0 for a normal end and for every usage error,
// 255 when the table cannot be opened, read or written or standard output
// cannot be written.
int run_editor(int argc, char** argv);
