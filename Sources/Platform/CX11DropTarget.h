// Files dragged from other programs onto our X11 windows: the target side of the XDND protocol (version 5)
// on the window system's own connection. A window that takes drops says so (XdndAware); every window of
// ours answers a drag, so a source that comes anyway is told no. A drag is accepted when the window takes
// drops, the source offers "text/uri-list" and its action allows a copy (copy, move, link or ask): the
// answer to each position is then "copy", else a refusal. On the drop the list is fetched from the source,
// its file: URIs become local paths (percent-escapes decoded; other schemes, other hosts and comments are
// left out) and go to the window's input sink with the pointer's last position; the source hears that the
// drop finished, accepted when at least one path came. A list sent in increments (INCR) is not read.
//
// UI thread only (the thread that serves the window system's events).
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace qel::platform {

class CPlatformInputSink;

class CX11DropTarget {
public:
    // What the window system knows of a window the protocol names.
    struct CTargetWindow {
        bool isOurs = false;
        CPlatformInputSink* acceptingSink = nullptr;  // null: the window takes no drops
    };
    using CFindWindow = std::function<CTargetWindow(unsigned long window)>;

    // `display` is the window system's Display*; windows are looked up through `find` at every step.
    CX11DropTarget(void* display, CFindWindow find);

    // Serves an XEvent (XEvent*) of the protocol; false when it is not one.
    bool handleEvent(void* event);
    // Announces (or withdraws) that `window` takes drops.
    void setAware(unsigned long window, bool aware);

    // The local paths of a "text/uri-list".
    static std::vector<std::string> pathsFromUriList(const std::string& list);

private:
    void reset();
    void sendStatus(bool accept);
    void sendFinished(bool accepted);
    void send(unsigned long type, long l1, long l2, long l3, long l4);
    void receiveData(void* event);

    void* display;
    CFindWindow find;
    unsigned long aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0;
    unsigned long selection = 0, typeList = 0, uriList = 0, actionCopy = 0, actionMove = 0, actionLink = 0;
    unsigned long actionAsk = 0, property = 0;
    // The drag in progress.
    unsigned long source = 0;
    unsigned long target = 0;
    bool offersFiles = false;
    bool isAccepted = false;
    bool isFetching = false;
    double x = 0.0;
    double y = 0.0;
};

}  // namespace qel::platform
