// Device texts, numbering, lookups, codec detection, the refresh of the
// configuration lists and the keyer's routing text, over the fake backend.
#include "audio_fixture.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_devices.hpp"

namespace orvalis::test {
namespace {

using plat::audio::DeviceDescription;
using Opt = std::optional<std::string>;

// The three texts differ in what they do with the adapter, the third member: the list and the
// keyer put it after the detail, while the status label leaves it out. Thus Micro with detail
// Avant and adapter HD gives "Micro (Avant - HD)" twice and then "Micro (Avant)". An empty detail
// or adapter counts as absent, so no empty brackets or stray dash appear.
TEST(DeviceTexts, ThreeNamesOfADescription) {
    struct Case {
        DeviceDescription d;
        const char *list, *keyer, *status;
    };
    const Case cases[] = {
        {{"Haut-parleurs", {}, {}}, "Haut-parleurs", "Haut-parleurs", "Haut-parleurs"},
        {{"Haut-parleurs", {}, Opt("USB Audio CODEC")},
         "Haut-parleurs (USB Audio CODEC)",
         "Haut-parleurs (USB Audio CODEC)",
         "Haut-parleurs"},
        {{"Micro", Opt("Avant"), {}}, "Micro (Avant)", "Micro (Avant)", "Micro (Avant)"},
        {{"Micro", Opt("Avant"), Opt("HD")}, "Micro (Avant - HD)", "Micro (Avant - HD)", "Micro (Avant)"},
        // The list leaves out an adapter equal to the detail; the keyer does not compare them.
        {{"Micro", Opt("HD"), Opt("HD")}, "Micro (HD)", "Micro (HD - HD)", "Micro (HD)"},
        {{"Micro", Opt(""), Opt("")}, "Micro", "Micro", "Micro"},
        {{"Micro", Opt(""), Opt("HD")}, "Micro (HD)", "Micro (HD)", "Micro"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(device_list_name(c.d), c.list);
        EXPECT_EQ(keyer_device_display_name(c.d), c.keyer);
        EXPECT_EQ(device_status_label(c.d), c.status);
    }
}

TEST(DeviceTexts, Normalisation) {
    // A bracket starts a suffix only after a space, so "A(B)" and "A[2]" stay whole while "A (B)
    // [2]" and "A [2] (B)" both come down to "A". Trimming covers the no-break space too, and
    // nested brackets go with the outer one.
    const std::pair<const char *, const char *> cases[] = {
        {"A (B) [2]", "A"}, {"A [2] (B)", "A"},   {"A(B)", "A(B)"},   {"  A  ", "A"},
        {"A[2]", "A[2]"},   {"\u00a0A (B)", "A"}, {"A (B (C))", "A"}, {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(normalize_device_name(in), out) << in;
}

TEST(DeviceTexts, NumberingOfEqualNames) {
    // The two numberings disagree on purpose. The configuration list numbers every copy of a
    // repeated name from 1, while the keyer leaves the first copy bare and starts at 1 with the
    // second. "T [1]" is therefore the first T in one and the second T in the other, and a stored
    // name must be read back by the lookup that goes with its numbering. Names that occur once get
    // no number in either.
    const std::vector<std::string> listed = {"T", "U", "T", "V", "T"};
    EXPECT_EQ(unique_device_names(listed), (std::vector<std::string>{"T [1]", "U", "T [2]", "V", "T [3]"}));
    EXPECT_EQ(keyer_numbered_names(listed), (std::vector<std::string>{"T", "U", "T [1]", "V", "T [2]"}));
    EXPECT_TRUE(unique_device_names({}).empty());
}

TEST(DeviceTexts, IndexSuffix) {
    struct Case {
        const char *text;
        const char *base;
        // Zero is what a text without a readable suffix gives, and its base is then the whole
        // text.
        uint64_t k;
    };
    // Only the last bracket pair is read, so "A [1] B [3]" keeps "[1]" in its base. Spaces around
    // the number, a plus sign and text after the closing bracket are accepted; a minus sign or
    // missing digits are not. The largest 64-bit value still parses, and one more makes the
    // brackets part of the name instead of wrapping round to 0.
    const Case cases[] = {
        {"T [2]", "T", 2},
        {"  T [2]  ", "T", 2},
        {"T [+2]", "T", 2},
        {"T [ 7 ]", "T", 7},
        {"T [2] x", "T", 2},
        {"T [x]", "T [x]", 0},
        {"T [-1]", "T [-1]", 0},
        {"T []", "T []", 0},
        {"T [+]", "T [+]", 0},
        {"T ] [2", "T ] [2", 0},
        {"T [18446744073709551615]", "T", UINT64_MAX},
        {"T [18446744073709551616]", "T [18446744073709551616]", 0},
        {"A [1] B [3]", "A [1] B", 3},
        {"T", "T", 0},
    };
    for (const auto &c : cases) {
        const auto r = read_index_suffix(c.text);
        EXPECT_EQ(r.base, c.base) << c.text;
        EXPECT_EQ(r.index, c.k) << c.text;
    }
}

class DeviceLookupTest : public FakeAudioTest {
protected:
    // The order matters: equal names are told apart by their position, and a later test erases an
    // entry by its index. The unnamed device sits between the two Lines to show that it does not
    // upset their count. The playback Line must stay out of capture lookups, or "Line [3]" would
    // find it.
    DeviceLookupTest() {
        fake->add(Direction::Capture, "line1", "Line");
        fake->add(Direction::Capture, "mic_codec", "Micro", Opt("USB Audio CODEC"));
        fake->add_unnamed(Direction::Capture, "ghost");
        fake->add(Direction::Capture, "line2", "Line");
        fake->add(Direction::Capture, "mic_hd", "Micro", Opt("HD Audio"));
        fake->add(Direction::Capture, "named_default", "Par défaut");
        fake->add(Direction::Playback, "spk", "Line");
    }
    // Gives the id of the device found, or "none", which no device here uses as its id.
    std::string resolve(std::string_view text) {
        auto d = find_audio_device(devices_of(Direction::Capture), text);
        return d ? d->id : "none";
    }
};

TEST_F(DeviceLookupTest, ConfigurationNamesResolveToTheirDevice) {
    // Numbers also work on a bare name shared by devices whose adapters differ: "Micro [2]"
    // reaches the second Micro, although the list would show it as "Micro (HD Audio)". A number
    // past the last one, as in "Micro [5]", falls back to the first Micro.
    const std::pair<const char *, const char *> cases[] = {
        {"", "none"},
        {"   ", "none"},
        {"Par défaut", "none"},
        {" Par défaut", "named_default"}, // only the exact word means the default
        {"Line [1]", "line1"},
        {"Line [2]", "line2"},
        {"Line", "line1"},
        {"Line [0]", "line1"},
        {"Line [3]", "none"}, // no third exact match and no other name normalises to Line
        {"Micro (USB Audio CODEC)", "mic_codec"},
        {"Micro (HD Audio)", "mic_hd"},
        {"Micro", "mic_codec"}, // a bare default name falls back to the first of that name
        {"Micro [2]", "mic_hd"},
        {"Micro [5]", "mic_codec"},
        {"Micro (Dock)", "mic_codec"}, // gone device: another of the same normalised name
        {"Casque", "none"},
    };
    for (const auto &[text, id] : cases)
        EXPECT_EQ(resolve(text), id) << text;
}

TEST_F(DeviceLookupTest, ThirdOfTwoFallsBackToAnEqualNormalisedName) {
    // This device is listed as "Line (Dock)", so it is no exact match for Line and does not count
    // as the third, but it normalises to Line. That makes it the fallback which the plain fixture
    // lacks.
    fake->add(Direction::Capture, "line_dock", "Line", Opt("Dock"));
    EXPECT_EQ(resolve("Line [3]"), "line_dock");
}

TEST_F(DeviceLookupTest, EveryListedNameResolvesToTheDeviceItWasListedFor) {
    // Index 5 counts every device the constructor added, the unnamed one included, so a change of
    // order there must be followed here.
    fake->devices.erase(fake->devices.begin() + 5); // a device named "Par défaut" means the default
    App app;
    refresh_audio_devices(app);
    const auto devices = devices_of(Direction::Capture);
    std::vector<std::string> named_ids;
    // Unnamed devices are not listed, so they are skipped here too; otherwise the positions in the
    // two vectors would drift apart.
    for (const auto &d : devices)
        if (d.description) named_ids.push_back(d.id);
    // An assertion that stops the test, since the loop below indexes both vectors with one
    // counter.
    ASSERT_EQ(app.audio.input_device_names.size(), named_ids.size());
    for (size_t i = 0; i < named_ids.size(); ++i)
        EXPECT_EQ(resolve(app.audio.input_device_names[i]), named_ids[i]) << app.audio.input_device_names[i];
}

class KeyerLookupTest : public FakeAudioTest {
protected:
    // Unlike the configuration lookup, this one is given no device list and finds the playback
    // devices itself.
    std::string resolve(std::string_view text) {
        auto d = find_device_by_stored_name(text);
        return d ? d->id : "none";
    }
};

TEST_F(KeyerLookupTest, StoredNamesAndAutomaticChoice) {
    fake->add(Direction::Capture, "in_codec", "USB Audio CODEC");
    fake->add(Direction::Playback, "t1", "T");
    fake->add_unnamed(Direction::Playback, "ghost");
    fake->add(Direction::Playback, "t2", "T");
    fake->add(Direction::Playback, "hp", "Haut-parleurs", Opt("HD"));
    fake->add(Direction::Playback, "pd", "Par défaut");
    // Numbers follow the keyer's own scheme, so "T [1]" is the second T and "T [0]" the same as
    // the bare name. The automatic choice finds nothing yet, as the only codec name belongs to a
    // capture device.
    const std::pair<const char *, const char *> cases[] = {
        {"T", "t1"},
        {"T [1]", "t2"},
        {"T [0]", "t1"},
        {"T [2]", "none"}, // no third T, and exact names are never fallback candidates
        {"Haut-parleurs (HD)", "hp"},
        {"Haut-parleurs", "hp"},
        {"Haut-parleurs (Dock) [1]", "hp"},
        {"", "none"},
        {"Par défaut", "pd"}, // no special word for the keyer
        {"Sélection automatique", "none"},
        {"USB Audio CODEC", "none"}, // capture devices are never the keyer's
    };
    for (const auto &[text, id] : cases)
        EXPECT_EQ(resolve(text), id) << text;
    // The model name stands inside the brackets, so detection has to look at the full name and not
    // at its normalised form.
    fake->add(Direction::Playback, "radio", "Haut-parleurs (IC-7300)");
    EXPECT_EQ(resolve("Sélection automatique"), "radio");
    // The devices are still in the fake; only listing them fails. Both kinds of lookup then report
    // no device.
    fake->list_error = "serveur absent";
    EXPECT_EQ(resolve("T"), "none");
    EXPECT_EQ(resolve("Sélection automatique"), "none");
}

TEST_F(KeyerLookupTest, CodecDetectionLooksAtTheNameInAnyCase) {
    struct Case {
        const char *name;
        Opt adapter;
        bool found;
    };
    // A match may be part of a word, as in "Codecs", but must be in the name itself: an adapter
    // called "USB Audio CODEC" is not enough.
    const Case cases[] = {
        {"USB Audio CODEC", {}, true}, {"Haut-parleurs ICOM", {}, true},
        {"IC-7300 Audio", {}, true},   {"Speakers", Opt("USB Audio CODEC"), false},
        {"Codecs", {}, true},          {"IC 730 0", {}, false},
    };
    for (const auto &c : cases) {
        fake->devices.clear();
        // An ordinary device comes first, so that simply taking the first playback device would
        // fail the test.
        fake->add(Direction::Playback, "first", "PC");
        fake->add(Direction::Playback, "dev", c.name, c.adapter);
        const auto d = find_radio_codec_device();
        EXPECT_EQ(d.has_value(), c.found) << c.name;
        if (d) {
            EXPECT_EQ(d->id, "dev");
        }
    }
}

TEST_F(FakeAudioTest, RefreshFillsBothListsAndOnlyBlankSettings) {
    fake->add(Direction::Capture, "c1", "Micro");
    fake->add(Direction::Playback, "p1", "Haut-parleurs", Opt("HD"));
    fake->add(Direction::Capture, "c2", "Micro");
    fake->add(Direction::Playback, "p2", "USB Audio CODEC");
    fake->add_unnamed(Direction::Playback, "p3");
    fake->default_capture_id = "c2";
    fake->default_playback_id = "p1";
    App app;
    // Spaces alone count as blank, so this setting is filled from the default capture device. The
    // monitor is left unset and filled from the default playback device. The other two hold a
    // choice, "Par défaut" being one as well, and must survive the refresh.
    app.audio.audio_input_device = "  ";
    app.audio.audio_output_device = "USB Audio CODEC";
    app.audio.audio_mic_device = "Par défaut";
    refresh_audio_devices(app);
    EXPECT_EQ(app.audio.input_device_names, (std::vector<std::string>{"Micro [1]", "Micro [2]"}));
    EXPECT_EQ(app.audio.output_device_names, (std::vector<std::string>{"Haut-parleurs (HD)", "USB Audio CODEC"}));
    EXPECT_EQ(app.audio.audio_input_device, "Micro");           // the bare name, not its list name
    EXPECT_EQ(app.audio.audio_monitor_device, "Haut-parleurs"); // idem
    EXPECT_EQ(app.audio.audio_output_device, "USB Audio CODEC");
    EXPECT_EQ(app.audio.audio_mic_device, "Par défaut");

    // Without defaults blank settings stay blank; a failed listing empties the lists.
    App b;
    fake->default_capture_id.clear();
    fake->default_playback_id.clear();
    fake->list_error = "serveur absent";
    // A leftover name, because a fresh App's empty list could not show that the refresh clears it.
    b.audio.input_device_names = {"old"};
    refresh_audio_devices(b);
    EXPECT_TRUE(b.audio.input_device_names.empty());
    EXPECT_TRUE(b.audio.output_device_names.empty());
    EXPECT_EQ(b.audio.audio_input_device, "");
    EXPECT_EQ(b.audio.audio_monitor_device, "");
}

TEST_F(FakeAudioTest, KeyerRoutingText) {
    struct Case {
        const char *chosen;
        bool codec, other, defaults;
        const char *label;
    };
    // A stored choice that is found wins, even over a radio codec. Only the automatic choice looks
    // for the codec; a missing manual choice such as "Enceinte" goes straight to the system
    // default, and with no default it reports no card even though the codec is present.
    const Case cases[] = {
        {"Sélection automatique", true, true, true, "Auto (Icom) : USB Audio CODEC"},
        {"Sélection automatique", false, true, true, "Système (Défaut) : Casque (Avant)"},
        {"Casque (Avant)", true, true, true, "Manuel : Casque (Avant)"},
        {"Casque", true, true, true, "Manuel : Casque (Avant)"},
        {"Enceinte", true, true, true, "Système (Défaut) : Casque (Avant)"},
        {"Enceinte", true, true, false, "Aucune carte son détectée !"},
        {"Sélection automatique", false, false, false, "Aucune carte son détectée !"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        fake->devices.clear();
        fake->default_playback_id.clear();
        // The fake takes the adapter before the detail, the reverse of DeviceDescription's order.
        // Here "Avant" is the detail, which is why the status text shows it.
        if (c.other) fake->add(Direction::Playback, "head", "Casque", {}, Opt("Avant"));
        if (c.codec) fake->add(Direction::Playback, "codec", "USB Audio CODEC");
        // The default refers to the device added under "other", so a row that sets defaults must
        // set other as well.
        if (c.defaults) fake->default_playback_id = "head";
        App app;
        app.keyer.keyer_chosen_device = c.chosen;
        keyer_device_status(app);
        EXPECT_EQ(app.keyer.device_label, c.label);
    }
}

} // namespace
} // namespace orvalis::test
