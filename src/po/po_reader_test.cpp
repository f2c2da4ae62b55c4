#include "po/po_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using strbank::po::read;

// An entry with an empty msgid is the file's header. Expected line numbers count its four lines,
// so a line added here shifts them. It must stand above merged, which copies it while the globals
// are initialised in the order of their definition.
const std::string header =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: colors.tbl\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";

// As msgmerge leaves a file after the source changed: a fuzzy entry with the
// previous msgid, a long text folded, a control character written raw and
// the entry whose record went away kept as obsolete.
const std::string merged = header +  // lines 1-4
                           "\n"
                           "#. at most 99 bytes in CP850\n"
                           "#: colors.tbl:1\n"
                           "#, fuzzy\n"
                           "#| msgctxt \"1\"\n"
                           "#| msgid \"red\"\n"
                           "msgctxt \"1\"\n"  // line 11
                           "msgid \"dark red\"\n"
                           "msgstr \"\xd0\xba\xd1\x80\xd0\xb0\xd1\x81\xd0\xbd\xd1\x8b\xd0\xb9\"\n"
                           "\n"
                           "#: colors.tbl:2\n"
                           "msgctxt \"2\"\n"  // line 16
                           "msgid \"\"\n"
                           "\"a long text that msgcat folds at \"\n"
                           "\"the width\\n\"\n"
                           "\"Esc \x1b here\"\n"
                           "msgstr \"\"\n"
                           "\"translated \"\n"
                           "\"too\"\n"
                           "\n"
                           "#~ msgctxt \"9\"\n"  // line 25
                           "#~ msgid \"gone\"\n"
                           "#~ msgstr \"weg\"\n"
                           "\n"
                           "#, fuzzy\n"
                           "#~| msgid \"older\"\n"
                           "#~ msgctxt \"10\"\n"
                           "#~ msgid \"old\"\n"
                           "#~ msgstr \"alt\"\n";

TEST(PoReader, ReadsWhatMsgmergeWrites) {
    const auto file = read(merged);
    // The message after an ASSERT is evaluated only when the check fails, so problems[0] is
    // reached only if there is one.
    ASSERT_TRUE(file.problems.empty()) << file.problems[0].line << ": " << file.problems[0].message;
    EXPECT_TRUE(file.has_header);
    EXPECT_EQ(file.charset, "UTF-8");
    // These are contexts 1, 2, 9 and 10. The header entry is not among them and shows only in
    // has_header and charset.
    ASSERT_EQ(file.entries.size(), 4u);

    const auto& fuzzy = file.entries[0];
    EXPECT_EQ(fuzzy.line, 11);
    EXPECT_TRUE(fuzzy.fuzzy);
    EXPECT_FALSE(fuzzy.obsolete);
    EXPECT_EQ(fuzzy.context->value, "1");
    // The current msgid, not the "red" that the #| line keeps as the previous one.
    EXPECT_EQ(fuzzy.msgid.value, "dark red");
    ASSERT_EQ(fuzzy.msgstr.size(), 1u);
    EXPECT_EQ(fuzzy.msgstr[0].line, 13);

    const auto& folded = file.entries[1];
    EXPECT_EQ(folded.line, 16);
    EXPECT_FALSE(folded.fuzzy);
    EXPECT_EQ(folded.msgid.value, "a long text that msgcat folds at the width\nEsc \x1b here");
    EXPECT_EQ(folded.msgstr[0].value, "translated too");
    EXPECT_EQ(folded.msgid.line_at(0), 18);
    EXPECT_EQ(folded.msgid.line_at(folded.msgid.value.find("Esc")), 20);

    EXPECT_TRUE(file.entries[2].obsolete);
    EXPECT_FALSE(file.entries[2].fuzzy);
    EXPECT_EQ(file.entries[2].msgstr[0].value, "weg");
    EXPECT_TRUE(file.entries[3].obsolete);
    // The flag line bears no #~ and a #~| line comes between, yet the flag still reaches the
    // obsolete entry.
    EXPECT_TRUE(file.entries[3].fuzzy);
    EXPECT_EQ(file.entries[3].context->value, "10");
}

TEST(PoReader, ReadsPluralEntriesWithTheirForms) {
    const auto file = read(header +
                           "msgid \"one file\"\n"
                           "msgid_plural \"%d files\"\n"
                           "msgstr[0] \"ein\"\n"
                           "msgstr[1] \"viele\"\n");
    ASSERT_TRUE(file.problems.empty()) << file.problems[0].message;
    ASSERT_EQ(file.entries.size(), 1u);
    EXPECT_TRUE(file.entries[0].plural);
    // The forms lie in order, so the text of msgstr[1] is at index 1.
    ASSERT_EQ(file.entries[0].msgstr.size(), 2u);
    EXPECT_EQ(file.entries[0].msgstr[1].value, "viele");
}

