// civsim: a simulated IC-7300 on a pseudo-terminal, for trying the programs without a radio.
#include "civsim/civsim.hpp"
#include "civsim/pentrel_config.hpp"
#include "civsim/pentrel_link.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <string>

namespace {

// The caller picks the stream: --help writes to stdout and exits with 0, a bad option writes to
// stderr and exits with 2.
void usage(FILE *to) {
    std::fprintf(to, "Usage : civsim [options]\n"
                     "  --address HEX        adresse CI-V de la radio (94 par défaut)\n"
                     "  --echo               renvoie chaque trame reçue avant de répondre\n"
                     "  --silent             radio éteinte : muette jusqu'au réveil (FE... puis 18 01)\n"
                     "  --fa CMD[,CMD..]     commandes (hexadécimal) refusées par FA\n"
                     "  --delay MS           délai avant chaque réponse\n"
                     "  --scope-rate N       balayages du scope par seconde (20 par défaut)\n"
                     "  --link PATH          crée un lien symbolique PATH vers le terminal\n"
                     "  --log FICHIER        écrit chaque trame reçue (RX) et envoyée (TX), horodatée\n"
                     "  --blank              mémoire de configuration vierge au lieu de l'état usine\n"
                     "  --help               affiche cette aide\n");
}

std::optional<long> parse_number(const std::string &s, int base, long lo, long hi) {
    if (s.empty()) return std::nullopt;
    char *end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    long v = std::strtol(s.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return std::nullopt;
    return v;
}

// Takes "94", "0x94" and "94h" alike, all giving 148. A bare "0x" keeps its prefix because of the
// size test, and parse_number then stops at the x and refuses it.
std::optional<uint8_t> parse_hex_byte(std::string s) {
    if (s.size() > 2 && (s.compare(0, 2, "0x") == 0 || s.compare(0, 2, "0X") == 0)) s = s.substr(2);
    if (!s.empty() && (s.back() == 'h' || s.back() == 'H')) s.pop_back();
    auto v = parse_number(s, 16, 0, 255);
    if (!v) return std::nullopt;
    return static_cast<uint8_t>(*v);
}

} // namespace

int main(int argc, char **argv) {
    // On a pipe stdout would be fully buffered, and the line naming the device would stay in the
    // buffer while main waits in sigwait.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    civsim::Options opt;
    auto contents = civsim::Contents::Factory;
    auto bad = [&](const std::string &what) {
        std::fprintf(stderr, "civsim : %s\n", what.c_str());
        usage(stderr);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances i past the value so the loop does not read it as the next option. An option
        // that ends the command line gets nullopt.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--blank") {
            contents = civsim::Contents::Blank;
        } else if (a == "--echo") {
            opt.echo = true;
        } else if (a == "--silent") {
            opt.silent = true;
        } else if (a == "--address") {
            auto v = value();
            auto b = v ? parse_hex_byte(*v) : std::nullopt;
            // E0 is the controller's own usual address, and the refused range F0..FF holds FE and
            // FD, which open and close each frame.
            if (!b || *b == 0x00 || *b == 0xE0 || *b >= 0xF0) return bad("adresse invalide : " + v.value_or(""));
            opt.address = *b;
        } else if (a == "--fa") {
            auto v = value();
            if (!v) return bad("--fa attend une liste de commandes");
            size_t start = 0;
            // The test is <= so that an empty last piece is still parsed and refused: "03," leaves
            // start at 3, equal to the size. With "03,1c" the pieces start at 0 and 3, and start =
            // 6 ends the loop.
            while (start <= v->size()) {
                size_t end = v->find(',', start);
                if (end == std::string::npos) end = v->size();
                auto b = parse_hex_byte(v->substr(start, end - start));
                if (!b) return bad("commande invalide : " + v->substr(start, end - start));
                opt.fa_commands.insert(*b);
                start = end + 1;
            }
        } else if (a == "--delay") {
            auto v = value();
            auto n = v ? parse_number(*v, 10, 0, 60000) : std::nullopt;
            if (!n) return bad("délai invalide : " + v.value_or(""));
            opt.reply_delay_ms = static_cast<int>(*n);
        } else if (a == "--scope-rate") {
            auto v = value();
            auto n = v ? parse_number(*v, 10, 1, 1000) : std::nullopt;
            if (!n) return bad("cadence invalide : " + v.value_or(""));
            opt.scope_rate_hz = static_cast<int>(*n);
        } else if (a == "--link") {
            auto v = value();
            if (!v || v->empty()) return bad("--link attend un chemin");
            opt.symlink = *v;
        } else if (a == "--log") {
            auto v = value();
            if (!v || v->empty()) return bad("--log attend un fichier");
            opt.log_path = *v;
        } else {
            return bad("option inconnue : " + a);
        }
    }

    // Blocked before the server thread starts, so only sigwait below takes them
    // (even when the shell started us with them ignored).
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A write to a closed pipe then returns an error instead of ending the process before
    // sim.stop() can remove the link.
    std::signal(SIGPIPE, SIG_IGN);

    civsim::Simulator sim(opt);
    // The configuration tool's items: firmware, clock and the configuration blocks.
    auto config = civsim::add_pentrel_config_handlers(sim, contents);
    // The two handlers share the 1A 05 command without overlap: config declines item numbers
    // missing from its table, and this one takes only 00 92, 00 94 and 00 95.
    auto link = civsim::add_pentrel_link_handlers(sim);
    std::string err;
    // A failed start, for example with a --log path that cannot be opened, exits with 1, which
    // keeps it apart from the 2 of a bad option.
    if (!sim.start(&err)) {
        std::fprintf(stderr, "civsim : %s\n", err.c_str());
        return 1;
    }
    // The device path must stay last on the line: the program tests take whatever follows the last
    // space as the path to open.
    std::printf("Radio simulée IC-7300 (adresse %02Xh) à l'écoute sur %s\n", opt.address, sim.device_path().c_str());
    if (!opt.symlink.empty()) std::printf("Lien %s -> %s\n", opt.symlink.c_str(), sim.device_path().c_str());
    int sig = 0;
    // sigwait returns nonzero on an error, not on a signal, so the loop tries again until SIGINT
    // or SIGTERM has really arrived.
    while (sigwait(&stop_signals, &sig) != 0) {
    }
    sim.stop(); // removes the link
    return 0;
}
