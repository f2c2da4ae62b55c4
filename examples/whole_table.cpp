// Reads a whole table, adds one record and replaces the table atomically.
#include <strbank/escape/escape.h>
#include <strbank/table/table_file.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: whole_table TABLE\n");
        return 2;
    }
    try {
        // Access::write keeps every other program out until replace().
        auto table = strbank::TableFile::open(argv[1], strbank::Access::write);
        strbank::TableContents contents = table.read_all();
        const auto length = static_cast<std::size_t>(contents.record_length);
        for (std::size_t i = 0; i < static_cast<std::size_t>(contents.record_count()); ++i) {
            // A record's text ends at its first zero byte.
            std::string text = contents.records.substr(i * length, length).c_str();
            std::printf("%llu: ", static_cast<unsigned long long>(i + 1));
            print_quoted(stdout, text.c_str());
            std::printf("\n");
        }
        std::string added = "violet";
        added.resize(length, '\0');
        contents.records += added;
        table.replace(contents);  // all or nothing, even if the power fails
        std::printf("now %lld records\n", static_cast<long long>(contents.record_count()));
    } catch (const strbank::TableError& e) {
        std::fprintf(stderr, "%s\n", e.what());  // names the table and the OS error
        return 1;
    }
    return 0;
}
