/*
 * Implements the renderer object that joins a root view to a platform window. At init it reads
 * scale, frame rate and position settings, registers with the window shared data and, for the main
 * window, pulls pending audio-side data. It answers the events it registers, among them painting,
 * activation, pop-up deactivation, closing, scale and placement. init needs a CView parent and
 * must run on the thread of its event bridge; buildChilds then reports a main window, and
 * initChilds finds its timer children by relative name. Platform callbacks arrive through the
 * nested CClient, which turns them into named events on its owner and shows any error instead of
 * returning it. detach stores the position, unregisters and destroys the native window before the
 * base detach.
 */
#include "UI/CWindowRenderer.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "Audio/CParamInterfaceClient.h"
#include "Core/CAppData.h"
#include "Core/CClassRegistry.h"
#include "Core/CEventParams.h"
#include "Other/CParamInterfaceConnector.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CKeyWindowRecord.h"
#include "UI/CRenderPass.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CWindowContent.h"
#include "UI/CWindowRendererPainter.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

// Captured during static initialisation, so secondsSinceModuleLoad, as logged by init, measures
// from module load.
const uint64_t gModuleLoadNanos = platform::monotonicNanos();

// The user's visual scale: "VisualScale" of the tree root, else the stored "ui-scale". A value that is not a
// positive finite number would make every size meaningless: it counts as 1, and the rest is kept in 0.5 .. 4.
double readVisualScale(CObject* treeRoot) {
    // A missing tree root reads as 0 and falls through to the stored value. Example: a stored
    // "1.5" gives 1.5 and "8" gives 4. A VisualScale of -2 passes the first test, being finite and
    // non-zero, and the last test then turns it into 1.
    double v = treeRoot != nullptr ? treeRoot->getAttrDouble("VisualScale") : 0.0;
    if (!(std::isfinite(v) && v != 0.0)) {
        v = 1.0;
        if (CAppData* store = getAppDataLocal()) {
            const CString text = CAppData::readString(store, CString("ui-scale"), CString());
            CAttrValue value;
            value.setFromString(text);
            const bool isNumber =
                value.kind == CAttrValue::kDouble || value.kind == CAttrValue::kInt || value.convertToDouble();
            // An empty or non-numeric stored text leaves the value at 1.
            if (!text.isEmpty() && isNumber) v = value.getDouble();
        }
    }
    if (!std::isfinite(v) || v <= 0.0) return 1.0;
    return std::clamp(v, 0.5, 4.0);
}

}  // namespace

double secondsSinceModuleLoad() { return double(platform::monotonicNanos() - gModuleLoadNanos) * 1e-9; }

CWindowRenderer::CWindowRenderer() = default;

CWindowRenderer::~CWindowRenderer() {
    // A renderer destroyed without leaving the tree still gives its platform window back, and the
    // process-wide key window record must not keep its address.
    releaseKeyWindow(this);
    if (contentView != nullptr) platform::windowSystem().destroyWindow(contentView);
}

CObject* CWindowRenderer::create() { return createObject<CWindowRenderer>(); }

