// The palette's embedded application-data defaults against the palette scheme they were built from: the
// product started in the test process (resource map and stores, with an empty preferences folder, so every
// item falls back to its embedded default), the palette of Project/Palette.xml built under "ui" with the
// module's classes, the default palette data applied from the product store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/TextTestSupport.h"
#include "Platform/CPlatformPaths.h"
#include "Project/CProductInit.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

using namespace qel;
using qel::testing::CCollectingConsole;
using qel::testing::str;

namespace {

// The product started on an empty preferences folder, with the palette scheme built under "ui".
class CPaletteDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel-palette-defaults-XXXXXX";
        prefs = mkdtemp(pattern);
        platform::setPreferencesFolderOverride((prefs + "/").c_str());
        frameworkStaticInit();
        const std::string compiled = ::testing::TempDir() + std::to_string(getpid()) + "_Palette.compiled";
        const std::string command = std::string(QEL_SCHEMEC) + " '" QEL_PROJECT_DIR "/Palette.xml' '" + compiled + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_EQ(CApplication::initRootObject(root, CString()), nullptr);
        CObject* ui = nullptr;
        ASSERT_EQ(root->createChild(ui, CString("core:object"), CString("ui"), false), nullptr);
        // The palette's parameter bridge, bound to no plug-in here: the palette applies data it is handed.
        CObject* bridge = nullptr;
        CErrorTrace* bridgeError =
            ui->createChild(bridge, CString("ui:param-bridge"), CString("uicolor-palette-bridge"), false);
        ASSERT_EQ(bridgeError, nullptr) << qel::testing::takeText(bridgeError);
        CErrorTrace* error = ui->loadXMLData(CString(compiled.c_str()), true);
        ASSERT_EQ(error, nullptr) << qel::testing::takeText(error);
        palette = dynamic_cast<CDynamicPalette*>(root->findObject(CString("ui.palette")));
        ASSERT_NE(palette, nullptr);
    }
    void TearDown() override {
        if (root != nullptr) root->destroy();
        frameworkShutdown();
        platform::setPreferencesFolderOverride(nullptr);
        std::system(("rm -rf '" + prefs + "'").c_str());
    }
    CByteBuffer item(CAppData* store, const char* name, uint32_t tag) {
        CByteBuffer bytes;
        store->readItem(CString(name), bytes, tag, false);
        return bytes;
    }
    CDynamicColor* color(const char* name) {
        auto it = palette->colors.find(CString(name));
        return it != palette->colors.end() ? it->second : nullptr;
    }
    // Entry k of a colour's step as (r, g, b).
    static std::array<int, 3> entry(const CColor* c, int k) {
        const uint8_t* e = c->entry(k);
        return {e[0], e[1], e[2]};
    }

    std::string prefs;
    CObject* root = nullptr;
    CDynamicPalette* palette = nullptr;
};

TEST_F(CPaletteDefaults, TheEmbeddedCacheHoldsTheTablesTheDefaultColoursGive) {
    // The records came from the embedded cache, every colour of the scheme has one of its shape, and
    // applying the default palette data rebuilds none: the cache matches what the palette computes.
    EXPECT_FALSE(palette->isCacheDirty);
    const CByteBuffer data = item(getAppDataLocal(), "uicolor-palette", kAppDataTagData);
    ASSERT_GT(data.size(), 8);
    CCollectingConsole console;
    ASSERT_EQ(palette->applyParamData(&data), nullptr);
    EXPECT_FALSE(palette->isCacheDirty) << "a default colour's tables differ from the embedded cache";
    for (const std::string& line : console.lines) ADD_FAILURE() << line;

    // The tables are shade tables of the colours' tones: with brightness 0 and contrast 0.5 the brightest
    // entry of a one-step colour is its tone (sRGB -> L*a*b* -> sRGB, within a rounding step).
    int checked = 0;
    for (const auto& [name, c] : palette->colors) {
        if (c->isCopyParentColor || c->colorData == nullptr || c->colorData->stepCount != 1) continue;
        const CDynamicColorData& d = *c->colorData;
        if (d.brightness != 0.0 || d.contrast != 0.5 || d.tone < 0) continue;
        const auto rgb = entry(d.getStep(0), 255);
        const int tone[3] = {(d.tone >> 16) & 255, (d.tone >> 8) & 255, d.tone & 255};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[size_t(k)], tone[k], 1) << str(name) << " channel " << k;
        ++checked;
    }
    EXPECT_GT(checked, 20);

    // A hoverable colour lights up under the pointer: its hover table is brighter than its first step (the
    // hover brightness reached it through the palette's modifiers).
    for (const auto& [name, c] : palette->colors) {
        if (c->colorData == nullptr || c->colorData->hoverColor == nullptr) continue;
        const auto hover = entry(c->colorData->hoverColor, 255), plain = entry(c->colorData->getStep(0), 255);
        EXPECT_GT(hover[0] + hover[1] + hover[2], plain[0] + plain[1] + plain[2]) << str(name);
    }

    // Hover names reach the hover tables of hoverable colours; second names reach their parent colour.
    EXPECT_EQ(palette->findColor(CString("Button_Hover"), 0.0), color("Button")->colorData->hoverColor);
    EXPECT_EQ(palette->findColor(CString("Border"), 0.0), palette->findColor(CString("PanelBorder"), 0.0));
}

