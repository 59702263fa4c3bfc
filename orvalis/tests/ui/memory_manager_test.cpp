// The memory manager and its form: the form's rules and writes as plain
// functions, the list in the harness, and a row click that tunes the
// simulated radio.
#include "../core/sim_radio.hpp"
#include "civsim/civsim.hpp"
#include "database/memories_db.hpp"
#include "gui/app/link_control.hpp"
#include "gui/dialogs/memory_editing.hpp"
#include "tool_fixture.hpp"

#include <algorithm>
#include <functional>

namespace orvalis::test {
namespace {

using namespace std::chrono_literals;

// The text is in MHz and the result in hertz. Either a dot or a comma marks the decimals, so
// "14,074" gives 14074000, but a second separator makes the text invalid. Exponents are read, with
// "1e1" giving 10 MHz, while blanks, units, hexadecimal and the words for infinity give no value
// at all.
TEST(MemoryForm, FrequencyTextGrammar) {
    const struct {
        const char *text;
        std::optional<uint64_t> hz;
    } cases[] = {
        {"14.074", 14074000},
        {"14,074", 14074000},
        {"14.074000", 14074000},
        {"1.001", 1001000},
        {"1.000999", 1000999},
        {"+7", 7000000},
        {"5.", 5000000},
        {".5", 500000},
        {"1e1", 10000000},
        {"1E-3", 1000},
        {"0", 0},
        {"-0", 0},
        {"0.0000005", 1}, // halves away from zero
        {"0.0000004", 0},
        {"1000000", 1000000000000u},
        // Not a frequency: the write button stays disabled.
        {"", std::nullopt},
        {".", std::nullopt},
        {" 14.074", std::nullopt},
        {"14.074 ", std::nullopt},
        {"1.2.3", std::nullopt},
        {"14,074,000", std::nullopt},
        {"1e", std::nullopt},
        {"0x10", std::nullopt},
        {"14 MHz", std::nullopt},
        {"-7.1", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"1e13", std::nullopt}, // beyond what the table holds
    };
    // The quotes in the message make leading and trailing blanks visible when a case fails.
    for (const auto &c : cases)
        EXPECT_EQ(memory_form_hz(c.text), c.hz) << '"' << c.text << '"';
}

// Blanks around a text are allowed, but a text made of blanks alone is not. The no-break space
// U+00A0 and the ideographic space U+3000 count as blanks too, so testing for ASCII spaces would
// not be enough.
TEST(MemoryForm, CategoryAndNameMustHoldMoreThanBlanks) {
    const struct {
        const char *category, *name;
        bool valid;
    } cases[] = {
        {"A", "B", true},    {"  A", "  leading blanks", true}, {"", "B", false},
        {" \t", "B", false}, {"A", "\u00a0\u3000", false},      {"A", "", false},
    };
    for (const auto &c : cases) {
        MemoryForm f;
        f.category = c.category;
        f.name = c.name;
        // The frequency is valid in each case, so only the category and the name decide the
        // outcome.
        f.frequency_mhz = "7.1";
        EXPECT_EQ(memory_form_valid(f), c.valid) << '"' << c.category << "\" \"" << c.name << '"';
    }
}

TEST(MemoryRows, TextsAndTheNearMark) {
    // The whole megahertz are padded to three digits and the hertz cut to three decimals, which
    // keeps the column aligned: 7100000 shows as 007.100.
    EXPECT_EQ(memory_row_frequency(7100000), "007.100 MHz");
    EXPECT_EQ(memory_row_frequency(145500000), "145.500 MHz");
    MemoryEntry m;
    m.mode = Mode::Usb;
    m.filter = 2;
    m.preamp = 1;
    EXPECT_EQ(memory_row_tag(m), "[USB / FIL2 / AMP1]");
    m.is_data = true;
    EXPECT_EQ(memory_row_tag(m), "[USB-D / FIL2 / AMP1]");
    m.filter = 9;
    m.is_data = false;
    m.mode = Mode::Cw;
    EXPECT_EQ(memory_row_tag(m), "[CW / FIL9 / AMP1]") << "a stored number outside 1-3 shows as it is";

    m.frequency = 7100000;
    // The mark reaches 1000 Hz to either side, limits included. For 7100000 this means 7101000 is
    // marked and 7101001 is not.
    for (const auto &[hz, near] : std::vector<std::pair<uint64_t, bool>>{
             {7100000, true}, {7101000, true}, {7099000, true}, {7101001, false}, {7098999, false}})
        EXPECT_EQ(memory_row_near(hz, m), near) << hz;
}

TEST(MemoryRows, GroupsInByteOrder) {
    const auto entry = [](const char *category) {
        MemoryEntry m;
        m.category = category;
        return m;
    };
    // Out of order on purpose: the groups do not rely on the table's order.
    const std::vector<MemoryEntry> list{entry("b"), entry("📻 SWL"), entry("B"), entry("b "), entry("b"), entry("A")};
    std::vector<std::string> names;
    std::vector<std::vector<uint32_t>> rows;
    // A group's rows are indexes into the list passed in, kept in list order. The two "b" entries
    // at 0 and 4 share a group, while "b " with its trailing blank is a category of its own.
    // Capitals sort before small letters, and the emoji comes last because its first UTF-8 byte is
    // above ASCII.
    for (const auto &g : memory_groups(list)) {
        names.push_back(g.category);
        rows.push_back(g.rows);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "b", "b ", "📻 SWL"}));
    EXPECT_EQ(rows, (std::vector<std::vector<uint32_t>>{{5}, {2}, {0, 4}, {3}, {1}}));
    EXPECT_TRUE(memory_groups({}).empty());
}

