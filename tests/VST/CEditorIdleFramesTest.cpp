// What an open editor sends to the X server while the user does nothing and the host plays: counted at the
// server (every PutImage and ShmPutImage of every client, tests/Platform/XPresentRecorder.h), with the
// host's audio thread processing silence or noise beside our host's UI loop.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EditorXTestSupport.h"
#include "HostAudioThread.h"
#include "../Platform/XPresentRecorder.h"

namespace qel {
namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class CEditorIdleFramesTest : public testing::CEditorXTest {
protected:
    void TearDown() override {
        audio.reset();
        if (view != nullptr) {
            view->removed();
            view->release();
        }
        CEditorXTest::TearDown();
    }
    // The editor open in the host window with the pointer away from it, and the host's audio thread running.
    void openPlaying() {
        audio = std::make_unique<testing::CHostAudioThread>(wrapper);
        ASSERT_TRUE(audio->ok);
        view = newView();
        ASSERT_EQ(attach(view), Steinberg::kResultOk);
        ASSERT_TRUE(painted(view));
        XTestFakeMotionEvent(display, -1, 790, 590, 0);
        XSync(display, 0);
    }
    // What the server was sent over `millis` of the host's loop; the UI thread's CPU seconds in `cpu`.
    void record(testing::CXPresentRecorder& recorder, int millis, double& cpu) {
        ASSERT_TRUE(recorder.start());
        const double before = threadSeconds();
        for (int t = 0; t < millis; t += 50) {
            frame.runFor(50);
            recorder.drain();
        }
        cpu = threadSeconds() - before;
        usleep(20000);
        recorder.drain();
        recorder.stop();
    }
    // A view's rectangle in the editor window's pixels.
    static CRect inWindow(CAudioWrapperVST3Editor* editor, const char* path) {
        auto* v = dynamic_cast<CView*>(editor->getUIRoot()->findObject(CString(path)));
        return v != nullptr && v->area != nullptr ? v->area->totalRect : CRect{};
    }

    std::unique_ptr<testing::CHostAudioThread> audio;
    CAudioWrapperVST3Editor* view = nullptr;
};

// Silence: once the meters have settled, nothing reaches the screen at all.
TEST_F(CEditorIdleFramesTest, SilencePresentsNothingOnceSettled) {
    testing::CXPresentRecorder recorder(xvfb().name);
    if (!recorder.isAvailable()) GTEST_SKIP() << "the server does not record";
    openPlaying();
    frame.runFor(1500);
    double cpu = 0.0;
    // Settled: two whole seconds in a row without a frame (at most twenty seconds on a slow machine, a
    // sanitizer build, where the meters' last fall and the pointer's leaving can come later than half a second
    // apart; on a busy one a second in which the UI thread hardly ran shows nothing and proves nothing).
    for (int i = 0, quiet = 0; i < 20 && quiet < 2; ++i) {
        record(recorder, 1000, cpu);
        quiet = recorder.presents.empty() ? quiet + 1 : 0;
    }
    record(recorder, 1000, cpu);
    std::printf("silence: %d frames presented, UI thread %.1f ms in 1 s\n", recorder.frameCount(), cpu * 1e3);
    EXPECT_GT(audio->blocks(), 100);
    std::string where;
    for (const testing::CXPresentRecorder::CPresent& p : recorder.presents)
        where += " " + std::to_string(p.width) + "x" + std::to_string(p.height) + "+" + std::to_string(p.x) + "+" +
                 std::to_string(p.y);
    EXPECT_EQ(recorder.presents.size(), 0u) << recorder.pixelCount() << " pixels:" << where;
}

// Noise: the meter moves at the frame rate, and only the lamps and marks that changed are drawn and sent; all
// of it inside the output meter (its bars, its read-out).
TEST_F(CEditorIdleFramesTest, NoisePresentsOnlyWhatTheMetersChange) {
    testing::CXPresentRecorder recorder(xvfb().name);
    if (!recorder.isAvailable()) GTEST_SKIP() << "the server does not record";
    openPlaying();
    audio->setNoise(true);
    frame.runFor(1500);
    double cpu = 0.0;
    record(recorder, 1000, cpu);
    std::printf("noise: %d frames presented, %lld pixels, UI thread %.1f ms in 1 s\n", recorder.frameCount(),
                recorder.pixelCount(), cpu * 1e3);
    EXPECT_GT(recorder.frameCount(), 10);
    const CRect meter = inWindow(view, "ui.main-window.right.meter.output-meter");
    const CRect bars = inWindow(view, "ui.main-window.right.meter.output-meter.meter-panel.meter-box.meter-holder.level-meter");
    ASSERT_FALSE(meter.isEmpty());
    for (const testing::CXPresentRecorder::CPresent& p : recorder.presents) {
        EXPECT_GE(p.x, int(meter.x));
        EXPECT_GE(p.y, int(meter.y));
        EXPECT_LE(p.x + p.width, int(std::ceil(meter.x + meter.width)));
        EXPECT_LE(p.y + p.height, int(std::ceil(meter.y + meter.height)));
    }
    // A meter drawn whole every frame would send its bars' area each time.
    EXPECT_LT(double(recorder.pixelCount()), 0.25 * bars.width * bars.height * recorder.frameCount());
}

}  // namespace
}  // namespace qel
