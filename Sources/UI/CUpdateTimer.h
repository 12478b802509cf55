// The UI tree's periodic timers, all on the UI thread:
//
// CUpdateTimer ("ui:update-timer"): a period in milliseconds set by "fps" or "interval" (whichever was
// applied last); it owns no system timer. All update timers of one UI tree with the same period belong to
// one CUpdateTimerGroup, kept by the window shared data, and fire "tick" on each of its ticks.
//
// CUpdateTimerGroup ("ui:update-timer-group"): one per period in use; owns one "core:timer" child and on
// each of its ticks ticks its members in ascending "order-asc" (equal orders in joining order). A tick pass
// survives listeners that change periods or destroy timers: it works through a copy, and a timer that
// leaves before its turn is taken out of the copy.
//
// CIntervalTimer ("ui:interval-timer"): fires "tick" at most once per "interval" seconds, tested at each
// "render" event of its window, so it costs no system timer and is quantised to the frame period.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CObject.h"

namespace qel {

class CWindowSharedData;

class CUpdateTimer : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    void unlistenAll() override;
    QEL_ATTR_HANDLER(CUpdateTimer, attrFps)
    QEL_ATTR_HANDLER(CUpdateTimer, attrInterval)

    // The one way the period changes: below 2 ms becomes 1 ms; moves the timer to the group of the period.
    [[nodiscard]] CErrorTrace* setInterval(int32_t milliseconds);
    // Fires "tick" to the listeners at once.
    [[nodiscard]] CErrorTrace* fireTick();

    // Milliseconds for an "fps" value (clamped to 0.001..1000, not a number as 0) and an "interval" value.
    static int32_t millisecondsForFps(double fps);
    static int32_t millisecondsForSeconds(double seconds);

    int32_t interval = -1;
    int32_t order = 0;

private:
    CWindowSharedData* findSharedData();
};

class CUpdateTimerGroup : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    QEL_EVENT_HANDLER(CUpdateTimerGroup, onSystemTimerTick)

    void addTimer(CUpdateTimer* timer);
    void removeTimer(CUpdateTimer* timer);
    int32_t getMemberCount() const { return int32_t(members.size()); }
    // True while a tick pass runs: the group must then not be destroyed under it.
    bool isTicking() const { return tickDepth > 0; }

    // Descending order; ticks go out from the end.
    std::vector<CUpdateTimer*> members;
    CObject* systemTimer = nullptr;

private:
    std::vector<CUpdateTimer*>* pass = nullptr;
    int32_t tickDepth = 0;
};

class CIntervalTimer : public CObject {
public:
    CIntervalTimer();
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* initChilds() override;
    QEL_ATTR_HANDLER(CIntervalTimer, attrInterval)
    QEL_EVENT_HANDLER(CIntervalTimer, onUpdateTimer)

    // The raw monotonic clock in nanoseconds; tests point it at a virtual clock.
    static uint64_t (*clockNanos)();

    double interval = 0.0;
    uint64_t lastTick = 0;
};

}  // namespace qel
