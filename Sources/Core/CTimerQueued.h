// CTimerQueued: the scheme object behind "core:timer", a periodic timer on the application's main loop
// (Platform/CMainLoopTimers.h). Its period comes from the attribute "fps" (firings per second, clamped to
// 0.001..1000) or "interval" (seconds, at least 0.001); whichever handler runs last decides. Each change of
// period reinstalls the platform timer, so the first firing comes one period after the change. Every firing
// raises the timer's event "tick" asynchronously, so listeners handle it through their event bridges after
// the main loop's callback has returned. "is-high-precision" is accepted and ignored.
//
// CQueuedTimerPeriod holds the part that needs no object tree: the period rules and the platform timer.
//
// Threads: attribute handlers and initTimer run on the thread that sets the attribute; firings run on the
// main loop's thread. Teardown (unlistenAll, the destructor) removes the platform timer and waits for a
// firing in progress on another thread, so a destroyed timer never fires again.
// Cost: one platform timer while a period is set; a firing is one event raise.
#pragma once
#include <cstdint>

#include "Core/CObject.h"
#include "Platform/CMainLoopTimers.h"

namespace qel {

class CQueuedTimerPeriod {
public:
    using CFireFunc = void (*)(void* owner);

    CQueuedTimerPeriod(CFireFunc fire, void* owner) : fire(fire), owner(owner) {}
    ~CQueuedTimerPeriod() { removeTimer(); }
    CQueuedTimerPeriod(const CQueuedTimerPeriod&) = delete;
    CQueuedTimerPeriod& operator=(const CQueuedTimerPeriod&) = delete;

    // The period for an "fps" value: 1000 s below 0.001 (and for a value that is not a number), else
    // 1 / min(value, 1000).
    static double periodForFps(double fps);
    // The period for an "interval" value: at least 0.001 s (also for a value that is not a number), at most
    // the platform's bound for timers.
    static double periodForInterval(double seconds);
    // Same period within rounding: |a - b| <= (|a| + |b|) * 2.2204461e-16.
    static bool isSamePeriod(double a, double b);

    // Keeps the period when it is the same; otherwise stores it and reinstalls the timer. A platform
    // refusal keeps the new period, leaves the timer not installed and returns "Timer creation error %1."
    // with the place of the refusal and contextName; the caller adds its own place.
    [[nodiscard]] CErrorTrace* setPeriod(double newPeriod, const CString& contextName);
    // Removes an installed timer, then installs one for the current period when it is above 0.
    [[nodiscard]] CErrorTrace* initTimer(const CString& contextName);
    void removeTimer();

    double getPeriod() const { return period; }
    bool isInstalled() const { return installed; }

private:
    static void onPlatformTimer(void* self);

    double period = 0.0;
    bool installed = false;
    CFireFunc fire;
    void* owner;
    platform::CMainLoopTimerId timerId = 0;
};

class CTimerQueued : public CObject {
public:
    CTimerQueued();
    ~CTimerQueued() override;

    // The creator of "core:timer" and the registration of its handlers.
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    void unlistenAll() override;
    QEL_ATTR_HANDLER(CTimerQueued, attrFps)
    QEL_ATTR_HANDLER(CTimerQueued, attrInterval)
    QEL_ATTR_HANDLER(CTimerQueued, attrIsHighPrecision)

    [[nodiscard]] CErrorTrace* initTimer() { return timer.initTimer(getFullName()); }
    void removeTimer() { timer.removeTimer(); }
    // Called by the main loop once per period: raises "tick"; a returned error is logged and dropped.
    void onTimerFired();

    double getPeriod() const { return timer.getPeriod(); }
    bool isInstalled() const { return timer.isInstalled(); }

protected:
    // Raises the event "tick" of this object for its listeners, asynchronously (fireEvent with forceAsync).
    [[nodiscard]] virtual CErrorTrace* raiseTick();

private:
    CQueuedTimerPeriod timer;
};

}  // namespace qel
