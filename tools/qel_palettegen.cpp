// qel_palettegen: builds the palette's embedded application-data defaults from the editor's colour scheme,
// with the module's own palette classes, so the defaults are exactly what an editor computes.
//
//   qel_palettegen --scheme <Palette.xml compiled by qel_schemec> --presets <ColorPresets.txt> --output-dir <dir>
//
// It loads the compiled palette under an object "ui" (so the palette is "ui.palette", as in the editor),
// gives every editable colour its default values (palette data of version 1 without entries) and then
// writes, each as the compressed block an item file holds:
//   AppDataLocal_uicolor-palette   "adat": the palette data of the default colours;
//   AppDataLocal_ui-palette-cache  "adat": the cache of every colour record, as the palette writes it, so an
//                                  editor opening with the default colours reads its tables and builds none;
//   AppDataLocal_uicolor-name      "dstr": the name of the default colours;
//   AppDataGlobal_uicolor-presets  "alst": one bank of colour presets, each the default colours changed by
//                                  the preset's lines, as the items "mode-name" and "palette" of the colour
//                                  registry.
// Every unknown colour or attribute, malformed line or failed palette step stops the tool (exit status 1)
// without leaving half-written output.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassMeta.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventHub.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CValueList.h"

namespace {

using namespace qel;

// The colour registry of the plug-in: its id, and the definitions of its two parameters.
const char* const kRegistryId = "QLUS";
const char* const kPaletteDefinition = "audio.modMain.uicolor-params.palette";
const char* const kModeNameDefinition = "audio.modMain.uicolor-params.mode-name";

bool fail(const std::string& message) {
    std::fprintf(stderr, "qel_palettegen: %s\n", message.c_str());
    return false;
}

bool failWith(CErrorTrace* error, const std::string& message) {
    if (error != nullptr) {
        printErrorTrace(error);
        freeErrorTrace(error);
    }
    return fail(message);
}

struct CPresetSource {
    std::string name;
    struct CLine {
        std::string color, attribute, value;
        int line = 0;
    };
    std::vector<CLine> lines;
};

struct CPresetsSource {
    std::string defaultName;
    std::string bankName;
    std::vector<CPresetSource> presets;
};

// "default <name>", "bank <name>" ("-" the empty name), "preset <name>" and, below a preset,
// "<colour> <attribute> <value>" lines; "#" starts a comment line.
bool readPresets(const std::string& path, CPresetsSource& out) {
    std::ifstream in(path);
    if (!in) return fail("cannot read " + path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        std::string rest;
        std::getline(words >> std::ws, rest);
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (first == "default") {
            out.defaultName = rest;
        } else if (first == "bank") {
            out.bankName = rest == "-" ? std::string() : rest;
        } else if (first == "preset") {
            if (rest.empty()) return fail(where + "a preset needs a name");
            out.presets.push_back({rest, {}});
        } else {
            if (out.presets.empty()) return fail(where + "a colour line before the first preset");
            std::istringstream parts(rest);
            CPresetSource::CLine entry{first, {}, {}, number};
            std::string extra;
            if (!(parts >> entry.attribute >> entry.value) || (parts >> extra))
                return fail(where + "expected <colour> <attribute> <value>");
            out.presets.back().lines.push_back(entry);
        }
    }
    if (out.defaultName.empty()) return fail(path + ": no \"default\" line");
    if (out.presets.empty()) return fail(path + ": no preset");
    for (const auto& preset : out.presets)
        if (preset.name == out.defaultName) return true;
    return fail(path + ": the default \"" + out.defaultName + "\" names no preset");
}

// The framework's serialised string in a byte buffer.
bool stringBytes(const std::string& text, CByteBuffer& out) {
    CWriteSeqBuffer bytes;
    if (CErrorTrace* error = bytes.writeString(CString(text.c_str()))) return failWith(error, "cannot write a string");
    bytes.getData(out);
    return true;
}

// One registry item: the definition's full name, then the parameter's stored single value.
bool registryItem(const char* definition, int32_t dataType, const CByteBuffer* raw, const std::string& text,
                  CByteBuffer& item) {
    CAudioParamStorage store;
    store.reset(1, dataType, false, false);
    CAudioParamData data;
    double value = 0.0;
    if (dataType == kParamDataRaw)
        value = double(data.addRawCopy(*raw));
    else
        value = double(data.addString(CString(text.c_str())));
    CAudioParamChange change;
    change.group = 0;
    change.count = 1;
    change.isReplacing = true;
    change.dataType = dataType;
    change.values = &value;
    change.data = &data;
    store.applyChange(change);
    CWriteSeqBuffer bytes;
    CErrorTrace* error = bytes.writeString(CString(definition));
    if (error == nullptr) error = store.save(bytes, -1);
    if (error != nullptr) return failWith(error, "cannot write a preset item");
    bytes.getData(item);
    return true;
}

// Writes `content` as one compressed block with `tag`: the form of an application-data item file.
bool writeBlock(const std::string& path, const CByteBuffer& content, uint32_t tag) {
    CWriteSeqBuffer block;
    if (CErrorTrace* error = block.writeCompressedData(content, tag)) return failWith(error, "cannot encode " + path);
    CByteBuffer bytes;
    block.getData(bytes);
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return fail("cannot create " + temporary);
    const bool written = std::fwrite(bytes.data(), 1, size_t(bytes.size()), file) == size_t(bytes.size());
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return fail("cannot write " + path);
    }
    return true;
}