TEST(PoReader, AcceptsCrLfLineEndsAByteOrderMarkAndIndentation) {
    // The mark comes straight before the first keyword, and the last line has blanks between the
    // closing quote and its CR LF; neither may count as stray text.
    const auto file = read(
        "\xEF\xBB\xBFmsgctxt \"4\"\r\n"
        "  msgid \"x\"\r\n"
        "\tmsgstr \"y\"   \r\n");
    ASSERT_TRUE(file.problems.empty()) << file.problems[0].message;
    ASSERT_EQ(file.entries.size(), 1u);
    EXPECT_EQ(file.entries[0].msgstr[0].value, "y");
    // No entry here has an empty msgid, and a file without a header is no problem in itself.
    EXPECT_FALSE(file.has_header);
}

// The whole of lines is compared, so a case must list every problem its text gives; one problem
// too many fails it as well.
struct BadCase {
    const char* name;
    std::string text;
    std::vector<int> lines;  // of the problems, in order
    std::string message;     // part of the first one
};

// gtest finds this through the argument's namespace, so it must stay beside BadCase. Without it a
// failing case would be shown as raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class PoReaderRefuses : public ::testing::TestWithParam<BadCase> {};

// The added entry has context 77, which no case uses, so it cannot become a duplicate. The newline
// before it ends whatever line the case left open.
TEST_P(PoReaderRefuses, NamesTheLineOfEveryProblemAndKeepsTheGoodEntries) {
    const BadCase& c = GetParam();
    // A good entry after the bad part shows that reading goes on.
    const auto file = read(c.text + "\nmsgctxt \"77\"\nmsgid \"good\"\nmsgstr \"gut\"\n");
    std::vector<int> lines;
    for (const auto& p : file.problems) lines.push_back(p.line);
    EXPECT_EQ(lines, c.lines);
    ASSERT_FALSE(file.problems.empty());
    EXPECT_NE(file.problems[0].message.find(c.message), std::string::npos)
        << file.problems[0].message;
    // Stops here on an empty list, since back() needs an entry. Cases may leave good entries of
    // their own, so only the last is looked at.
    ASSERT_FALSE(file.entries.empty());
    EXPECT_EQ(file.entries.back().msgid.value, "good");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoReaderRefuses,
    ::testing::Values(
        BadCase{"UnclosedString", "msgid \"a\nmsgstr \"b\"\n", {1}, "closing quote"},
        BadCase{"UnknownEscape", "msgid \"a\"\nmsgstr \"b\\q\"\n", {2}, "escape at column 10"},
        BadCase{"NoMsgstr", "msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"c\"\n", {1}, "without msgstr"},
        BadCase{"MsgstrFirst", "msgstr \"a\"\n", {1}, "out of place"},
        BadCase{"StrayString", "\"a\"\n", {1}, "without a keyword"},
        BadCase{"UnknownKeyword", "msgid \"a\"\nmsgfoo \"b\"\n", {2}, "unknown keyword"},
        BadCase{"KeywordWithoutString", "msgid \"a\"\nmsgstr\n", {2}, "without a string"},
        BadCase{"TextAfterString", "msgid \"a\" x\nmsgstr \"b\"\n", {1}, "after the closing"},
        BadCase{"Garbage", "hello\n", {1}, "neither a keyword"},
        BadCase{"PluralFormsOutOfOrder",
                "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[1] \"c\"\n",
                {3},
                "form 0 was expected"},
        BadCase{
            "Duplicate",
            "msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"\"\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"\"\n",
            {4},
            "duplicate of the entry at line 1"},
        BadCase{"InvalidUtf8InAFoldedString",
                "msgid \"\"\n\"ok\"\n\"caf\xe9\"\nmsgstr \"\"\n",
                {3},
                "not valid UTF-8"},
        BadCase{"OtherCharset",
                "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=KOI8-R\\n\"\n",
                {2},
                "only UTF-8 is read"}));

