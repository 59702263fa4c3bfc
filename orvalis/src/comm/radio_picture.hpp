#pragma once
// One picture of the radio: both VFOs and the selected one, the levels and
// switches, transmit and the meters, kept from the link's reports and from
// every command the link wrote, whoever asked. The desk and each proxy
// responder hold one each, kept by these rules alone.
#include "comm/messages.hpp"
#include "platform/clock.hpp"

#include <array>
#include <bitset>
#include <map>
#include <optional>
#include <vector>

namespace orvalis {

// How long a value written to the radio outweighs the link's reports of it:
// a report may come from a poll the radio answered before it took the write.
inline constexpr plat::Duration kWrittenGuard = std::chrono::milliseconds(500);

// Meter sub-commands the link polls.
inline constexpr uint8_t kMeterSquelch = 0x01; // squelch open or closed
inline constexpr uint8_t kMeterS = 0x02;
inline constexpr uint8_t kMeterPo = 0x11;
inline constexpr uint8_t kMeterSwr = 0x12;
inline constexpr uint8_t kMeterAlc = 0x13;
inline constexpr uint8_t kMeterComp = 0x14;

// One VFO's frequency, mode, filter and data flag.
struct VfoValues {
    uint64_t frequency = 14'074'000;
    Mode mode = Mode::Usb;
    uint8_t filter = 1;
    bool is_data_mode = false;
    friend bool operator==(const VfoValues &, const VfoValues &) = default;
};

// What the radio holds, as values alone.
struct RadioValues {
    std::array<VfoValues, 2> vfos{}; // A, B
    uint8_t active_vfo = 0;          // 0 = A, other = B
    bool split_active = false;
    bool ptt = false;
    uint8_t af_gain = 60, rf_gain = 255, squelch = 0, mic_gain = 128, rf_power = 255, comp_level = 128,
            monitor_level = 128;
    uint8_t noise_blanker_level = 128, noise_reduction_level = 128;
    uint8_t usb_rx_level = 128, usb_tx_level = 128;
    uint8_t preamp = 0; // 0 off, 1, 2
    uint8_t agc = 2;    // 1 fast, 2 mid, 3 slow
    bool attenuator = false, tuner = false, noise_blanker = false, noise_reduction = false;

    bool vfo_b() const { return active_vfo != 0; }
    // The selected VFO, and the other one.
    VfoValues &active() { return vfos[vfo_b() ? 1 : 0]; }
    const VfoValues &active() const { return vfos[vfo_b() ? 1 : 0]; }
    VfoValues &other() { return vfos[vfo_b() ? 0 : 1]; }
    const VfoValues &other() const { return vfos[vfo_b() ? 0 : 1]; }
};

// The parts of the radio a command or a report changes, each put back on
// its own when the radio refuses a set of it.
enum class PictureSlot : uint8_t {
    FrequencyA,
    FrequencyB,
    ModeA,
    ModeB,
    FilterA,
    FilterB,
    DataA,
    DataB,
    Selected,
    FirstItem // then one per item, by its tag
};
inline constexpr size_t kPictureSlots = static_cast<size_t>(PictureSlot::FirstItem) + kRadioEventTags;

struct RadioPicture : RadioValues {
    // What the radio last read on each polled meter (kMeterSquelch to
    // kMeterComp), none until it did.
    std::array<std::optional<uint8_t>, 6> meter_readings{};
    // Items reported or written since the picture began, by the tag the link
    // reports them with; a proxy refuses to read the others.
    std::bitset<kRadioEventTags> known;
    // When each item was last written (Frequency, OperatingMode and
    // ActiveVfo for the VFOs).
    std::array<std::optional<plat::Instant>, kRadioEventTags> written_at{};
    // The selected VFO as the last VFO report or VFO operation found it, and
    // whether reports of its frequency, mode and data flag came since: the
    // radio's own switch (its front panel) shows only in the next VFO report,
    // and those reports were then the other VFO's.
    VfoValues confirmed{};
    bool frequency_since = false, mode_since = false, data_since = false;
    // What the radio itself has said it holds: every report, and every set
    // it took (FB). A set it refused puts the picture back to it.
    RadioValues radio_said{};
    std::bitset<kPictureSlots> said_known;
    // The link hears the radio: a report or an answer came since the link's
    // last word that it does not (a status), which also leaves transmit
    // unknown until the radio tells of it again.
    bool radio_heard = false;

