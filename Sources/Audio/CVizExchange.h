// CVizExchange ("ui:viz-exchange", one per editor at "ui.viz-exchange"): the editor's hub for live
// pictures. Views register a CVizListener for a named stream (with an export slot, a channel group and a
// channel as filters); the exchange makes the editor's interface client listen to that stream at the
// audio side, asks for data on every tick of its own timer, measures how fast its timer really ticks and
// sends that rate with each request, holds back records stamped later than the answer's audio time, hands
// each record to the matching listeners, and resets listeners whose streams have gone quiet. It is its
// client's CAudioInterfaceVizProcessor, and keeps the export-slot titles for the editor's slot lists
// ("export-slot-names-changed").
//
// Scheme: "timer-tag" "ui:update-timer", "fps" (the editor's frame rate), "inactive-timeout" "1.0",
// "interface-client" "^interface-client".
//
// Threads: UI thread only (timer ticks, the client's delivery of base messages, registrations); no lock.
// Listeners must not add or remove registrations from inside their calls.
#pragma once
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioVizData.h"
#include "Core/CNameMap.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "Core/CTreeMap.h"

namespace qel {

// A view that shows visualisation records.
class CVizListener : public CCheckedObject {
public:
    ~CVizListener() override = default;
    // The stream went quiet, or the audio side asked to drop what is shown.
    virtual void onVizReset() = 0;
    // One matching record; it belongs to the exchange and is valid only during the call.
    virtual void onVizDataArrived(const CString& stream, const CAudioVizData& record) = 0;
};

// Order of the times records are held under.
struct CVizTimeOrder {
    static int compare(double stored, double sought) { return stored < sought ? -1 : stored > sought ? 1 : 0; }
};

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor {
public:
    struct CRegistration {
        CVizListener* listener = nullptr;
        int32_t listenId = 0;
        int32_t exportSlot = -1;
        int32_t group = -1;
        int32_t channel = -1;
        int32_t idleTicks = 0;
        bool idle = true;
    };
    using CStream = CAddrMap<CVizListener, CRegistration>;
    // Records held under one time, in arrival order, with their stream names.
    struct CHeldList {
        CStringArray streams;
        CPtrArray<CAudioVizData> records;
        int32_t count = 0;
    };
    // The clock of the rate estimate, in nanoseconds; tests substitute a fake one.
    using CClock = uint64_t (*)();

    CVizExchange();
    ~CVizExchange() override;

    [[nodiscard]] CErrorTrace* init() override;
    void unlistenAll() override;
    QEL_ATTR_HANDLER(CVizExchange, attrFps)
    QEL_EVENT_HANDLER(CVizExchange, onOnTimer)

    static void registerEvents(CClassMeta* meta);

    // CAudioInterfaceVizProcessor.
    void onStartViz() override { vizActive = true; }
    void onStopViz() override { vizActive = false; }
    void onClearClient() override;
    [[nodiscard]] CErrorTrace* onVizData(CInputStream& in) override;
    [[nodiscard]] CErrorTrace* onExportSlotNames(CInputStream& in) override;

    void addVizListener(CVizListener* listener, const CString& stream, int32_t exportSlot, int32_t group,
                        int32_t channel);
    void removeVizListener(CVizListener* listener, const CString& stream);

    // The rate the next request will carry (whole frames per second, at least 1).
    double getRequestRate() const;

    CTarget<CAudioInterfaceClient*> client;
    bool vizActive = true;
    CObject* timer = nullptr;
    double fps = 1.0;
    int32_t idleTickLimit = 0;
    uint64_t lastTick = 0;
    double interval1 = 1.0;
    double interval2 = 1.0;
    double rateEstimate = 1.0;
    CNameMap<CStream> streams;
    CTreeMap<double, CHeldList, CVizTimeOrder> held;
    CIntMap<CString> exportSlotNames;
    CClock clock;

private:
    void deliverVizData(const CString& stream, const CAudioVizData& record);
    void freeHeld();
};

}  // namespace qel
