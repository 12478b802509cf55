// A private message bus and a stand-in desktop portal for the file chooser tests: a dbus-daemon started by
// the test (its address empty where none is installed) and, on a second connection in the test's thread, a
// stand-in for org.freedesktop.portal.Desktop that records each FileChooser call with its options read back
// generically, answers with a Request handle and, when the test says so, emits that handle's Response.
#pragma once
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ChildProcessSupport.h"

namespace qel::testing {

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
        // It complains about resource limits it may not raise; the test has no use for that.
        address = daemon.start({"dbus-daemon", "--config-file=" + config, "--nofork", "--nosyslog", "--print-address={fd}"},
                               true);
    }
    ~CPortalTestBus() {
        daemon.stop();
        if (!config.empty()) unlink(config.c_str());
        if (!folder.empty()) rmdir(folder.c_str());
    }
    CReportingChild daemon;
    std::string folder, config, address;
};

// A value read back as text: strings quoted, byte arrays as b"..." (a closing NUL shown as \0), containers
// in brackets; a variant shows its content.
inline std::string portalValueText(DBusMessageIter& it) {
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

}  // namespace qel::testing
