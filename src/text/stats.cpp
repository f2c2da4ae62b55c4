// stats: how full a table's records are, and with a PO file how full its
// translations would make them in the target code page: the spread in
// tenths of each record's limit (a note's width where it is narrower), the
// records within a few bytes of it, and the state of the translations.
// Nothing is written but the report; --json gives it to scripts.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "po/po.h"
#include "store/layout.h"
#include "text/commands.h"
#include "text/notes.h"
#include "text/number.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/system_io.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

struct Near {
    long record;
    std::size_t used;
    std::size_t room;
    bool characters;  // counted in characters (a width in UTF-8), not bytes
};

// The texts of one side (the table's, or the translations'), by fullness:
// bands[0] to bands[9] the tenths below the limit, bands[10] at it,
// bands[11] over it.
struct Spread {
    std::array<long, 12> bands{};
    std::vector<Near> near;

    void add(long record, std::size_t used, std::size_t room, bool characters, std::size_t margin) {
        const std::size_t band = used > room ? 11 : used == room ? 10 : used * 10 / room;
        ++bands[band];
        if (used <= room && room - used <= margin)
            near.push_back({record, used, room, characters});
    }
};

// The tighter of a text's two limits: bytes against the record's (or a
// single-byte width), characters against a width a byte does not count.
void measure(Spread& spread, long record, std::string_view utf8, std::size_t bytes,
             std::size_t limit, std::optional<std::size_t> width, std::size_t margin) {
    if (width) {
        const std::size_t shown = characters(utf8);
        if (shown > *width || (bytes <= limit && *width - shown < limit - bytes)) {
            spread.add(record, shown, *width, true, margin);
            return;
        }
    }
    spread.add(record, bytes, limit, false, margin);
}

struct PoCounts {
    long translated = 0, fuzzy = 0, untranslated = 0, over = 0, unfit = 0;
    Spread spread;
};

const char* const band_names[12] = {"0-9%",   "10-19%", "20-29%", "30-39%", "40-49%", "50-59%",
                                    "60-69%", "70-79%", "80-89%", "90-99%", "100%",   "over"};

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_spread(const Spread& s) {
    std::string out = "\"fullness\": [";
    for (std::size_t b = 0; b < 10; ++b) out += (b ? ", " : "") + std::to_string(s.bands[b]);
    out += "], \"full\": " + std::to_string(s.bands[10]);
    out += ", \"over\": " + std::to_string(s.bands[11]) + ", \"near\": [";
    for (std::size_t k = 0; k < s.near.size(); ++k) {
        const Near& n = s.near[k];
        out += k ? ", " : "";
        out += "{\"record\": " + std::to_string(n.record) +
               ", \"used\": " + std::to_string(n.used) + ", \"limit\": " + std::to_string(n.room) +
               ", \"unit\": \"" + (n.characters ? "characters" : "bytes") + "\"}";
    }
    return out + "]";
}

std::string near_text(const std::vector<Near>& near) {
    if (near.empty())
        return "none";
    std::string out;
    for (std::size_t k = 0; k < near.size(); ++k) {
        out += k ? ", " : "";
        out += std::to_string(near[k].record) + " (" + std::to_string(near[k].used) + " of " +
               std::to_string(near[k].room) + (near[k].characters ? " characters)" : ")");
    }
    return out;
}

}  // namespace

