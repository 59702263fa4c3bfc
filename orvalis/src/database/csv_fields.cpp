/*
 * Splits and quotes semicolon-separated text and reads whole files of it, with line breaks allowed
 * inside quotes. One scanner drives both the record reader and the header reader, handing each
 * finished line to a callback that may stop it. Import code would typically load the text, check
 * its header and then walk the records. Records are delivered before the end of the text is known,
 * so an error can arrive after some were already handed out.
 */
#include "database/csv_fields.hpp"

#include "common/text_util.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orvalis {

std::vector<std::string> csv_split_line(std::string_view line) {
    std::vector<std::string> fields;
    std::string current;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                current.push_back('"');
                ++i;
            } else {
                // A quote toggles the state anywhere in a field, not just at its start: a"b;c"d is
                // the single field ab;cd.
                quoted = !quoted;
            }
        } else if (c == ';' && !quoted) {
            fields.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last field has no separator after it, so "a;" gives two fields and an empty line gives
    // one.
    fields.push_back(std::move(current));
    return fields;
}

std::string csv_quote_field(std::string_view field) {
    if (field.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(field);
    std::string out = "\"";
    for (const char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

namespace {

// Every line's fields, the header's first (index 0). Stops when `line`
// returns false; fails on a quoted stretch open at the end.
plat::Status for_each_line(std::string_view text, const std::function<bool(size_t, const CsvRecord &)> &line) {
    CsvRecord fields(1);
    size_t used = 1; // fields of the current line; the list's strings are reused
    size_t index = 0, physical = 1, quote_opened_on = 0;
    bool quoted = false, started = false, more = true;
    // Cuts the list to the fields this line really has, since a longer line before it may have
    // left more. The callback sees the list only during the call and must copy what it keeps.
    const auto end_line = [&] {
        fields.resize(used);
        more = line(index++, fields);
        started = false;
        used = 1;
        fields[0].clear();
    };
    for (size_t i = 0; i < text.size() && more; ++i) {
        const char c = text[i];
        started = true;
        std::string &field = fields[used - 1];
        // Line breaks inside quotes count too, so the reported number is that of the line in the
        // file, not of the record.
        if (c == '\n') ++physical;
        if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else {
                quoted = !quoted;
                if (quoted) quote_opened_on = physical;
            }
        } else if (quoted) {
            field.push_back(c);
        } else if (c == ';') {
            // Growing the list may move its strings, so `field` must not be used after this point
            // in the pass.
            if (fields.size() <= used) fields.emplace_back();
            fields[used++].clear();
        } else if (c == '\n') {
            end_line();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // The CR of a CRLF line end.
        } else {
            // A CR that is not followed by LF lands here and stays in the field.
            field.push_back(c);
        }
    }
    // A reader that stopped early gets success, even if a quote was open further on.
    if (!more) return plat::Status::success();
    // Tested before the last line is delivered, so the fragment swallowed by the open quote never
    // reaches the callback.
    if (quoted) return plat::make_error(csv_open_quote_text(quote_opened_on));
    // False after a final LF, which therefore adds no empty record; a blank line between others
    // does give one, with a single empty field.
    if (started) end_line();
    return plat::Status::success();
}

} // namespace

std::string csv_open_quote_text(size_t line) {
    return "le guillemet ouvert à la ligne " + std::to_string(line) +
           " n'est jamais refermé : le fichier est mal formé, rien n'est importé";
}

plat::Status csv_for_each_record(std::string_view text, const std::function<bool(const CsvRecord &)> &record) {
    return for_each_line(text, [&](size_t index, const CsvRecord &f) { return index == 0 || record(f); });
}

// Returning false after the first line keeps the scan short. An empty text never calls back and
// gives a header with no fields.
CsvRecord csv_header(std::string_view text) {
    CsvRecord header;
    (void)for_each_line(text, [&](size_t, const CsvRecord &f) {
        header = f;
        return false;
    });
    return header;
}

bool csv_header_matches(const CsvRecord &header, const std::vector<std::string> &columns, size_t required) {
    if (header.size() < required) return false;
    for (size_t i = 0; i < header.size() && i < columns.size(); ++i) {
        std::string_view name = header[i];
        // trim_ws does not count the byte-order mark as white space, so it is removed by hand,
        // before the trimming.
        if (i == 0 && name.starts_with("\xEF\xBB\xBF")) name.remove_prefix(3);
        if (!iequals(trim_ws(name), columns[i])) return false;
    }
    return true;
}

plat::Result<std::string> read_csv_text(const std::string &path) {
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return plat::make_error(std::strerror(errno));
    std::string text;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        text.append(buf, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    // EIO stands in when errno holds nothing.
    if (std::ferror(f.get())) return plat::make_error(std::strerror(errno ? errno : EIO));
    if (!is_valid_utf8(text)) return plat::make_error(kNotUtf8Text);
    return text;
}

} // namespace orvalis
