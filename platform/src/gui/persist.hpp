#pragma once
// ImGui's window and widget state of the root window, and the root window's
// geometry, kept between runs in one file under the application's data folder.
#include "platform/gui/types.hpp"

#include <imgui.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct ImGuiContext;

namespace plat::gui::detail {

class StateFile {
public:
    // $XDG_DATA_HOME/<app_name>/imgui.ini, else ~/.local/share/<app_name>/imgui.ini.
    explicit StateFile(const std::string &app_name);
    static std::string path_for(const std::string &app_name);

    std::optional<Rect> root_geometry() const { return root_; }
    void set_root_geometry(Rect r) { root_ = r; }

    // Points the current context's IO at the file and teaches it the extra sections.
    void attach(ImGuiIO &io);
    // Hands restored widget state to the windows that exist by now; every 30 s
    // writes the file. Returns true when state was handed over (one more frame shows it).
    bool after_frame(ImGuiContext *ctx);
    void save(ImGuiContext *ctx);

    struct WindowState {
        bool has_scroll = false;
        ImVec2 scroll{0, 0};
        std::vector<std::pair<unsigned, int>> flags; // storage key and its 0/1 value (open sections)
    };

private:
    friend struct StateHandler;
    std::string path_;
    std::optional<Rect> root_;
    std::map<std::string, WindowState> pending_;
    std::chrono::steady_clock::time_point last_save_ = std::chrono::steady_clock::now();
};

} // namespace plat::gui::detail
