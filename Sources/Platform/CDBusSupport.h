// What the framework's talks with desktop services over libdbus-1 share: opening a private connection to a
// bus, and asking the bus whether a service is there.
#pragma once
#include <string>

#include <dbus/dbus.h>

namespace qel::platform {

// A private, registered connection to the bus at `address`, or to the session bus when it is null: the one
// DBUS_SESSION_BUS_ADDRESS names, else the user's runtime bus socket. A session bus is never launched for
// us (a plug-in must not start daemons in its host). A lost bus never ends the process. Null on failure,
// with the reason in `error`. Close with closeBus().
DBusConnection* openBus(const char* address, std::string& error);
void closeBus(DBusConnection* bus);

// True when `name` has an owner on the bus or the bus can start one; false (with `error` set when the bus
// did not answer) otherwise. Blocks for at most two round trips of two seconds each.
bool busHasService(DBusConnection* bus, const char* name, std::string& error);

}  // namespace qel::platform
