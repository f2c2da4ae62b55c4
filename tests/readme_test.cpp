// The examples in README.md, the guides in docs/ and the manual pages are run
// here, so the documents cannot drift from what the programs do.
//
// In Markdown a fenced block opened with ```console holds examples; in the
// manual an .EX/.EE display whose first line is a command does, with its roff
// escapes undone. A line starting with "$ " is a command, the lines after it
// up to the next command are its output. The blocks of one document run in
// order, in one scratch directory, each command through /bin/sh with the
// built strbank first on PATH, standard input closed and standard error
// joined to standard output. Trailing blanks of a line and empty lines at the
// end of an output are not compared: prompts end in a blank and output often
// ends in an empty line, which the documents leave out for legibility.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

enum class Markup { markdown, roff };

// What a test looks at in the scratch directory once the examples have run.
using After = std::function<void(const std::filesystem::path& dir, const std::string& prelude)>;

#ifdef _WIN32
void run_examples_of(const std::string&, Markup = Markup::markdown, const After& = {}) {
    GTEST_SKIP() << "the examples are shell commands";
}
#else
struct Example {
    int line = 0;  // of the command in the document, for failure messages
    std::string command;
    std::string output;
};

std::filesystem::path source_dir() {
    return std::filesystem::path(__FILE__).parent_path().parent_path();
}