// Plain handlers get no parameters, while param handlers receive the event's CEventParams. x and y
// share one attribute handler.
void CWindowRenderer::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("is-retina-mode"), &attrIsRetinaModeThunk);
    meta->addAttrHandler(CString("x"), &attrXYThunk);
    meta->addAttrHandler(CString("y"), &attrXYThunk);
    meta->addEventHandler(CString("activate-window"), &onActivateWindowThunk);
    meta->addEventHandler(CString("auto-click-timer"), &onAutoClickTimerThunk);
    meta->addEventParamHandler(CString("change-key-focus"), &onChangeKeyFocusThunk);
    meta->addEventHandler(CString("close-app"), &onCloseAppThunk);
    meta->addEventHandler(CString("close-window"), &onCloseWindowThunk);
    meta->addEventHandler(CString("constrain-window"), &onConstrainWindowThunk);
    meta->addEventHandler(CString("content-ready"), &onContentReadyThunk);
    meta->addEventHandler(CString("deactivate-timer"), &onDeactivateTimerThunk);
    meta->addEventHandler(CString("deactivate-window"), &onDeactivateWindowThunk);
    meta->addEventParamHandler(CString("drop-files"), &onDropFilesThunk);
    meta->addEventHandler(CString("focus-lost"), &onFocusLostThunk);
    meta->addEventParamHandler(CString("key-press"), &onKeyPressThunk);
    meta->addEventParamHandler(CString("key-release"), &onKeyReleaseThunk);
    meta->addEventHandler(CString("minimize-window"), &onMinimizeWindowThunk);
    meta->addEventParamHandler(CString("mouse-button"), &onMouseButtonThunk);
    meta->addEventHandler(CString("mouse-exit"), &onMouseExitThunk);
    meta->addEventParamHandler(CString("mouse-move"), &onMouseMoveThunk);
    meta->addEventParamHandler(CString("mouse-wheel"), &onMouseWheelThunk);
    meta->addEventParamHandler(CString("mouse-xbutton"), &onMouseXbuttonThunk);
    meta->addEventParamHandler(CString("move-mouse-cursor"), &onMoveMouseCursorThunk);
    meta->addEventParamHandler(CString("paint"), &onPaintThunk);
    meta->addEventHandler(CString("perform-close-window"), &onPerformCloseWindowThunk);
    meta->addEventParamHandler(CString("popup-changed"), &onPopupChangedThunk);
    meta->addEventHandler(CString("popup-close"), &onPopupCloseThunk);
    meta->addEventHandler(CString("popup-position-timer"), &onPopupPositionTimerThunk);
    meta->addEventHandler(CString("render-timer"), &onRenderTimerThunk);
    meta->addEventHandler(CString("reset-auto-click"), &onResetAutoClickThunk);
    meta->addEventHandler(CString("update-actual-pos-timer"), &onUpdateActualPosTimerThunk);
    meta->addEventHandler(CString("update-pixel-size"), &onUpdatePixelSizeThunk);
    meta->addEventParamHandler(CString("update-window-bounds"), &onUpdateWindowBoundsThunk);
    meta->addEventHandler(CString("update-window-origin"), &onUpdateWindowOriginThunk);
    meta->addEventParamHandler(CString("update-window-scale"), &onUpdateWindowScaleThunk);
    meta->addEventHandler(CString("wrap-around-mouse-cursor"), &onWrapAroundMouseCursorThunk);
}

// --- Life cycle ---

