// git-setup: the lines that make git merge, resolve and diff tables through
// strbank-text, written into the repository's own config and into
// .gitattributes (or .git/info/attributes). A clone gets .gitattributes but
// never the config, so a fresh clone is this one command away from merging
// tables. Only what is missing or different is written: a second run
// changes nothing. git itself writes its config; nothing here parses it.
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "share/os.h"
#include "text/commands.h"
#include "text/report.h"
#include "text/run_program.h"
#include "text/system_io.h"

namespace strbank::text {

namespace {

struct ConfigLine {
    const char* key;
    const char* value;
};

// docs/git.md shows the same lines; its test checks that they agree.
// recursive=binary: in a criss-cross merge git first merges the merge bases
// into a virtual base. A conflict there, merged by the driver, would leave
// one base's record in the virtual base, and the other side's record would
// then win the outer merge silently; git's binary merge takes the bases'
// own ancestor instead, so such a record conflicts as it should.
const ConfigLine config_lines[] = {
    {"merge.strbank.name", "strbank tables, record by record"},
    {"merge.strbank.driver", "strbank-text merge --marker-size %L --path %P %O %A %B"},
    {"merge.strbank.recursive", "binary"},
    {"mergetool.strbank.cmd", "strbank-text resolve \"$BASE\" \"$LOCAL\" \"$REMOTE\" \"$MERGED\""},
    {"mergetool.strbank.trustExitCode", "true"},
    {"diff.strbank.textconv", "strbank-text export --"},
};

constexpr std::string_view attributes_line = "*.tbl merge=strbank diff=strbank";

std::string asked(const std::vector<std::string>& args, const std::string& why) {
    ProgramRun run = run_program("git", args);
    if (run.status != 0)
        throw Failure(why);
    while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == '\r'))
        run.output.pop_back();
    return run.output;
}

bool has_line(std::string_view text, std::string_view wanted) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line == wanted)
            return true;
    }
    return false;
}

// The attributes file, and the folder git keeps info/attributes in, must
// be the repository's own: a link there would have the line appended to
// whatever it names (a ~/.gitconfig, which git could then no longer read).
// git itself reads no .gitattributes that is a link.
void refuse_links(const std::string& attributes, bool in_git_dir) {
    std::vector<std::string> names = {attributes};
    if (in_git_dir)
        names.push_back(seam_name(seam_path(attributes).parent_path()));
    for (const auto& name : names) {
        os::NameInfo info;
        if (const int error = os::current().name_info(name.c_str(), info); error != 0)
            throw Failure(name + ": " + std::strerror(error) + "; nothing written");
        if (info.link)
            throw Failure(name + ": is a symbolic link; git-setup writes nothing through one " +
                          (in_git_dir ? std::string("(make it a file or folder of its own)")
                                      : std::string("(git reads no .gitattributes that is one; "
                                                    "make it a file of its own)")) +
                          "; nothing written");
    }
}

}  // namespace

int cmd_git_setup(const Invocation& in) {
    const std::string config =
        asked({"rev-parse", "--git-path", "config"},
              "not in a git repository (run git-setup inside the repository's work tree)");
    std::string attributes;
    if (in.line.has("info-attributes")) {
        attributes = asked({"rev-parse", "--git-path", "info/attributes"},
                           "git cannot name the repository's info/attributes");
    } else {
        // Relative to here, as the report shows it.
        attributes = asked({"rev-parse", "--show-cdup"},
                           "the repository has no work tree for .gitattributes (use "
                           "--info-attributes)");
        attributes += ".gitattributes";
    }
    refuse_links(attributes, in.line.has("info-attributes"));
    std::string report;
    for (const auto& [key, value] : config_lines) {
        const ProgramRun now = run_program("git", {"config", "--local", "--get-all", key});
        if (now.status == 0 && now.output == std::string(value) + "\n")
            continue;
        const ProgramRun set =
            run_program("git", {"config", "--local", "--replace-all", key, value});
        if (set.status != 0)
            throw Failure(
                std::string("git config could not set ") + key + "; " +
                (report.empty() ? std::string("nothing written") : "written so far:\n" + report));
        if (report.empty())
            report += config + " (git config --local):\n";
        report += std::string("  ") + key + "=" + value + "\n";
    }
    // A look that fails is taken for a file there, so that the read says why.
    os::NameInfo found;
    const bool present = os::current().name_info(attributes.c_str(), found) != 0 || found.exists;
    const std::string before = present ? read_input(attributes) : std::string();
    if (!has_line(before, attributes_line)) {
        std::string after = before;
        if (!after.empty() && after.back() != '\n')
            after += '\n';
        after += attributes_line;
        after += '\n';
        // The seam makes no folders: .git/info, missing in some clones, is
        // the one folder strbank-text makes.
        std::error_code ec;
        std::filesystem::create_directories(seam_path(attributes).parent_path(), ec);
        write_file_whole(attributes, after);
        report += attributes + ":\n  " + std::string(attributes_line) + "\n";
    }
    write_stdout(report.empty() ? "nothing to write: git already merges, resolves and diffs "
                                  "tables with strbank-text here\n"
                                : "wrote\n" + report);
    return 0;
}

}  // namespace strbank::text
