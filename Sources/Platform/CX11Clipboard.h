// The system clipboard over the X11 CLIPBOARD selection, on the window system's own connection. Copying
// makes a hidden window of ours the selection's owner and keeps the text; other programs' requests for it
// are served from the window system's event pump (UTF8_STRING, STRING as Latin-1, TEXT, TARGETS; texts
// larger than one request go in increments, INCR). Pasting asks the owner for UTF-8 text (then STRING) and
// waits for the answer, at most a second, serving only the answer's events; our own text is read directly.
// When the clipboard goes (the last editor closes) a clipboard manager, when one runs, is asked to keep the
// text; then the selection is given up.
//
// UI thread only (the thread that serves the window system's events). Cost: a paste is a few round trips,
// a copy one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/CClipboard.h"

namespace qel::platform {

class CX11Clipboard final : public CClipboardService {
public:
    // `display` is the window system's Display*; the clipboard never closes it.
    explicit CX11Clipboard(void* display);
    ~CX11Clipboard() override;
    CX11Clipboard(const CX11Clipboard&) = delete;
    CX11Clipboard& operator=(const CX11Clipboard&) = delete;

    bool readItems(std::vector<CClipboardItem>& items) override;
    bool replaceItems(const std::vector<CClipboardItem>& items) override;

    // Serves an XEvent (XEvent*) meant for the clipboard; false when it is not one.
    bool handleEvent(void* event);
    // The hidden window that owns the selection (tests).
    unsigned long ownerWindow() const { return owner; }
    bool ownsSelection() const;
    // Transfers still being sent in increments.
    int32_t pendingTransfers() const { return int32_t(transfers.size()); }

private:
    struct CTransfer {
        unsigned long requestor = 0;
        unsigned long property = 0;
        unsigned long type = 0;
        std::string bytes;
        size_t sent = 0;
    };
    void serveRequest(void* event);
    // Writes the target's conversion of our text to the requestor's property; false when refused.
    bool convert(unsigned long requestor, unsigned long target, unsigned long property);
    void sendChunk(CTransfer& transfer);
    // Waits for an event of `type` on our window (SelectionNotify, PropertyNotify), serving requests meanwhile.
    bool waitFor(int type, void* event, unsigned long property);
    // Reads and deletes our window's property; follows INCR. False when there is none.
    bool readProperty(unsigned long property, std::string& bytes, unsigned long& type);
    void handOverToManager();

    void* display;
    unsigned long owner = 0;
    unsigned long clipboard = 0, targets = 0, utf8 = 0, text = 0, incr = 0, transferProperty = 0;
    unsigned long manager = 0, saveTargets = 0, multiple = 0, timestamp = 0;
    std::vector<CClipboardItem> items;  // our copy while we own the selection
    std::string ownText;                // its text, as UTF-8
    unsigned long ownedSince = 0;       // server time of the copy
    std::vector<CTransfer> transfers;
    size_t chunkBytes = 0;
};

}  // namespace qel::platform
