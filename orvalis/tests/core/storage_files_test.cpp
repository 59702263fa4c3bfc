/*
 * Checks what the desk does with two files in its working directory, the info text and the
 * waterfall history, when they are missing, empty, malformed or cannot be written. The tests work
 * inside a TempCwd, so the relative file names lead into a folder of their own. A test prepares a
 * file and then builds a new App, or calls the history reader or writer directly, and compares the
 * result with the bytes on disk. State passes from one App to the next through these files, so a
 * save must come before the App that is to reload it.
 */
#include "gui/app/app_new.hpp"
#include "gui/app/info_text.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/waterfall_history_file.hpp"
#include "gui/scope/waterfall.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>

namespace orvalis {
namespace {

using test::read_file;
using test::TempCwd;
using test::write_file;

// Each call builds a new App, which reads the working directory again, so a file written just
// before the call takes effect.
App quiet_app() {
    return test::built_app();
}

// The bytes count up from first and wrap at 256, so a byte tells its offset: with first 0, offset
// 475 holds 475 - 256 = 219.
std::string row_bytes(size_t n, uint8_t first) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(first + i);
    return s;
}

TEST(InfoText, CreatedWhenMissingAndOtherwiseLeftAlone) {
    TempCwd cwd;
    const std::string builtin = kBuiltinInfoText;
    // These three checks pin the built-in text itself, as the comparisons below use the same
    // constant on both sides.
    EXPECT_EQ(std::count(builtin.begin(), builtin.end(), '\n'), 10);
    EXPECT_TRUE(builtin.ends_with("format CSV.\n"));
    EXPECT_TRUE(builtin.find("\n              ORVALIS - MINI WIKI (MULTI-POSTES)\n") != std::string::npos);

    EXPECT_EQ(quiet_app().lists.info_text, builtin);
    EXPECT_EQ(read_file("info.txt"), builtin);

    write_file("info.txt", "Mes notes\n");
    EXPECT_EQ(quiet_app().lists.info_text, "Mes notes\n");

    // An empty file counts as the user's text, not as a missing one, and is not filled again.
    write_file("info.txt", "");
    EXPECT_EQ(quiet_app().lists.info_text, "");
    EXPECT_EQ(read_file("info.txt"), "");

    // 0xE9 followed by a plain letter is not valid UTF-8, so the App shows the built-in text
    // instead.
    const std::string latin1 = "R\xE9glages \xE0 faire\n";
    write_file("info.txt", latin1);
    EXPECT_EQ(quiet_app().lists.info_text, builtin);
    EXPECT_EQ(read_file("info.txt"), latin1) << "an unreadable file is never overwritten";
}

TEST(WaterfallHistoryFile, CutsRowsByTheCurrentWidth) {
    TempCwd cwd;
    EXPECT_FALSE(read_waterfall_history(475).has_value()) << "no file";
    struct Case {
        size_t bytes, width, rows;
    };
    // 1000 bytes at width 475 give two rows and drop 50. Both 300 bytes and an empty file give an
    // empty list, which differs from the missing result of an absent file.
    for (const auto &c : std::vector<Case>{{950, 475, 2}, {1000, 475, 2}, {300, 475, 0}, {950, 400, 2}, {0, 10, 0}}) {
        write_file(kWaterfallHistoryFile, row_bytes(c.bytes, 0));
        const auto rows = read_waterfall_history(c.width);
        ASSERT_TRUE(rows.has_value());
        ASSERT_EQ(rows->size(), c.rows) << c.bytes << "/" << c.width;
        for (size_t r = 0; r < rows->size(); ++r) {
            ASSERT_EQ((*rows)[r].size(), c.width);
            EXPECT_EQ((*rows)[r][0], static_cast<uint8_t>(r * c.width)) << "rows in file order";
        }
    }
    EXPECT_FALSE(read_waterfall_history(0).has_value()) << "a width of 0 cuts nothing";
}

TEST(WaterfallHistoryFile, SaveAndReloadRestoreThePicture) {
    TempCwd cwd;
    App a = quiet_app();
    a.scope.scope_waterfall_palette = palette::kGrayscale;
    a.scope.scope_waterfall_offset = 0;
    EXPECT_TRUE(a.scope.waterfall_history.empty());
    save_settings(a);
    EXPECT_EQ(read_file(kWaterfallHistoryFile), "") << "an empty history writes an empty file";

    std::vector<uint8_t> older(475, 40), newer(475, 160);
    // The older line goes in first, because each new line is put at the front of the history.
    apply_scope_line(a.scope, older);
    apply_scope_line(a.scope, newer);
    save_settings(a);
    const std::string bytes = read_file(kWaterfallHistoryFile);
    ASSERT_EQ(bytes.size(), 950u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 160) << "newest row first";
    EXPECT_EQ(static_cast<uint8_t>(bytes[475]), 40);
    EXPECT_FALSE(std::filesystem::exists(std::string(kWaterfallHistoryFile) + ".tmp"));

    const App b = quiet_app();
    ASSERT_EQ(b.scope.waterfall_history.size(), 2u);
    EXPECT_EQ(b.scope.waterfall_history[0], newer);
    EXPECT_EQ(b.scope.waterfall_pixels[0], 0xFFFFFFFFu) << "row 0 coloured from the newest line";
    EXPECT_EQ(b.scope.waterfall_pixels[475], palette_color(b.scope, 40));
    EXPECT_EQ(b.scope.waterfall_pixels[2 * 475], 0xFF000000u) << "rows without history are black";
    EXPECT_TRUE(b.scope.waterfall_dirty());

    // Width 600 and a 1,500-byte file: two rows, the last 300 bytes dropped.
    ASSERT_TRUE(save_settings_pairs({{"scope_waterfall_width", "600"}}).ok());
    write_file(kWaterfallHistoryFile, row_bytes(1500, 1));
    EXPECT_EQ(quiet_app().scope.waterfall_history.size(), 2u);
}

// While a file size limit stands, writes past it fail (EFBIG) as on a full
// disk: the first rows go in, the rest do not.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // SIGXFSZ ends the process by default. Ignored, it lets the write return an error that the
        // code under test can handle.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        // Lowering the soft limit alone lets the destructor raise it again without privileges.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
};

