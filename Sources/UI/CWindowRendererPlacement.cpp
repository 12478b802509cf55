// The window's platform side and where it goes: creating the embedded view or the own window, the
// "window-alignment" rules relative to the opener view, the flip of a drop-down above its opener, keeping a
// window on its screen (a new window opens whole inside it, a window sized by its text no larger than the
// screen's work area), and the stored "winpos-" positions. Screen points, top-down.
#include <cmath>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CErrorTrace.h"
#include "UI/CPixelBlend.h"
#include "UI/CSectorMap.h"
#include "UI/CTextView.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowPlacement.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {


// Copies the point rectangle field for field into a CRect, keeping the top-down screen points
// unchanged.
CRect toRect(const platform::CPointRect& r) { return CRect{r.x, r.y, r.width, r.height}; }

// Half-open test: the left and top edges count as inside, the right and bottom edges do not, so a
// point on the border of two side-by-side screens belongs to only one. With x 0 and width 1440, x
// = 1440 is outside.
bool contains(const platform::CPointRect& r, double x, double y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}


// Writes the text alone when the object has no full name, else as "text // name".
void logWithName(const char* text, CObject* object) {
    const CString& name = object->getFullName();
    if (name.isEmpty())
        writeLogLine(text, true);
    else
        writeLogLinef("%s // %s", text, name.narrowed().narrowText());
}

// The first view of a window, depth first, that gives way on an axis (0 across, 1 down) when the window would
// not fit its screen: a scrollable view sized by its content, so that it scrolls what it no longer shows;
// across, only a text that wraps, as a narrower box holds the same text in more lines. The windows opened
// from the window's views are not its own.
CView* yieldingView(CView* root, int axis) {
    // An explicit stack instead of recursion; a view that is popped has its subtree pushed only
    // after it fails the test.
    std::vector<CView*> stack{root};
    while (!stack.empty()) {
        CView* v = stack.back();
        stack.pop_back();
        const CViewArea* a = v->area;
        // The continue also skips pushing the children, so nothing under an invisible view is ever
        // searched.
        if (a == nullptr || !a->isVisible) continue;
        // On the chosen axis the view must size to its content (compact) while its maximum is a
        // fixed value, so that lowering that maximum is what makes it shrink.
        const bool compact = (axis == 0 ? a->widthMode : a->heightMode) == CViewArea::kSizeCompact &&
                             (axis == 0 ? a->maxWidthMode : a->maxHeightMode) == CViewArea::kSizeFixed;
        auto* text = dynamic_cast<CTextView*>(v);
        // The root itself never qualifies, even when it scrolls and is compact.
        if (v != root && a->isScrollable && compact && (axis == 1 || (text != nullptr && text->isTextWrapped)))
            return v;
        // Children are pushed last to first, so child 0 is popped first and the search runs depth
        // first in child order.
        for (int32_t i = v->childCount; i-- > 0;)
            if (auto* child = dynamic_cast<CView*>(v->children[i]); child != nullptr && child->rootView == root)
                stack.push_back(child);
    }
    // Nothing found: fitToScreen leaves that axis without a limit.
    return nullptr;
}

// Checks run in order, so a main window is never modal or popup, and a modal attribute wins over
// the popup flag. A window with none of the flags set is treated as a helper.
platform::EWindowKind windowKind(CWindowRenderer* r) {
    if (r->isMainWindow) return platform::EWindowKind::main;
    if (r->rootView != nullptr && r->rootView->getAttrBool("is-modal-window")) return platform::EWindowKind::modal;
    if (r->isPopupWindow) return platform::EWindowKind::popup;
    if (r->isHelperWindow) return platform::EWindowKind::helper;
    return platform::EWindowKind::helper;
}

}  // namespace

