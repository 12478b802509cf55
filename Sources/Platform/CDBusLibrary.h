// libdbus-1, opened the first time the framework talks to a desktop service instead of being linked: a host
// that only scans or loads the plug-in then never pays for loading and relocating it and the libraries it
// brings along (systemd's, the crypto and compression ones). Its types and constants still come from
// <dbus/dbus.h>; its functions are called through the pointers of this table, one per function used.
//
// get() is safe from any thread: the first call opens the library (RTLD_NOW | RTLD_LOCAL) and resolves every
// function, later calls return the same table. Once opened the library stays for the process's life (a
// connection or a message may outlive whatever opened it). Without the library, or with one that lacks a
// function we call, get() is null and the talks end as they do without a session bus.
#pragma once
#include <memory>
#include <string>

#include <dbus/dbus.h>

namespace qel::platform {

// Every libdbus-1 function the framework calls.
#define QEL_DBUS_FUNCTIONS(X)                                                                                    \
    X(dbus_bus_add_match) X(dbus_bus_get_unique_name) X(dbus_bus_register) X(dbus_bus_remove_match)             \
    X(dbus_connection_add_filter) X(dbus_connection_close) X(dbus_connection_dispatch)                            \
    X(dbus_connection_flush) X(dbus_connection_get_dispatch_status) X(dbus_connection_get_is_connected)           \
    X(dbus_connection_get_unix_fd) X(dbus_connection_open_private) X(dbus_connection_pop_message)                 \
    X(dbus_connection_read_write) X(dbus_connection_send) X(dbus_connection_send_with_reply_and_block)            \
    X(dbus_connection_set_exit_on_disconnect) X(dbus_connection_unref)                                            \
    X(dbus_error_free) X(dbus_error_init) X(dbus_error_is_set)                                                    \
    X(dbus_message_append_args) X(dbus_message_get_args) X(dbus_message_get_error_name) X(dbus_message_get_path) \
    X(dbus_message_get_reply_serial) X(dbus_message_get_sender) X(dbus_message_get_type)                          \
    X(dbus_message_is_signal) X(dbus_message_new_method_call) X(dbus_message_set_no_reply) X(dbus_message_unref) \
    X(dbus_message_iter_append_basic) X(dbus_message_iter_append_fixed_array)                                     \
    X(dbus_message_iter_close_container) X(dbus_message_iter_get_arg_type) X(dbus_message_iter_get_basic)         \
    X(dbus_message_iter_get_element_type) X(dbus_message_iter_init) X(dbus_message_iter_init_append)              \
    X(dbus_message_iter_next) X(dbus_message_iter_open_container) X(dbus_message_iter_recurse)

class CDBusLibrary {
public:
    static constexpr const char* kFileName = "libdbus-1.so.3";

    // The process's table, opened on the first call; null when it could not be (loadError() says why).
    static const CDBusLibrary* get();
    // For code that holds a connection or a message, which only an opened library can have given it.
    static const CDBusLibrary& loaded() { return *get(); }
    // Why get() returned null; read it only after get() has returned.
    static const std::string& loadError();

    // Opens `fileName` and resolves every function; null with the reason in `error` when it cannot. Whatever
    // was opened stays open.
    static std::unique_ptr<CDBusLibrary> load(const char* fileName, std::string& error);

#define QEL_DBUS_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    QEL_DBUS_FUNCTIONS(QEL_DBUS_FUNCTION_POINTER)
#undef QEL_DBUS_FUNCTION_POINTER
};

}  // namespace qel::platform
