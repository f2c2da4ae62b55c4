// git-setup: the lines that make git merge, resolve and diff tables through
// strbank-text, written into the repository's own config and into
// .gitattributes (or .git/info/attributes). A clone gets .gitattributes but
// never the config, so a fresh clone is this one command away from merging
// tables. Only what is missing or different is written: a second run
// changes nothing. git itself writes its config; nothing here parses it.
//
// With --code-page the drivers carry the code page (the diff's textconv
// sees only a temporary file, the merge driver no name it could look up),
// one pair for each code page, named for it, for the patterns given; the
// one merge tool finds a path's code page from the driver its attributes
// name (resolve.cpp).
#include <algorithm>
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
    std::string key;
    std::string value;
};

// docs/git.md shows the same lines; its test checks that they agree.
// recursive=binary: in a criss-cross merge git first merges the merge bases
// into a virtual base. A conflict there, merged by the driver, would leave
// one base's record in the virtual base, and the other side's record would
// then win the outer merge silently; git's binary merge takes the bases'
// own ancestor instead, so such a record conflicts as it should.
// Without a code page the lines are those of every repository set up before.
std::vector<ConfigLine> config_lines(const CodePage* page) {
    const std::string driver = git_driver_name(page);
    const std::string option = page ? "--code-page " + page->name() + " " : std::string();
    return {
        {"merge." + driver + ".name",
         page ? "strbank tables in " + page->name() + ", record by record"
              : std::string("strbank tables, record by record")},
        {"merge." + driver + ".driver",
         "strbank-text merge " + option + "--marker-size %L --path %P %O %A %B"},
        {"merge." + driver + ".recursive", "binary"},
        {"mergetool.strbank.cmd",
         "strbank-text resolve \"$BASE\" \"$LOCAL\" \"$REMOTE\" \"$MERGED\""},
        {"mergetool.strbank.trustExitCode", "true"},
        {"diff." + driver + ".textconv", "strbank-text export " + option + "--"},
    };
}

constexpr std::string_view default_pattern = "*.tbl";

// A pattern as .gitattributes takes it unquoted: no blank (which would end
// it), and not the "!" that git refuses there or a comment's "#".
void check_pattern(const std::string& pattern) {
    if (pattern.empty() || pattern.find_first_of(" \t\r\n\"") != std::string::npos ||
        pattern.front() == '!' || pattern.front() == '#')
        throw Usage("git-setup: '" + pattern +
                    "' is no pattern of .gitattributes (no blank, quote, or leading ! or #)");
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (true) {
        i = line.find_first_not_of(" \t\r", i);
        if (i == std::string_view::npos)
            return fields;
        const std::size_t end = std::min(line.find_first_of(" \t\r", i), line.size());
        fields.push_back(line.substr(i, end - i));
        i = end;
    }
}

// A line of the attributes that gives one of the patterns another strbank
// driver than driver: refused, named by its number, before anything is
// written, so that no pattern ends up with two code pages.
void refuse_other_drivers(std::string_view text, const std::string& name,
                          const std::vector<std::string>& patterns, const std::string& driver) {
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        const auto fields = fields_of(line);
        if (fields.empty() ||
            std::find(patterns.begin(), patterns.end(), fields[0]) == patterns.end())
            continue;
        for (std::size_t k = 1; k < fields.size(); ++k) {
            const std::string_view f = fields[k];
            const std::size_t equals = f.find('=');
            if (equals == std::string_view::npos)
                continue;
            const std::string_view key = f.substr(0, equals), value = f.substr(equals + 1);
            const bool ours = value == "strbank" || value.starts_with(git_driver_prefix);
            if ((key == "merge" || key == "diff") && ours && value != driver)
                throw Failure(name + ":" + std::to_string(number) + ": '" + std::string(line) +
                              "' already gives " + std::string(fields[0]) + " the driver " +
                              std::string(value) + "; nothing written (remove that line to " +
                              "give it " + driver + ")");
        }
    }
}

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

// The attributes file git-setup does not write into, as git names it from
// here; empty where there is none to name (no work tree).
std::string other_attributes(bool info_attributes) {
    const ProgramRun run = run_program(
        "git",
        info_attributes ? std::vector<std::string>{"rev-parse", "--show-cdup"}
                        : std::vector<std::string>{"rev-parse", "--git-path", "info/attributes"},
        true);
    if (run.status != 0)
        return {};
    std::string name = run.output;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return info_attributes ? name + ".gitattributes" : name;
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
    const CodePage* page = in.settings.page();
    const std::string driver = git_driver_name(page);
    std::vector<std::string> patterns = in.operands;
    if (patterns.empty())
        patterns.emplace_back(default_pattern);
    for (const auto& p : patterns) check_pattern(p);
    // A look that fails is taken for a file there, so that the read says why.
    os::NameInfo found;
    const bool present = os::current().name_info(attributes.c_str(), found) != 0 || found.exists;
    const std::string before = present ? read_input(attributes) : std::string();
    refuse_other_drivers(before, attributes, patterns, driver);
    // The other file of the two gives git a pattern's driver as well.
    const std::string other = other_attributes(in.line.has("info-attributes"));
    if (os::NameInfo info; !other.empty() && os::current().name_info(other.c_str(), info) == 0 &&
                           info.exists && !info.link)
        refuse_other_drivers(read_input(other), other, patterns, driver);

    std::string report;
    for (const auto& [key, value] : config_lines(page)) {
        const ProgramRun now = run_program("git", {"config", "--local", "--get-all", key});
        if (now.status == 0 && now.output == std::string(value) + "\n")
            continue;
        const ProgramRun set =
            run_program("git", {"config", "--local", "--replace-all", key, value});
        if (set.status != 0)
            throw Failure(
                "git config could not set " + key + "; " +
                (report.empty() ? std::string("nothing written") : "written so far:\n" + report));
        if (report.empty())
            report += config + " (git config --local):\n";
        report += "  " + key + "=" + value + "\n";
    }
    std::string after = before;
    std::string added;
    for (const auto& p : patterns) {
        const std::string line = p + " merge=" + driver + " diff=" + driver;
        if (has_line(after, line))
            continue;
        if (!after.empty() && after.back() != '\n')
            after += '\n';
        after += line + "\n";
        added += "  " + line + "\n";
    }
    if (!added.empty()) {
        // The seam makes no folders: .git/info, missing in some clones, is
        // the one folder strbank-text makes.
        std::error_code ec;
        std::filesystem::create_directories(seam_path(attributes).parent_path(), ec);
        write_file_whole(attributes, after);
        report += attributes + ":\n" + added;
    }
    write_stdout(report.empty() ? "nothing to write: git already merges, resolves and diffs "
                                  "tables with strbank-text here\n"
                                : "wrote\n" + report);
    return 0;
}

}  // namespace strbank::text
