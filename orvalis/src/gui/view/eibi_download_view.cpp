/*
 * Follows an EiBi download from the GUI side. Starting one stores the receiver in the App, and
 * each poll empties it without waiting, keeps the newest text and rebuilds both station lists
 * after a success.
 */
#include "gui/view/eibi_download_view.hpp"

#include "database/eibi_download.hpp"
#include "database/memories_db.hpp"
#include "gui/app/app.hpp"

namespace orvalis {

EibiDownloadView &eibi_download_view() {
    static EibiDownloadView view;
    return view;
}

bool eibi_status_is_success(const std::string &text) {
    const std::string sample = eibi_success(0);
    // The text before the count identifies a success, whatever the count is. That wording must not
    // be empty or contain a 0 itself, or the prefix would be cut short.
    const std::string prefix = sample.substr(0, sample.find('0'));
    return text.rfind(prefix, 0) == 0;
}

void start_eibi_download_view(App &app, EibiDownloadView &view, const plat::RepaintHandle &repaint) {
    view.last_text.clear();
    view.got_text = false;
    app.link.eibi_status_rx = start_eibi_download(repaint);
}

bool poll_eibi_download(App &app, EibiDownloadView &view) {
    auto &rx = app.link.eibi_status_rx;
    if (!rx) return false;
    bool changed = false, success = false;
    std::string text;
    for (;;) {
        const plat::RecvStatus st = rx->try_recv(text);
        if (st == plat::RecvStatus::Value) {
            view.last_text = text;
            view.got_text = true;
            // Stays set once a success was seen, even if a later text in the same drain is
            // different.
            success = success || eibi_status_is_success(text);
            changed = true;
            continue;
        }
        if (st == plat::RecvStatus::Disconnected) {
            // Dropping the receiver marks the download as over, so later polls return false at
            // once.
            rx.reset();
            if (!view.got_text) view.last_text = kEibiThreadRefused;
            changed = true;
        }
        break;
    }
    if (success) {
        const uint64_t hz = app.radio.active().frequency;
        app.lists.eibi_search_results = eibi_lookup(app.lists.eibi_search_text, hz);
        app.lists.eibi_near_stations = eibi_stations_near(hz);
    }
    return changed;
}

} // namespace orvalis
