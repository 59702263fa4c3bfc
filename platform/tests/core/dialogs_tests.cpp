/*
 * Drives file and yes/no dialogs against a fake zenity, a shell script placed first on PATH, so no
 * window opens. The script logs the arguments it got, prints a chosen answer and exits with a
 * chosen code. Tests then compare the dialog's answer with that output and the log with the
 * expected command line. A file dialog runs as a child process that the caller polls with
 * finished() before it reads answer(), whereas the yes/no dialog returns its result directly.
 */
#include "platform/dialogs.hpp"
#include "stand_in.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

using plat_test::StandIns;
using namespace std::chrono_literals;

namespace {

// The dialog's answer once it has ended (the stand-ins end at once).
std::optional<std::string> answer_of(plat::FileDialog d) {
    while (!d.finished())
        std::this_thread::sleep_for(2ms);
    return d.answer();
}

// One filter with an extension and one with none; an empty list must come out as the pattern *.
const std::vector<plat::FileFilter> kSetFiles = {{"Fichier Configuration IC-7300 (*.set)", {"set"}},
                                                 {"Tous les fichiers", {}}};

TEST(Dialogs, OpenDialogReturnsThePathZenityPrints) {
    StandIns s;
    // The newline at the end of the output must not become part of the path.
    s.add("zenity", "/home/op/radio réglages.set\n", 0);
    auto p = answer_of(plat::FileDialog::open_file("Ouvrir", kSetFiles, "/home/op"));
    EXPECT_EQ(p, std::optional<std::string>("/home/op/radio réglages.set"));
    // The whole list is compared, so order counts too. The start folder gains a closing slash,
    // which makes zenity open inside /home/op instead of selecting it in its parent.
    EXPECT_EQ(s.args("zenity"), (std::vector<std::string>{"--file-selection", "--title=Ouvrir", "--filename=/home/op/",
                                                          "--file-filter=Fichier Configuration IC-7300 (*.set) | *.set",
                                                          "--file-filter=Tous les fichiers | *"}));
}

TEST(Dialogs, SaveDialogAsksBeforeOverwritingAndProposesTheName) {
    StandIns s;
    s.add("zenity", "/tmp/out.set", 0);
    auto p = answer_of(plat::FileDialog::save_file("Enregistrer", kSetFiles, "/tmp", "IC7300.set"));
    EXPECT_EQ(p, std::optional<std::string>("/tmp/out.set"));
    auto a = s.args("zenity");
    // Stops the test before a[0] is read from an empty log.
    ASSERT_GE(a.size(), 5u);
    EXPECT_EQ(a[0], "--file-selection");
    EXPECT_NE(std::find(a.begin(), a.end(), "--save"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "--confirm-overwrite"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "--filename=/tmp/IC7300.set"), a.end());
}

TEST(Dialogs, CancelOrMissingZenityGivesNoChoice) {
    StandIns s;
    s.add("zenity", "/tmp/ignored.set", 1); // cancel: exit 1, whatever it prints
    EXPECT_EQ(answer_of(plat::FileDialog::open_file("Ouvrir", kSetFiles)), std::nullopt);
    EXPECT_EQ(answer_of(plat::FileDialog::save_file("Enregistrer", kSetFiles)), std::nullopt);
    EXPECT_FALSE(plat::yes_no_dialog("Question", "Continuer ?"));

    s.add("zenity", "", 0); // accepted but nothing chosen
    EXPECT_EQ(answer_of(plat::FileDialog::open_file("Ouvrir", kSetFiles)), std::nullopt);

    std::filesystem::remove(s.dir() / "zenity");
    s.hide_system();
    EXPECT_EQ(answer_of(plat::FileDialog::open_file("Ouvrir", kSetFiles)), std::nullopt);
    EXPECT_FALSE(plat::yes_no_dialog("Question", "Continuer ?"));
}

TEST(Dialogs, YesNoIsYesOnlyOnZenitysYesAndShowsTheTextAsIs) {
    StandIns s;
    s.add("zenity", "", 0);
    EXPECT_TRUE(plat::yes_no_dialog("Écraser ?", "Remplacer <b>IC7300.set</b> & continuer ?"));
    auto a = s.args("zenity");
    EXPECT_NE(std::find(a.begin(), a.end(), "--question"), a.end());
    // Without this option zenity would read <b> and & as Pango markup instead of showing them.
    EXPECT_NE(std::find(a.begin(), a.end(), "--no-markup"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "--text=Remplacer <b>IC7300.set</b> & continuer ?"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "--title=Écraser ?"), a.end());
    // A non-zero exit other than 1 is no consent either.
    s.add("zenity", "", 5);
    EXPECT_FALSE(plat::yes_no_dialog("Écraser ?", "Remplacer ?"));
}

TEST(Dialogs, AnEmptyTitleLeavesZenitysOwn) {
    StandIns s;
    s.add("zenity", "/tmp/a.set", 0);
    (void)answer_of(plat::FileDialog::open_file("", kSetFiles));
    // rfind with position 0 can match only at the start of the argument, so this is a prefix test.
    for (const auto &a : s.args("zenity"))
        EXPECT_NE(a.rfind("--title", 0), 0u) << a;
}

// The caller is never held: it asks, goes on, and takes the answer once the
// dialog has ended; dropping an open dialog closes it.
TEST(Dialogs, ADialogRunsBesideItsCallerAndClosesWhenDropped) {
    StandIns s;
    // The script writes its process number to pid once it runs, and goes on waiting until release
    // exists.
    const auto release = s.dir() / "release", pid = s.dir() / "pid";
    {
        std::ofstream f(s.dir() / "zenity");
        f << "#!/bin/sh\necho $$ > '" << pid.string() << "'\n"
          << "while [ ! -e '" << release.string() << "' ]; do sleep 0.02; done\n"
          << "echo /home/op/choisi.mp3\n";
    }
    std::filesystem::permissions(s.dir() / "zenity", std::filesystem::perms::owner_all);

    auto d = plat::FileDialog::open_file("", {{"Audio MP3", {"mp3"}}});
    // Goes on for at least 20 rounds and until the script has started, so the dialog is seen
    // unfinished both before and during its run.
    for (int frame = 0; frame < 20 || !std::filesystem::exists(pid); ++frame) {
        ASSERT_FALSE(d.finished()) << "frame " << frame;
        EXPECT_EQ(d.answer(), std::nullopt);
        std::this_thread::sleep_for(2ms);
    }
    // Creating the empty file ends the script's wait loop.
    std::ofstream(release).close();
    while (!d.finished())
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(d.answer(), std::optional<std::string>("/home/op/choisi.mp3"));
    EXPECT_TRUE(d.finished()) << "the answer stays";

    // Without release the second script waits for good, and without the old pid file the loop
    // below cannot pick up the first script's number.
    std::filesystem::remove(release);
    std::filesystem::remove(pid);
    std::optional<plat::FileDialog> open = plat::FileDialog::open_file("", {});
    // The shell creates the file before echo fills it, so existing is not enough.
    while (!std::filesystem::exists(pid) || std::filesystem::file_size(pid) == 0)
        std::this_thread::sleep_for(2ms);
    int child = 0;
    std::ifstream(pid) >> child;
    ASSERT_GT(child, 0);
    // Signal 0 delivers nothing and only asks whether the process exists.
    ASSERT_EQ(::kill(child, 0), 0);
    open.reset();
    // An ended child that nobody has waited for still answers signal 0, so dropping the dialog
    // must also reap it before reset returns.
    EXPECT_NE(::kill(child, 0), 0) << "the dropped dialog is gone";
}

} // namespace
