// The desktop's own file chooser through the XDG desktop portal (org.freedesktop.portal.FileChooser on the
// session bus), spoken with libdbus-1 on a private connection of our own: no GTK and no helper program.
//
// runPanel sends OpenFile or SaveFile (choosing a folder is OpenFile with "directory") and returns at once.
// The portal answers the call with a Request object and, once the user is done, that object's Response
// signal carries the chosen URIs; `done` runs from dispatch() when it arrives. The host's run loop watches
// connectionFd() and calls dispatch() when it is readable (tests poll it), exactly as for the X11 events.
//
// A request whose call fails (no chooser interface, a portal error) or whose answer holds no usable file
// URI ends as cancelled, and so do requests still open when the bus goes away or the object is destroyed.
// Only "file:" URIs are taken; they are percent-decoded into absolute paths.
//
// UI thread only. Cost: one message out per request; dispatch reads what is queued without blocking.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/CFilePanel.h"

namespace qel::platform {

class CPortalFilePanel final : public CFilePanelService {
public:
    // Connects to the bus at `busAddress` (null: the session bus). Check isConnected().
    explicit CPortalFilePanel(const char* busAddress = nullptr);
    ~CPortalFilePanel() override;
    CPortalFilePanel(const CPortalFilePanel&) = delete;
    CPortalFilePanel& operator=(const CPortalFilePanel&) = delete;

    bool isConnected() const { return connection != nullptr; }
    // False once the bus has gone away (or was never reached).
    bool isBusOpen() const;
    // True when a portal runs on the bus or the bus can start one.
    bool hasPortal();
    int connectionFd() const;
    // Reads what the bus sent and runs the answers that arrived; returns the number of messages served.
    int32_t dispatch();
    // Requests sent and not answered yet.
    size_t pendingCount() const { return pending.size(); }
    // Why the last request ended without a choice, or the connection failed ("" when it did not).
    const std::string& lastError() const { return error; }

    bool runPanel(const CFilePanelRequest& request, CFilePanelDone done) override;

    // The path of a "file:" URI ("file:///a%20b" → "/a b"); empty for other schemes, remote hosts and
    // malformed escapes.
    static std::string pathOfFileUri(const std::string& uri);

private:
    struct CPending {
        std::string handle;     // the Request object the answer comes from
        uint32_t serial = 0;    // the call, until its reply names the handle
        std::string portal;     // the unique bus name that answered the call: only it may end the request
        CFilePanelDone done;
    };
    static int handleMessage(void* connection, void* message, void* self);
    void onReply(void* message);
    void onResponse(void* message);
    void watchHandle(const std::string& handle);
    void finish(size_t index, bool accepted, const std::vector<std::string>& paths);

    void* connection = nullptr;  // DBusConnection*
    std::vector<CPending> pending;
    std::string error;
    uint32_t nextToken = 1;
};

}  // namespace qel::platform
