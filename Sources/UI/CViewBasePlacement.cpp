#include "UI/CViewBasePlacement.h"

#include <cstdint>
#include <limits>

#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

int64_t saturatedAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

}  // namespace

CViewBasePlacement::~CViewBasePlacement() { delete area; }

template <typename F>
void CViewBasePlacement::forEachChildView(F f) {
    for (int32_t i = 0; i < childCount; ++i)
        if (auto* view = dynamic_cast<CViewBasePlacement*>(children[i])) f(view);
}

// --- Initialisation ---

CErrorTrace* CViewBasePlacement::init() {
    if (CErrorTrace* error = CObject::init()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const bool isRoot = getAttrBool("is-root-view");
    CWindowSharedData* shared = nullptr;
    if (CErrorTrace* error = findObjectChecked(shared, CString("ui.window-shared-data")))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    traceFlag = getAttrBool("debug");
    traceName = getFullName();
    if (isRoot) {
        delete area;
        area = new CViewArea(this, nullptr, false);
        rootView = this;
        parentView = nullptr;
        isDecorative = getAttrBool("is-decorative");
        isDynamic = false;
        zIndex = 0;
    } else {
        parentView = dynamic_cast<CViewBasePlacement*>(parent);
        if (parentView == nullptr)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CViewBasePlacement_init_NoParentView Unable to locate parent "
                                           "view."));
        rootView = parentView->rootView;
        if (rootView == nullptr)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CViewBasePlacement_init_NoRootView Unable to locate root view."));
        isScrollable = getAttrBool("is-scrollable");
        CViewArea* fresh = new CViewArea(this, parentView->area, isScrollable);
        delete area;
        area = fresh;
        const int32_t level = getAttrInt("unclip-level");
        const int32_t inherited = parentView->area->unclipLevel;
        if (level != 0) area->setUnclipLevel(level);
        else if (inherited > 0) area->setUnclipLevel(inherited + 1);
        else if (inherited < 0) area->setUnclipLevel(inherited);
        isDecorative = getAttrBool("is-decorative");
        isDynamic = parentView->isDynamic || getAttrBool("is-dynamic");
        if (getAttrBool("is-force-non-dynamic")) isDynamic = false;
        computeZIndex();
    }
    updateEffectiveOpacity();
    updateEffectiveDrawOpacity();
    return nullptr;
}

void CViewBasePlacement::computeZIndex() {
    const CString& z = getAttrString("z-index");
    if (z.length >= 8 && CString(z, 0, 8) == "topmost ") {
        const int64_t level = CString(z, 8, -1).toInt(0);
        zIndex = saturatedAdd(level * 100000, 900000000);
        return;
    }
    for (int i = 0; i < z.length; ++i) {
        if (z.unitAt(i) != ' ') continue;
        const CString path(z, i + 1, -1);
        if (auto* target = dynamic_cast<CViewBasePlacement*>(findObject(path))) {
            zIndex = saturatedAdd(target->zIndex, CString(z, 0, i).toInt(0));
            return;
        }
        const CString narrowPath = path.narrowed();
        const CString name = getFullName().narrowed();
        if (name.isEmpty()) writeLogLinef("Z-index target not found: %s", narrowPath.narrowText());
        else writeLogLinef("Z-index target not found: %s // %s", narrowPath.narrowText(), name.narrowText());
        break;
    }
    int64_t base = parentView->getAttrInt(isDynamic ? "z-index-dynamic-childs" : "z-index-static-childs");
    if (base == 0) base = parentView->zIndex;
    const int64_t n = parent->childCount;
    int64_t result = saturatedAdd(base, z.toInt(0));
    result = saturatedAdd(result, n + (isDynamic ? 1500 : 1000));
    if (parentView->rootView == parentView) result = saturatedAdd(result, n * 100000);
    zIndex = result;
}

