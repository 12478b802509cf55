// The colour editor over a palette of four colours (tone only, brightness and contrast, brightness switch,
// an empty brightness range) and a heading: loading a colour into the controls, the field and strip
// positions with their colours, the hex box and the timed write-back.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "UI/CDynamicColor.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamValue.h"
#include "UI/CValueList.h"
#include "UI/ClassTableTestSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/ControlsTestSupport.h"

namespace qel::testing {
namespace {

// Registers the shared control classes first, then the picker's own classes. The table ends with
// an all-null entry. List paragraphs are built by createPlainObject, so each is a bare object
// holding only its content attribute.
void registerColorPickerTestClasses() {
    registerControlsTestClasses();
    static const CClassTableEntry table[] = {
        {"ui:color-picker", &createObject<CColorPicker>, &CColorPicker::registerEvents},
        {"ui:dynamic-color", &CDynamicColor::create, &CDynamicColor::registerEvents},
        {"ui:value-list-manual", &createObject<CValueList>, &CValueList::registerEvents},
        {"ui:textview-p", &createPlainObject, &CObject::registerEvents},
        {"ui:ui-param", &createObject<CUIParam>, &CUIParam::registerEvents},
        {nullptr, nullptr, nullptr},
    };
    registerMissingClasses(table);
}

// One palette colour for the fixture to create. The range holds two numbers separated by a space,
// and the fixture splits them into editable-brightness-min and -max.
struct CPickerColor {
    const char* name;
    const char* features;
    const char* tone;
    const char* brightness;
    const char* contrast;
    const char* range;  // "min max"
};

// The names match the ";name" suffixes of pickerXml's paragraphs. Every range is -25..25 except
// "flat", whose 5..5 range is empty.
const CPickerColor kPickerColors[] = {
    {"t", "t", "ff0000", "0", "0.5", "-25 25"},
    {"bc", "bc", "123456", "10", "0.3", "-25 25"},
    {"be", "be", "00ff00", "25", "0.5", "-25 25"},
    {"flat", "b", "0000ff", "5", "0.5", "5 5"},
};

// A button that only holds a simple-attribute parameter, as the sliders do.
std::string pickerParamHolder(const char* name) {
    // Each slider is stood in for by a 10x10 button. It holds a "ui-param" child that the picker
    // reaches through ".bp.ui-param" and similar paths, and that the fixture reads back through
    // param().
    return std::string(R"(<ui:button-base name=")") + name +
           R"(" width="10" height="10"><ui:ui-param name="ui-param" is-simple-attr="true"/></ui:button-base>)";
}

std::string pickerXml() {
    // A paragraph's text after ';' names the palette colour it edits, so paragraph 0 targets
    // ui.palette.t. "Heading" has no suffix, and selecting it loads nothing.
    std::string list = R"(<ui:value-list-manual name="color-list">
        <ui:textview-p content="[IMG=is.button#Color:t] Tone;t"/><ui:textview-p content="Heading"/>
        <ui:textview-p content="B and C;bc"/><ui:textview-p content="Switch;be"/><ui:textview-p content="Flat;flat"/>
        </ui:value-list-manual>)";
    // The picker finds every part through the attribute paths relative to itself, each starting
    // with '.'. The field is 256x256 with a 30x30 marker. The hue strip is 20x256 with a 20x512
    // marker. The update timer is a test listener, so it is driven only through tick().
    return list + controlsRootXml(600, 300,
                                  R"(<ui:color-picker name="cp" width="600" height="300"
        color-list="ui.color-list" color-list-object=".list" color-readout=".readout" color-fill=".grad.color-fill"
        grad=".grad" grad-selector=".grad.selector" spec=".spec" spec-selector=".spec.selector"
        brightness-param=".bp.ui-param" contrast-param=".cp.ui-param" opacity-param=".op.ui-param"
        enabled-checkbox=".boxrow.box" edit-group-tone=".tone-row" edit-group-brightness=".b-row"
        edit-group-contrast=".c-row" edit-group-opacity=".o-row" edit-group-enabled=".boxrow" update-timer=".timer">
          <ui:view name="list" width="10" height="10" selected-paragraph="0"/>
          <ui:view name="readout" width="10" height="10" title=""/>
          <ui:picture name="grad" width="256" height="256" placement="left">
            <ui:color-fill name="color-fill" width="256" height="256" placement="overlay"/>
            <ui:picture name="selector" width="30" height="30" placement="overlay"/>
          </ui:picture>
          <ui:picture name="spec" width="20" height="256" placement="left">
            <ui:picture name="selector" width="20" height="512" placement="overlay"/>
          </ui:picture>
          )" + pickerParamHolder("bp") +
                                      pickerParamHolder("cp") + pickerParamHolder("op") +
                                      R"(<ui:view name="boxrow" width="10" height="10">
            <ui:button-base name="box" width="10" height="10"/></ui:view>
          <ui:view name="tone-row" width="10" height="10"/><ui:view name="b-row" width="10" height="10"/>
          <ui:view name="c-row" width="10" height="10"/><ui:view name="o-row" width="10" height="10"/>
          <test:listener name="timer"/>
        </ui:color-picker>)");
}