CErrorTrace* CWindowRenderer::init() {
    const CString& name = getFullName();
    if (CErrorTrace* error = CObject::init()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    // Marks when opening began.
    openStartNanos = platform::monotonicNanos();
    if (name.isEmpty())
        writeLogLinef("Open window on: %.4f s", secondsSinceModuleLoad());
    else
        writeLogLinef("Open window on: %.4f s // %s", secondsSinceModuleLoad(), name.narrowed().narrowText());
    // The shared data must exist at ui.window-shared-data. Without it init fails before this
    // object changes any attribute.
    if (CErrorTrace* error = findObjectChecked(sharedData, CString("ui.window-shared-data")))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    isMainWindow = getAttrBool("is-main-window");
    // The frame rate its timers follow ("frames-per-second" of the global settings): a rate outside
    // 1 .. 1000 frames per second would stall the window or flood the loop, so it runs at 40 instead.
    if (CAttrValue* fps = findAttr("fps"); fps != nullptr && !fps->isEmpty()) {
        const bool isNumber =
            fps->kind == CAttrValue::kDouble || fps->kind == CAttrValue::kInt || fps->convertToDouble();
        const double rate = isNumber ? fps->getDouble() : 0.0;
        // Example: an fps of "abc" reads as 0, and 0 or 2000 become 40, while 60 stays. An empty
        // fps attribute is not touched.
        if (!(rate >= 1.0 && rate <= 1000.0))
            if (CErrorTrace* error = setAttrDouble(CString("fps"), 40.0, true))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    }
    // The parent is the root view that every later step uses, so a parent that is not a view fails
    // here.
    rootView = dynamic_cast<CView*>(parent);
    if (rootView == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, name,
                               CString("@qelstr_CWindow_init_NoRootView Unable to find root view."));
    // The root view learns this renderer's full name through its window attribute.
    if (CErrorTrace* error = rootView->setAttrString(CString("window"), name, true))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    // The initial scale uses a backing of 1, or 2 in retina mode, since no native view exists yet.
    // It skips the position restore and relayout.
    if (CErrorTrace* error = updateScale(true)) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    // The sector map belongs to the outermost root view, so a nested root view shares its top's
    // map.
    CView* top = rootView->rootView != nullptr ? rootView->rootView : rootView;
    sectorMap = top->sectorMap;
    if (sectorMap == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, name,
                               CString("@qelstr_CWindow_init_NoSectorMap Unable to find sector map."));
    painter = std::make_unique<CWindowRendererPainter>();
    // The render pass is built from the sector map and the painter created just before.
    renderPass = std::make_unique<CRenderPass>(*sectorMap, *painter);
    uniqueName = rootView->getAttrString("unique-name");
    if (CErrorTrace* error = sharedData->registerWindow(this))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    std::thread::id thread;
    CObjectEventBridge* bridge = nullptr;
    // init fails unless an event bridge is found and it runs on the calling thread.
    if (findEventBridge(&thread, &bridge) == nullptr || thread != std::this_thread::get_id())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, name,
                               CString("@qelstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge."));
    // The requested position comes from the root view's integer window-x and window-y and is
    // copied into x and y.
    requestedPos = CPoint{double(rootView->getAttrInt("window-x")), double(rootView->getAttrInt("window-y"))};
    if (CErrorTrace* error = setAttrDouble(CString("x"), requestedPos.x, false))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    if (CErrorTrace* error = setAttrDouble(CString("y"), requestedPos.y, false))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    isHelperWindow = rootView->getAttrBool("is-helper-window");
    isPopupWindow = rootView->getAttrBool("is-popup-window");
    // A pop-up becomes the shared data's current pop-up, tied to the object named by its opener
    // attribute, or to no opener when that name is empty.
    if (isPopupWindow) {
        const CString& opener = rootView->getAttrString("opener");
        sharedData->setPopup(opener.isEmpty() ? nullptr : findObject(opener), this);
    }
    isPositionStored = rootView->getAttrBool("is-window-position-stored");
    isPositionStoredGlobally = rootView->getAttrBool("is-window-position-stored-globally");
    // The steps below apply only to the main window.
    if (!isMainWindow) return nullptr;
    // The editor's first frame shows the audio side's state: whatever the base queued for this editor while
    // the tree was being built (parameter infos, values, undo history) is delivered now, not a tick later.
    auto* client = dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client")));
    // No interface client, or one without a connector, still leaves init successful.
    if (client == nullptr || client->connector == nullptr) return nullptr;
    return passErrorContext(client->connector->pollBaseData(), QEL_SOURCE_PATH, __LINE__, name);
}

CErrorTrace* CWindowRenderer::buildChilds() {
    if (CErrorTrace* error = CObject::buildChilds())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Reported after the children are built, and only when init found the shared data.
    if (isMainWindow && sharedData != nullptr) sharedData->setMainWindow(this);
    return nullptr;
}

