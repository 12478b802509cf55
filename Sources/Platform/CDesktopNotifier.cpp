// Notices and alerts as desktop notifications over libdbus-1.
#include "Platform/CDesktopNotifier.h"

#include <cstring>
#include <vector>

#include "Platform/CDBusLibrary.h"
#include "Platform/CDBusSupport.h"

namespace qel::platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Our own action keys: the service's "default" action is a click on the notification's body, which must not
// count as choosing a button.
constexpr const char* kDefaultKey = "qel-default-button";
constexpr const char* kAlternateKey = "qel-alternate-button";
// Limit for the blocking calls to the notification service itself (GetCapabilities, and Notify in
// ask); busHasService's lookups use their own 2000 ms.
constexpr int kCallTimeoutMs = 5000;

// connection is kept as void* in the class, and every use casts it back here.
DBusConnection* notifierBus(void* connection) { return static_cast<DBusConnection*>(connection); }

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout). A timeout of 0
// keeps the notification until the user closes it.
DBusMessage* newNotifyCall(const std::string& appName, const std::string& title, const std::string& text,
                           const std::vector<std::string>& actions, int urgency)
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    DBusMessage* call = lib.dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
    if (call == nullptr) return nullptr;
    DBusMessageIter args, list, hints, entry, variant;
    // Arguments go in Notify's order: app name, replaces_id 0 for a new notification, an empty
    // icon, summary, body.
    lib.dbus_message_iter_init_append(call, &args);
    const char* app = appName.c_str();
    const dbus_uint32_t replaces = 0;
    const char* icon = "";
    const char* summary = title.c_str();
    const char* body = text.c_str();
    lib.dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
    lib.dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
    lib.dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
    lib.dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary);
    lib.dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body);
    // actions is a flat string array of key and label pairs. notify passes none; ask passes each
    // of its two keys followed by its button text.
    lib.dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &list);
    for (const std::string& action : actions) {
        const char* a = action.c_str();
        lib.dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &a);
    }
    lib.dbus_message_iter_close_container(&args, &list);
    // hints is an a{sv} dictionary with one entry, urgency, holding a byte inside a variant. Each
    // container is closed in the reverse of the order it was opened.
    lib.dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    lib.dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    const char* key = "urgency";
    lib.dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    lib.dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "y", &variant);
    // Clamped to 0..2, so -1 becomes 0 and 5 becomes 2.
    const unsigned char level = static_cast<unsigned char>(urgency < 0 ? 0 : urgency > 2 ? 2 : urgency);
    lib.dbus_message_iter_append_basic(&variant, DBUS_TYPE_BYTE, &level);
    lib.dbus_message_iter_close_container(&entry, &variant);
    lib.dbus_message_iter_close_container(&hints, &entry);
    lib.dbus_message_iter_close_container(&args, &hints);
    const dbus_int32_t expires = 0;
    lib.dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expires);
    return call;
}

// For example, signalRule("ActionInvoked") matches ActionInvoked signals of the notification
// interface sent from /org/freedesktop/Notifications only.
std::string signalRule(const char* member)
{
    return std::string("type='signal',interface='") + kInterface + "',member='" + member + "',path='" + kPath + "'";
}

}  // namespace

CDesktopNotifier::CDesktopNotifier(const char* busAddress)
{
    // On failure connection stays null and error holds openBus's reason; hasService then returns
    // false for every later call.
    connection = openBus(busAddress, error);
}

CDesktopNotifier::~CDesktopNotifier()
{
    closeBus(notifierBus(connection));
}

// Keeps the error busHasService set when the bus did not answer. It supplies its own reason only
// when the bus answered but nobody owns or can start the service.
bool CDesktopNotifier::hasService()
{
    if (connection == nullptr) return false;
    if (busHasService(notifierBus(connection), kService, error)) return true;
    if (error.empty()) error = "no notification service runs";
    return false;
}

// Sends a blocking GetCapabilities call and scans the returned string array for "actions". A reply
// of any other shape counts as having no actions.
bool CDesktopNotifier::serviceHasActions()
{
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    DBusMessage* call = lib.dbus_message_new_method_call(kService, kPath, kInterface, "GetCapabilities");
    if (call == nullptr) return false;
    DBusError err;
    lib.dbus_error_init(&err);
    DBusMessage* reply =
        lib.dbus_connection_send_with_reply_and_block(notifierBus(connection), call, kCallTimeoutMs, &err);
    lib.dbus_message_unref(call);
    if (reply == nullptr) {
        error = lib.dbus_error_is_set(&err) ? err.message : "the notification service did not answer";
        lib.dbus_error_free(&err);
        return false;
    }
    bool actions = false;
    DBusMessageIter args, list;
    if (lib.dbus_message_iter_init(reply, &args) && lib.dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
        lib.dbus_message_iter_recurse(&args, &list);
        for (; lib.dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; lib.dbus_message_iter_next(&list)) {
            const char* capability = nullptr;
            lib.dbus_message_iter_get_basic(&list, &capability);
            if (std::strcmp(capability, "actions") == 0) actions = true;
        }
    }
    lib.dbus_message_unref(reply);
    if (!actions) error = "the notification service shows no buttons";
    return actions;
}