// The few roff escapes that the manual's displays use.
std::string unescaped_roff(const std::string& text) {
    static const std::pair<const char*, const char*> escapes[] = {
        {"\\e", "\\"}, {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [from, to] : escapes) {
            if (text.compare(i, std::strlen(from), from) == 0) {
                out += to;
                i += std::strlen(from);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

std::vector<Example> console_examples(const std::filesystem::path& document, Markup markup) {
    std::ifstream in(document);
    EXPECT_TRUE(in) << "cannot read " << document;
    const std::string opening = markup == Markup::markdown ? "```console" : ".EX";
    const std::string closing = markup == Markup::markdown ? "```" : ".EE";
    std::vector<Example> examples;
    std::string text;
    bool in_block = false;
    bool at_block_start = false;
    for (int number = 1; std::getline(in, text); ++number) {
        if (markup == Markup::roff)
            text = unescaped_roff(text);
        if (!in_block) {
            in_block = text == opening;
            at_block_start = true;
            continue;
        }
        // A manual display that does not begin with a command only shows text.
        if (at_block_start && markup == Markup::roff && !text.starts_with("$ "))
            in_block = false;
        at_block_start = false;
        if (!in_block)
            continue;
        if (text.starts_with(closing)) {
            in_block = false;
        } else if (text.starts_with("$ ")) {
            examples.push_back({number, text.substr(2), {}});
        } else {
            EXPECT_FALSE(examples.empty())
                << document << ":" << number << ": output before any command";
            if (!examples.empty())
                examples.back().output += text + "\n";
        }
    }
    EXPECT_FALSE(in_block) << document << ": an example block is not closed";
    return examples;
}

std::string normalized(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        line.erase(line.find_last_not_of(" \t\r") + 1);
        // info names the local file system the example ran on, which is the
        // reader's own.
        const std::string local = ", a local disk;";
        if (line.starts_with("sharing: ") && line.find(local) != std::string::npos)
            line = "sharing: (a local file system)" + line.substr(line.find(local));
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string joined;
    for (const auto& line : lines) joined += line + "\n";
    return joined;
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void run_examples_of(const std::string& relative, Markup markup = Markup::markdown,
                     const After& after = {}) {
    const auto document = source_dir() / relative;
    const auto examples = console_examples(document, markup);
    ASSERT_FALSE(examples.empty()) << document << " has no examples";

    const strbank::test::TempDir dir;
    const auto bin_dir = std::filesystem::path(STRBANK_EXE).parent_path().string();
    const std::string prelude =
        "PATH=" + shell_quoted(bin_dir) + ":\"$PATH\"; export PATH; exec 2>&1; ";
    for (const auto& example : examples) {
        SCOPED_TRACE(relative + ":" + std::to_string(example.line) + ": $ " + example.command);
        const auto result = strbank::test::run("/bin/sh", {"-c", prelude + example.command},
                                               std::nullopt, dir.path().string());
        EXPECT_EQ(normalized(result.output), normalized(example.output));
    }
    if (after)
        after(dir.path(), prelude);
}
#endif

TEST(DocumentExamples, ReadmeShowsWhatTheProgramPrints) {
    run_examples_of("README.md");
}

// Every table the README's walk leaves, pseudo-translated and imported:
// each record with a text is exactly at its limit, or keeps its source where
// pseudo named it as having no room for the markers; blank records stay blank.
TEST(DocumentExamples, APseudoTranslationOfTheReadmeWalksTablesFillsEveryRecord) {
    run_examples_of("README.md", Markup::markdown, [](const auto& dir, const auto& prelude) {
        int tables = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".tbl" || name.ends_with("-qps.tbl"))
                continue;
            SCOPED_TRACE(name);
            ++tables;
            const std::string qps = name.substr(0, name.size() - 4) + "-qps.tbl";
            const auto made = strbank::test::run(
                "/bin/sh",
                {"-c", prelude + "strbank-text pseudo --code-page CP850 " + name + " -o p.po && " +
                           "strbank-text import --po --code-page CP850 --template " + name + " " +
                           qps + " p.po >/dev/null"},
                std::nullopt, dir.string());
            ASSERT_EQ(made.exit_code, 0) << made.output;
            const std::string source = strbank::test::read_file((dir / name).string());
            const std::string built = strbank::test::read_file((dir / qps).string());
            const bool headed = source.starts_with("\xFF\xFF");
            const std::size_t length = headed ? static_cast<unsigned char>(source[2]) : 161;
            const std::size_t start = headed ? 3 : 0;
            ASSERT_EQ(built.size(), source.size() - (source.size() - start) % length);
            for (std::size_t at = start, n = 1; at + length <= source.size(); at += length, ++n) {
                SCOPED_TRACE(n);
                const std::string record = source.substr(at, length);
                const std::string text = record.substr(0, record.find('\0'));
                const std::string got = built.substr(at, length);
                const std::string got_text = got.substr(0, got.find('\0'));
                if (text.empty() || made.output.find("record " + std::to_string(n) +
                                                     " has no room") != std::string::npos)
                    EXPECT_EQ(got_text, text);
                else
                    EXPECT_EQ(got_text.size(), text.size() == length ? length : length - 1)
                        << got_text;
            }
        }
        EXPECT_GT(tables, 2);
    });
}

TEST(DocumentExamples, FormatNotesShowWhatTheProgramPrints) {
    run_examples_of("docs/format.md");
}

TEST(DocumentExamples, GitGuideShowsWhatGitAndTheProgramsPrint) {
    run_examples_of("docs/git.md");
}

TEST(DocumentExamples, TranslationGuideShowsWhatTheToolsPrint) {
    run_examples_of("docs/translating.md");
}

TEST(DocumentExamples, ManualShowsWhatTheProgramPrints) {
    run_examples_of("man/strbank.1", Markup::roff);
}

TEST(DocumentExamples, TextManualShowsWhatTheProgramPrints) {
    run_examples_of("man/strbank-text.1", Markup::roff);
}

// The Quick start is two commands, each alone in its block, that work in a
// fresh clone: the example workflow, which builds and runs both programs
// (the test Readme.QuickStartBuildsAndRunsBothPrograms runs its target),
// and the workflow that builds and runs every test.
TEST(DocumentExamples, ReadmeQuickStartIsTwoCommandsInTwoBlocks) {
    const auto root = std::filesystem::path(__FILE__).parent_path().parent_path();
    const std::string readme = strbank::test::read_file((root / "README.md").string());
    const std::size_t start = readme.find("\n## Quick start\n");
    ASSERT_NE(start, std::string::npos) << "README.md has no Quick start";
    const std::size_t end = readme.find("\n## ", start + 1);
    const std::string section = readme.substr(start, end - start);
    std::vector<std::string> blocks;
    for (std::size_t at = section.find("\n```"); at != std::string::npos;) {
        const std::size_t body = section.find('\n', at + 1) + 1;
        const std::size_t close = section.find("\n```", body - 1);
        ASSERT_NE(close, std::string::npos) << "a block of the Quick start is not closed";
        blocks.push_back(section.substr(body, close + 1 - body));
        at = section.find("\n```", close + 4);
    }
    EXPECT_EQ(blocks, (std::vector<std::string>{"cmake --workflow --preset example\n",
                                                "cmake --workflow --preset dev\n"}));
}

// The README's C++ example is examples/whole_table.cpp word for word, and
// the built program prints what the README shows after it.
TEST(DocumentExamples, ReadmeCppExampleIsBuiltAndPrintsWhatItShows) {
    const auto root = std::filesystem::path(__FILE__).parent_path().parent_path();
    const std::string readme = strbank::test::read_file((root / "README.md").string());
    const std::string program =
        strbank::test::read_file((root / "examples" / "whole_table.cpp").string());
    const std::string code_start = "```cpp\n// Reads a whole table";
    const std::size_t code = readme.find(code_start);
    ASSERT_NE(code, std::string::npos) << "README.md has no whole-table example";
    const std::size_t code_end = readme.find("```\n", code + 7);
    EXPECT_EQ(readme.substr(code + 7, code_end - code - 7), program);

    const std::string run_start = "```text\n$ whole_table colors.tbl\n";
    const std::size_t shown = readme.find(run_start, code_end);
    ASSERT_NE(shown, std::string::npos) << "README.md does not show the example's output";
    const std::size_t shown_end = readme.find("```\n", shown + run_start.size());
    const std::string expected =
        readme.substr(shown + run_start.size(), shown_end - shown - run_start.size());

    const strbank::test::TempDir dir;
    std::filesystem::copy_file(root / "examples" / "colors.tbl", dir.path() / "colors.tbl");
    auto result = strbank::test::run(STRBANK_WHOLE_TABLE_EXAMPLE, {dir.file("colors.tbl")});
    std::string output = result.output;
    std::erase(output, '\r');
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(output, expected);
}

}  // namespace
