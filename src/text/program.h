// strbank-text's entry, apart from main so that tests and helpers can run
// the whole program in their own process.
#pragma once

namespace strbank::text {

// Runs the program on argv; the exit status: 0 success, 1 failure (nothing
// written), 2 usage error.
int text_main(int argc, char** argv);

}  // namespace strbank::text
