// Writes two strings into a new table and lists them in the escape notation:
// the smallest program that uses all three headers of the strbank library.
#include <strbank/escape/escape.h>
#include <strbank/share/share.h>
#include <strbank/store/table.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "consumer.tbl";
    // Refuses to run (exit code 10) where sharing modes cannot be enforced.
    share_check();
    if (table_open(1, nullptr, name, 1) != 0) {
        std::printf("Couldn't open/create '%s'.\n", name);
        return 255;
    }
    if (table_write(1, 1, "first") != 0 || table_write(1, 2, "tab\there") != 0) {
        std::printf("Couldn't write '%s'.\n", name);
        return 255;
    }
    const std::int16_t count = table_count(1);
    std::printf("%s: %d strings\n", name, count);
    for (std::int16_t number = 1; number <= count; ++number) {
        std::printf("%d: ", number);
        print_quoted(stdout, table_read(1, number));
        std::printf("\n");
    }
    table_close_all();
    return 0;
}
