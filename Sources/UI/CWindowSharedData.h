// CWindowSharedData ("ui:window-shared-data", found at "ui.window-shared-data"): the data that all windows
// of one editor share. For now it is only the object every view looks up when it initialises; the window
// layer adds the input state, the frame clock, hover, key focus, pop-ups and the render-item pool.
#pragma once
#include <map>

#include "Core/CObject.h"

namespace qel {

class CUpdateTimer;
class CUpdateTimerGroup;

class CWindowSharedData : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    // --- Update-timer groups (UI thread) ---
    // Joins the group of the timer's interval, creating it ("ui:update-timer-group" named "group-timer")
    // when missing. A failed creation leaves the timer in no group.
    [[nodiscard]] CErrorTrace* addUpdateTimer(CUpdateTimer* timer);
    // Leaves the group of the timer's interval; destroys the group when it becomes empty.
    void removeUpdateTimer(CUpdateTimer* timer);
    CUpdateTimerGroup* findUpdateTimerGroup(int32_t milliseconds) const;

    std::map<int32_t, CUpdateTimerGroup*> updateTimerGroups;
};

}  // namespace qel