// The x write never takes runYNow; only the y write does, so a run asked for happens after x
// already holds the new value. An error on x returns before y is written.
CErrorTrace* CWindowRenderer::setPosAttrs(bool runYNow) {
    if (CErrorTrace* error = setAttrDouble(CString("x"), windowPos.x, false))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(setAttrDouble(CString("y"), windowPos.y, runYNow), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CWindowRenderer::openNativeWindow() {
    // Nothing happens and no error is returned until initState reaches 3 and the root area is at
    // least 1x1. The negated test also rejects NaN sizes.
    if (initState < 3 || !(rootArea().width >= 1) || !(rootArea().height >= 1)) return nullptr;
    const CString& name = getFullName();
    // Once the platform window exists, every later call only updates its placement.
    if (isWindowCreated) return passErrorContext(updatePlacement(), QEL_SOURCE_PATH, __LINE__, name);
    // The size the window opens at already fits its screen: the platform window never shows larger.
    for (int round = 0; round < 4 && fitToScreen(); ++round)
        if (CErrorTrace* error = rootView->updateLayout()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    // Read again after the fit rounds, which may have laid the window out smaller.
    const CRect area = rootArea();
    if (!(area.width >= 1) || !(area.height >= 1)) return nullptr;
    // Order matters: createWindow sets the aligned position, a stored position then overrides it,
    // and keepInsideScreen clamps whichever won. windowRect is taken from the final windowPos
    // before the platform window is made.
    if (CErrorTrace* error = createWindow()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    if (CErrorTrace* error = restoreWindowPosition()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    if (CErrorTrace* error = keepInsideScreen()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    sectorMap->resize(rootView, area.width, area.height, devicePixelScale());
    windowRect = computeWindowRect();
    if (CErrorTrace* error = createNativeWindow()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    // A timer that is null is skipped; each existing one reports its tick as the event named
    // beside it.
    const std::pair<CObject*, const char*> timers[] = {{autoClickTimer, "auto-click-timer"},
                                                       {deactivateTimer, "deactivate-timer"},
                                                       {renderTimer, "render-timer"},
                                                       {updateActualPosTimer, "update-actual-pos-timer"}};
    for (const auto& [timer, event] : timers)
        if (timer != nullptr) listenObject(timer->getFullName(), CString("tick"), CString(event));
    // Set only when every step has succeeded; after an early error it stays false, and the next
    // call tries the whole creation again.
    isWindowCreated = true;
    return nullptr;
}

CErrorTrace* CWindowRenderer::createNativeWindow() {
    const platform::CPointRect frame{double(windowRect.x), double(windowRect.y), double(windowRect.width),
                                     double(windowRect.height)};
    // Only a main window looks for a host handle in the root's "ParentWindow" attribute; a
    // non-null pointer makes the window embedded.
    CAttrValue* parentAttr = isMainWindow && root != nullptr ? root->findAttr("ParentWindow") : nullptr;
    void* parentHandle = parentAttr != nullptr ? parentAttr->getPointer() : nullptr;
    if (parentHandle != nullptr) {
        parentView = reinterpret_cast<uintptr_t>(parentHandle);
        isEmbedded = true;
        // The embedded view sits at the host's origin with the window's size; nativeWindow stays
        // null, as no own window exists.
        contentView = platform::windowSystem().embedWindow(parentView, {0, 0, frame.width, frame.height}, &client);
        nativeWindow = nullptr;
    } else {
        parentView = 0;
        isEmbedded = false;
        const platform::EWindowKind kind = windowKind(this);
        contentView = platform::windowSystem().createWindow(kind, frame, &client);
        // An own window: the content view is the native window.
        nativeWindow = contentView;
        // The desktop knows a window by its name (title bar, task bar, window switcher), not by the title
        // drawn inside it; it is given before the window is first shown, when the window manager reads it.
        // Pop-ups are outside the window manager's care and go unnamed.
        if (contentView != nullptr && kind != platform::EWindowKind::popup) {
            const CString& title = getAttrString("title");
            if (!title.isEmpty()) contentView->setTitle(reinterpret_cast<const char*>(title.toUtf8().items()));
        }
    }
    // A new surface shows nothing until it is painted: the first paint covers it whole.
    if (contentView != nullptr) contentView->invalidate({0, 0, frame.width, frame.height});
    if (contentView != nullptr) contentView->setAcceptsDrops(getAttrBool("is-drop-files-enabled"));
    connectInput();
    // Main and modal windows are done here. Pop-ups and helpers also get a position timer that
    // keeps them placed while they are open.
    if (!isPopupWindow && !isHelperWindow) return nullptr;
    CObject* timer = nullptr;
    CAttrMap attrs;
    attrs.getOrAdd(CString("fps"))->value.setString(CString("{*/^ fps}"));
    const CString& name = getFullName();
    // The timer's tag comes from the "timer-tag" attribute, and its rate from the "fps" expression
    // set above.
    if (CErrorTrace* error = createChild(timer, getAttrString("timer-tag"), CString("popup-position-timer"), true, &attrs))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    listenObject(timer->getFullName(), CString("tick"), CString("popup-position-timer"));
    // Runs the handler once right away, so the window is placed before the first tick.
    return passErrorContext(onPopupPositionTimer(), QEL_SOURCE_PATH, __LINE__, name);
}

// The root area is in pixels; times points per pixel it gives the window's size in screen points.
// Example: 301 px at k = 0.5 is 150.5, rounded half away to 151.
CWindowRect CWindowRenderer::computeWindowRect() const {
    const double k = pointsPerPixel();
    const CRect a = rootArea();
    CWindowRect r;
    // An embedded window takes no position from windowPos: its view sits at the host's origin.
    if (!isEmbedded) {
        r.x = roundHalfAway(windowPos.x);
        r.y = roundHalfAway(windowPos.y);
    }
    r.width = roundHalfAway(a.width * k);
    r.height = roundHalfAway(a.height * k);
    return r;
}

CErrorTrace* CWindowRenderer::createWindow() {
    // SA is the root area in pixels; it is turned into points wherever it meets screen
    // coordinates.
    const CRect SA = rootArea();
    if (!(SA.width >= 1) || !(SA.height >= 1)) return nullptr;
    const CString& name = getFullName();
    const CString& alignment = rootView->getAttrString("window-alignment");
    // An unknown alignment is reported as an error that carries the rejected string; windowPos is
    // left as it was.
    if (!isWindowAlignment(alignment))
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, name,
                               CString("@qelstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'"),
                               alignment);
    // Every alignment starts from the requested position; the offsets below are added to it.
    windowPos = requestedPos;
    // "cursor" opens 5 points right of and 3 points below the pointer; without shared data the
    // requested position stands. It returns before the opener alignment, the drop-down flip and
    // the main-window centring.
    if (alignment == "cursor") {
        if (sharedData != nullptr) windowPos = CPoint{sharedData->inputState.x + 5, sharedData->inputState.y + 3};
        return passErrorContext(setPosAttrs(false), QEL_SOURCE_PATH, __LINE__, name);
    }
    const CString& openerPath = rootView->getAttrString("opener");
    // "bottom" ignores the opener here; placePopupAboveOpener handles that case.
    auto* opener = alignment == "bottom" || openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(openerPath));
    if (opener != nullptr && opener->area != nullptr && opener->rootView != nullptr && opener->rootView->area != nullptr) {
        const CAlignmentOffsets o =
            alignmentOffsets(alignment, opener->area->totalRect, opener->rootView->area->totalRect, SA);
        // The ratio carries the opener's offsets from its scale into this window's. Example: scale
        // 2 against the opener's 1 gives ratio 2, so ox 10 and sx 5 make dx 25; at k = 0.5 that is
        // 12.5 points added to the requested x.
        const double ratio = windowScaleValue() / opener->windowScale();
        const double dx = o.ox * ratio + o.sx, dy = o.oy * ratio + o.sy;
        // A zero or non-finite offset leaves that axis at the requested position and its attribute
        // untouched.
        if (std::isfinite(dx) && dx != 0.0) {
            windowPos.x = dx * pointsPerPixel() + requestedPos.x;
            if (CErrorTrace* error = setAttrDouble(CString("x"), windowPos.x, false))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
        }
        if (std::isfinite(dy) && dy != 0.0) {
            windowPos.y = dy * pointsPerPixel() + requestedPos.y;
            if (CErrorTrace* error = setAttrDouble(CString("y"), windowPos.y, false))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
        }
    }
    if (CErrorTrace* error = placePopupAboveOpener()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    // Only a main window that is not embedded is centred, and that replaces any aligned position
    // above.
    if (!isMainWindow || isEmbedded) return nullptr;
    CRect screen;
    getMainScreenRect(screen);
    const double k = pointsPerPixel();
    // Centred on the main screen's work area. Example: screen x 0 and width 1440 with 800 points
    // of window gives x = (1440 − 800) / 2 = 320.
    windowPos = CPoint{(screen.width - SA.width * k) / 2 + screen.x, (screen.height - SA.height * k) / 2 + screen.y};
    return passErrorContext(setPosAttrs(false), QEL_SOURCE_PATH, __LINE__, name);
}

CErrorTrace* CWindowRenderer::placePopupAboveOpener() {
    // Only pop-ups aligned "bottom" or "bottom-local-center" can flip.
    if (!isPopupWindow) return nullptr;
    const CString& alignment = rootView->getAttrString("window-alignment");
    if (alignment != "bottom" && alignment != "bottom-local-center") return nullptr;
    const CRect SA = rootArea();
    const double k = pointsPerPixel();
    const double w = SA.width * k, h = SA.height * k;
    // w and h are the window's size in points; a window under one point is not placed.
    if (w < 1 || h < 1) return nullptr;
    const CString& openerPath = rootView->getAttrString("opener");
    auto* opener = openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(openerPath));
    CWindowRenderer* openerWindow = opener != nullptr ? opener->getWindowRenderer() : nullptr;
    CRect W, C;
    // W is the work area and C the content frame of the opener's window; without them nothing
    // moves.
    if (openerWindow == nullptr || !openerWindow->getScreenRects(W, C)) return nullptr;
    // The window must end at least 50 points above the bottom of the work area. Example: W.y 0 and
    // height 900 give a limit of 850.
    const double limit = W.y + W.height - 50;
    double t = 0;
    // With manual coordinates the requested top is used as is; with t 700 and h 100 the bottom at
    // 800 is within 850, so the window stays.
    if (rootView->getAttrBool("is-manual-coords")) {
        t = requestedPos.y;
        if (t + h <= limit) return nullptr;
    } else {
        if (opener->area == nullptr || opener->rootView == nullptr || opener->rootView->area == nullptr) return nullptr;
        const CRect& OA = opener->area->totalRect;
        const CRect& ORA = opener->rootView->area->totalRect;
        const double v = windowScaleValue() * k, g = opener->windowScale();
        // t is the opener's top in this window's points, inside the opener's content.
        t = OA.y * v / g;
        // True when the opener's middle lies below half the height of the opener's root.
        const bool lowerHalf = OA.height / 2 * v / g + t > ORA.height / 2 * v / g;
        // It stays below its opener only if it fits and the opener is in the upper half; either an
        // overflow or a lower-half opener leads to the flip.
        if (windowPos.y + h <= limit && !lowerHalf) return nullptr;
        // Adds the content top so that t is in screen points, as the flip expects.
        t += C.y;
    }
    double top = 0;
    // When flipAboveOpener declines, the position stays below the opener.
    if (!flipAboveOpener(t, h, W, top)) return nullptr;
    windowPos.y = top;
    return passErrorContext(setAttrDouble(CString("y"), windowPos.y, false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::updatePlacement() {
    if (initState < 3 || !(rootArea().width >= 1) || !(rootArea().height >= 1)) return nullptr;
    // A limit that changes here lays the window out again at once (the engine evaluates it now), and the new
    // size comes back here with its delivery.
    fitToScreen();
    const CRect area = rootArea();
    const CString& name = getFullName();
    // The sector map follows the root area on every call, even when the platform window is not yet
    // made.
    sectorMap->resize(rootView, area.width, area.height, devicePixelScale());
    if (!isEmbedded) {
        CWindowRenderer* opener = getOpenerWindow();
        if (rootView->getAttrBool("is-window-centered-at-parent") && opener != nullptr) {
            // An error while refreshing the opener's position is shown, and centring goes on with
            // its last known position.
            if (CErrorTrace* error = opener->updateActualPos(true)) showAppError(&error);
            const double k = pointsPerPixel(), ok = opener->pointsPerPixel();
            const CRect oa = opener->rootArea();
            // Centred on the opener's window. Example: opener 1000 px at ok = 1 and this window
            // 400 px at k = 1 gives x = 300 plus the opener's x.
            windowPos = CPoint{(oa.width * ok - area.width * k) / 2 + opener->actualPos.x,
                               (oa.height * ok - area.height * k) / 2 + opener->actualPos.y};
            if (CErrorTrace* error = setPosAttrs(false)) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
        } else if (rootView->getAttrBool("is-window-alignment-auto")) {
            // Automatic alignment runs the full alignment again at every update.
            if (CErrorTrace* error = createWindow()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
        } else if (CErrorTrace* error = placePopupAboveOpener()) {
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
        }
        // Until the first frame the size can still change (a window sized by its text); the place follows.
        // Later only windows placed anew at every update are kept inside: the others stay where the user
        // dragged them.
        const bool placedAnew =
            (rootView->getAttrBool("is-window-centered-at-parent") && getOpenerWindow() != nullptr) ||
            rootView->getAttrBool("is-window-alignment-auto");
        // Before the first paint every window is kept inside the screen; after it only windows
        // placed anew are.
        if (paintCount == 0 || placedAnew)
            if (CErrorTrace* error = keepInsideScreen()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    }
    // Without a platform window the new position is only stored in windowPos and the attributes.
    if (!isWindowCreated) return nullptr;
    if (paintCount == 0) {
        // Before the first paint the native view is fitted at once, whatever changed.
        fitNativeView();
        return nullptr;
    }
    const CWindowRect next = computeWindowRect();
    if (next == windowRect) return nullptr;
    // A move alone is applied now; a change of size is left pending for the resize path.
    if (next.width == windowRect.width && next.height == windowRect.height)
        fitNativeView();
    else
        isResizePending = true;
    return nullptr;
}

CErrorTrace* CWindowRenderer::constrainWindow() {
    CRect W, C;
    // An embedded window, or one without a content view, is never constrained.
    if (isEmbedded || !getScreenRects(W, C)) return nullptr;
    double x = 0, y = 0;
    // When constrainToWorkArea declines, the position stays as it is.
    if (!constrainToWorkArea(W, C, x, y)) return nullptr;
    windowPos = CPoint{x, y};
    // Unlike keepInsideScreen, the y write here runs at once.
    return passErrorContext(setPosAttrs(true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CWindowRenderer::getPlacementWorkArea(double w, double h, CRect& W) {
    // The opener's screen: the window opens beside what opened it even when the opener hangs partly off
    // the screen. Without an opener window, the screen under the window's centre, else the main screen.
    CRect openerContent;
    CWindowRenderer* opener = getOpenerWindow();
    // Tries the opener's work area first, then the screen under the window's centre, and falls
    // back to the main screen.
    if ((opener == nullptr || !opener->getScreenRects(W, openerContent)) &&
        !getMonitorRect(windowPos.x + w / 2, windowPos.y + h / 2, W, false))
        getMainScreenRect(W);
}

bool CWindowRenderer::fitToScreen() {
    // Main and embedded windows are never limited; their views keep their own maxima.
    if (isEmbedded || isMainWindow || rootView == nullptr || rootView->area == nullptr) return false;
    const CViewArea* root = rootView->area;
    const double k = pointsPerPixel();
    // The window's layout size in pixels, read from the root area's layout variables.
    const double window[2] = {root->value(CViewArea::width), root->value(CViewArea::height)};
    if (!(window[0] >= 1) || !(window[1] >= 1) || !(k > 0)) return false;
    CRect W;
    getPlacementWorkArea(window[0] * k, window[1] * k, W);
    if (!(W.width >= 1) || !(W.height >= 1)) return false;
    // The work area in pixels. Example: 800 points at k = 0.5 give room for 1600 pixels.
    const double room[2] = {W.width / k, W.height / k};
    bool changed = false;
    for (int axis = 0; axis < 2; ++axis) {
        CView* view = yieldingView(rootView, axis);
        if (view == nullptr) continue;
        CViewArea* a = view->area;
        const char* limitName = axis == 0 ? "max-width" : "max-height";
        const CViewArea::LayoutVar size = axis == 0 ? CViewArea::width : CViewArea::height;
        const CViewArea::LayoutVar max = axis == 0 ? CViewArea::maxWidth : CViewArea::maxHeight;
        const double s = view->windowScale();
        // The view's own limit stays in its attribute; the one in force is the area's.
        const double own = view->findAttr(limitName) != nullptr ? view->getAttrDouble(limitName) * s : 999999.0;
        const double inForce = a->value(max);
        // Nothing to do for a window that fits while its view keeps its own limit.
        if (window[axis] <= room[axis] + 0.5 && inForce >= own - 0.5) continue;
        // However small the screen, the view keeps 40 units (two lines of the base font).
        const double limit = extentToFit(room[axis], window[axis], a->value(size), own, 40.0 * s);
        // A change under half a pixel is dropped, so openNativeWindow's rounds end once the limits
        // settle.
        if (std::fabs(limit - inForce) < 0.5) continue;
        // Only the area's maximum changes; the view's attribute keeps its own value for later
        // growth.
        axis == 0 ? a->setMaxWidth(limit) : a->setMaxHeight(limit);
        changed = true;
    }
    // True asks the caller to lay out again; openNativeWindow stops after four rounds.
    return changed;
}

CErrorTrace* CWindowRenderer::keepInsideScreen() {
    if (isEmbedded || isMainWindow || rootView == nullptr) return nullptr;
    const CRect a = rootArea();
    const double k = pointsPerPixel(), w = a.width * k, h = a.height * k;
    // w and h are the window's size in points, to compare against the work area.
    if (!(w >= 1) || !(h >= 1)) return nullptr;
    CRect W;
    getPlacementWorkArea(w, h, W);
    if (!(W.width >= 1) || !(W.height >= 1)) return nullptr;
    const CString& alignment = rootView->getAttrString("window-alignment");
    // Only a bottom-aligned pop-up passes false as keepInsideWorkArea's fourth argument; every
    // other window passes true.
    const bool dropDown = isPopupWindow && (alignment == "bottom" || alignment == "bottom-local-center");
    double x = windowPos.x, y = windowPos.y;
    // When keepInsideWorkArea returns false, nothing changes and no attribute is written.
    if (!keepInsideWorkArea(W, w, h, !dropDown, x, y)) return nullptr;
    windowPos = CPoint{x, y};
    return passErrorContext(setPosAttrs(false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

bool CWindowRenderer::getScreenRects(CRect& workArea, CRect& content) const {
    // Without a content view there is no frame to locate; callers then skip their placement.
    if (contentView == nullptr) return false;
    const platform::CPointRect frame = contentView->getContentFrame();
    platform::CPlatformWindowSystem& system = platform::windowSystem();
    workArea = CRect{};
    // The screen that holds the content's top-left, else the main screen.
    for (int32_t i = 0; i < system.getScreenCount(); ++i) {
        const platform::CScreenInfo s = system.getScreen(i);
        // Screen 0's work area is the default; a later screen whose frame holds the content's
        // top-left replaces it and ends the loop. With no screens at all the work area stays empty
        // and the call still returns true.
        if (i == 0 || contains(s.frame, frame.x, frame.y)) workArea = toRect(s.workArea);
        if (contains(s.frame, frame.x, frame.y)) break;
    }
    // The content frame itself, in screen points, for callers that need the window's place.
    content = toRect(frame);
    return true;
}

bool CWindowRenderer::getMonitorRect(double x, double y, CRect& out, bool fullMonitor) {
    // The flag only adds a log line; the search below returns the work area either way.
    if (fullMonitor) logWithName("!!! IsFullMonitorRect is not implemented on Mac.", this);
    platform::CPlatformWindowSystem& system = platform::windowSystem();
    for (int32_t i = 0; i < system.getScreenCount(); ++i) {
        const platform::CScreenInfo s = system.getScreen(i);
        // The first screen whose full frame holds the point wins, and its work area is returned; a
        // point on no screen returns false and leaves out untouched.
        if (!contains(s.frame, x, y)) continue;
        out = toRect(s.workArea);
        return true;
    }
    return false;
}

void CWindowRenderer::getMainScreenRect(CRect& out) const {
    platform::CPlatformWindowSystem& system = platform::windowSystem();
    // Screen 0 counts as the main screen; with no screens the result is an empty rectangle.
    out = system.getScreenCount() > 0 ? toRect(system.getScreen(0).workArea) : CRect{};
}

// --- Stored positions ---

void CWindowRenderer::storeWindowPosition() {
    // Stored only when storing is on and the pointer has moved, so a window that is only opened
    // and closed keeps the earlier entry.
    if (!isPositionStored || !isPointerMoved || rootView == nullptr) return;
    CWindowRenderer* opener = getOpenerWindow();
    const CString openerId = opener != nullptr && opener->rootView != nullptr
                                 ? opener->rootView->getAttrString("window-position-id")
                                 : CString();
    // With an opener the key also holds the opener's id, so the same window keeps separate places
    // for each opener.
    const CString key =
        windowPositionKey(rootView->getAttrString("window-position-id"), opener != nullptr ? &openerId : nullptr);
    if (CErrorTrace* error = updateActualPos(true)) showAppError(&error);
    // Relative to the opener, scaled by its devicePixelScale over windowScaleValue. Example: 100
    // points right at scale 2 and window scale 1 stores 200; restoreWindowPosition multiplies back
    // by windowScaleValue × pointsPerPixel.
    CPoint p = actualPos;
    if (opener != nullptr) {
        if (CErrorTrace* error = opener->updateActualPos(true)) showAppError(&error);
        const double f = opener->devicePixelScale() / opener->windowScaleValue();
        p = CPoint{(p.x - opener->actualPos.x) * f, (p.y - opener->actualPos.y) * f};
    }
    // The same flag picks the store here and in restoreWindowPosition, so a position is read back
    // from where it was written.
    CAppData* store = isPositionStoredGlobally ? getAppDataGlobal() : getAppDataLocal();
    // Stored as the window closes, where no message can stand: a refused store is logged, and what stands
    // in the item's place is told when the editor next opens (with the other settings' faults).
    if (store != nullptr) CAppData::writeString(store, key, formatWindowPosition(p.x, p.y), this);
}

CErrorTrace* CWindowRenderer::restoreWindowPosition() {
    if (!isPositionStored || rootView == nullptr || !rootView->getAttrBool("is-window-position-storing-enabled"))
        return nullptr;
    CWindowRenderer* opener = getOpenerWindow();
    CString openerId;
    if (opener != nullptr) {
        openerId = opener->rootView != nullptr ? opener->rootView->getAttrString("window-position-id") : CString();
        // An opener without an id only logs a line and keeps the current position; an empty own id
        // further down is an error.
        if (openerId.isEmpty()) {
            logWithName("Parent window position ID is empty.", this);
            return nullptr;
        }
    }
    const CString& ownId = rootView->getAttrString("window-position-id");
    if (ownId.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is "
                                       "empty."));
    CAppData* store = isPositionStoredGlobally ? getAppDataGlobal() : getAppDataLocal();
    const CString value = store != nullptr
                              ? CAppData::readString(store, windowPositionKey(ownId, opener ? &openerId : nullptr), CString())
                              : CString();
    // Nothing stored: the aligned position stands.
    if (value.isEmpty()) return nullptr;
    CRect M;
    CPoint o;
    if (opener != nullptr) {
        if (CErrorTrace* error = opener->updateActualPos(true)) showAppError(&error);
        o = opener->actualPos;
        // M is the work area of the screen under the opener's top-left; when no screen holds it,
        // the stored value is ignored.
        if (!getMonitorRect(o.x, o.y, M, false)) return nullptr;
    }
    int32_t ix = 0, iy = 0;
    // A value that cannot be parsed is ignored in the same way.
    if (!parseWindowPosition(value, ix, iy)) return nullptr;
    double x = ix, y = iy;
    if (opener != nullptr) {
        const double visual = opener->windowScaleValue() * opener->pointsPerPixel();
        x = x * visual + o.x;
        y = y * visual + o.y;
    } else if (!getMonitorRect(x, y, M, false)) {
        return nullptr;
    }
    const CRect a = rootArea();
    const double k = pointsPerPixel();
    // Clamped with the window's size in points, so the restored window stays within that screen's
    // work area.
    clampToMonitor(M, a.width * k, a.height * k, x, y);
    windowPos = CPoint{x, y};
    // Unlike setPosAttrs(false) elsewhere, the y write here runs at once.
    return passErrorContext(setPosAttrs(true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
