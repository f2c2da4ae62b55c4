#include "text/merge_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/tables.h"

namespace {

using strbank::Layout;
using strbank::TableContents;
using strbank::test::headed_contents;
using strbank::text::merge_tables;
using strbank::text::MergeVersion;
using strbank::text::version_in;

// The explicit length keeps embedded zeros: bytes("a\0x", 3) holds a, zero and x, where a string
// built from the literal alone would end at the a. n is counted by hand and must not exceed what
// the literal holds.
std::string bytes(const char* s, std::size_t n) {
    return std::string(s, n);
}

// Builds the headed table first and then switches only the layout, so plain_contents({"a", "b"})
// and headed_contents(161, {"a", "b"}) differ in nothing else. The cases that change just the
// layout depend on the two lengths being equal.
TableContents plain_contents(const std::vector<std::string>& records) {
    TableContents c = headed_contents(161, records);
    c.layout = Layout::plain;
    return c;
}

// What git passes as the base when both sides added the file: an empty one.
TableContents empty_file() {
    // Even without records this base has a layout, plain with length 161, which differs from that
    // of the 8-byte headed sides merged against it. The cases expect no conflict 0 from that while
    // both sides agree on a layout, and one when they bring lengths 8 and 16.
    return plain_contents({});
}

// Adds bytes that do not fill a whole record. In the conflict lists they count as the record after
// the last whole one: with one record "a" and differing partials, the conflict is number 2.
TableContents with_partial(TableContents c, std::string partial) {
    c.partial = std::move(partial);
    return c;
}

// One merge with its expected outcome. A case that leaves conflicts out expects a clean merge, as
// the default is an empty list. The list is compared as a whole, so the numbers must stand in the
// order in which the merge reports them.
struct MergeCase {
    const char* name;
    TableContents base, ours, theirs;
    TableContents merged;
    std::vector<std::int64_t> conflicts = {};  // record numbers; 0 the layout
};

std::vector<MergeCase> merge_cases() {
    const auto t8 = [](std::vector<std::string> r) { return headed_contents(8, r); };
    return {
        {.name = "same on both sides",
         .base = t8({"a", "b"}),
         .ours = t8({"a", "b"}),
         .theirs = t8({"a", "b"}),
         .merged = t8({"a", "b"})},
        {.name = "changed on our side",
         .base = t8({"a", "b"}),
         .ours = t8({"a", "X"}),
         .theirs = t8({"a", "b"}),
         .merged = t8({"a", "X"})},
        {.name = "changed on their side",
         .base = t8({"a", "b"}),
         .ours = t8({"a", "b"}),
         .theirs = t8({"a", "Y"}),
         .merged = t8({"a", "Y"})},
        {.name = "adjacent records changed one on each side",
         .base = t8({"a", "b"}),
         .ours = t8({"X", "b"}),
         .theirs = t8({"a", "Y"}),
         .merged = t8({"X", "Y"})},
        {.name = "the same change on both sides",
         .base = t8({"a", "b"}),
         .ours = t8({"a", "X"}),
         .theirs = t8({"a", "X"}),
         .merged = t8({"a", "X"})},
        {.name = "changed differently on both sides",
         .base = t8({"a", "b", "c"}),
         .ours = t8({"a", "X", "c"}),
         .theirs = t8({"a", "Y", "C"}),
         .merged = t8({"a", "X", "C"}),
         .conflicts = {2}},
        {.name = "appended on our side",
         .base = t8({"a"}),
         .ours = t8({"a", "b", "c"}),
         .theirs = t8({"a"}),
         .merged = t8({"a", "b", "c"})},
        {.name = "appended on their side",
         .base = t8({"a"}),
         .ours = t8({"A"}),
         .theirs = t8({"a", "b"}),
         .merged = t8({"A", "b"})},
        {.name = "appended equal on both sides",
         .base = t8({"a"}),
         .ours = t8({"a", "b"}),
         .theirs = t8({"a", "b"}),
         .merged = t8({"a", "b"})},
        {.name = "appended differently on both sides",
         .base = t8({"a"}),
         .ours = t8({"a", "b", "c"}),
         .theirs = t8({"a", "b", "d", "e"}),
         .merged = t8({"a", "b", "c", "e"}),
         .conflicts = {3}},
        {.name = "shrunk on their side, left alone on ours",
         .base = t8({"a", "b", "c"}),
         .ours = t8({"A", "b", "c"}),
         .theirs = t8({"a"}),
         .merged = t8({"A"})},
        {.name = "shrunk on our side, left alone on theirs",
         .base = t8({"a", "b", "c"}),
         .ours = t8({"a", "b"}),
         .theirs = t8({"A", "b", "c"}),
         .merged = t8({"A", "b"})},
        {.name = "shrunk on both sides",
         .base = t8({"a", "b", "c"}),
         .ours = t8({"a", "b"}),
         .theirs = t8({"a"}),
         .merged = t8({"a"})},
        // Record 2 is kept so that record 3 keeps its number.
        {.name = "dropped on their side, changed on ours",
         .base = t8({"a", "b", "c"}),
         .ours = t8({"a", "b", "X"}),
         .theirs = t8({"a"}),
         .merged = t8({"a", "b", "X"}),
         .conflicts = {2, 3}},
        {.name = "dropped on our side, changed on theirs",
         .base = t8({"a", "b", "c"}),
         .ours = t8({"a"}),
         .theirs = t8({"a", "b", "Y"}),
         .merged = t8({"a"}),
         .conflicts = {3}},
        {.name = "shrunk on their side, appended on ours",
         .base = t8({"a", "b", "c"}),
         .ours = t8({"a", "b", "c", "d"}),
         .theirs = t8({"a"}),
         .merged = t8({"a", "b", "c", "d"}),
         .conflicts = {2, 3, 4}},
        {.name = "shrunk on our side, appended on theirs",
         .base = t8({"a", "b", "c"}),
         .ours = t8({"a"}),
         .theirs = t8({"a", "b", "c", "d"}),
         .merged = t8({"a"}),
         .conflicts = {4}},
        // Compared by line, not by padding: a new length alone changes no record.
        {.name = "record length changed on their side, texts fit",
         .base = t8({"a", "b"}),
         .ours = t8({"X", "b"}),
         .theirs = headed_contents(16, {"a", "b"}),
         .merged = headed_contents(16, {"X", "b"})},
        {.name = "record length changed on our side, their texts fit",
         .base = t8({"a", "b"}),
         .ours = headed_contents(4, {"a", "b"}),
         .theirs = t8({"a", "abc"}),
         .merged = headed_contents(4, {"a", "abc"})},
        {.name = "record length shortened on their side, our text does not fit",
         .base = t8({"a", "b"}),
         .ours = t8({"1234567", "b"}),
         .theirs = headed_contents(4, {"a", "B"}),
         .merged = t8({"1234567", "B"}),
         .conflicts = {0, 1}},
        {.name = "record length shortened on our side, their text does not fit",
         .base = t8({"a", "b"}),
         .ours = headed_contents(4, {"a", "b"}),
         .theirs = t8({"a", "b", "too long"}),
         .merged = headed_contents(4, {"a", "b"}),
         .conflicts = {0, 3}},
        {.name = "the same new record length on both sides",
         .base = t8({"a", "b"}),
         .ours = headed_contents(16, {"X", "b"}),
         .theirs = headed_contents(16, {"a", "Y"}),
         .merged = headed_contents(16, {"X", "Y"})},
        {.name = "record length changed differently on both sides",
         .base = t8({"a", "b"}),
         .ours = headed_contents(16, {"a", "b"}),
         .theirs = headed_contents(4, {"a", "Y"}),
         .merged = headed_contents(16, {"a", "Y"}),
         .conflicts = {0}},
        {.name = "layout changed to plain on their side",
         .base = headed_contents(161, {"a", "b"}),
         .ours = headed_contents(161, {"a", "X"}),
         .theirs = plain_contents({"a", "b"}),
         .merged = plain_contents({"a", "X"})},
        // Record 1 of a plain table must not read as a header.
        {.name = "layout changed to plain, our record 1 reads as a header",
         .base = headed_contents(161, {"a"}),
         .ours = headed_contents(161, {"\xff\xffz"}),
         .theirs = plain_contents({"a"}),
         .merged = headed_contents(161, {"\xff\xffz"}),
         .conflicts = {0, 1}},
        {.name = "bytes after the terminator changed on our side",
         .base = t8({bytes("a\0x", 3)}),
         .ours = t8({bytes("a\0y", 3)}),
         .theirs = t8({bytes("a\0x", 3), "new"}),
         .merged = t8({bytes("a\0y", 3), "new"})},
        {.name = "bytes after the terminator changed differently",
         .base = t8({bytes("a\0x", 3)}),
         .ours = t8({bytes("a\0y", 3)}),
         .theirs = t8({bytes("a\0z", 3)}),
         .merged = t8({bytes("a\0y", 3)}),
         .conflicts = {1}},
        {.name = "bytes after the terminator kept through a new record length",
         .base = t8({bytes("a\0x", 3)}),
         .ours = headed_contents(16, {bytes("a\0x", 3)}),
         .theirs = t8({bytes("a\0z", 3)}),
         .merged = headed_contents(16, {bytes("a\0z", 3)})},
        {.name = "a record given a terminator on our side",
         .base = headed_contents(4, {"abcd", "x"}),
         .ours = headed_contents(4, {"abc", "x"}),
         .theirs = headed_contents(4, {"abcd", "y"}),
         .merged = headed_contents(4, {"abc", "y"})},
        // An unterminated record shows another line in a longer record.
        {.name = "an unterminated record and a new record length",
         .base = headed_contents(4, {"ab"}),
         .ours = headed_contents(4, {"wxyz"}),
         .theirs = t8({"ab"}),
         .merged = headed_contents(4, {"wxyz"}),
         .conflicts = {0, 1}},
        {.name = "partial record changed on our side",
         .base = with_partial(t8({"a"}), "p"),
         .ours = with_partial(t8({"a"}), "q"),
         .theirs = with_partial(t8({"a", "b"}), "p"),
         .merged = with_partial(t8({"a", "b"}), "q")},
        {.name = "partial record added on their side",
         .base = t8({"a"}),
         .ours = t8({"A"}),
         .theirs = with_partial(t8({"a"}), bytes("p\0", 2)),
         .merged = with_partial(t8({"A"}), bytes("p\0", 2))},
        {.name = "partial record changed differently",
         .base = with_partial(t8({"a"}), "p"),
         .ours = with_partial(t8({"a"}), "q"),
         .theirs = with_partial(t8({"a"}), "r"),
         .merged = with_partial(t8({"a"}), "q"),
         .conflicts = {2}},
        {.name = "partial record too long for the new record length",
         .base = t8({"a"}),
         .ours = with_partial(t8({"a"}), "123456"),
         .theirs = headed_contents(4, {"a"}),
         .merged = with_partial(t8({"a"}), "123456"),
         .conflicts = {0, 2}},
        {.name = "empty base, both added the same table",
         .base = empty_file(),
         .ours = t8({"a", "b"}),
         .theirs = t8({"a", "b"}),
         .merged = t8({"a", "b"})},
        {.name = "empty base, both added, one longer",
         .base = empty_file(),
         .ours = t8({"a"}),
         .theirs = t8({"a", "b"}),
         .merged = t8({"a", "b"})},
        {.name = "empty base, both added different records",
         .base = empty_file(),
         .ours = t8({"a", "b"}),
         .theirs = t8({"a", "c"}),
         .merged = t8({"a", "b"}),
         .conflicts = {2}},
        {.name = "empty base, both added with different record lengths",
         .base = empty_file(),
         .ours = t8({"a"}),
         .theirs = headed_contents(16, {"a"}),
         .merged = t8({"a"}),
         .conflicts = {0}},
        // An empty file has no layout of its own: neither of two sides that
        // added the table chose the other's.
        {.name = "empty base, both added, one plain and one headed",
         .base = empty_file(),
         .ours = plain_contents({"a"}),
         .theirs = headed_contents(161, {"a"}),
         .merged = plain_contents({"a"}),
         .conflicts = {0}},
        {.name = "emptied to no bytes on our side, left alone on theirs",
         .base = t8({"a", "b"}),
         .ours = empty_file(),
         .theirs = t8({"a", "b"}),
         .merged = empty_file()},
        {.name = "emptied to no bytes on their side, record length changed on ours",
         .base = t8({"a"}),
         .ours = headed_contents(16, {"a"}),
         .theirs = empty_file(),
         .merged = headed_contents(16, {})},
        {.name = "emptied to no bytes on our side, record length changed on theirs",
         .base = t8({"a"}),
         .ours = empty_file(),
         .theirs = headed_contents(16, {"a"}),
         .merged = headed_contents(16, {})},
    };
}

// Keeps the order of the conflicts, so comparing the result with a case also checks that the
// layout, number 0, comes first and the records follow in ascending order.
std::vector<std::int64_t> numbers(const strbank::text::MergeResult& r) {
    std::vector<std::int64_t> out;
    for (const auto& c : r.conflicts) out.push_back(c.record);
    return out;
}

// Compares with EXPECT and not ASSERT, so one failing case shows each field that differs. The
// records are compared as raw bytes, which makes padding and bytes after a terminator count as
// well.
void expect_same(const TableContents& got, const TableContents& want) {
    EXPECT_EQ(got.layout, want.layout);
    EXPECT_EQ(got.record_length, want.record_length);
    EXPECT_EQ(got.records, want.records);
    EXPECT_EQ(got.partial, want.partial);
}

TEST(MergeRules, EachCaseGivesItsTableAndItsConflicts) {
    for (const auto& c : merge_cases()) {
        // All cases fail at the same source lines, so the name in the trace is what tells them
        // apart.
        SCOPED_TRACE(c.name);
        const auto r = merge_tables(c.base, c.ours, c.theirs);
        expect_same(r.merged, c.merged);
        EXPECT_EQ(numbers(r), c.conflicts);
        // Only asks that a reason is given; the wording is checked for a single conflict further
        // down.
        for (const auto& k : r.conflicts) EXPECT_FALSE(k.why.empty());
    }
}

// Which side is ours changes what a conflict keeps, never whether there is one.
TEST(MergeRules, SwappingTheSidesGivesTheSameCleanMergeAndTheSameConflicts) {
    for (const auto& c : merge_cases()) {
        SCOPED_TRACE(c.name);
        const auto forward = merge_tables(c.base, c.ours, c.theirs);
        const auto backward = merge_tables(c.base, c.theirs, c.ours);
        // Only a clean merge must give the same table both ways. With conflicts the merged tables
        // may differ, since each keeps its own ours, and so may the numbers: the case that lists 2
        // and 3 when theirs dropped the records lists only 3 when ours did. So here it is enough
        // that both directions have a conflict.
        if (forward.conflicts.empty()) {
            EXPECT_TRUE(backward.conflicts.empty());
            expect_same(backward.merged, forward.merged);
        } else {
            EXPECT_FALSE(backward.conflicts.empty());
        }
    }
}

// The version read a window of `window` bytes at a time from contents, as
// a table held on disk is read.
MergeVersion windowed(const TableContents& c, std::size_t window) {
    MergeVersion v = version_in(c);
    v.bytes = {};
    v.window = window;
    v.read = [&c](std::int64_t offset, std::span<char> into) {
        const std::string all = c.records + c.partial;
        ASSERT_LE(static_cast<std::size_t>(offset) + into.size(), all.size());
        all.copy(into.data(), into.size(), static_cast<std::size_t>(offset));
    };
    return v;
}

std::vector<std::string> lines(const strbank::text::MergeResult& r) {
    std::vector<std::string> out;
    for (const auto& c : r.conflicts)
        out.push_back(c.base.value_or("-") + "|" + c.ours.value_or("-") + "|" +
                      c.theirs.value_or("-") + "|" + c.why);
    return out;
}

// Versions read a window at a time merge as they do whole: with a window
// of one record every pass starts its reads over, with one of a few
// records a record is found inside a window or past its end.
TEST(MergeRules, VersionsReadInWindowsMergeAsWholeOnes) {
    for (const std::size_t window : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
        for (const auto& c : merge_cases()) {
            SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window));
            const auto whole = merge_tables(c.base, c.ours, c.theirs);
            const auto pieces = merge_tables(windowed(c.base, window), windowed(c.ours, window),
                                             windowed(c.theirs, window));
            expect_same(pieces.merged, whole.merged);
            EXPECT_EQ(numbers(pieces), numbers(whole));
            EXPECT_EQ(lines(pieces), lines(whole));
        }
    }
}

