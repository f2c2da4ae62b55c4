// The notes for translators in a PO file: written as extracted comments
// after the limit's, and put back by refresh once, where a tool or a
// platform dropped them or doubled them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "po/po_limits.h"
#include "po/po_reader.h"
#include "po/po_writer.h"

namespace {

using strbank::po::Limits;

TEST(PoNotes, EachLineOfANoteIsAnExtractedComment) {
    EXPECT_EQ(strbank::po::note_comments("one"), "#. one\n");
    EXPECT_EQ(strbank::po::note_comments("one\n\ttwo"), "#. one\n#. \ttwo\n");
    // An empty line is a bare "#.", as gettext writes one; a last line
    // break ends the note and makes no line.
    EXPECT_EQ(strbank::po::note_comments("one\n\ntwo\n"), "#. one\n#.\n#. two\n");
}

TEST(PoNotes, TheTemplateCarriesTheNoteAfterTheLimit) {
    const strbank::po::TemplateEntry entries[] = {{.number = 1, .text = "a", .note = "x\ny"},
                                                  {.number = 2, .text = "b", .limit = 5}};
    const std::string text =
        strbank::po::write_template({.table = "t.tbl", .limit = 9, .code_page = "CP850"}, entries);
    EXPECT_NE(text.find("\n#. at most 9 bytes in CP850\n#. x\n#. y\n#: t.tbl:1\nmsgctxt \"1\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n#. at most 5 bytes in CP850\n#: t.tbl:2\nmsgctxt \"2\""),
              std::string::npos)
        << text;
}

TEST(PoNotes, RefreshPutsEachNoteBackOnce) {
    const std::string header =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    const std::vector<std::size_t> limits = {9, 9};
    const std::vector<std::string_view> notes = {"x\ny", ""};
    const Limits with_notes{.limits = limits, .code_page = "CP850", .notes = notes};
    const std::string kept =
        "\n#. at most 9 bytes in CP850\n#. x\n#. y\n#: t.tbl:1\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr "
        "\"\"\n";
    const struct {
        const char* name;
        std::string before;
    } cases[] = {
        {"as written", kept},
        {"dropped with the limit", "\n#: t.tbl:1\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"\"\n"},
        {"dropped, the limit kept",
         "\n#. at most 9 bytes in CP850\n#: t.tbl:1\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"\"\n"},
        {"doubled",
         "\n#. at most 9 bytes in CP850\n#. x\n#. y\n#. x\n#. y\n#: t.tbl:1\nmsgctxt "
         "\"1\"\nmsgid \"a\"\nmsgstr \"\"\n"},
        {"blanks dropped at the ends of its lines",
         "\n#. at most 9 bytes in CP850\n#. x \n#. y\n#: t.tbl:1\nmsgctxt \"1\"\nmsgid "
         "\"a\"\nmsgstr "
         "\"\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = header + c.before;
        const auto file = strbank::po::read(text);
        ASSERT_TRUE(file.problems.empty());
        const std::string out = strbank::po::refresh(text, file, with_notes).text;
        if (std::string_view(c.name) == "blanks dropped at the ends of its lines")
            EXPECT_EQ(out, text);  // the note is there: nothing changes
        else
            EXPECT_EQ(out, header + kept);
    }
    // A record without a note gets none.
    const std::string second = header + "\nmsgctxt \"2\"\nmsgid \"b\"\nmsgstr \"\"\n";
    EXPECT_EQ(strbank::po::refresh(second, strbank::po::read(second), with_notes).text,
              header + "\n#. at most 9 bytes in CP850\nmsgctxt \"2\"\nmsgid \"b\"\nmsgstr \"\"\n");
}

}  // namespace
