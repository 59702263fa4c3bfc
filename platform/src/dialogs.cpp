#include "platform/dialogs.hpp"

#include "platform/sys.hpp"

namespace plat {
namespace {

void add_filters(std::vector<std::string>& argv, const std::vector<FileFilter>& filters) {
    for (auto& f : filters) {
        std::string arg = "--file-filter=" + f.name + " |";
        if (f.extensions.empty()) arg += " *";
        for (auto& e : f.extensions) arg += " *." + e;
        argv.push_back(arg);
    }
}

std::optional<std::string> chosen_path(const std::vector<std::string>& argv) {
    auto r = run_process(argv);
    if (!r.ok() || r->exit_code != 0) return std::nullopt;
    std::string s = r->out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.empty()) return std::nullopt;
    return s;
}

// An empty title leaves zenity's own.
void add_title(std::vector<std::string>& argv, const std::string& title) {
    if (!title.empty()) argv.push_back("--title=" + title);
}

std::string with_slash(const std::string& dir) {
    if (dir.empty() || dir.back() == '/') return dir;
    return dir + "/";
}

} // namespace

std::optional<std::string> file_open_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                            const std::string& start_dir) {
    std::vector<std::string> argv{"zenity", "--file-selection"};
    add_title(argv, title);
    if (!start_dir.empty()) argv.push_back("--filename=" + with_slash(start_dir));
    add_filters(argv, filters);
    return chosen_path(argv);
}

std::optional<std::string> file_save_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                            const std::string& start_dir, const std::string& default_name) {
    std::vector<std::string> argv{"zenity", "--file-selection", "--save", "--confirm-overwrite"};
    add_title(argv, title);
    if (!start_dir.empty() || !default_name.empty()) argv.push_back("--filename=" + with_slash(start_dir) + default_name);
    add_filters(argv, filters);
    return chosen_path(argv);
}

bool yes_no_dialog(const std::string& title, const std::string& text) {
    std::vector<std::string> argv{"zenity", "--question"};
    add_title(argv, title);
    argv.push_back("--text=" + text);
    argv.push_back("--no-markup");
    auto r = run_process(argv);
    return r.ok() && r->exit_code == 0;
}

} // namespace plat
