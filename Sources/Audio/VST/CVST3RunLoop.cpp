#include "Audio/VST/CVST3RunLoop.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace qel {

using namespace Steinberg;

// Both handler interfaces in one reference-counted object; the host calls the one it registered.
class CVST3RunLoop::CHandlerObject final : public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    CHandlerObject(CHandler handler, void* userData) : handler(handler), userData(userData) {}
    virtual ~CHandlerObject() = default;

    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) SMTG_OVERRIDE { fire(); }
    void PLUGIN_API onTimer() SMTG_OVERRIDE { fire(); }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE {
        if (FUnknownPrivate::iidEqual(iid, Linux::IEventHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            addRef();
            *obj = static_cast<Linux::IEventHandler*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid)) {
            addRef();
            *obj = static_cast<Linux::ITimerHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return ++refs; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE {
        const uint32 left = --refs;
        if (left == 0) delete this;
        return left;
    }
    // After unregistering, a call the host still makes does nothing (hosts may call from another thread).
    void disarm() { handler.store(nullptr, std::memory_order_release); }

private:
    void fire() {
        if (CHandler h = handler.load(std::memory_order_acquire)) h(userData);
    }
    std::atomic<CHandler> handler;
    void* userData;
    std::atomic<uint32> refs{1};
};

CVST3RunLoop::CVST3RunLoop(Linux::IRunLoop* loop) : hostLoop(loop) {
    if (hostLoop != nullptr) hostLoop->addRef();
}

CVST3RunLoop::~CVST3RunLoop() {
    while (!entries.empty()) unregister(entries.back().id);
    if (hostLoop != nullptr) hostLoop->release();
}

Linux::IRunLoop* CVST3RunLoop::fromFrame(IPlugFrame* frame) {
    if (frame == nullptr) return nullptr;
    Linux::IRunLoop* loop = nullptr;
    if (frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk) return nullptr;
    return loop;
}

std::shared_ptr<CVST3RunLoop> CVST3RunLoop::shared(Linux::IRunLoop* hostLoop) {
    if (hostLoop == nullptr) return nullptr;
    // Host's main thread only. A wrapper holds a reference to its loop, so no other loop can take the
    // address of one still listed.
    static std::vector<std::pair<Linux::IRunLoop*, std::weak_ptr<CVST3RunLoop>>> wrappers;
    std::erase_if(wrappers, [](const auto& entry) { return entry.second.expired(); });
    for (const auto& [loop, wrapper] : wrappers)
        if (loop == hostLoop) return wrapper.lock();
    auto made = std::make_shared<CVST3RunLoop>(hostLoop);
    wrappers.emplace_back(hostLoop, made);
    return made;
}

platform::CHostRunLoop::CRegistration CVST3RunLoop::watchDescriptor(int fd, CHandler handler, void* userData) {
    if (hostLoop == nullptr || fd < 0) return 0;
    auto* object = new CHandlerObject(handler, userData);
    if (hostLoop->registerEventHandler(object, fd) != kResultOk) {
        object->release();
        return 0;
    }
    entries.push_back({++lastId, object, false});
    return lastId;
}

platform::CHostRunLoop::CRegistration CVST3RunLoop::startTimer(uint32_t millis, CHandler handler, void* userData) {
    if (hostLoop == nullptr) return 0;
    auto* object = new CHandlerObject(handler, userData);
    if (hostLoop->registerTimer(object, millis) != kResultOk) {
        object->release();
        return 0;
    }
    entries.push_back({++lastId, object, true});
    return lastId;
}

void CVST3RunLoop::unregister(CRegistration registration) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->id != registration) continue;
        const CEntry entry = *it;
        entries.erase(it);
        entry.handler->disarm();
        if (entry.isTimer) hostLoop->unregisterTimer(entry.handler);
        else hostLoop->unregisterEventHandler(entry.handler);
        entry.handler->release();
        return;
    }
}

}  // namespace qel
