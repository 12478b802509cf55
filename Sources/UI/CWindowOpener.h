// CWindowOpener ("ui:window-opener", the shared data's child "window-opener"): opens windows and pop-ups
// from templates under an opener view, in order. A request whose predecessor window (the pop-up it
// replaces) still exists waits for it to go, up to "wait-timeout" seconds, re-tried at each tick of an
// interval timer child that exists only while requests wait. UI thread only.
#pragma once
#include <vector>

#include "Core/CEventParams.h"
#include "Core/CObject.h"

namespace qel {

struct CWindowOpenerRequest {
    CString openerName;
    CString tag;
    CString windowName;
    CEventParams params;
    bool isShowError = false;
    CString waitForName;
    double queuedTime = 0.0;
    double waitTimeout = 0.0;
};

class CWindowOpener : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);
    ~CWindowOpener() override;

    QEL_EVENT_HANDLER(CWindowOpener, onUpdateTimer)

    // Queues the request (one entry per opener and tag; later values win) and tries the queue at once.
    [[nodiscard]] CErrorTrace* openWindow(const CString& openerName, const CString& tag, const CString& windowName,
                                          const CEventParams& params, const CString& waitForName, bool showError);
    [[nodiscard]] CErrorTrace* createWindow(const CWindowOpenerRequest& request);
    [[nodiscard]] CErrorTrace* updateIntervalTimer();
    // Seconds since start-up on the clock the interval timers use.
    static double now();

    std::vector<CWindowOpenerRequest> requests;
    CObject* intervalTimer = nullptr;
};

}  // namespace qel