int cmd_stats(const Invocation& in) {
    const std::string& table = in.operands[0];
    const std::optional<std::string> po_file =
        in.operands.size() > 1 ? std::optional<std::string>(in.operands[1]) : std::nullopt;
    std::size_t margin = 2;
    if (const auto near = in.line.value("near")) {
        const auto n = decimal(*near, 3);
        if (!n)
            throw Usage("--near is a number of bytes from 0 to 999, not '" + *near + "'");
        margin = static_cast<std::size_t>(*n);
    }
    if (!po_file && in.line.has("target-code-page"))
        throw Usage("--target-code-page applies to stats only with a PO file");
    const std::string po_name =
        po_file && *po_file == "-" ? "standard input" : po_file.value_or("");

    // The PO file first: a problem in it stops the report before the table is read.
    std::optional<po::File> file;
    if (po_file) {
        file = po::read_in_place(read_text(*po_file, po_name, table), give_back_pages);
        if (!file->problems.empty()) {
            for (const auto& p : file->problems)
                say_at(po_name, static_cast<std::size_t>(p.line), 0, p.message);
            throw Failure(po_name + ": " + std::to_string(file->problems.size()) +
                          (file->problems.size() == 1 ? " problem" : " problems") +
                          "; no statistics");
        }
    }
    const CodePage& page = po_code_page(in.settings.page());
    // Under a map the texts are decoded by it, ASCII too, and its widths
    // count as in UTF-8: a character is not a byte.
    const CharMap* map = in.settings.map();
    static const CodePage utf8_page = *CodePage::find("UTF-8");
    const CodePage& own_page = map ? utf8_page : page;
    const std::string own_name = map ? char_map_field(*map) : page.name();
    const TableBytes bytes_read = snapshot_bytes(table);
    const TableView contents = bytes_read.view();
    const auto length = static_cast<std::size_t>(contents.record_length);
    const std::int64_t count =
        length == 0 ? 0 : static_cast<std::int64_t>(contents.records.size() / length);
    const auto record = [&](std::int64_t i) {
        return contents.records.substr(static_cast<std::size_t>(i) * length, length);
    };
    const PoTarget target = po_target(in, contents.record_length);
    const Notes notes = read_notes(in, table, count);

    long blank = 0;
    Spread texts;
    std::string shown;  // a text as the map shows it
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string_view r = record(i);
        const std::string_view bytes = text_of(r);
        if (bytes.empty()) {
            ++blank;
            continue;
        }
        const auto own = static_cast<std::size_t>(
            store::translation_limit(contents.record_length, store::is_unterminated(r)));
        std::string_view text = bytes;
        if (map) {
            shown = map->to_utf8(bytes).text;
            text = shown;
        }
        measure(texts, static_cast<long>(i + 1), text, bytes.size(),
                notes.limit_of(i, own, own_page), notes.characters_of(i, own_page), margin);
    }

    PoCounts po;
    if (file) {
        // Each record's first entry whose msgid is its text, as import --po takes it.
        std::vector<const po::Entry*> entry_of(static_cast<std::size_t>(count), nullptr);
        std::string converted;
        for (const po::Entry& e : file->entries) {
            if (e.obsolete || e.plural || !e.context)
                continue;
            const auto number = decimal(e.context->value, 5);
            if (!number || *number < 1 || *number > count || e.context->value[0] == '0')
                continue;
            const auto index = static_cast<std::size_t>(*number - 1);
            if (entry_of[index])
                continue;
            const std::string_view bytes = text_of(record(static_cast<std::int64_t>(index)));
            std::string_view source = bytes;
            if (map) {
                auto utf8 = map->to_utf8(bytes);
                if (utf8.unfit)
                    continue;
                converted = std::move(utf8.text);
                source = converted;
            } else if (!utf8::is_ascii(bytes)) {
                auto utf8 = page.to_utf8(bytes);
                if (utf8.unfit)
                    continue;
                converted = std::move(utf8.text);
                source = converted;
            }
            if (!bytes.empty() && e.msgid.value == source)
                entry_of[index] = &e;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            const std::string_view r = record(i);
            if (text_of(r).empty())
                continue;
            const po::Entry* e = entry_of[static_cast<std::size_t>(i)];
            const std::string_view translation = e ? e->msgstr.front().value : std::string_view();
            if (translation.empty()) {
                ++po.untranslated;
                continue;
            }
            ++(e->fuzzy ? po.fuzzy : po.translated);
            // The bytes import --po would write.
            std::optional<std::size_t> size;
            if (target.map) {
                const auto encoded = target.map->encode_keeping(translation, text_of(r));
                if (!encoded.unfit)
                    size = encoded.text.size();
            } else if (const auto encoded = target.page.from_utf8(translation); !encoded.unfit) {
                size = encoded.text.size();
            }
            if (!size) {
                ++po.unfit;
                continue;
            }
            const std::size_t limit =
                notes.limit_of(i, target.limit_of(r, contents.record_length), target.page);
            const auto before = po.spread.bands[11];
            measure(po.spread, static_cast<long>(i + 1), translation, *size, limit,
                    notes.characters_of(i, target.page), margin);
            po.over += po.spread.bands[11] - before;
        }
    }

    std::string out;
    if (in.line.has("json")) {
        out = "{\"table\": " + json_string(table) + ", \"code_page\": " + json_string(own_name) +
              ", \"records\": " + std::to_string(count) + ", \"blank\": " + std::to_string(blank) +
              ", \"near_margin\": " + std::to_string(margin) + ", " + json_spread(texts);
        if (file) {
            out += ", \"po\": {\"file\": " + json_string(po_name) +
                   ", \"code_page\": " + json_string(target.name()) +
                   ", \"translated\": " + std::to_string(po.translated) +
                   ", \"fuzzy\": " + std::to_string(po.fuzzy) +
                   ", \"untranslated\": " + std::to_string(po.untranslated) +
                   ", \"over_limit\": " + std::to_string(po.over) +
                   ", \"unfit\": " + std::to_string(po.unfit) + ", " + json_spread(po.spread) + "}";
        }
        out += "}\n";
    } else {
        out = table + ": " + std::to_string(count) + " records, " + std::to_string(blank) +
              " blank, texts in " + own_name + "\n";
        if (file)
            out += po_name + ": " + std::to_string(po.translated) + " translated, " +
                   std::to_string(po.fuzzy) + " fuzzy, " + std::to_string(po.untranslated) +
                   " untranslated, " + std::to_string(po.over) + " over the limit, " +
                   std::to_string(po.unfit) + " not in " + target.name() + "\n";
        out += file ? "fullness    texts  translations\n" : "fullness    texts\n";
        for (std::size_t b = 0; b < 12; ++b) {
            std::string row = band_names[b];
            row.resize(8, ' ');
            std::string n = std::to_string(texts.bands[b]);
            row += std::string(n.size() < 9 ? 9 - n.size() : 1, ' ') + n;
            if (file) {
                n = std::to_string(po.spread.bands[b]);
                row += std::string(n.size() < 14 ? 14 - n.size() : 1, ' ') + n;
            }
            out += row + "\n";
        }
        const std::string within = "within " + std::to_string(margin) +
                                   (margin == 1 ? " byte" : " bytes") + " of the limit";
        out += "texts " + within + ": " + near_text(texts.near) + "\n";
        if (file)
            out += "translations " + within + ": " + near_text(po.spread.near) + "\n";
    }
    write_stdout(out);
    return 0;
}

}  // namespace strbank::text
