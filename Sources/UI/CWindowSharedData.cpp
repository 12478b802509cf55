#include "UI/CWindowSharedData.h"

#include "Core/CAttrValue.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Other/CImageLayer.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"

namespace qel {

// --- Render-item pool ---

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

// --- Shared data ---

CObject* CWindowSharedData::create() { return createObject<CWindowSharedData>(); }

void CWindowSharedData::registerEvents(CClassMeta* meta) { CObject::registerEvents(meta); }

CErrorTrace* CWindowSharedData::openWindow(const CString& opener, const CString& tag, const CString& windowName,
                                           const CEventParams& params, const CString& closedWindow,
                                           bool showError) {
    CWindowOpenRequest& request = openRequests.emplace_back();
    request.opener = opener.narrowed().narrowText();
    request.tag = tag.narrowed().narrowText();
    request.windowName = windowName.narrowed().narrowText();
    request.closedWindow = closedWindow.narrowed().narrowText();
    request.showError = showError;
    request.params = params;
    return nullptr;
}

namespace {

// The chain of views from `view` up to its root, innermost first.
std::vector<CView*> parentChain(CView* view) {
    std::vector<CView*> chain;
    for (; view != nullptr; view = view->parentViewAsView()) chain.push_back(view);
    return chain;
}

bool chainHolds(const std::vector<CView*>& chain, CView* view) {
    for (CView* v : chain)
        if (v == view) return true;
    return false;
}

}  // namespace

CErrorTrace* CWindowSharedData::setHoverView(CView* view) {
    CView* old = hoverViewName.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(hoverViewName));
    if (old == view) return nullptr;
    const std::vector<CView*> oldChain = parentChain(old);
    const std::vector<CView*> newChain = parentChain(view);
    hoverViewName = view != nullptr ? view->getFullName() : CString();
    for (CView* v : oldChain)
        if (!chainHolds(newChain, v))
            if (CErrorTrace* error = v->runEvent(CString("mouse-exit")))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (auto it = newChain.rbegin(); it != newChain.rend(); ++it)
        if (!chainHolds(oldChain, *it))
            if (CErrorTrace* error = (*it)->runEvent(CString("mouse-enter")))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CView* CWindowSharedData::findViewAtPointer(CWindowRenderer*, int32_t) {
    return pointerViewName.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(pointerViewName));
}

void CWindowSharedData::showCursor(bool show) {
    if (!show) {
        ++inputState.hideCount;
        inputState.isPointerHidden = true;
        return;
    }
    if (inputState.hideCount <= 0) {
        writeLogLine("ERROR: Number of cursor hide/show calls mismatch", true);
        return;
    }
    inputState.isPointerHidden = --inputState.hideCount > 0;
}

void CWindowSharedData::prepareRenderItem(CRenderItem* item, CImageLayer* layer, const CColor* color,
                                          bool ignoreColorOpacity, double opacity, double scale) {
    item->set(layer->getScaled(scale), color, ignoreColorOpacity, opacity);
}

// --- Update-timer groups ---

CUpdateTimerGroup* CWindowSharedData::findUpdateTimerGroup(int32_t milliseconds) const
{
    auto it = updateTimerGroups.find(milliseconds);
    return it == updateTimerGroups.end() ? nullptr : it->second;
}

CErrorTrace* CWindowSharedData::addUpdateTimer(CUpdateTimer* timer)
{
    CUpdateTimerGroup* group = findUpdateTimerGroup(timer->interval);
    if (!group) {
        CAttrMap attrs;
        attrs.getOrAdd("interval")->value.setInt(timer->interval);
        CErrorTrace* e = createChild(group, CString("ui:update-timer-group"), CString("group-timer"), false, &attrs);
        if (e) {
            if (group)
                group->destroy();
            return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
        updateTimerGroups[timer->interval] = group;
    }
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::removeUpdateTimer(CUpdateTimer* timer)
{
    CUpdateTimerGroup* group = findUpdateTimerGroup(timer->interval);
    if (!group)
        return;
    group->removeTimer(timer);
    if (group->getMemberCount() == 0) {
        updateTimerGroups.erase(timer->interval);
        // A listener of this group's own tick pass may remove its last timer: the group goes later then.
        if (group->isTicking())
            group->requestRelease();
        else
            group->destroy();
    }
}

}  // namespace qel
