// CAudioWrapperVST3Editor: the view a VST3 host embeds in its X11 window. Each attached view builds a UI
// tree of its own from the embedded "UserInterface.xml", tells it where it lives ("ParentWindow"), which
// instance it belongs to ("BaseConnectorRootPtr") and at which scale to draw ("VisualScale"), and keeps the
// tree's main window renderer. The host's run loop (from the plug frame) carries the X connection, the UI
// thread's wake-up and the framework's timers while the view is attached (CHostLoopBinding).
//
// Keys: the editor's X window hears keys itself only while one of our views holds the key focus; a host
// that routes keys through the view (onKeyDown) gets them back unless such a view takes them.
//
// Teardown order, whatever ends the view (removed, the destructor, the instance's terminate): the tree
// first (its windows, pop-ups and render workers), then the view's registrations with the host's loop, so
// that nothing of ours stays registered with the host.
//
// While its tree stands, the newest attached view is where the instance's shared parameters (the meter
// times, the colour name) tell a write of their setting that was refused: in the tree's message window,
// once a fault (CStoredItemFault), through the plug-in control.
//
// Threads: the host's main thread, the framework's UI thread; a refused write is told on the writer's
// message thread, which only posts it to the UI thread.
#pragma once
#include <memory>

#include "Audio/CAudioParamCollector.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace qel {

class CAudioWrapperVST3;
class CObject;
class CVST3RunLoop;
class CWindowRenderer;

class CAudioWrapperVST3Editor final : public Steinberg::Vst::EditorView,
                                      public Steinberg::IPlugViewContentScaleSupport {
public:
    using tresult = Steinberg::tresult;

    // The platform type this view embeds into.
    static constexpr const char* kPlatformType = "X11EmbedWindowID";

    CAudioWrapperVST3Editor(CAudioWrapperVST3* wrapper, const Steinberg::ViewRect& rect, double uiScale);
    ~CAudioWrapperVST3Editor() override;

    tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) SMTG_OVERRIDE;
    tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) SMTG_OVERRIDE;
    tresult PLUGIN_API removed() SMTG_OVERRIDE;
    tresult PLUGIN_API onWheel(float distance) SMTG_OVERRIDE;
    // Keys the host hands over: taken (kResultTrue) only while a view of ours holds the key focus, so that
    // the host keeps its shortcuts otherwise.
    tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                 Steinberg::int16 modifiers) SMTG_OVERRIDE;
    tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                               Steinberg::int16 modifiers) SMTG_OVERRIDE;
    tresult PLUGIN_API onFocus(Steinberg::TBool) SMTG_OVERRIDE { return Steinberg::kResultFalse; }
    tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) SMTG_OVERRIDE;
    tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) SMTG_OVERRIDE;
    tresult PLUGIN_API canResize() SMTG_OVERRIDE;
    tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) SMTG_OVERRIDE;
    tresult PLUGIN_API setContentScaleFactor(ScaleFactor) SMTG_OVERRIDE { return Steinberg::kResultFalse; }

    // isA and isTypeOf stay the SDK view's ("CPluginView", base "FObject").
    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    REFCOUNT_METHODS(EditorView)

    // The instance goes away (terminate): the tree goes now and the view never attaches again.
    void detachFromInstance();
    CObject* getUIRoot() const { return uiRoot; }
    CWindowRenderer* getRenderer() const { return renderer; }

private:
    // Destroys the tree, then gives the run loop's registrations back.
    void closeTree();

    // Posts a refused write of a shared parameter's setting to the tree's plug-in control.
    class CRefusedSettingTeller final : public CAudioParamCollector::CRefusedStoreTeller {
    public:
        void tellRefusedStore(CAppData* store, const CString& item) override;
        CObject* pluginControl = nullptr;  // in the tree; null while detached
    };

    CAudioWrapperVST3* wrapper;
    CRefusedSettingTeller refusedSettingTeller;
    CObject* instanceRoot;            // the wrapper's instance root; "BaseConnectorRootPtr" points here
    CObject* uiRoot = nullptr;        // owned; null while detached
    CWindowRenderer* renderer = nullptr;
    double uiScale;
    std::shared_ptr<CVST3RunLoop> runLoop;  // shared by every editor on the host's loop
    bool holdsBinding = false;
};

}  // namespace qel
