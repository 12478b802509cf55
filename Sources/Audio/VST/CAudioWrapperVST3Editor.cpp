/*
 * Implements the view a VST3 host embeds, and the wrapper's side that creates, tracks and detaches
 * those views. attached builds the view's UI tree in a fixed order: the host's run loop from the
 * plug frame, the shared loop binding, the root object, its attributes, the XML tree and its main
 * window renderer; any failure goes through one path that undoes all of it. closeTree is the only
 * teardown, shared by removed, the destructor and detachFromInstance, and may run more than once.
 * The wrapper keeps a raw list of its views: a view adds itself when constructed and leaves on
 * destruction or detach, and terminate detaches every view still listed.
 */
#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include <cstring>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CVST3RunLoop.h"
#include "Core/CApplication.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventBridge.h"
#include "Core/CObject.h"
#include "Platform/CHostLoopBinding.h"
#include "Platform/CPlatformInput.h"
#include "Platform/CPlatformWindow.h"
#include "UI/CKeyWindowRecord.h"
#include "UI/CStoredItemFault.h"
#include "UI/CWindowRenderer.h"

namespace qel {

using namespace Steinberg;

namespace {

// What the UI thread does after each turn of the host's loop: the calls posted to it.
void drainUIThreadCalls(void*) { CPostedCallQueue::ofCurrentThread()->drain(); }

// Wraps the message in an error trace, which is logged and freed at once; nothing is returned to
// the caller.
void logEditorFailure(const char* message) { logAndFree(QEL_FAIL(CString(message))); }

// The host's virtual key codes and modifier bits, as the view interface passes them.
enum EHostKey : int16 {
    kHostBack = 1, kHostTab = 2, kHostReturn = 4, kHostEscape = 6, kHostSpace = 7, kHostEnd = 9, kHostHome = 10,
    kHostLeft = 11, kHostUp = 12, kHostRight = 13, kHostDown = 14, kHostPageUp = 15, kHostPageDown = 16,
    kHostEnter = 19, kHostDelete = 22, kHostNumpad0 = 24, kHostNumpad9 = 33, kHostMultiply = 34, kHostAdd = 35,
    kHostSeparator = 36, kHostSubtract = 37, kHostDecimal = 38, kHostDivide = 39, kHostEquals = 57,
};
// Command and Control both end up as isCtrl below, so either modifier triggers the same shortcuts.
constexpr int16 kHostShift = 1 << 0, kHostAlt = 1 << 1, kHostCommand = 1 << 2, kHostControl = 1 << 3;

// Named key codes become special keys or fixed characters, and numpad codes become digits.
// Otherwise the host's character is used, unless it is one half of a surrogate pair. Example:
// keyCode 0 with character 'a' gives 'a'; keyCode 0 with 0xD83D gives an empty key, which
// onKeyDown declines.
platform::CKeyInput keyFromHost(char16 character, int16 keyCode, int16 modifiers) {
    using platform::ESpecialKey;
    platform::CKeyInput key;
    key.isShift = (modifiers & kHostShift) != 0;
    key.isAlt = (modifiers & kHostAlt) != 0;
    key.isCtrl = (modifiers & (kHostCommand | kHostControl)) != 0;
    switch (keyCode) {
    case kHostBack: key.special = ESpecialKey::backspace; break;
    case kHostTab: key.special = ESpecialKey::tab; break;
    case kHostReturn: key.special = ESpecialKey::returnKey; break;
    case kHostEnter: key.special = ESpecialKey::keypadEnter; break;
    case kHostEscape: key.special = ESpecialKey::escape; break;
    case kHostEnd: key.special = ESpecialKey::end; break;
    case kHostHome: key.special = ESpecialKey::home; break;
    case kHostLeft: key.special = ESpecialKey::left; break;
    case kHostUp: key.special = ESpecialKey::up; break;
    case kHostRight: key.special = ESpecialKey::right; break;
    case kHostDown: key.special = ESpecialKey::down; break;
    case kHostPageUp: key.special = ESpecialKey::pageUp; break;
    case kHostPageDown: key.special = ESpecialKey::pageDown; break;
    case kHostDelete: key.special = ESpecialKey::forwardDelete; break;
    case kHostSpace: key.character = U' '; break;
    case kHostMultiply: key.character = U'*'; break;
    case kHostAdd: key.character = U'+'; break;
    case kHostSeparator: key.character = U','; break;
    case kHostSubtract: key.character = U'-'; break;
    case kHostDecimal: key.character = U'.'; break;
    case kHostDivide: key.character = U'/'; break;
    case kHostEquals: key.character = U'='; break;
    default:
        // Numpad digits are contiguous: keyCode 27 gives '0' + (27 - 24) = '3'.
        if (keyCode >= kHostNumpad0 && keyCode <= kHostNumpad9) key.character = char32_t(U'0' + (keyCode - kHostNumpad0));
        break;
    }
    // Characters outside the basic plane come as one unit of a surrogate pair: not a character of their own.
    if (key.special == ESpecialKey::none && key.character == 0 && (character < 0xD800 || character > 0xDFFF))
        key.character = char32_t(character);
    return key;
}

}  // namespace

// The view registers itself here, so the instance's terminate can reach it before the view is
// released.
CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(CAudioWrapperVST3* owner, const ViewRect& rect, double scale)
    : EditorView(owner, const_cast<ViewRect*>(&rect)), wrapper(owner), instanceRoot(owner->root), uiScale(scale) {
    wrapper->addEditor(this);
}

CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor() {
    // After detachFromInstance the wrapper is null and removeEditor is skipped, since detaching
    // already removed the view.
    closeTree();
    if (wrapper != nullptr) wrapper->removeEditor(this);
}

// Each interface handed out gets a reference first; the caller releases it. Other ids go to
// FObject.
tresult PLUGIN_API CAudioWrapperVST3Editor::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, IPlugViewContentScaleSupport::iid)) {
        addRef();
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, IPlugView::iid)) {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type) {
    // A null type compares as unsupported rather than reaching strcmp.
    return type != nullptr && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::setFrame(IPlugFrame* frame) {
    // Stored without a reference of its own; attached reads it to find the host's run loop and to
    // ask for a resize.
    plugFrame = frame;
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::attached(void* parent, FIDString type) {
    // A second attach without removed in between is refused, as is any attach after the instance
    // detached the view.
    if (uiRoot != nullptr) return kResultFalse;
    if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    if (wrapper == nullptr || instanceRoot == nullptr) {
        logEditorFailure("@qelstr_CAudioWrapperVST3Editor_attached_NoInstance The editor's instance was terminated.");
        return kResultFalse;
    }
    // The base view is attached before our setup, so fail undoes both: the tree and loop first,
    // then the base.
    const tresult base = EditorView::attached(parent, type);
    if (base != kResultOk) return base;
    auto fail = [this]() {
        closeTree();
        EditorView::removed();
        return kResultFalse;
    };

    // The host's run loop carries our X connection, wake-ups and timers.
    if (Linux::IRunLoop* hostLoop = CVST3RunLoop::fromFrame(plugFrame)) {
        // The loop interface from fromFrame is released once the shared wrapper has been asked
        // for.
        runLoop = CVST3RunLoop::shared(hostLoop);
        hostLoop->release();
    }
    // Null both when the frame offers no loop and when no shared wrapper could be made for it.
    if (runLoop == nullptr) {
        logEditorFailure("@qelstr_CAudioWrapperVST3Editor_attached_NoRunLoop The host offers no run loop.");
        return fail();
    }
    platform::CHostLoopBinding& binding = platform::CHostLoopBinding::instance();
    // holdsBinding is set only after a successful acquire, so closeTree releases only what this
    // view holds.
    if (!binding.acquire(runLoop.get())) {
        if (binding.lastFailure() == platform::CHostLoopBinding::CFailure::noDisplay)
            logEditorFailure("@qelstr_CAudioWrapperVST3Editor_attached_NoDisplay The X display cannot be reached.");
        else
            logEditorFailure("@qelstr_CAudioWrapperVST3Editor_attached_LoopRefused The host's run loop refused to "
                             "watch the editor's X connection.");
        return fail();
    }
    holdsBinding = true;
    // Only the first user installs the hook and the wake handler. With two views, the second
    // attach sees a count of 2 and leaves them alone; closeTree removes them when the count
    // returns to 0.
    if (binding.userCount() == 1) {
        binding.setAfterTurnHook(&drainUIThreadCalls, nullptr);
        CPostedCallQueue::ofCurrentThread()->setWakeHandler(&platform::CHostLoopBinding::wake, &binding);
    }

    CObject* root = nullptr;
    // initRootObject reports failure by returning an error trace, which showAppError then takes.
    if (CErrorTrace* error = CApplication::initRootObject(root, gEmptyString)) {
        showAppError(&error);
        return fail();
    }
    uiRoot = root;
    // Attribute failures are logged and the next attribute is set all the same.
    logAndFree(uiRoot->setAttrInt(CString("IsVST3"), 1, true));
    // The tree gets the address of this field, not its value.
    logAndFree(uiRoot->setAttrPointer(CString("BaseConnectorRootPtr"), &instanceRoot, true));
    logAndFree(uiRoot->setAttrPointer(CString("ParentWindow"), parent, true));
    logAndFree(uiRoot->setAttrDouble(CString("VisualScale"), uiScale, true));
    logAndFree(uiRoot->setAttrString(CString("plugin-tech"), CString("VST3 PlugIn Technology by Steinberg"), true));

    // uiRoot is already set here, so fail's closeTree destroys the partly loaded tree.
    if (CErrorTrace* error = uiRoot->loadXMLData(CString("UserInterface.xml"), true)) {
        showAppError(&error);
        return fail();
    }
    // Null when the object is missing or is not a window renderer; both cases fail the attach.
    renderer = dynamic_cast<CWindowRenderer*>(uiRoot->findObject(CString("ui.main-window.window-renderer")));
    if (renderer == nullptr) {
        logEditorFailure("@qelstr_CAudioWrapperVST3Editor_attached_NoRenderer The editor has no main window renderer.");
        return fail();
    }
    // The tree may have laid itself out at another size than the host was told: the host follows (never
    // from inside onSize, which only stores what the host decided).
    const CWindowRect& content = renderer->windowRect;
    // Example: told 800x600 at (0,0) but laid out at 1000x600, the host is asked for
    // (0,0,1000,600). A zero size or a missing frame asks for nothing.
    if (plugFrame != nullptr && content.width > 0 && content.height > 0 &&
        (content.width != rect.getWidth() || content.height != rect.getHeight())) {
        ViewRect wanted(rect.left, rect.top, rect.left + content.width, rect.top + content.height);
        plugFrame->resizeView(this, &wanted);
    }
    // The teller is registered only when both the plug-in control and the collector exist;
    // otherwise refused writes are not shown in this view.
    refusedSettingTeller.pluginControl = uiRoot->findObject(CString("ui.plugin-control"));
    if (refusedSettingTeller.pluginControl != nullptr && wrapper->collector != nullptr)
        wrapper->collector->setRefusedStoreTeller(&refusedSettingTeller);
    return kResultOk;
}

void CAudioWrapperVST3Editor::CRefusedSettingTeller::tellRefusedStore(CAppData* store, const CString& item) {
    // A knob's drag writes at every step: each fault is told once, until a write of the item works again.
    CStoredItemFault::post(pluginControl, "Shared parameter", CStoredItemFault::claimRefusedSetting(store, item));
}

tresult PLUGIN_API CAudioWrapperVST3Editor::removed() {
    // Teardown of our part happens before the base view is removed, the reverse of attached.
    closeTree();
    return EditorView::removed();
}

// Each step checks its own state, so a second call (the destructor after removed) changes nothing.
void CAudioWrapperVST3Editor::closeTree() {
    // Before the tree goes: a refused write being told now is waited for, and no other comes.
    if (wrapper != nullptr && wrapper->collector != nullptr)
        wrapper->collector->clearRefusedStoreTeller(&refusedSettingTeller);
    refusedSettingTeller.pluginControl = nullptr;
    renderer = nullptr;
    if (uiRoot != nullptr) {
        // uiRoot is cleared before destroy, so anything reading it during the destruction finds no
        // tree.
        CObject* root = uiRoot;
        uiRoot = nullptr;
        root->destroy();
        // Calls posted for the tree find nothing now; running them empties the queue before we unhook it.
        CPostedCallQueue::ofCurrentThread()->drain();
    }
    if (holdsBinding) {
        platform::CHostLoopBinding& binding = platform::CHostLoopBinding::instance();
        binding.release(runLoop.get());
        holdsBinding = false;
        // The last editor's release ends file dialogs still open; their final steps run now, not whenever
        // another editor opens.
        CPostedCallQueue::ofCurrentThread()->drain();
        // The last user unhooks the UI thread's wake handler and the after-turn hook installed by
        // the first attach.
        if (binding.userCount() == 0) {
            CPostedCallQueue::ofCurrentThread()->setWakeHandler(nullptr, nullptr);
            binding.setAfterTurnHook(nullptr, nullptr);
        }
    }
    // Drops this view's share of the run loop wrapper; other views on the same host loop keep
    // theirs.
    runLoop.reset();
}

// With the wrapper null afterwards, attached refuses, canResize answers false and onSize no longer
// reaches the instance.
void CAudioWrapperVST3Editor::detachFromInstance() {
    closeTree();
    if (wrapper != nullptr) wrapper->removeEditor(this);
    instanceRoot = nullptr;
    wrapper = nullptr;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float distance) {
    // Only the direction is passed on; the distance's size is dropped.
    if (renderer != nullptr) renderer->runMouseWheelEvent(distance < 0.0f);
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
    // Declined without a focused key window, so the host keeps the key for its own shortcuts.
    if (renderer == nullptr || renderer->contentView == nullptr || currentKeyWindow() == nullptr) return kResultFalse;
    const platform::CKeyInput input = keyFromHost(key, keyCode, modifiers);
    // An empty translation (an unmapped code with a surrogate unit, say) is left to the host.
    if (input.special == platform::ESpecialKey::none && input.character == 0) return kResultFalse;
    platform::CPlatformInputSink* sink = platform::findWindowInputSink(renderer->contentView);
    return sink != nullptr && sink->onKey(input) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyUp(char16, int16, int16) {
    // Mirrors onKeyDown's focus check so the host sees matching answers, but delivers nothing.
    return renderer != nullptr && currentKeyWindow() != nullptr ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize) {
    // The instance hears the new size before the base view stores it.
    if (newSize != nullptr && wrapper != nullptr) wrapper->onEditorResize(newSize->getWidth(), newSize->getHeight());
    return EditorView::onSize(newSize);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::canResize() {
    return wrapper != nullptr && wrapper->useWindowResizing ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::checkSizeConstraint(ViewRect* rect) {
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    // False when the instance gives no minimum. Example: minimum 400x300 and rect (0,0,350,500)
    // becomes (0,0,400,500), answered true.
    if (rect == nullptr || wrapper == nullptr || !wrapper->getMinWindowSize(minWidth, minHeight)) return kResultFalse;
    if (rect->getWidth() < minWidth) rect->right = rect->left + minWidth;
    if (rect->getHeight() < minHeight) rect->bottom = rect->top + minHeight;
    return kResultTrue;
}

// --- The wrapper's side ---

IPlugView* PLUGIN_API CAudioWrapperVST3::createView(FIDString name) {
    // Null for any other name, after terminate, and while the instance has no root.
    if (name == nullptr || std::strcmp(name, "editor") != 0 || terminated || root == nullptr) return nullptr;
    // Fills windowWidth and windowHeight, which size the view's first rect.
    computeWindowSize();
    const ViewRect rect(0, 0, windowWidth, windowHeight);
    // The view adds itself to editors in its constructor.
    auto* view = new CAudioWrapperVST3Editor(this, rect, uiScale);
    return static_cast<IPlugView*>(view);
}

tresult PLUGIN_API CAudioWrapperVST3::terminate() {
    terminated = true;
    // Detaching removes the editor from the list.
    while (!editors.empty()) editors.back()->detachFromInstance();
    return SingleComponentEffect::terminate();
}

void CAudioWrapperVST3::addEditor(CAudioWrapperVST3Editor* editor) { editors.push_back(editor); }

void CAudioWrapperVST3::removeEditor(CAudioWrapperVST3Editor* editor) {
    // Removes every entry for the view; nothing happens if it is absent.
    std::erase(editors, editor);
}

}  // namespace qel