TEST(WaterfallHistoryFile, FailedOrShortWriteKeepsTheOldFile) {
    const std::string tmp = std::string(kWaterfallHistoryFile) + ".tmp";
    struct Case {
        const char *what;
        std::function<std::shared_ptr<void>()> fault; // held while the write runs
    };
    const std::vector<Case> cases{
        {"the temporary file cannot be created",
         [&] {
             // A folder stands where the temporary file goes.
             std::filesystem::create_directory(tmp);
             // A shared_ptr built with a deleter runs it even for a null pointer, so the folder
             // goes when the fault is released.
             return std::shared_ptr<void>(nullptr, [&](void *) { std::filesystem::remove(tmp); });
         }},
        {"the disk fills up after the first rows", [] { return std::make_shared<FileSizeLimit>(1'000); }},
    };
    // Four rows make 1900 bytes, so the limit of 1000 falls inside the third row.
    const std::deque<ScopeRow> rows{ScopeRow(475, 9), ScopeRow(475, 9), ScopeRow(475, 9), ScopeRow(475, 9)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempCwd cwd;
        write_file(kWaterfallHistoryFile, "old rows");
        {
            // The fault ends with this block, before the checks and the second write, which must
            // succeed.
            const auto fault = c.fault();
            const plat::Status st = write_waterfall_history(rows);
            ASSERT_FALSE(st.ok());
            EXPECT_NE(st.error().text, "");
        }
        EXPECT_EQ(read_file(kWaterfallHistoryFile), "old rows");
        EXPECT_FALSE(std::filesystem::exists(tmp));
        ASSERT_TRUE(write_waterfall_history(rows).ok());
        EXPECT_EQ(read_file(kWaterfallHistoryFile), std::string(4 * 475, '\x09'));
    }
}

} // namespace
} // namespace orvalis
