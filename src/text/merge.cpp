// merge: git's merge driver for tables (`strbank-text merge %O %A %B`).
// The three versions are merged record by record (text/merge_rules.h) and
// the result replaces OURS, which git then takes as the merge.
//
// Its exit status is git's driver contract, not the other commands': 0 a
// clean merge, 1 conflicts (OURS is written all the same, holding our side
// of each, and every conflict is named on standard error), 2 an input that
// cannot be read or is no table, or a usage error (OURS is then untouched).
// Elsewhere 1 means that nothing was written; here it cannot, since git
// reads any status but 0 as a conflict and keeps what the driver wrote.
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "text/commands.h"
#include "text/hold.h"
#include "text/merge_inputs.h"
#include "text/merge_rules.h"
#include "text/report.h"
#include "text/system_io.h"

namespace strbank::text {

namespace {

constexpr int merged_clean = 0;
constexpr int merged_with_conflicts = 1;
constexpr int not_merged = 2;

int merge(const Invocation& in) {
    const std::string& base_name = in.operands[0];
    const std::string& ours_name = in.operands[1];
    const std::string& theirs_name = in.operands[2];
    marker_size_of(in);  // checked only: the merge writes no markers
    const std::string shown = in.line.value("path").value_or(ours_name);

    // Ours is held for writing from the first read to the replacement, so
    // no other writer's change is lost in between; the other two beside
    // other readers while the merge reads them. None is read whole: the
    // merged table is the one copy in memory.
    HeldVersion ours(ours_name, Hold::write);
    TableFile& ours_file = ours.file();
    MergeResult result;
    {
        HeldVersion base(base_name, Hold::read);
        HeldVersion theirs(theirs_name, Hold::read);
        ours_file.check_replaceable();
        result = merge_tables(base.version(), ours.version(), theirs.version());
    }
    replace_table(ours_file, result.merged);
    if (result.conflicts.empty())
        return merged_clean;
    for (const auto& c : result.conflicts) say(conflict_line(shown, c, in.settings.page()));
    const std::size_t n = result.conflicts.size();
    say(shown + ": " + std::to_string(n) + (n == 1 ? " conflict" : " conflicts") +
        "; the table holds our side of " + (n == 1 ? "it" : "each"));
    return merged_with_conflicts;
}

}  // namespace

int cmd_merge(const Invocation& in) {
    // Every failure is 2 here: 1 would tell git that OURS holds a merge.
    try {
        return merge(in);
    } catch (const Usage&) {
        throw;
    } catch (const std::bad_alloc&) {
        say("out of memory");
    } catch (const std::exception& e) {
        say(e.what());
    }
    return not_merged;
}

}  // namespace strbank::text
