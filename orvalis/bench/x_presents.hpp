#pragma once
// Pictures a program puts on an X display, counted from outside: the X
// server's RECORD extension reports each image request (core PutImage or
// MIT-SHM PutImage) and each copy (CopyArea) into a window of the client
// that owns a given window. Mesa's software drivers show every picture they
// draw, whole or in part, with an image request; the GUI host shows a part
// it kept with a copy from a pixmap, which it fills with an image request
// that is not counted. A frame that shows several parts of a window makes
// a request for each.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

namespace bench {

class PresentCounter {
public:
    // Counts from now on; count() stays 0 where the display has no RECORD.
    explicit PresentCounter(Window of_client) {
        ctrl_ = XOpenDisplay(nullptr);
        data_ = XOpenDisplay(nullptr);
        if (!ctrl_ || !data_) return;
        int major = 0, minor = 0;
        if (!XRecordQueryVersion(ctrl_, &major, &minor)) return;
        query_ = XOpenDisplay(nullptr);
        if (!query_) return;
        XRecordRange *ranges[3] = {XRecordAllocRange(), XRecordAllocRange(), XRecordAllocRange()};
        auto free_ranges = [&] {
            for (XRecordRange *r : ranges)
                XFree(r);
        };
        if (!ranges[0] || !ranges[1] || !ranges[2]) {
            free_ranges();
            return;
        }
        ranges[0]->core_requests.first = ranges[0]->core_requests.last = X_PutImage;
        ranges[1]->core_requests.first = ranges[1]->core_requests.last = X_CopyArea;
        int n = 2, shm = 0, event = 0, error = 0;
        if (XQueryExtension(ctrl_, "MIT-SHM", &shm, &event, &error)) {
            ranges[2]->ext_requests.ext_major.first = ranges[2]->ext_requests.ext_major.last = (unsigned char)shm;
            ranges[2]->ext_requests.ext_minor.first = ranges[2]->ext_requests.ext_minor.last = 3; // ShmPutImage
            n = 3;
        }
        XRecordClientSpec client = of_client;
        ctx_ = XRecordCreateContext(ctrl_, 0, &client, 1, ranges, n);
        free_ranges();
        if (!ctx_) return;
        XSync(ctrl_, False);
        // Enabling blocks its connection until the context is disabled from the other one.
        thread_ = std::thread(
            [this] { XRecordEnableContext(data_, ctx_, &PresentCounter::on_data, reinterpret_cast<XPointer>(this)); });
    }
    PresentCounter(const PresentCounter &) = delete;
    PresentCounter &operator=(const PresentCounter &) = delete;
    ~PresentCounter() {
        if (thread_.joinable()) {
            XRecordDisableContext(ctrl_, ctx_);
            XSync(ctrl_, False);
            thread_.join();
        }
        if (ctx_) XRecordFreeContext(ctrl_, ctx_);
        if (data_) XCloseDisplay(data_);
        if (ctrl_) XCloseDisplay(ctrl_);
        if (query_) XCloseDisplay(query_);
    }

    long count() const { return count_.load(); }
    bool counting() const { return thread_.joinable(); }

private:
    static void on_data(XPointer self, XRecordInterceptData *d) {
        auto *me = reinterpret_cast<PresentCounter *>(self);
        if (d->category == XRecordFromClient && d->data && d->data_len >= 3) {
            // the drawable drawn into: CopyArea's second, the others' first
            const std::size_t at = d->data[0] == X_CopyArea ? 8 : 4;
            std::uint32_t drawable = 0;
            std::memcpy(&drawable, d->data + at, 4);
            if (me->is_window(drawable)) me->count_.fetch_add(1);
        }
        XRecordFreeData(d);
    }

    // Asked of the server once per drawable: a pixmap is in no window tree.
    bool is_window(std::uint32_t id) {
        if (auto it = windows_.find(id); it != windows_.end()) return it->second;
        std::vector<Window> todo{DefaultRootWindow(query_)};
        bool found = false;
        while (!todo.empty() && !found) {
            Window w = todo.back(), root = 0, parent = 0, *children = nullptr;
            todo.pop_back();
            unsigned n = 0;
            if (!XQueryTree(query_, w, &root, &parent, &children, &n)) continue;
            for (unsigned i = 0; i < n; ++i) {
                found = found || children[i] == id;
                todo.push_back(children[i]);
            }
            if (children) XFree(children);
        }
        windows_[id] = found;
        return found;
    }

    Display *ctrl_ = nullptr;
    Display *data_ = nullptr;
    Display *query_ = nullptr;                        // the record thread's own
    std::unordered_map<std::uint32_t, bool> windows_; // each drawable, whether a window (record thread only)
    XRecordContext ctx_ = 0;
    std::atomic<long> count_{0};
    std::thread thread_;
};

} // namespace bench