CErrorTrace* CWindowRenderer::initChilds() {
    const CString& name = getFullName();
    if (CErrorTrace* error = CObject::initChilds()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    // The auto-click timer is looked up only when auto-click-timeout is positive, and the
    // deactivate timer only for a pop-up. The render and update-actual-pos timers are always
    // required, and a missing one fails initChilds.
    if (rootView != nullptr && rootView->getAttrDouble("auto-click-timeout") > 0.0)
        if (CErrorTrace* error = findObjectChecked(autoClickTimer, CString(".auto-click-timer")))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    if (isPopupWindow)
        if (CErrorTrace* error = findObjectChecked(deactivateTimer, CString(".deactivate-timer")))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    if (CErrorTrace* error = findObjectChecked(renderTimer, CString(".render-timer")))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    return passErrorContext(findObjectChecked(updateActualPosTimer, CString(".update-actual-pos-timer")),
                            QEL_SOURCE_PATH, __LINE__, name);
}

void CWindowRenderer::detach() {
    // The order is: store the position, drop this window's tag from the top root view's pop-up
    // list, unregister if the shared data is still the object at ui.window-shared-data, destroy
    // the native window, then detach from the tree.
    storeWindowPosition();
    if (rootView != nullptr) {
        const CString& tag = rootView->getAttrString("window-tag");
        if (!tag.isEmpty())
            if (CView* top = rootView->getTopRootView())
                if (auto* entry = top->popupWindows.find(tag)) top->popupWindows.remove(entry);
    }
    if (sharedData != nullptr && findObject(CString("ui.window-shared-data")) == sharedData)
        if (CErrorTrace* error = sharedData->unregisterWindow(this)) showAppError(&error);
    destroyNativeWindow(false);
    CObject::detach();
}

// --- Content ready, scale and position ---

CErrorTrace* CWindowRenderer::onContentReady() {
    const CString& name = getFullName();
    // The native window opens only once content is ready. It is shown unless embedded, then
    // constrained to its screen.
    if (CErrorTrace* error = openNativeWindow()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    if (!isEmbedded && contentView != nullptr) contentView->setVisible(true);
    if (CErrorTrace* error = constrainWindow()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    if (sharedData == nullptr) return nullptr;
    // Runs the mouse-move handling at the pointer position last recorded in the shared input
    // state, so the new window responds to where the pointer already is.
    CEventParams params;
    params.getOrAdd(CString("x"))->value.setDouble(sharedData->inputState.x);
    params.getOrAdd(CString("y"))->value.setDouble(sharedData->inputState.y);
    return passErrorContext(onMouseMove(&params), QEL_SOURCE_PATH, __LINE__, name);
}

double CWindowRenderer::devicePixelScale() const {
    // This and the two readers below take the root area's scale record that updateScale writes,
    // and fall back to 1 when there is no root view area.
    return rootView != nullptr && rootView->area != nullptr ? rootView->area->scaleRecord->backing : 1.0;
}

double CWindowRenderer::pointsPerPixel() const {
    return rootView != nullptr && rootView->area != nullptr ? rootView->area->scaleRecord->invBacking : 1.0;
}

double CWindowRenderer::windowScaleValue() const {
    return rootView != nullptr && rootView->area != nullptr ? rootView->area->scaleRecord->total : 1.0;
}

CRect CWindowRenderer::rootArea() const {
    return rootView != nullptr && rootView->area != nullptr ? rootView->area->totalRect : CRect{};
}

platform::CPointRect CWindowRenderer::getWindowRect() const {
    if (contentView != nullptr) return contentView->getContentFrame();
    // Without a native view, the rect is built from actualPos and the root area converted from
    // device pixels to points. Example: an 800x600 area at backing 2 gives 400x300.
    const double k = pointsPerPixel();
    const CRect a = rootArea();
    return {actualPos.x, actualPos.y, a.width * k, a.height * k};
}

CErrorTrace* CWindowRenderer::updateScale(bool initial) {
    if (rootView == nullptr || rootView->area == nullptr) return nullptr;
    // total is the visual scale times the pixel scale. The pixel scale is 2 in retina mode;
    // otherwise it is the content view's backing scale, which is 1 on the initial call or when
    // there is no view. Example: visual 1.25 with retina gives total 2.5.
    const double visual = readVisualScale(root);
    double backing = 1.0;
    if (!initial && contentView != nullptr) {
        backing = contentView->getBackingScale();
        if (!(backing > 0.01)) backing = 1.0;
    }
    bool retina = false;
    // When a main window is registered, retina mode follows its attribute, so all windows share
    // it. Before that, only the main window itself reads its own attribute.
    CWindowRenderer* main = sharedData != nullptr ? sharedData->getMainWindow() : nullptr;
    if (main != nullptr)
        retina = main->getAttrBool("is-retina-mode");
    else if (isMainWindow)
        retina = getAttrBool("is-retina-mode");
    const double pixelScale = retina ? 2.0 : backing;
    const double total = visual * pixelScale;
    CViewArea::ScaleRecord* record = rootView->area->scaleRecord;
    // An unchanged scale ends here without relayout, whereas the initial call always writes the
    // record.
    if (!initial && record->backing == pixelScale && record->total == total) return nullptr;
    record->backing = pixelScale;
    record->invBacking = 1.0 / pixelScale;
    record->total = total;
    record->invTotal = 1.0 / total;
    rootView->area->setScale(total, pixelScale);
    if (initial) return nullptr;
    const CString& name = getFullName();
    // After a change, the order is: restore the stored position, relayout, place, repaint.
    if (CErrorTrace* error = restoreWindowPosition()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    if (CErrorTrace* error = rootView->updateLayout()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    if (CErrorTrace* error = updatePlacement()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    rootView->invalidate();
    return nullptr;
}

CErrorTrace* CWindowRenderer::attrIsRetinaMode(CAttrValue* value) {
    const bool on = value != nullptr && value->getBool();
    // Only the main window copies the new value to the other registered windows that can be found
    // by name. Every window then updates its own scale.
    if (sharedData != nullptr && sharedData->getMainWindow() == this) {
        for (size_t i = 0; i < sharedData->windowRegistry.size(); ++i) {
            auto* other = dynamic_cast<CWindowRenderer*>(findObject(sharedData->windowRegistry[i]));
            if (other == nullptr || other == this) continue;
            if (CErrorTrace* error = other->setAttrInt(CString("is-retina-mode"), on ? 1 : 0, true))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        }
    }
    return passErrorContext(updateScale(false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::attrXY(CAttrValue*) {
    // windowPos follows the integer x and y attributes, and placement is redone.
    windowPos = CPoint{double(getAttrInt("x")), double(getAttrInt("y"))};
    return passErrorContext(updatePlacement(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::updateActualPos(bool skipAttrs) {
    // With skipAttrs (the timer path), only actualPos is refreshed from the native frame.
    // Otherwise windowPos takes it too, and actual-x, actual-y, x and y are written.
    if (contentView != nullptr) {
        const platform::CPointRect frame = contentView->getContentFrame();
        actualPos = CPoint{frame.x, frame.y};
        if (!skipAttrs) windowPos = actualPos;
    }
    if (skipAttrs) return nullptr;
    const CString& name = getFullName();
    const std::pair<const char*, double> values[] = {
        {"actual-x", actualPos.x}, {"actual-y", actualPos.y}, {"x", windowPos.x}, {"y", windowPos.y}};
    for (const auto& [attr, v] : values)
        if (CErrorTrace* error = setAttrDouble(CString(attr), v, false))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    return nullptr;
}

CWindowRenderer* CWindowRenderer::getTopWindow(CWindowRenderer* renderer) {
    // Opener chains are short; the bound stops a chain that loops.
    for (int i = 0; renderer != nullptr && i < 64; ++i) {
        CWindowRenderer* next = renderer->getOpenerWindow();
        if (next == nullptr) break;
        renderer = next;
    }
    return renderer;
}

CWindowRenderer* CWindowRenderer::getOpenerWindow() {
    // The opener is the renderer of the view that holds this root view. A result equal to this
    // renderer counts as no opener.
    auto* holder = rootView != nullptr ? dynamic_cast<CView*>(rootView->parent) : nullptr;
    CWindowRenderer* opener = holder != nullptr ? holder->getWindowRenderer() : nullptr;
    return opener != this ? opener : nullptr;
}

CErrorTrace* CWindowRenderer::renderFrame() {
    return passErrorContext(fireEvent(CString("render"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Activation and pop-up deactivation ---

CErrorTrace* CWindowRenderer::onDeactivateWindow() {
    // Only the shared data's current pop-up marks itself deactivated. Its deactivate timer then
    // closes it.
    if (sharedData == nullptr || sharedData->getPopupWindow() != this) return nullptr;
    return passErrorContext(setAttrInt(CString("popup-deactivated"), 1, true), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CWindowRenderer::onActivateWindow() {
    if (sharedData == nullptr) return nullptr;
    CView* popupRoot = sharedData->getPopupRootView();
    CWindowRenderer* popup = sharedData->getPopupWindow();
    // Activating a window whose parent is the pop-up root view, or lies inside it, clears the
    // pop-up's flag so its timer does not close it. Other windows leave the flag as it is.
    if (popupRoot == nullptr || popup == nullptr || parent == nullptr) return nullptr;
    if (parent != popupRoot && !parent->isInside(popupRoot->getFullName())) return nullptr;
    return passErrorContext(popup->setAttrInt(CString("popup-deactivated"), 0, true), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CWindowRenderer::onDeactivateTimer() {
    // On each deactivate tick, only a flagged window closes.
    if (!getAttrBool("popup-deactivated")) return nullptr;
    return passErrorContext(runEvent(CString("close-window")), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Closing, minimising, window events with parameters ---

CErrorTrace* CWindowRenderer::onCloseApp() {
    // close-app on any window closes the main window through its root view. When the main window
    // is missing, embedded or without a root view, nothing happens.
    CWindowRenderer* main = sharedData != nullptr ? sharedData->getMainWindow() : nullptr;
    if (main == nullptr || main->isEmbedded || main->rootView == nullptr) return nullptr;
    return passErrorContext(main->rootView->runEvent(CString("close-window")), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CWindowRenderer::onMinimizeWindow() {
    // The request is recorded even when there is no window of its own to minimise.
    recordRequest("minimize-window");
    // Only a window of its own: an editor embedded in a host's window is the host's to minimise.
    if (nativeWindow != nullptr && contentView != nullptr) contentView->minimize();
    return nullptr;
}

CErrorTrace* CWindowRenderer::onConstrainWindow() {
    return passErrorContext(constrainWindow(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::onUpdateWindowBounds(CEventParams* params) {
    // Placement always updates. Constraining follows only when params has a true is-winsize.
    if (CErrorTrace* error = updatePlacement()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (params == nullptr || !readAttrBool(findAttrValue(*params, "is-winsize"))) return nullptr;
    return passErrorContext(constrainWindow(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::onUpdateWindowOrigin() {
    return passErrorContext(updateActualPos(false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::onUpdateActualPosTimer() {
    return passErrorContext(updateActualPos(true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::onUpdatePixelSize() {
    // The flag is set even when updateScale finds the scale unchanged.
    isPixelSizeChanged = true;
    return passErrorContext(updateScale(false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::onUpdateWindowScale(CEventParams* params) {
    CAttrValue* mode = params != nullptr ? findAttrValue(*params, "mode") : nullptr;
    // Mode 1 stores the position and mode 2 recomputes the scale. Any other value, including a
    // missing or non-integer mode read as 0, returns an error.
    const int32_t m = mode != nullptr && (mode->kind == CAttrValue::kInt || mode->convertToInt()) ? mode->getInt() : 0;
    if (m == 1) {
        storeWindowPosition();
        return nullptr;
    }
    if (m == 2) return passErrorContext(updateScale(false), QEL_SOURCE_PATH, __LINE__, getFullName());
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                           CString("@qelstr_CWindowRenderer_onUpdateWindowScale_InvalidMode Invalid mode."));
}

// --- Platform callbacks ---

void CWindowRenderer::CClient::onPaint(const platform::CPointRect& dirty) {
    CEventParams params;
    // The dirty rectangle becomes the x, y, width and height params of paint.
    params.getOrAdd(CString("x"))->value.setDouble(dirty.x);
    params.getOrAdd(CString("y"))->value.setDouble(dirty.y);
    params.getOrAdd(CString("width"))->value.setDouble(dirty.width);
    params.getOrAdd(CString("height"))->value.setDouble(dirty.height);
    if (CErrorTrace* error = owner->runEvent(CString("paint"), params)) showAppError(&error);
}

void CWindowRenderer::CClient::onContentResized(double, double, double) {
    // The sizes passed in are ignored, because update-pixel-size re-reads the scale from the view.
    if (CErrorTrace* error = owner->runEvent(CString("update-pixel-size"))) showAppError(&error);
}

void CWindowRenderer::CClient::onCloseRequest() {
    if (CErrorTrace* error = owner->runEvent(CString("close-window"))) showAppError(&error);
}

void CWindowRenderer::CClient::onHostDeactivated() {
    // The user went to another program: the open pop-up closes at its next deactivate tick.
    CWindowRenderer* popup = owner->sharedData != nullptr ? owner->sharedData->getPopupWindow() : nullptr;
    if (popup == nullptr) return;
    // Runs deactivate-window on the pop-up, which flags it as deactivated. When no pop-up is open,
    // nothing happens.
    if (CErrorTrace* error = popup->runEvent(CString("deactivate-window"))) showAppError(&error);
}

}  // namespace qel
