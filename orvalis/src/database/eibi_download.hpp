#pragma once
// Download of the EiBi season schedule into the eibi table. One thread per
// download reports French status texts over a channel.
#include "database/http_fetch.hpp"
#include "platform/channel.hpp"
#include "platform/repaint.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvalis {

inline constexpr const char *kEibiDefaultUrl = "http://www.eibispace.de/dx/sked-a26.csv";
// Environment variable that replaces the schedule's address.
inline constexpr const char *kEibiUrlVariable = "ORVALIS_EIBI_URL";

inline constexpr const char *kEibiStarting = "Téléchargement de la base EiBi (A26)...";
inline constexpr const char *kEibiBodyFailed = "Erreur lors de la lecture des données réseau.";
inline constexpr const char *kEibiImporting = "Importation dans SQLite (Transaction)...";
inline constexpr const char *kEibiLocked = "Erreur : memories.db verrouillé.";
inline constexpr const char *kEibiTransactionFailed = "Erreur de transaction SQLite.";
inline constexpr const char *kEibiCommitFailed = "Erreur lors du commit final.";
// Replies that hold no schedule: the stations stay as they were.
inline constexpr const char *kEibiNotSchedule =
    "Erreur : le fichier reçu n'est pas un programme EiBi, la base est inchangée.";
inline constexpr const char *kEibiNoStations = "Erreur : aucune station dans le fichier reçu, la base est inchangée.";
// "Erreur réseau : {}" and "Succès ! {} stations enregistrées."
std::string eibi_network_error(const std::string &text);
std::string eibi_success(uint32_t count);

// ORVALIS_EIBI_URL when set and not empty, else the public server's file.
std::string eibi_source_url();
// Connect time-out, stall abort and body cap of the download.
HttpLimits eibi_http_limits();

struct EibiImportResult {
    bool ok = false;
    uint32_t count = 0; // rows inserted (also when the commit then failed)
    std::string text;   // the final status text
};

// Replaces the eibi table by the schedule lines of `body` (UTF-8) in one
// transaction. Unusable lines are skipped; a body that does not open as a
// schedule (its "kHz" header or a schedule line), one without a station and
// a storage failure leave the table as it was.
EibiImportResult eibi_import_body(std::string_view body);

using EibiStatusSink = std::function<void(std::string)>;
// Every step of one download, each status text passed to `send` in order.
void run_eibi_download(const std::string &url, const HttpLimits &limits, const EibiStatusSink &send);

// Sends one text and asks for a repaint; a gone receiver drops the text.
void send_eibi_status(const plat::Sender<std::string> &tx, const plat::RepaintHandle &repaint, std::string text);
// Thread body: one download from eibi_source_url().
void eibi_download_thread(plat::Sender<std::string> tx, plat::RepaintHandle repaint);
// Creates the status channel, starts the thread detached and gives the
// receiving end. When no thread can be started the receiver is already closed.
plat::Receiver<std::string> start_eibi_download(plat::RepaintHandle repaint);

} // namespace orvalis
