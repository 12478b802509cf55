// The off-screen window backend: recorded calls, invalidations served by one paint per loop turn, pixels
// presented into the framebuffer and cut to it, scripted screens and scale changes.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/COffscreenWindowSystem.h"

using namespace qel::platform;

namespace {

struct Client : CPlatformWindowClient {
    CPlatformWindow* window = nullptr;
    std::vector<CPointRect> paints;
    std::vector<double> scales;
    void onPaint(const CPointRect& dirty) override
    {
        paints.push_back(dirty);
        // An invalidation made while painting waits for the next turn.
        window->invalidate({0, 0, 1, 1});
        uint8_t px[2 * 2 * 4];
        for (int i = 0; i < 16; ++i)
            px[i] = uint8_t(i + 1);
        window->presentPixels(px, 8, 2, 2, 3, 1);
        window->presentPixels(px, 8, 2, 2, -1, 9);  // half outside
    }
    void onContentResized(double, double, double scale) override { scales.push_back(scale); }
    void onCloseRequest() override {}
};

}  // namespace

TEST(COffscreenWindowSystem, PaintsAreServedOncePerTurn)
{
    COffscreenWindowSystem system;
    setWindowSystem(&system);
    EXPECT_EQ(&windowSystem(), &system);
    Client client;
    auto* w = static_cast<COffscreenWindow*>(
        windowSystem().createWindow(EWindowKind::popup, {100, 50, 8, 10}, &client));
    client.window = w;
    w->setVisible(true);
    EXPECT_EQ(system.servePaints(), 0);
    w->invalidate({1, 1, 2, 2});
    w->invalidate({4, 5, 1, 1});
    EXPECT_EQ(system.servePaints(), 1);
    ASSERT_EQ(client.paints.size(), 1u);
    EXPECT_EQ(client.paints[0], (CPointRect{1, 1, 4, 5}));
    EXPECT_EQ(w->pixelAt(3, 1)[0], 1);
    EXPECT_EQ(w->pixelAt(4, 2)[3], 16);
    EXPECT_EQ(w->pixelAt(0, 9)[0], 5);  // the source's second column landed on column 0
    EXPECT_EQ(system.servePaints(), 1);  // the invalidation made during the first paint
    w->setBackingScale(2.0);
    EXPECT_EQ(w->pixelWidth(), 16);
    EXPECT_EQ(client.scales.back(), 2.0);
    std::vector<std::string> expect = {"create popup 100 50 8 10", "show", "paint 1 1 4 5", "present 3 1 2 2",
                                       "present -1 9 2 2"};
    ASSERT_GE(system.calls.size(), expect.size());
    EXPECT_EQ(std::vector<std::string>(system.calls.begin(), system.calls.begin() + 5), expect);
    system.destroyWindow(w);
    EXPECT_TRUE(system.windows.empty());
    EXPECT_EQ(system.getScreen(0).workArea, (CPointRect{0, 25, 1440, 875}));
    setWindowSystem(nullptr);
}
