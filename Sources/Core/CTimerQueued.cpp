#include "Core/CTimerQueued.h"

#include <algorithm>
#include <cmath>

namespace qel {

// --- Period and platform timer -------------------------------------------------------------------------

double CQueuedTimerPeriod::periodForFps(double fps)
{
    if (std::isnan(fps) || fps < 0.001)
        return 1000.0;
    return 1.0 / std::min(fps, 1000.0);
}

double CQueuedTimerPeriod::periodForInterval(double seconds)
{
    if (std::isnan(seconds))
        return 0.001;
    return std::min(std::max(0.001, seconds), platform::kMaxTimerSeconds);
}

bool CQueuedTimerPeriod::isSamePeriod(double a, double b)
{
    return std::fabs(b - a) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16;
}

CErrorTrace* CQueuedTimerPeriod::setPeriod(double newPeriod, const CString& contextName)
{
    if (isSamePeriod(period, newPeriod))
        return nullptr;
    period = newPeriod;
    return initTimer(contextName);
}

CErrorTrace* CQueuedTimerPeriod::initTimer(const CString& contextName)
{
    removeTimer();
    if (!(period > 0.0))
        return nullptr;
    if (!platform::mainLoopTimerService().installTimer(period, period, &onPlatformTimer, this, timerId)) {
        timerId = 0;
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, contextName,
                               "@qelstr_CTimerQueued_initTimer_createTimer Timer creation error %1.", CString(-1));
    }
    installed = true;
    return nullptr;
}

void CQueuedTimerPeriod::removeTimer()
{
    if (!installed)
        return;
    platform::mainLoopTimerService().removeTimer(timerId);
    timerId = 0;
    installed = false;
}

void CQueuedTimerPeriod::onPlatformTimer(void* self)
{
    CQueuedTimerPeriod* timer = static_cast<CQueuedTimerPeriod*>(self);
    if (timer->fire != nullptr)
        timer->fire(timer->owner);
}

// --- The scheme object ---------------------------------------------------------------------------------

CTimerQueued::CTimerQueued() : timer([](void* self) { static_cast<CTimerQueued*>(self)->onTimerFired(); }, this)
{
}

CTimerQueued::~CTimerQueued()
{
    // An object freed without unlistenAll must not fire either.
    timer.removeTimer();
}

CObject* CTimerQueued::create()
{
    return new CTimerQueued();
}

void CTimerQueued::registerEvents(CClassMeta* meta)
{
    CObject::registerEvents(meta);
    meta->addAttrHandler("fps", &attrFpsThunk);
    meta->addAttrHandler("interval", &attrIntervalThunk);
    meta->addAttrHandler("is-high-precision", &attrIsHighPrecisionThunk);
}

void CTimerQueued::unlistenAll()
{
    timer.removeTimer();
    CObject::unlistenAll();
}

CErrorTrace* CTimerQueued::attrFps(CAttrValue* value)
{
    const CString context = getFullName();
    return passErrorContext(timer.setPeriod(CQueuedTimerPeriod::periodForFps(readAttrDouble(value)), context),
                            QEL_SOURCE_PATH, __LINE__, context);
}

CErrorTrace* CTimerQueued::attrInterval(CAttrValue* value)
{
    const CString context = getFullName();
    return passErrorContext(timer.setPeriod(CQueuedTimerPeriod::periodForInterval(readAttrDouble(value)), context),
                            QEL_SOURCE_PATH, __LINE__, context);
}

CErrorTrace* CTimerQueued::attrIsHighPrecision(CAttrValue*)
{
    return nullptr;
}

void CTimerQueued::onTimerFired()
{
    CErrorTrace* error = raiseTick();
    if (error != nullptr) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

CErrorTrace* CTimerQueued::raiseTick()
{
    // Forced asynchronous: listeners handle the tick through their bridges, never inside the loop's callback.
    return fireEvent("tick", true);
}

}  // namespace qel
