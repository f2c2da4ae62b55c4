// The PO module against gettext's own tools: every template passes
// msgfmt --check. What msginit, msgmerge and msgcat make of a template is
// taken back through the whole program in tests/text_po_tools_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codepage/code_page.h"
#include "po/po_writer.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

using strbank::test::run_shell;
using strbank::test::TempDir;
using strbank::test::write_file;

#ifndef _WIN32
bool have_gettext(const TempDir& dir) {
    return run_shell(dir, "command -v msgfmt msginit msgmerge msgcat").exit_code == 0;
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
#endif

class PoWithGettext : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "gettext's tools run on the build machine, not under Wine";
#else
        if (!have_gettext(dir))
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
    const auto check = run_shell(dir, "msgfmt --check -o /dev/null " + dir.file("menu.pot"));
    EXPECT_EQ(check.exit_code, 0) << check.output;
#endif
}

}  // namespace
