/*
 * Supplies an editable text from disk, with a compiled-in guide as the fallback. Reading is tried
 * first; after any failure an exclusive create is attempted, and its success is what tells a
 * missing file from one that exists but could not be used.
 */
#include "gui/app/info_text.hpp"

#include "common/text_util.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace orvalis {

const char *const kBuiltinInfoText =
    "============================================================\n"
    "              ORVALIS - MINI WIKI (MULTI-POSTES)\n"
    "============================================================\n"
    "Fichier info.txt éditable.\n"
    "\n"
    "1. CONFIGURATION INITIALE : Ouvrez \"📂 Menu Principal -> ⚙ Paramètres de Communication\". Choisissez votre "
    "modèle d'Icom (IC-7300, IC-705, IC-9700, IC-7100, IC-7610), son port COM et connectez.\n"
    "2. CONTRÔLE VFO : Molette ou Saisie en MHz, flèches clavier pour fréquence/pas (STEP). Gère la HF, VHF et UHF "
    "jusqu'à 1.3 GHz selon le poste.\n"
    "3. PTT : Barre d'espace active l'émission si la souris est sur l'app. TX LOCK active le Toggle PTT.\n"
    "4. BASES DE DONNÉES : SQL local + EiBi Space, synchro stations probables automatique à l'heure UTC.\n"
    "5. BACKUPS : Sauvegardes de vos configurations et de vos mémoires complètes au format CSV.\n";

std::optional<std::string> read_info_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    // An empty file sets failbit on ss here, which is not tested; str() then gives an empty
    // string, not a failure.
    ss << f.rdbuf();
    if (f.bad()) return std::nullopt;
    std::string text = ss.str();
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string load_info_text(const std::string &path) {
    // An existing empty file counts as read, so it is not replaced by the guide.
    if (auto text = read_info_file(path)) return std::move(*text);
    // Create only a file that does not exist: O_EXCL never replaces one that
    // could not be read.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string_view t(kBuiltinInfoText);
        size_t off = 0;
        while (off < t.size()) {
            const ssize_t n = ::write(fd, t.data() + off, t.size() - off);
            // Interrupted before any byte was written: the same offset is tried again. A short
            // write instead advances off, and the loop goes on with the rest.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    // Returned whether or not the file could be created or fully written.
    return kBuiltinInfoText;
}

} // namespace orvalis
