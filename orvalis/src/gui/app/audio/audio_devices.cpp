/*
 * Turns sound device descriptions into the names shown in lists, and turns a stored name back into
 * a device. Duplicate names are told apart by a bracketed index, so the functions that number
 * names and the lookups that read them must count alike: from 1 for the device lists, from 0 for
 * the keyer. Both depend on the order in which the backend lists devices. Lookups try the full
 * name first, then a shortened one, and the keyer's status text falls back to the default playback
 * device.
 */
#include "gui/app/audio/audio_devices.hpp"

#include "common/text_util.hpp"
#include "gui/app/app.hpp"

#include <map>

namespace orvalis {

namespace {

bool present(const std::optional<std::string> &s) {
    return s && !s->empty();
}

std::string trimmed(std::string_view s) {
    return std::string(trim_ws(s));
}

// ASCII folding finds the same needles as Unicode lower case: the only
// characters that lower-case into ASCII letters are U+0130 (into "i" plus a
// combining dot, so "icom" still cannot match across it) and the Kelvin sign.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Accepts one leading plus sign and then digits only; an empty text, a lone plus or a stray
// character gives nothing rather than a partial number.
std::optional<uint64_t> unsigned_decimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so v * 10 + d cannot wrap: an overflowing index is refused
        // instead of becoming a small one that selects another device.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Walks devices with a description, giving each the name that text compares
// against; exact matches are counted from `first`, normalised ones collected.
template <class NameOf>
std::optional<Device> lookup(const std::vector<Device> &devices, const IndexedName &want, uint64_t exact_first,
                             NameOf name_of, bool fallback_from_one) {
    const std::string want_norm = normalize_device_name(want.base);
    // Where counting starts at 1, a name without a suffix means the first device. For "Mic [2]"
    // and two devices named "Mic", exact goes from 1 to 2 on the first and the second is returned.
    const uint64_t target = want.index == 0 && exact_first == 1 ? 1 : want.index;
    uint64_t exact = exact_first;
    std::vector<const Device *> candidates;
    for (const auto &dev : devices) {
        auto desc = plat::audio::device_name(dev);
        // A device without a description takes no number, just as device_list_names gives it no
        // entry, so both counts stay in step.
        if (!desc) continue;
        const std::string d = trimmed(name_of(*desc));
        if (d == want.base) {
            if (exact == target) return dev;
            ++exact;
        } else if (normalize_device_name(d) == want_norm) {
            // These pointers refer into the caller's vector, which must outlive the call; the
            // result is returned as a copy.
            candidates.push_back(&dev);
        }
    }
    // Exact matches that missed the wanted index are not candidates: "Mic [3]" with just two
    // devices named "Mic" finds nothing.
    if (candidates.empty()) return std::nullopt;
    if (fallback_from_one) {
        // With "Mic (USB)" and "Mic (Webcam)" present, a stored "Mic [2]" matches neither exactly
        // and takes the second candidate. An index of 0 or one beyond the candidates falls through
        // to the first.
        if (want.index >= 1 && candidates.size() >= want.index) return *candidates[want.index - 1];
    } else if (candidates.size() > want.index) {
        return *candidates[want.index];
    }
    return *candidates.front();
}

std::optional<Device> playback_default() {
    return plat::audio::backend().default_device(Direction::Playback);
}

} // namespace

std::string device_list_name(const DeviceDescription &d) {
    std::vector<std::string> parts;
    if (present(d.detail)) parts.push_back(*d.detail);
    // An adapter equal to the detail is left out, so the same text does not appear twice in the
    // parentheses.
    if (present(d.adapter) && d.adapter != d.detail) parts.push_back(*d.adapter);
    if (parts.empty()) return d.name;
    std::string out = d.name + " (" + parts[0];
    for (size_t i = 1; i < parts.size(); ++i)
        out += " - " + parts[i];
    return out + ")";
}

// Unlike device_list_name, this repeats an adapter that equals the detail. Keyer settings are
// matched against this exact form, so changing it would push stored names onto the shortened
// comparison.
std::string keyer_device_display_name(const DeviceDescription &d) {
    const bool detail = present(d.detail), adapter = present(d.adapter);
    if (detail && adapter) return d.name + " (" + *d.detail + " - " + *d.adapter + ")";
    if (detail) return d.name + " (" + *d.detail + ")";
    if (adapter) return d.name + " (" + *d.adapter + ")";
    return d.name;
}

std::string device_status_label(const DeviceDescription &d) {
    return present(d.detail) ? d.name + " (" + *d.detail + ")" : d.name;
}

// Cuts at the first " (" and then the first " [", so "Mic (USB) [2]" becomes "Mic". Case is kept,
// and the comparison stays case-sensitive.
std::string normalize_device_name(std::string_view text) {
    if (auto p = text.find(" ("); p != std::string_view::npos) text = text.substr(0, p);
    if (auto p = text.find(" ["); p != std::string_view::npos) text = text.substr(0, p);
    return trimmed(text);
}

// Needs the totals before naming anything, because even the first of several equal names gets a
// number: A, B, A becomes "A [1]", "B", "A [2]".
std::vector<std::string> unique_device_names(const std::vector<std::string> &texts) {
    std::map<std::string, size_t> count, seen;
    for (const auto &t : texts)
        ++count[t];
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto &t : texts)
        out.push_back(count[t] < 2 ? t : t + " [" + std::to_string(++seen[t]) + "]");
    return out;
}

