#include "Platform/CX11DropTarget.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cctype>
#include <utility>

#include "Platform/CPlatformInput.h"
#include "Platform/CX11Library.h"

namespace qel::platform {

namespace {

Display* dropDisplay(void* display) { return static_cast<Display*>(display); }

constexpr long kProtocolVersion = 5;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A path from one file: URI, or empty when the URI names no local file.
std::string pathFromFileUri(const std::string& uri) {
    const std::string scheme = "file:";
    if (uri.size() <= scheme.size()) return {};
    for (size_t i = 0; i < scheme.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(uri[i]))) != scheme[i]) return {};
    std::string rest = uri.substr(scheme.size());
    if (rest.rfind("//", 0) == 0) {
        // file://host/path: only this machine's files are ours to open.
        const size_t slash = rest.find('/', 2);
        if (slash == std::string::npos) return {};
        const std::string host = rest.substr(2, slash - 2);
        char self[256] = {};
        const bool isSelf = gethostname(self, sizeof self - 1) == 0 && host == self;
        if (!host.empty() && host != "localhost" && !isSelf) return {};
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            const char c = char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            // A NUL cannot be part of a path.
            if (c == 0) return {};
            path.push_back(c);
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    return path;
}

}  // namespace

CX11DropTarget::CX11DropTarget(void* display, CFindWindow find) : display(display), find(std::move(find)) {
    Display* d = dropDisplay(display);
    const auto atom = [d](const char* name) { return x11().XInternAtom(d, name, False); };
    aware = atom("XdndAware");
    enter = atom("XdndEnter");
    position = atom("XdndPosition");
    status = atom("XdndStatus");
    leave = atom("XdndLeave");
    drop = atom("XdndDrop");
    finished = atom("XdndFinished");
    selection = atom("XdndSelection");
    typeList = atom("XdndTypeList");
    uriList = atom("text/uri-list");
    actionCopy = atom("XdndActionCopy");
    actionMove = atom("XdndActionMove");
    actionLink = atom("XdndActionLink");
    actionAsk = atom("XdndActionAsk");
    property = atom("QEL_DROPPED_FILES");
}

std::vector<std::string> CX11DropTarget::pathsFromUriList(const std::string& list) {
    std::vector<std::string> paths;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string path = pathFromFileUri(line);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

void CX11DropTarget::setAware(unsigned long window, bool isAware) {
    Display* d = dropDisplay(display);
    if (isAware) {
        const long version = kProtocolVersion;
        x11().XChangeProperty(d, Window(window), Atom(aware), XA_ATOM, 32, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(&version), 1);
    } else {
        x11().XDeleteProperty(d, Window(window), Atom(aware));
    }
}

void CX11DropTarget::reset() {
    source = 0;
    target = 0;
    offersFiles = false;
    isAccepted = false;
    isFetching = false;
}

void CX11DropTarget::send(unsigned long type, long l1, long l2, long l3, long l4) {
    Display* d = dropDisplay(display);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = Window(source);
    e.xclient.message_type = Atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(target);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    x11().XSendEvent(d, Window(source), False, NoEventMask, &e);
    x11().XFlush(d);
}

void CX11DropTarget::sendStatus(bool accept) {
    // An empty rectangle: every move of the pointer is to be reported.
    send(status, accept ? 1 : 0, 0, 0, accept ? long(actionCopy) : 0);
}

void CX11DropTarget::sendFinished(bool accepted) { send(finished, accepted ? 1 : 0, accepted ? long(actionCopy) : 0, 0, 0); }

bool CX11DropTarget::handleEvent(void* raw) {
    XEvent& e = *static_cast<XEvent*>(raw);
    Display* d = dropDisplay(display);
    if (e.type == SelectionNotify) {
        if (!isFetching || e.xselection.requestor != Window(target) || e.xselection.selection != Atom(selection))
            return false;
        receiveData(raw);
        return true;
    }
    if (e.type != ClientMessage || e.xclient.format != 32) return false;
    const Atom type = e.xclient.message_type;
    if (type != enter && type != position && type != leave && type != drop) return false;
    const CTargetWindow window = find(e.xclient.window);
    if (!window.isOurs) return false;
    const unsigned long from = (unsigned long)e.xclient.data.l[0];
    if (type == enter) {
        reset();
        source = from;
        target = e.xclient.window;
        std::vector<Atom> types;
        if ((e.xclient.data.l[1] & 1) != 0) {
            // More than three types: the source lists them on its window.
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (x11().XGetWindowProperty(d, Window(source), Atom(typeList), 0, 1024, False, XA_ATOM, &actual, &format,
                                         &count, &after, &data) == Success &&
                data != nullptr && format == 32) {
                const auto* atoms = reinterpret_cast<const Atom*>(data);
                types.assign(atoms, atoms + count);
            }
            if (data != nullptr) x11().XFree(data);
        } else {
            for (int i = 2; i <= 4; ++i) types.push_back(Atom(e.xclient.data.l[i]));
        }
        for (Atom t : types) offersFiles = offersFiles || t == uriList;
        return true;
    }
    if (from != source || Window(target) != e.xclient.window) {
        // A message of a drag we never entered: a position or drop is refused, the rest ignored.
        if (type == position || type == drop) {
            const unsigned long keptSource = source, keptTarget = target;
            source = from;
            target = e.xclient.window;
            if (type == position) sendStatus(false);
            else sendFinished(false);
            source = keptSource;
            target = keptTarget;
        }
        return true;
    }
    if (type == leave) {
        reset();
    } else if (type == position) {
        x = double((unsigned long)e.xclient.data.l[2] >> 16 & 0xFFFF);
        y = double((unsigned long)e.xclient.data.l[2] & 0xFFFF);
        // Sources before version 2 name no action: theirs is a copy.
        const Atom action = Atom(e.xclient.data.l[4]);
        const bool allowsCopy = action == 0 || action == actionCopy || action == actionMove || action == actionLink ||
                                action == actionAsk;
        isAccepted = offersFiles && window.acceptingSink != nullptr && allowsCopy;
        sendStatus(isAccepted);
    } else if (type == drop) {
        if (!isAccepted || window.acceptingSink == nullptr) {
            sendFinished(false);
            reset();
            return true;
        }
        isFetching = true;
        x11().XDeleteProperty(d, Window(target), Atom(property));
        x11().XConvertSelection(d, Atom(selection), Atom(uriList), Atom(property), Window(target),
                                Time(e.xclient.data.l[2]));
        x11().XFlush(d);
    }
    return true;
}

void CX11DropTarget::receiveData(void* raw) {
    XEvent& e = *static_cast<XEvent*>(raw);
    Display* d = dropDisplay(display);
    std::string bytes;
    if (e.xselection.property != 0) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (x11().XGetWindowProperty(d, Window(target), Atom(property), 0, 1 << 22, True, AnyPropertyType, &actual,
                                     &format, &count, &after, &data) == Success &&
            data != nullptr && format == 8)
            bytes.assign(reinterpret_cast<const char*>(data), count);
        if (data != nullptr) x11().XFree(data);
    }
    const std::vector<std::string> paths = pathsFromUriList(bytes);
    const unsigned long window = target;
    const double dropX = x, dropY = y;
    sendFinished(!paths.empty());
    reset();
    if (paths.empty()) return;
    // Looked up again: the window may have stopped taking drops while the list was on its way.
    if (CPlatformInputSink* sink = find(window).acceptingSink) sink->onDropFiles(paths, dropX, dropY);
}

}  // namespace qel::platform