struct CPickerFixture {
    // The builder callback runs inside CUiTree's construction. It creates one ui:dynamic-color
    // under the tree's palette for each kPickerColors row.
    CPickerFixture()
        : tree(pickerXml(), "color-picker", [](CUiTree& t) {
              for (const CPickerColor& c : kPickerColors) {
                  CAttrMap attrs;
                  const std::string range = c.range;
                  // Every row has a space here. Without one, npos + 1 wraps to 0, and both ends
                  // would get the whole text.
                  const size_t space = range.find(' ');
                  attrs.getOrAdd("palette")->value.setString(CString("ui.palette"));
                  // Every colour gets opacity 0.8, which is why every LoadsTheSelectedColour case
                  // expects the opacity slider at 0.8.
                  attrs.getOrAdd("gradient-size")->value.setString(CString("1"));
                  attrs.getOrAdd("editable-features")->value.setString(CString(c.features));
                  attrs.getOrAdd("tone")->value.setString(CString(c.tone));
                  attrs.getOrAdd("brightness")->value.setString(CString(c.brightness));
                  attrs.getOrAdd("contrast")->value.setString(CString(c.contrast));
                  attrs.getOrAdd("opacity")->value.setString(CString("0.8"));
                  attrs.getOrAdd("editable-brightness-min")->value.setString(CString(range.substr(0, space).c_str()));
                  attrs.getOrAdd("editable-brightness-max")->value.setString(CString(range.substr(space + 1).c_str()));
                  CDynamicColor* color = nullptr;
                  CErrorTrace* error =
                      t.palette->createChild(color, CString("ui:dynamic-color"), CString(c.name), false, &attrs);
                  EXPECT_EQ(error, nullptr) << takeText(error);
              }
          }) {
        EXPECT_EQ(tree.error, nullptr) << takeText(tree.error);
        picker = dynamic_cast<CColorPicker*>(tree.view("ui.main.cp"));
    }
    // Paths are taken below ui.main.cp, so "grad.selector" is the field marker.
    CObject* at(const char* path) { return tree.root->findObject(CString("ui.main.cp.") + path); }
    CDynamicColor* color(const char* name) {
        return dynamic_cast<CDynamicColor*>(tree.root->findObject(CString("ui.palette.") + name));
    }
    // Returns the slider position the picker wrote, not the colour value. For example, brightness
    // 10 in -25..25 reads (10 + 25) / 50 = 0.7.
    double param(const char* holder) {
        return at(holder)->findObject(CString(".ui-param"))->getAttrDouble("shared-attribute-value");
    }
    // Moves a slider: the parameter is written as the slider writes it, which announces "value-changed".
    void setParam(const char* holder, double v) {
        // The value is written in normalised form at element 0, index 0, just as a dragged slider
        // would write it.
        auto* param = dynamic_cast<CUIParam*>(at(holder)->findObject(CString(".ui-param")));
        ASSERT_NE(param, nullptr);
        CUIParamValue value;
        value[0] = v;
        param->setNormalized(0, 0, value);
    }
    std::string readout() { return str(at("readout")->getAttrString("title")); }
    // Changing the paragraph and running "color-index-update" are done in that order. The event
    // makes the picker read the new selected-paragraph.
    void select(int32_t index) {
        ASSERT_EQ(at("list")->setAttrInt(CString("selected-paragraph"), index, true), nullptr);
        CErrorTrace* error = picker->runEvent(CString("color-index-update"));
        EXPECT_EQ(error, nullptr) << takeText(error);
    }
    // Write-back to the palette happens only here, so slider moves have no effect on the colour
    // until the next tick.
    void tick() {
        CErrorTrace* error = picker->runEvent(CString("update-timer"));
        EXPECT_EQ(error, nullptr) << takeText(error);
    }
    // Rows: "<opacity><hidden>" of tone, brightness, contrast, opacity and enable rows; then the field's
    // opacity and whether its marker is hidden.
    std::string rows() {
        // For example, "0 1h " means the tone row is at opacity 0 and the brightness row is at
        // opacity 1 but hidden.
        std::string out;
        for (const char* row : {"tone-row", "b-row", "c-row", "o-row", "boxrow"})
            out += std::to_string(at(row)->getAttrInt("opacity")) + (at(row)->getAttrBool("is-hidden") ? "h " : " ");
        return out + "field " + std::to_string(at("grad")->getAttrInt("opacity")) +
               (at("grad.selector")->getAttrBool("is-hidden") ? "h" : "");
    }
    CUiTree tree;
    CColorPicker* picker = nullptr;
};

}  // namespace

