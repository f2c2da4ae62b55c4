#include "po/po_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using strbank::po::Applied;
using strbank::po::ApplyOptions;
using strbank::po::Encoded;

// A stand-in code page: ASCII plus Cyrillic Zhe (U+0416) as byte 0x86, as CP866
// has it; every other character is refused.
Encoded zhe_only(std::string_view utf8, long) {
    Encoded out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            out.bytes += utf8[i];
        } else if (utf8.substr(i, 2) == "\xd0\x96") {
            out.bytes += '\x86';
            ++i;
        } else {
            out.bad = i;
            return out;
        }
    }
    return out;
}

const std::vector<std::optional<std::string>> sources = {"red", "", "green", "blue", std::nullopt};

Applied applied(const std::string& body,
                ApplyOptions options = {.limit = 5, .target_code_page = "CP866"}) {
    const auto file = strbank::po::read(body);
    EXPECT_TRUE(file.problems.empty()) << file.problems[0].line << ": " << file.problems[0].message;
    return strbank::po::apply(file, sources, options, zhe_only);
}

std::string entry(int number, const std::string& msgid, const std::string& msgstr,
                  const std::string& flags = "") {
    return "\n" + flags + "msgctxt \"" + std::to_string(number) + "\"\nmsgid \"" + msgid +
           "\"\nmsgstr \"" + msgstr + "\"\n";
}

TEST(PoApply, ReplacesTranslatedRecordsInTheTargetCodePage) {
    const auto out =
        applied(entry(3, "green", "gr\xd0\x96n") + entry(1, "red", "rot") + entry(4, "blue", ""));
    ASSERT_EQ(out.replacements.size(), 2u);
    EXPECT_EQ(out.replacements[0].number, 1);
    EXPECT_EQ(out.replacements[0].bytes, "rot");
    EXPECT_EQ(out.replacements[1].number, 3);
    EXPECT_EQ(out.replacements[1].bytes, "gr\x86n");
    EXPECT_TRUE(out.errors.empty());
    EXPECT_TRUE(out.notes.empty());
    // Records 1 and 3 translated; 4 empty and 5 missing stay untranslated; blank 2 is no text.
    EXPECT_EQ(out.summary.translated, 2);
    EXPECT_EQ(out.summary.untranslated, 2);
    EXPECT_EQ(out.summary.fuzzy, 0);
    EXPECT_EQ(out.summary.not_applied, 0);
}

TEST(PoApply, AppliesFuzzyTranslationsOnlyWhenAskedAndNeverObsoleteOnes) {
    const std::string po = entry(1, "red", "rot", "#, fuzzy\n") + "\n#~ msgctxt \"3\"\n" +
                           "#~ msgid \"green\"\n#~ msgstr \"gruen\"\n";
    const auto plain = applied(po);
    EXPECT_TRUE(plain.replacements.empty());
    EXPECT_EQ(plain.summary.fuzzy, 1);
    EXPECT_EQ(plain.summary.untranslated, 3);

    const auto fuzzy = applied(po, {.fuzzy = true, .limit = 5, .target_code_page = "CP866"});
    ASSERT_EQ(fuzzy.replacements.size(), 1u);
    EXPECT_EQ(fuzzy.replacements[0].bytes, "rot");
    EXPECT_EQ(fuzzy.summary.fuzzy, 1);
}

TEST(PoApply, LeavesOutAndReportsEntriesMadeForAnotherTextOrRecord) {
    struct Case {
        std::string po;
        int line;
        std::string message;
    };
    const std::vector<Case> cases = {
        {entry(6, "x", "y"), 2, "record 6 is not in the table, which has 5 records"},
        {"\nmsgctxt \"0x1\"\nmsgid \"red\"\nmsgstr \"rot\"\n", 2, "msgctxt \"0x1\""},
        // A sign names no record: -1 would index before the first one.
        {"\nmsgctxt \"-1\"\nmsgid \"red\"\nmsgstr \"rot\"\n", 2, "msgctxt \"-1\""},
        {"\nmsgctxt \"-1000000000000\"\nmsgid \"red\"\nmsgstr \"rot\"\n", 2, "msgctxt"},
        {"\nmsgctxt \"+1\"\nmsgid \"red\"\nmsgstr \"rot\"\n", 2, "msgctxt \"+1\""},
        {"\nmsgid \"red\"\nmsgstr \"rot\"\n", 2, "no msgctxt"},
        {"\nmsgctxt \"1\"\nmsgid \"red\"\nmsgid_plural \"reds\"\nmsgstr[0] \"rot\"\n", 2,
         "plural entry"},
    };
    for (const Case& c : cases) {
        const auto out = applied(c.po);
        EXPECT_TRUE(out.replacements.empty()) << c.po;
        EXPECT_TRUE(out.errors.empty()) << c.po;
        ASSERT_EQ(out.notes.size(), 1u) << c.po;
        EXPECT_EQ(out.notes[0].line, c.line) << c.po;
        EXPECT_NE(out.notes[0].message.find(c.message), std::string::npos) << out.notes[0].message;
        EXPECT_EQ(out.summary.not_applied, 1);
    }
}

