// CView: pop-ups (toggle, registration, results), window close and minimise, close confirmation and error
// pop-ups.
#include "Core/CEventParams.h"
#include "Core/CStringArray.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

const CString& param(CEventParams* p, const char* name) { return readAttrString(findAttrValue(*p, name)); }

void removeParam(CEventParams& p, const char* name) {
    if (auto* node = p.find(name)) p.remove(node);
}

// The views a "popup-result" has passed through, one full name per line, carried with the result so that
// a circle of result targets (A -> B -> A) stops instead of recursing.
const char* const kResultChain = "popup-result-chain";

bool chainHolds(const CString& chain, const CString& name) {
    CStringArray names;
    chain.split(names, '\n', true, true);
    for (int32_t i = 0; i < names.count(); ++i)
        if (names[i].compare(name) == 0) return true;
    return false;
}

}  // namespace

void CView::forgetLocalPopup() {
    delete localPopupName;
    localPopupName = nullptr;
    hasLocalPopup = false;
}

CErrorTrace* CView::onPopupToggle(CEventParams* p) {
    const CString tag = param(p, "popup-tag");
    const bool alwaysCreate = readEventBool(p, "is-popup-toggle-always-create");
    CString closed;
    if (localPopupName != nullptr) {
        CObject* window = findObject(*localPopupName);
        if (window == nullptr) {
            forgetLocalPopup();
        } else {
            closed = window->getFullName();
            if (CErrorTrace* error = window->runEvent(CString("close-window")))
                return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            if (!alwaysCreate) {
                forgetLocalPopup();
                return nullptr;
            }
        }
    }
    CWindowRenderer* renderer = getWindowRenderer();
    CView* top = renderer != nullptr ? getTopRootView() : nullptr;
    if (top != nullptr)
        if (auto* entry = top->popupWindows.find(tag)) {
            auto* window = dynamic_cast<CWindowRenderer*>(findObject(entry->value));
            if (window != nullptr) {
                closed = window->getFullName();
                if (CErrorTrace* error = window->runEvent(CString("close-window")))
                    return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
                if (!alwaysCreate) return nullptr;
            }
        }
    if (tag.isEmpty() || renderer == nullptr) return nullptr;

    CEventParams q = *p;
    for (const char* name : {"do-showerror", "is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag",
                             "width-modif"})
        removeParam(q, name);
    q.getOrAdd(CString("opener"))->value.setString(getFullName());
    const double s = area->scaleRecord->total;
    const double k = area->scaleRecord->invBacking;
    const CRect& total = area->totalRect;
    double px = 0.0;
    double py = 0.0;
    if (readEventBool(p, "is-manual-coords")) {
        px = readEventDouble(p, "shift-x") * s;
        py = readEventDouble(p, "shift-y") * s;
        q.getOrAdd(CString("is-manual-coords"))->value.setInt(1);
    } else {
        px = total.x + readEventDouble(p, "shift-x") * s;
        py = total.y + total.height + readEventDouble(p, "shift-y") * s;
    }
    q.getOrAdd(CString("window-x"))->value.setDouble(renderer->getAttrDouble("actual-x") + px * k);
    q.getOrAdd(CString("window-y"))->value.setDouble(renderer->getAttrDouble("actual-y") + py * k);
    if (readEventBool(p, "is-same-width"))
        q.getOrAdd(CString("popup-width"))->value.setDouble((readEventDouble(p, "width-modif") * s + total.width) / s);
    else
        q.getOrAdd(CString("popup-width"))->value.setString(CString("compact"));
    q.getOrAdd(CString("window-tag"))->value.setString(tag);
    const CString windowName = CString("popup-") + CString(++windowSharedData->popupCounter);
    CView* opener = (tag == "ui:spectrum-editor" && top != nullptr) ? top : this;
    return passErrorContext(windowSharedData->openWindow(opener->getFullName(), tag, windowName, q, closed,
                                                         readEventBool(p, "do-showerror")),
                            QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CView::onPopupCreated(CEventParams* p) {
    if (readEventBool(p, "is-local-popup")) {
        const CString& window = param(p, "window");
        if (window.isEmpty()) {
            delete localPopupName;
            localPopupName = nullptr;
        } else if (localPopupName == nullptr) {
            localPopupName = new CString(window);
        } else {
            *localPopupName = window;
        }
        hasLocalPopup = true;
        return nullptr;
    }
    if (getWindowRenderer() == nullptr) return nullptr;
    if (CView* top = getTopRootView()) top->popupWindows.getOrAdd(param(p, "window-tag"))->value = param(p, "window");
    return nullptr;
}

CErrorTrace* CView::onPopupResult(CEventParams* p) {
    const CString& name = getFullName();
    const CString& chain = param(p, kResultChain);
    if ((p->find("source") != nullptr && param(p, "source").compare(name) == 0) || chainHolds(chain, name)) {
        const CString narrow = name.narrowed();
        if (narrow.isEmpty()) writeLogLine("Infinite loop caused by popup-result-target", true);
        else writeLogLinef("Infinite loop caused by popup-result-target // %s", narrow.narrowText());
        return nullptr;
    }
    if (CErrorTrace* error = runCommand(CString("popup-result"), p))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    const CString& targetPath = getAttrString("popup-result-target");
    if (CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath)) {
        CEventParams copy = *p;
        copy.getOrAdd(CString("source"))->value.setString(name);
        CString passed = chain;
        if (!passed.isEmpty()) passed.appendChar('\n');
        passed.append(name);
        copy.getOrAdd(CString(kResultChain))->value.setString(passed);
        if (CErrorTrace* error = target->runEvent(CString("popup-result"), copy))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    }
    if (CWindowRenderer* renderer = getWindowRenderer())
        if (CErrorTrace* error = renderer->runEvent(CString("popup-close")))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, name);
    return nullptr;
}