bool CDesktopNotifier::notify(const std::string& title, const std::string& text, int urgency)
{
    // Every notice repeats the service lookup first, up to two bus round trips before Notify is
    // sent.
    if (!hasService()) return false;
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    DBusMessage* call = newNotifyCall(appName, title, text, {}, urgency);
    if (call == nullptr) return false;
    // A notice does not wait for the service: the bus queues it (and starts the service if it must).
    lib.dbus_message_set_no_reply(call, TRUE);
    const bool sent = lib.dbus_connection_send(notifierBus(connection), call, nullptr);
    lib.dbus_message_unref(call);
    // flush blocks until the outgoing queue is written, so the notice is on the bus before notify
    // returns.
    if (sent) lib.dbus_connection_flush(notifierBus(connection));
    return sent;
}

CDesktopNotifier::Answer CDesktopNotifier::ask(const std::string& title, const std::string& text,
                                               const std::string& defaultButton, const std::string& alternateButton)
{
    // A service without action support could not show the two buttons, so the alert is not shown
    // at all.
    if (!hasService() || !serviceHasActions()) return Answer::kNotAsked;
    const CDBusLibrary& lib = CDBusLibrary::loaded();
    DBusConnection* bus = notifierBus(connection);
    // Listen before asking: the answer may come right after the call's reply.
    const std::string invokedRule = signalRule("ActionInvoked");
    const std::string closedRule = signalRule("NotificationClosed");
    // With a null error, add_match does not wait for the bus's reply, so a rule the bus refuses
    // goes unnoticed here.
    lib.dbus_bus_add_match(bus, invokedRule.c_str(), nullptr);
    lib.dbus_bus_add_match(bus, closedRule.c_str(), nullptr);

    DBusMessage* call = newNotifyCall(appName, title, text,
                                      {kDefaultKey, defaultButton, kAlternateKey, alternateButton}, 2);
    if (call == nullptr) return Answer::kNotAsked;
    DBusError err;
    lib.dbus_error_init(&err);
    DBusMessage* reply = lib.dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, &err);
    lib.dbus_message_unref(call);
    dbus_uint32_t id = 0;
    std::string service;
    if (reply != nullptr) {
        // The reply's sender is the service's unique name; only signals from that name are
        // accepted below.
        if (const char* sender = lib.dbus_message_get_sender(reply)) service = sender;
        // A reply without a uint32 id, like no reply at all, leaves id 0, and ask gives up.
        if (!lib.dbus_message_get_args(reply, &err, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) id = 0;
        lib.dbus_message_unref(reply);
    }
    if (id == 0) {
        error = lib.dbus_error_is_set(&err) ? err.message : "the notification service gave no notification";
        lib.dbus_error_free(&err);
        return Answer::kNotAsked;
    }

    // Only the service that shows the alert may answer it: any program on the bus can send us a signal.
    Answer answer = Answer::kNotAsked;
    bool answered = false;
    // Queued messages are popped first. The loop blocks in read_write only when the queue is
    // empty: -1 waits without limit, and a false result means the connection is lost, which ends
    // the loop unanswered.
    while (!answered) {
        DBusMessage* m = lib.dbus_connection_pop_message(bus);
        if (m == nullptr) {
            if (!lib.dbus_connection_read_write(bus, -1)) break;
            continue;
        }
        const char* sender = lib.dbus_message_get_sender(m);
        // A signal from any other sender, or about another notification id, is skipped.
        const bool fromService = sender != nullptr && service == sender;
        dbus_uint32_t about = 0;
        if (fromService && lib.dbus_message_is_signal(m, kInterface, "ActionInvoked")) {
            const char* key = nullptr;
            if (lib.dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &about, DBUS_TYPE_STRING, &key,
                                          DBUS_TYPE_INVALID) &&
                about == id) {
                // The service's own "default" key (a click on the body) and any unknown key leave
                // the loop waiting.
                if (std::strcmp(key, kDefaultKey) == 0) {
                    answer = Answer::kDefault;
                    answered = true;
                } else if (std::strcmp(key, kAlternateKey) == 0) {
                    answer = Answer::kAlternate;
                    answered = true;
                }
            }
        } else if (fromService && lib.dbus_message_is_signal(m, kInterface, "NotificationClosed")) {
            dbus_uint32_t reason = 0;
            if (lib.dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &about, DBUS_TYPE_UINT32, &reason,
                                          DBUS_TYPE_INVALID) &&
                about == id) {
                // A close for any reason, whether expired, dismissed or closed by a call, counts
                // as the alternate button.
                answer = Answer::kAlternate;
                answered = true;
            }
        }
        // Every popped message is unreffed, matched or not, so unrelated traffic on this
        // connection is discarded.
        lib.dbus_message_unref(m);
    }
    if (!answered) error = "the session bus went away before the alert was answered";
    // The rules are removed only while the connection is still up.
    if (lib.dbus_connection_get_is_connected(bus)) {
        lib.dbus_bus_remove_match(bus, invokedRule.c_str(), nullptr);
        lib.dbus_bus_remove_match(bus, closedRule.c_str(), nullptr);
    }
    return answer;
}

}  // namespace qel::platform
