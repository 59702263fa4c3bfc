/*
 * Shows file and question dialogs by running zenity. A file dialog leaves the process running
 * while the caller polls finished(); once that is true, answer_ holds the chosen path if there was
 * one. yes_no_dialog() instead waits for the exit code.
 */
#include "platform/dialogs.hpp"

#include "platform/sys.hpp"

namespace plat {
namespace {

// A filter named Images with png and jpg becomes "--file-filter=Images | *.png *.jpg"; one without
// extensions matches every file.
void add_filters(std::vector<std::string> &argv, const std::vector<FileFilter> &filters) {
    for (auto &f : filters) {
        std::string arg = "--file-filter=" + f.name + " |";
        if (f.extensions.empty()) arg += " *";
        for (auto &e : f.extensions)
            arg += " *." + e;
        argv.push_back(arg);
    }
}

// An empty title leaves zenity's own.
void add_title(std::vector<std::string> &argv, const std::string &title) {
    if (!title.empty()) argv.push_back("--title=" + title);
}

std::string with_slash(const std::string &dir) {
    if (dir.empty() || dir.back() == '/') return dir;
    return dir + "/";
}

} // namespace

struct FileDialog::Running {
    RunningProcess process;
};

FileDialog::FileDialog(const std::vector<std::string> &argv) {
    // If the process cannot start, running_ stays empty and finished() is true at once, with no
    // answer.
    auto p = RunningProcess::start(argv);
    if (p) running_ = std::make_shared<Running>(Running{std::move(*p)});
}

bool FileDialog::finished() {
    if (!running_) return true;
    const auto code = running_->process.poll();
    if (!code) return false;
    std::string s = running_->process.output();
    running_.reset();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    // Cancelling gives a non-zero exit code, so answer_ is left alone.
    if (*code == 0 && !s.empty()) answer_ = std::move(s);
    return true;
}

FileDialog FileDialog::open_file(const std::string &title, const std::vector<FileFilter> &filters,
                                 const std::string &start_dir) {
    std::vector<std::string> argv{"zenity", "--file-selection"};
    add_title(argv, title);
    // The trailing slash makes zenity open the folder itself; without it the last part would be
    // taken as a file name.
    if (!start_dir.empty()) argv.push_back("--filename=" + with_slash(start_dir));
    add_filters(argv, filters);
    return FileDialog(argv);
}

FileDialog FileDialog::save_file(const std::string &title, const std::vector<FileFilter> &filters,
                                 const std::string &start_dir, const std::string &default_name) {
    std::vector<std::string> argv{"zenity", "--file-selection", "--save", "--confirm-overwrite"};
    add_title(argv, title);
    if (!start_dir.empty() || !default_name.empty())
        argv.push_back("--filename=" + with_slash(start_dir) + default_name);
    add_filters(argv, filters);
    return FileDialog(argv);
}

bool yes_no_dialog(const std::string &title, const std::string &text) {
    std::vector<std::string> argv{"zenity", "--question"};
    add_title(argv, title);
    argv.push_back("--text=" + text);
    argv.push_back("--no-markup");
    auto r = run_process(argv);
    // A dialog that could not be run counts as a no.
    return r.ok() && r->exit_code == 0;
}

} // namespace plat
