// Periodic callbacks on the thread that runs the application's main loop. Queued timers (the scheme's
// "core:timer") sit on this service; which loop provides it is chosen once at start-up: inside a host it is
// the host's run loop, in stand-alone tools and tests it is our own CPollMainLoop.
//
// Threads: install and remove may be called from any thread; callbacks run on the loop's thread. remove
// returns only after a callback of that timer that is running on another thread has finished, so the
// owner may free the user data right after it. A callback may remove its own timer or any other.
//
// Periods are finite and bounded: an interval or delay that is not a number, not above zero or above
// kMaxTimerSeconds is refused (install returns false and installs nothing).
#pragma once
#include <cstdint>

namespace qel::platform {

using CMainLoopTimerCallback = void (*)(void* userData);
// Identifies an installed timer; 0 is never a valid id.
using CMainLoopTimerId = uint64_t;

inline constexpr double kMaxTimerSeconds = 1.0e6;

// True for a delay or interval that a timer service accepts.
bool isValidTimerPeriod(double seconds);

class CMainLoopTimerService {
public:
    virtual ~CMainLoopTimerService() = default;
    // Calls callback(userData) first after firstDelay seconds, then every interval seconds, until removed.
    virtual bool installTimer(double firstDelay, double interval, CMainLoopTimerCallback callback,
                              void* userData, CMainLoopTimerId& id) = 0;
    // Stops the timer; an unknown id (already removed) is ignored.
    virtual void removeTimer(CMainLoopTimerId id) = 0;
};

// The service in use: the one set with setMainLoopTimerService, else the process's own CPollMainLoop
// (whose timers fire only while somebody runs that loop).
CMainLoopTimerService& mainLoopTimerService();
// Chooses the service (null returns to the process's own loop). Only while no timer is installed.
void setMainLoopTimerService(CMainLoopTimerService* service);

}  // namespace qel::platform
