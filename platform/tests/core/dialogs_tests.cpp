#include "platform/dialogs.hpp"
#include "stand_in.hpp"

#include <gtest/gtest.h>

using plat_test::StandIns;

namespace {

const std::vector<plat::FileFilter> kSetFiles = {{"Fichier Configuration IC-7300 (*.set)", {"set"}},
                                                 {"Tous les fichiers", {}}};

TEST(Dialogs, OpenDialogReturnsThePathZenityPrints) {
    StandIns s;
    s.add("zenity", "/home/op/radio réglages.set\n", 0);
    auto p = plat::file_open_dialog("Ouvrir", kSetFiles, "/home/op");
    EXPECT_EQ(p, std::optional<std::string>("/home/op/radio réglages.set"));
    EXPECT_EQ(s.args("zenity"), (std::vector<std::string>{"--file-selection", "--title=Ouvrir", "--filename=/home/op/",
                                                          "--file-filter=Fichier Configuration IC-7300 (*.set) | *.set",
                                                          "--file-filter=Tous les fichiers | *"}));
}

TEST(Dialogs, SaveDialogAsksBeforeOverwritingAndProposesTheName) {
    StandIns s;
    s.add("zenity", "/tmp/out.set", 0);
    auto p = plat::file_save_dialog("Enregistrer", kSetFiles, "/tmp", "IC7300.set");
    EXPECT_EQ(p, std::optional<std::string>("/tmp/out.set"));
    auto a = s.args("zenity");
    ASSERT_GE(a.size(), 5u);
    EXPECT_EQ(a[0], "--file-selection");
    EXPECT_NE(std::find(a.begin(), a.end(), "--save"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "--confirm-overwrite"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "--filename=/tmp/IC7300.set"), a.end());
}

TEST(Dialogs, CancelOrMissingZenityGivesNoChoice) {
    StandIns s;
    s.add("zenity", "/tmp/ignored.set", 1); // cancel: exit 1, whatever it prints
    EXPECT_EQ(plat::file_open_dialog("Ouvrir", kSetFiles), std::nullopt);
    EXPECT_EQ(plat::file_save_dialog("Enregistrer", kSetFiles), std::nullopt);
    EXPECT_FALSE(plat::yes_no_dialog("Question", "Continuer ?"));

    s.add("zenity", "", 0); // accepted but nothing chosen
    EXPECT_EQ(plat::file_open_dialog("Ouvrir", kSetFiles), std::nullopt);

    std::filesystem::remove(s.dir() / "zenity");
    s.hide_system();
    EXPECT_EQ(plat::file_open_dialog("Ouvrir", kSetFiles), std::nullopt);
    EXPECT_FALSE(plat::yes_no_dialog("Question", "Continuer ?"));
}

TEST(Dialogs, YesNoIsYesOnlyOnZenitysYesAndShowsTheTextAsIs) {
    StandIns s;
    s.add("zenity", "", 0);
    EXPECT_TRUE(plat::yes_no_dialog("Écraser ?", "Remplacer <b>IC7300.set</b> & continuer ?"));
    auto a = s.args("zenity");
    EXPECT_NE(std::find(a.begin(), a.end(), "--question"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "--no-markup"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "--text=Remplacer <b>IC7300.set</b> & continuer ?"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "--title=Écraser ?"), a.end());
    s.add("zenity", "", 5);
    EXPECT_FALSE(plat::yes_no_dialog("Écraser ?", "Remplacer ?"));
}

TEST(Dialogs, AnEmptyTitleLeavesZenitysOwn) {
    StandIns s;
    s.add("zenity", "/tmp/a.set", 0);
    plat::file_open_dialog("", kSetFiles);
    for (const auto& a : s.args("zenity")) EXPECT_NE(a.rfind("--title", 0), 0u) << a;
}

} // namespace
