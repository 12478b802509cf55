// Showing pixels through the X11 backend under a private Xvfb: a full 622 x 540 frame and one 240 x 144 tile,
// by XShmPutImage and by XPutImage, the conversion to the visual's channel order included. Each step ends
// with the server done (XSync), so both paths pay for what the server does with the pixels.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "Platform/CX11WindowSystem.h"
#include "Platform/XvfbSupport.h"

using namespace qel::platform;

namespace {

struct CNoClient : CPlatformWindowClient {
    void onPaint(const CPointRect&) override {}
    void onContentResized(double, double, double) override {}
    void onCloseRequest() override {}
};

qel::testing::CXvfb& server()
{
    static qel::testing::CXvfb xvfb;
    return xvfb;
}

void present(benchmark::State& state, bool shm, int32_t width, int32_t height)
{
    if (server().name.empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    CX11WindowSystem sys(server().name.c_str(), shm);
    if (!sys.isOpen() || sys.usesShm() != shm) {
        state.SkipWithError("no X server or no XShm");
        return;
    }
    CNoClient client;
    CPlatformWindow* w = sys.createWindow(EWindowKind::main, {0, 0, 622, 540}, &client);
    w->setVisible(true);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    Display* d = static_cast<Display*>(sys.display);
    for (auto _ : state) {
        w->presentPixels(pixels.data(), width * 4, width, height, 0, 0);
        XSync(d, False);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
    sys.destroyWindow(w);
}

void BM_FrameShm(benchmark::State& state) { present(state, true, 622, 540); }
void BM_FramePutImage(benchmark::State& state) { present(state, false, 622, 540); }
void BM_TileShm(benchmark::State& state) { present(state, true, 240, 144); }
void BM_TilePutImage(benchmark::State& state) { present(state, false, 240, 144); }

}  // namespace

BENCHMARK(BM_FrameShm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePutImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileShm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TilePutImage)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
