// The rules around a platform's open, against a scripted mechanism: every
// step the rules take shows in the log, in order.
#include "share/os_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace strbank::os {
namespace {

// Answers each open with the next of its scripted results and logs every call.
class ScriptedMechanism final : public OpenMechanism {
  public:
    // One scripted outcome of open_shared: what it returns and what it puts in held. The two are
    // set apart, so an open can succeed while held describes a device or a nameless file.
    struct Answer {
        OpenResult result;
        HeldFile held;
    };
    // Must hold at least one entry before the first open: with none, size() - 1 wraps and index 0
    // has no element to name.
    std::vector<Answer> answers;  // the last one repeats
    int next_copy = 7;            // what duplicate_from hands out
    int cut_error = 0;
    std::vector<std::string> log;

    OpenResult open_shared(const OpenRequest&, HeldFile& held) override {
        // opens_ counts on past the end of the script while the index stops at the last entry:
        // with two answers, opens 1, 2, 3 and 4 get entries 0, 1, 1, 1.
        const Answer& a = answers[std::min(opens_++, answers.size() - 1)];
        log.push_back("open");
        held = a.held;
        return a.result;
    }
    int duplicate_from(int handle, int lowest) override {
        log.push_back("dup " + std::to_string(handle) + " from " + std::to_string(lowest));
        // open_file reports errno when the move fails, so the scripted failure has to set it just
        // as a real mechanism does. It is set after the log entry, so building that text cannot
        // disturb it.
        if (next_copy < 0)
            errno = EMFILE;
        return next_copy;
    }
    void release(int handle) override { log.push_back("release " + std::to_string(handle)); }
    // The error goes back as the return value, not through errno; open_file passes it on
    // unchanged.
    int cut(int handle) override {
        log.push_back("cut " + std::to_string(handle));
        return cut_error;
    }

