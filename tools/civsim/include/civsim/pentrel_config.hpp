#pragma once
// An IC-7300's configuration as the configuration tool exchanges it: memory
// channels (1A 00), band stacking registers (1A 01), band edges (1E 03),
// scope fixed edges (27 1E), data presets (1A 07), keyer texts and set-mode
// items (1A 05), levels (14), functions (16 43..48: the manual and auto
// notch switches among them) and the IF filter width
// of each mode and filter (1A 03); the keyer memories' sends (CW 17, RTTY
// 1B 00, voice 28 00) are acknowledged. What is written is stored as received and
// read back from there; requests outside what the radio knows are refused.
// It starts as a new radio leaves the factory (band stacking registers on
// each band's own frequencies, band and scope edges, data presets, keyer
// texts, set-mode values, scan edges P1 and P2, channels 1 to 99 empty), or
// blank: every block answers its placeholder until written.
#include "civsim/civsim.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace civsim {

struct ConfigState {
    // Keys are the codes on the wire (BCD where the radio uses BCD); values
    // are the data bytes that follow the key in a read answer.
    std::map<uint16_t, Bytes> memories;                          // channel code hi << 8 | lo -> 39 bytes, or FF
    std::map<std::pair<uint8_t, uint8_t>, Bytes> band_stacks;    // (band, register) -> 14 bytes
    std::map<uint8_t, Bytes> band_edges;                         // slot -> lower (5), 2D, upper (5)
    std::map<std::pair<uint8_t, uint8_t>, Bytes> scope_edges;    // (band, edge) -> lower (5), upper (5)
    std::map<uint8_t, Bytes> presets;                            // preset -> 15 bytes
    std::map<std::pair<uint8_t, uint8_t>, Bytes> items;          // 1A 05 hh ll -> value bytes (texts too)
    std::map<uint8_t, uint8_t> functions;                        // 16 43..48
    std::map<std::pair<uint8_t, uint8_t>, uint8_t> filter_codes; // (mode code, filter) -> 1A 03 code
    uint16_t selected_memory = 0;                                // code of the channel last selected (08), 0: none
};

enum class Contents { Factory, Blank };

class PentrelConfig {
public:
    explicit PentrelConfig(Contents contents = Contents::Factory);
    ConfigState state() const;
    void update(const std::function<void(ConfigState &)> &fn);
    // Handler body; nothing for what it does not know.
    std::optional<Bytes> answer(const Bytes &body, RadioState &radio);

private:
    mutable std::mutex m_;
    ConfigState s_;
};

// Registers the handlers on `sim`; the returned object shows and steers the
// state. Factory contents also set the radio's own set-mode values (preamp,
// compressor level, break-in delay) to the factory's.
std::shared_ptr<PentrelConfig> add_pentrel_config_handlers(Simulator &sim, Contents contents = Contents::Factory);

} // namespace civsim
