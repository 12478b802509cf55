// What reaches the X server's screen from its clients, counted at the server (the RECORD extension): every
// PutImage and MIT-SHM ShmPutImage request of every client, with its server time and its destination
// rectangle. It sees what the user would see drawn, whoever sends it and by whatever path, so it serves as an
// oracle for "nothing was presented" and "only these areas were presented". Include it after the other
// headers: Xlib defines macros (None, Bool, Status) that other headers use as names.
//
// Use: start() before the period, drain() now and then while it runs (and once at its end); requests made
// before start() are not counted. One thread. Includable after a header that has undefined Xlib's macros.
#pragma once
#include <X11/Xlib.h>
#ifndef Bool
#define Bool int
#define Status int
#define QEL_RECORD_MACROS
#endif
#include <X11/extensions/record.h>
#ifdef QEL_RECORD_MACROS
#undef Bool
#undef Status
#undef QEL_RECORD_MACROS
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qel::testing {

class CXPresentRecorder {
public:
    struct CPresent {
        unsigned long time = 0;  // server milliseconds
        unsigned long drawable = 0;
        int x = 0, y = 0, width = 0, height = 0;  // in the drawable
    };

    explicit CXPresentRecorder(const std::string& displayName) {
        control = XOpenDisplay(displayName.c_str());
        data = XOpenDisplay(displayName.c_str());
        int major = 0, minor = 0;
        if (control == nullptr || data == nullptr || !XRecordQueryVersion(control, &major, &minor)) return;
        int event = 0, error = 0;
        if (!XQueryExtension(control, "MIT-SHM", &shmOpcode, &event, &error)) shmOpcode = -1;
        available = true;
    }
    ~CXPresentRecorder() {
        stop();
        if (data != nullptr) XCloseDisplay(data);
        if (control != nullptr) XCloseDisplay(control);
    }
    CXPresentRecorder(const CXPresentRecorder&) = delete;
    CXPresentRecorder& operator=(const CXPresentRecorder&) = delete;

    // Whether the server records (false: the callers skip).
    bool isAvailable() const { return available; }

    // Clears what was counted and starts counting.
    bool start() {
        stop();
        presents.clear();
        if (!available) return false;
        XRecordRange* ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
        int count = 1;
        ranges[0]->core_requests.first = ranges[0]->core_requests.last = kPutImage;
        if (shmOpcode > 0) {
            ranges[1]->ext_requests.ext_major.first = ranges[1]->ext_requests.ext_major.last = (unsigned char)shmOpcode;
            ranges[1]->ext_requests.ext_minor.first = ranges[1]->ext_requests.ext_minor.last = kShmPutImage;
            count = 2;
        }
        XRecordClientSpec clients = XRecordAllClients;
        context = XRecordCreateContext(control, 0, &clients, 1, ranges, count);
        XFree(ranges[0]);
        XFree(ranges[1]);
        XSync(control, False);
        if (context == 0 || !XRecordEnableContextAsync(data, context, &CXPresentRecorder::intercept,
                                                       reinterpret_cast<XPointer>(this))) {
            context = 0;
            return false;
        }
        drain();
        return true;
    }
    // Takes what the server has recorded so far.
    void drain() {
        if (context == 0) return;
        XSync(control, False);
        XRecordProcessReplies(data);
    }
    void stop() {
        if (context == 0) return;
        drain();
        XRecordDisableContext(control, context);
        XSync(control, False);
        XRecordProcessReplies(data);
        XRecordFreeContext(control, context);
        XSync(control, False);
        context = 0;
    }

    // The presents grouped into frames: a frame is every present that follows the previous one within
    // `gapMs` server milliseconds (a frame's tiles go out back to back; frames are 25 ms apart at 40 per
    // second).
    int frameCount(unsigned long gapMs = 8) const {
        int frames = 0;
        for (size_t i = 0; i < presents.size(); ++i)
            if (i == 0 || presents[i].time > presents[i - 1].time + gapMs) ++frames;
        return frames;
    }
    long long pixelCount() const {
        long long n = 0;
        for (const CPresent& p : presents) n += (long long)p.width * p.height;
        return n;
    }

    std::vector<CPresent> presents;

private:
    static constexpr unsigned char kPutImage = 72;
    static constexpr unsigned short kShmPutImage = 3;

    static uint16_t u16(const unsigned char* p) {
        uint16_t v = 0;
        std::memcpy(&v, p, 2);
        return v;
    }
    static int16_t s16(const unsigned char* p) {
        int16_t v = 0;
        std::memcpy(&v, p, 2);
        return v;
    }
    static uint32_t u32(const unsigned char* p) {
        uint32_t v = 0;
        std::memcpy(&v, p, 4);
        return v;
    }
    // Requests arrive in the sending client's byte order, which on one machine is ours.
    static void intercept(XPointer closure, XRecordInterceptData* record) {
        auto* self = reinterpret_cast<CXPresentRecorder*>(closure);
        const unsigned char* d = record->data;
        if (record->category == XRecordFromClient && d != nullptr && !record->client_swapped) {
            CPresent p;
            p.time = record->server_time;
            const size_t bytes = size_t(record->data_len) * 4;
            if (d[0] == kPutImage && bytes >= 20) {
                p.drawable = u32(d + 4);
                p.width = u16(d + 12);
                p.height = u16(d + 14);
                p.x = s16(d + 16);
                p.y = s16(d + 18);
                self->presents.push_back(p);
            } else if (self->shmOpcode > 0 && d[0] == self->shmOpcode && d[1] == kShmPutImage && bytes >= 28) {
                p.drawable = u32(d + 4);
                p.width = u16(d + 20);
                p.height = u16(d + 22);
                p.x = s16(d + 24);
                p.y = s16(d + 26);
                self->presents.push_back(p);
            }
        }
        XRecordFreeData(record);
    }

    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    int shmOpcode = -1;
    bool available = false;
};

}  // namespace qel::testing
