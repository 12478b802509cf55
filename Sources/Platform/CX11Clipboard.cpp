// X11 backend of the clipboard: the CLIPBOARD selection, served and read on the window system's connection.
#include "Platform/CX11Clipboard.h"

#include "Platform/CLatin1Text.h"
#include "Platform/CX11Library.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qel::platform {

namespace {

Display* selectionDisplay(void* display) { return static_cast<Display*>(display); }

// How long a paste or a hand-over waits for the other program.
constexpr int64_t kWaitMillis = 1000;

int64_t nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CX11Clipboard::CX11Clipboard(void* displayHandle) : display(displayHandle)
{
    Display* d = selectionDisplay(display);
    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask;
    owner =
        x11().XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &a);
    clipboard = x11().XInternAtom(d, "CLIPBOARD", False);
    targets = x11().XInternAtom(d, "TARGETS", False);
    utf8 = x11().XInternAtom(d, "UTF8_STRING", False);
    text = x11().XInternAtom(d, "TEXT", False);
    incr = x11().XInternAtom(d, "INCR", False);
    transferProperty = x11().XInternAtom(d, "QEL_CLIPBOARD", False);
    manager = x11().XInternAtom(d, "CLIPBOARD_MANAGER", False);
    saveTargets = x11().XInternAtom(d, "SAVE_TARGETS", False);
    multiple = x11().XInternAtom(d, "MULTIPLE", False);
    timestamp = x11().XInternAtom(d, "TIMESTAMP", False);
    // Larger answers go in increments: one request holds at most this much property data.
    chunkBytes = size_t(std::max(4096L, x11().XMaxRequestSize(d) * 4 - 1024));
}

CX11Clipboard::~CX11Clipboard()
{
    Display* d = selectionDisplay(display);
    if (ownsSelection()) {
        handOverToManager();
        x11().XSetSelectionOwner(d, Atom(clipboard), None, CurrentTime);
    }
    x11().XDestroyWindow(d, Window(owner));
    x11().XFlush(d);
}

bool CX11Clipboard::ownsSelection() const
{
    return x11().XGetSelectionOwner(selectionDisplay(display), Atom(clipboard)) == Window(owner);
}

