/*
 * Runs refresh() over small PO texts and compares the result byte for byte with the expected text,
 * then feeds that result back through refresh() and read() to show that a second pass changes
 * nothing and that the flag reads back. The reader's own flag parsing and the template writer's
 * output are tested too, so reading, writing and refreshing are held to one form of the limit
 * comment and flag. The tests share the header text, the limit table and the two Limits below, and
 * none of them changes these.
 */
#include "po/po_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "po/po_reader.h"
#include "po/po_writer.h"

namespace {

using strbank::po::Limits;

// Put before each case so that the reader meets a header in UTF-8 and goes on checking the strings
// as such. It becomes no entry in the file read, so the case's own entry is entries[0].
const std::string header =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";

// The way to refresh() used by most tests: the text is read first, since refresh() wants the File
// that belongs to exactly this text and one without problems. EXPECT is used because a gtest
// ASSERT cannot stand in a function that returns a value; the text is printed on failure.
std::string refreshed(const std::string& text, const Limits& limits) {
    const auto file = strbank::po::read(text);
    EXPECT_TRUE(file.problems.empty()) << text;
    return strbank::po::refresh(text, file, limits).text;
}

// Records 1 to 3: limits 9, 9 and 10 (a record without a terminator).
const std::vector<std::size_t> three = {9, 9, 10};
// Limits holds only a span over the table above, which therefore has to be defined first and to
// live as long as the tests run.
const Limits single{.limits = three, .code_page = "CP866", .max_length = true};
// With the flag off the comment is still written, now naming UTF-8, while a max-length already in
// the text is taken out.
const Limits multi{.limits = three, .code_page = "UTF-8", .max_length = false};

// What gettext's tools leave, and what refresh makes of it: the limit
// comment and the flag in gettext's order (translator's comment, extracted,
// reference, flags, previous), other flags on the same line, the rest as it was.
TEST(PoRefresh, PutsTheLimitsBackInGettextsOrderAndKeepsTheRest) {
    // Each case is text before and after, both without the header. The limits are held by
    // reference, which is sound because single and multi outlive the array.
    const struct {
        const char* name;
        std::string before;
        std::string after;
        const Limits& limits;
    } cases[] = {
        {"all dropped (msgattrib --no-location and a tool without #.)",
         "\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         "\n#. at most 9 bytes in CP866\n#, max-length:9\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr "
         "\"b\"\n",
         single},
        {"the flag dropped (msginit, msgmerge)",
         "\n# a translator's note\n#. at most 9 bytes in CP850\n#: t.tbl:2\nmsgctxt "
         "\"2\"\nmsgid \"a\"\nmsgstr \"\"\n",
         "\n# a translator's note\n#. at most 9 bytes in CP866\n#: t.tbl:2\n#, "
         "max-length:9\nmsgctxt \"2\"\nmsgid \"a\"\nmsgstr \"\"\n",
         single},
        {"fuzzy and c-format share the line, before the previous strings",
         "\n#. at most 9 bytes in CP866\n#: t.tbl:3\n#, fuzzy, c-format\n#| msgctxt \"3\"\n#| "
         "msgid \"old\"\nmsgctxt \"3\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         "\n#. at most 10 bytes in CP866\n#: t.tbl:3\n#, fuzzy, c-format, max-length:10\n#| "
         "msgctxt \"3\"\n#| msgid \"old\"\nmsgctxt \"3\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         single},
        {"no flag line yet, previous strings there",
         "\n#: t.tbl:1\n#| msgid \"old\"\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         "\n#. at most 9 bytes in CP866\n#: t.tbl:1\n#, max-length:9\n#| msgid "
         "\"old\"\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         single},
        {"stale limits replaced, other extracted comments kept",
         "\n#. at most 50 bytes in CP850\n#. keep the colon\n#, max-length:50, "
         "no-wrap\nmsgctxt \"1\"\nmsgid \"a:\"\nmsgstr \"b:\"\n",
         "\n#. at most 9 bytes in CP866\n#. keep the colon\n#, no-wrap, max-length:9\nmsgctxt "
         "\"1\"\nmsgid \"a:\"\nmsgstr \"b:\"\n",
         single},
        {"two flag lines: one max-length, on the first",
         "\n#, fuzzy\n#, max-length:4\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         "\n#. at most 9 bytes in CP866\n#, fuzzy, max-length:9\nmsgctxt \"1\"\nmsgid "
         "\"a\"\nmsgstr \"b\"\n",
         single},
        {"a multi-byte target: the flag removed, fuzzy kept",
         "\n#. at most 9 bytes in CP866\n#, fuzzy, max-length:9\nmsgctxt \"1\"\nmsgid "
         "\"a\"\nmsgstr \"b\"\n",
         "\n#. at most 9 bytes in UTF-8\n#, fuzzy\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         multi},
        {"a multi-byte target: a line of the flag alone goes",
         "\n#: t.tbl:1\n#, max-length:9\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         "\n#. at most 9 bytes in UTF-8\n#: t.tbl:1\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         multi},
        {"line ends of CR LF kept, and used for a new line",
         "\r\nmsgctxt \"1\"\r\nmsgid \"a\"\r\nmsgstr \"b\"\r\n",
         "\r\n#. at most 9 bytes in CP866\r\n#, max-length:9\r\nmsgctxt \"1\"\r\nmsgid "
         "\"a\"\r\nmsgstr \"b\"\r\n",
         single},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The header goes before both sides, so the comparison also shows that refreshing an entry
        // leaves the header's bytes alone.
        const std::string after = refreshed(header + c.before, c.limits);
        EXPECT_EQ(after, header + c.after);
        // Again: nothing more to do.
        EXPECT_EQ(refreshed(after, c.limits), after);
        // And our reader takes the flag back without a problem.
        const auto file = strbank::po::read(after);
        // ASSERT rather than EXPECT: entries[0] is read below and must exist.
        ASSERT_EQ(file.entries.size(), 1u);
        EXPECT_TRUE(file.problems.empty());
        // The expected flag is looked up by the entry's own context: record "3" reads limits[2],
        // which is 10, while "1" and "2" give 9. With the flag off, the reader must find none.
        if (c.limits.max_length)
            EXPECT_EQ(file.entries[0].max_length,
                      c.limits.limits[std::stoul(std::string(file.entries[0].context->value)) - 1]);
        else
            EXPECT_EQ(file.entries[0].max_length, std::nullopt);
    }
}

// The header, obsolete entries, entries of no record (no context, or one
// beyond the table) and a line that already says the right thing in other
// spacing stay byte for byte.
TEST(PoRefresh, LeavesWhatIsNotARecordsEntryAsItIs) {
    // Contexts "02", "-1" and "+1" are not taken as record numbers, so they get no limit and are
    // not listed in beyond either; only "7" is a number past the three limits. The text ends
    // without a line end, which must not be added.
    const std::string untouched =
        "# header comment\n#, fuzzy\n" + header +
        "\n#. at most 9 bytes in CP866\n#,fuzzy,  max-length:9\nmsgctxt \"1\"\nmsgid "
        "\"a\"\nmsgstr \"b\"\n"
        "\nmsgid \"no context\"\nmsgstr \"\"\n"
        "\n#: t.tbl:7\nmsgctxt \"7\"\nmsgid \"gone\"\nmsgstr \"x\"\n"
        "\nmsgctxt \"02\"\nmsgid \"not a number\"\nmsgstr \"\"\n"
        "\nmsgctxt \"-1\"\nmsgid \"nor this\"\nmsgstr \"\"\n"
        "\nmsgctxt \"+1\"\nmsgid \"nor that\"\nmsgstr \"\"\n"
        "\n#, fuzzy\n#~ msgctxt \"2\"\n#~ msgid \"old\"\n#~ msgstr \"y\"";
    const auto file = strbank::po::read(untouched);
    // Stops the test here, as refresh() is only defined for a file read without problems.
    ASSERT_TRUE(file.problems.empty());
    const auto out = strbank::po::refresh(untouched, file, single);
    EXPECT_EQ(out.text, untouched);
    ASSERT_EQ(out.beyond.size(), 1u);
    // The line is that of the entry's msgctxt, not of the reference comment above it: five lines
    // up to the end of the header, a blank and five lines for record 1, a blank and two for the
    // entry without context, a blank, the reference on 16, and msgctxt "7" on 17.
    EXPECT_EQ(out.beyond[0], (std::pair<int, long>{17, 7}));
}

// A max-length whose value is no plain decimal number counts as absent and raises no problem, and
// the place of the flag in its line does not matter.
TEST(PoReader, ReadsMaxLengthAmongOtherFlags) {
    const struct {
        const char* flags;
        bool fuzzy;
        std::optional<std::size_t> max_length;
    } cases[] = {
        {"#, max-length:12\n", false, 12},
        {"#, fuzzy, max-length:99\n", true, 99},
        {"#, c-format, max-length:7, fuzzy\n", true, 7},
        {"#, max-length:x\n", false, std::nullopt},
        {"#, max-length:\n", false, std::nullopt},
        {"#, max-length:-1\n", false, std::nullopt},
        {"#, fuzzy\n", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // A second entry without flags follows, to show that the reader clears what it collected
        // once an entry has taken it.
        const auto file = strbank::po::read(header + "\n" + c.flags +
                                            "msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n"
                                            "\nmsgctxt \"2\"\nmsgid \"c\"\nmsgstr \"d\"\n");
        EXPECT_TRUE(file.problems.empty());
        ASSERT_EQ(file.entries.size(), 2u);
        EXPECT_EQ(file.entries[0].fuzzy, c.fuzzy);
        EXPECT_EQ(file.entries[0].max_length, c.max_length);
        // A flag belongs to its own entry alone.
        EXPECT_EQ(file.entries[1].max_length, std::nullopt);
        EXPECT_FALSE(file.entries[1].fuzzy);
    }
}

// The writer states the flag after the reference, each entry with its own
// limit, and the refresh of what it wrote changes nothing.
TEST(PoTemplate, StatesMaxLengthForASingleByteTarget) {
    // Record 1 brings its own limit of 100; record 2 gives none and so falls back to the header's
    // 99, as the texts searched for below show.
    const std::vector<strbank::po::TemplateEntry> entries = {{1, "red", 100}, {2, "green"}};
    const strbank::po::TemplateHeader flagged{.table = "colors.tbl",
                                              .limit = 99,
                                              .code_page = "CP850",
                                              .max_length = true,
                                              .bugs_address = "l10n@strbank.net",
                                              .creation_date = "2026-12-24 10:00+0000"};
    const std::string po = strbank::po::write_template(flagged, entries);
    EXPECT_NE(po.find("\n#. at most 100 bytes in CP850\n#: colors.tbl:1\n#, "
                      "max-length:100\nmsgctxt \"1\"\n"),
              std::string::npos)
        << po;
    EXPECT_NE(po.find("\n#. at most 99 bytes in CP850\n#: colors.tbl:2\n#, max-length:99\nmsgctxt "
                      "\"2\"\n"),
              std::string::npos);
    EXPECT_NE(po.find("\"Report-Msgid-Bugs-To: l10n@strbank.net\\n\"\n\"POT-Creation-Date: "
                      "2026-12-24 10:00+0000\\n\"\n\"PO-Revision-Date:"),
              std::string::npos);
    // The same limits as the template states, in record order, so refresh() has nothing to change.
    const std::vector<std::size_t> limits = {100, 99};
    EXPECT_EQ(refreshed(po, {.limits = limits, .code_page = "CP850", .max_length = true}), po);

    auto plain = flagged;
    plain.max_length = false;
    // Searched for in the whole output, so neither the header nor an entry may mention the flag
    // when it is off.
    EXPECT_EQ(strbank::po::write_template(plain, entries).find("max-length"), std::string::npos);
}

}  // namespace
