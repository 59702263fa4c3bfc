#pragma once
// Labels of the desk shell built from patterns with one "{}" and a
// translated text.
#include "gui/app/window_family.hpp"

#include <string>
#include <string_view>

namespace orvalis {

struct App;

// pattern with its first "{}" replaced by arg.
std::string fill(std::string_view pattern, std::string_view arg);
// pattern filled with the translation of key.
std::string fill_tr(const App &app, std::string_view pattern, std::string_view key);
// The native title of a floating window.
std::string member_title(const App &app, Member m);

} // namespace orvalis