// The form's writes against memories.db.
class MemoryWrites : public ::testing::Test {
protected:
    // The members are built before this body runs, so the temporary directory is in place when the
    // database is first opened there. With no database yet, loading yields the 23 default memories
    // that the counts below start from.
    MemoryWrites() {
        app.lists.memories = load_memories();
        desk_services().error_line = [this](std::string_view l) { errors.emplace_back(l); };
    }
    // The error callback holds a pointer to this fixture, so it must be taken out before the
    // fixture goes.
    ~MemoryWrites() override { reset_desk_services(); }
    void fill(const char *name, const char *mhz) {
        app.tools.memory_form.name = name;
        app.tools.memory_form.frequency_mhz = mhz;
    }
    // The pointer leads into the app's list. It must be looked up again once the list has been
    // loaded anew.
    const MemoryEntry *find(const std::string &name) {
        for (const auto &m : app.lists.memories)
            if (m.name == name) return &m;
        return nullptr;
    }
    TempCwd cwd;
    App app;
    std::vector<std::string> errors;
};

TEST_F(MemoryWrites, AddThenModifyAndCancel) {
    MemoryForm &f = app.tools.memory_form;
    f.category = "Club";
    f.mode = Mode::Fm;
    f.filter = 2;
    f.preamp = 1;
    f.is_data = true;
    // The name starts with blanks to show that validation does not trim what is stored. The comma
    // is the decimal sign, so 145,6 becomes 145600000 Hz.
    fill("  Relais R2", "145,6");
    ASSERT_TRUE(memory_form_write(app).ok());
    const MemoryEntry *added = find("  Relais R2");
    ASSERT_NE(added, nullptr) << "the name is stored with its blanks";
    EXPECT_EQ(added->category, "Club");
    EXPECT_EQ(added->frequency, 145600000u);
    EXPECT_EQ(added->mode, Mode::Fm);
    EXPECT_TRUE(added->is_data);
    EXPECT_EQ(added->filter, 2);
    EXPECT_EQ(added->preamp, 1);
    // The 23 defaults and the new memory. The list in the app already holds it, without a reload
    // by the test.
    EXPECT_EQ(app.lists.memories.size(), 24u);
    // A successful write empties only the name and the frequency. The category, mode and the other
    // settings stay for entering a series of memories.
    EXPECT_TRUE(f.name.empty());
    EXPECT_TRUE(f.frequency_mhz.empty());
    EXPECT_EQ(f.category, "Club") << "ready for the next memory";
    EXPECT_EQ(f.mode, Mode::Fm);
    EXPECT_FALSE(memory_form_write(app).ok()) << "nothing to write until a name and a frequency are typed";
    EXPECT_EQ(app.lists.memories.size(), 24u);

    // Loading and saving unchanged keeps the frequency to the hertz.
    MemoryEntry odd = *added;
    // This value needs all six decimals. A form that rounded it to 1.001 MHz would write back
    // 1001000 Hz, although nothing had been edited.
    odd.frequency = 1000999;
    ASSERT_TRUE(update_memory(odd).ok());
    // The row was changed behind the app's back, so the list is read again. The earlier pointer
    // must not be used from here on.
    app.lists.memories = load_memories();
    memory_form_load(app, *find("  Relais R2"));
    EXPECT_TRUE(memory_form_modifying(f));
    EXPECT_EQ(f.frequency_mhz, "1.000999");
    ASSERT_TRUE(memory_form_write(app).ok());
    // A successful modification also ends the editing state, so the next write would add a memory
    // instead of changing this one.
    EXPECT_FALSE(memory_form_modifying(f));
    EXPECT_EQ(find("  Relais R2")->frequency, 1000999u);
    EXPECT_EQ(app.lists.memories.size(), 24u) << "a modification adds no row";

    memory_form_load(app, *find("  Relais R2"));
    memory_form_cancel(app);
    EXPECT_FALSE(memory_form_modifying(f));
    EXPECT_TRUE(f.name.empty());
    EXPECT_TRUE(f.frequency_mhz.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(MemoryWrites, AFailedWriteKeepsWhatWasTyped) {
    MemoryForm &f = app.tools.memory_form;
    // The memory loaded into the form is deleted meanwhile.
    memory_form_load(app, app.lists.memories.front());
    // The id is copied out now because the front of the list is another memory after the deletion.
    const int32_t gone = app.lists.memories.front().id;
    memory_delete(app, gone);
    f.name = "renamed";
    // The form still carries the deleted id, so the update has no row to change. That counts as a
    // failure, and the form stays in modification with the typed name.
    EXPECT_FALSE(memory_form_write(app).ok());
    EXPECT_TRUE(memory_form_modifying(f));
    EXPECT_EQ(f.name, "renamed");
    EXPECT_FALSE(f.frequency_mhz.empty());
    // One memory fewer than the 23 defaults: the failed write did not put the deleted one back as
    // a new row.
    EXPECT_EQ(app.lists.memories.size(), 22u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(std::to_string(gone)), std::string::npos) << errors[0];

    // A table that refuses the row.
    memory_form_cancel(app);
    // The trigger refuses inserts only. Cancelling first is what turns the next write into an
    // insert; a form still modifying would run an update and never reach the trigger.
    RawDb().exec("CREATE TRIGGER refuse BEFORE INSERT ON memories BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    fill("kept", "7.1");
    EXPECT_FALSE(memory_form_write(app).ok());
    EXPECT_EQ(f.name, "kept");
    EXPECT_EQ(f.frequency_mhz, "7.1");
    // The errors add up over the test, so the second one belongs to the refused insert.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("refusé"), std::string::npos) << errors[1];
}

TEST_F(MemoryWrites, CaptureTakesTheDesksStateOnly) {
    MemoryForm &f = app.tools.memory_form;
    f.category = "Mine";
    f.name = "typed";
    // An edit in progress has to survive a capture, or the next write would add a second memory
    // instead of updating number 7.
    f.editing_id = 7;
    app.radio.active().frequency = 14074000;
    app.radio.active().mode = Mode::Usb;
    app.radio.active().is_data_mode = true;
    app.radio.active().filter = 3;
    app.radio.preamp = 2;
    memory_form_capture(app);
    // Six decimals are written even when they are zeros, so no hertz of the desk's frequency is
    // lost.
    EXPECT_EQ(f.frequency_mhz, "14.074000");
    EXPECT_EQ(f.mode, Mode::Usb);
    EXPECT_TRUE(f.is_data);
    EXPECT_EQ(f.filter, 3);
    EXPECT_EQ(f.preamp, 2);
    EXPECT_EQ(f.category, "Mine");
    EXPECT_EQ(f.name, "typed");
    EXPECT_EQ(f.editing_id, 7);
}

TEST_F(MemoryWrites, DeletingTheLastMemoryBringsTheDefaultsBack) {
    RawDb().exec("DELETE FROM memories");
    // Only four columns are given; the table fills in the rest, including the id that the deletion
    // below needs.
    RawDb().exec("INSERT INTO memories (category, name, frequency, mode) VALUES ('only', 'one', 1, 'AM')");
    app.lists.memories = load_memories();
    ASSERT_EQ(app.lists.memories.size(), 1u);
    memory_delete(app, app.lists.memories[0].id);
    // Once the table is empty, the default set is put back at once, so the list goes from one
    // memory to 23 and not to none.
    EXPECT_EQ(app.lists.memories.size(), 23u);
    EXPECT_EQ(memory_groups(app.lists.memories).size(), 4u);
}

// The window runs on a real database list, and rows are aimed at by memory name rather than by
// position, so the tests hold when the order of the rows changes.
class MemoryManager : public ToolFixture {
protected:
    MemoryManager() : ToolFixture(show_mem_manager_window, {749, 640}) {
        app.lists.memories = load_memories();
        desk_services().error_line = [](std::string_view) {};
    }
    // A wrong name fails the test here by name. The -1 lets the caller go on with an id that
    // belongs to no memory in the list.
    int32_t id_of(const std::string &name) {
        for (const auto &m : app.lists.memories)
            if (m.name == name) return m.id;
        ADD_FAILURE() << "no memory " << name;
        return -1;
    }
    // The place of a memory's row (or button) by its name.
    std::string row_of(const std::string &probe, const std::string &name) {
        // Rows and buttons are recorded under the database id, not the index in the list, so a
        // name keeps its place after another memory is deleted.
        return probe + "." + std::to_string(id_of(name));
    }
    // Recorded places outlive their frame. Clearing them and drawing one frame leaves just the
    // rows drawn now.
    size_t rows_drawn() {
        rects.clear();
        frame();
        size_t n = 0;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test and leaves out the buttons of the rows.
        for (const auto &[name, r] : rects)
            n += name.rfind("mem.row.", 0) == 0;
        return n;
    }
    void expand_all() { click("mem.expand_all"); }
};

TEST_F(MemoryManager, GroupsOpenAndCloseAndTheOverrideLastsOneFrame) {
    EXPECT_EQ(rows_drawn(), 0u) << "groups start closed";
    expand_all();
    // If the override lasted, it would reopen the groups on each frame and the click on one group
    // below would have no effect.
    EXPECT_FALSE(app.tools.memory_list_expand.has_value()) << "reset at the end of the frame";
    EXPECT_GT(rows_drawn(), 0u);
    // The first group can be closed right after.
    click("mem.group.0");
    frames(2);
    // The count with the first group closed is the baseline. Expanding again must beat it, which
    // shows that the override also reaches groups closed by hand.
    const size_t open_rows = rows_drawn();
    expand_all();
    EXPECT_GT(rows_drawn(), open_rows);
    click("mem.collapse_all");
    EXPECT_EQ(rows_drawn(), 0u);
}

TEST_F(MemoryManager, ARowClickTunesAndItsButtonsDoNot) {
    // Every field of the memory the modify button loads differs from the form's.
    RawDb().exec(
        "UPDATE memories SET mode = 'CW', is_data = 1, filter = 3, preamp = 2 WHERE name = 'RWM Moscou Russie'");
    // The update went straight to the database, so the window's list has to be loaded again to
    // show it.
    app.lists.memories = load_memories();
    link_up();
    expand_all();
    // The first group in byte order is the time signals; CHU at 3.33 MHz leads it.
    click(row_of("mem.row", "CHU Canada (Standard)"));
    EXPECT_EQ(app.radio.active().frequency, 3330000u);
    EXPECT_EQ(app.radio.active().mode, Mode::Am);
    // Reading the sent commands also takes them out, so the later check that nothing was sent sees
    // only what the two buttons caused.
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(cmds[0], RadioCommand::set_frequency(3330000));

    // A copy, not a reference: the comparisons below need the form as it was before the button
    // changed it.
    const MemoryForm before = app.tools.memory_form;
    click(row_of("mem.modify", "RWM Moscou Russie"));
    const MemoryForm &f = app.tools.memory_form;
    EXPECT_EQ(f.category, "⏰ SIGNAUX HORAIRES");
    EXPECT_NE(f.category, before.category);
    EXPECT_EQ(f.name, "RWM Moscou Russie");
    EXPECT_EQ(f.frequency_mhz, "4.996000");
    EXPECT_EQ(f.editing_id, id_of("RWM Moscou Russie"));
    EXPECT_EQ(f.mode, Mode::Cw);
    EXPECT_TRUE(f.is_data);
    EXPECT_EQ(f.filter, 3);
    EXPECT_EQ(f.preamp, 2);
    // These checks guard the test itself. If a field had the same value before the click, a load
    // that forgot it would go unnoticed.
    EXPECT_NE(f.mode, before.mode);
    EXPECT_NE(f.is_data, before.is_data);
    EXPECT_NE(f.filter, before.filter);
    EXPECT_NE(f.preamp, before.preamp);
    EXPECT_EQ(app.radio.active().frequency, 3330000u) << "the modify button applies nothing";

    // This is a different memory from the one in the form, so the deletion does not touch the one
    // being modified.
    click(row_of("mem.delete", "RWM Moscou Russie (DX)"));
    EXPECT_TRUE(sent().empty()) << "nor does the delete button";
    EXPECT_EQ(app.lists.memories.size(), 22u);
    EXPECT_EQ(RawDb().scalar("SELECT COUNT(*) FROM memories WHERE name = 'RWM Moscou Russie (DX)'"), 0);
}

// A row near the tuned frequency is marked; its buttons stay where they are
// on every other row, so a click aimed at one never lands on the row.
TEST_F(MemoryManager, AHighlightedRowsButtonsKeepTheirPlace) {
    link_up();
    expand_all();
    const std::string target = "WWV Colorado USA (Alternatif)"; // 5 MHz, in the first group
    const auto entry = std::find_if(app.lists.memories.begin(), app.lists.memories.end(),
                                    [&](const MemoryEntry &m) { return m.name == target; });
    ASSERT_NE(entry, app.lists.memories.end());
    // The test compares an unmarked row with a marked one, so the row must not be near the tuned
    // frequency at the start.
    ASSERT_FALSE(memory_row_near(app.radio.active().frequency, *entry));
    frames(2);
    const ItemRect plain = rects.at(row_of("mem.delete", target));
    const ItemRect plain_row = rects.at(row_of("mem.row", target));
    // The frequency is set in the state directly and not by a click, so no command is sent that
    // would spoil the check at the end.
    app.radio.active().frequency = 5000000;
    ASSERT_TRUE(memory_row_near(app.radio.active().frequency, *entry)) << "the row is marked";
    frames(2);
    const ItemRect marked = rects.at(row_of("mem.delete", target));
    const ItemRect marked_row = rects.at(row_of("mem.row", target));
    // Places are measured from the row's own corner. The row as a whole may move, but its button
    // must not move within it.
    EXPECT_EQ(marked.min.x - marked_row.min.x, plain.min.x - plain_row.min.x);
    EXPECT_EQ(marked.min.y - marked_row.min.y, plain.min.y - plain_row.min.y);
    EXPECT_EQ(marked.max.x - marked.min.x, plain.max.x - plain.min.x);

    click(row_of("mem.delete", target));
    // The radio is already on the memory's 5 MHz, so the frequency alone could not tell whether
    // the row was applied. The absence of commands can.
    EXPECT_TRUE(sent().empty()) << "the click tuned the radio";
    EXPECT_EQ(app.radio.active().frequency, 5000000u);
    EXPECT_EQ(RawDb().scalar("SELECT COUNT(*) FROM memories WHERE name = 'WWV Colorado USA (Alternatif)'"), 0);
    EXPECT_EQ(app.lists.memories.size(), 22u);
}

// A window is drawn only while something asks for it: after a click, one
// frame past the release, then as long as it asks for a repaint. What the
// last of those frames shows is what the operator aims at, with the pointer
// coming onto the row first. Opening a group brings the list's scroll bar
// for a frame or two.
TEST_F(MemoryManager, ARowsButtonsAreWhereTheWindowShowedThem) {
    link_up();
    const std::string name = "Détresse Marine (Fréq d'appel mondiale)";
    // The id is looked up once at the start, because the delete case removes the memory and a
    // later search by name would fail.
    const int32_t id = id_of(name);
    // Repeats what a window drawn on demand does after a click: it draws until a frame asks for no
    // further repaint, and returns where the modify button was in each frame that showed it.
    const auto shown_after = [&](const std::string &control) {
        click(control);
        std::vector<ItemRect> seen;
        // The limit ends the loop even if the window keeps asking for repaints.
        for (int i = 0; i < 10; ++i) {
            rects.clear();
            (void)h.take_repaints();
            // Older repaint requests were dropped just before, so what is taken after this frame
            // is what this frame asked for.
            frame();
            if (has(row_of("mem.modify", name))) seen.push_back(rects.at(row_of("mem.modify", name)));
            if (h.take_repaints().empty()) break;
        }
        return seen;
    };
    struct Case {
        const char *button;
        std::function<void()> check;
    };
    // The delete case comes last because it removes the row that both cases aim at.
    const Case cases[] = {
        {"mem.modify", [&] { EXPECT_EQ(app.tools.memory_form.name, name); }},
        {"mem.delete",
         [&] { EXPECT_EQ(RawDb().scalar("SELECT COUNT(*) FROM memories WHERE id = " + std::to_string(id)), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        // Closing all groups gives each case the same start. Without it, the click on the group's
        // heading would close it in the second case.
        click("mem.collapse_all");
        const auto seen = shown_after("mem.group.3"); // the emergency group, last in byte order
        ASSERT_FALSE(seen.empty());
        for (const ItemRect &r : seen) {
            EXPECT_EQ(r.min.x, seen.front().min.x) << "the buttons moved while nothing was done";
            EXPECT_EQ(r.min.y, seen.front().min.y);
        }
        // The window stopped drawing on the list as it stays.
        const ItemRect shown = rects.at(row_of("mem.row", name));
        // Five further frames that nobody asked for must change nothing. A difference would mean
        // that the window stopped repainting too early.
        frames(5);
        const ItemRect settled = rects.at(row_of("mem.row", name));
        EXPECT_EQ(shown.max.x, settled.max.x) << "the last frame drawn showed the list before it settled";
        EXPECT_EQ(shown.min.y, settled.min.y);
        // The aim is fixed before the pointer reaches the row. If hovering moved the buttons, the
        // click would land beside the one the operator saw.
        const ImVec2 aim = {rects.at(row_of(c.button, name)).centre()};
        hover(row_of("mem.row", name));
        click_at(aim);
        EXPECT_TRUE(sent().empty()) << "the click applied the memory";
        // 2182 kHz is the frequency of the aimed memory, so the radio would be there if the click
        // had gone to the row.
        EXPECT_NE(app.radio.active().frequency, 2182000u);
        c.check();
    }
}

TEST_F(MemoryManager, TheFormAddsAMemoryThatTheListShowsAtOnce) {
    click("mem.pick.2");
    EXPECT_EQ(app.tools.memory_form.category, "✈️ AVIATION & VOLMET");
    // An edit keeps the emoji of the picked text (the field shows its glyph).
    click("mem.category");
    // The click leaves the cursor somewhere in the text, so End moves it behind the last character
    // before typing. A frame is drawn between press and release so that the window sees the key
    // down.
    h.window().key_down(plat::gui::Key::End);
    frame();
    h.window().key_up(plat::gui::Key::End);
    h.window().type(" HF");
    frame();
    // Clicking elsewhere ends the editing of the field before its text is compared.
    click_at(empty_place);
    EXPECT_EQ(app.tools.memory_form.category, "✈️ AVIATION & VOLMET HF");
    type_into("mem.category", "Satellites");
    type_into("mem.name", "ISS");
    type_into("mem.frequency", "-145.8");
    click("mem.write");
    // The form's grammar gives no value for a minus sign before a number other than zero, so the
    // click on the button writes nothing.
    EXPECT_EQ(app.lists.memories.size(), 23u) << "a negative frequency cannot be written";
    type_into("mem.frequency", "145,8");
    click("mem.write");
    ASSERT_EQ(app.lists.memories.size(), 24u);
    const auto groups = memory_groups(app.lists.memories);
    // The four default categories and the new one. The edited aviation text was never written, so
    // it forms no group.
    ASSERT_EQ(groups.size(), 5u);
    // The letter S sorts before the emoji that start the default categories, which puts the new
    // group first.
    EXPECT_EQ(groups[0].category, "Satellites");
    EXPECT_EQ(app.lists.memories[groups[0].rows[0]].frequency, 145800000u);

    // The existing-categories combo puts a category back.
    app.tools.memory_form.category.clear();
    // With the new category at 0 and the time signals at 1, aviation is entry 2.
    pick("mem.existing", 2);
    EXPECT_EQ(app.tools.memory_form.category, "✈️ AVIATION & VOLMET");
}

TEST_F(MemoryManager, TheExistingCategoriesNeedAMemory) {
    app.lists.memories.clear();
    frames(2);
    EXPECT_FALSE(has("mem.existing"));
    // The fixed category buttons do not depend on the list and stay when it is empty.
    EXPECT_TRUE(has("mem.pick.0"));
    app.lists.memories = load_memories();
    rects.clear();
    frames(2);
    EXPECT_TRUE(has("mem.existing"));
}

TEST_F(MemoryManager, OnlyTheVisibleRowsOfALongListAreBuilt) {
    std::vector<MemoryEntry> many(10000);
    for (size_t i = 0; i < many.size(); ++i) {
        many[i].id = static_cast<int32_t>(i + 1);
        // Two halves of 5000 give two large groups, so opening both would draw thousands of rows
        // if the hidden ones were built as well.
        many[i].category = i < 5000 ? "A" : "B";
        many[i].name = "memory " + std::to_string(i);
        many[i].frequency = 1000000 + i * 5000;
    }
    app.lists.memories = many;
    expand_all();
    const size_t drawn = rows_drawn();
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, 20u) << "the list is 210 points high";
}

class MemoryManagerAgainstCivsim : public MemoryManager {
protected:
    // These tests run the real connection code, so its settings saves and notices are replaced by
    // callbacks that do nothing.
    MemoryManagerAgainstCivsim() {
        auto &s = desk_services();
        s.save_settings = [](const App &) {};
        s.notice = [](std::string_view) {};
    }
    ~MemoryManagerAgainstCivsim() override {
        // This body runs before the simulator and the app are destroyed, so the link is closed
        // while both ends still exist.
        if (app.link.link_open) disconnect_radio(app);
    }
    civsim::Simulator sim;
};

TEST_F(MemoryManagerAgainstCivsim, ARowClickTunesTheRadio) {
    ASSERT_TRUE(start_radio(sim, app));
    ASSERT_TRUE(connect_radio(app, {}));
    // Waits until the app shows the simulator's own frequency. A click made earlier could be
    // overwritten by the first readings from the radio.
    ASSERT_TRUE(pump_link([&] { return app.link.radio_alive && sim.state().freq_a == app.radio.vfos[0].frequency; }));
    click("mem.group.3"); // the emergency group, last in byte order
    click(row_of("mem.row", "Détresse Marine (Fréq d'appel mondiale)"));
    // The commands travel over the link, so the simulator's state is polled until the frequency,
    // the mode and the preamp have all arrived.
    const bool tuned = pump_link([&] {
        const auto s = sim.state();
        return s.freq() == 2182000 && s.mode_a == 1 && s.preamp == 1;
    });
    // A fresh snapshot, used only to tell in the failure message where the radio ended up.
    const auto s = sim.state();
    EXPECT_TRUE(tuned) << "USB with the preamp on 2182 kHz, not " << s.freq() << " mode " << int(s.mode_a) << " preamp "
                       << int(s.preamp);
}

} // namespace
} // namespace orvalis::test