// Thousands of entries, and strings longer than the blocks the file keeps
// its strings in, come out whole, each piece still naming its own line.
TEST(PoReader, KeepsManyAndLongStringsWhole) {
    // The one string far longer than the others; the short ones after it show that keeping it
    // disturbs nothing that follows.
    const std::string long_text(300'000, 'L');
    std::string body = header;  // lines 1-4
    body += "\nmsgctxt \"1\"\nmsgid \"\"\n\"" + long_text + "\"\n\"end\"\nmsgstr \"x\"\n";  // 5-10
    const int count = 20'000;
    for (int k = 2; k <= count; ++k)
        body += "\nmsgctxt \"" + std::to_string(k) + "\"\nmsgid \"text " + std::to_string(k) +
                "\"\nmsgstr \"Text " + std::to_string(k) + "\"\n";
    const auto file = read(body);
    ASSERT_TRUE(file.problems.empty()) << file.problems[0].message;
    ASSERT_EQ(file.entries.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(file.entries[0].msgid.value, long_text + "end");
    EXPECT_EQ(file.entries[0].msgid.line_at(0), 8);
    EXPECT_EQ(file.entries[0].msgid.line_at(long_text.size()), 9);
    for (int k = 2; k <= count; ++k) {
        // Context k is at index k - 1: the header takes no place in entries, and the long entry is
        // context 1.
        const auto& e = file.entries[static_cast<std::size_t>(k - 1)];
        ASSERT_EQ(e.context->value, std::to_string(k));
        ASSERT_EQ(e.msgid.value, "text " + std::to_string(k));
        ASSERT_EQ(e.msgstr[0].value, "Text " + std::to_string(k));
    }
}

// The same file read over its own text: what each entry holds, where each
// of its pieces begins, and every problem, as from a copy.
void expect_same_text(const strbank::po::Text& a, const strbank::po::Text& b) {
    ASSERT_EQ(a.value, b.value);
    EXPECT_EQ(a.line, b.line);
    // Runs up to and including the size, so line_at is also asked for the end of the text, and an
    // empty text is still compared once, at offset 0.
    for (std::size_t at = 0; at <= a.value.size(); ++at)
        ASSERT_EQ(a.line_at(at), b.line_at(at)) << "at " << at << " of " << a.value;
}

// give_back, when given, spoils what it is handed, so a string still
// needing those bytes is caught.
void expect_read_in_place_as_copied(const std::string& text, bool spoil_given_back = false) {
    const auto copied = read(text);
    std::size_t handed = 0;
    const auto in_place = strbank::po::read_in_place(text, [&](char* data, std::size_t size) {
        if (!spoil_given_back)
            return;
        ++handed;
        std::fill_n(data, size, '\x7f');
    });
    if (spoil_given_back) {
        // Handed back as the reading goes, then once at its end.
        EXPECT_GT(handed, 2u);
    }
    ASSERT_EQ(in_place.problems.size(), copied.problems.size());
    for (std::size_t k = 0; k < copied.problems.size(); ++k) {
        EXPECT_EQ(in_place.problems[k].line, copied.problems[k].line);
        EXPECT_EQ(in_place.problems[k].message, copied.problems[k].message);
    }
    EXPECT_EQ(in_place.has_header, copied.has_header);
    EXPECT_EQ(in_place.charset, copied.charset);
    ASSERT_EQ(in_place.entries.size(), copied.entries.size());
    for (std::size_t k = 0; k < copied.entries.size(); ++k) {
        const auto &a = in_place.entries[k], &b = copied.entries[k];
        EXPECT_EQ(a.line, b.line);
        EXPECT_EQ(a.fuzzy, b.fuzzy);
        EXPECT_EQ(a.obsolete, b.obsolete);
        EXPECT_EQ(a.plural, b.plural);
        EXPECT_EQ(a.max_length, b.max_length);
        ASSERT_EQ(a.context.has_value(), b.context.has_value());
        if (a.context)
            expect_same_text(*a.context, *b.context);
        expect_same_text(a.msgid, b.msgid);
        ASSERT_EQ(a.msgstr.size(), b.msgstr.size());
        for (std::size_t f = 0; f < a.msgstr.size(); ++f)
            expect_same_text(a.msgstr[f], b.msgstr[f]);
    }
}

TEST(PoReader, ReadsOverItsOwnTextAsFromACopy) {
    // Escapes that shrink, pieces of every length (a step of 200 bytes and
    // one of 300 lines take more than a byte to say), a BOM, CR LF, plural
    // forms, problems, and strings as long as the lines they came from.
    std::string long_pieces = "msgctxt \"7\"\nmsgid \"\"\n\"" + std::string(200, 'a') + "\"\n";
    // These comments put 301 lines between two pieces of one msgid without ending the string.
    for (int k = 0; k < 300; ++k) long_pieces += "# between the pieces\n";
    // The escapes shrink to "b", a tab and two A's, 4 bytes. The empty piece after them begins at
    // the same offset as "c".
    long_pieces +=
        "\"b\\t\\x41\\101\"\n\"\"\n\"c\"\nmsgstr \"x\"\n\"" + std::string(130, 'y') + "\"\n";
    const std::string cases[] = {
        merged,
        "\xEF\xBB\xBF" + merged,
        header + "\n" + long_pieces,
        header + "\r\nmsgctxt \"1\"\r\nmsgid \"a\\n\\\\\\\"\"\r\nmsgstr \"\\x41\\x42\"\r\n",
        header + "\nmsgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"ein\"\nmsgstr[1] \"viele\"\n",
        "msgid \"a\"\nmsgstr \"b\\q\"\nmsgid \"c\"\nmsgstr \"d\"\nmsgctxt \"1\"\nmsgid "
        "\"c\"\nmsgstr "
        "\"e\"\nmsgctxt \"1\"\nmsgid \"c\"\nmsgstr \"f\"\n\"\xff\"\n",
        "msgid \"x\"",
        "",
    };
    for (const auto& text : cases) {
        // Names the case in a failure by the start of its text, as the helpers' own messages do
        // not tell which one ran.
        SCOPED_TRACE(text.substr(0, 60));
        expect_read_in_place_as_copied(text);
    }
    // Lines 1-4 the header, 5 blank.
    const auto file = strbank::po::read_in_place(header + "\n" + long_pieces);
    ASSERT_EQ(file.entries.size(), 1u);
    const auto& msgid = file.entries[0].msgid;
    EXPECT_EQ(msgid.value, std::string(200, 'a') + "b\tAA" + "c");
    EXPECT_EQ(msgid.line_at(0), 8);
    EXPECT_EQ(msgid.line_at(199), 8);
    EXPECT_EQ(msgid.line_at(200), 309);
    EXPECT_EQ(msgid.line_at(204), 311);
    EXPECT_EQ(file.entries[0].msgstr[0].line_at(1), 313);
}

// What is left of the text past the strings is handed back, and only that:
// spoiling it spoils no string.
TEST(PoReader, HandsBackTheTextPastItsStrings) {
    std::size_t spare = 0;
    const std::string text = header + "\nmsgctxt \"1\"\nmsgid \"\"\n\"abc\"\nmsgstr \"d\\x41\"\n";
    // Overwrites all it is given while the File still has to be looked at, so a string lying in
    // that range would show as 0x7F bytes below.
    const auto file = strbank::po::read_in_place(text, [&](char* data, std::size_t size) {
        spare = size;
        std::fill_n(data, size, '\x7f');
    });
    ASSERT_EQ(file.entries.size(), 1u);
    EXPECT_EQ(file.entries[0].context->value, "1");
    EXPECT_EQ(file.entries[0].msgid.value, "abc");
    EXPECT_EQ(file.entries[0].msgstr[0].value, "dA");
    // The kept strings take 1 + 3 + 2 = 6 bytes: "1", "abc", and "dA" once its escape is undone.
    // The header's text takes none. Had the callback not run, spare would still be 0.
    EXPECT_EQ(spare, text.size() - 6);
}

// A file of many short entries hands its text back while it is read, and
// no string, problem or line is spoilt by it: short strings, folded ones,
// escapes, and a bad one among them.
TEST(PoReader, HandsBackItsTextWhileReadingAndLosesNoString) {
    std::string text = header + "\n";
    for (int k = 1; k <= 20000; ++k) {
        const std::string n = std::to_string(k);
        text += "#, fuzzy\nmsgctxt \"" + n + "\"\nmsgid \"w" + n + "\"\n";
        text += k % 7 == 0 ? "msgstr \"\"\n\"a\\t\"\n\"" + n + "\"\n" : "msgstr \"v" + n + "\"\n";
        if (k == 12345)
            text += "msgstr \"late\"\n";
    }
    ASSERT_GT(text.size(), std::size_t{1} << 19);
    expect_read_in_place_as_copied(text, true);
}

TEST(PoReader, NeverLosesItsPlaceOnTruncatedInput) {
    const std::string text = merged;
    // Cuts after every byte, so also inside keywords, quotes, escapes and the two-byte Cyrillic
    // letters; n = 0 is the empty file and the last n the whole one.
    for (std::size_t n = 0; n <= text.size(); ++n) {
        const auto file = read(std::string_view(text).substr(0, n));
        for (const auto& p : file.problems) {
            EXPECT_GE(p.line, 1);
            // merged has 33 lines and ends in a newline; a problem found at the end must not be
            // put on a 34th.
            EXPECT_LE(p.line, 33);
        }
    }
}

}  // namespace