TEST(CColorPicker, LoadsTheSelectedColour) {
    registerColorPickerTestClasses();
    CPickerFixture f;
    ASSERT_NE(f.picker, nullptr);
    // Paragraph 0 was loaded by initChilds.
    EXPECT_EQ(f.readout(), "ff0000");
    EXPECT_EQ(str(f.picker->editedColor.getTargetName()), "ui.palette.t");
    struct Case {
        int32_t index;
        const char* readout;
        double brightness, contrast, opacity;
        const char* rows;
    } const cases[] = {
        {2, "123456", 0.7, 0.7, 0.8, "0 1 1 0 1h field 0h"},
        // A heading and an index outside the list load nothing.
        {1, "123456", 0.7, 0.7, 0.8, "0 1 1 0 1h field 0h"},
        {-1, "123456", 0.7, 0.7, 0.8, "0 1 1 0 1h field 0h"},
        {9, "123456", 0.7, 0.7, 0.8, "0 1 1 0 1h field 0h"},
        // The switch takes the brightness row's place.
        {3, "00ff00", 1.0, 0.5, 0.8, "0 1h 0 0 1 field 0h"},
        // An empty brightness range rests the slider at its start.
        {4, "0000ff", 0.0, 0.5, 0.8, "0 1 0 0 1h field 0h"},
        {0, "ff0000", 0.5, 0.5, 0.8, "1 0 0 0 0h field 1"},
    };
    // Cases share one fixture and run in order. The heading and out-of-range rows therefore expect
    // the colour loaded just before (index 2) to stay. Contrast 0.3 shows as 0.7 and contrast 0.5
    // as 0.5, so the contrast slider reads 1 - contrast. The switch colour's brightness 25 gives
    // (25 + 25) / 50 = 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        f.select(c.index);
        EXPECT_EQ(f.readout(), c.readout);
        EXPECT_DOUBLE_EQ(f.param("bp"), c.brightness);
        EXPECT_DOUBLE_EQ(f.param("cp"), c.contrast);
        EXPECT_DOUBLE_EQ(f.param("op"), c.opacity);
        EXPECT_EQ(f.rows(), c.rows);
    }
}

