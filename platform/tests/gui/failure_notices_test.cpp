// A window that cannot be made is asked for again every frame: its failure
// is said once per window and text, and again after the window was made.
#include "failure_notices.hpp"

#include <gtest/gtest.h>

namespace plat::gui::detail {
namespace {

TEST(FailureNotices, EachWindowSaysEachFailureOnce) {
    struct Step {
        ViewportId id;
        const char *text; // nullptr: the window was made
        bool said;
    };
    const Step steps[] = {
        {1, "Création de la fenêtre impossible : X", true},
        {1, "Création de la fenêtre impossible : X", false}, // the next frames
        {1, "Création de la fenêtre impossible : X", false},
        {2, "Création de la fenêtre impossible : X", true},  // another window
        {1, "Affichage de la fenêtre impossible : Y", true}, // another failure
        {1, "Affichage de la fenêtre impossible : Y", false},
        {1, "Création de la fenêtre impossible : X", true}, // back to the first
        {1, nullptr, false},
        {1, "Création de la fenêtre impossible : X", true}, // failing again after a success
        {2, "Création de la fenêtre impossible : X", false},
    };
    FailureNotices notices;
    int n = 0;
    for (const Step &s : steps) {
        ++n;
        if (!s.text) {
            notices.cleared(s.id);
            continue;
        }
        EXPECT_EQ(notices.news(s.id, s.text), s.said) << "step " << n;
    }
}

} // namespace
} // namespace plat::gui::detail
