// Opening private bus connections and looking for services on them.
#include "Platform/CDBusSupport.h"

#include "Platform/CDBusLibrary.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace qel::platform {

namespace {

// Finds a session bus without starting one. It takes DBUS_SESSION_BUS_ADDRESS when set and
// non-empty; otherwise it takes $XDG_RUNTIME_DIR/bus, but only if that path is a socket. For
// example, XDG_RUNTIME_DIR=/run/user/1000 with a socket there gives unix:path=/run/user/1000/bus.
// It returns empty when neither applies.
std::string sessionBusAddress()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    const std::string socketPath = std::string(runtime) + "/bus";
    struct stat st {};
    // stat follows links. A missing path or a plain file gives an empty address, which openBus
    // reports as no session bus.
    if (stat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    return "unix:path=" + socketPath;
}

}  // namespace

DBusConnection* openBus(const char* address, std::string& error)
{
    // Only a null address means the session bus. A caller's address is used as given, and an empty
    // one fails like a missing session bus.
    const std::string where = address != nullptr ? std::string(address) : sessionBusAddress();
    if (where.empty()) {
        error = "no session bus";
        return nullptr;
    }
    // Opened only now: a host without a session bus never loads it at all.
    const CDBusLibrary* dbus = CDBusLibrary::get();
    if (dbus == nullptr) {
        error = CDBusLibrary::loadError();
        return nullptr;
    }
    const CDBusLibrary& lib = *dbus;
    DBusError err;
    lib.dbus_error_init(&err);
    // A private connection is not shared with other libdbus users in the process. It must be
    // closed before its last unref, as the failure path below and closeBus do.
    DBusConnection* bus = lib.dbus_connection_open_private(where.c_str(), &err);
    // Registering gives the connection its unique name. One that opened but did not register is
    // closed and dropped, so callers never get a half-ready bus.
    if (bus != nullptr && !lib.dbus_bus_register(bus, &err)) {
        lib.dbus_connection_close(bus);
        lib.dbus_connection_unref(bus);
        bus = nullptr;
    }
    if (bus == nullptr) {
        error = lib.dbus_error_is_set(&err) ? err.message : "the bus could not be reached";
        lib.dbus_error_free(&err);
        return nullptr;
    }
    // Without this, libdbus would exit the process when the bus disconnects.
    lib.dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return bus;
}

void closeBus(DBusConnection* bus)
{
    if (bus == nullptr) return;
    // loaded() dereferences get() unchecked. A non-null bus can only have come from openBus, which
    // already had the table.
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    lib.dbus_connection_close(bus);
    lib.dbus_connection_unref(bus);
}

bool busHasService(DBusConnection* bus, const char* name, std::string& error)
{
    if (bus == nullptr) return false;
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    // Two lookups in order: NameHasOwner for a running owner, then ListActivatableNames for a
    // service the bus could start. Each is its own blocking call of up to 2000 ms, and the first
    // lookup that finds the name returns true.
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        DBusMessage* call =
            lib.dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method);
        if (call == nullptr) return false;
        const bool byOwner = std::strcmp(method, "NameHasOwner") == 0;
        // Only NameHasOwner takes the name as an argument; ListActivatableNames is sent with none.
        if (byOwner) lib.dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusError err;
        lib.dbus_error_init(&err);
        DBusMessage* reply = lib.dbus_connection_send_with_reply_and_block(bus, call, 2000, &err);
        lib.dbus_message_unref(call);
        // A failed or timed-out call ends the search at once, so the second lookup is not tried on
        // a bus that does not answer.
        if (reply == nullptr) {
            error = lib.dbus_error_is_set(&err) ? err.message : "the bus did not answer";
            lib.dbus_error_free(&err);
            return false;
        }
        bool found = false;
        DBusMessageIter args;
        if (lib.dbus_message_iter_init(reply, &args)) {
            if (byOwner && lib.dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_BOOLEAN) {
                dbus_bool_t owned = FALSE;
                lib.dbus_message_iter_get_basic(&args, &owned);
                found = owned != FALSE;
            } else if (!byOwner && lib.dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
                DBusMessageIter names;
                lib.dbus_message_iter_recurse(&args, &names);
                for (; lib.dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING;
                     lib.dbus_message_iter_next(&names)) {
                    const char* listed = nullptr;
                    lib.dbus_message_iter_get_basic(&names, &listed);
                    if (std::strcmp(listed, name) == 0) found = true;
                }
            }
        }
        lib.dbus_message_unref(reply);
        if (found) return true;
    }
    return false;
}

}  // namespace qel::platform
