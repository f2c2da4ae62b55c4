/*
 * Checks the text that write_template produces in two ways: by searching it for exact pieces, and
 * by parsing it again with the PO reader. The searches pin the order and the escapes of the lines
 * within an entry, so a change of layout fails there. The read-back tests look only at the values
 * that come out, so they fail when an escape loses or changes a byte. The tests about entries
 * share one header; those about unusual table names bring their own.
 */
#include "po/po_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "po/po_reader.h"
#include "po/po_string.h"
#include "utf8/utf8.h"

namespace {

using strbank::po::TemplateEntry;
using strbank::po::TemplateHeader;

// The name has a directory, which tells the two uses of it apart: the project id carries only
// colors.tbl, the references the whole path.
const TemplateHeader colors{.table = "data/colors.tbl", .limit = 99, .code_page = "CP850"};

TEST(PoTemplate, HasAUtf8HeaderAndOneEntryPerRecordWithItsNumberLimitAndReference) {
    // The numbers skip 2, so a msgctxt or reference counted from the position in the list would
    // show.
    const std::vector<TemplateEntry> entries = {{1, "red"}, {3, "cr\xc3\xa8me"}};
    const std::string po = strbank::po::write_template(colors, entries);
    EXPECT_NE(po.find("\"Project-Id-Version: colors.tbl\\n\"\n"), std::string::npos);
    EXPECT_NE(po.find("\"Content-Type: text/plain; charset=UTF-8\\n\"\n"), std::string::npos);
    // Compared with the very end of the output, so nothing may follow the last entry; each entry
    // starts with its blank line.
    const std::string tail =
        "\n"
        "#. at most 99 bytes in CP850\n"
        "#: data/colors.tbl:1\n"
        "msgctxt \"1\"\n"
        "msgid \"red\"\n"
        "msgstr \"\"\n"
        "\n"
        "#. at most 99 bytes in CP850\n"
        "#: data/colors.tbl:3\n"
        "msgctxt \"3\"\n"
        "msgid \"cr\xc3\xa8me\"\n"
        "msgstr \"\"\n";
    // With a shorter output the subtraction below would wrap round and substr would throw.
    ASSERT_GE(po.size(), tail.size());
    EXPECT_EQ(po.substr(po.size() - tail.size()), tail);
}

// A record without a terminator may be filled again: its entry states its own
// limit, in the same comment, and an entry whose limit is the header's keeps
// the header's.
TEST(PoTemplate, AnEntryWithItsOwnLimitStatesIt) {
    // Entry 2 states the header's own limit and entry 3 states none; both have to give the same
    // line.
    const std::vector<TemplateEntry> entries = {
        {1, "red", 100}, {2, "green", 99}, {3, "blue", std::nullopt}};
    const std::string po = strbank::po::write_template(colors, entries);
    EXPECT_NE(po.find("\n#. at most 100 bytes in CP850\n#: data/colors.tbl:1\nmsgctxt \"1\"\n"),
              std::string::npos)
        << po;
    EXPECT_NE(po.find("\n#. at most 99 bytes in CP850\n#: data/colors.tbl:2\nmsgctxt \"2\"\n"),
              std::string::npos);
    EXPECT_NE(po.find("\n#. at most 99 bytes in CP850\n#: data/colors.tbl:3\nmsgctxt \"3\"\n"),
              std::string::npos);
}

TEST(PoTemplate, SplitsATextAfterEachInnerLineBreak) {
    // The first text has a break inside, so its msgid starts with an empty string and goes on with
    // one line per piece; the second breaks only at its end and stays on one line.
    const std::vector<TemplateEntry> entries = {{2, "one\ntwo\n"}, {3, "end\n"}};
    const std::string po = strbank::po::write_template(colors, entries);
    EXPECT_NE(po.find("msgid \"\"\n\"one\\n\"\n\"two\\n\"\nmsgstr \"\"\n"), std::string::npos);
    EXPECT_NE(po.find("msgid \"end\\n\"\n"), std::string::npos);
}

TEST(PoTemplate, ReadsBackEveryByteAndKeepsSameTextsApart) {
    std::string every;
    // The 127 bytes from 1 to 0x7f include the quote, the backslash and the line break, which
    // would end or bend a quoted string if written raw.
    for (int c = 1; c < 0x80; ++c) every += static_cast<char>(c);
    const std::vector<TemplateEntry> entries = {{1, every}, {2, "same"}, {7, "same"}};
    const auto file = strbank::po::read(strbank::po::write_template(colors, entries));
    // Stops the test here on a problem; problems[0] is evaluated only on failure, when there is
    // one.
    ASSERT_TRUE(file.problems.empty()) << file.problems[0].line << ": " << file.problems[0].message;
    EXPECT_TRUE(file.has_header);
    EXPECT_EQ(file.charset, "UTF-8");
    ASSERT_EQ(file.entries.size(), 3u);
    EXPECT_EQ(file.entries[0].msgid.value, every);
    // Index 2 is the entry numbered 7: its text equals that of entry 2, and only the msgctxt keeps
    // the two apart.
    EXPECT_EQ(file.entries[2].context->value, "7");
    EXPECT_EQ(file.entries[2].msgid.value, "same");
}

TEST(PoTemplate, KeepsATableNameWithALineBreakInsideItsComment) {
    const std::vector<TemplateEntry> entries = {{1, "one"}};
    // Written raw, the break would start a new line with msgid "x", which the reader would take
    // for syntax rather than for part of a comment.
    const auto file = strbank::po::read(strbank::po::write_template(
        {.table = "a\nmsgid \"x\".tbl", .limit = 9, .code_page = "CP437"}, entries));
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.entries.size(), 1u);
    EXPECT_EQ(file.entries[0].msgid.value, "one");
}

// The template is UTF-8 whatever bytes the file's name has: a byte that is
// not UTF-8 is written as \xNN text (the name é.tbl in Latin-1 here), and
// characters that are well formed stay as they are.
TEST(PoTemplate, WritesTheBytesOfANameThatAreNotUtf8AsEscapes) {
    const std::vector<TemplateEntry> entries = {{1, "one"}};
    const std::string po = strbank::po::write_template(
        {.table = "d\xc3\xa9j\xe0/caf\xe9.tbl", .limit = 9, .code_page = "CP437"}, entries);
    EXPECT_EQ(strbank::utf8::invalid_at(po), std::string::npos);
    EXPECT_NE(po.find("# Texts of caf\\xe9.tbl to translate.\n"), std::string::npos);
    // The header is a quoted string, so the backslash of the \xe9 text is doubled there; in the
    // comment lines it stays single.
    EXPECT_NE(po.find("\"Project-Id-Version: caf\\\\xe9.tbl\\n\"\n"), std::string::npos);
    // The pair c3 a9 is a whole character and stays; e0 is followed by a slash instead of a
    // continuation byte, so it becomes text.
    EXPECT_NE(po.find("#: d\xc3\xa9j\\xe0/caf\\xe9.tbl:1\n"), std::string::npos);
    const auto file = strbank::po::read(po);
    EXPECT_TRUE(file.problems.empty());
}

}  // namespace
