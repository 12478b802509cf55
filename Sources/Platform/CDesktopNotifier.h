// The desktop's notifications (org.freedesktop.Notifications on the session bus), spoken with libdbus-1 on a
// private connection of our own, for the framework's notices and alerts.
//
// notify() shows a notice and returns once the bus has the message; ask() shows an alert whose two buttons
// are the notification's actions and waits until the user picks one or dismisses it. Both first make sure a
// notification service is there (running, or one the bus can start): without one, or without a session bus,
// they return at once and the caller answers as it would with nobody to ask. The session bus is the one the
// environment names, else the user's runtime bus socket; it is never launched for us.
//
// Any thread; one connection per call. Cost: a few round trips to the bus, then the user's time for ask().
#pragma once
#include <string>

namespace qel::platform {

class CDesktopNotifier {
public:
    enum class Answer { kDefault, kAlternate, kNotAsked };

    // busAddress null: the session bus. Check isConnected().
    explicit CDesktopNotifier(const char* busAddress = nullptr);
    ~CDesktopNotifier();
    CDesktopNotifier(const CDesktopNotifier&) = delete;
    CDesktopNotifier& operator=(const CDesktopNotifier&) = delete;

    bool isConnected() const { return connection != nullptr; }
    // The name the notifications are shown under ("" lets the service choose).
    void setApplicationName(const std::string& name) { appName = name; }

    // urgency: 0 low, 1 normal, 2 critical. A notice stays until the user closes it. False when no
    // notification service could be reached (lastError says why).
    bool notify(const std::string& title, const std::string& text, int urgency);
    // kDefault or kAlternate as the user chose; a dismissed alert answers kAlternate. kNotAsked when no service
    // could be reached, the service cannot show buttons, or the bus went away before an answer came.
    Answer ask(const std::string& title, const std::string& text, const std::string& defaultButton,
               const std::string& alternateButton);

    const std::string& lastError() const { return error; }

private:
    bool hasService();
    bool serviceHasActions();

    void* connection = nullptr;  // DBusConnection*
    std::string appName;
    std::string error;
};

}  // namespace qel::platform