// Leaves the first of equal names bare and numbers the later ones from 1: A, A, A becomes "A", "A
// [1]", "A [2]". This is the counting find_device_by_stored_name expects.
std::vector<std::string> keyer_numbered_names(const std::vector<std::string> &texts) {
    std::map<std::string, size_t> seen;
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto &t : texts) {
        const size_t earlier = seen[t]++;
        out.push_back(earlier == 0 ? t : t + " [" + std::to_string(earlier) + "]");
    }
    return out;
}

// Splits at the last brackets: "Mic [2]" gives "Mic" and 2. If they hold no valid number, as in
// "Mic [USB]", the whole trimmed text is the name and the index is 0.
IndexedName read_index_suffix(std::string_view text) {
    const std::string t = trimmed(text);
    const size_t open = t.rfind('['), close = t.rfind(']');
    if (open != std::string::npos && close != std::string::npos && open < close) {
        if (auto k = unsigned_decimal(trim_ws(std::string_view(t).substr(open + 1, close - open - 1))))
            return {trimmed(std::string_view(t).substr(0, open)), *k};
    }
    return {t, 0};
}

// Keeps the backend's order, on which the numbering of equal names rests. A failed listing looks
// the same as having no devices.
std::vector<Device> devices_of(Direction dir) {
    std::vector<Device> out;
    auto all = plat::audio::backend().list_devices();
    if (!all) return out;
    for (auto &d : *all)
        if (plat::audio::device_data_flow(d) == dir) out.push_back(std::move(d));
    return out;
}

// Devices that cannot be described are skipped, so a position in the result need not be the same
// position in the input.
std::vector<std::string> device_list_names(const std::vector<Device> &devices) {
    std::vector<std::string> names;
    for (const auto &d : devices)
        if (auto desc = plat::audio::device_name(d)) names.push_back(device_list_name(*desc));
    return names;
}

// Finds nothing for a blank text or the system default entry; the caller has to pick the default
// device itself.
std::optional<Device> find_audio_device(const std::vector<Device> &devices, std::string_view text) {
    if (trim_ws(text).empty() || text == kSystemDefaultDevice) return std::nullopt;
    return lookup(
        devices, read_index_suffix(text), 1, [](const DeviceDescription &d) { return device_list_name(d); }, true);
}

std::optional<Device> find_radio_codec_device() {
    for (const auto &dev : devices_of(Direction::Playback)) {
        auto desc = plat::audio::device_name(dev);
        if (!desc) continue;
        // Only the name field is searched, not the detail or adapter, and the first matching
        // playback device wins.
        const std::string n = ascii_lower(desc->name);
        if (n.find("codec") != std::string::npos || n.find("icom") != std::string::npos ||
            n.find("7300") != std::string::npos)
            return dev;
    }
    return std::nullopt;
}

std::optional<Device> find_device_by_stored_name(std::string_view text) {
    // The automatic choice is handled before the name lookup, since it stands for a search and not
    // for a device's name.
    if (text == kKeyerAutoDevice) return find_radio_codec_device();
    if (trim_ws(text).empty()) return std::nullopt;
    return lookup(
        devices_of(Direction::Playback), read_index_suffix(text), 0,
        [](const DeviceDescription &d) { return keyer_device_display_name(d); }, false);
}

// Rebuilds both name lists and fills in blank settings only: a chosen device that is currently
// absent keeps its setting. Without a default device or a readable name, a blank setting stays
// blank.
void refresh_audio_devices(App &app) {
    auto &a = app.audio;
    a.input_device_names = unique_device_names(device_list_names(devices_of(Direction::Capture)));
    a.output_device_names = unique_device_names(device_list_names(devices_of(Direction::Playback)));
    auto &be = plat::audio::backend();
    const auto fill = [&](std::string &setting, Direction dir) {
        if (!trim_ws(setting).empty()) return;
        if (auto dev = be.default_device(dir))
            if (auto name = plat::audio::device_name_copy(*dev)) setting = *name;
    };
    fill(a.audio_input_device, Direction::Capture);
    fill(a.audio_output_device, Direction::Playback);
    fill(a.audio_monitor_device, Direction::Playback);
    fill(a.audio_mic_device, Direction::Capture);
}

// Only the label is written; the chosen device stays as it is even when the label reports the
// default. A device that is found but cannot be described also falls through to the default, and
// the no-card text is the last resort.
void keyer_device_status(KeyerState &k) {
    const bool automatic = k.keyer_chosen_device == kKeyerAutoDevice;
    const auto dev = find_device_by_stored_name(k.keyer_chosen_device);
    if (dev)
        if (auto desc = plat::audio::device_name(*dev)) {
            k.device_label = (automatic ? "Auto (Icom) : " : "Manuel : ") + device_status_label(*desc);
            return;
        }
    if (auto def = playback_default())
        if (auto desc = plat::audio::device_name(*def)) {
            k.device_label = "Système (Défaut) : " + device_status_label(*desc);
            return;
        }
    k.device_label = kNoSoundCard;
}

void keyer_device_status(App &app) {
    keyer_device_status(app.keyer);
}

} // namespace orvalis
