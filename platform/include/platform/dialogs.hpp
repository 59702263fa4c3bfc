#pragma once
// Native dialogs through zenity. A missing zenity or a cancel gives no choice.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct FileFilter {
    std::string name;                    // e.g. "Fichier Configuration IC-7300 (*.set)"
    std::vector<std::string> extensions; // without dot, e.g. {"set"}; empty: all files
};

// A file dialog that runs beside the frame loop: the window that opened it
// asks each frame whether it has ended and then takes its answer. Dropping
// it while it is open closes the dialog.
class FileDialog {
public:
    static FileDialog open_file(const std::string &title, const std::vector<FileFilter> &filters,
                                const std::string &start_dir = {});
    static FileDialog save_file(const std::string &title, const std::vector<FileFilter> &filters,
                                const std::string &start_dir = {}, const std::string &default_name = {});

    // Never waits: true once the dialog has ended (or could not open).
    bool finished();
    // The path chosen; none while it is open, after a cancel or without zenity.
    const std::optional<std::string> &answer() const { return answer_; }

    FileDialog(FileDialog &&) noexcept = default;
    FileDialog &operator=(FileDialog &&) noexcept = default;
    FileDialog(const FileDialog &) = delete;
    FileDialog &operator=(const FileDialog &) = delete;

private:
    explicit FileDialog(const std::vector<std::string> &argv);
    struct Running; // zenity, while it runs
    std::shared_ptr<Running> running_;
    std::optional<std::string> answer_;
};

// True only when the user answers Yes. Waits for the answer.
bool yes_no_dialog(const std::string &title, const std::string &text);

} // namespace plat
