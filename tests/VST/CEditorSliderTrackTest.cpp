// The product's simple sliders drawn off-screen in their windows at every offered UI scale: each slider's
// track runs whole from its left cap to its right cap, with the handle at either end of its travel. A track
// whose middle image was shorter than the row stopped part of the way along it and left the right cap alone
// at the row's end.
//
// A column of the track's centre row counts as drawn when its colour is nearer the track's own colour (the
// cap at the row's end away from the handle) than the window's background in the same column (the slider's
// top row, which the track never reaches); the columns under the handle and its shadow are checked with
// the handle at the other end.
//
// QEL_WRITE_FRAMES=<folder> writes each window at each handle position as a PPM there, to look at it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Core/TextTestSupport.h"
#include "OffscreenEditorSupport.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/FrameCheckSupport.h"

namespace qel {
namespace {

// Sum of the absolute differences of two pixels' R, G and B.
int32_t colorDistance(const uint8_t* a, const uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

class CEditorSliderTrack : public COffscreenEditorTest {
protected:
    static void SetUpTestSuite() {
        static char folder[] = "/tmp/qel-slider-track-XXXXXX";
        startFramework(folder);
    }

    // Runs the virtual loop for two seconds: values arrive from the instance, animations end.
    void settle() {
        for (int i = 0; i < 80; ++i) tick();
    }
    // Builds the editor at the scale and opens the utility window from its template, as the main window's
    // buttons do; the window's view and its frame, or nulls.
    std::pair<CView*, const platform::COffscreenWindow*> openWindow(double scale, const char* tag) {
        buildEditor(scale);
        if (HasFatalFailure()) return {};
        settle();
        auto* main = dynamic_cast<CView*>(uiRoot->findObject(CString("ui.main-window")));
        EXPECT_NE(main, nullptr);
        if (main == nullptr) return {};
        CEventParams params;
        params.getOrAdd(CString("popup-tag"))->value.setString(CString(tag));
        CErrorTrace* error = main->runEvent(CString("popup-toggle"), params);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        settle();
        CView* window = nullptr;
        for (int32_t i = 0; i < main->childCount; ++i)
            if (main->children[i]->getAttrString("window-tag") == tag) window = dynamic_cast<CView*>(main->children[i]);
        if (window == nullptr || system.windows.size() < 2) return {};
        return {window, system.windows.back().get()};
    }
};

// The simple sliders under a view whose full names end with the given ones, in that order (null where none).
std::vector<CSimpleSlider*> findSliders(CObject* root, const std::vector<std::string>& names) {
    std::vector<CSimpleSlider*> found(names.size(), nullptr);
    std::vector<CObject*> stack{root};
    while (!stack.empty()) {
        CObject* o = stack.back();
        stack.pop_back();
        for (int32_t i = 0; i < o->childCount; ++i) stack.push_back(o->children[i]);
        auto* slider = dynamic_cast<CSimpleSlider*>(o);
        if (slider == nullptr) continue;
        const std::string full = testing::str(slider->getFullName());
        for (size_t i = 0; i < names.size(); ++i)
            if (full.size() >= names[i].size() &&
                full.compare(full.size() - names[i].size(), names[i].size(), names[i]) == 0)
                found[i] = slider;
    }
    return found;
}

// The columns of the slider's row, in pixels from its left edge, whose track pixel is missing, as "first-last"
// runs; the handle and its shadow hide the columns within `hidden` pixels of the handle's centre.
std::string missingTrackColumns(const platform::COffscreenWindow* w, const CSimpleSlider* slider, int32_t hidden) {
    const CRect& r = slider->area->totalRect;
    const int32_t left = int32_t(std::lround(r.x)), right = int32_t(std::lround(r.x + r.width)) - 1;
    const int32_t row = slider->handleY, top = int32_t(std::lround(r.y));
    // The track's colour: the cap at the row's end away from the handle (the row's last column there).
    const bool handleLeft = slider->handleX < (left + right) / 2;
    const int32_t capX = handleLeft ? right : left;
    const uint8_t* track = w->pixelAt(capX, row);
    if (colorDistance(track, w->pixelAt(capX, top)) < 6)
        return "no cap at " + std::to_string(capX - left) + " to take the track's colour from";
    std::string runs;
    int32_t runStart = -1;
    for (int32_t x = left; x <= right + 1; ++x) {
        bool missing = false;
        if (x <= right && std::abs(x - slider->handleX) > hidden) {
            const uint8_t* p = w->pixelAt(x, row);
            missing = colorDistance(p, track) >= colorDistance(p, w->pixelAt(x, top));
        }
        if (missing && runStart < 0) runStart = x;
        if (!missing && runStart >= 0) {
            runs += (runs.empty() ? "" : " ") + std::to_string(runStart - left) + "-" + std::to_string(x - 1 - left);
            runStart = -1;
        }
    }
    return runs;
}

TEST_F(CEditorSliderTrack, TrackRunsFromCapToCapAtEveryScale) {
    // The sliders each window shows as it opens (the colour editor's contrast and opacity rows, the same
    // template as its brightness row, are shown for other colours only).
    const struct {
        const char* tag;
        std::vector<std::string> sliders;
    } windows[] = {
        {"ui:win-global-settings",
         {".drag-precision.slider", ".mouse-wheel-precision.slider", ".shift-key-precision.slider"}},
        {"ui:win-uicolor-editor", {".brightness-slider.slider"}},
    };
    for (const auto& window : windows)
        for (double scale : {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75}) {
            const std::string where = std::string(window.tag) + " at " + std::to_string(scale);
            SCOPED_TRACE(where);
            auto [view, w] = openWindow(scale, window.tag);
            ASSERT_NE(view, nullptr);
            ASSERT_NE(w, nullptr);
            const std::vector<CSimpleSlider*> sliders = findSliders(view, window.sliders);
            for (size_t i = 0; i < sliders.size(); ++i) {
                ASSERT_NE(sliders[i], nullptr) << window.sliders[i];
                ASSERT_TRUE(sliders[i]->area != nullptr && sliders[i]->area->isEffectivelyVisible) << window.sliders[i];
            }
            for (double end : {0.0, 1.0}) {
                for (CSimpleSlider* slider : sliders) {
                    ASSERT_NE(slider->getController(), nullptr);
                    CUIParam* param = slider->getController()->getUIParam();
                    ASSERT_NE(param, nullptr);
                    param->setNormalized(0, -1, CUIParamValue{{end}});
                }
                settle();
                testing::frames::writeIfAsked(w, std::string(window.tag).substr(3) + "-" +
                                                     std::to_string(int(std::lround(scale * 100))) +
                                                     (end == 0.0 ? "-min" : "-max"));
                for (CSimpleSlider* slider : sliders) {
                    const std::string name = testing::str(slider->getFullName());
                    // The handle (a 16-pixel disc at scale 1, its shadow 18) stands at that end of the row.
                    const int32_t hidden = int32_t(std::ceil(10.0 * scale));
                    const CRect& r = slider->area->totalRect;
                    EXPECT_LE(std::abs(slider->handleX - (r.x + end * r.width)), hidden) << name;
                    EXPECT_EQ(missingTrackColumns(w, slider, hidden), "")
                        << name << ", handle at " << end << ": track columns missing (from the row's left edge)";
                }
            }
            closeEditor();
        }
}

}  // namespace
}  // namespace qel