// Record 2 differs in all three tables and is the only conflict; record 3 exists only in theirs
// and must come through without one.
TEST(MergeRules, AConflictShowsEachSideAsItsLine) {
    const auto r =
        merge_tables(headed_contents(8, {"a", bytes("b\0t", 3)}), headed_contents(8, {"a", "X\n"}),
                     headed_contents(8, {"a", "Y", "new"}));
    // An ASSERT, because the next lines index the first conflict and must not run on an empty
    // list.
    ASSERT_EQ(r.conflicts.size(), 1u);
    const auto& c = r.conflicts[0];
    EXPECT_EQ(c.record, 2);
    // The base record is b, zero, t. The text before the terminator and the bytes after it are
    // shown as two quoted strings, so a difference behind the terminator stays visible.
    EXPECT_EQ(c.base, "\"b\" \"t\"");
    // The line feed is shown as an escape, which keeps a side on one line.
    EXPECT_EQ(c.ours, "\"X\\n\"");
    EXPECT_EQ(c.theirs, "\"Y\"");
    EXPECT_EQ(c.why, "changed differently on both sides");
    // Record 3 is taken: only the conflicting record holds ours.
    EXPECT_EQ(r.merged.records, headed_contents(8, {"a", "X\n", "new"}).records);
}

// Ours dropped record 2 while theirs changed it from b to Y, so one side has no line to show.
TEST(MergeRules, AConflictShowsASideWithoutTheRecordAsNone) {
    const auto r = merge_tables(headed_contents(4, {"a", "b"}), headed_contents(4, {"a"}),
                                headed_contents(4, {"a", "Y"}));
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].base, "\"b\"");
    // nullopt says that the record does not exist on this side, which an empty string would not
    // tell apart from a record with an empty text.
    EXPECT_EQ(r.conflicts[0].ours, std::nullopt);
    EXPECT_EQ(r.conflicts[0].theirs, "\"Y\"");
}