// Made for another text than the record's: stale, which the caller refuses
// or takes as untranslated; the record is then neither translated nor
// missing. Untranslated or fuzzy, such an entry is as stale.
TEST(PoApply, TellsAnEntryMadeForAnotherTextApart) {
    for (const std::string& po :
         {entry(1, "rouge", "rot"), entry(1, "rouge", ""), entry(1, "rouge", "rot", "#, fuzzy\n"),
          entry(5, "x", "y") /* record 5 is not in the code page */}) {
        SCOPED_TRACE(po);
        const auto out = applied(po);
        EXPECT_TRUE(out.replacements.empty());
        EXPECT_TRUE(out.errors.empty());
        EXPECT_TRUE(out.notes.empty());
        ASSERT_EQ(out.stale.size(), 1u);
        EXPECT_NE(out.stale[0].message.find("is not the text of record"), std::string::npos);
        EXPECT_EQ(out.summary.not_applied, 1);
        EXPECT_EQ(out.summary.translated, 0);
    }
    const auto out = applied(entry(1, "rouge", "rot"));
    EXPECT_EQ(out.stale[0].line, 2);
    EXPECT_EQ(out.stale[0].message,
              "msgid is not the text of record 1 (the entry was made for another text)");
    EXPECT_TRUE(std::find(out.missing.begin(), out.missing.end(), 1) == out.missing.end());
}

TEST(PoApply, ReportsEveryTranslationThatCannotBeWrittenWithItsLine) {
    const auto out = applied(entry(1, "red", "toolong") +        // line 4
                             entry(3, "green", "gr\xc3\xbcn") +  // line 8
                             "\nmsgctxt \"4\"\nmsgid \"blue\"\nmsgstr \"\"\n\"b\\000\"\n");  // 13
    EXPECT_TRUE(out.replacements.empty());
    ASSERT_EQ(out.errors.size(), 3u);
    EXPECT_EQ(out.errors[0].line, 4);
    EXPECT_EQ(out.errors[0].message,
              "the translation of record 1 is 7 bytes in CP866, more than its limit of 5");
    EXPECT_EQ(out.errors[1].line, 8);
    EXPECT_EQ(out.errors[1].message,
              "the character U+00FC of the translation of record 3 has no byte in CP866");
    EXPECT_EQ(out.errors[2].line, 13);
    EXPECT_NE(out.errors[2].message.find("NUL"), std::string::npos);
}

TEST(PoApply, CountsTheLimitInBytesOfTheTargetCodePage) {
    // Four characters, eight bytes of UTF-8, four bytes of the code page.
    const auto out = applied(entry(1, "red", "\xd0\x96\xd0\x96\xd0\x96\xd0\x96"),
                             {.limit = 4, .target_code_page = "CP866"});
    EXPECT_TRUE(out.errors.empty());
    ASSERT_EQ(out.replacements.size(), 1u);
    EXPECT_EQ(out.replacements[0].bytes, "\x86\x86\x86\x86");
}

// Each record is held to its own limit where the caller gives one: record 3
// ("green") stands for a record its source fills without a terminator and
// may be filled again, the others keep room for their terminator.
TEST(PoApply, HoldsEachRecordToItsOwnLimit) {
    const std::vector<std::size_t> limits = {4, 4, 5, 4, 4};
    const ApplyOptions options{.limit = 4, .limits = limits, .target_code_page = "CP866"};
    const auto fits = applied(
        entry(1, "red", "rouge") + entry(3, "green", "green") + entry(4, "blue", "bleu"), options);
    ASSERT_EQ(fits.errors.size(), 1u);
    EXPECT_EQ(fits.errors[0].message,
              "the translation of record 1 is 5 bytes in CP866, more than its limit of 4");
    ASSERT_EQ(fits.replacements.size(), 2u);
    EXPECT_EQ(fits.replacements[0].number, 3);
    EXPECT_EQ(fits.replacements[0].bytes, "green");
    EXPECT_EQ(fits.replacements[1].bytes, "bleu");

    const auto over = applied(entry(3, "green", "gr\xd0\x96\xd0\x96ne"), options);
    ASSERT_EQ(over.errors.size(), 1u);
    EXPECT_EQ(over.errors[0].message,
              "the translation of record 3 is 6 bytes in CP866, more than its limit of 5");
}