  private:
    std::size_t opens_ = 0;
};

HeldFile file_of_kind(bool regular, bool directory, bool named) {
    HeldFile held;
    held.regular = regular;
    held.directory = directory;
    held.named = named;
    // Neither 0 nor the default -1, so a test can tell a length kept from the open from one reset
    // by the cut.
    held.length = 11;
    return held;
}
const HeldFile regular_file = file_of_kind(true, false, true);
// The device and the directory keep a name, so only the check for a regular file can refuse them.
const HeldFile device = file_of_kind(false, false, true);
const HeldFile directory = file_of_kind(false, true, true);
// Regular, so that it passes the check on the kind of file, which open_file makes first, and
// reaches the one on the name.
const HeldFile nameless = file_of_kind(true, false, false);

ScriptedMechanism::Answer held_as(int handle, HeldFile held = regular_file) {
    return {{handle, OpenStatus::ok, 0}, held};
}

OpenRequest reader() {
    OpenRequest r;
    r.path = "t.tbl";
    r.read = r.deny_write = true;
    return r;
}
// Both write and truncate are set, which open_file needs before it cuts. A case that expects no
// cut with this request therefore shows that an earlier step ended the open.
OpenRequest cutting_writer() {
    OpenRequest r = reader();
    r.write = r.deny_read = r.truncate = true;
    return r;
}
OpenRequest cut_without_write() {
    OpenRequest r = reader();
    r.truncate = true;
    return r;
}

// One row of the table below. Designated initializers must follow the order of these fields, and a
// row that leaves out next_copy or cut_error gets a move to 7 and a cut that succeeds.
struct Case {
    const char* what;
    OpenRequest request;
    std::vector<ScriptedMechanism::Answer> answers;
    int next_copy = 7;
    int cut_error = 0;
    OpenResult expected;
    std::vector<std::string> log;
};

// The whole log is compared, so a missing, extra or swapped call fails a case even when the result
// is right. For handle 0 the copy is 7, the original is released, and the cut must then go to 7,
// not 0.
TEST(OpenPolicy, EveryRuleTakesItsStepsInOrder) {
    const Case cases[] = {
        {.what = "a plain open is the mechanism's",
         .request = reader(),
         .answers = {held_as(5)},
         .expected = {5, OpenStatus::ok, 0},
         .log = {"open"}},
        {.what = "a refusal passes through and cuts nothing",
         .request = cutting_writer(),
         .answers = {{{-1, OpenStatus::access_denied, EBUSY}, {}}},
         .expected = {-1, OpenStatus::access_denied, EBUSY},
         .log = {"open"}},
        {.what = "the cut comes after the hold",
         .request = cutting_writer(),
         .answers = {held_as(5)},
         .expected = {5, OpenStatus::ok, 0},
         .log = {"open", "cut 5"}},
        {.what = "no cut without write access",
         .request = cut_without_write(),
         .answers = {held_as(5)},
         .expected = {5, OpenStatus::ok, 0},
         .log = {"open"}},
        {.what = "a failed cut lets the file go",
         .request = cutting_writer(),
         .answers = {held_as(5)},
         .cut_error = ENOSPC,
         .expected = {-1, OpenStatus::other, ENOSPC},
         .log = {"open", "cut 5", "release 5"}},
        {.what = "a device is no table",
         .request = cutting_writer(),
         .answers = {held_as(5, device)},
         .expected = {-1, OpenStatus::other, EINVAL},
         .log = {"open", "release 5"}},
        {.what = "a directory is no table",
         .request = reader(),
         .answers = {held_as(5, directory)},
         .expected = {-1, OpenStatus::other, EISDIR},
         .log = {"open", "release 5"}},
        {.what = "a handle on a standard stream's number moves above them",
         .request = cutting_writer(),
         .answers = {held_as(0)},
         .expected = {7, OpenStatus::ok, 0},
         .log = {"open", "dup 0 from 3", "release 0", "cut 7"}},
        {.what = "a handle that cannot move fails the open",
         .request = reader(),
         .answers = {held_as(2)},
         .next_copy = -1,
         .expected = {-1, OpenStatus::other, EMFILE},
         .log = {"open", "dup 2 from 3", "release 2"}},
        {.what = "3 is the first handle kept",
         .request = reader(),
         .answers = {held_as(3)},
         .expected = {3, OpenStatus::ok, 0},
         .log = {"open"}},
        {.what = "32767 is the last handle kept",
         .request = reader(),
         .answers = {held_as(32767)},
         .expected = {32767, OpenStatus::ok, 0},
         .log = {"open"}},
        {.what = "a handle beyond 16 bits is refused, never wrapped",
         .request = cutting_writer(),
         .answers = {held_as(32768)},
         .expected = {-1, OpenStatus::other, EMFILE},
         .log = {"open", "release 32768"}},
        {.what = "a file that lost its name is let go and opened again",
         .request = cutting_writer(),
         .answers = {held_as(5, nameless), held_as(6)},
         .expected = {6, OpenStatus::ok, 0},
         .log = {"open", "release 5", "open", "cut 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new mechanism for each case starts the log and the position in the script afresh.
        ScriptedMechanism m;
        m.answers = c.answers;
        m.next_copy = c.next_copy;
        m.cut_error = c.cut_error;
        HeldFile held;
        const OpenResult r = open_file(m, c.request, held);
        EXPECT_EQ(r.handle, c.expected.handle);
        EXPECT_EQ(r.status, c.expected.status);
        EXPECT_EQ(r.error, c.expected.error);
        EXPECT_EQ(m.log, c.log);
    }
}

// The single nameless answer repeats for every open. Attempts 0 to 99 release the handle and start
// again; attempt 100 releases it too and gives up with EBUSY.
TEST(OpenPolicy, AFileThatKeepsLosingItsNameEndsAsBusyAfter100FreshStarts) {
    ScriptedMechanism m;
    m.answers = {held_as(5, nameless)};
    HeldFile held;
    const OpenResult r = open_file(m, cutting_writer(), held);
    EXPECT_EQ(r.status, OpenStatus::access_denied);
    EXPECT_EQ(r.error, EBUSY);
    // The first open comes on top of the fresh starts: 1 + 100 = 101.
    EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "open"), 1 + replaced_retries);
    // As many releases as opens: the last attempt must let its handle go as well, or it would
    // leak.
    EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "release 5"), 1 + replaced_retries);
    EXPECT_EQ(std::count(m.log.begin(), m.log.end(), "cut 5"), 0);
}

TEST(OpenPolicy, HeldLengthIsZeroAfterTheCut) {
    for (const bool cut : {false, true}) {
        ScriptedMechanism m;
        m.answers = {held_as(5)};
        HeldFile held;
        ASSERT_EQ(open_file(m, cut ? cutting_writer() : reader(), held).status, OpenStatus::ok);
        // Without a cut, held keeps the 11 the mechanism reported; after one, open_file sets it to
        // 0 itself, since the mechanism's cut never sees held.
        EXPECT_EQ(held.length, cut ? 0 : 11);
    }
}

TEST(OpenPolicy, KeepAboveStandardStreamsLeavesHigherHandlesAlone) {
    ScriptedMechanism m;
    EXPECT_EQ(keep_above_standard_streams(m, 3), 3);
    EXPECT_EQ(keep_above_standard_streams(m, -1), -1);
    // Checked before the next call, which does log: neither 3, the lowest number allowed, nor the
    // failed handle -1 may cause a copy or a release.
    EXPECT_TRUE(m.log.empty());
    EXPECT_EQ(keep_above_standard_streams(m, 1), 7);
    EXPECT_EQ(m.log, (std::vector<std::string>{"dup 1 from 3", "release 1"}));
}

}  // namespace
}  // namespace strbank::os