TEST(CColorPicker, FieldStripAndHexBox) {
    registerColorPickerTestClasses();
    CPickerFixture f;
    ASSERT_NE(f.picker, nullptr);
    CColorPicker* p = f.picker;
    struct Case {
        const char* name;
        double hueY, gradX, gradY;  // unscaled pixels
        const char* tone;
    } const cases[] = {
        {"yellow, half saturation", (1.0 - 1.0 / 6.0) * 256.0, 128.0, 0.0, "ffff80"},
        {"no saturation", 100.0, 0.0, 0.0, "ffffff"},
        {"no value", 40.0, 200.0, 256.0, "000000"},
        {"past the right and bottom edges", 0.0, 900.0, 900.0, "000000"},
        {"above the strip: red", -50.0, 256.0, 0.0, "ff0000"},
        {"below the strip: red", 400.0, 256.0, 0.0, "ff0000"},
        {"cyan at three quarters", 128.0, 256.0, 64.0, "00bfbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hue is taken from the strip position measured up from its bottom. For example, y = (1 -
        // 1/6) * 256 gives 1/6 of a turn, which is yellow. In the cyan case, y = 128 gives one
        // half, which is cyan. Saturation rises with gradX and value falls with gradY, so gradY =
        // 64 gives V = 0.75 and 255 * 0.75 = 191.25, written as bf. Strip positions above and
        // below the strip both give red.
        ASSERT_EQ(p->setHueFromPosition(c.hueY), nullptr);
        ASSERT_EQ(p->setGradPosition(c.gradX, c.gradY), nullptr);
        ASSERT_EQ(p->writeToneReadout(), nullptr);
        EXPECT_EQ(f.readout(), c.tone);
    }
    // The field marker stops at 241 past the bottom right.
    ASSERT_EQ(p->setGradPosition(900.0, 900.0), nullptr);
    CView* grad = dynamic_cast<CView*>(f.at("grad"));
    CView* marker = dynamic_cast<CView*>(f.at("grad.selector"));
    // Past the right and bottom edges the field clamps to saturation 1 and value 0.
    EXPECT_DOUBLE_EQ(p->gradPosX, 1.0);
    EXPECT_DOUBLE_EQ(p->gradPosY, 0.0);
    EXPECT_DOUBLE_EQ(marker->area->totalRect.x - grad->area->totalRect.x, 241.0);
    EXPECT_DOUBLE_EQ(marker->area->totalRect.y - grad->area->totalRect.y, 241.0);

    // Reading the box back: ff0000 is hue 0 (marker at the strip's bottom), S 1, V 1; text that is no tone
    // moves nothing.
    struct ReadCase {
        const char* text;
        double s, v, r, g, b;
    } const reads[] = {
        {"ff0000", 1.0, 1.0, 1.0, 0.0, 0.0},
        {"zz", 1.0, 1.0, 1.0, 0.0, 0.0},
        {"", 1.0, 1.0, 1.0, 0.0, 0.0},
        {"1234567", 1.0, 1.0, 1.0, 0.0, 0.0},
        {"808080", 0.0, 128.0 / 255.0, 1.0, 0.0, 0.0},
        {"00ff00", 1.0, 1.0, 0.0, 1.0, 0.0},
    };
    // Reads run in order, so the rejected texts ("zz", "", seven digits) must leave the values
    // from ff0000 untouched. For 808080 the expected pickedRgb stays red, because grey carries no
    // hue. 00ff00 then moves it to green.
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(f.at("readout")->setAttrString(CString("title"), CString(c.text), true), nullptr);
        ASSERT_EQ(p->readToneReadout(), nullptr);
        EXPECT_NEAR(p->gradPosX, c.s, 1e-12);
        EXPECT_NEAR(p->gradPosY, c.v, 1e-12);
        EXPECT_NEAR(p->pickedRgb[0], c.r, 1e-12);
        EXPECT_NEAR(p->pickedRgb[1], c.g, 1e-12);
        EXPECT_NEAR(p->pickedRgb[2], c.b, 1e-12);
    }
    // Reloads ff0000 after the green case, so the hue marker is checked at red.
    ASSERT_EQ(f.at("readout")->setAttrString(CString("title"), CString("ff0000"), true), nullptr);
    ASSERT_EQ(p->readToneReadout(), nullptr);
    CView* strip = dynamic_cast<CView*>(f.at("spec"));
    CView* hueMarker = dynamic_cast<CView*>(f.at("spec.selector"));
    EXPECT_DOUBLE_EQ(hueMarker->area->totalRect.y - strip->area->totalRect.y, 0.0);
}

