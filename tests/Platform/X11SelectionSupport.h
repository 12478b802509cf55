// Other programs on the clipboard, for tests of ours under a private X server: a reader that asks for the
// CLIPBOARD selection as an Xlib client does, and an owner that answers on a thread of its own.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace qel::testing {

// Answers a request for a selection we own: `bytes` in the form asked for when `give`, else a refusal.
// Tells the requestor its answer stands in `property` (None: refused).
inline void notifySelection(Display* display, const XSelectionRequestEvent& r, Atom property) {
    XEvent answer{};
    answer.xselection.type = SelectionNotify;
    answer.xselection.requestor = r.requestor;
    answer.xselection.selection = r.selection;
    answer.xselection.target = r.target;
    answer.xselection.time = r.time;
    answer.xselection.property = property;
    XSendEvent(display, r.requestor, False, NoEventMask, &answer);
    XFlush(display);
}

inline void answerSelectionRequest(Display* display, const XSelectionRequestEvent& r, bool give,
                                   const std::string& bytes) {
    if (give)
        XChangeProperty(display, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    notifySelection(display, r, give ? r.property : None);
}

// Another program asking for the clipboard as `target`, as Xlib clients do (following INCR), while `serve`
// serves our side's events. Returns the property's type name and bytes, or "None" when refused.
struct CSelectionReader {
    explicit CSelectionReader(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window, PropertyChangeMask);
        property = XInternAtom(display, "READ_HERE", False);
    }
    ~CSelectionReader() {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    std::string read(const char* target, const std::function<void()>& serve, std::string& bytes) {
        bytes.clear();
        XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, target, False),
                          property, window, CurrentTime);
        XEvent e;
        if (!waitFor(serve, SelectionNotify, e)) return "timeout";
        if (e.xselection.property == None) return "None";
        std::string type = take(bytes);
        if (type != "INCR") return type;
        bytes.clear();
        for (;;) {
            if (!waitFor(serve, PropertyNotify, e)) return "timeout";
            std::string chunk;
            type = take(chunk);
            // The notice of a property already taken (the INCR announcement's own) carries nothing.
            if (type == "None") continue;
            if (chunk.empty()) return "INCR " + type;
            bytes += chunk;
        }
    }
    // Reads and deletes the property; its type's name.
    std::string take(std::string& into) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (data != nullptr) {
            if (type == XA_ATOM) {
                for (unsigned long i = 0; i < count; ++i) {
                    char* name = XGetAtomName(display, Atom(reinterpret_cast<long*>(data)[i]));
                    into += std::string(name) + " ";
                    XFree(name);
                }
            } else if (format == 8) {
                into.append(reinterpret_cast<const char*>(data), count);
            }
            XFree(data);
        }
        if (type == None) return "None";
        char* name = XGetAtomName(display, type);
        std::string text = name;
        XFree(name);
        return text;
    }
    bool waitFor(const std::function<void()>& serve, int type, XEvent& e) {
        for (int i = 0; i < 400; ++i) {
            serve();
            XSync(display, False);
            while (XCheckTypedWindowEvent(display, window, type, &e))
                if (type != PropertyNotify || e.xproperty.state == PropertyNewValue) return true;
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 5);
        }
        return false;
    }
    Display* display;
    Window window = 0;
    Atom property = 0;
};

// Another program that owns the clipboard and answers on a thread of its own: UTF8_STRING (unless it offers
// STRING alone) and STRING with its bytes as they are. With `chunk` set, a text longer than that goes in
// increments of `chunk` bytes (INCR), as large copies from other programs do.
struct CForeignOwner {
    CForeignOwner(const std::string& name, std::string text, bool offersUtf8, size_t chunkBytes = 0)
        : display(XOpenDisplay(name.c_str())), bytes(std::move(text)), utf8(offersUtf8), chunk(chunkBytes) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
        XSync(display, False);
        server = std::thread([this] { serve(); });
    }
    ~CForeignOwner() {
        stop = true;
        server.join();
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    void serve() {
        const Atom utf8Atom = XInternAtom(display, "UTF8_STRING", False);
        const Atom incrAtom = XInternAtom(display, "INCR", False);
        while (!stop) {
            while (XPending(display) > 0) {
                XEvent e;
                XNextEvent(display, &e);
                // The reader took the last piece: the next one, an empty one after the last.
                if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete && sending &&
                    e.xproperty.window == requestor && e.xproperty.atom == property) {
                    const size_t n = std::min(chunk, bytes.size() - sent);
                    XChangeProperty(display, requestor, property, target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(bytes.data() + sent), int(n));
                    sent += n;
                    if (n == 0) {
                        sending = false;
                        XSelectInput(display, requestor, NoEventMask);
                    }
                    ++pieces;
                    XFlush(display);
                    continue;
                }
                if (e.type != SelectionRequest) continue;
                const XSelectionRequestEvent& r = e.xselectionrequest;
                const bool give = (r.target == utf8Atom && utf8) || r.target == XA_STRING;
                if (give && chunk > 0 && bytes.size() > chunk && !sending) {
                    // Too large for one piece: the size first, then the pieces as the reader takes them.
                    XSelectInput(display, r.requestor, PropertyChangeMask);
                    const long size = long(bytes.size());
                    XChangeProperty(display, r.requestor, r.property, incrAtom, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    sending = true;
                    requestor = r.requestor;
                    property = r.property;
                    target = r.target;
                    sent = 0;
                    notifySelection(display, r, r.property);
                } else {
                    answerSelectionRequest(display, r, give, bytes);
                }
            }
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }
    Display* display;
    Window window = 0;
    std::string bytes;
    bool utf8;
    size_t chunk;
    std::atomic<bool> stop{false};
    std::thread server;
    // The increment under way (the serving thread's own).
    bool sending = false;
    Window requestor = 0;
    Atom property = 0, target = 0;
    size_t sent = 0;
    std::atomic<int> pieces{0};  // increments written, the closing empty one included
};

}  // namespace qel::testing
