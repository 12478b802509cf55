#include "UI/CWindowSharedData.h"

#include "Core/CAttrValue.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "UI/CUpdateTimer.h"

namespace qel {

CObject* CWindowSharedData::create() { return createObject<CWindowSharedData>(); }

void CWindowSharedData::registerEvents(CClassMeta* meta) { CObject::registerEvents(meta); }

// --- Update-timer groups ---

CUpdateTimerGroup* CWindowSharedData::findUpdateTimerGroup(int32_t milliseconds) const
{
    auto it = updateTimerGroups.find(milliseconds);
    return it == updateTimerGroups.end() ? nullptr : it->second;
}

CErrorTrace* CWindowSharedData::addUpdateTimer(CUpdateTimer* timer)
{
    CUpdateTimerGroup* group = findUpdateTimerGroup(timer->interval);
    if (!group) {
        CAttrMap attrs;
        attrs.getOrAdd("interval")->value.setInt(timer->interval);
        CErrorTrace* e = createChild(group, CString("ui:update-timer-group"), CString("group-timer"), false, &attrs);
        if (e) {
            if (group)
                group->destroy();
            return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
        updateTimerGroups[timer->interval] = group;
    }
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::removeUpdateTimer(CUpdateTimer* timer)
{
    CUpdateTimerGroup* group = findUpdateTimerGroup(timer->interval);
    if (!group)
        return;
    group->removeTimer(timer);
    if (group->getMemberCount() == 0) {
        updateTimerGroups.erase(timer->interval);
        // A listener of this group's own tick pass may remove its last timer: the group goes later then.
        if (group->isTicking())
            group->requestRelease();
        else
            group->destroy();
    }
}

}  // namespace qel
