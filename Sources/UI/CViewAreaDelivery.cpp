// Geometry delivery: an area's variables become its view's total rectangle (the whole content, larger than
// the view in a scrolling area) and clip rectangle (what may be drawn, cut by the ancestors), compared with
// what was delivered last and handed to the view only on a change. An ancestor still waiting for its own
// delivery is delivered first, so every clip is computed against current ancestors.
#include "Core/CNumberText.h"

#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"

namespace qel {

namespace {

bool sameRect(const CRect& a, const CRect& b) {
    return layoutValuesEqual(a.x, b.x) && layoutValuesEqual(a.y, b.y) && layoutValuesEqual(a.width, b.width) &&
           layoutValuesEqual(a.height, b.height);
}

void intersect(CRect& r, const CRect& k) {
    if (r.isEmpty()) return;
    const double x0 = r.x > k.x ? r.x : k.x;
    const double x1 = (k.x + k.width) < (r.x + r.width) ? k.x + k.width : r.x + r.width;
    const double y0 = r.y > k.y ? r.y : k.y;
    const double y1 = (k.y + k.height) < (r.y + r.height) ? k.y + k.height : r.y + r.height;
    const double w = x1 - x0;
    const double h = y1 - y0;
    if (w > 0 && h > 0) {
        r = {x0, y0, w, h};
    } else {
        r.width = 0;
        r.height = 0;
    }
}

void grow(CRect& r, double left, double top, double right, double bottom) {
    if (r.isEmpty()) return;
    r = {r.x - left, r.y - top, r.width + left + right, r.height + top + bottom};
}

// Clips at ancestor p: within its inner box (the whole box for overlays) and its own clip; a scroll bar
// may also use p's scroll-bar strips.
void clipAt(const CViewArea* c, const CViewArea* p, CRect& r) {
    CRect limit = p->clipRect;
    if (c->isScroller && p->isScrollable) {
        limit.width += p->value(CViewArea::scrollerWidth);
        limit.height += p->value(CViewArea::scrollerHeight);
    } else {
        CRect box = p->totalRect;
        if (c->placement != CViewArea::kPlaceOverlay) {
            const double il = p->value(CViewArea::innerLeft), it = p->value(CViewArea::innerTop);
            box = {box.x + il, box.y + it, box.width - il - p->value(CViewArea::innerRight),
                   box.height - it - p->value(CViewArea::innerBottom)};
        }
        intersect(r, box);
    }
    intersect(r, limit);
}

// Delivers p first when a detached delivery batch still holds it.
[[nodiscard]] CErrorTrace* deliverPendingParent(CViewArea* c, CViewArea* p, bool& changed) {
    if (p->deliveryBatch == nullptr || p->deliveryBatch->isEmpty()) return nullptr;
    changed = true;
    return passErrorContext(CViewArea::deliverGeometry(c->root, p), QEL_SOURCE_PATH, __LINE__, p->owner ?
                            p->owner->traceName : gEmptyString);
}

// The walk up from c: every ancestor within the level clips (level <= 0), or, with scrollingOnly, only the
// scrolling ones do. A window overlay on the path ends the walk with the window's clip.
[[nodiscard]] CErrorTrace* clipWalk(CViewArea* c, CRect& r, int32_t level, bool scrollingOnly, bool& changed) {
    for (;;) {
        if (c->placement == CViewArea::kPlaceWindowOverlay) {
            intersect(r, c->root->clipRect);
            return nullptr;
        }
        CViewArea* p = c->parent;
        if (p == nullptr) return nullptr;
        if (CErrorTrace* e = deliverPendingParent(c, p, changed))
            return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, gEmptyString);
        if (!p->isEffectivelyVisible) {
            if (!scrollingOnly && level <= 0) r = CRect();
            return nullptr;
        }
        if (scrollingOnly ? p->isScrollable : level <= 0) clipAt(c, p, r);
        c = p;
        --level;
    }
}

}  // namespace

CErrorTrace* CViewArea::clipByAncestors(CViewArea* c, CRect& r, int32_t level, bool& changed) {
    return clipWalk(c, r, level, false, changed);
}

