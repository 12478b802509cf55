// CAudioCCTable ("audio:cctable", the instance's "cctable"): maps the 128 MIDI continuous-controller
// numbers to audio-side parameters. The mapping comes from the product store's application-data item
// "ccmap" (tag "adat": int32 count, then per entry an int32 controller number and the parameter's path as a
// serialised string, resolved relative to the table) and is read once when the table is initialised; this
// product never writes the item, and a later change of it takes effect only at the next initialisation.
//
// Parameters are not tree objects: a path is resolved to a full name and looked up among the parameters
// that the instance's collector ("param-collector", by default "^param-collector") already holds. A path
// that names no existing parameter, or a controller number outside 0..127, leaves the entry unmapped.
//
// Threads: initChilds and load run on the thread that builds the instance; getParam may be called from any
// thread (it takes `tableMutex`). Costs: 128 pointers; a load reads one small item.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/CObject.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CAudioParam;

class CAudioCCTable : public CObject, public CAppDataListener<CObject> {
public:
    static constexpr int32_t kControllerCount = 128;

    CAudioCCTable();
    ~CAudioCCTable() override;

    // Listens to the product store for "ccmap" and loads it; a damaged item is logged and the entries read
    // up to the damage stay. Never fails on account of the item.
    [[nodiscard]] CErrorTrace* initChilds() override;
    // Stops listening to the store, then the object's own subscriptions.
    void unlistenAll() override;
    // A change of "ccmap" while the table lives has no effect.
    void handleUpdate(const CUpdateItem* item) override;

    // Rebuilds the table from the stored item.
    [[nodiscard]] CErrorTrace* load();
    // The parameter of a controller number, or null (also for numbers outside 0..127).
    CAudioParam* getParam(int32_t controller);

    std::recursive_mutex tableMutex;
    CAudioParam* params[kControllerCount] = {};

private:
    CAudioParam* findParam(const CString& path);
    CString itemName;
};

}  // namespace qel
