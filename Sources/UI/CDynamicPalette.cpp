// CDynamicPalette: records and their cache, the palette parameter, lookups and the colour list. See
// CDynamicPalette.h.
#include "UI/CDynamicPalette.h"

#include <cstdio>
#include <cstring>

#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassMeta.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CSchemeData.h"
#include "Core/CStringArray.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CListItemText.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

namespace qel {

namespace {

// The name of the item in the app data store that holds the serialized records.
const char* const kCacheItem = "ui-palette-cache";

}  // namespace

// When set, this store replaces the per-user local app data for both cache reads and cache writes.
CAppData* CDynamicPalette::cacheStore = nullptr;

CObject* CDynamicPalette::create() { return createObject<CDynamicPalette>(); }

void CDynamicPalette::registerEvents(CClassMeta* meta) { CObject::registerEvents(meta); }

CDynamicPalette::~CDynamicPalette() {
    // The colour maps hold pointers to child objects that they do not own; only the records are
    // deleted here.
    hoverColors.clear();
    colors.clear();
    freeRecords();
}

void CDynamicPalette::freeRecords() {
    for (auto& [name, record] : records) delete record;
    records.clear();
}

CString CDynamicPalette::formatTone(int32_t tone) {
    // -1 gives empty text. Any other tone gives six lowercase hex digits, so 0x1A2B3C becomes
    // "1a2b3c". This is the form that parseTone reads back.
    if (tone == -1) return CString();
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", (tone >> 16) & 255, (tone >> 8) & 255, tone & 255);
    return CString(text);
}

void CDynamicPalette::logTime(const char* step, uint64_t startNanos) {
    const uint64_t now = platform::monotonicNanos();
    const double seconds = double(now - startNanos) * 1e-9;
    // The log shows both the time of this phase and the time since the module started.
    const double sinceStart = double(now - getModuleStartNanos()) * 1e-9;
    const CString name = getFullName().narrowed();
    if (name.isEmpty())
        writeLogLinef("Dynamic palette init time %s: %.4f s @ %.4f s", step, seconds, sinceStart);
    else
        writeLogLinef("Dynamic palette init time %s: %.4f s @ %.4f s // %s", step, seconds, sinceStart, name.narrowText());
}

// --- Phases ---

CErrorTrace* CDynamicPalette::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const uint64_t started = platform::monotonicNanos();
    isCacheDirty = false;
    isApplyingParam = false;
    // Records loaded here are handed out again by getColorData to colours that ask with the same
    // name, step count and hoverability.
    if (CErrorTrace* error = readCache()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The index is checked against the registrations on every getPaletteParam call.
    paletteParamIndex = registerUIParam(CString(".ui-param-palette"), true);
    logTime("1", started);
    // The grey fallback returned by findColor for unknown names and for colours without a step.
    defaultColor.buildShadeTable(69, 69, 69, 0.5, 1.0, 0.0);
    return nullptr;
}

CErrorTrace* CDynamicPalette::initChilds() {
    if (CErrorTrace* error = CObject::initChilds()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const uint64_t started = platform::monotonicNanos();
    // The saved parameter is applied after the child colours have registered themselves, so
    // entries can be matched to colours by name.
    if (CErrorTrace* error = applyParam()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = buildColorList()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    logTime("2", started);
    return nullptr;
}

void CDynamicPalette::detach() {
    // The cache is written only when something marked it dirty since it was last read or written.
    writeCache();
    CObject::detach();
}

// --- Records and colours ---

CDynamicColorData* CDynamicPalette::getColorData(const CString& name, int32_t steps, bool hoverable) {
    // operator[] inserts a null entry for a new name. A record whose shape differs is replaced,
    // which throws away its cached tables. In readCacheData a duplicate name ends up keeping its
    // last stored record.
    CDynamicColorData*& record = records[name];
    if (record == nullptr || record->stepCount != steps || (record->hoverColor != nullptr) != hoverable) {
        delete record;
        record = new CDynamicColorData(steps, hoverable);
    }
    return record;
}

void CDynamicPalette::registerColor(CDynamicColor* color, const CString& name, const CString& hoverName) {
    // A later colour with the same name replaces the earlier one in the lookup.
    colors[name] = color;
    if (!hoverName.isEmpty()) hoverColors[hoverName] = color;
}

CErrorTrace* CDynamicPalette::onColorChanged() {
    // The cache is marked dirty every time. While a parameter is being applied, or before the
    // palette is built, no parameter write or event happens here; applyParamData fires its own
    // event when it finishes.
    isCacheDirty = true;
    if (isApplyingParam || !isBuilt()) return nullptr;
    if (CErrorTrace* error = writeParam()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(fireEvent(CString("dynamic-palette-updated"), false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CColor* CDynamicPalette::findColor(const CString& name, double position) {
    CColor* color = nullptr;
    // Plain colour names are tried before hover names. An unknown name is logged and answered with
    // the grey default.
    if (auto it = colors.find(name); it != colors.end()) color = it->second->getColorAt(position);
    else if (auto hover = hoverColors.find(name); hover != hoverColors.end()) color = hover->second->getHoverColorAt(position);
    else {
        const CString narrowName = name.narrowed();
        const CString fullName = getFullName().narrowed();
        if (fullName.isEmpty()) writeLogLinef("Color not found: '%s'", narrowName.narrowText());
        else writeLogLinef("Color not found: '%s' // %s", narrowName.narrowText(), fullName.narrowText());
        return &defaultColor;
    }
    if (color == nullptr) return &defaultColor;
    // A step whose table was never built, for example on a colour never activated, is filled with
    // a uniform grey.
    if (color->table == nullptr) color->fillUniform(64, 64, 64);
    return color;
}

// --- The palette parameter ---

CUIParam* CDynamicPalette::getPaletteParam() {
    // Errors from the activity check are only logged. The parameter is returned only when every
    // registered parameter is active.
    if (paletteParamIndex < 0 || paletteParamIndex >= static_cast<int32_t>(getRegistrations().size())) return nullptr;
    logAndFree(checkUIParamActivity());
    if (!isAllActive) return nullptr;
    return getRegistrations()[static_cast<size_t>(paletteParamIndex)].param;
}

CErrorTrace* CDynamicPalette::applyParam() {
    CUIParam* param = getPaletteParam();
    if (param == nullptr) return nullptr;
    return passErrorContext(applyParamData(param->getDataItem(0, 0)), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// The data is an i32 version, then entries of a name, three doubles (brightness, contrast,
// opacity) and three tones, ended by an empty name. With another version the entries are ignored,
// but colours still get their defaults and are activated.
CErrorTrace* CDynamicPalette::applyParamData(const CByteBuffer* data) {
    if (data == nullptr || data->size() == 0) return nullptr;
    isApplyingParam = true;
    // This clears isApplyingParam on every exit, including the early returns from QEL_TRY.
    struct CClearOnExit {
        bool& flag;
        ~CClearOnExit() { flag = false; }
    } clearOnExit{isApplyingParam};
    // Colours are deactivated so the attribute writes below only store values; each colour is then
    // recomputed once, at the end.
    for (auto& [name, color] : colors) {
        color->isActivated = false;
        color->isSetFromParam = false;
    }

    CMemoryReader reader(data->data(), data->size());
    auto readEntries = [&]() -> CErrorTrace* {
        int32_t version = 0;
        QEL_TRY(reader.read(&version, 4));
        if (version != kParamDataVersion) return nullptr;
        for (;;) {
            CString name;
            QEL_TRY(reader.readString(name));
            if (name.isEmpty()) return nullptr;
            double values[3];
            int32_t tones[3];
            QEL_TRY(reader.read(values, sizeof values));
            QEL_TRY(reader.read(tones, sizeof tones));
            auto it = colors.find(name);
            // An entry for an unknown colour is skipped after its values were consumed. Only
            // editable fields are applied, and only the first tone.
            if (it == colors.end()) continue;
            CDynamicColor* color = it->second;
            color->isSetFromParam = true;
            if (color->isBrightnessEditable) QEL_TRY(color->setAttrDouble(CString("brightness"), values[0], true));
            if (color->isContrastEditable) QEL_TRY(color->setAttrDouble(CString("contrast"), values[1], true));
            if (color->isOpacityEditable) QEL_TRY(color->setAttrDouble(CString("opacity"), values[2], true));
            if (color->isToneEditable) QEL_TRY(color->setAttrString(CString("tone"), formatTone(tones[0]), true));
        }
    };
    // Damaged data must not keep the editor from opening: what was read applies, the rest is default.
    logAndFree(readEntries());

    // Editable colours without a saved entry take either their own defaults or the current
    // attributes of the colour named in copy-default-from.
    for (auto& entry : colors) {
        CDynamicColor* const color = entry.second;
        if (color->isSetFromParam || !color->isEditable()) continue;
        CDynamicColor* source = nullptr;
        if (!color->copyDefaultFrom.isEmpty()) {
            auto it = colors.find(color->copyDefaultFrom);
            if (it != colors.end()) source = it->second;
        }
        auto setDouble = [&](const char* attr, double own) {
            return color->setAttrDouble(CString(attr), source != nullptr ? source->getAttrDouble(attr) : own, true);
        };
        if (color->isBrightnessEditable) QEL_TRY(setDouble("brightness", color->defaultBrightness));
        if (color->isContrastEditable) QEL_TRY(setDouble("contrast", color->defaultContrast));
        if (color->isOpacityEditable) QEL_TRY(setDouble("opacity", color->defaultOpacity));
        if (color->isToneEditable)
            QEL_TRY(color->setAttrString(CString("tone"),
                                         source != nullptr ? source->getAttrString("tone") : formatTone(color->defaultTone),
                                         true));
    }
    for (auto& [name, color] : colors) {
        // Each activated colour is recomputed. A colour that changed calls onColorChanged, which
        // only marks the cache dirty while the parameter is being applied.
        color->isActivated = true;
        QEL_TRY(color->updateColor());
    }
    // The flag is cleared before the event, so changes made by event handlers write the parameter
    // and fire their own events as usual.
    isApplyingParam = false;
    return passErrorContext(fireEvent(CString("dynamic-palette-updated"), false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CDynamicPalette::buildParamData(CByteBuffer& out) {
    CWriteSeqBuffer buffer;
    const int32_t version = kParamDataVersion;
    QEL_TRY(buffer.write(&version, 4));
    for (auto& [name, color] : colors) {
        // Only editable colours are written. All three tones are stored, although applyParamData
        // applies only the first.
        if (!color->isEditable()) continue;
        QEL_TRY(buffer.writeString(name));
        const double values[3] = {color->getAttrDouble("brightness"), color->getAttrDouble("contrast"),
                                  color->getAttrDouble("opacity")};
        const int32_t tones[3] = {CDynamicColor::parseTone(color->getAttrString("tone")),
                                  CDynamicColor::parseTone(color->getAttrString("tone2")),
                                  CDynamicColor::parseTone(color->getAttrString("tone3"))};
        QEL_TRY(buffer.write(values, sizeof values));
        QEL_TRY(buffer.write(tones, sizeof tones));
    }
    QEL_TRY(buffer.writeString(CString()));
    buffer.getData(out);
    return nullptr;
}

CErrorTrace* CDynamicPalette::writeParam() {
    CUIParam* param = getPaletteParam();
    if (param == nullptr) return nullptr;
    CByteBuffer bytes;
    QEL_TRY(buildParamData(bytes));
    // The whole palette state lives in data item (0, 0), replaced inside one change.
    param->beginChange(true, -1, nullptr, false);
    param->setDataItem(0, 0, bytes);
    param->endChange(false);
    return nullptr;
}

CErrorTrace* CDynamicPalette::handleUIParamChange(const CUIParamUpdateInfo& info) {
    if (!isBuilt()) return nullptr;
    // The palette parameter is re-applied only when its own index changed. The event fires for a
    // change of any registered parameter once the palette is built.
    if (info.index == paletteParamIndex) QEL_TRY(applyParam());
    return passErrorContext(fireEvent(CString("palette-updated-from-param"), false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

// --- The cache ---

CErrorTrace* CDynamicPalette::readCache() {
    CAppData* store = cacheStore != nullptr ? cacheStore : getAppDataLocal();
    if (store == nullptr) return nullptr;
    CByteBuffer bytes;
    // The result of readItem is not checked. When nothing is read the buffer stays empty, and
    // readCacheData then loads nothing.
    store->readItem(CString(kCacheItem), bytes, kAppDataTagData, false);
    readCacheData(bytes);
    return nullptr;
}

// The cache is an i32 version, an i32 record count, then each record's name and stored form.
// Another version is ignored without an error.
void CDynamicPalette::readCacheData(const CByteBuffer& bytes) {
    if (bytes.size() == 0) return;
    CMemoryReader reader(bytes.data(), bytes.size());
    auto readRecords = [&]() -> CErrorTrace* {
        int32_t version = 0;
        QEL_TRY(reader.read(&version, 4));
        if (version != kCacheVersion) {
            isCacheDirty = false;
            return nullptr;
        }
        int32_t count = 0;
        QEL_TRY(reader.read(&count, 4));
        if (count < 0)
            return QEL_FAIL(CString("@qelstr_CDynamicPalette_readCache_BadCount Invalid colour record count %1."),
                            CString(count));
        for (int32_t i = 0; i < count; ++i) {
            CString name;
            QEL_TRY(reader.readString(name));
            QEL_TRY(getColorData(name, 0, false)->read(reader));
        }
        return nullptr;
    };
    // Damaged data drops every record and marks the cache dirty, so the next detach rewrites it.
    if (CErrorTrace* damaged = readRecords()) {
        logAndFree(damaged);
        freeRecords();
        isCacheDirty = true;
    }
}

bool CDynamicPalette::buildCacheData(CByteBuffer& out) {
    CWriteSeqBuffer buffer;
    const int32_t head[2] = {kCacheVersion, static_cast<int32_t>(records.size())};
    // A single record that fails to write, for example a step without a table, cancels the whole
    // cache write.
    buffer.put(head, sizeof head);
    for (auto& [name, record] : records) {
        CErrorTrace* error = buffer.writeString(name);
        if (error == nullptr) error = record->write(buffer);
        if (error != nullptr) {
            logAndFree(error);
            return false;
        }
    }
    buffer.getData(out);
    return true;
}

void CDynamicPalette::writeCache() {
    if (!isCacheDirty) return;
    // The flag is cleared before building, so a failed build is not retried until another change
    // marks the cache dirty again.
    isCacheDirty = false;
    CAppData* store = cacheStore != nullptr ? cacheStore : getAppDataLocal();
    CByteBuffer bytes;
    if (store == nullptr || !buildCacheData(bytes)) return;
    store->writeItem(CString(kCacheItem), bytes, this, kAppDataTagData);
}

// --- The colour editor's list ---

CErrorTrace* CDynamicPalette::buildColorList() {
    CValueList* list = nullptr;
    // The colour list is required and must be found.
    QEL_TRY(findObjectByAttr(list, CString("color-list"), true));
    CStringArray items;
    for (int32_t i = 0; i < childCount; ++i) {
        CObject* child = children[i];
        auto* color = dynamic_cast<CDynamicColor*>(child);
        if (color != nullptr && color->isEditable()) {
            // A colour named "Text" with the title "Text colour" gives "[IMG=is.button#Color:Text]
            // Text colour;Text". Colours that are not editable are left out.
            CString item("[IMG=is.button#Color:", color->colorName);
            item.append(CString("] "));
            item.append(color->getAttrString("title"));
            item.append(CString(";"));
            item.append(color->colorName);
            items.add(item);
        } else if (color == nullptr && child->tag == "core:object" && !child->getAttrString("title").isEmpty()) {
            CString item("[IMG=is.button#Color:Invisible] [B]");
            item.append(child->getAttrString("title"));
            item.append(CString("[/B][IMG=is.button#IconCMD:Invisible]"));
            items.add(setListItemActive(item, false));  // group titles cannot be chosen
        }
    }
    return QEL_PASS(list->setValues(items));
}

}  // namespace qel