CErrorTrace* CViewArea::clipByScrollingAncestors(CViewArea* c, CRect& r, bool& changed) {
    return clipWalk(c, r, 0, true, changed);
}

CErrorTrace* CViewArea::deliverGeometry(CViewArea* a, CViewArea* b) {
    if (b->deliveryBatch != nullptr) {
        b->deliveryBatch->remove(b);
        b->deliveryBatch = nullptr;
    }
    const CString& name = b->owner != nullptr ? b->owner->traceName : gEmptyString;
    if (!b->isEffectivelyVisible) {
        // Hidden: an empty rectangle, every time, with no comparison and no redraw.
        b->totalRect = CRect();
        if (b->owner == nullptr) return nullptr;
        return passErrorContext(b->owner->handleViewAreaUpdate(b->totalRect, b->totalRect), QEL_SOURCE_PATH,
                                __LINE__, name);
    }
    CRect clip, total;
    for (int attempt = 0; attempt < 2; ++attempt) {
        clip = {b->value(x), b->value(y), b->value(width), b->value(height)};
        total = clip;
        if (b->isScrollable) {
            const double sw = b->value(scrollerWidth), sh = b->value(scrollerHeight);
            clip.width -= sw;
            clip.height -= sh;
            const double tw = (b->value(width) - sw) / b->value(ratioX);
            const double th = (b->value(height) - sh) / b->value(ratioY);
            total = {b->value(x) - b->value(scrollX) * tw, b->value(y) - b->value(scrollY) * th, tw, th};
        }
        const double s = a->scaleValue();
        const double l = layoutRound(b->spread[1] * s), t = layoutRound(b->spread[3] * s);
        const double r = layoutRound(b->spread[2] * s), bt = layoutRound(b->spread[0] * s);
        grow(clip, l, t, r, bt);
        grow(total, l, t, r, bt);
        bool changed = false;
        CErrorTrace* error = nullptr;
        if (b->unclipLevel == -1) {
            error = clipByScrollingAncestors(b, clip, changed);
        } else if (b->unclipLevel == -2) {
            if (!clip.isEmpty()) intersect(clip, b->root->clipRect);
        } else {
            error = clipByAncestors(b, clip, b->unclipLevel, changed);
        }
        if (error != nullptr) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
        if (!changed) break;
    }
    if (!b->forceDelivery && sameRect(clip, b->clipRect) && sameRect(total, b->totalRect)) return nullptr;
    b->clipRect = clip;
    b->totalRect = total;
    b->forceDelivery = false;
    if (b->owner != nullptr) {
        if (CErrorTrace* e = b->owner->handleViewAreaUpdate(total, clip))
            return addErrorContext(e, QEL_SOURCE_PATH, __LINE__, name);
    }
    b->engine->queueRedraw(b);
    return nullptr;
}

// --- The base handler ---

CString formatLayoutRect(const CRect& r) {
    CString out("(");
    CString number;
    auto put = [&](double v, const char* after) {
        out.append(formatFixedPoint(number, static_cast<long long>(layoutRound(v * 100.0)), 2));
        out.append(CString(after));
    };
    put(r.x, " ");
    put(r.y, "; ");
    put(r.width, " x ");
    put(r.height, ")");
    return out;
}

CErrorTrace* CViewAreaUpdateHandler::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (!traceFlag) return nullptr;
    const CString totalText = formatLayoutRect(total).narrowed();
    const bool same = layoutValuesEqual(total.x, clip.x) && layoutValuesEqual(total.y, clip.y) &&
                      layoutValuesEqual(total.width, clip.width) && layoutValuesEqual(total.height, clip.height);
    const CString clipText = same ? CString("no") : formatLayoutRect(clip).narrowed();
    const CString name = traceName.narrowed();
    writeLogLinef("handleViewAreaUpdate \"%s\" Total=%s Clip=%s", name.narrowText(), totalText.narrowText(),
                  clipText.narrowText());
    return nullptr;
}

}  // namespace qel
