#pragma once
// Pictures a program puts on an X display, counted from outside: the X
// server's RECORD extension reports each image request (core PutImage or
// MIT-SHM PutImage) of the client that owns a given window. Mesa's software
// drivers show every picture, whole or in part, with one of them.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <memory>
#include <thread>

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
        XRecordRange *ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
        if (!ranges[0] || !ranges[1]) {
            XFree(ranges[0]);
            XFree(ranges[1]);
            return;
        }
        ranges[0]->core_requests.first = ranges[0]->core_requests.last = X_PutImage;
        int n = 1, shm = 0, event = 0, error = 0;
        if (XQueryExtension(ctrl_, "MIT-SHM", &shm, &event, &error)) {
            ranges[1]->ext_requests.ext_major.first = ranges[1]->ext_requests.ext_major.last = (unsigned char)shm;
            ranges[1]->ext_requests.ext_minor.first = ranges[1]->ext_requests.ext_minor.last = 3; // ShmPutImage
            n = 2;
        }
        XRecordClientSpec client = of_client;
        ctx_ = XRecordCreateContext(ctrl_, 0, &client, 1, ranges, n);
        XFree(ranges[0]);
        XFree(ranges[1]);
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
    }

    long count() const { return count_.load(); }
    bool counting() const { return thread_.joinable(); }

private:
    static void on_data(XPointer self, XRecordInterceptData *d) {
        if (d->category == XRecordFromClient) reinterpret_cast<PresentCounter *>(self)->count_.fetch_add(1);
        XRecordFreeData(d);
    }

    Display *ctrl_ = nullptr;
    Display *data_ = nullptr;
    XRecordContext ctx_ = 0;
    std::atomic<long> count_{0};
    std::thread thread_;
};

} // namespace bench
