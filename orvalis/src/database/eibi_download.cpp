#include "database/eibi_download.hpp"

#include "common/text_util.hpp"
#include "database/sqlite_db.hpp"
#include "platform/sys.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace orvalis {

namespace {

constexpr long kConnectTimeoutMs = 15000;
constexpr long kStallSeconds = 30;
constexpr size_t kMaxBodyBytes = 32u << 20; // a season file is a few MiB

void split_fields(std::string_view line, std::vector<std::string_view> &out) {
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t p = line.find(';', start);
        out.push_back(line.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
}

// The frequency of a schedule line, or none when the line is not one
// (a header, blank, fewer than 7 fields, field 0 not a number); `f` gets its fields.
std::optional<uint64_t> schedule_line_hz(std::string_view line, std::vector<std::string_view> &f) {
    if (line.starts_with("kHz") || trim_ws(line).empty()) return std::nullopt;
    split_fields(line, f);
    if (f.size() < 7) return std::nullopt;
    const auto khz = parse_decimal(trim_ws(f[0]));
    if (!khz) return std::nullopt;
    return khz_to_hz(*khz);
}

// Each line of the body without its line end.
template <class Line> void for_each_body_line(std::string_view body, Line &&line) {
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t nl = body.find('\n', pos);
        if (nl == std::string_view::npos) nl = body.size();
        std::string_view l = body.substr(pos, nl - pos);
        pos = nl + 1;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (!line(l)) return;
    }
}

// A schedule opens with its "kHz" header or with a schedule line; anything
// else (a web page, a notice) is not one.
bool looks_like_schedule(std::string_view body) {
    std::vector<std::string_view> f;
    bool schedule = false;
    for_each_body_line(body, [&](std::string_view line) {
        if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        if (trim_ws(line).empty()) return true;
        schedule = line.starts_with("kHz") || schedule_line_hz(line, f).has_value();
        return false;
    });
    return schedule;
}

enum class InsertOutcome { Done, Failed };

// Inserts every usable line; Failed when the transaction must be abandoned.
InsertOutcome insert_lines(Stmt &ins, std::string_view body, uint32_t &count) {
    std::vector<std::string_view> f;
    InsertOutcome outcome = InsertOutcome::Done;
    for_each_body_line(body, [&](std::string_view line) {
        const auto hz = schedule_line_hz(line, f);
        if (!hz) return true;
        ins.reset();
        // Hz above the signed range cannot be stored as an SQLite integer.
        const int64_t stored = *hz > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(*hz);
        if (!(ins.bind(1, stored) && ins.bind(2, trim_ws(f[4])) && ins.bind(3, trim_ws(f[1])) &&
              ins.bind(4, trim_ws(f[5])) && ins.bind(5, trim_ws(f[6])))) {
            outcome = InsertOutcome::Failed;
            return false;
        }
        const int rc = ins.step();
        if (rc == SQLITE_DONE)
            ++count;
        else if (!row_level_failure(rc)) {
            outcome = InsertOutcome::Failed;
            return false;
        }
        return true;
    });
    return outcome;
}

} // namespace

std::string eibi_network_error(const std::string &text) {
    return "Erreur réseau : " + text;
}
std::string eibi_success(uint32_t count) {
    return "Succès ! " + std::to_string(count) + " stations enregistrées.";
}

std::string eibi_source_url() {
    const char *v = std::getenv(kEibiUrlVariable);
    return (v && *v) ? std::string(v) : std::string(kEibiDefaultUrl);
}

HttpLimits eibi_http_limits() {
    HttpLimits l;
    l.connect_timeout_ms = kConnectTimeoutMs;
    l.low_speed_bytes = 1;
    l.low_speed_seconds = kStallSeconds;
    l.max_body_bytes = kMaxBodyBytes;
    return l;
}

EibiImportResult eibi_import_body(std::string_view body) {
    EibiImportResult r;
    if (!looks_like_schedule(body)) {
        r.text = kEibiNotSchedule;
        return r;
    }
    auto opened = open_database();
    if (!opened.ok()) {
        r.text = kEibiLocked;
        return r;
    }
    Db &db = opened.value();
    // The old schedule stays unless the whole import is kept, and a reply
    // without one station is no new schedule.
    bool empty = false;
    auto failed =
        replace_table_rows(db, "DELETE FROM eibi",
                           "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)",
                           [&](Stmt &ins) -> plat::Status {
                               if (insert_lines(ins, body, r.count) == InsertOutcome::Failed)
                                   return plat::make_error(db.error_text());
                               empty = r.count == 0;
                               if (empty) return plat::make_error(kEibiNoStations);
                               return plat::Status::success();
                           });
    if (failed) {
        r.text = empty ? kEibiNoStations : failed->at_commit ? kEibiCommitFailed : kEibiTransactionFailed;
        return r;
    }
    r.ok = true;
    r.text = eibi_success(r.count);
    return r;
}

void run_eibi_download(const std::string &url, const HttpLimits &limits, const EibiStatusSink &send) {
    send(kEibiStarting);
    auto got = http_get(url, limits);
    if (auto *err = std::get_if<HttpError>(&got)) {
        send(err->stage == HttpStage::Request ? eibi_network_error(err->text) : std::string(kEibiBodyFailed));
        return;
    }
    const std::string body = utf8_lossy(std::get<std::string>(got));
    send(kEibiImporting);
    send(eibi_import_body(body).text);
}

void send_eibi_status(const plat::Sender<std::string> &tx, const plat::RepaintHandle &repaint, std::string text) {
    if (tx.send(std::move(text))) repaint.request();
}

void eibi_download_thread(plat::Sender<std::string> tx, plat::RepaintHandle repaint) {
    plat::name_current_thread("eibi download");
    try {
        run_eibi_download(eibi_source_url(), eibi_http_limits(),
                          [&](std::string text) { send_eibi_status(tx, repaint, std::move(text)); });
    } catch (...) {
        // Out of memory on a huge body: the window sees the channel close.
    }
}

plat::Receiver<std::string> start_eibi_download(plat::RepaintHandle repaint) {
    auto [tx, rx] = plat::unbounded_channel<std::string>();
    try {
        std::thread(eibi_download_thread, std::move(tx), std::move(repaint)).detach();
    } catch (...) {
    }
    return std::move(rx);
}

} // namespace orvalis