CErrorTrace* CViewBasePlacement::updateLayout() {
    if (area == nullptr) return nullptr;
    return passErrorContext(area->updateLayout(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Opacities ---

void CViewBasePlacement::updateEffectiveOpacity() {
    const double old = effectiveOpacity;
    effectiveOpacity = opacity * (parentView != nullptr ? parentView->effectiveOpacity : 1.0);
    if (layoutValuesEqual(old, effectiveOpacity)) return;
    forEachChildView([](CViewBasePlacement* v) { v->updateEffectiveOpacity(); });
}

void CViewBasePlacement::updateEffectiveDrawOpacity() {
    const double old = effectiveDrawOpacity;
    effectiveDrawOpacity = drawOpacity * (parentView != nullptr ? parentView->effectiveDrawOpacity : 1.0);
    if (layoutValuesEqual(old, effectiveDrawOpacity)) return;
    forEachChildView([](CViewBasePlacement* v) { v->updateEffectiveDrawOpacity(); });
}

void CViewBasePlacement::setOpacity(double value) {
    if (layoutValuesEqual(opacity, value)) return;
    opacity = value;
    updateEffectiveOpacity();
    invalidate();
}

void CViewBasePlacement::setDrawOpacity(double value) {
    if (layoutValuesEqual(drawOpacity, value)) return;
    drawOpacity = value;
    updateEffectiveDrawOpacity();
    invalidate();
}

// --- Invalidation ---

void CViewBasePlacement::invalidate() {
    if (redrawState < 0 || area == nullptr || !area->isEffectivelyVisible) return;
    redrawState = 0;
    fullRedraw = true;
    area->engine->queueRedraw(area);
}

void CViewBasePlacement::invalidateRect(const CRect& rect) {
    if (redrawState < 0 || fullRedraw || rect.isEmpty() || area == nullptr) return;
    redrawState = 0;
    dirtyRects.add(dirtyRectCount, CRect{rect.x + area->value(CViewArea::x), rect.y + area->value(CViewArea::y),
                                         rect.width, rect.height});
    area->engine->queueRedraw(area);
}

void CViewBasePlacement::invalidateChildren() {
    forEachChildView([](CViewBasePlacement* v) {
        v->invalidate();
        v->invalidateChildren();
    });
}

// --- Disabled state ---

CErrorTrace* CViewBasePlacement::setDisabled(bool disabled) {
    if (disabled == isDisabled) return nullptr;
    isDisabled = disabled;
    if (CErrorTrace* error = runEvent(CString("mouse-exit")))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    invalidate();
    invalidateChildren();
    return passErrorContext(onDisabledChanged(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CViewBasePlacement::onDisabledChanged() {
    for (int32_t i = 0; i < childCount; ++i) {
        auto* view = dynamic_cast<CViewBasePlacement*>(children[i]);
        if (view == nullptr) continue;
        if (CErrorTrace* error = view->onDisabledChanged())
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

// --- Registration ---

void CViewBasePlacement::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    struct Entry {
        const char* name;
        CAttrHandlerFunc handler;
    };
    static const Entry kEntries[] = {
        {"alignment-h", &attrAlignmentHThunk},
        {"alignment-v", &attrAlignmentVThunk},
        {"compact-width", &attrCompactWidthThunk},
        {"compact-height", &attrCompactHeightThunk},
        {"draw-opacity", &attrDrawOpacityThunk},
        {"inline-alignment-h", &attrInlineAlignmentHThunk},
        {"inline-alignment-v", &attrInlineAlignmentVThunk},
        {"inner-border", &attrInnerBorderThunk},
        {"is-disabled", &attrIsDisabledThunk},
        {"is-hidden", &attrIsHiddenThunk},
        {"is-inline-vertical", &attrIsInlineVerticalThunk},
        {"is-new-inline-row", &attrIsNewInlineRowThunk},
        {"is-visible", &attrIsVisibleThunk},
        {"max-width", &attrMaxWidthThunk},
        {"max-height", &attrMaxHeightThunk},
        {"min-ratio-x", &attrMinRatioXThunk},
        {"min-ratio-y", &attrMinRatioYThunk},
        {"min-width", &attrMinWidthThunk},
        {"min-height", &attrMinHeightThunk},
        {"offset-x", &attrOffsetXThunk},
        {"offset-y", &attrOffsetYThunk},
        {"opacity", &attrOpacityThunk},
        {"opaque-border", &attrOpaqueBorderThunk},
        {"outer-border", &attrOuterBorderThunk},
        {"placement", &attrPlacementThunk},
        {"ratio-x", &attrRatioXThunk},
        {"ratio-y", &attrRatioYThunk},
        {"scroller-width", &attrScrollerWidthThunk},
        {"scroller-height", &attrScrollerHeightThunk},
        {"spread", &attrSpreadThunk},
        {"width", &attrWidthThunk},
        {"height", &attrHeightThunk},
    };
    for (const Entry& e : kEntries) meta->addAttrHandler(CString(e.name), e.handler);
}

}  // namespace qel
