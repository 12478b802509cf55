// The host's Linux::IRunLoop behind the window layer's run-loop seam: one small handler object per
// registration (the host may keep references to it), counted, and all undone by the destructor.
//
// Every editor on one host loop shares one wrapper (shared): the window layer then registers the X
// connection and the wake-up descriptor with that loop once, however many editors are open. Hosts
// commonly refuse a second handler for a descriptor they already watch, which left every editor after the
// first without a binding.
//
// Threads: the host's main thread; the handler objects may be called on any thread (the binding decides
// what such a call does).
#pragma once
#include <memory>
#include <vector>

#include "Platform/CHostLoopBinding.h"
#include "pluginterfaces/gui/iplugview.h"

namespace qel {

class CVST3RunLoop final : public platform::CHostRunLoop {
public:
    // Takes a reference to the host's loop.
    explicit CVST3RunLoop(Steinberg::Linux::IRunLoop* hostLoop);
    ~CVST3RunLoop() override;
    CVST3RunLoop(const CVST3RunLoop&) = delete;
    CVST3RunLoop& operator=(const CVST3RunLoop&) = delete;

    // The run loop a plug frame offers (a new reference), or null.
    static Steinberg::Linux::IRunLoop* fromFrame(Steinberg::IPlugFrame* frame);
    // The one wrapper of `hostLoop` while any editor holds it, made on first use; null for null.
    static std::shared_ptr<CVST3RunLoop> shared(Steinberg::Linux::IRunLoop* hostLoop);

    CRegistration watchDescriptor(int fd, CHandler handler, void* userData) override;
    CRegistration startTimer(uint32_t millis, CHandler handler, void* userData) override;
    void unregister(CRegistration registration) override;
    // Registrations alive with the host.
    int32_t registrationCount() const { return int32_t(entries.size()); }

private:
    class CHandlerObject;
    struct CEntry {
        CRegistration id;
        CHandlerObject* handler;
        bool isTimer;
    };
    Steinberg::Linux::IRunLoop* hostLoop;
    std::vector<CEntry> entries;
    CRegistration lastId = 0;
};

}  // namespace qel