TEST_F(CPaletteDefaults, ThePaletteDataNamesEveryEditableColourWithItsSchemeValues) {
    const CByteBuffer data = item(getAppDataLocal(), "uicolor-palette", kAppDataTagData);
    CByteBuffer rebuilt;
    ASSERT_EQ(palette->applyParamData(&data), nullptr);
    ASSERT_EQ(palette->buildParamData(rebuilt), nullptr);
    ASSERT_EQ(rebuilt.size(), data.size());
    EXPECT_EQ(std::memcmp(rebuilt.data(), data.data(), size_t(data.size())), 0);
    // One value read back straight from the bytes: the accent's tone as the scheme gives it.
    CMemoryReader reader(data.data(), data.size());
    int32_t version = 0;
    ASSERT_EQ(reader.read(&version, 4), nullptr);
    EXPECT_EQ(version, 1);
    bool found = false;
    for (;;) {
        CString name;
        ASSERT_EQ(reader.readString(name), nullptr);
        if (name.isEmpty()) break;
        double values[3];
        int32_t tones[3];
        ASSERT_EQ(reader.read(values, sizeof values), nullptr);
        ASSERT_EQ(reader.read(tones, sizeof tones), nullptr);
        EXPECT_NE(color(str(name).c_str()), nullptr) << str(name);
        if (str(name) == "Accent") {
            found = true;
            EXPECT_EQ(tones[0], 0x3fa7d6);
            EXPECT_EQ(values[2], 1.0);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(CPaletteDefaults, EachColourPresetAppliesAndCarriesItsName) {
    const std::string defaultName = str(CAppData::readString(getAppDataLocal(), CString("uicolor-name"), CString()));
    EXPECT_EQ(defaultName, "Graphite");
    const CByteBuffer bytes = item(getAppDataGlobal(), "uicolor-presets", kAppDataTagList);
    CMemoryReader reader(bytes.data(), bytes.size());
    int32_t banks = 0;
    ASSERT_EQ(reader.read(&banks, 4), nullptr);
    ASSERT_EQ(banks, 1);
    CAudioPresetBank bank;
    ASSERT_EQ(bank.load(reader), nullptr);
    ASSERT_GE(bank.getCount(), 2);
    EXPECT_EQ(str(bank.getPreset(0)->name), "QLUS:" + defaultName);
    const struct {
        const char* preset;
        const char* colour;
        int32_t tone;
    } cases[] = {{"QLUS:Graphite", "Accent", 0x3fa7d6},
                 {"QLUS:Amber", "Accent", 0xd6a03f},
                 {"QLUS:Amber", "CSSliderBar", 0xd6a03f},
                 {"QLUS:Moss", "Knob_Accent", 0x7bbf5a},
                 {"QLUS:Moss", "Text", 0xe6e8eb}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.colour);
        CAudioPreset* preset = nullptr;
        for (int32_t i = 0; i < bank.getCount(); ++i)
            if (str(bank.getPreset(i)->name) == c.preset) preset = bank.getPreset(i);
        ASSERT_NE(preset, nullptr);
        // Each item: the definition's name, then the stored parameter value.
        auto itemValue = [&](const char* name, const char* definition, int32_t type, CAudioParamStorage& store) {
            store.reset(1, type, false, false);
            CByteBuffer& raw = preset->getItem(CString(name));
            CMemoryReader in(raw.data(), raw.size());
            CString def;
            ASSERT_EQ(in.readString(def), nullptr);
            EXPECT_EQ(str(def), definition);
            CErrorTrace* loadError = store.load(in);
            ASSERT_EQ(loadError, nullptr) << qel::testing::takeText(loadError);
        };
        CAudioParamStorage modeName, data;
        itemValue("mode-name", "audio.modMain.uicolor-params.mode-name", kParamDataString, modeName);
        itemValue("palette", "audio.modMain.uicolor-params.palette", kParamDataRaw, data);
        EXPECT_EQ("QLUS:" + str(modeName.data.getString(paramValueToId(modeName.getGroupValues(0)[0]))), c.preset);
        const CByteBuffer& paletteData = data.data.getRaw(paramValueToId(data.getGroupValues(0)[0]));
        CCollectingConsole console;
        ASSERT_EQ(palette->applyParamData(&paletteData), nullptr);
        for (const std::string& line : console.lines) ADD_FAILURE() << line;
        EXPECT_EQ(color(c.colour)->colorData->tone, c.tone);
    }
}

}  // namespace