TEST(CColorPicker, TypedToneAndTimedWriteBack) {
    registerColorPickerTestClasses();
    CPickerFixture f;
    ASSERT_NE(f.picker, nullptr);
    CDynamicColor* t = f.color("t");
    // A typed tone is taken at once; a text that is no tone is shown back as the colour's tone.
    for (const auto& [typed, tone, shown] : std::vector<std::array<const char*, 3>>{{"00ff80", "00ff80", "00ff80"},
                                                                                    {"", "00ff80", "00ff80"},
                                                                                    {"xyz", "00ff80", "00ff80"},
                                                                                    {"fff", "fff", "fff"}}) {
        // Rows run in order on the colour "t". An empty text and "xyz" keep 00ff80 and put it back
        // into the box. The three-digit "fff" is stored as typed.
        ASSERT_EQ(f.at("readout")->setAttrString(CString("title"), CString(typed), true), nullptr);
        ASSERT_EQ(f.picker->runEvent(CString("color-readout-changed")), nullptr);
        EXPECT_EQ(str(t->getAttrString("tone")), tone) << typed;
        EXPECT_EQ(f.readout(), shown) << typed;
    }

    // Brightness and contrast from their sliders, once each per tick.
    f.select(2);
    CDynamicColor* bc = f.color("bc");
    // The brightness slider at 1.0 maps to the range end, -25 + 1.0 * 50 = 25. The contrast slider
    // at 0.25 writes 1 - 0.25 = 0.75.
    f.setParam("bp", 1.0);
    f.setParam("cp", 0.25);
    f.tick();
    EXPECT_EQ(bc->getAttrInt("brightness"), 25);
    EXPECT_DOUBLE_EQ(bc->getAttrDouble("contrast"), 0.75);
    // A brightness set directly on the colour survives the next tick, because no slider moved
    // since the last write.
    ASSERT_EQ(bc->setAttrInt(CString("brightness"), 3, true), nullptr);
    f.tick();
    EXPECT_EQ(bc->getAttrInt("brightness"), 3);
    // -25 + 0.3 * 50 = -10.
    f.setParam("bp", 0.3);
    f.tick();
    EXPECT_EQ(bc->getAttrInt("brightness"), -10);

    // The switch ignores the slider and writes the range's ends.
    f.select(3);
    CDynamicColor* be = f.color("be");
    // Slider 0.5 would mean brightness 0. The expected -25 and 25 show that only the checkbox
    // state decides: inactive writes the minimum and active writes the maximum.
    f.setParam("bp", 0.5);
    CButton* box = dynamic_cast<CButton*>(f.at("boxrow.box"));
    ASSERT_EQ(box->setAttrInt(CString("is-active"), 0, true), nullptr);
    ASSERT_EQ(f.picker->runEvent(CString("enabled-update")), nullptr);
    f.tick();
    EXPECT_DOUBLE_EQ(be->getAttrDouble("brightness"), -25.0);
    ASSERT_EQ(box->setAttrInt(CString("is-active"), 1, true), nullptr);
    ASSERT_EQ(f.picker->runEvent(CString("enabled-update")), nullptr);
    f.tick();
    EXPECT_DOUBLE_EQ(be->getAttrDouble("brightness"), 25.0);

    // An empty range writes its minimum.
    f.select(4);
    // With a 5..5 range the slider position 0.9 is ignored and the minimum 5 is written.
    f.setParam("bp", 0.9);
    f.tick();
    EXPECT_EQ(f.color("flat")->getAttrInt("brightness"), 5);
}

}  // namespace qel::testing
