#include "Audio/VST/Host/CVST3HostFrame.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace qel::host {

using namespace Steinberg;

namespace {

int64_t hostNowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CVST3HostFrame::~CVST3HostFrame() {
    stopForeignCalls();
    // A plug-in that left registrations behind: the references it handed over are ours to drop.
    for (CWatch& w : watches) w.handler->release();
    for (CTimerEntry& t : timers) t.handler->release();
}

tresult PLUGIN_API CVST3HostFrame::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    if (offersRunLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = static_cast<Linux::IRunLoop*>(sharedLoop != nullptr ? sharedLoop : this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API CVST3HostFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    if (view == nullptr || newSize == nullptr) return kInvalidArgument;
    resizeRequests.push_back(*newSize);
    return view->onSize(newSize);
}

int32_t CVST3HostFrame::eventHandlerCount() const {
    std::lock_guard guard(lock);
    return int32_t(watches.size());
}

int32_t CVST3HostFrame::timerCount() const {
    std::lock_guard guard(lock);
    return int32_t(timers.size());
}

tresult PLUGIN_API CVST3HostFrame::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    std::lock_guard guard(lock);
    if (std::any_of(watches.begin(), watches.end(), [fd](const CWatch& w) { return w.fd == fd; })) return kResultFalse;
    handler->addRef();
    watches.push_back({handler, fd});
    ++registeredTotal;
    return kResultOk;
}

tresult PLUGIN_API CVST3HostFrame::unregisterEventHandler(Linux::IEventHandler* handler) {
    std::lock_guard guard(lock);
    auto it = std::find_if(watches.begin(), watches.end(), [handler](const CWatch& w) { return w.handler == handler; });
    if (it == watches.end()) return kResultFalse;
    watches.erase(it);
    handler->release();
    ++unregisteredTotal;
    return kResultOk;
}

tresult PLUGIN_API CVST3HostFrame::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (handler == nullptr || milliseconds == 0) return kInvalidArgument;
    std::lock_guard guard(lock);
    handler->addRef();
    const int64_t period = int64_t(milliseconds) * 1000000;
    timers.push_back({handler, period, hostNowNanos() + period});
    ++registeredTotal;
    return kResultOk;
}

tresult PLUGIN_API CVST3HostFrame::unregisterTimer(Linux::ITimerHandler* handler) {
    std::lock_guard guard(lock);
    auto it = std::find_if(timers.begin(), timers.end(), [handler](const CTimerEntry& t) { return t.handler == handler; });
    if (it == timers.end()) return kResultFalse;
    timers.erase(it);
    handler->release();
    ++unregisteredTotal;
    return kResultOk;
}

int32_t CVST3HostFrame::runOnce(int32_t maxWaitMillis) {
    int64_t now = hostNowNanos();
    int64_t wait = int64_t(maxWaitMillis) * 1000000;
    std::vector<pollfd> fds;
    {
        std::lock_guard guard(lock);
        for (const CTimerEntry& t : timers) wait = std::min(wait, std::max<int64_t>(0, t.dueNanos - now));
        for (const CWatch& w : watches) fds.push_back({w.fd, POLLIN, 0});
    }
    (void)poll(fds.data(), fds.size(), int((wait + 999999) / 1000000));
    int32_t calls = 0;
    // Handlers may unregister themselves or others: each one is looked up again before it is called, and
    // a reference is held over the call (made without the lock, as handlers register and unregister).
    for (const pollfd& p : fds) {
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        Linux::IEventHandler* handler = nullptr;
        {
            std::lock_guard guard(lock);
            auto it = std::find_if(watches.begin(), watches.end(), [&p](const CWatch& w) { return w.fd == p.fd; });
            if (it == watches.end()) continue;
            handler = it->handler;
            handler->addRef();
        }
        handler->onFDIsSet(p.fd);
        handler->release();
        ++calls;
    }
    now = hostNowNanos();
    std::vector<Linux::ITimerHandler*> due;
    {
        std::lock_guard guard(lock);
        for (CTimerEntry& t : timers) {
            if (t.dueNanos > now) continue;
            // A late timer fires once and keeps its period from now.
            t.dueNanos = now + t.periodNanos;
            due.push_back(t.handler);
        }
    }
    for (Linux::ITimerHandler* handler : due) {
        {
            std::lock_guard guard(lock);
            if (std::none_of(timers.begin(), timers.end(),
                             [handler](const CTimerEntry& t) { return t.handler == handler; }))
                continue;
            handler->addRef();
        }
        handler->onTimer();
        handler->release();
        ++calls;
    }
    return calls;
}

void CVST3HostFrame::startForeignCalls(int32_t periodMicros) {
    if (isForeignCallerRunning.exchange(true)) return;
    foreignCaller = std::thread([this, periodMicros] { callFromForeignThread(periodMicros); });
}

void CVST3HostFrame::stopForeignCalls() {
    isForeignCallerRunning = false;
    if (foreignCaller.joinable()) foreignCaller.join();
}

void CVST3HostFrame::callFromForeignThread(int32_t periodMicros) {
    while (isForeignCallerRunning.load()) {
        // What is registered now, each held over its call: the main thread may unregister it meanwhile.
        std::vector<std::pair<Linux::IEventHandler*, int>> handlers;
        std::vector<Linux::ITimerHandler*> timerHandlers;
        {
            std::lock_guard guard(lock);
            for (const CWatch& w : watches) {
                w.handler->addRef();
                handlers.emplace_back(w.handler, w.fd);
            }
            for (const CTimerEntry& t : timers) {
                t.handler->addRef();
                timerHandlers.push_back(t.handler);
            }
        }
        for (auto [handler, fd] : handlers) {
            handler->onFDIsSet(fd);
            handler->release();
        }
        for (Linux::ITimerHandler* handler : timerHandlers) {
            handler->onTimer();
            handler->release();
        }
        foreignCalls += int64_t(handlers.size() + timerHandlers.size());
        std::this_thread::sleep_for(std::chrono::microseconds(periodMicros));
    }
}

int32_t CVST3HostFrame::runFor(int32_t millis) {
    const int64_t end = hostNowNanos() + int64_t(millis) * 1000000;
    int32_t calls = 0;
    for (int64_t now = hostNowNanos(); now < end; now = hostNowNanos())
        calls += runOnce(int32_t(std::max<int64_t>(1, (end - now) / 1000000)));
    return calls;
}

}  // namespace qel::host
