#pragma once
// Helpers shared by the block exchanges: the radio's text charset and the
// tally that the long sequences keep of their exchanges. The refusal texts
// (frames_text) come with the client.
#include "config_records/radio_range.hpp"
#include "serial_port/client/civ_client.hpp"
#include "serial_port/journal.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pentrel {

// The radio's one-byte charset: at most `max_chars` characters of `utf8`,
// the French accented letters folded to their plain letter, any other
// character outside 20h..7Eh a blank. Not padded.
std::string radio_text(std::string_view utf8, size_t max_chars);
// What radio_text does to a text beyond passing it on, as the journal says
// it: its length when it is cut, then the characters it sends as blanks and
// those it folds to a plain letter, each once in order of first appearance
// (« é », or U+0009 for one that cannot be seen). "107 caractères, seuls les
// 70 premiers partent, « ñ » « € » → blanc, « é » → « e »"; nothing when it
// goes out as written.
std::optional<std::string> radio_text_changes(std::string_view utf8, size_t max_chars);

// As radio_text, padded with blanks to exactly `width` bytes.
std::string radio_field(std::string_view utf8, size_t width);
// Bytes 20h..7Eh kept in order, others dropped, then trimmed.
std::string printable_trimmed(std::span<const uint8_t> bytes);

// A channel or slot number on at least two digits: "07", "30", "101".
std::string two_digits(unsigned n);

// One packed-BCD byte for a value that must stay 0..99 on the wire: larger
// values go out as 99 instead of wrapping to their last two digits.
uint8_t bcd_capped(unsigned value);

// Whether a record may go to the radio: the refusal of its first stray
// frequency ("... hors de la plage ..., rien n'a été envoyé"), else success.
plat::Status unsent_if_stray(const std::vector<StrayFrequency> &strays);

// Where a block sequence reports a record it would not send (a frequency
// outside the radio's range); the text names the record. May be empty.
using Refusals = std::function<void(std::string text)>;

// A change made to the radio for an exchange (VOX on for its levels, a
// mode selected for its filter widths) is put back with up to this many
// sends while the radio leaves it unanswered.
constexpr unsigned kPutBackSends = 4;

// Why a put back sent `sent` times went unconfirmed: "refusée par la
// radio", "4 envoi(s) sans réponse", or the serial error.
std::string unconfirmed_reason(const plat::Result<Bytes> &answer, unsigned sent);

// Outcome count of a sequence of exchanges; the sequences themselves go on
// after any failure.
struct Tally {
    unsigned attempted = 0;
    unsigned succeeded = 0;
    unsigned late = 0; // of those succeeded, commands the radio answered after their time-out
    // Failed commands whose answer was still owed, by ticket (see settle).
    std::vector<uint64_t> awaiting;
    // What the radio was left holding of a change made for the exchange,
    // as the journal names it (an error line each).
    std::vector<std::string> left_changed;
    // Put backs the radio did not confirm but, asked, shows taken: they
    // count as done, and the journal tells how they were known (a warning
    // line each).
    std::vector<std::string> taken_on_reading;

    void add(bool ok) {
        ++attempted;
        if (ok) ++succeeded;
    }
    // An item whose last exchange was on `port`: a command that failed by
    // its time-out waits for its late answer.
    void add(CivPort *port, bool ok);
    // Each command awaiting whose late answer came is done when the radio
    // took it (FB), failed when it refused it; those no longer owed stay
    // failed.
    void settle(CivPort *port);
    unsigned failed() const { return attempted - succeeded; }
    Tally &operator+=(const Tally &o) {
        attempted += o.attempted;
        succeeded += o.succeeded;
        late += o.late;
        awaiting.insert(awaiting.end(), o.awaiting.begin(), o.awaiting.end());
        left_changed.insert(left_changed.end(), o.left_changed.begin(), o.left_changed.end());
        taken_on_reading.insert(taken_on_reading.end(), o.taken_on_reading.begin(), o.taken_on_reading.end());
        return *this;
    }
};

// A put back the radio did not confirm (`unconfirmed`: "[CI-V 06] Remise en
// CW-R FIL1 non confirmée (4 envoi(s) sans réponse)"), once the radio was
// asked what it holds: `held` is its answer as the journal names it, or why
// `subject` could not be read, and `taken` tells that it is the state put
// back. Taken, it goes to taken_on_reading and counts as done (true);
// otherwise left_changed names `left`, what the radio is left in, as read or,
// when it could not be asked, as the exchange leaves it, said not sure.
bool tell_put_back_read(Tally &t, const std::string &unconfirmed, const std::string &subject,
                        const plat::Result<std::string> &held, bool taken, const std::string &left);

// The journal lines of what a tally's put backs became: those the radio
// shows taken (WARN), then what it was left holding (ERR).
std::vector<LogEntry> put_back_lines(const Tally &t);

// The closing line of a block read or write: INFO "{tag} {done}" once every
// item went through, else the WARN "{tag} {partial} avec N lecture(s) en
// échec sur M." (écriture(s) for a write).
enum class BlockWay { Read, Write };
LogEntry block_closing_line(const Tally &t, BlockWay way, const std::string &tag, const std::string &done,
                            const std::string &partial);

// Runs `op` (returning a status) on each item of `list` in order, pausing
// after every item, the last one included. Nothing without a port.
template <class List, class Op> Tally each_paused(CivPort *port, List &list, std::chrono::nanoseconds pause, Op op) {
    Tally t;
    if (!port) return t;
    for (auto &item : list) {
        t.add(port, bool(op(item)));
        port->pause(pause);
    }
    return t;
}

} // namespace pentrel
