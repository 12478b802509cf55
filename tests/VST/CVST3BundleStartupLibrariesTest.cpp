// The system libraries a host that only scans, loads or runs the plug-in never needs: libdbus-1, Xlib and
// its extensions, with the libraries they bring along (systemd's, libxcb, ...), cost a fresh host more than a
// million instructions each to load and relocate. The module opens them when a desktop service or an editor
// is first asked for, and an editor without them fails to open as it does without a display. This program
// links none of them itself, so that whatever the module loads shows.
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../Core/OwnProcessTestSupport.h"
#include "../Platform/XvfbSupport.h"
#include "Audio/VST/Host/CVST3HostFrame.h"
#include "VST3TestSupport.h"
#include "pluginterfaces/gui/iplugview.h"

namespace qel {
namespace {

using namespace qel::testing;
using namespace Steinberg;

constexpr const char* kLazyLibraries[] = {"libdbus-1.so.3", "libX11.so.6",    "libXext.so.6",
                                          "libXfixes.so.3", "libXrandr.so.2", "libxcb.so.1"};

bool isLoaded(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

// The bundle loaded afresh and an instance of it started, as a host makes them; the instance goes first.
struct CStartedBundle {
    std::unique_ptr<host::CVST3Module> module;
    std::unique_ptr<host::CVST3Instance> instance;
};

void startBundle(CStartedBundle& bundle) {
    std::string error;
    bundle.module = host::CVST3Module::load(QEL_TEST_BUNDLE, error);
    ASSERT_NE(bundle.module, nullptr) << error;
    bundle.instance = host::CVST3Instance::create(*bundle.module, error);
    ASSERT_NE(bundle.instance, nullptr) << error;
    ASSERT_TRUE(bundle.instance->start(48000.0, 512));
}

// A bus address and a display are set, so that a connection made while starting would open its library and
// be seen.
TEST(VST3Bundle, LoadingAndStartingLeaveTheMessageBusAndXLibrariesUnloaded) {
    inOwnProcess([] {
        for (const char* library : kLazyLibraries) ASSERT_FALSE(isLoaded(library)) << library << ": loaded by the test";
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qel-bus", 1);
        setenv("DISPLAY", ":4095", 1);
        CStartedBundle bundle;
        ASSERT_NO_FATAL_FAILURE(startBundle(bundle));
        CStereoBuffers buffers(512);
        EXPECT_EQ(bundle.instance->process(buffers.inPtr, buffers.outPtr, 512), kResultOk);
        bundle.instance->stop();
        for (const char* library : kLazyLibraries) EXPECT_FALSE(isLoaded(library)) << library;
    });
}

// A host whose Xlib lacks what the editor calls (here one without any function, first on the library path of
// a copy of this program) gets no editor, on a display that works, and the instance plays on.
TEST(VST3Bundle, WithoutXlibsFunctionsTheEditorDoesNotOpenAndTheInstancePlaysOn) {
    // The copy runs this test again from its start: it finds the server and the path in its environment.
    const char* path = std::getenv("LD_LIBRARY_PATH");
    const bool isCopy = path != nullptr && std::string(path) == QEL_TEST_NO_XLIB_DIR;
    std::unique_ptr<CXvfb> server;
    if (!isCopy) {
        server = std::make_unique<CXvfb>();
        if (server->name.empty()) GTEST_SKIP() << "no Xvfb";
        setenv("DISPLAY", server->name.c_str(), 1);
    }
    const std::string savedPath = path != nullptr ? path : "";
    setenv("LD_LIBRARY_PATH", QEL_TEST_NO_XLIB_DIR, 1);
    inOwnProcess([] {
        CStartedBundle bundle;
        ASSERT_NO_FATAL_FAILURE(startBundle(bundle));
        host::CVST3HostFrame frame;
        IPlugView* view = bundle.instance->controller->createView("editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        // No window of the server is touched: the parent's id is never used.
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(1)), kPlatformTypeX11EmbedWindowID), kResultFalse);
        EXPECT_EQ(frame.registeredTotal, 0);
        view->setFrame(nullptr);
        view->release();
        CStereoBuffers buffers(512);
        buffers.in[0][0] = 1.0f;
        EXPECT_EQ(bundle.instance->process(buffers.inPtr, buffers.outPtr, 512), kResultOk);
        bundle.instance->stop();
        EXPECT_TRUE(isLoaded("libX11.so.6")) << "the stand-in was not the Xlib asked for";
    });
    if (path != nullptr)
        setenv("LD_LIBRARY_PATH", savedPath.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
}

}  // namespace
}  // namespace qel
