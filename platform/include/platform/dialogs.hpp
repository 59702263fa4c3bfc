#pragma once
// Native dialogs through zenity. A missing zenity or a cancel gives no choice.
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct FileFilter {
    std::string name;                    // e.g. "Fichier Configuration IC-7300 (*.set)"
    std::vector<std::string> extensions; // without dot, e.g. {"set"}; empty: all files
};

std::optional<std::string> file_open_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                            const std::string& start_dir = {});
std::optional<std::string> file_save_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                            const std::string& start_dir = {}, const std::string& default_name = {});
// True only when the user answers Yes.
bool yes_no_dialog(const std::string& title, const std::string& text);

} // namespace plat
