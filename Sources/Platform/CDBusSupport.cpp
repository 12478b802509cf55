// Opening private bus connections and looking for services on them.
#include "Platform/CDBusSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace qel::platform {

namespace {

std::string sessionBusAddress()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    const std::string socketPath = std::string(runtime) + "/bus";
    struct stat st {};
    if (stat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    return "unix:path=" + socketPath;
}

}  // namespace

DBusConnection* openBus(const char* address, std::string& error)
{
    const std::string where = address != nullptr ? std::string(address) : sessionBusAddress();
    if (where.empty()) {
        error = "no session bus";
        return nullptr;
    }
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* bus = dbus_connection_open_private(where.c_str(), &err);
    if (bus != nullptr && !dbus_bus_register(bus, &err)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        bus = nullptr;
    }
    if (bus == nullptr) {
        error = dbus_error_is_set(&err) ? err.message : "the bus could not be reached";
        dbus_error_free(&err);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus;
}

void closeBus(DBusConnection* bus)
{
    if (bus == nullptr) return;
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

bool busHasService(DBusConnection* bus, const char* name, std::string& error)
{
    if (bus == nullptr) return false;
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method);
        if (call == nullptr) return false;
        const bool byOwner = std::strcmp(method, "NameHasOwner") == 0;
        if (byOwner) dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusError err;
        dbus_error_init(&err);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 2000, &err);
        dbus_message_unref(call);
        if (reply == nullptr) {
            error = dbus_error_is_set(&err) ? err.message : "the bus did not answer";
            dbus_error_free(&err);
            return false;
        }
        bool found = false;
        DBusMessageIter args;
        if (dbus_message_iter_init(reply, &args)) {
            if (byOwner && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_BOOLEAN) {
                dbus_bool_t owned = FALSE;
                dbus_message_iter_get_basic(&args, &owned);
                found = owned != FALSE;
            } else if (!byOwner && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
                DBusMessageIter names;
                dbus_message_iter_recurse(&args, &names);
                for (; dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING; dbus_message_iter_next(&names)) {
                    const char* listed = nullptr;
                    dbus_message_iter_get_basic(&names, &listed);
                    if (std::strcmp(listed, name) == 0) found = true;
                }
            }
        }
        dbus_message_unref(reply);
        if (found) return true;
    }
    return false;
}

}  // namespace qel::platform
