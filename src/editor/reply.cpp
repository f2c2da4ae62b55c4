/*
 * Reads replies byte by byte up to a line feed or the end of input.
 */
#include "editor/reply.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

std::string read_reply(std::FILE* stream) {
    std::string line;
    for (int c; (c = std::getc(stream)) != EOF;) {
        if (c == '\n') {
            // One CR goes at most: "abc\r\r\n" gives "abc\r".
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            break;
        }
        line += static_cast<char>(c);
    }
    return line;
}

void read_input_as_bytes() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
}