    // An event of the link. A report is taken into the VFO selected at that
    // moment, unless its item was written less than kWrittenGuard before
    // `now`: false then. A command the link wrote is what the radio now
    // holds; `own` names the holder's own commands, taken when it asked,
    // which only start their guard again. The radio's answer to a command:
    // a set it took is its word; one it refused, or left unanswered, puts
    // back what the radio said of each part it touched, unless something
    // changed that part since; should the radio take it late after all, the
    // parts put back that nothing changed since take it. Scope and status
    // events carry nothing the picture holds.
    bool take(const RadioEvent &e, plat::Instant now, std::optional<uint8_t> own = std::nullopt);
    // What `c` does to the radio, written at `now`.
    void apply(const RadioCommand &c, plat::Instant now);
    // A new link: nothing the radio said before counts, nothing written
    // before is owed an answer, and it is not heard until it speaks.
    void link_opened();
    // The holder sends its own command `c` (after applying it): numbers it
    // with the holder's next ticket, under which the radio's answer to it
    // comes back.
    void sent(RadioCommand &c);
    // The parts of the picture the radio has not told of that only a read
    // can bring: put back by a refusal, or those of the VFO that a select or
    // an exchange the radio took leaves selected. Their tags (cleared by the
    // call).
    std::vector<RadioEventTag> take_untold();
    // A meter as the radio reads it: the transmit meters read 0 in receive,
    // the S-meter 0 in transmit. None for one never read.
    std::optional<uint8_t> meter(uint8_t sub) const;
    // A one-value item (a level, a raw value, a switch as 0 or 1) by the tag
    // the link reports it with; none until known.
    std::optional<uint8_t> item(RadioEventTag tag) const;
    // What the radio itself said (reports, and sets it took) of the selected
    // VFO or the other one, and of an item; none until it did. The data flag,
    // which no report carries, is the radio's once a set of it was taken,
    // else the picture's. A select the radio took tells nothing of the VFO
    // it selects, an exchange swaps what it told of the two.
    std::optional<uint64_t> said_frequency(bool other) const;
    std::optional<VfoValues> said_mode(bool other) const;
    // The same of VFO A (false) or B (true).
    std::optional<uint64_t> said_frequency_of(bool vfo_b) const;
    std::optional<VfoValues> said_mode_of(bool vfo_b) const;
    std::optional<uint8_t> said_item(RadioEventTag tag) const;
    // The radio's reports of `tag` are held back until then (a write of it).
    std::optional<plat::Instant> guard_end(RadioEventTag tag, plat::Instant now) const;
    bool held_back(RadioEventTag tag, plat::Instant now) const;

private:
    struct Waiting {
        std::vector<std::pair<size_t, uint32_t>> slots; // slot and its change count at the command
    };
    // The slots `c` touches in `v`, with the VFO selected there.
    static std::vector<size_t> slots_of(const RadioCommand &c, const RadioValues &v);
    Waiting stamp(const RadioCommand &c);
    void bump(size_t slot) { ++changes_[slot]; }
    void bump_report(const RadioEvent &e);
    void settle(const RadioEvent &e, std::optional<uint8_t> own);
    // The radio took `c`: what it now holds, as its word.
    void said_taken(const RadioCommand &c);
    void untold(RadioEventTag tag);
    // `data_refused`: a DATA mode set was refused.
    void put_back(size_t slot, bool data_refused = false);
    void set_transmit(bool on);
    void mark_written(RadioEventTag tag, plat::Instant now);
    // Starts the guard of every item `c` writes.
    void guard(const RadioCommand &c, plat::Instant now);
    void confirm();
    // A VFO report: the VFO the radio has selected.
    void selected_reported(bool vfo_b);

    std::array<uint32_t, kPictureSlots> changes_{};
    // Commands waiting for the radio's answer: the holder's own by ticket,
    // the others' by the link's count.
    std::map<uint32_t, Waiting> own_waiting_;
    std::map<uint64_t, Waiting> written_waiting_;
    // Refused for want of an answer, by (own, ticket or count): the parts put
    // back, for a late answer that takes them after all.
    std::map<std::pair<bool, uint64_t>, Waiting> late_waiting_;
    std::vector<RadioEventTag> untold_;
    uint32_t last_ticket_ = 0;
};

// The reports a write of `c` holds back for kWrittenGuard, by their tags.
std::vector<RadioEventTag> tags_guarded_by(const RadioCommand &c);

// What a report of `e` tells of the radio, taken into `v` (the VFO selected
// there); false for a report that carries none.
bool take_report(RadioValues &v, const RadioEvent &e);
// What `c` does to the values of the radio.
void apply_command(RadioValues &v, const RadioCommand &c);

} // namespace orvalis
