/* A C program asks the library why its calls failed and which version it
 * runs with, as a program linked with the shared library does.
 *   error_channel HELD FIFO DIRECTORY SCRATCH
 * HELD is a table that another process holds in deny-all the whole run, FIFO
 * a named pipe, DIRECTORY a directory, SCRATCH a directory to create a
 * table in. Prints "version MAJOR.MINOR.PATCH" of the library, then one line
 * for each check that fails; exits 1 if one did, else 0. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <strbank/share/error.h>
#include <strbank/share/share.h>
#include <strbank/store/table.h>

static int failures = 0;

/* The last call's error must be expected, at step. */
static void expect(const char* what, int expected, int step) {
    const int error = strbank_last_error();
    const int at = strbank_last_error_step();
    if (error != expected || at != step) {
        printf("FAIL: %s: error %d (%s) at step %d, expected %d (%s) at step %d\n", what, error,
               strbank_strerror(error), at, expected, strbank_strerror(expected), step);
        ++failures;
    }
}

static void expect_true(const char* what, int ok) {
    if (!ok) {
        printf("FAIL: %s\n", what);
        ++failures;
    }
}

/* A program built with this header may use the library it was loaded with:
 * the same major version and, while that is 0, the same minor version. */
static int compatible(int built, int loaded) {
    if (built / 1000000 != loaded / 1000000)
        return 0;
    return built / 1000000 != 0 || built / 1000 == loaded / 1000;
}

int main(int argc, char** argv) {
    const char *held, *fifo, *directory, *scratch;
    int major = -1, minor = -1, patch = -1;
    int loaded;
    if (argc != 5) {
        fprintf(stderr, "usage: error_channel HELD FIFO DIRECTORY SCRATCH\n");
        return 2;
    }
    held = argv[1];
    fifo = argv[2];
    directory = argv[3];
    scratch = argv[4];

    loaded = strbank_version(&major, &minor, &patch);
    printf("version %d.%d.%d\n", major, minor, patch);
    expect_true("the library's number is its parts",
                loaded == major * 1000000 + minor * 1000 + patch);
    expect_true("the library is the version of the header", loaded == STRBANK_VERSION_NUMBER);
    expect_true("the header's library is compatible", compatible(STRBANK_VERSION_NUMBER, loaded));
    expect_true("another minor version below 1.0 is not",
                !compatible(STRBANK_VERSION_NUMBER, loaded + 1000));
    expect_true("another major version is not",
                !compatible(STRBANK_VERSION_NUMBER, loaded + 1000000));

    /* Busy: every retry is refused while the other process holds the table. */
    expect_true("a held table is not bound", table_open(1, NULL, held, 0) == -1);
    expect("table_open of a held table", STRBANK_BUSY, STRBANK_STEP_OPEN);
    expect_true("the text of busy",
                strcmp(strbank_strerror(strbank_last_error()), "held by another program") == 0);
    expect_true("the message of busy",
                strcmp(strbank_last_error_message(), "held by another program") == 0);
    expect_true("sh_open of a held table", sh_open_simple(held, O_RDONLY | O_BINARY) < 0);
    expect("sh_open of a held table", STRBANK_BUSY, STRBANK_STEP_OPEN);
    expect_true("fsh_open of a held table", fsh_open(held, "rb") == NULL);
    expect("fsh_open of a held table", STRBANK_BUSY, STRBANK_STEP_OPEN);

    /* Not a regular file: refused at once, never waited on. */
    expect_true("a FIFO is not bound", table_open(2, NULL, fifo, 1) == -1);
    expect("table_open of a FIFO", STRBANK_NOT_REGULAR_FILE, STRBANK_STEP_OPEN);
    expect_true("the text of not a regular file",
                strcmp(strbank_strerror(strbank_last_error()), "not a regular file") == 0);
    expect_true("fsh_open of a FIFO", fsh_open(fifo, "r") == NULL);
    expect("fsh_open of a FIFO", STRBANK_NOT_REGULAR_FILE, STRBANK_STEP_OPEN);
    /* A directory is the system's own error. */
    expect_true("a directory is not bound", table_open(2, NULL, directory, 1) == -1);
    expect("table_open of a directory", EISDIR, STRBANK_STEP_OPEN);

    /* A call that succeeds clears what failed before. */
    expect_true("a new table is bound", table_open(3, scratch, "new.tbl", 1) == 0);
    expect_true("a success leaves no message", strbank_last_error_message()[0] == '\0');
    expect("table_open of a new table", 0, STRBANK_STEP_NONE);
    expect_true("its record 1 is not there", table_read(3, 1) == table_empty_text);
    expect("table_read of an empty table", STRBANK_NO_RECORD, STRBANK_STEP_FILE);
    table_close_all();
    return failures == 0 ? 0 : 1;
}
