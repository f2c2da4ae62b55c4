#include "text/pseudo_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace strbank::text {
namespace {

using codepage::CodePage;

struct Case {
    const char* why;
    const char* page;
    std::string text;  // UTF-8
    std::size_t bytes;
    std::optional<std::size_t> width;
    std::optional<std::string> stretched;  // UTF-8; nullopt: no room
};

const Case cases[] = {
    {"letters accented where the page has them", "CP850", "Fichier", 12, {}, "[Fíçhíér~~~]"},
    {"CP437 has fewer accents than CP850", "CP437", "Save %s", 12, {}, "[Sávé %s~~~]"},
    {"a Cyrillic page has no accented Latin letter", "CP866", "File", 8, {}, "[File~~]"},
    {"printf's conversions kept", "CP850", "%-5d%% done", 20, {}, "[%-5d%% dóñé~~~~~~~]"},
    {"positional, precision and the space flag",
     "CP850",
     "%1$s % d %5.2lf",
     20,
     {},
     "[%1$s % d %5.2lf~~~]"},
    {"a lone per cent sign is no conversion", "CP850", "100%", 8, {}, "[100%~~]"},
    {"terminal escape sequences kept",
     "CP850",
     "\x1b[1mBold\x1b[0m",
     20,
     {},
     "[\x1b[1mBóld\x1b[0m~~~~~~]"},
    {"line breaks kept, markers inside the outer ones",
     "CP850",
     "\nTwo\nlines\n",
     16,
     {},
     "\n[Twó\nlíñés~~~]\n"},
    {"control characters kept", "CP850", "a\tb\x07", 8, {}, "[á\tb\x07~~]"},
    {"line breaks alone: markers between them", "CP850", "\n\n", 6, {}, "\n[~~]\n"},
    {"one line break leaves no place for the markers", "CP850", "\n", 10, {}, std::nullopt},
    {"no room for the markers", "CP850", "Fichier", 8, {}, std::nullopt},
    {"exactly room for the markers", "CP850", "Fichier", 9, {}, "[Fíçhíér]"},
    {"a character the target lacks becomes its letter", "CP866", "Créer", 8, {}, "[Creer~]"},
    {"a character with no letter becomes a question mark", "CP437", "5 €", 6, {}, "[5 ?~]"},
    {"UTF-8: accents only while the bytes last", "UTF-8", "Fichier", 12, {}, "[Fíçhíer]"},
    {"UTF-8: a width in characters", "UTF-8", "Fichier", 40, 12, "[Fíçhíéř~~~]"},
    {"UTF-8: a width too narrow", "UTF-8", "Fichier", 40, 8, std::nullopt},
};

TEST(Pseudo, StretchesEachTextToItsRoom) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto page = CodePage::find(c.page);
        ASSERT_TRUE(page);
        const Stretcher stretcher(*page);
        std::string out;
        const bool done = stretcher.stretch(c.text, c.bytes, c.width, out);
        ASSERT_EQ(done, c.stretched.has_value()) << out;
        if (!done)
            continue;
        EXPECT_EQ(out, *c.stretched);
        // Exactly the room in the target's bytes, or within it for UTF-8 with a width.
        const auto encoded = page->from_utf8(out);
        ASSERT_FALSE(encoded.unfit);
        if (c.width)
            EXPECT_LE(encoded.text.size(), c.bytes);
        else
            EXPECT_EQ(encoded.text.size(), c.bytes);
    }
}

}  // namespace
}  // namespace strbank::text