TEST(MergeRules, ALayoutConflictNamesEachSidesLayout) {
    const auto r =
        merge_tables(headed_contents(8, {}), headed_contents(16, {}), plain_contents({"a"}));
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].record, 0);
    EXPECT_EQ(r.conflicts[0].base, "layout=headed record-length=8");
    EXPECT_EQ(r.conflicts[0].ours, "layout=headed record-length=16");
    EXPECT_EQ(r.conflicts[0].theirs, "layout=plain record-length=161");
}

TEST(MergeRules, ALayoutConflictOverAnEmptyBaseShowsTheBaseAsNone) {
    const auto r =
        merge_tables(empty_file(), headed_contents(100, {"a"}), headed_contents(200, {"a"}));
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].record, 0);
    EXPECT_EQ(r.conflicts[0].base, std::nullopt);
    EXPECT_EQ(r.conflicts[0].ours, "layout=headed record-length=100");
    EXPECT_EQ(r.conflicts[0].theirs, "layout=headed record-length=200");
    EXPECT_EQ(r.conflicts[0].why, "added with a different layout or record length on each side");
}

// With length 2, "xy" fills the record and leaves no byte for a terminator, while "a" and "b" each
// leave one. The mark after the quotes is what tells such a record from a terminated one.
TEST(MergeRules, AnUnterminatedRecordShowsSo) {
    const auto r = merge_tables(headed_contents(2, {"a"}), headed_contents(2, {"xy"}),
                                headed_contents(2, {"b"}));
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].ours, "\"xy\" unterminated");
}

}  // namespace
