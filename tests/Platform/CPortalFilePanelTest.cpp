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

extern char** environ;

using qel::platform::CFilePanelRequest;
using qel::platform::CPortalFilePanel;

namespace {

// A message bus of our own, configured from scratch so no desktop service can be activated on it.
struct CPortalTestBus {
    CPortalTestBus() {
        char dir[] = "/tmp/qel-portal-XXXXXX";
        if (mkdtemp(dir) == nullptr) return;
        folder = dir;
        config = folder + "/bus.conf";
        if (FILE* f = std::fopen(config.c_str(), "w")) {
            std::fprintf(f, "<busconfig><type>session</type><listen>unix:dir=%s</listen>"
                            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                         folder.c_str());
            std::fclose(f);
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> args = {"dbus-daemon", "--config-file=" + config, "--nofork", "--nosyslog",
                                         "--print-address=" + std::to_string(fds[1])};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // It complains about resource limits it may not raise; the test has no use for that.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char c = 0;
        while (pid != 0 && read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        close(fds[0]);
    }
    ~CPortalTestBus() {
        if (pid != 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (!config.empty()) unlink(config.c_str());
        if (!folder.empty()) rmdir(folder.c_str());
    }
    pid_t pid = 0;
    std::string folder, config, address;
};

// A value read back as text: strings quoted, byte arrays as b"..." (a closing NUL shown as \0), containers
// in brackets; a variant shows its content.
std::string portalValueText(DBusMessageIter& it) {
    const int type = dbus_message_iter_get_arg_type(&it);
    if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
        const char* s = nullptr;
        dbus_message_iter_get_basic(&it, &s);
        return "'" + std::string(s) + "'";
    }
    if (type == DBUS_TYPE_BOOLEAN) {
        dbus_bool_t b = FALSE;
        dbus_message_iter_get_basic(&it, &b);
        return b ? "true" : "false";
    }
    if (type == DBUS_TYPE_UINT32) {
        dbus_uint32_t u = 0;
        dbus_message_iter_get_basic(&it, &u);
        return std::to_string(u);
    }
    DBusMessageIter inner;
    if (type == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &inner);
        return portalValueText(inner);
    }
    if (type == DBUS_TYPE_ARRAY && dbus_message_iter_get_element_type(&it) == DBUS_TYPE_BYTE) {
        dbus_message_iter_recurse(&it, &inner);
        const char* bytes = nullptr;
        int n = 0;
        dbus_message_iter_get_fixed_array(&inner, &bytes, &n);
        std::string text = "b\"";
        for (int i = 0; i < n; ++i) text += bytes[i] == '\0' ? std::string("\\0") : std::string(1, bytes[i]);
        return text + "\"";
    }
    if (type == DBUS_TYPE_ARRAY || type == DBUS_TYPE_STRUCT) {
        std::string text = type == DBUS_TYPE_ARRAY ? "[" : "(";
        dbus_message_iter_recurse(&it, &inner);
        for (bool first = true; dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID;
             dbus_message_iter_next(&inner), first = false)
            text += (first ? "" : ", ") + portalValueText(inner);
        return text + (type == DBUS_TYPE_ARRAY ? "]" : ")");
    }
    return "?";
}

struct CPortalCall {
    std::string method, parent, title, sender, handle;
    std::map<std::string, std::string> options;
};

// The stand-in portal. renameHandles: answers with a handle of its own, as portals before the token did.
struct CFakePortal {
    explicit CFakePortal(const std::string& address) {
        DBusError err;
        dbus_error_init(&err);
        bus = dbus_connection_open_private(address.c_str(), &err);
        if (bus != nullptr && dbus_bus_register(bus, &err))
            dbus_bus_request_name(bus, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err);
        dbus_error_free(&err);
    }
    ~CFakePortal() {
        if (bus == nullptr) return;
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
    void serve() {
        dbus_connection_read_write(bus, 0);
        while (DBusMessage* m = dbus_connection_pop_message(bus)) {
            if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                std::string(dbus_message_get_interface(m) ? dbus_message_get_interface(m) : "") ==
                    "org.freedesktop.portal.FileChooser")
                answer(m);
            dbus_message_unref(m);
        }
        dbus_connection_flush(bus);
    }
    void answer(DBusMessage* m) {
        CPortalCall call;
        call.method = dbus_message_get_member(m);
        call.sender = dbus_message_get_sender(m);
        DBusMessageIter args, dict, entry;
        dbus_message_iter_init(m, &args);
        const char* s = nullptr;
        dbus_message_iter_get_basic(&args, &s);
        call.parent = s;
        dbus_message_iter_next(&args);
        dbus_message_iter_get_basic(&args, &s);
        call.title = s;
        dbus_message_iter_next(&args);
        dbus_message_iter_recurse(&args, &dict);
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            dbus_message_iter_recurse(&dict, &entry);
            const char* key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            call.options[key] = portalValueText(entry);
        }
        if (failCalls) {
            DBusMessage* e = dbus_message_new_error(m, "org.freedesktop.DBus.Error.UnknownMethod", "no chooser");
            dbus_connection_send(bus, e, nullptr);
            dbus_message_unref(e);
            calls.push_back(call);
            return;
        }
        std::string sender = call.sender.substr(1);
        for (char& c : sender) c = c == '.' ? '_' : c;
        std::string token = call.options["handle_token"];
        token = token.size() >= 2 ? token.substr(1, token.size() - 2) : "";
        call.handle = renameHandles ? "/org/freedesktop/portal/desktop/request/legacy" + std::to_string(calls.size())
                                    : "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        DBusMessage* reply = dbus_message_new_method_return(m);
        const char* handle = call.handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
        calls.push_back(call);
    }
    // `to`: sent to that connection alone, which then receives it whatever it listens for.
    void respond(const std::string& handle, uint32_t code, const std::vector<std::string>& uris,
                 const std::string& to = "") {
        DBusMessage* signal = dbus_message_new_signal(handle.c_str(), "org.freedesktop.portal.Request", "Response");
        if (!to.empty()) dbus_message_set_destination(signal, to.c_str());
        DBusMessageIter args, dict, entry, variant, list;
        dbus_message_iter_init_append(signal, &args);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* key = "uris";
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
        for (const std::string& uri : uris) {
            const char* text = uri.c_str();
            dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &text);
        }
        dbus_message_iter_close_container(&variant, &list);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
        dbus_message_iter_close_container(&args, &dict);
        dbus_connection_send(bus, signal, nullptr);
        dbus_message_unref(signal);
        dbus_connection_flush(bus);
    }
    DBusConnection* bus = nullptr;
    bool renameHandles = false;
    bool failCalls = false;
    std::vector<CPortalCall> calls;
};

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
    kill(bus.pid, SIGTERM);
    waitpid(bus.pid, nullptr, 0);
    bus.pid = 0;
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