// Every editable colour back to its defaults; every colour computed.
bool applyDefaults(CDynamicPalette& palette) {
    const int32_t emptyData[2] = {CDynamicPalette::kParamDataVersion, 0};
    CByteBuffer data;
    data.setSize(sizeof emptyData);
    std::memcpy(data.data(), emptyData, sizeof emptyData);
    if (CErrorTrace* error = palette.applyParamData(&data)) return failWith(error, "cannot apply the defaults");
    return true;
}

bool buildPreset(CDynamicPalette& palette, const CPresetSource& source, CByteBuffer& paletteData) {
    if (!applyDefaults(palette)) return false;
    for (const auto& line : source.lines) {
        const std::string where = "preset \"" + source.name + "\", line " + std::to_string(line.line) + ": ";
        auto found = palette.colors.find(CString(line.color.c_str()));
        if (found == palette.colors.end()) return fail(where + "no colour " + line.color);
        CDynamicColor* color = found->second;
        const bool known = line.attribute == "tone" || line.attribute == "tone2" || line.attribute == "tone3" ||
                           line.attribute == "brightness" || line.attribute == "contrast" ||
                           line.attribute == "opacity";
        if (!known) return fail(where + "a preset sets only tones, brightness, contrast and opacity");
        if (CErrorTrace* error =
                color->setAttrString(CString(line.attribute.c_str()), CString(line.value.c_str()), true))
            return failWith(error, where + "cannot set " + line.attribute);
    }
    if (CErrorTrace* error = palette.buildParamData(paletteData)) return failWith(error, "cannot write palette data");
    return true;
}

bool run(const std::string& schemePath, const std::string& presetsPath, const std::string& outputDir) {
    CPresetsSource presets;
    if (!readPresets(presetsPath, presets)) return false;

    CObject::registerEvents(&defaultClassMeta());
    static const CClassTableEntry table[] = {
        {"core:object", &createPlainObject, &CObject::registerEvents},
        {"ui:dynamic-color", &CDynamicColor::create, &CDynamicColor::registerEvents},
        {"ui:dynamic-palette", &CDynamicPalette::create, &CDynamicPalette::registerEvents},
        // The palette's UI parameter has no plug-in here to bind to: a plain object holds its place.
        {"ui:ui-param", &createPlainObject, &CObject::registerEvents},
        {"ui:value-list-manual", &createObject<CValueList>, &CValueList::registerEvents},
        {nullptr, nullptr, nullptr},
    };
    if (CErrorTrace* error = registerClassTable(table)) return failWith(error, "cannot register the classes");

    CObject* root = createPlainObject();
    root->setupRoot(new CEventHub());
    CObject* ui = nullptr;
    if (CErrorTrace* error = root->createChild(ui, CString("core:object"), CString("ui"), false))
        return failWith(error, "cannot create \"ui\"");
    if (CErrorTrace* error = ui->loadXMLData(CString(schemePath.c_str()), true))
        return failWith(error, "cannot build the palette of " + schemePath);
    auto* palette = dynamic_cast<CDynamicPalette*>(root->findObject(CString("ui.palette")));
    if (palette == nullptr) return fail(schemePath + " holds no palette \"palette\"");

    bool ok = applyDefaults(*palette);
    CByteBuffer paletteData, cache, name;
    if (ok) ok = palette->buildParamData(paletteData) == nullptr || fail("cannot write palette data");
    if (ok) ok = palette->buildCacheData(cache) || fail("cannot write the cache");
    if (ok) ok = stringBytes(presets.defaultName, name);

    CAudioPresetBank bank;
    bank.name = CString(presets.bankName.c_str());
    for (size_t i = 0; ok && i < presets.presets.size(); ++i) {
        const CPresetSource& source = presets.presets[i];
        CByteBuffer data;
        ok = buildPreset(*palette, source, data);
        if (!ok) break;
        CAudioPreset* preset = bank.addPreset();
        preset->name = CString((std::string(kRegistryId) + ":" + source.name).c_str());
        ok = registryItem(kPaletteDefinition, kParamDataRaw, &data, std::string(),
                          preset->getItem(CString("palette"))) &&
             registryItem(kModeNameDefinition, kParamDataString, nullptr, source.name,
                          preset->getItem(CString("mode-name")));
    }
    CByteBuffer list;
    if (ok) {
        CWriteSeqBuffer record;
        const int32_t one = 1;
        CErrorTrace* error = record.write(&one, 4);
        if (error == nullptr) error = bank.save(record);
        if (error != nullptr) ok = failWith(error, "cannot write the presets");
        record.getData(list);
    }
    const std::string dir = outputDir + "/";
    if (ok) ok = writeBlock(dir + "AppDataLocal_uicolor-palette", paletteData, kAppDataTagData);
    if (ok) ok = writeBlock(dir + "AppDataLocal_ui-palette-cache", cache, kAppDataTagData);
    if (ok) ok = writeBlock(dir + "AppDataLocal_uicolor-name", name, kAppDataTagString);
    if (ok) ok = writeBlock(dir + "AppDataGlobal_uicolor-presets", list, kAppDataTagList);
    if (ok)
        std::printf("qel_palettegen: %d colour names, %d records, %d presets\n", int(palette->colors.size()),
                    int(palette->records.size()), int(presets.presets.size()));
    root->destroy();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scheme, presets, outputDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--scheme")
            scheme = argv[i + 1];
        else if (option == "--presets")
            presets = argv[i + 1];
        else if (option == "--output-dir")
            outputDir = argv[i + 1];
    }
    if (scheme.empty() || presets.empty() || outputDir.empty()) {
        std::fprintf(stderr,
                     "usage: qel_palettegen --scheme <compiled palette> --presets <ColorPresets.txt> "
                     "--output-dir <folder>\n");
        return 1;
    }
    return run(scheme, presets, outputDir) ? 0 : 1;
}