// The records export --po writes an entry for and the file has none: an
// entry of any kind for the record counts, obsolete ones do not; blank
// records, texts the source code page cannot show and texts holding 0x04
// have no entry in a template.
TEST(PoApply, NamesTheRecordsOfATemplateThatTheFileLacks) {
    const std::vector<std::optional<std::string>> table = {"red",
                                                           "",
                                                           "green",
                                                           "blue",
                                                           std::nullopt,
                                                           "a\x04"
                                                           "b",
                                                           "cyan",
                                                           "pink",
                                                           "gold"};
    struct Case {
        std::string po;
        std::vector<long> missing;
    };
    const std::string obsolete_pink = "\n#~ msgctxt \"8\"\n#~ msgid \"pink\"\n#~ msgstr \"rosa\"\n";
    const std::vector<Case> cases = {
        {entry(1, "red", "rot") + entry(3, "green", "") + entry(4, "blue", "", "#, fuzzy\n") +
             entry(7, "cyan", "") + entry(8, "pink", "") + entry(9, "gold", ""),
         {}},
        {entry(1, "red", "rot") + entry(3, "green", ""), {4, 7, 8, 9}},
        {entry(3, "vert", "gruen") + entry(9, "gold", "") + obsolete_pink, {1, 4, 7, 8}},
        {"\nmsgctxt \"4\"\nmsgid \"blue\"\nmsgid_plural \"blues\"\nmsgstr[0] \"blau\"\n" +
             entry(12, "x", "y"),
         {1, 3, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        const auto file = strbank::po::read(c.po);
        ASSERT_TRUE(file.problems.empty()) << c.po;
        const auto out =
            strbank::po::apply(file, table, {.limit = 5, .target_code_page = "CP866"}, zhe_only);
        EXPECT_EQ(out.missing, c.missing) << c.po;
    }
}

// Written over the very texts it compares, as the import does: a record is
// taken once, so a later entry of the record is compared with its source
// text, not with the translation now in its place, and is left out as made
// for another text.
TEST(PoApply, ATranslationWrittenAtOnceIsNeverTakenForTheSourceText) {
    std::string table = "ab\0\0\0gr\0\0\0"s;  // records of 5 bytes: "ab", "gr"
    const std::vector<std::optional<std::string_view>> texts = {
        std::string_view(table).substr(0, 2), std::string_view(table).substr(5, 2)};
    const auto file = strbank::po::read(entry(1, "ab", "cd") + entry(1, "cd", "ef") +
                                        entry(2, "gr", "g") + entry(2, "g", "h"));
    ASSERT_TRUE(file.problems.empty());
    std::vector<long> taken;
    const auto out = strbank::po::apply(
        file, texts, {.limit = 4, .target_code_page = "CP866"}, zhe_only,
        [&](long number, std::string_view bytes) {
            taken.push_back(number);
            const auto at = static_cast<std::size_t>(number - 1) * 5;
            table.replace(at, 5, std::string(bytes) + std::string(5 - bytes.size(), '\0'));
        });
    EXPECT_EQ(table, "cd\0\0\0g\0\0\0\0"s);
    EXPECT_EQ(taken, (std::vector<long>{1, 2}));
    EXPECT_TRUE(out.replacements.empty());
    ASSERT_EQ(out.stale.size(), 2u);
    EXPECT_EQ(out.stale[0].line, 6);
    EXPECT_NE(out.stale[0].message.find("not the text of record 1"), std::string::npos);
    EXPECT_NE(out.stale[1].message.find("not the text of record 2"), std::string::npos);
    EXPECT_EQ(out.summary.translated, 2);
    EXPECT_EQ(out.summary.not_applied, 2);
    // Collected, the same: the later entries are left out there too.
    const auto collected =
        strbank::po::apply(file, std::vector<std::optional<std::string>>{"ab", "gr"},
                           {.limit = 4, .target_code_page = "CP866"}, zhe_only);
    ASSERT_EQ(collected.replacements.size(), 2u);
    EXPECT_EQ(collected.replacements[0].bytes, "cd");
    EXPECT_EQ(collected.replacements[1].bytes, "g");
    EXPECT_EQ(collected.stale.size(), 2u);
}

}  // namespace
