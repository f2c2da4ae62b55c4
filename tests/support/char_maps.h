// Character map files for the tests and the fuzzers: one of each kind a
// game or an old program gives, each a file's contents as read from disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace strbank::test {

struct SampleMap {
    const char* name;
    std::string file;
    // No entry's text is empty or spelled by other entries, and no byte
    // sequence begins another: every text encodes back to the bytes it
    // decodes from.
    bool spelled_once;
};

// ASCII as itself, each line written the way the file allows.
inline std::string ascii_map_file() {
    std::string file = "# ASCII as it is\r\n";
    for (int b = 0x20; b < 0x7F; ++b) {
        constexpr char hex[] = "0123456789abcdef";
        file += hex[b >> 4];
        file += hex[b & 0x0F];
        file += '=';
        if (b == '\\' || b == '=')
            file += '\\';
        file += static_cast<char>(b);
        file += "\r\n";
    }
    return file;
}

inline std::vector<SampleMap> sample_maps() {
    return {
        {"ascii", ascii_map_file(), true},
        // A font of its own: letters from 0x01, accented ones in the
        // control range, punctuation where ASCII has letters, a newline.
        {"font",
         "\xEF\xBB\xBF"
         "01=A\n02=B\n03=C\n04=a\n05=b\n06=c\n07= \n08=é\n09=Ä\n0A=!\n0B=\\n\n0C=\\\\\n"
         "0D=\"\n0E=\\=\n41=ß\n42=…\n43=日\n",
         true},
        // Dictionary compression: whole words in two bytes beside their letters.
        {"dictionary", "74=t\n68=h\n65=e\n20= \n6E=n\n8081=the\n8082=the end\n8083=then\n", false},
        // Bytes shown as nothing, and a text given twice.
        {"empty texts", "00=\n41=a\n42=b\nFF=\n43=a\n", false},
        // Byte sequences that begin others: 01 02 read together are 0102.
        {"overlapping", "01=a\n02=b\n0102=x\n03=ab\n0304=y\n04=z\n", false},
        // Several characters a byte, several bytes a character.
        {"syllables", "10=ka\n11=ki\n12=ku\n9F41=k\n9F42=a\n20=  \n", false},
    };
}

}  // namespace strbank::test
