// The PO module against gettext's own tools: every template passes
// msgfmt --check, and what msginit, msgmerge and msgcat make of it reads
// back and applies as the translator meant.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codepage/code_page.h"
#include "po/po_apply.h"
#include "po/po_reader.h"
#include "po/po_writer.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using strbank::test::read_file;
using strbank::test::TempDir;
using strbank::test::write_file;

#ifndef _WIN32
// Runs a shell command; its exit code and everything it printed.
strbank::test::RunResult shell(const std::string& command) {
    return strbank::test::run("/bin/sh", {"-c", command + " 2>&1"});
}

bool have_gettext() {
    return shell("command -v msgfmt msginit msgmerge msgcat").exit_code == 0;
}

// Source texts of a table in CP850 bytes: accents, a control character, an
// inner line break, a text longer than gettext's fold width, a blank record.
std::vector<std::string> cp850_sources() {
    return {"Fichier",
            "Cr\x82"
            "er un fichier",
            "",
            "Esc \x1b, tab\t, fin",
            "ligne un\nligne deux",
            std::string(120, 'x') + " \x82t\x82"};
}

std::vector<std::optional<std::string>> as_utf8(const std::vector<std::string>& bytes,
                                                const strbank::codepage::CodePage& page) {
    std::vector<std::optional<std::string>> out;
    for (const std::string& b : bytes) {
        auto r = page.to_utf8(b);
        out.push_back(r.unfit ? std::nullopt : std::optional(r.text));
    }
    return out;
}

std::string template_of(const std::vector<std::optional<std::string>>& texts) {
    std::vector<strbank::po::TemplateEntry> entries;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] && !texts[i]->empty())
            entries.push_back({static_cast<long>(i + 1), *texts[i]});
    return strbank::po::write_template({.table = "menu.tbl", .limit = 199, .code_page = "CP850"},
                                       entries);
}

// Fills the msgstr "" after each msgctxt "N" with translations[N], as a
// translator's editor would.
std::string translated(const std::string& po, const std::map<int, std::string>& translations) {
    std::string out;
    int context = 0;
    for (std::size_t at = 0; at < po.size();) {
        std::size_t end = po.find('\n', at);
        end = end == std::string::npos ? po.size() : end + 1;
        std::string line = po.substr(at, end - at);
        at = end;
        if (line.starts_with("msgctxt \""))
            context = std::stoi(line.substr(9));
        if (line == "msgstr \"\"\n" && translations.count(context) != 0)
            line = "msgstr \"" + translations.at(context) + "\"\n";
        out += line;
    }
    return out;
}

strbank::po::Applied applied(const std::string& po_text,
                             const std::vector<std::optional<std::string>>& sources) {
    const auto file = strbank::po::read(po_text);
    for (const auto& p : file.problems) ADD_FAILURE() << p.line << ": " << p.message;
    const auto cp866 = *strbank::codepage::CodePage::find("CP866");
    return strbank::po::apply(
        file, sources, {.limit = 199, .target_code_page = "CP866"}, [&](std::string_view utf8) {
            auto r = cp866.from_utf8(utf8);
            return strbank::po::Encoded{r.text, r.unfit.value_or(std::string_view::npos)};
        });
}

std::map<long, std::string> by_number(const strbank::po::Applied& a) {
    std::map<long, std::string> out;
    for (const auto& r : a.replacements) out[r.number] = r.bytes;
    return out;
}
#endif

class PoWithGettext : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "gettext's tools run on the build machine, not under Wine";
#else
        if (!have_gettext())
            FAIL() << "gettext's tools are missing (apt-get install gettext)";
#endif
    }
    TempDir dir;
};

TEST_F(PoWithGettext, MsgfmtChecksEveryTemplate) {
#ifndef _WIN32
    const auto page = *strbank::codepage::CodePage::find("CP850");
    std::string every;  // every byte the code page shows, controls included
    for (int b = 1; b < 256; ++b)
        if (b != 0x04)  // gettext's context separator, which export leaves out
            every += static_cast<char>(b);
    auto texts = as_utf8(cp850_sources(), page);
    texts.push_back(page.to_utf8(every).text);
    write_file(dir.file("menu.pot"), template_of(texts));
    const auto check = shell("msgfmt --check -o /dev/null " + dir.file("menu.pot"));
    EXPECT_EQ(check.exit_code, 0) << check.output;
#endif
}

TEST_F(PoWithGettext, TranslationSurvivesMsginitMsgmergeAndMsgcat) {
#ifndef _WIN32
    const auto cp850 = *strbank::codepage::CodePage::find("CP850");
    auto sources = cp850_sources();
    write_file(dir.file("menu.pot"), template_of(as_utf8(sources, cp850)));
    const auto init = shell("cd " + dir.path().string() +
                            " && msginit --no-translator -l ru_RU.UTF-8 -i menu.pot -o ru.po");
    ASSERT_EQ(init.exit_code, 0) << init.output;

    const std::map<int, std::string> russian = {
        {1, "\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb"},                          // Файл
        {2, "\xd0\xa1\xd0\xbe\xd0\xb7\xd0\xb4\xd0\xb0\xd1\x82\xd1\x8c"},  // Создать
        {4, "\xd0\x95\\033, \\t, \xd0\xba"},
        {5, "\xd1\x80\xd0\xb0\xd0\xb7\\n\xd0\xb4\xd0\xb2\xd0\xb0"},
        {6, std::string(130, 'y')}};
    write_file(dir.file("ru.po"), translated(read_file(dir.file("ru.po")), russian));
    const auto check = shell("msgfmt --check -o /dev/null " + dir.file("ru.po"));
    ASSERT_EQ(check.exit_code, 0) << check.output;

    // The source text of record 2 changes; the translator merges the new template.
    sources[1] =
        "Cr\x82"
        "er le fichier";
    write_file(dir.file("menu.pot"), template_of(as_utf8(sources, cp850)));
    const auto merge = shell("cd " + dir.path().string() +
                             " && msgmerge --quiet -o merged.po ru.po menu.pot"
                             " && msgcat -o cat.po merged.po");
    ASSERT_EQ(merge.exit_code, 0) << merge.output;
    const std::string merged = read_file(dir.file("merged.po"));
    ASSERT_NE(merged.find("#, fuzzy"), std::string::npos) << merged;

    const auto result = applied(merged, as_utf8(sources, cp850));
    EXPECT_TRUE(result.errors.empty());
    EXPECT_TRUE(result.notes.empty());
    const auto cp866 = *strbank::codepage::CodePage::find("CP866");
    const std::map<long, std::string> expected = {
        {1, cp866.from_utf8("\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb").text},
        {4, "\x85\x1b, \t, \xaa"},
        {5, "\xe0\xa0\xa7\n\xa4\xa2\xa0"},
        {6, std::string(130, 'y')}};
    EXPECT_EQ(by_number(result), expected);
    EXPECT_EQ(result.summary.translated, 4);
    EXPECT_EQ(result.summary.fuzzy, 1);  // record 2 keeps its new source text
    EXPECT_EQ(result.summary.untranslated, 0);

    const auto concatenated = applied(read_file(dir.file("cat.po")), as_utf8(sources, cp850));
    EXPECT_EQ(by_number(concatenated), expected);
#endif
}

}  // namespace
