// The layout update loop: the one place where queued layout work is done. Rebuilds run last requested
// first, deliveries first requested first, compact-size requests last requested first; each list is
// detached from the engine before it is worked through, so requests made meanwhile go to fresh lists that
// a later step or pass takes up. Passes repeat while delivery or compact-size work keeps arising, up to
// kMaxPasses: a view whose size changes at every pass would otherwise keep the loop going forever. Every
// turn of a step takes at least one area off its detached batch, so each step ends too, even when a
// handler runs a nested update meanwhile.
#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"

namespace qel {

namespace {

const CString& nameOf(const CViewArea* area) {
    return area != nullptr && area->owner != nullptr ? area->owner->traceName : gEmptyString;
}

// After a failure the areas the batch still holds go back on the engine's list, so no work is lost.
void requeueRest(CLayoutExprEngine* engine, CLayoutAreaList* batch, CLayoutExprEngine::ListKind kind) {
    while (CViewArea* area = batch->takeFirst()) {
        if (kind == CLayoutExprEngine::kDeliveryList) {
            area->deliveryBatch = nullptr;
            engine->queueAreaUpdate(area);
        } else {
            area->compactBatch = nullptr;
            engine->queueCompactSizeUpdate(area);
        }
    }
    engine->releaseList(batch);
}

}  // namespace

CErrorTrace* CViewArea::updateLayout() {
    return passErrorContext(processLayoutQueues(), QEL_SOURCE_PATH, __LINE__, nameOf(this));
}

CErrorTrace* CViewArea::processLayoutQueues() {
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        if (engine->hasWork(CLayoutExprEngine::kRebuildList)) {
            CLayoutAreaList* batch = engine->detachList(CLayoutExprEngine::kRebuildList);
            batch->forEach([batch](CViewArea* area) { area->rebuildBatch = batch; });
            while (CViewArea* area = batch->takeLast()) {
                area->rebuildBatch = nullptr;
                area->rebuildLayout();
            }
            engine->releaseList(batch);
        }
        if (engine->hasWork(CLayoutExprEngine::kDeliveryList)) {
            CLayoutAreaList* batch = engine->detachList(CLayoutExprEngine::kDeliveryList);
            batch->forEach([batch](CViewArea* area) { area->deliveryBatch = batch; });
            while (CViewArea* area = batch->first()) {
                // A view's handler may run a whole update of its own (a text view that opens its edit box
                // takes the keyboard focus, which lays out again). That update detaches the areas queued
                // meanwhile, among them areas this batch still holds, and delivers them under its own
                // mark. Such an area is done: it leaves this batch here, as no delivery would take it off.
                if (area->deliveryBatch != batch) {
                    batch->remove(area);
                    continue;
                }
                if (CErrorTrace* error = deliverGeometry(this, area)) {
                    requeueRest(engine, batch, CLayoutExprEngine::kDeliveryList);
                    return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, nameOf(area));
                }
            }
            engine->releaseList(batch);
            // New deliveries start a new pass, which also takes up the compact-size list.
            if (engine->hasWork(CLayoutExprEngine::kDeliveryList)) continue;
        }
        if (!engine->hasWork(CLayoutExprEngine::kCompactList)) return nullptr;
        CLayoutAreaList* batch = engine->detachList(CLayoutExprEngine::kCompactList);
        batch->forEach([batch](CViewArea* area) { area->compactBatch = batch; });
        while (CViewArea* area = batch->takeLast()) {
            area->compactBatch = nullptr;
            if (area->owner == nullptr) continue;
            if (CErrorTrace* error = area->owner->updateCompactSize()) {
                requeueRest(engine, batch, CLayoutExprEngine::kCompactList);
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, nameOf(area));
            }
        }
        engine->releaseList(batch);
    }
    const CViewArea* pending = engine->list(CLayoutExprEngine::kDeliveryList) != nullptr
                                   ? engine->list(CLayoutExprEngine::kDeliveryList)->first()
                                   : nullptr;
    if (pending == nullptr && engine->list(CLayoutExprEngine::kCompactList) != nullptr)
        pending = engine->list(CLayoutExprEngine::kCompactList)->first();
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, nameOf(this),
                           CString("@qelstr_CViewArea_processLayoutQueues_NoSettle Layout did not settle after "
                                   "%1 passes (pending '%2')."),
                           CString(kMaxPasses), nameOf(pending));
}

}  // namespace qel
