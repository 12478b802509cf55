// The render-item cache of the window shared data: items from pages of 2048, layers scaled once per
// display scale, and the prepare step that scales the frame's queued layers before any tile is drawn, on
// this thread and, when the estimated work is large enough, on prepare workers.
#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CWorkerThreadPool.h"
#include "Other/CImageLayer.h"
#include "UI/CWindowPlacement.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

// One prepare worker: scales layers of one record until none is left.
class CPrepareThread final : public CWorkerThread {
public:
    CPrepareThread(CWindowSharedData* shared, CScaleRecord* record) : shared(shared), record(record) {}
    [[nodiscard]] CErrorTrace* run() override {
        while (shared->prepareNextLayer(record)) {
        }
        return nullptr;
    }

private:
    CWindowSharedData* shared;
    CScaleRecord* record;
};

// Pixels of the scaled copy along one axis: size N with offset O at scale s.
int64_t scaledExtent(double s, int32_t N, int32_t O) {
    const double v = std::trunc(128.0 * s * (double(N) + double(O) - std::floor(s * O) / s));
    return int64_t(std::ceil(v / 128.0));
}


}  // namespace

// --- Item pool ---

CRenderItemPool::~CRenderItemPool() {
    for (CRenderItem* block : blocks) delete[] block;
}

void CRenderItemPool::reserve(int32_t count) {
    const size_t needed = size_t((int64_t(count) + kBlockItems - 1) / kBlockItems);
    while (blocks.size() < needed) {
        CRenderItem* block = new CRenderItem[kBlockItems];
        blocks.push_back(block);
        for (int32_t i = kBlockItems - 1; i >= 0; --i) freeItems.push_back(&block[i]);
    }
    usedItems.reserve(size_t(capacity()));
}

CRenderItem* CRenderItemPool::take() {
    if (freeItems.empty()) reserve(capacity() + 1);
    CRenderItem* item = freeItems.back();
    freeItems.pop_back();
    usedItems.push_back(item);
    return item;
}

void CRenderItemPool::releaseFrame() {
    for (auto it = usedItems.rbegin(); it != usedItems.rend(); ++it) freeItems.push_back(*it);
    usedItems.clear();
}

// --- Cache ---

CWindowSharedData::~CWindowSharedData() {
    for (CScaleRecord* record : scaleRecords) delete record;
}

CScaleRecord* CWindowSharedData::findScaleRecord(double scale) {
    for (CScaleRecord* record : scaleRecords)
        if (record->scale == scale) return record;
    return nullptr;
}

void CWindowSharedData::prepareRenderItem(CRenderItem* item, CImageLayer* layer, const CColor* color,
                                          bool ignoreColorOpacity, double opacity, double scale) {
    // A coded layer is its own copy at every scale.
    if (layer->isCoded) {
        item->set(layer, color, ignoreColorOpacity, opacity);
        return;
    }
    CScaleRecord* record = findScaleRecord(scale);
    if (record == nullptr) {
        record = new CScaleRecord();
        record->scale = scale;
        scaleRecords.push_back(record);
    }
    auto done = record->scaled.find(layer);
    if (done != record->scaled.end()) {
        item->set(done->second, color, ignoreColorOpacity, opacity);
        return;
    }
    item->opacity = opacity;
    item->color = color;
    item->opacityFinal = ignoreColorOpacity;
    record->queue[layer].push_back(item);
    const int64_t p = int64_t(int32_t(uint32_t(layer->width) * uint32_t(layer->height)));
    if (scale == layer->scale) {
        record->pixelCost += p;
        return;
    }
    const double s = scale * layer->invScale;
    const int64_t m = scaledExtent(s, layer->width, layer->offsetX) * scaledExtent(s, layer->height, layer->offsetY);
    record->pixelCost += m;
    record->scalingCost += std::max(p, m) * layer->channels;
}

bool CWindowSharedData::prepareNextLayer(CScaleRecord* record) {
    renderCacheLock.lock();
    if (record->queue.empty()) {
        renderCacheLock.unlock();
        return false;
    }
    auto entry = record->queue.begin();
    CImageLayer* layer = entry->first;
    std::vector<CRenderItem*> items;
    items.swap(entry->second);
    const bool more = record->queue.size() >= 2;
    record->queue.erase(entry);
    renderCacheLock.unlock();

    CImageLayer* scaled = layer->getScaled(record->scale);
    renderCacheLock.lock();
    record->scaled[layer] = scaled;
    renderCacheLock.unlock();
    for (CRenderItem* item : items) item->set(scaled, item->color, item->opacityFinal, item->opacity);
    return more;
}

void CWindowSharedData::prepareScaledLayers(int32_t maxHelpers) {
    for (CScaleRecord* record : scaleRecords) {
        if (record->queue.empty()) continue;
        int32_t workers = prepareWorkerCount(double(record->pixelCost), double(record->scalingCost), maxHelpers,
                                             int32_t(record->queue.size()));
        if (forcedPrepareWorkers >= 0) workers = forcedPrepareWorkers;
        record->pixelCost = 0;
        record->scalingCost = 0;
        if (workers < 1) {
            while (prepareNextLayer(record)) {
            }
            continue;
        }
        CWorkerThreadPool pool;
        // A worker that cannot be had leaves its share to the others and to this thread.
        for (int32_t i = 0; i < workers; ++i)
            if (CErrorTrace* error = pool.addThread(new CPrepareThread(this, record))) showAppError(&error);
        for (int32_t i = 0; i < pool.getThreadCount(); ++i) pool.getThread(i)->startJob();
        while (prepareNextLayer(record)) {
        }
        if (CErrorTrace* error = pool.waitAll(true)) showAppError(&error);
    }
    renderItems.releaseFrame();
}

}  // namespace qel
