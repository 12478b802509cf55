// The portal file chooser against a fake portal: a private dbus-daemon started by the test (skipped where
// none is installed) and, on a second connection in this thread, a stand-in for org.freedesktop.portal.Desktop
// that records each FileChooser call with its options read back generically, answers with a Request handle
// and, when the test says so, emits that handle's Response.
#include <gtest/gtest.h>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/CPortalFilePanel.h"
#include "PortalTestSupport.h"

using qel::platform::CFilePanelRequest;
using qel::platform::CPortalFilePanel;
using qel::testing::CFakePortal;
using qel::testing::CPortalCall;
using qel::testing::CPortalTestBus;

namespace {

// Serves both ends until `ready` holds or `millis` pass.
bool portalPumpUntil(CPortalFilePanel& panel, CFakePortal& portal, const std::function<bool()>& ready,
                     int millis = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        int fd = -1;
        dbus_connection_get_unix_fd(portal.bus, &fd);
        pollfd fds[2] = {{panel.connectionFd(), POLLIN, 0}, {fd, POLLIN, 0}};
        poll(fds, 2, 10);
        panel.dispatch();
        portal.serve();
    }
    return true;
}

struct CPanelOutcome {
    int calls = 0;
    bool accepted = false;
    std::vector<std::string> paths;
};

struct CPortalCase {
    const char* name;
    CFilePanelRequest request;
    bool renameHandles;
    bool failCalls;
    uint32_t response;
    std::vector<std::string> uris;
    const char* method;
    std::map<std::string, std::string> options;  // expected; "-" for an option that must be absent
    bool accepted;
    std::vector<std::string> paths;
};

}  // namespace

TEST(CPortalFilePanelTest, RequestsAndAnswersTravelThroughThePortal) {
    CPortalTestBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon";
    const std::vector<std::pair<std::string, std::string>> banks = {{"cbf", "Compressed bank files"},
                                                                     {"cpf", "Compressed preset files"}};
    const std::string bankFilters = "[('Compressed bank files', [(0, '*.cbf')]), ('Compressed preset files', [(0, '*.cpf')])]";
    const std::vector<CPortalCase> cases = {
        {"open one file, escaped name", {0, banks, false, "", "/x/y", 0x2a}, false, false, 0,
         {"file:///x/y/a%20b.cbf"}, "OpenFile",
         {{"multiple", "false"}, {"filters", bankFilters}, {"current_filter", "('Compressed bank files', [(0, '*.cbf')])"},
          {"current_folder", "b\"/x/y\\0\""}, {"modal", "true"}, {"directory", "-"}, {"current_name", "-"}},
         true, {"/x/y/a b.cbf"}},
        {"open several", {0, banks, true, "", "", 0}, false, false, 0,
         {"file:///x/y/a.cbf", "file://localhost/x/y/b.cpf"}, "OpenFile",
         {{"multiple", "true"}, {"current_folder", "-"}}, true, {"/x/y/a.cbf", "/x/y/b.cpf"}},
        {"save, cancelled", {1, banks, false, "bank", "/home/u", 0}, false, false, 1, {}, "SaveFile",
         {{"current_name", "'bank'"}, {"current_folder", "b\"/home/u\\0\""}, {"multiple", "-"}}, false, {}},
        {"choose a folder", {2, banks, false, "", "", 0}, false, false, 0, {"file:///x/y"}, "OpenFile",
         {{"directory", "true"}, {"filters", "-"}}, true, {"/x/y"}},
        {"a remote location is refused", {0, banks, false, "", "", 0}, false, false, 0,
         {"file:///x/a.cbf", "sftp://host/x/b.cbf"}, "OpenFile", {}, false, {}},
        {"a portal naming the request itself", {1, {}, false, "a b", "", 0}, true, false, 0,
         {"file:///x/a%20b"}, "SaveFile", {{"filters", "-"}}, true, {"/x/a b"}},
        {"a failing call ends as cancelled", {0, banks, false, "", "", 0}, false, true, 0, {}, "OpenFile", {}, false,
         {}},
        {"ended by the portal", {0, banks, false, "", "", 0}, false, false, 2, {"file:///x/a.cbf"}, "OpenFile", {},
         false, {}},
    };
    for (const CPortalCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPortalFilePanel panel(bus.address.c_str());
        CFakePortal portal(bus.address);
        ASSERT_TRUE(panel.isConnected()) << panel.lastError();
        portal.renameHandles = c.renameHandles;
        portal.failCalls = c.failCalls;
        CPanelOutcome outcome;
        ASSERT_TRUE(panel.runPanel(c.request, [&](bool accepted, const std::vector<std::string>& paths) {
            ++outcome.calls;
            outcome.accepted = accepted;
            outcome.paths = paths;
        }));
        ASSERT_TRUE(portalPumpUntil(panel, portal, [&] { return !portal.calls.empty(); }));
        const CPortalCall& call = portal.calls[0];
        EXPECT_EQ(call.method, c.method);
        EXPECT_EQ(call.parent, c.request.parentWindow ? "x11:2a" : "");
        for (const auto& [key, value] : c.options) {
            const auto found = call.options.find(key);
            if (value == "-")
                EXPECT_EQ(found, call.options.end()) << key;
            else
                EXPECT_EQ(found != call.options.end() ? found->second : "<absent>", value) << key;
        }
        if (!c.failCalls) {
            // The handle must be known (the reply served) before an answer on a renamed handle can reach us.
            portalPumpUntil(panel, portal, [] { return false; }, 100);
            // An answer to another request, even when it reaches us, is not ours.
            portal.respond("/org/freedesktop/portal/desktop/request/x_1/other", 0, {"file:///wrong"}, call.sender);
            // Nor is another program's answer on our request's path.
            CFakePortal impostor(bus.address);
            impostor.respond(call.handle, 0, {"file:///impostor"}, call.sender);
            portal.respond(call.handle, c.response, c.uris);
        }
        ASSERT_TRUE(portalPumpUntil(panel, portal, [&] { return outcome.calls > 0; }));
        portalPumpUntil(panel, portal, [] { return false; }, 100);  // nothing may follow
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.accepted, c.accepted);
        EXPECT_EQ(outcome.paths, c.paths);
        EXPECT_EQ(panel.pendingCount(), 0u);
    }
}

