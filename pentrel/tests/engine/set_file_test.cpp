/*
 * Exercises the .set file in both directions: set_file_text turns a configuration into text,
 * read_set_text lays a text over a configuration that already holds values, and write_set_file and
 * read_set_file do the same through the disk. Most checks start from factory(), import a small
 * text and compare the whole configuration, so an unwanted side effect fails as surely as a
 * missing change. Import is all or nothing for damaged input but forgiving for odd rows, which
 * ImportNotes reports by section and row. Golden fixtures fix the exact bytes of the format, and
 * the file tests work in a temporary folder of their own.
 */
#include "civ/settings/memory_channels.hpp"
#include "csv_engine/set_file.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pentrel {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, which the golden comparisons rely on. A file that can't
// be opened gives an empty string and no error, so a missing fixture shows up as a failed
// comparison.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// TEST_SOURCE_DIR is a macro that has to be defined when compiling, so the fixtures are found
// whatever folder the tests are run from.
std::string fixture(const char *name) {
    return slurp(fs::path(TEST_SOURCE_DIR) / "fixtures" / name);
}

RadioConfig factory() {
    RadioConfig c = default_radio_config();
    // A fixed stamp makes two calls equal and the text the same on every run, which the comparison
    // with the golden file needs.
    c.metadata.LastSaved = "2026-03-05 09:07:03";
    return c;
}

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    // mkdtemp replaces the X characters in the buffer it is given, so the template must be a
    // writable array and not a pointer to a literal.
    TempDir() {
        char tmpl[] = "/tmp/pentrel-set-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    // Gives the owner full rights first, so that the folder can be emptied even if a test took
    // them away. The overloads with an error code are used because an exception leaving a
    // destructor would end the program.
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto &e : fs::directory_iterator(path_))
            out.push_back(e.path().filename().string());
        // A directory iterator returns entries in no set order, so they are sorted to make
        // comparison with a fixed list possible.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path path_;
};

// Compares with the golden bytes first and then checks the layout on its own, so that a fixture
// regenerated from faulty output would still fail on a wrong section order or row count.
TEST(SetFileWriter, FactoryConfigurationGivesTheGoldenFile) {
    const std::string text = set_file_text(factory());
    EXPECT_EQ(text, fixture("factory.set"));

    // Header, then 14 sections in order, each followed by a blank line but the last.
    const char *names[] = {"[METADATA]",
                           "[MEMORIES]",
                           "[BAND_EDGES]",
                           "[CW_MEMORIES]",
                           "[RTTY_MEMORIES]",
                           "[VOICE_MEMORIES]",
                           "[SCOPE_FIXED_EDGES]",
                           "[PRESETS_DATA]",
                           "[DSP_FILTERS]",
                           "[ADVANCED_SETTINGS]",
                           "[BAND_STACKING_REGISTERS]",
                           "[RTTY_DECODER_SETTINGS]",
                           "[KEY_ASSIGNMENTS]",
                           "[SD_RECORDER_SETTINGS]"};
    // Rows per section, in the order of the names above. The two 39s are 13 bands with 3 edges or
    // registers each, 62 is one row for each advanced key and 5 one for each DSP bank.
    const size_t rows[] = {1, 101, 30, 8, 8, 8, 39, 4, 5, 62, 39, 1, 1, 1};
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line end and gives no extra entry after the final one, so blank lines
    // appear as empty strings and the entry count can be compared exactly at the end.
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "# " + std::string(76, '='));
    EXPECT_EQ(lines[1], "# IC-7300 Configuration File - Version 10.0.0");
    EXPECT_EQ(lines[2], "# Généré automatiquement par pentrel");
    EXPECT_EQ(lines[3], lines[0]);
    EXPECT_EQ(lines[4], "");
    size_t at = 5;
    for (size_t s = 0; s < 14; ++s) {
        // Stops the test before the access below could go past the last line, as it would if a
        // section were missing rows.
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at], names[s]);
        at += 2 + rows[s]; // name, header, rows
        if (s < 13) {
            ASSERT_LT(at, lines.size());
            EXPECT_EQ(lines[at], "") << names[s];
            ++at;
        }
    }
    // Landing exactly on the end shows that nothing follows the last section.
    EXPECT_EQ(at, lines.size());
    EXPECT_EQ(text.back(), '\n');
    // One line end closes the file. The blank line that separates sections is left out after the
    // last one.
    EXPECT_NE(text.substr(text.size() - 2), "\n\n");
}

// All three banks are set to shape 1, but only the SSB row shows it. The file has a shape column
// for AM and FM too, filled with 0 whatever the record holds.
TEST(SetFileWriter, AmAndFmShapesAlwaysShowZero) {
    RadioConfig c = factory();
    c.dsp_filters.SSB.Shape = 1;
    c.dsp_filters.AM.Shape = 1;
    c.dsp_filters.FM.Shape = 1;
    const std::string text = set_file_text(c);
    // The line ends on both sides of the searched text make it match a whole line and not part of
    // a longer row.
    EXPECT_NE(text.find("\nSSB,1,3000,2400,1800\n"), std::string::npos);
    EXPECT_NE(text.find("\nAM,0,9000,6000,3000\n"), std::string::npos);
    EXPECT_NE(text.find("\nFM,0,15000,10000,7000\n"), std::string::npos);
}

// The function prepares the inside of a cell: quotes are doubled, while commas and line ends pass
// unchanged. Those are harmless only between enclosing quotes, which the result doesn't include.
TEST(SetFileWriter, EscapeDoublesQuotesOnly) {
    EXPECT_EQ(escape_csv_text(R"(a "b", c)"), R"(a ""b"", c)");
    EXPECT_EQ(escape_csv_text("l1\nl2"), "l1\nl2");
    EXPECT_EQ(escape_csv_text(""), "");
}

