#include "UI/CPixelBlend.h"
#include "UI/CUpdateTimer.h"

#include <algorithm>
#include <cmath>

#include "Core/CAttrValue.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CViewBasePlacement.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {


double numberOrZero(CAttrValue* value)
{
    double v = value ? value->getDouble() : 0.0;
    return v == v ? v : 0.0;
}

}  // namespace

// --- CUpdateTimer ---

CObject* CUpdateTimer::create()
{
    return createObject<CUpdateTimer>();
}

void CUpdateTimer::registerEvents(CClassMeta* meta)
{
    CObject::registerEvents(meta);
    meta->addAttrHandler("fps", &attrFpsThunk);
    meta->addAttrHandler("interval", &attrIntervalThunk);
}

int32_t CUpdateTimer::millisecondsForFps(double fps)
{
    fps = fps == fps ? std::clamp(fps, 0.001, 1000.0) : 0.001;
    return int32_t(roundHalfAway(1000.0 / fps));
}

int32_t CUpdateTimer::millisecondsForSeconds(double seconds)
{
    return int32_t(std::clamp<int64_t>(roundHalfAway(seconds * 1000.0), INT32_MIN, INT32_MAX));
}

CErrorTrace* CUpdateTimer::init()
{
    if (CErrorTrace* e = CObject::init())
        return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, getFullName());
    order = getAttrInt("order-asc");
    return nullptr;
}

CWindowSharedData* CUpdateTimer::findSharedData()
{
    CWindowSharedData* shared = dynamic_cast<CWindowSharedData*>(findObject(CString("ui.window-shared-data")));
    if (!shared)
        writeLogLinef("Target object not found: %s (attr: %s)", "ui.window-shared-data", "");
    return shared;
}

void CUpdateTimer::unlistenAll()
{
    if (interval >= 0)
        if (CWindowSharedData* shared = findSharedData())
            shared->removeUpdateTimer(this);
    CObject::unlistenAll();
}

CErrorTrace* CUpdateTimer::attrFps(CAttrValue* value)
{
    return passErrorContext(setInterval(millisecondsForFps(numberOrZero(value))), QEL_SOURCE_PATH, __LINE__,
                           getFullName());
}

CErrorTrace* CUpdateTimer::attrInterval(CAttrValue* value)
{
    return passErrorContext(setInterval(millisecondsForSeconds(numberOrZero(value))), QEL_SOURCE_PATH, __LINE__,
                           getFullName());
}

CErrorTrace* CUpdateTimer::setInterval(int32_t milliseconds)
{
    if (milliseconds < 2)
        milliseconds = 1;
    if (milliseconds == interval)
        return nullptr;
    CWindowSharedData* shared = findSharedData();
    if (shared)
        shared->removeUpdateTimer(this);
    interval = milliseconds;
    if (!shared)
        return nullptr;
    if (CErrorTrace* e = shared->addUpdateTimer(this))
        return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CUpdateTimer::fireTick()
{
    return fireEvent(CString("tick"), false);
}

// --- CUpdateTimerGroup ---

CObject* CUpdateTimerGroup::create()
{
    return createObject<CUpdateTimerGroup>();
}

void CUpdateTimerGroup::registerEvents(CClassMeta* meta)
{
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("system-timer-tick"), &onSystemTimerTickThunk);
}

CErrorTrace* CUpdateTimerGroup::init()
{
    if (CErrorTrace* e = CObject::init())
        return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, getFullName());
    int32_t ms = getAttrInt("interval");
    CString tag = getAttrString("timer-tag");
    if (tag.isEmpty())
        tag = CString("core:timer");
    CAttrMap attrs;
    attrs.getOrAdd("interval")->value.setDouble(ms * 0.001);
    CObject* made = nullptr;
    CErrorTrace* e = createChild(made, tag, CString("system-timer"), true, &attrs);
    systemTimer = made;
    if (e)
        return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, getFullName());
    listenObject(made->getFullName(), CString("tick"), CString("system-timer-tick"));
    return nullptr;
}

void CUpdateTimerGroup::addTimer(CUpdateTimer* timer)
{
    auto at = std::find_if(members.begin(), members.end(), [&](CUpdateTimer* m) { return m->order <= timer->order; });
    members.insert(at, timer);
}

void CUpdateTimerGroup::removeTimer(CUpdateTimer* timer)
{
    auto it = std::find(members.begin(), members.end(), timer);
    if (it != members.end())
        members.erase(it);
    if (pass) {
        auto p = std::find(pass->begin(), pass->end(), timer);
        if (p != pass->end())
            pass->erase(p);
        if (pass->empty())
            pass = nullptr;
    }
}

CErrorTrace* CUpdateTimerGroup::onSystemTimerTick()
{
    if (members.empty())
        return nullptr;
    // The copy lives on this frame's stack; a nested pass (a listener running the loop) gets its own.
    std::vector<CUpdateTimer*> copy = members;
    std::vector<CUpdateTimer*>* outer = pass;
    pass = &copy;
    ++tickDepth;
    CErrorTrace* failure = nullptr;
    while (pass == &copy && !copy.empty()) {
        CUpdateTimer* timer = copy.back();
        copy.pop_back();
        if (CErrorTrace* e = timer->fireTick()) {
            failure = addErrorContext(e, QEL_SOURCE_PATH, __LINE__, getFullName());
            break;
        }
    }
    if (pass == &copy || pass == nullptr)
        pass = outer;
    --tickDepth;
    return failure;
}

// --- CIntervalTimer ---

uint64_t (*CIntervalTimer::clockNanos)() = &platform::monotonicNanos;

CIntervalTimer::CIntervalTimer() : lastTick(clockNanos()) {}

CObject* CIntervalTimer::create()
{
    return createObject<CIntervalTimer>();
}

void CIntervalTimer::registerEvents(CClassMeta* meta)
{
    CObject::registerEvents(meta);
    meta->addAttrHandler("interval", &attrIntervalThunk);
    meta->addEventHandler(CString("update-timer"), &onUpdateTimerThunk);
}

CErrorTrace* CIntervalTimer::initChilds()
{
    if (CErrorTrace* e = CObject::initChilds())
        return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, getFullName());
    CViewBasePlacement* view = nullptr;
    for (CObject* p = parent; p && !view; p = p->parent)
        view = dynamic_cast<CViewBasePlacement*>(p);
    if (!view)
        return nullptr;
    // The window's renderer is the root view's "window-renderer" child.
    CViewBasePlacement* root = view->rootView ? view->rootView : view;
    CObject* renderer = root->findObject(CString(".window-renderer"));
    if (!renderer) {
        const CString& name = getFullName();
        if (name.isEmpty())
            writeLogLine("No parent CView for the interval timer!", true);
        else
            writeLogLinef("No parent CView for the interval timer! // %s", reinterpret_cast<const char*>(name.toUtf8().items()));
        return nullptr;
    }
    listenObject(renderer->getFullName(), CString("render"), CString("update-timer"));
    return nullptr;
}

CErrorTrace* CIntervalTimer::attrInterval(CAttrValue* value)
{
    interval = numberOrZero(value);
    return nullptr;
}

CErrorTrace* CIntervalTimer::onUpdateTimer()
{
    uint64_t now = clockNanos();
    if (double(int64_t(now - lastTick)) * 1e-9 < interval)
        return nullptr;
    lastTick = now;
    return passErrorContext(fireEvent(CString("tick"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
