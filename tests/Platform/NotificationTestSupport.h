// A stand-in desktop notification service (org.freedesktop.Notifications) on a private bus, served on a
// thread of its own because an alert's caller blocks until it is answered. It records every Notify call and
// answers an alert's Notify with a notification id and then, as the test chose, the action the user picked
// or a dismissal; a "rogue" answer first comes from another connection of the bus, as any program could send.
#pragma once
#include <dbus/dbus.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel::testing {

// One Notify call as the service read it; urgency stays -1 unless the hints carry an "urgency"
// entry holding a byte, while expires is always overwritten from the call's timeout.
struct CNotifyCall {
    std::string app, summary, body;
    std::vector<std::string> actions;
    int urgency = -1;
    int expires = -1;
};

// Everything after construction runs on the worker thread except calls() and the destructor;
// recorded is the only state both sides touch, so it alone is guarded by the mutex.
struct CFakeNotificationService {
    // What the service does once an alert (a Notify with actions) arrives.
    enum class Reply { kNothing, kPickFirstAction, kPickSecondAction, kDismiss };

    // The name is requested with DO_NOT_QUEUE and its result is ignored, so if another connection
    // already owns it the calls go there instead.
    CFakeNotificationService(const std::string& address, bool withActions, Reply reply, bool rogueFirst = false)
        : withActions(withActions), reply(reply), rogueFirst(rogueFirst) {
        bus = connect(address);
        if (bus != nullptr) dbus_bus_request_name(bus, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
        // A second, separate connection, so the signals it sends come from a sender other than the
        // owner of the service name.
        if (rogueFirst) rogue = connect(address);
        worker = std::thread([this] {
            while (!stop.load()) serve();
        });
    }
    // The worker is joined before the connections are closed because serve() and answerNotify()
    // keep using bus and rogue until the loop sees stop.
    ~CFakeNotificationService() {
        stop.store(true);
        worker.join();
        for (DBusConnection* c : {bus, rogue})
            if (c != nullptr) {
                dbus_connection_close(c);
                dbus_connection_unref(c);
            }
    }
    // Returns a copy taken under the lock, since the worker may be appending at the same moment.
    std::vector<CNotifyCall> calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return recorded;
    }

private:
    // A private connection still has to register with the bus before it can own a name or send; a
    // failure at either step yields null.
    static DBusConnection* connect(const std::string& address) {
        DBusConnection* c = dbus_connection_open_private(address.c_str(), nullptr);
        if (c != nullptr && !dbus_bus_register(c, nullptr)) {
            dbus_connection_close(c);
            dbus_connection_unref(c);
            c = nullptr;
        }
        return c;
    }
    void serve() {
        if (bus == nullptr) return;
        // The 20 ms timeout bounds how long the worker blocks, so stop is seen within about that
        // time once no traffic arrives.
        dbus_connection_read_write(bus, 20);
        while (DBusMessage* m = dbus_connection_pop_message(bus)) {
            if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "GetCapabilities")) {
                DBusMessage* r = dbus_message_new_method_return(m);
                DBusMessageIter args, list;
                dbus_message_iter_init_append(r, &args);
                dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &list);
                std::vector<const char*> caps = {"body"};
                // Without "actions" the caller learns that the service offers no buttons.
                if (withActions) caps.push_back("actions");
                for (const char* cap : caps) dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &cap);
                dbus_message_iter_close_container(&args, &list);
                dbus_connection_send(bus, r, nullptr);
                dbus_message_unref(r);
            } else if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "Notify")) {
                answerNotify(m);
            }
            dbus_message_unref(m);
        }
        dbus_connection_flush(bus);
    }
    // Reads the arguments in the order Notify sends them: application, replaces id, icon, summary,
    // body, actions, hints, timeout; only a well-formed call is expected.
    void answerNotify(DBusMessage* m) {
        CNotifyCall call;
        DBusMessageIter args, inner, entry, variant;
        dbus_message_iter_init(m, &args);
        const char* s = nullptr;
        dbus_message_iter_get_basic(&args, &s);
        call.app = s;
        dbus_message_iter_next(&args);  // replaces_id
        dbus_message_iter_next(&args);  // icon
        dbus_message_iter_next(&args);
        dbus_message_iter_get_basic(&args, &s);
        call.summary = s;
        dbus_message_iter_next(&args);
        dbus_message_iter_get_basic(&args, &s);
        call.body = s;
        dbus_message_iter_next(&args);
        dbus_message_iter_recurse(&args, &inner);
        // Takes strings until the first non-string, so an empty actions array records none.
        for (; dbus_message_iter_get_arg_type(&inner) == DBUS_TYPE_STRING; dbus_message_iter_next(&inner)) {
            dbus_message_iter_get_basic(&inner, &s);
            call.actions.emplace_back(s);
        }
        dbus_message_iter_next(&args);
        dbus_message_iter_recurse(&args, &inner);
        for (; dbus_message_iter_get_arg_type(&inner) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&inner)) {
            dbus_message_iter_recurse(&inner, &entry);
            dbus_message_iter_get_basic(&entry, &s);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &variant);
            if (std::strcmp(s, "urgency") == 0 && dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BYTE) {
                unsigned char u = 0;
                dbus_message_iter_get_basic(&variant, &u);
                call.urgency = u;
            }
        }
        dbus_message_iter_next(&args);
        dbus_int32_t expires = 0;
        dbus_message_iter_get_basic(&args, &expires);
        call.expires = expires;

        // Ids start at 1 and count every Notify, alerts or not.
        const dbus_uint32_t id = ++lastId;
        // Four strings make two key and label pairs, so actions[0] and actions[2] are the two
        // keys; e.g. {"yes","Yes","no","No"} gives "yes" and "no".
        const bool alert = call.actions.size() >= 4 && reply != Reply::kNothing;
        if (alert && rogue != nullptr) {
            // Another program claims the user chose the default button, then the second one, before the
            // service has even answered: a round trip to the bus makes sure those reach the caller first.
            for (const std::string& key : {call.actions[0], call.actions[2]}) emitAction(rogue, id, key);
            DBusMessage* ping = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus", "GetId");
            if (DBusMessage* pong = dbus_connection_send_with_reply_and_block(rogue, ping, 5000, nullptr))
                dbus_message_unref(pong);
            dbus_message_unref(ping);
        }
        // A caller that asked for no reply gets no id, but the call is still recorded and answered
        // with signals.
        if (!dbus_message_get_no_reply(m)) {
            DBusMessage* r = dbus_message_new_method_return(m);
            dbus_message_append_args(r, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
            dbus_connection_send(bus, r, nullptr);
            dbus_message_unref(r);
        }
        // Copied because call is moved into recorded below, and the signals still need its keys.
        const std::vector<std::string> actions = call.actions;
        {
            std::lock_guard<std::mutex> lock(mutex);
            recorded.push_back(std::move(call));
        }
        // A plain notification is only recorded and answered with its id.
        if (!alert) return;
        if (reply == Reply::kDismiss) {
            DBusMessage* sig = dbus_message_new_signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                       "NotificationClosed");
            const dbus_uint32_t reason = 2;
            dbus_message_append_args(sig, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason, DBUS_TYPE_INVALID);
            dbus_connection_send(bus, sig, nullptr);
            dbus_message_unref(sig);
        } else {
            // Another notification's answer first: it must not be taken for this one's.
            emitAction(bus, id + 100, actions[0]);
            emitAction(bus, id, reply == Reply::kPickFirstAction ? actions[0] : actions[2]);
        }
    }
    // Broadcast with no destination, from whichever connection is given, so listeners can tell the
    // senders apart only by the sender field.
    static void emitAction(DBusConnection* from, dbus_uint32_t id, const std::string& key) {
        DBusMessage* sig = dbus_message_new_signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                   "ActionInvoked");
        const char* k = key.c_str();
        dbus_message_append_args(sig, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &k, DBUS_TYPE_INVALID);
        dbus_connection_send(from, sig, nullptr);
        dbus_message_unref(sig);
    }

    DBusConnection* bus = nullptr;
    DBusConnection* rogue = nullptr;
    bool withActions;
    Reply reply;
    bool rogueFirst;
    // Touched only by the worker thread, so it needs no lock.
    dbus_uint32_t lastId = 0;
    // Set by the destructor on the test's thread and polled by the worker, hence atomic.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<CNotifyCall> recorded;
    std::thread worker;
};

}  // namespace qel::testing
