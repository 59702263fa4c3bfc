/*
 * Carries scroll offsets, 0/1 widget flags and the root geometry between runs inside ImGui's own
 * ini file. The constructor reads only the geometry, so it is known before the window is made;
 * attach then registers two section types, whose callbacks fill pending_ as ImGui loads the ini
 * and write the state back on a save. Loaded state waits in pending_ until after_frame finds a
 * window of that name and hands it over. Attach must therefore run before ImGui loads its
 * settings.
 */
#include "persist.hpp"

#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plat::gui::detail {

namespace {
// All four numbers and a positive size are required: "Geometry=10,20,800,600" gives a rectangle,
// "Geometry=10,20,0,600" gives none.
std::optional<Rect> parse_geometry(const char *line) {
    Rect r;
    if (std::sscanf(line, "Geometry=%f,%f,%f,%f", &r.x, &r.y, &r.w, &r.h) == 4 && r.w > 0 && r.h > 0) return r;
    return std::nullopt;
}
} // namespace

struct StateHandler {
    static StateFile *file(ImGuiSettingsHandler *h) { return static_cast<StateFile *>(h->UserData); }

    static void *read_open(ImGuiContext *, ImGuiSettingsHandler *h, const char *name) {
        // ImGui skips the lines of a section whose open callback returns null; h itself serves as
        // a non-null mark that read_line recognises.
        if (std::string_view(h->TypeName) == "PlatGui") return std::string_view(name) == "Root" ? h : nullptr;
        // Map entries stay in place as others are added, so the pointer handed to ImGui stays
        // valid while the section is read.
        return &file(h)->pending_[name];
    }
    static void read_line(ImGuiContext *, ImGuiSettingsHandler *h, void *entry, const char *line) {
        if (entry == h) return; // root geometry: read before the window was made
        auto *ws = static_cast<StateFile::WindowState *>(entry);
        float x = 0, y = 0;
        unsigned key = 0;
        int v = 0;
        if (std::sscanf(line, "Scroll=%f,%f", &x, &y) == 2) {
            ws->has_scroll = true;
            ws->scroll = {x, y};
        } else if (std::sscanf(line, "Flag=%x,%d", &key, &v) == 2 && (v == 0 || v == 1)) {
            ws->flags.emplace_back(key, v);
        }
    }
    static void write_root(ImGuiContext *, ImGuiSettingsHandler *h, ImGuiTextBuffer *out) {
        if (auto r = file(h)->root_)
            out->appendf("[PlatGui][Root]\nGeometry=%.0f,%.0f,%.0f,%.0f\n\n", r->x, r->y, r->w, r->h);
    }
    static void write_windows(ImGuiContext *ctx, ImGuiSettingsHandler *h, ImGuiTextBuffer *out) {
        // Starting from pending_ keeps the state of windows not opened in this run; a live window
        // then replaces its entry.
        std::map<std::string, StateFile::WindowState> all = file(h)->pending_;
        for (ImGuiWindow *w : ctx->Windows) {
            if (!w->Name || w->Name[0] == '#' || (w->Flags & ImGuiWindowFlags_NoSavedSettings)) continue;
            StateFile::WindowState ws;
            ws.has_scroll = true;
            ws.scroll = w->Scroll;
            // The storage is an untagged union of int, float and pointer, so only the values 0 and
            // 1 are taken as flags.
            for (const ImGuiStorage::ImGuiStoragePair &p : w->StateStorage.Data)
                if (p.val_i == 0 || p.val_i == 1) ws.flags.emplace_back(p.key, p.val_i);
            all[w->Name] = std::move(ws);
        }
        for (const auto &[name, ws] : all) {
            out->appendf("[PlatGuiState][%s]\n", name.c_str());
            if (ws.has_scroll) out->appendf("Scroll=%.0f,%.0f\n", ws.scroll.x, ws.scroll.y);
            for (auto [key, v] : ws.flags)
                out->appendf("Flag=%08X,%d\n", key, v);
            out->append("\n");
        }
    }
};

std::string StateFile::path_for(const std::string &app_name) {
    std::filesystem::path base;
    // A variable set to an empty string counts as unset.
    if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x)
        base = x;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local/share";
    else
        base = std::filesystem::temp_directory_path();
    return (base / (app_name.empty() ? std::string("plat_gui") : app_name) / "imgui.ini").string();
}

StateFile::StateFile(const std::string &app_name) : path_(path_for(app_name)) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    std::ifstream in(path_);
    std::string line;
    bool in_root = false;
    // Only lines under the root header count, and the last valid geometry wins; a file that cannot
    // be opened leaves root_ empty.
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            in_root = line.rfind("[PlatGui][Root]", 0) == 0;
        else if (in_root) {
            if (auto r = parse_geometry(line.c_str())) root_ = r;
        }
    }
}

void StateFile::attach(ImGuiIO &io) {
    // ImGui keeps this pointer and does not copy the text, so this object must outlive the
    // context's use of it.
    io.IniFilename = path_.c_str();
    io.IniSavingRate = 30.0f;
    ImGuiContext &g = *ImGui::GetCurrentContext();
    auto add = [&](const char *type, void (*write)(ImGuiContext *, ImGuiSettingsHandler *, ImGuiTextBuffer *)) {
        ImGuiSettingsHandler h;
        h.TypeName = type;
        h.TypeHash = ImHashStr(type);
        h.ReadOpenFn = StateHandler::read_open;
        h.ReadLineFn = StateHandler::read_line;
        h.WriteAllFn = write;
        h.UserData = this;
        g.SettingsHandlers.push_back(h);
    };
    add("PlatGui", StateHandler::write_root);
    add("PlatGuiState", StateHandler::write_windows);
}

bool StateFile::after_frame(ImGuiContext *ctx) {
    bool handed = false;
    // The lookup searches the current context, so ctx must be current here. Each entry is handed
    // over once, then erased, so that later changes by the user are not overwritten.
    for (auto it = pending_.begin(); it != pending_.end();) {
        ImGuiWindow *w = ImGui::FindWindowByName(it->first.c_str());
        if (!w) {
            ++it;
            continue;
        }
        for (auto [key, v] : it->second.flags)
            w->StateStorage.SetInt(key, v);
        if (it->second.has_scroll) {
            // This sets a scroll target that the window takes up at its next Begin, hence the
            // extra frame the return value asks for.
            ImGui::SetScrollX(w, it->second.scroll.x);
            ImGui::SetScrollY(w, it->second.scroll.y);
        }
        it = pending_.erase(it);
        handed = true;
    }
    if (std::chrono::steady_clock::now() - last_save_ >= std::chrono::seconds(30)) save(ctx);
    return handed;
}

void StateFile::save(ImGuiContext *ctx) {
    // ImGui saves whichever context is current, so ctx is made current for the call and the
    // caller's context put back.
    ImGuiContext *prev = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);
    ImGui::SaveIniSettingsToDisk(path_.c_str());
    ImGui::SetCurrentContext(prev);
    last_save_ = std::chrono::steady_clock::now();
}

} // namespace plat::gui::detail