bool CX11Clipboard::replaceItems(const std::vector<CClipboardItem>& newItems)
{
    std::string utf8Text;
    bool found = false;
    for (const CClipboardItem& item : newItems) {
        for (const CClipboardFlavor& flavor : item.flavors) {
            if (flavor.type == kClipboardUtf8Type) utf8Text = flavor.bytes;
            else if (flavor.type == kClipboardPlainType) utf8Text = latin1ToUtf8(flavor.bytes);
            else continue;
            found = true;
            break;
        }
        if (found) break;
    }
    Display* d = selectionDisplay(display);
    // The server's time now, from a change of our own property: owners name the time they took the selection.
    x11().XChangeProperty(d, Window(owner), Atom(transferProperty), XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent stamp;
    const unsigned long time = waitFor(PropertyNotify, &stamp, transferProperty) ? stamp.xproperty.time : CurrentTime;
    x11().XSetSelectionOwner(d, Atom(clipboard), Window(owner), time);
    if (x11().XGetSelectionOwner(d, Atom(clipboard)) != Window(owner)) return false;
    items = newItems;
    ownText = utf8Text;
    ownedSince = time;
    return true;
}

bool CX11Clipboard::readItems(std::vector<CClipboardItem>& out)
{
    out.clear();
    Display* d = selectionDisplay(display);
    if (x11().XGetSelectionOwner(d, Atom(clipboard)) == Window(owner)) {
        out = items;
        return true;
    }
    if (x11().XGetSelectionOwner(d, Atom(clipboard)) == None) return true;
    for (unsigned long target : {utf8, XA_STRING}) {
        x11().XDeleteProperty(d, Window(owner), Atom(transferProperty));
        x11().XConvertSelection(d, Atom(clipboard), Atom(target), Atom(transferProperty), Window(owner), CurrentTime);
        XEvent answer;
        if (!waitFor(SelectionNotify, &answer, 0)) return false;
        if (answer.xselection.property == None) continue;
        std::string bytes;
        unsigned long type = 0;
        if (!readProperty(transferProperty, bytes, type)) continue;
        CClipboardItem item;
        item.flavors.push_back({kClipboardUtf8Type, type == XA_STRING ? latin1ToUtf8(bytes) : bytes});
        out.push_back(std::move(item));
        return true;
    }
    return true;
}

bool CX11Clipboard::waitFor(int type, void* event, unsigned long property)
{
    Display* d = selectionDisplay(display);
    XEvent& e = *static_cast<XEvent*>(event);
    const int64_t end = nowMillis() + kWaitMillis;
    x11().XFlush(d);
    for (;;) {
        // Requests for our own selection are served meanwhile (a paste of our own text through a manager).
        while (x11().XCheckTypedWindowEvent(d, Window(owner), SelectionRequest, &e)) serveRequest(&e);
        if (x11().XCheckTypedWindowEvent(d, Window(owner), type, &e)) {
            if (type != PropertyNotify || (e.xproperty.atom == Atom(property) && e.xproperty.state == PropertyNewValue))
                return true;
            continue;
        }
        const int64_t left = end - nowMillis();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (x11().XPending(d) == 0) poll(&p, 1, int(std::min<int64_t>(left, 50)));
        x11().XPending(d);  // reads what arrived into the queue
    }
}

bool CX11Clipboard::readProperty(unsigned long property, std::string& bytes, unsigned long& type)
{
    Display* d = selectionDisplay(display);
    auto readOnce = [&](std::string& into, unsigned long& gotType) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (x11().XGetWindowProperty(d, Window(owner), Atom(property), 0, 0x1FFFFFFF, True, AnyPropertyType, &actual,
                                     &format, &count, &after, &data) != Success)
            return false;
        gotType = actual;
        if (data != nullptr) {
            // Format 32 comes as longs on the client side.
            const size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
            into.append(reinterpret_cast<const char*>(data), count * unit);
            x11().XFree(data);
        }
        return actual != None;
    };
    if (!readOnce(bytes, type)) return false;
    if (type != incr) return true;
    // Increments: each new value is one chunk, and an empty one ends the transfer. A notice can come after
    // its value was already taken (the announcement's own, or a chunk read on an earlier notice): with no
    // value there now, the next notice brings it.
    bytes.clear();
    type = 0;
    for (;;) {
        XEvent e;
        if (!waitFor(PropertyNotify, &e, property)) return false;
        std::string chunk;
        unsigned long chunkType = ~0UL;  // stays so when the property could not be read at all
        if (!readOnce(chunk, chunkType)) {
            if (chunkType == None) continue;
            return false;
        }
        if (chunk.empty()) return true;
        type = chunkType;
        bytes += chunk;
    }
}

bool CX11Clipboard::handleEvent(void* raw)
{
    XEvent& e = *static_cast<XEvent*>(raw);
    switch (e.type) {
    case SelectionRequest:
        if (e.xselectionrequest.owner != Window(owner)) return false;
        serveRequest(&e);
        return true;
    case SelectionClear:
        if (e.xselectionclear.window != Window(owner)) return false;
        // Another program copied: our text is no longer the clipboard.
        if (e.xselectionclear.selection == Atom(clipboard)) {
            items.clear();
            ownText.clear();
        }
        return true;
    case PropertyNotify:
        for (auto it = transfers.begin(); it != transfers.end(); ++it) {
            if (e.xproperty.window != Window(it->requestor) || e.xproperty.atom != Atom(it->property) ||
                e.xproperty.state != PropertyDelete)
                continue;
            sendChunk(*it);
            if (it->sent > it->bytes.size()) transfers.erase(it);
            return true;
        }
        return e.xproperty.window == Window(owner);
    case DestroyNotify:
        // A requestor gone in the middle of an increment: its transfer ends.
        for (auto it = transfers.begin(); it != transfers.end(); ++it)
            if (e.xdestroywindow.window == Window(it->requestor)) {
                transfers.erase(it);
                return true;
            }
        return false;
    default:
        return false;
    }
}