TEST(CPortalFilePanelTest, PortalPresenceAndBusLoss) {
    CPortalTestBus bus;
    if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon";
    CPortalFilePanel panel(bus.address.c_str());
    ASSERT_TRUE(panel.isConnected());
    EXPECT_FALSE(panel.hasPortal());
    {
        CFakePortal portal(bus.address);
        EXPECT_TRUE(panel.hasPortal());
    }
    EXPECT_FALSE(CPortalFilePanel("unix:path=/nonexistent/bus").isConnected());
    // A request still open when its chooser object goes ends as cancelled, once.
    {
        CFakePortal portal(bus.address);
        int ends = 0;
        {
            CPortalFilePanel shortLived(bus.address.c_str());
            ASSERT_TRUE(shortLived.runPanel({0, {}, false, "", "", 0}, [&](bool ok, const std::vector<std::string>&) {
                ends += ok ? 100 : 1;
            }));
        }
        EXPECT_EQ(ends, 1);
    }
    // A request left open when the bus goes away ends once, as cancelled, and the process goes on.
    CFakePortal portal(bus.address);
    int calls = 0;
    bool accepted = true;
    ASSERT_TRUE(panel.runPanel({0, {}, false, "", "", 0}, [&](bool ok, const std::vector<std::string>&) {
        ++calls;
        accepted = ok;
    }));
    ASSERT_TRUE(portalPumpUntil(panel, portal, [&] { return !portal.calls.empty(); }));
    bus.daemon.stop();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (calls == 0 && std::chrono::steady_clock::now() < end) {
        pollfd fd = {panel.connectionFd(), POLLIN, 0};
        poll(&fd, 1, 10);
        panel.dispatch();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(panel.runPanel({0, {}, false, "", "", 0}, [](bool, const std::vector<std::string>&) {}));
}

TEST(CPortalFilePanelTest, FileUrisBecomePaths) {
    const struct {
        const char* uri;
        const char* path;
    } cases[] = {
        {"file:///a%20b/c.cbf", "/a b/c.cbf"},
        {"file://localhost/x", "/x"},
        {"file:///%C3%A9t%c3%a9", "/\xC3\xA9t\xC3\xA9"},
        {"file:///a%25b", "/a%b"},
        {"file://host/x", ""},      // another machine's file
        {"http://e.org/x", ""},
        {"file:///a%2", ""},        // cut escape
        {"file:///a%zzb", ""},
        {"file:///a%00b", ""},      // a NUL would shorten the path
        {"file:///a?b", ""},        // a query is no part of a file name
        {"file://", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CPortalFilePanel::pathOfFileUri(c.uri), c.path) << c.uri;
}
