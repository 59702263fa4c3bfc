#pragma once
// The bands window's side of an EiBi download: the status texts drained
// every frame, the latest one kept for display, the button back once the
// download thread has let its end of the channel go, and both EiBi lists
// rebuilt after a success.
#include "platform/repaint.hpp"

#include <string>

namespace orvalis {

struct App;

inline constexpr const char *kEibiThreadRefused = "Erreur : impossible de lancer le téléchargement.";

struct EibiDownloadView {
    std::string last_text; // latest status text of the current or last download
    bool got_text = false; // the current download has reported something
};
// The one view of the GUI thread.
EibiDownloadView &eibi_download_view();

// Starts a download (its thread gets the repaint handle) and keeps the
// receiving end in the App; the previous texts are cleared.
void start_eibi_download_view(App &app, EibiDownloadView &view, const plat::RepaintHandle &repaint);

// Drains the status channel without blocking. Returns true when something
// changed (a text arrived or the download ended).
bool poll_eibi_download(App &app, EibiDownloadView &view);

// Whether a status text reports a completed import.
bool eibi_status_is_success(const std::string &text);

} // namespace orvalis