CErrorTrace* CView::onPreCloseWindow(CEventParams* p) { return answerCloseRequest(p); }

CErrorTrace* CView::answerCloseRequest(CEventParams* p) {
    const int32_t id = readAttrInt(findAttrValue(*p, "queue-id"));
    CObject* closer = nullptr;
    if (CErrorTrace* error = findObjectChecked(closer, param(p, "window-closer")))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    CEventParams answer;
    answer.getOrAdd(CString("queue-id"))->value.setInt(id);
    answer.getOrAdd(CString("window"))->value.setString(getFullName());
    return passErrorContext(closer->runEvent(CString("confirm-close-window"), answer), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CView::onCloseWindow() {
    CWindowRenderer* renderer = getWindowRenderer();
    if (renderer == nullptr) return nullptr;
    return passErrorContext(renderer->runEvent(CString("close-window")), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CView::onMinimizeWindow() {
    CWindowRenderer* renderer = getWindowRenderer();
    if (renderer == nullptr) return nullptr;
    return passErrorContext(renderer->runEvent(CString("minimize-window")), QEL_SOURCE_PATH, __LINE__, getFullName());
}

bool CView::showError(CErrorTrace* error, const CString& title, bool copyAllowed) {
    CString text;
    if (!takeErrorText(error, text, false)) return false;
    openErrorPopup(text, title, copyAllowed);
    return true;
}

void CView::openErrorPopup(const CString& text, const CString& title, bool copyAllowed) {
    CEventParams p;
    p.getOrAdd(CString("do-showerror"))->value.setBool(false);
    p.getOrAdd(CString("is-popup-toggle-always-create"))->value.setBool(true);
    p.getOrAdd(CString("popup-tag"))->value.setString(getAttrString("win-error-message-tag"));
    const CString trimmedTitle = title.trim();
    if (!trimmedTitle.isEmpty()) p.getOrAdd(CString("title"))->value.setString(trimmedTitle);
    p.getOrAdd(CString("is-copy-to-clipboard-hidden"))->value.setBool(!copyAllowed);
    p.getOrAdd(CString("title-message"))->value.setString(text.trim());
    p.getOrAdd(CString("owner-window"))->value.setString(rootView != nullptr ? rootView->getFullName() : CString());
    if (CErrorTrace* error = runEvent(CString("popup-toggle"), p)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

}  // namespace qel