void CX11Clipboard::serveRequest(void* raw)
{
    const XSelectionRequestEvent& r = static_cast<XEvent*>(raw)->xselectionrequest;
    Display* d = selectionDisplay(display);
    // Old clients name no property: the target's name serves.
    const Atom property = r.property != None ? r.property : r.target;
    bool served = false;
    if (r.selection == Atom(clipboard) &&
        (r.time == CurrentTime || ownedSince == CurrentTime || r.time >= ownedSince) &&
        x11().XGetSelectionOwner(d, Atom(clipboard)) == Window(owner))
        served = convert(r.requestor, r.target, property);
    XEvent answer{};
    answer.xselection.type = SelectionNotify;
    answer.xselection.display = d;
    answer.xselection.requestor = r.requestor;
    answer.xselection.selection = r.selection;
    answer.xselection.target = r.target;
    answer.xselection.property = served ? property : None;
    answer.xselection.time = r.time;
    x11().XSendEvent(d, r.requestor, False, NoEventMask, &answer);
    x11().XFlush(d);
}

bool CX11Clipboard::convert(unsigned long requestor, unsigned long target, unsigned long property)
{
    Display* d = selectionDisplay(display);
    if (target == targets) {
        const Atom offered[] = {Atom(targets), Atom(timestamp), Atom(utf8), Atom(text), XA_STRING};
        x11().XChangeProperty(d, Window(requestor), Atom(property), XA_ATOM, 32, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(offered), int(std::size(offered)));
        return true;
    }
    if (target == timestamp) {
        const long time = long(ownedSince);
        x11().XChangeProperty(d, Window(requestor), Atom(property), XA_INTEGER, 32, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(&time), 1);
        return true;
    }
    CTransfer transfer;
    if (target == utf8 || target == text) {
        transfer.type = utf8;
        transfer.bytes = ownText;
    } else if (target == XA_STRING) {
        transfer.type = XA_STRING;
        transfer.bytes = utf8ToLatin1(ownText);
    } else {
        return false;
    }
    transfer.requestor = requestor;
    transfer.property = property;
    if (transfer.bytes.size() <= chunkBytes) {
        x11().XChangeProperty(d, Window(requestor), Atom(property), Atom(transfer.type), 8, PropModeReplace,
                              reinterpret_cast<const unsigned char*>(transfer.bytes.data()),
                              int(transfer.bytes.size()));
        return true;
    }
    // Too large for one request: announce the size, then one chunk each time the requestor deletes the
    // property. Its window's changes and end are watched on our connection.
    x11().XSelectInput(d, Window(requestor), PropertyChangeMask | StructureNotifyMask);
    const long size = long(transfer.bytes.size());
    x11().XChangeProperty(d, Window(requestor), Atom(property), Atom(incr), 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
    transfers.push_back(std::move(transfer));
    return true;
}

void CX11Clipboard::sendChunk(CTransfer& transfer)
{
    Display* d = selectionDisplay(display);
    const size_t left = transfer.bytes.size() - std::min(transfer.sent, transfer.bytes.size());
    const size_t length = std::min(left, chunkBytes);
    x11().XChangeProperty(d, Window(transfer.requestor), Atom(transfer.property), Atom(transfer.type), 8,
                          PropModeReplace,
                          reinterpret_cast<const unsigned char*>(transfer.bytes.data() + transfer.sent), int(length));
    // The empty chunk that ends the transfer counts as one past the end.
    transfer.sent += length == 0 ? 1 : length;
    if (length == 0) x11().XSelectInput(d, Window(transfer.requestor), NoEventMask);
    x11().XFlush(d);
}

void CX11Clipboard::handOverToManager()
{
    Display* d = selectionDisplay(display);
    if (x11().XGetSelectionOwner(d, Atom(manager)) == None) return;
    // The manager asks for our targets and text now (served while waiting), then answers.
    x11().XConvertSelection(d, Atom(manager), Atom(saveTargets), None, Window(owner), CurrentTime);
    XEvent answer;
    (void)waitFor(SelectionNotify, &answer, 0);
}

}  // namespace qel::platform