// Reading and writing back must give the same bytes, which covers the whole format at once. The
// single checks that follow are still needed, since a reader and a writer with the same mistake,
// such as two swapped columns, would pass the round trip.
TEST(SetFileGolden, EditedFileReadsAndWritesBackByteForByte) {
    const std::string golden = fixture("edited.set");
    RadioConfig c = factory();
    ASSERT_TRUE(read_set_text(golden, c));
    EXPECT_EQ(set_file_text(c), golden);

    EXPECT_EQ(c.metadata.Callsign, "F4ABC/P");
    EXPECT_EQ(c.metadata.ProfileName, "Portable \"SOTA\", été 2025");
    // Inside quotes a line end, a blank line, a leading # or [ and blanks at either end are all
    // plain text. The reader therefore has to know whether it is inside a quoted cell before it
    // treats a line as a comment or a section.
    EXPECT_EQ(c.metadata.Notes,
              "Ligne 1, avec virgule\nLigne 2 : \"citée\"\n\n# pas un commentaire\n[MEMORIES]x\n  retrait gardé  ");
    EXPECT_EQ(c.metadata.LastSaved, "2025-07-14 18:30:00");
    const MemoryChannel &m1 = c.memory_channels[0];
    EXPECT_EQ(m1.Name, "Relais, R7");
    // Indexes here are one below the numbers in the file: memory_channels[0] is channel 1 and
    // scope_bands[12].Edges[2] further down is edge 3 of band 13.
    EXPECT_EQ(m1.FrequencyHz, 145762500u);
    EXPECT_EQ(m1.Mode, 5);
    EXPECT_EQ(m1.Filter, 2);
    EXPECT_EQ(m1.Duplex, 1);
    EXPECT_EQ(m1.OffsetHz, 600000u);
    EXPECT_EQ(m1.ToneMode, 1);
    EXPECT_EQ(m1.Skip, 1);
    EXPECT_EQ(c.memory_channels[1].Name, "CW-R \"DX\"");
    EXPECT_EQ(c.memory_channels[1].Mode, 6);
    EXPECT_EQ(c.memory_channels[2].Mode, 7);
    EXPECT_EQ(c.memory_channels[2].TSqlHz, 2541);
    // Channel 4 alone is empty, so the flag has to be worked out for each channel and not carried
    // over from the row before.
    for (const MemoryChannel &m : c.memory_channels)
        EXPECT_EQ(m.IsEmpty, m.Channel == 4 ? 1 : 0) << m.Channel;
    // Duplex is kept as read even at 7, unlike the filter and tone mode cells, which fall back
    // when out of range.
    EXPECT_EQ(c.memory_channels[5].Duplex, 7);
    EXPECT_EQ(c.memory_channels[100].Name, "P2 ✓");
    EXPECT_EQ(c.band_edges[3].Description, "85m, \"Écho\"");
    EXPECT_EQ(c.band_edges[3].Enabled, 0);
    EXPECT_EQ(c.cw_messages[0].Name, "CQ, TEST");
    EXPECT_EQ(c.rtty_messages[2].Text, "");
    EXPECT_EQ(c.voice_messages[7].Title, "Message sur\ndeux lignes");
    EXPECT_EQ(c.scope_bands[12].Edges[2].UpperHz, 70450000u);
    EXPECT_EQ(c.data_presets[3], (DataPreset{4, "Mon \"PSK\"", 4, 100, 500, 3, 0}));
    EXPECT_EQ(c.dsp_filters.SSB, (DspFilterBank{3000, 2700, 1800, 1}));
    EXPECT_EQ(c.advanced_settings.SSB_TX_Bass, -5);
    EXPECT_EQ(c.advanced_settings.RTTY_RX_Treble, 5);
    EXPECT_EQ(c.advanced_settings.Split_Offset_Hz, -1500);
    EXPECT_EQ(c.advanced_settings.CIV_Transceive, 0);
    EXPECT_EQ(c.advanced_settings.CIV_Baud_Rate, 115200u);
    // 200 fits the setting's eight bits, and no narrower limit is applied on import.
    EXPECT_EQ(c.advanced_settings.Beep_Level, 200);
    EXPECT_EQ(c.band_stacks[12].Registers[0], (StackRegister{1, 5357000, 7, 1, 3, 2, 1000, 2541}));
    EXPECT_EQ(c.rtty_decoder, (RttyDecoderSettings{1275, 850, 1, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(c.key_assignments, (KeyAssignments{13, 1, 2, 1, 0, 6, 0}));
    EXPECT_EQ(c.sd_recorder, (SdRecorderSettings{2, 0, 0, 1, 0, 0, 1}));
}

// Shows which fields travel in the file. Those that do must arrive in the target, and those that
// don't must keep what the target held before.
TEST(SetFileGolden, ExportThenImportRestoresEveryWrittenField) {
    RadioConfig original = factory();
    // The fixture is laid over the factory values so that most sections differ from the target's,
    // and a section that failed to import would be noticed.
    ASSERT_TRUE(read_set_text(fixture("edited.set"), original));
    // Fields the file does not carry keep what the target held before.
    RadioConfig target = factory();
    target.dsp_filters.AM.Shape = 1;
    // The values from here on exist in the record but have no cell in the file, so an import that
    // reset records instead of updating them would lose them.
    target.dsp_filters.PbtInnerHz = -300;
    target.dsp_filters.ManualNotchPosition = 12;
    target.band_stacks[0].Name = "étiquette";
    target.scope_bands[0].RangeLabel = "plage";
    ASSERT_TRUE(read_set_text(set_file_text(original), target));

    // What is expected is the exported configuration with the target's own values put back for the
    // fields that stay behind.
    RadioConfig expected = original;
    expected.dsp_filters.AM.Shape = 1;
    expected.dsp_filters.PbtInnerHz = -300;
    expected.dsp_filters.ManualNotchPosition = 12;
    expected.band_stacks[0].Name = "étiquette";
    expected.scope_bands[0].RangeLabel = "plage";
    EXPECT_EQ(target, expected);

    // The factory AM and FM banks stay SOFT through an export and an import.
    RadioConfig fresh = factory();
    // The text shows 0 for AM and FM while the record holds 1. Reading it back into the same
    // record would turn both banks to 0 if the reader took that column at its word.
    ASSERT_TRUE(read_set_text(set_file_text(fresh), fresh));
    EXPECT_EQ(fresh.dsp_filters.AM.Shape, 1);
    EXPECT_EQ(fresh.dsp_filters.FM.Shape, 1);
    EXPECT_EQ(fresh, factory());
}

// Puts complete section names on lines of their own inside quoted texts, taken from four different
// sections. A reader that looked for sections line by line would switch section there and lose the
// rest of the row.
TEST(SetFileGolden, TextLinesThatReadAsSectionNamesStayInTheirText) {
    RadioConfig c = factory();
    c.metadata.Notes = "avant\n[MEMORIES]\napr\xC3\xA8s";
    c.cw_messages[2].Text = "[CW_MEMORIES]";
    c.voice_messages[0].Title = "un\n[SD_RECORDER_SETTINGS]";
    // The text starts and ends with a line end, so the section name stands alone on its line with
    // the quotes on other lines.
    c.band_edges[0].Description = "\n[BAND_EDGES]\n";
    // This configuration has a stamp of its own. It can equal c only because the metadata row
    // brings the stamp along with the other texts.
    RadioConfig back = default_radio_config();
    ASSERT_TRUE(read_set_text(set_file_text(c), back));
    EXPECT_EQ(back, c);
}

// Reads `body` (rows after a section line) into the factory configuration.
RadioConfig read_rows(const std::string &text) {
    RadioConfig c = factory();
    // EXPECT is used because an ASSERT returns without a value, which doesn't compile in a
    // function that returns one. The error text is evaluated only when the check fails, when there
    // is an error to read.
    auto st = read_set_text(text, c);
    EXPECT_TRUE(st) << st.error().text;
    return c;
}

// A table of small imports, one rule to a case. Each starts from fresh factory values, and the
// whole result is compared, so a case also proves that nothing else changed.
TEST(SetFileReader, RowRules) {
    struct Case {
        const char *what;
        std::string text;
        // Makes the changes the import should cause. An empty body means the text must leave the
        // factory configuration as it was.
        std::function<void(RadioConfig &)> expect; // applied to the factory configuration
    };
    // The section rows are positional, so a case has to give all the cells of its section even
    // when it tests one of them. Slot, band and edge numbers outside their range select no record,
    // and the row is passed over without an error.
    const Case cases[] = {
        {"rows before the first section are ignored", "1,\"x\",0,1,1,0,0,0,0,885,885,0\n[CW_MEMORIES]\n",
         [](RadioConfig &) {}},
        {"section in lower case selects nothing", "[CW_MEMORIES]\n[memories]\n1,\"x\",0,1,1,0,0,0,0,885,885,0\n",
         [](RadioConfig &) {}},
        {"unknown section until the next valid one",
         "[FOO]\n1,\"x\",0,1,1,0,0,0,0,885,885,0\n[CW_MEMORIES]\n2,\"n\",\"t\"\n",
         [](RadioConfig &c) {
             // The row under [FOO] is dropped, although it would be valid under [MEMORIES].
             // Reading starts again at the next known section.
             c.cw_messages[1] = {2, "n", "t"};
         }},
        {"a '[' line without ']' is a row of the section", "[CW_MEMORIES]\n[3,\"n\",\"t\"\n", [](RadioConfig &) {}},
        {"memory channel 150 and CW slot 9 change nothing",
         "[MEMORIES]\n150,\"x\",1,1,1,0,0,0,0,885,885,0\n[CW_MEMORIES]\n9,\"n\",\"t\"\n", [](RadioConfig &) {}},
        {"scope edge index 4 and stack index 0 change nothing",
         "[SCOPE_FIXED_EDGES]\n1,4,1,2\n[BAND_STACKING_REGISTERS]\n1,0,1,1,1,1,1,885,885\n", [](RadioConfig &) {}},
        {"empty frequency keeps the channel's", "[MEMORIES]\n7,\"a\",,1,1,0,0,0,0,885,885,0\n",
         [](RadioConfig &c) { c.memory_channels[6].Name = "a"; }},
        {"frequency 0 empties the channel", "[MEMORIES]\n7,\"\",0,1,1,0,0,0,0,885,885,0\n",
         [](RadioConfig &c) {
             // IsEmpty has no cell of its own and follows from the frequency. An explicit 0
             // empties the channel, whereas the blank frequency cell of the case before keeps the
             // frequency held.
             c.memory_channels[6].FrequencyHz = 0;
             c.memory_channels[6].IsEmpty = 1;
         }},
        {"out-of-range mode kept, filter and tone mode; duplex stored as read",
         "[MEMORIES]\n8,\"\",+7000000,9,7,3,7,-5,5,abc,,1\n",
         [](RadioConfig &c) {
             // The cells in order: +7000000 is accepted with its sign, mode 9 keeps the mode held,
             // filter 7 gives 1, data 3 gives 1, duplex 7 is stored as read, offset -5 gives 0,
             // tone mode 5 gives 0, and the unreadable tones leave 885 in both fields. The last 1
             // sets Skip.
             MemoryChannel &m = c.memory_channels[7];
             m.FrequencyHz = 7000000;
             m.Filter = 1;
             m.DataMode = 1;
             m.Duplex = 7;
             m.OffsetHz = 0;
             m.ToneMode = 0;
             m.Skip = 1;
         }},
        {"a short row is ignored, extra cells are not read",
         "[MEMORIES]\n9,\"x\",1\n10,\"y\",1,1,1,0,0,0,0,885,885,0,extra,more\n",
         [](RadioConfig &c) {
             // Channel 9 has three cells of twelve and is dropped whole, including the name and
             // frequency that could be read. Channel 10 has two cells too many, which changes
             // nothing for the first twelve.
             c.memory_channels[9].Name = "y";
             c.memory_channels[9].FrequencyHz = 1;
         }},
        {"header rows are never applied",
         "[METADATA]\nCallsign,ProfileName,Notes,LastSaved\n[MEMORIES]\nChannel,Name,1,1,1,1,1,1,1,1,1,1\n"
         "[RTTY_DECODER_SETTINGS]\nMarkHz,ShiftHz,a,b,c,d,e,f,g\n",
         [](RadioConfig &) {}},
        {"advanced values: fits, does not fit, letters, lower-case key",
         "[ADVANCED_SETTINGS]\nBeep_Level,200\nRF_Power,300\nMic_Gain,abc\nbeep_level,7\nSSB_RX_Bass,-6\n"
         "Split_Offset_Hz,-2147483648\nVOX_Delay_ms,65536\n",
         [](RadioConfig &c) {
             // Each value is tested against the range of its key's type: 200 fits an unsigned byte
             // and 300 doesn't, -2147483648 is the smallest 32-bit value and still fits, and 65536
             // is one more than VOX_Delay_ms can hold. beep_level selects nothing, so it doesn't
             // undo the 200.
             c.advanced_settings.Beep_Level = 200;
             c.advanced_settings.SSB_RX_Bass = -6;
             c.advanced_settings.Split_Offset_Hz = -2147483648;
         }},
        {"advanced flags: nonzero is on, unparsable is the factory value",
         "[ADVANCED_SETTINGS]\nCIV_Transceive,x\nQuick_Split,0\nMonitor_On,7\nVOX_On,\nNR_On,-1\n",
         [](RadioConfig &c) {
             // 7 is stored as 1, so a flag never holds another number. The letter x, the empty
             // cell and -1 all leave factory values: CIV_Transceive stays 1, and NR_On stays 0
             // because a negative number doesn't count as on.
             c.advanced_settings.Quick_Split = 0;
             c.advanced_settings.Monitor_On = 1;
         }},
        {"key assignments: a first cell that is no number is applied", "[KEY_ASSIGNMENTS]\nx,14,9,2,0,7,0\n",
         [](RadioConfig &c) { c.key_assignments = {0, 0, 9, 0, 0, 0, 0}; }},
        {"DSP: AM shape ignored, widths changed; unknown bank ignored",
         "[DSP_FILTERS]\nAM,1,8000,,4000\nssb,1,1,1,1\nCW,2,100,200,300\n",
         [](RadioConfig &c) {
             // The empty middle width becomes 2400, a fixed fallback, and not the 6000 the AM bank
             // held. Shape 2 on the CW row gives 0, while the lower-case bank name matches nothing
             // and leaves SSB alone.
             c.dsp_filters.AM = {8000, 2400, 4000, 1};
             c.dsp_filters.CW = {100, 200, 300, 0};
         }},
        {"RTTY decoder fallbacks", "[RTTY_DECODER_SETTINGS]\nx,,1,0,x,0,3,0,2\n",
         [](RadioConfig &c) { c.rtty_decoder = {2125, 170, 1, 0, 1, 0, 0, 0, 0}; }},
        {"RTTY decoder time stamp that does not parse is UTC", "[RTTY_DECODER_SETTINGS]\n1615,200,0,1,1,1,zz,0,1\n",
         [](RadioConfig &c) { c.rtty_decoder = {1615, 200, 0, 1, 1, 1, 2, 0, 1}; }},
        {"SD recorder", "[SD_RECORDER_SETTINGS]\n3,0,,2,0,1,1\n",
         [](RadioConfig &c) { c.sd_recorder = {0, 0, 1, 1, 0, 1, 1}; }},
        {"presets: fallbacks", "[PRESETS_DATA]\n2,\"P\",5,,x,,0\n",
         [](RadioConfig &c) { c.data_presets[1] = {2, "P", 2, 50, 3000, 1, 0}; }},
        {"band edge and scope edge", "[BAND_EDGES]\n30,0,\"d\",x,5\n[SCOPE_FIXED_EDGES]\n13,1,,9\n",
         [](RadioConfig &c) {
             // An unreadable or empty limit becomes 0 here, whether the record held something or
             // not. Memory channels and stack registers differ in this, as they keep their
             // frequency in that case.
             c.band_edges[29] = {30, 0, "d", 0, 5};
             c.scope_bands[12].Edges[0] = {0, 9};
         }},
        {"band stack register: bad frequency and mode kept, fallbacks", "[BAND_STACKING_REGISTERS]\n2,3,x,8,0,2,1,,\n",
         [](RadioConfig &c) {
             // Row 2,3 is the third register of band 2. Its frequency x and mode 8 leave the
             // 3700000 and mode 0 it had, while filter and tone mode are taken from the row. The
             // two empty tone cells give 885, which is also the factory value.
             StackRegister &r = c.band_stacks[1].Registers[2];
             r.Filter = 2;
             r.ToneMode = 1;
         }},
        {"a repeated section overwrites earlier rows", "[VOICE_MEMORIES]\n1,\"a\"\n[VOICE_MEMORIES]\n1,\"b\"\n",
         [](RadioConfig &c) { c.voice_messages[0].Title = "b"; }},
        {"CR LF line ends and blanks around the row", "[CW_MEMORIES]\r\n  5,\"n\",\"t\"  \r\n",
         [](RadioConfig &c) {
             // The CR before the line end and the blanks outside the quotes are removed, so
             // neither the section name nor the last cell picks them up.
             c.cw_messages[4] = {5, "n", "t"};
         }},
        {"unquoted cells are taken as they are", "[CW_MEMORIES]\n6,a b,c\"d\n",
         [](RadioConfig &c) {
             // A quote opens a quoted cell only at the start of the cell. Later in an unquoted
             // cell it is an ordinary character.
             c.cw_messages[5] = {6, "a b", "c\"d"};
         }},
        {"text after a closing quote stays in the cell", "[CW_MEMORIES]\n7,\"a\"b,\"c\"\n",
         [](RadioConfig &c) {
             // The closing quote is dropped and the b after it is added to the cell, up to the
             // next comma.
             c.cw_messages[6] = {7, "ab", "c"};
         }},
        {"a quote that never closes takes the rest of its line only",
         "[RTTY_MEMORIES]\n1,\"abc, d\n2,\"r\"\n[VOICE_MEMORIES]\n3,\"open\n[CW_MEMORIES]\n4,\"n\",\"t\"\n5,\"x",
         [](RadioConfig &c) {
             // The comma after abc is text, because the open quote covers it up to the line end.
             // The next line is then read as a normal row, so one lost quote can't swallow the
             // rest of the file. The final 5,"x gives two cells where a CW row needs three and
             // changes nothing.
             c.rtty_messages[0].Text = "abc, d";
             c.rtty_messages[1].Text = "r";
             c.voice_messages[2].Title = "open";
             c.cw_messages[3] = {4, "n", "t"};
         }},
    };
    for (const Case &c : cases) {
        RadioConfig got = read_rows(c.text);
        RadioConfig want = factory();
        c.expect(want);
        EXPECT_EQ(got, want) << c.what;
    }
    // An unparsable set-mode value gives the factory value, not the one held.
    RadioConfig held = factory();
    // 77 differs from the factory 50, which the table above can't show: its cases start from
    // factory values, where keeping and resetting look the same.
    held.advanced_settings.Mic_Gain = 77;
    ASSERT_TRUE(read_set_text("[ADVANCED_SETTINGS]\nMic_Gain,abc\n", held));
    EXPECT_EQ(held.advanced_settings.Mic_Gain, 50);
}

// A text in which no section is found imports nothing, as an error.
TEST(SetFileReader, NoSectionFoundIsAnErrorThatChangesNothing) {
    // The whole text becomes a single line when its LF characters are replaced by CR. That line
    // starts with the # of the header, so none of the section names in it is found.
    std::string cr_only = set_file_text(factory());
    std::replace(cr_only.begin(), cr_only.end(), '\n', '\r');
    struct Case {
        const char *what;
        std::string text;
        // Whether the error has to mention line ends made of CR alone. The other texts must not
        // get that hint.
        bool cr_hint;
    };
    const Case cases[] = {
        {"empty file", "", false},
        {"comments only", "# a\n   # b\n\n", false},
        {"rows without a section", "1,\"x\",0,1,1,0,0,0,0,885,885,0\n", false},
        {"section names in lower case", "[memories]\n1,\"x\",0,1,1,0,0,0,0,885,885,0\n", false},
        {"another program's CSV", "Canal;Nom;Fréquence\n1;Balise;14100000\n", false},
        {"lines ending in CR alone", cr_only, true},
    };
    for (const Case &c : cases) {
        RadioConfig config = factory();
        // A value that differs from the factory one, so that a reset to defaults would be noticed
        // as well as a partial import.
        config.cw_messages[0].Text = "avant";
        const RadioConfig before = config;
        ImportNotes notes;
        // A marker that must still be there after the failure, since the notes change only with an
        // import that succeeds.
        notes.missing = {"kept"};
        auto st = read_set_text(c.text, config, &notes);
        ASSERT_FALSE(st) << c.what;
        // rfind with position 0 tests whether the message starts with this text, leaving the rest
        // of the wording free.
        EXPECT_EQ(st.error().text.rfind("aucune des 14 sections de configuration n'a été trouvée", 0), 0u)
            << c.what << ": " << st.error().text;
        EXPECT_EQ(st.error().text.find("CR seules") != std::string::npos, c.cr_hint) << c.what;
        EXPECT_EQ(config, before) << c.what;
        EXPECT_EQ(notes.missing, std::vector<std::string>{"kept"}) << c.what;
    }
}

// A file cut short imports what it holds and names the sections it lacks.
TEST(SetFileReader, MissingSectionsAreNamedAndLeftAsTheyWere) {
    // The edited fixture is used so that the imported sections can be told apart from the factory
    // values they replace.
    RadioConfig edited = factory();
    ASSERT_TRUE(read_set_text(fixture("edited.set"), edited));
    const std::string whole = set_file_text(edited);
    // Cuts just before the fourth section, which leaves metadata, memories and band edges and
    // makes the other eleven missing.
    const std::string half = whole.substr(0, whole.find("[CW_MEMORIES]"));

    RadioConfig config = factory();
    ImportNotes notes;
    ASSERT_TRUE(read_set_text(half, config, &notes));
    EXPECT_EQ(notes.missing, (std::vector<std::string>{
                                 "[CW_MEMORIES]", "[RTTY_MEMORIES]", "[VOICE_MEMORIES]", "[SCOPE_FIXED_EDGES]",
                                 "[PRESETS_DATA]", "[DSP_FILTERS]", "[ADVANCED_SETTINGS]", "[BAND_STACKING_REGISTERS]",
                                 "[RTTY_DECODER_SETTINGS]", "[KEY_ASSIGNMENTS]", "[SD_RECORDER_SETTINGS]"}));
    EXPECT_EQ(config.metadata, edited.metadata);
    EXPECT_EQ(config.memory_channels, edited.memory_channels);
    EXPECT_EQ(config.band_edges, edited.band_edges);
    // Factory values with the three sections that were present. Equality with this shows that the
    // eleven missing ones were left alone.
    RadioConfig rest = factory();
    rest.metadata = edited.metadata;
    rest.memory_channels = edited.memory_channels;
    rest.band_edges = edited.band_edges;
    EXPECT_EQ(config, rest);

    // The marker has to disappear: a successful import replaces the notes of an earlier one and
    // doesn't add to them.
    notes.missing = {"kept"};
    ASSERT_TRUE(read_set_text(whole, config, &notes));
    EXPECT_TRUE(notes.missing.empty());
}

// The frequencies the rows give that the radio cannot take, each named by
// section, row and role; values the radio takes, free band edge slots, empty
// channels and records no row touched are not.
TEST(SetFileReader, OutOfRangeFrequenciesOfTheRowsAreNamed) {
    RadioConfig config = factory();
    // Channel 30 is out of range but has no row in the text, so it must not be named below.
    config.memory_channels[29].FrequencyHz = 90'000'000; // held before, no row for it
    ImportNotes notes;
    // Each section mixes values to be named with values to be passed over. Channel 10 comes twice,
    // first with 80 MHz and then corrected to 7 MHz, and isn't named: what counts is the record as
    // it stands after the last row.
    ASSERT_TRUE(read_set_text("[MEMORIES]\n"
                              "5,\"50 GHz\",50000000000,1,1,0,0,0,0,885,885,0\n"
                              "6,\"ok\",14074000,1,1,0,0,0,0,885,885,0\n"
                              "7,\"TX haut\",29620000,5,1,0,2,50000000,0,885,885,0\n"
                              "8,\"deux\",80000000,5,1,0,1,600000,0,885,885,0\n"
                              "9,\"vide\",0,1,1,0,0,0,0,885,885,0\n"
                              "10,\"corrigé\",80000000,1,1,0,0,0,0,885,885,0\n"
                              "10,\"corrigé\",7000000,1,1,0,0,0,0,885,885,0\n"
                              "[BAND_EDGES]\n"
                              "3,1,\"bas\",29999,7200000\n"
                              "4,1,\"haut\",7000000,74800001\n"
                              "6,0,\"libre\",0,0\n"
                              "7,1,\"moitié\",0,7200000\n"
                              "[SCOPE_FIXED_EDGES]\n"
                              "2,1,500000,50000000000\n"
                              "2,2,x,y\n"
                              "2,3,1800000,2000000\n"
                              "3,3,1800000,80000000\n" // the last edge of a band
                              "[BAND_STACKING_REGISTERS]\n"
                              "1,2,7074000000,1,0,1,0,885,885\n"
                              "3,3,0,1,0,1,0,885,885\n"
                              "4,1,7074000,1,0,1,0,885,885\n",
                              config, &notes));
    using R = FrequencyRole;
    // The transmit frequency is derived from duplex and offset. Channel 7 has duplex 2, so
    // 29620000 + 50000000 gives 79620000. Channel 8 has duplex 1, so 80000000 - 600000 gives
    // 79400000, and both of its frequencies are named. A band edge with both limits 0 is a free
    // slot, but one with a single 0 is named. The unreadable scope limits x and y are named as the
    // 0 they were stored as.
    const std::vector<StrayRow> want{
        {"[MEMORIES]", "Canal 05", {R::Rx, 50'000'000'000}},
        {"[MEMORIES]", "Canal 07", {R::Tx, 79'620'000}},
        {"[MEMORIES]", "Canal 08", {R::Rx, 80'000'000}},
        {"[MEMORIES]", "Canal 08", {R::Tx, 79'400'000}},
        {"[BAND_EDGES]", "Slot 03", {R::Lower, 29'999}},
        {"[BAND_EDGES]", "Slot 04", {R::Upper, 74'800'001}},
        {"[BAND_EDGES]", "Slot 07", {R::Lower, 0}},
        {"[SCOPE_FIXED_EDGES]", "Bande 2 Edge 1", {R::Upper, 50'000'000'000}},
        {"[SCOPE_FIXED_EDGES]", "Bande 2 Edge 2", {R::Lower, 0}},
        {"[SCOPE_FIXED_EDGES]", "Bande 2 Edge 2", {R::Upper, 0}},
        {"[SCOPE_FIXED_EDGES]", "Bande 3 Edge 3", {R::Upper, 80'000'000}},
        {"[BAND_STACKING_REGISTERS]", "Bande 1 Pile 2", {R::Single, 7'074'000'000}},
        {"[BAND_STACKING_REGISTERS]", "Bande 3 Pile 3", {R::Single, 0}},
    };
    EXPECT_EQ(notes.strays, want);
    EXPECT_EQ(config.memory_channels[4].FrequencyHz, 50'000'000'000u); // held and shown, never sent

    // A damaged file leaves the notes as they were, as it leaves the records.
    ImportNotes kept = notes;
    // The byte 0xFF can't occur in UTF-8, so the import fails although the section is known and
    // the row is complete.
    EXPECT_FALSE(read_set_text("[MEMORIES]\n1,\"\xff\",0,1,1,0,0,0,0,885,885,0\n", config, &notes));
    EXPECT_EQ(notes.strays, kept.strays);
}

// Rows with fewer cells than their section's rows carry are left out and
// named by section and line, a row over several lines by its first; header
// rows cut short and rows with more cells are not.
TEST(SetFileReader, RowsWithTooFewCellsAreNamed) {
    RadioConfig config = factory();
    // A copy to compare the skipped rows' records with afterwards.
    const RadioConfig before = config;
    ImportNotes notes;
    // The numbers at the right are the line numbers the notes should give. They count physical
    // lines, including comments, blank lines and the second half of the row that spans 6 and 7, so
    // inserting a line here moves the expected values below.
    ASSERT_TRUE(read_set_text("# IC-7300\n"                                       // 1
                              "[MEMORIES]\n"                                      // 2
                              "Channel,Name\n"                                    // 3
                              "5,\"onze\",7074000,1,1,0,0,0,0,885,885\n"          // 4
                              "6,\"ok\",14074000,1,1,0,0,0,0,885,885,0,en trop\n" // 5
                              "7,\"deux\nlignes\",7100000,1,1,0,0,0,0,885,885\n"  // 6, 7
                              "[BAND_STACKING_REGISTERS]\n"                       // 8
                              "1,1,1900000,1,0,1,0,885\n"                         // 9
                              "\n"                                                // 10
                              "[ADVANCED_SETTINGS]\n"                             // 11
                              "VOX_On\n"                                          // 12
                              "[RTTY_DECODER_SETTINGS]\n"                         // 13
                              "2125,170\n",                                       // 14
                              config, &notes));
    EXPECT_EQ(notes.skipped, (std::vector<SkippedRow>{{"[MEMORIES]", 4, 11, 12},
                                                      {"[MEMORIES]", 6, 11, 12},
                                                      {"[BAND_STACKING_REGISTERS]", 9, 8, 9},
                                                      {"[ADVANCED_SETTINGS]", 12, 1, 2},
                                                      {"[RTTY_DECODER_SETTINGS]", 14, 2, 9}}));
    // A short row is left out as a whole, so not even its leading cells, which could be read,
    // reach the record.
    EXPECT_EQ(config.memory_channels[4], before.memory_channels[4]);
    EXPECT_EQ(config.memory_channels[6], before.memory_channels[6]);
    EXPECT_EQ(config.memory_channels[5].Name, "ok");
    EXPECT_EQ(config.band_stacks[0], before.band_stacks[0]);
    EXPECT_EQ(config.advanced_settings, before.advanced_settings);
    EXPECT_EQ(config.rtty_decoder, before.rtty_decoder);

    // A file as written has none.
    ASSERT_TRUE(read_set_text(set_file_text(factory()), config, &notes));
    // The notes of the previous call are gone, because each successful import starts them afresh.
    EXPECT_TRUE(notes.skipped.empty());
}

// A mode cell that names none of the eight modes changes no mode: the record
// keeps the one it had, takes the row's other cells, and the cell is named
// once with its row; a file as written has none.
TEST(SetFileReader, AModeThatIsNoneOfTheEightIsKeptAndNamed) {
    RadioConfig config = factory();
    // The factory mode is 1, so holding 3 tells a kept mode from one reset to the default.
    for (MemoryChannel &m : config.memory_channels)
        m.Mode = 3; // CW, from the radio
    config.band_stacks[0].Registers[1].Mode = 0;
    ImportNotes notes;
    // The modes tried include both sides of the limit: 7 is the last valid index and 8 the first
    // that isn't. An empty cell and the letters FM are treated like a number out of range.
    ASSERT_TRUE(read_set_text("[MEMORIES]\n"                                   // 1
                              "5,\"huit\",7074000,8,2,1,0,0,0,885,885,0\n"     // 2
                              "6,\"neuf\",7075000,9,1,0,0,0,0,885,885,0\n"     // 3
                              "7,\"vide\",7076000,,1,0,0,0,0,885,885,0\n"      // 4
                              "8,\"lettres\",7077000,FM,1,0,0,0,0,885,885,0\n" // 5
                              "9,\"RTTY-R\",7078000,7,1,0,0,0,0,885,885,0\n"   // 6
                              "[BAND_STACKING_REGISTERS]\n"                    // 7
                              "1,2,1850000,12,1,3,0,885,885\n",                // 8
                              config, &notes));
    // Each note holds section, line, record label, the cell exactly as read and the mode that was
    // kept. The letters FM aren't taken as a mode name. The register's note ends in 0 because that
    // is the mode it held before the import.
    EXPECT_EQ(notes.modes, (std::vector<ModeCellNote>{{"[MEMORIES]", 2, "Canal 05", "8", 3},
                                                      {"[MEMORIES]", 3, "Canal 06", "9", 3},
                                                      {"[MEMORIES]", 4, "Canal 07", "", 3},
                                                      {"[MEMORIES]", 5, "Canal 08", "FM", 3},
                                                      {"[BAND_STACKING_REGISTERS]", 8, "Bande 1 Pile 2", "12", 0}}));
    // Shows on one rejected cell that the rest of its row is still applied, unlike a row that is
    // too short.
    const MemoryChannel &m = config.memory_channels[4];
    EXPECT_EQ(m.Mode, 3);
    EXPECT_EQ(m.Name, "huit");
    EXPECT_EQ(m.FrequencyHz, 7074000u);
    EXPECT_EQ(m.Filter, 2);
    EXPECT_EQ(m.DataMode, 1);
    for (size_t i : {5, 6, 7})
        EXPECT_EQ(config.memory_channels[i].Mode, 3) << i;
    EXPECT_EQ(config.memory_channels[8].Mode, 7);
    const StackRegister &r = config.band_stacks[0].Registers[1];
    EXPECT_EQ(r.Mode, 0);
    EXPECT_EQ(r.FrequencyHz, 1850000u);
    EXPECT_EQ(r.Filter, 3);
    // What goes to the radio for the channel is the mode it kept.
    EXPECT_EQ(build_memory_frame(0x94, m).value()[14], civ_mode_code(3)); // after 1A 00, the channel, select, frequency

    ASSERT_TRUE(read_set_text(set_file_text(factory()), config, &notes));
    EXPECT_TRUE(notes.modes.empty());
}

// A byte-order mark some editors put at the start of the file hides no line,
// whatever follows it.
TEST(SetFileReader, AByteOrderMarkAtTheStartIsPassedOver) {
    // The three bytes that encode U+FEFF in UTF-8.
    const std::string bom = "\xEF\xBB\xBF";
    // The mark is followed by the section itself, then by a comment and then by a blank line. If
    // it stayed in place, it would stop the first from being recognised as a section and the
    // second as a comment.
    for (const std::string &head : {std::string(), std::string("# commentaire\n"), std::string("\n")}) {
        SCOPED_TRACE(head);
        RadioConfig config = factory();
        ImportNotes notes;
        ASSERT_TRUE(read_set_text(bom + head + "[CW_MEMORIES]\n1,\"M1\",\"CQ BOM\"\n", config, &notes));
        EXPECT_EQ(config.cw_messages[0].Text, "CQ BOM");
        // The other thirteen sections really are missing from this text, so the check looks for
        // this one name and not for an empty list.
        EXPECT_EQ(std::count(notes.missing.begin(), notes.missing.end(), "[CW_MEMORIES]"), 0);
        EXPECT_TRUE(notes.skipped.empty());
    }
    // Only at the start: elsewhere it belongs to the text.
    RadioConfig config = factory();
    ASSERT_TRUE(read_set_text("[CW_MEMORIES]\n1,\"M1\",\"" + bom + "X\"\n", config));
    EXPECT_EQ(config.cw_messages[0].Text, bom + "X");
}

// Keyer texts that would not reach the radio as written are named, each
// once with its slot: longer than the 70 characters it takes (an accented
// letter counting one), characters its charset folds or sends as blanks.
// They stay whole in the records, as shown until edited.
TEST(SetFileReader, KeyerTextsTheRadioWouldChangeAreNamed) {
    // 70 characters in 140 bytes, which tells a limit counted in characters from one counted in
    // bytes.
    std::string accented;
    for (int i = 0; i < 70; ++i)
        accented += "é"; // 140 bytes, 70 characters: taken whole, folded
    RadioConfig config = factory();
    ImportNotes notes;
    // The lengths sit on and just past the limit: 70 characters in RTTY slot 2 fit and must not be
    // named, while 71 in CW slot 5 must be. CW slot 6 adds two accented letters to 69 plain ones,
    // so the limit falls between them.
    ASSERT_TRUE(read_set_text("[CW_MEMORIES]\n"
                              "3,\"M3\",\"" +
                                  std::string(107, 'K') +
                                  "\"\n"
                                  "4,\"M4\",\"" +
                                  accented +
                                  "\"\n"
                                  "5,\"M5\",\"" +
                                  std::string(71, 'K') +
                                  "\"\n"
                                  "6,\"M6\",\"" +
                                  std::string(69, 'K') + "ñé" +
                                  "\"\n"
                                  "[RTTY_MEMORIES]\n"
                                  "2,\"" +
                                  std::string(70, 'R') +
                                  "\"\n"
                                  "3,\"Señor € ß\tñ Noël\"\n"
                                  "5,\"" +
                                  std::string(98, 'R') + "\"\n",
                              config, &notes));
    // One note per slot joins its reasons. CW M6 mentions ñ, its 70th character, but not é, which
    // is the 71st and is cut off before folding matters. RTTY RT3 contains ñ twice and names it
    // once, and its tab is given as U+0009 because it has no visible form.
    EXPECT_EQ(notes.keyer_texts, (std::vector<KeyerTextNote>{
                                     {"CW M3", "107 caractères, seuls les 70 premiers partent"},
                                     {"CW M4", "« é » → « e »"},
                                     {"CW M5", "71 caractères, seuls les 70 premiers partent"},
                                     {"CW M6", "71 caractères, seuls les 70 premiers partent, « ñ » → blanc"},
                                     {"RTTY RT3", "« ñ » « € » « ß » U+0009 → blanc, « ë » → « e »"},
                                     {"RTTY RT5", "98 caractères, seuls les 70 premiers partent"},
                                 }));
    // The import doesn't shorten or fold anything. The notes tell what will change on the way to
    // the radio, and the record keeps all 107 characters.
    EXPECT_EQ(config.cw_messages[2].Text, std::string(107, 'K'));
    EXPECT_EQ(config.rtty_messages[2].Text, "Señor € ß\tñ Noël");
    // A text held before, and not in the file, is not the file's.
    config.cw_messages[0].Text = std::string(90, 'Z') + "ñ";
    ASSERT_TRUE(read_set_text("[RTTY_MEMORIES]\n1,\"court\"\n", config, &notes));
    EXPECT_TRUE(notes.keyer_texts.empty());
}

// The first row is valid and comes before the damaged one. It must not be applied either, so the
// text has to be found readable in full before the configuration is touched.
TEST(SetFileReader, DamagedFileLeavesTheConfigurationUntouched) {
    RadioConfig c = factory();
    c.cw_messages[0].Text = "avant";
    const RadioConfig before = c;
    // 0xC3 announces a two-byte character, but 0x28 is a plain bracket and not a continuation
    // byte.
    std::string text = "[CW_MEMORIES]\n1,\"n\",\"changé\"\n[RTTY_MEMORIES]\n2,\"\xC3\x28\"\n";
    auto st = read_set_text(text, c);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text.rfind("Erreur de lecture de ligne : ", 0), 0u) << st.error().text;
    EXPECT_EQ(c, before);

    // Overlong forms and surrogates are not UTF-8 either.
    for (std::string bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "\xE2\x82"}) {
        RadioConfig d = factory();
        // The last sequence is the start of a three-byte character that is cut off: the quote
        // follows where its third byte should be. Each sequence is tried alone, in the name cell
        // of an otherwise valid row.
        EXPECT_FALSE(read_set_text("[CW_MEMORIES]\n1,\"" + bad + "\",\"x\"\n", d));
        EXPECT_EQ(d, factory());
    }
}

// The two failures are told apart by their message: a file that can't be opened, and one that
// opens but can't be read.
TEST(SetFileReader, FileErrors) {
    TempDir dir;
    RadioConfig c = factory();
    auto missing = read_set_file((dir.path() / "absent.set").string(), c);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "Impossible d'ouvrir le fichier CSV : " + std::string(std::strerror(ENOENT)));
    // A folder can be opened for reading on Linux and fails at the first read, so the message is
    // the one for reading and carries the EISDIR text.
    auto folder = read_set_file(dir.path().string(), c);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text, "Erreur de lecture de ligne : " + std::string(std::strerror(EISDIR)));
    EXPECT_EQ(c, factory());
}

// Overwrites an existing file and checks the content, the permissions and the folder around it,
// then reads the file back.
TEST(SetFileExport, WritesReplacesAndReadsBack) {
    TempDir dir;
    const std::string path = (dir.path() / kDefaultSetFileName).string();
    {
        // The block closes the stream, so the old content is on disk before the export replaces
        // it.
        std::ofstream old(path);
        old << "ancien contenu bien plus long que rien\n";
    }
    ::chmod(path.c_str(), 0640);
    RadioConfig c = factory();
    // Line ends, commas and quotes in one text take the quoting through the disk as well.
    c.metadata.Notes = "deux\nlignes, \"citées\"";
    ASSERT_TRUE(write_set_file(path, c));
    EXPECT_EQ(slurp(path), set_file_text(c));
    // Lists the folder to show that the target is its only entry after the export.
    EXPECT_EQ(dir.names(), std::vector<std::string>{kDefaultSetFileName}); // no temporary left
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. The mode set on the old file must survive the export, so
    // a file that was closed to other users stays closed to them.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    RadioConfig back = default_radio_config();
    ASSERT_TRUE(read_set_file(path, back));
    EXPECT_EQ(back, c);
}

// Makes the export fail at two points, when the file is created and while it is being written, and
// checks the messages. After the second the old content must still be in place.
TEST(SetFileExport, FailuresLeaveTheOldFileIntact) {
    TempDir dir;
    const std::string path = (dir.path() / "garde.set").string();
    {
        std::ofstream old(path);
        old << "version précédente\n";
    }
    // A folder that does not exist: nothing can be created.
    auto nowhere = write_set_file((dir.path() / "absent" / "x.set").string(), factory());
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().text, "Impossible de créer le fichier CSV : " + std::string(std::strerror(ENOENT)));

    // The disk fills up half-way: the old file stays, the partial one goes.
    struct rlimit old_limit {};
    // The current limit is saved first, because it applies to the whole test process and has to be
    // put back.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going past the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write fails with EFBIG instead and the exporter can report it.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // 1000 bytes is far less than the factory file with its 101 memory rows, so writing begins and
    // then breaks off. Only the soft limit is lowered, since a process without privileges couldn't
    // raise the hard one again.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto full = write_set_file(path, factory());
    // Limit and handler are restored before the first check on the result, so that a failed
    // assertion can't leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text, "Impossible d'écrire le fichier CSV : " + std::string(std::strerror(EFBIG)));
    // The old content is still complete, and the folder listing after it shows that the partly
    // written file was removed too.
    EXPECT_EQ(slurp(path), "version précédente\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"garde.set"});
}

} // namespace
} // namespace pentrel
