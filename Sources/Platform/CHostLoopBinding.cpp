#include "Platform/CHostLoopBinding.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Platform/CClipboard.h"
#include "Platform/CPlatformInput.h"
#include "Platform/CPlatformWindow.h"
#include "Platform/CPortalFilePanel.h"
#include "Platform/CX11Clipboard.h"
#include "Platform/CX11WindowSystem.h"

namespace qel::platform {

CHostLoopBinding& CHostLoopBinding::instance() {
    static CHostLoopBinding binding;
    return binding;
}

CHostLoopBinding::~CHostLoopBinding() {
    // Only at unload, when every editor is gone: nothing of ours is registered with a host any more.
    if (isTimerService) setMainLoopTimerService(nullptr);
    if (wakeFd >= 0) close(wakeFd);
}

void CHostLoopBinding::setAfterTurnHook(CHostRunLoop::CHandler hook, void* userData) {
    afterTurnHook = hook;
    afterTurnData = userData;
}

void CHostLoopBinding::wake(void* binding) {
    auto* self = static_cast<CHostLoopBinding*>(binding);
    if (self->wakeFd < 0) return;
    const uint64_t one = 1;
    (void)!write(self->wakeFd, &one, sizeof one);
}

void CHostLoopBinding::openServices(const char* displayName) {
    x11System = std::make_unique<CX11WindowSystem>(displayName);
    if (!x11System->isOpen()) {
        x11System.reset();
        return;
    }
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    setWindowSystem(x11System.get());
    setPointerServices(x11System.get());
    setEventPump(x11System.get());
    // Copy and paste reach other programs through the X selection; a clipboard installed before stays.
    if (installedClipboardService() == nullptr && x11System->clipboard() != nullptr) {
        setClipboardService(x11System->clipboard());
        isClipboardService = true;
    }
    // A chooser installed before (tests, a host build of our own) stays in charge.
    if (filePanelService() == nullptr) {
        setFilePanelService(this);
        isFilePanelService = true;
    }
    if (!isTimerService) {
        fallback = &mainLoopTimerService();
        setMainLoopTimerService(this);
        isTimerService = true;
    }
}

void CHostLoopBinding::closeServices() {
    dropPortal();
    if (isFilePanelService && filePanelService() == this) setFilePanelService(nullptr);
    isFilePanelService = false;
    if (isClipboardService && x11System != nullptr && installedClipboardService() == x11System->clipboard())
        setClipboardService(nullptr);
    isClipboardService = false;
    setEventPump(nullptr);
    setPointerServices(nullptr);
    setWindowSystem(nullptr);
    x11System.reset();
    if (wakeFd >= 0) close(wakeFd);
    wakeFd = -1;
    // The timer service goes back to the process's own loop once no timer of ours is left; timers the
    // instance keeps wait here for the next editor.
    std::lock_guard lock(timerMutex);
    if (isTimerService && timers.empty()) {
        setMainLoopTimerService(fallback == this ? nullptr : fallback);
        isTimerService = false;
    }
}

bool CHostLoopBinding::acquire(CHostRunLoop* loop, const char* displayName) {
    failure = CFailure::refusedByHost;
    if (loop == nullptr) return false;
    const bool first = users == 0;
    if (first) {
        uiThread.store(std::this_thread::get_id(), std::memory_order_release);
        openServices(displayName);
        if (x11System == nullptr) {
            failure = CFailure::noDisplay;
            return false;
        }
    }
    auto found = std::find_if(loops.begin(), loops.end(), [loop](const CLoopEntry& e) { return e.loop == loop; });
    if (found == loops.end()) {
        CLoopEntry entry;
        entry.loop = loop;
        entry.xWatch = loop->watchDescriptor(x11System->connectionFd(), &onXReadable, this);
        entry.wakeWatch = entry.xWatch != 0 ? loop->watchDescriptor(wakeFd, &onWakeReadable, this) : 0;
        if (entry.wakeWatch != 0 && portal != nullptr)
            entry.portalWatch = loop->watchDescriptor(portal->connectionFd(), &onPortalReadable, this);
        if (entry.wakeWatch == 0) {
            loop->unregister(entry.xWatch);
            if (first) closeServices();
            return false;
        }
        loops.push_back(entry);
        found = loops.end() - 1;
    }
    ++found->users;
    ++users;
    failure = CFailure::none;
    homeTimers();
    return true;
}

void CHostLoopBinding::release(CHostRunLoop* loop) {
    auto found = std::find_if(loops.begin(), loops.end(), [loop](const CLoopEntry& e) { return e.loop == loop; });
    if (found == loops.end() || users == 0) return;
    --users;
    if (--found->users == 0) {
        loop->unregister(found->portalWatch);
        loop->unregister(found->wakeWatch);
        loop->unregister(found->xWatch);
        loops.erase(found);
        std::lock_guard lock(timerMutex);
        for (auto& timer : timers) {
            if (timer->loop != loop) continue;
            loop->unregister(timer->registration);
            timer->loop = nullptr;
            timer->registration = 0;
        }
    }
    homeTimers();
    if (users == 0) closeServices();
}

void CHostLoopBinding::homeTimers() {
    if (!isUiThread()) return;
    std::lock_guard lock(timerMutex);
    // Timers removed from other threads are unregistered here, on the loop's thread.
    for (auto it = timers.begin(); it != timers.end();) {
        CTimer& t = **it;
        if (t.callback == nullptr) {
            if (t.loop != nullptr) t.loop->unregister(t.registration);
            it = timers.erase(it);
        } else {
            ++it;
        }
    }
    if (loops.empty()) return;
    CHostRunLoop* loop = loops.front().loop;
    for (auto& timer : timers) {
        if (timer->loop != nullptr) continue;
        timer->registration = loop->startTimer(timer->millis, &onTimer, timer.get());
        if (timer->registration != 0) timer->loop = loop;
    }
}

bool CHostLoopBinding::installTimer(double firstDelay, double interval, CMainLoopTimerCallback callback,
                                    void* userData, CMainLoopTimerId& id) {
    // A host timer has one period; the first firing comes one interval after the start.
    if (!isValidTimerPeriod(firstDelay) || !isValidTimerPeriod(interval) || callback == nullptr) return false;
    auto timer = std::make_unique<CTimer>();
    timer->millis = uint32_t(std::clamp(std::lround(interval * 1000.0), 1L, long(UINT32_MAX / 2)));
    timer->callback = callback;
    timer->userData = userData;
    {
        std::lock_guard lock(timerMutex);
        timer->id = ++lastId;
        id = timer->id;
        timers.push_back(std::move(timer));
    }
    if (isUiThread()) homeTimers();
    else wake(this);
    return true;
}

void CHostLoopBinding::removeTimer(CMainLoopTimerId id) {
    std::lock_guard lock(timerMutex);
    auto found = std::find_if(timers.begin(), timers.end(), [id](const auto& t) { return t->id == id; });
    if (found == timers.end()) {
        // Installed before the binding served the process: the earlier service owns it.
        if (fallback != nullptr && fallback != this) fallback->removeTimer(id);
        return;
    }
    CTimer& t = **found;
    if (t.loop != nullptr && !isUiThread()) {
        // The host loop is touched only from its thread: the record stays, silent, until the next turn.
        t.callback = nullptr;
        wake(this);
        return;
    }
    if (t.loop != nullptr) t.loop->unregister(t.registration);
    timers.erase(found);
}

void CHostLoopBinding::onTimer(void* timer) {
    CHostLoopBinding& self = instance();
    // Framework timers run on the UI thread only; this firing is lost, the next one on the UI thread counts.
    if (!self.isUiThread()) return;
    {
        std::lock_guard lock(self.timerMutex);
        auto* t = static_cast<CTimer*>(timer);
        // The record may have been removed by an earlier callback of this turn (the host may still call).
        const bool alive = std::any_of(self.timers.begin(), self.timers.end(),
                                       [t](const auto& p) { return p.get() == t; });
        if (alive && t->callback != nullptr) t->callback(t->userData);
    }
    self.afterTurn();
}

bool CHostLoopBinding::connectPortal() {
    if (portal != nullptr) return true;
    if (loops.empty()) return false;
    // The address as it is now: libdbus reads the variable once per process and keeps what it found.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    auto panel = std::make_unique<CPortalFilePanel>(address != nullptr && *address != 0 ? address : nullptr);
    if (!panel->isConnected() || !panel->hasPortal() || panel->connectionFd() < 0) return false;
    portal = std::move(panel);
    for (CLoopEntry& entry : loops)
        entry.portalWatch = entry.loop->watchDescriptor(portal->connectionFd(), &onPortalReadable, this);
    return true;
}

void CHostLoopBinding::dropPortal() {
    for (CLoopEntry& entry : loops) {
        entry.loop->unregister(entry.portalWatch);
        entry.portalWatch = 0;
    }
    // Requests still open end as cancelled here; their answers post the dialogs' next steps.
    portal.reset();
}

bool CHostLoopBinding::runPanel(const CFilePanelRequest& request, CFilePanelDone done) {
    if (!connectPortal()) return false;
    return portal->runPanel(request, std::move(done));
}

void CHostLoopBinding::onPortalReadable(void* binding) {
    auto* self = static_cast<CHostLoopBinding*>(binding);
    if (!self->isUiThread()) return;
    if (self->portal != nullptr) {
        self->portal->dispatch();
        // A closed connection stays readable: watching it further would spin the host's loop.
        if (!self->portal->isBusOpen()) self->dropPortal();
    }
    self->afterTurn();
}

void CHostLoopBinding::onXReadable(void* binding) {
    auto* self = static_cast<CHostLoopBinding*>(binding);
    // The events stay queued on the connection for the next call on the UI thread.
    if (self->isUiThread()) self->afterTurn();
}

void CHostLoopBinding::onWakeReadable(void* binding) {
    auto* self = static_cast<CHostLoopBinding*>(binding);
    // Left unread: the UI thread is still to be woken.
    if (!self->isUiThread()) return;
    uint64_t count = 0;
    if (self->wakeFd >= 0) (void)!read(self->wakeFd, &count, sizeof count);
    self->homeTimers();
    self->afterTurn();
}

void CHostLoopBinding::afterTurn() {
    if (afterTurnHook != nullptr) afterTurnHook(afterTurnData);
    if (x11System != nullptr) x11System->dispatchAll();
}

}  // namespace qel::platform
