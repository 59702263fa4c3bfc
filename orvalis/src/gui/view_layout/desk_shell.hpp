#pragma once
// The object the GUI host drives: the App, the time of the root bar's last
// pointer activity and whether the bar is shrunk, and the shell's own state.
#include "gui/app/app.hpp"
#include "gui/app/frame_update.hpp"
#include "platform/gui/host.hpp"

#include <atomic>
#include <memory>
#include <string>

namespace orvalis {

class AudioWorker;

class DeskShell final : public plat::gui::App {
public:
    // Also installs the audio bridges' stop and their worker thread into the
    // desk services; the destructor puts the immediate runner back.
    DeskShell(orvalis::App app, plat::Instant now);
    ~DeskShell() override;
    void update(plat::gui::Frame &root) override;
    // The radio's reports wake the GUI through a checked handle: most of them
    // repeat what is shown, and those need no frame.
    bool wants_frame() override;

    orvalis::App app;
    plat::Instant last_input;
    bool root_bar_collapsed = false;
    ShellState shell;
    // Set from another thread: the next frame asks the root window to close.
    std::shared_ptr<std::atomic<bool>> close_request = std::make_shared<std::atomic<bool>>(false);

private:
    std::string sent_title_;
    std::unique_ptr<AudioWorker> audio_worker_; // goes first: its last releases run before the App goes
};

// The root bar's housekeeping, then the body.
void app_update(DeskShell &desk, plat::gui::Frame &root);
// The whole desk for one frame, in its fixed order.
void app_update_body(orvalis::App &app, ShellState &shell, plat::gui::Frame &root);

} // namespace orvalis
