// The product's editor built inside the test process as the VST3 view builds it: an instance of the plug-in,
// its editor tree from the embedded "UserInterface.xml" on the off-screen window system (windows are memory
// bitmaps), and a virtual clock that drives the editor's timers, so that a test decides when time passes.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CApplication.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventBridge.h"
#include "Core/CObject.h"
#include "Core/TextTestSupport.h"
#include "Platform/CMainLoopTimers.h"
#include "Platform/COffscreenWindowSystem.h"
#include "Platform/CPollMainLoop.h"
#include "Project/CProductInit.h"
#include "UI/CUpdateTimer.h"
#include "UI/CWindowSharedData.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qel {

// The clock the framework's clock hooks read: they are plain functions, so they find the test's clock here.
inline platform::CVirtualClock*& offscreenEditorClock() {
    static platform::CVirtualClock* clock = nullptr;
    return clock;
}

class COffscreenEditorTest : public ::testing::Test {
protected:
    // For a suite's SetUpTestSuite: the preferences in a new folder made from `pattern` (mkdtemp's form, kept
    // for the process), or in the folder `below` inside it when given (made with its parents), then the
    // framework.
    static void startFramework(char* pattern, const char* below = nullptr) {
        if (mkdtemp(pattern) != nullptr) {
            std::string folder = pattern;
            if (below != nullptr)
                for (const char* c = below; *c != 0; ++c) {
                    folder += *c;
                    if (*c == '/' || c[1] == 0) mkdir(folder.c_str(), 0755);
                }
            setenv("QEL_PREFERENCES_DIR", folder.c_str(), 1);
        }
        frameworkStaticInit();
    }
    static void TearDownTestSuite() { frameworkShutdown(); }

    void SetUp() override {
        platform::setWindowSystem(&system);
        platform::setMainLoopTimerService(&loop);
        offscreenEditorClock() = &clock;
        savedWindowClock = std::exchange(CWindowSharedData::clockNanos,
                                         []() -> uint64_t { return offscreenEditorClock()->nowNanos(); });
        savedTimerClock =
            std::exchange(CIntervalTimer::clockNanos, []() -> uint64_t { return offscreenEditorClock()->nowNanos(); });
        wrapper = new CAudioWrapperVST3();
        ASSERT_EQ(wrapper->initialize(&hostApp), Steinberg::kResultOk);
    }
    void TearDown() override {
        closeEditor();
        if (wrapper != nullptr) {
            wrapper->terminate();
            wrapper->release();
        }
        platform::setMainLoopTimerService(nullptr);
        platform::setWindowSystem(nullptr);
        CWindowSharedData::clockNanos = savedWindowClock;
        CIntervalTimer::clockNanos = savedTimerClock;
        offscreenEditorClock() = nullptr;
    }

    // Builds the editor tree at the given UI scale (uiRoot); the caller lets it settle.
    void buildEditor(double scale) {
        CObject* root = nullptr;
        CErrorTrace* error = CApplication::initRootObject(root, gEmptyString);
        ASSERT_EQ(error, nullptr) << testing::takeText(error);
        uiRoot = root;
        ASSERT_EQ(uiRoot->setAttrInt(CString("IsVST3"), 1, true), nullptr);
        ASSERT_EQ(uiRoot->setAttrPointer(CString("BaseConnectorRootPtr"), &wrapper->root, true), nullptr);
        ASSERT_EQ(uiRoot->setAttrDouble(CString("VisualScale"), scale, true), nullptr);
        error = uiRoot->loadXMLData(CString("UserInterface.xml"), true);
        ASSERT_EQ(error, nullptr) << testing::takeText(error);
    }
    void closeEditor() {
        if (uiRoot != nullptr) uiRoot->destroy();
        uiRoot = nullptr;
        CPostedCallQueue::ofCurrentThread()->drain();
    }
    // One tick of the virtual loop: 25 ms pass, due timers and posted calls run, windows paint.
    void tick() {
        clock.advance(25'000'000);
        loop.runDue();
        CPostedCallQueue::ofCurrentThread()->drain();
        system.servePaints();
    }

    platform::CVirtualClock clock;
    platform::CPollMainLoop loop{&clock};
    platform::COffscreenWindowSystem system;
    Steinberg::Vst::HostApplication hostApp;
    CAudioWrapperVST3* wrapper = nullptr;
    CObject* uiRoot = nullptr;
    uint64_t (*savedWindowClock)() = nullptr;
    uint64_t (*savedTimerClock)() = nullptr;
};

}  // namespace qel
