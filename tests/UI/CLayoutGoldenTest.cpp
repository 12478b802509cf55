// A whole editor page from a compiled scheme, laid out at scale 1 and again at scale 1.5, against
// rectangles computed by hand from the placement rules.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ViewTestSupport.h"

namespace qel::testing {
namespace {

struct Expected {
    const char* path;
    CRect total;
    CRect clip;
};

std::string compileScheme() {
    const std::string out = ::testing::TempDir() + std::to_string(getpid()) + "_" + "GoldenLayout.compiled";
    const std::string command =
        std::string(QEL_SCHEMEC) + " '" + QEL_UI_TEST_DATA + "/GoldenLayout.xml' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

void check(CObject* root, const Expected* rows, size_t n, const char* scale) {
    for (size_t i = 0; i < n; ++i) {
        auto* v = dynamic_cast<CViewBasePlacement*>(root->findObject(CString(rows[i].path)));
        ASSERT_NE(v, nullptr) << rows[i].path;
        const std::string what = std::string(rows[i].path) + " at " + scale;
        const CRect& t = v->area->totalRect;
        const CRect& c = v->area->clipRect;
        EXPECT_NEAR(t.x, rows[i].total.x, 1e-9) << what;
        EXPECT_NEAR(t.y, rows[i].total.y, 1e-9) << what;
        EXPECT_NEAR(t.width, rows[i].total.width, 1e-9) << what;
        EXPECT_NEAR(t.height, rows[i].total.height, 1e-9) << what;
        EXPECT_NEAR(c.x, rows[i].clip.x, 1e-9) << what << " (clip)";
        EXPECT_NEAR(c.y, rows[i].clip.y, 1e-9) << what << " (clip)";
        EXPECT_NEAR(c.width, rows[i].clip.width, 1e-9) << what << " (clip)";
        EXPECT_NEAR(c.height, rows[i].clip.height, 1e-9) << what << " (clip)";
    }
}

TEST(CLayoutGolden, EditorPageAtScaleOneAndOneAndAHalf) {
    registerViewClasses();
    CTestRoot holder;
    CErrorTrace* error = holder.root->loadXMLData(CString(compileScheme().c_str()), true);
    ASSERT_EQ(error, nullptr) << takeText(error);
    auto* main = dynamic_cast<CViewBasePlacement*>(holder.root->findObject(CString("ui.main")));
    ASSERT_NE(main, nullptr);
    error = main->updateLayout();
    ASSERT_EQ(error, nullptr) << takeText(error);

    // Scale 1: content box (8, 8, 606, 524); the header takes 40, the list 200 at the right; the knobs
    // (88 + 6, 74 + 6 wide) are centred at the top of (8, 48, 406, 484); the list scrolls 0.02 of 968.
    const Expected one[] = {
        {"ui.main", {0, 0, 622, 540}, {0, 0, 622, 540}},
        {"ui.main.header", {8, 8, 606, 40}, {8, 8, 606, 40}},
        {"ui.main.list", {414, 48 - 19.36, 190, 968}, {414, 48, 190, 484}},
        {"ui.main.list.bar", {604, 48, 10, 484}, {604, 48, 10, 484}},
        {"ui.main.list.item", {418, 31, 182, 30}, {418, 48, 182, 13}},
        {"ui.main.knobs", {124, 48, 174, 88}, {124, 48, 174, 88}},
        {"ui.main.knobs.k1", {130, 48, 88, 88}, {130, 48, 88, 88}},
        {"ui.main.knobs.k2", {224, 55, 74, 74}, {224, 55, 74, 74}},
    };
    check(holder.root, one, std::size(one), "scale 1");

    // The renderer writes the scale record, then sets the scale; nothing else is called again.
    CViewArea::ScaleRecord* record = main->area->scaleRecord;
    *record = {1.0, 1.0, 1.5, 1.0 / 1.5};
    main->area->setScale(1.5, 1.0);
    error = main->updateLayout();
    ASSERT_EQ(error, nullptr) << takeText(error);
    // Scale 1.5: 933 x 810, borders 12, header 60, list 300 with a 15 bar, knobs 132 + 9 and 111 + 9 wide;
    // k2 sits (132 - 111) / 2 = 10.5 -> 11 below k1's top (72 + 10.5 rounds away from zero).
    const Expected half[] = {
        {"ui.main", {0, 0, 933, 810}, {0, 0, 933, 810}},
        {"ui.main.header", {12, 12, 909, 60}, {12, 12, 909, 60}},
        {"ui.main.list", {621, 72 - 29.04, 285, 1452}, {621, 72, 285, 726}},
        {"ui.main.list.bar", {906, 72, 15, 726}, {906, 72, 15, 726}},
        {"ui.main.list.item", {627, 46, 273, 45}, {627, 72, 273, 19}},
        {"ui.main.knobs", {186, 72, 261, 132}, {186, 72, 261, 132}},
        {"ui.main.knobs.k1", {195, 72, 132, 132}, {195, 72, 132, 132}},
        {"ui.main.knobs.k2", {336, 83, 111, 111}, {336, 83, 111, 111}},
    };
    check(holder.root, half, std::size(half), "scale 1.5");
}

}  // namespace
}  // namespace qel::testing
