/*
 * Builds the desk's labels by putting translated text into patterns with one slot; a window's
 * title kind selects the pattern.
 */
#include "gui/app/labels.hpp"

#include "gui/app/app.hpp"
#include "gui/app/translations.hpp"
#include "gui/app/version.hpp"

namespace orvalis {

std::string fill(std::string_view pattern, std::string_view arg) {
    std::string s(pattern);
    const auto at = s.find("{}");
    // A pattern without a slot comes back unchanged, and a "{}" inside arg is not filled in turn.
    if (at != std::string::npos) s.replace(at, 2, arg);
    return s;
}

std::string fill_tr(const App &app, std::string_view pattern, std::string_view key) {
    return fill(pattern, tr(app.lists.language, key));
}

std::string member_title(const App &app, Member m) {
    const MemberInfo &s = member_info(m);
    switch (s.title_kind) {
    case TitleKind::Literal: return s.title;
    case TitleKind::Translated: return std::string(tr(app.lists.language, std::string_view(s.title)));
    case TitleKind::Menu: return fill_tr(app, "📂 {}", s.title);
    // The version goes after the filled pattern, directly behind its closing "v".
    case TitleKind::Version: return fill_tr(app, "{} v", s.title) + version_text();
    }
    return s.title;
}

} // namespace orvalis
