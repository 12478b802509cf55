// CDynamicPalette ("ui:dynamic-palette", the editor's "ui.palette"): owner and directory of the editor's
// dynamic colours. It owns one CDynamicColorData record per colour name and keeps them all in the per-user
// cache item "ui-palette-cache", so an editor that opens with unchanged colours builds no shade table; it
// binds the UI parameter ".ui-param-palette", whose raw data holds the user's palette, applies that data to
// its colours and writes every colour change back into it; it answers colour lookups (findColor, the only
// way views obtain colours, never null) and fills the colour editor's value list.
//
// Life: init reads the cache and registers the parameter; the colours' init take their records; initChilds
// applies the parameter (every colour computed once) and fills the list; from then on ("built") colour
// changes write the parameter and fire "dynamic-palette-updated", parameter changes re-apply the data and
// fire "palette-updated-from-param"; detach writes the cache when records changed.
//
// Palette data (raw item of the parameter, little-endian): i32 version 1; entries of name (framework
// string), f64 brightness, contrast, opacity, i32 tone, tone2, tone3; an empty name ends the list.
// Cache (tag "adat"): i32 version 2, i32 count, then count times a name and a record.
//
// UI thread only; no locks.
#pragma once
#include <cstdint>
#include <map>

#include "Core/CObject.h"
#include "Other/CColor.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CAppData;
class CByteBuffer;
class CDynamicColor;
class CDynamicColorData;

struct CPaletteNameOrder {
    bool operator()(const CString& a, const CString& b) const { return a.compare(b) < 0; }
};

class CDynamicPalette : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr int32_t kParamDataVersion = 1;
    static constexpr int32_t kCacheVersion = 2;

    CDynamicPalette() = default;
    ~CDynamicPalette() override;

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void detach() override;
    [[nodiscard]] CErrorTrace* handleUIParamChange(const CUIParamUpdateInfo& info) override;

    // The record of a name with that shape; a missing record or one of another shape is replaced. Never null.
    CDynamicColorData* getColorData(const CString& name, int32_t steps, bool hoverable);
    // Both names lead to the colour from now on (a later registration of a name replaces the earlier).
    void registerColor(CDynamicColor* color, const CString& name, const CString& hoverName);
    // A colour's tables changed: the cache is dirty; once built and outside an application of the
    // parameter, the palette is written into the parameter and "dynamic-palette-updated" fired.
    [[nodiscard]] CErrorTrace* onColorChanged();
    // The colour of a name (or hover name) at a gradient position; for an unknown name the logged default
    // grey. Never null.
    virtual CColor* findColor(const CString& name, double position);

    // --- Internal steps, public for the colour editor and tests ---
    [[nodiscard]] CErrorTrace* applyParam();
    // Applies palette data to every colour (no data: nothing). Damaged data is logged: the entries before
    // the damage apply, every other editable colour takes its defaults, and all colours are computed.
    [[nodiscard]] CErrorTrace* applyParamData(const CByteBuffer* data);
    [[nodiscard]] CErrorTrace* writeParam();
    [[nodiscard]] CErrorTrace* buildParamData(CByteBuffer& out);
    [[nodiscard]] CErrorTrace* readCache();
    // Reads cache bytes into the records. A damaged cache counts as none: its records are dropped, the
    // failure is logged, and the cache is marked dirty so that tear-down writes a sound one.
    void readCacheData(const CByteBuffer& bytes);
    void writeCache();
    // The cache bytes; false (logged) when a record cannot be written, so no cache with a wrong count is kept.
    bool buildCacheData(CByteBuffer& out);
    [[nodiscard]] CErrorTrace* buildColorList();
    bool isBuilt() const { return initState >= 4; }

    // Six lower-case hexadecimal digits; -1 gives the empty text.
    static CString formatTone(int32_t tone);
    // The store of the cache; null means the product's local store (tests put their own here).
    static CAppData* cacheStore;

    std::map<CString, CDynamicColorData*, CPaletteNameOrder> records;
    std::map<CString, CDynamicColor*, CPaletteNameOrder> colors;
    std::map<CString, CDynamicColor*, CPaletteNameOrder> hoverColors;
    CColor defaultColor;
    bool isCacheDirty = false;
    int32_t paletteParamIndex = -1;
    bool isApplyingParam = false;

private:
    CUIParam* getPaletteParam();
    void logTime(const char* step, uint64_t startNanos);
    void freeRecords();
};

}  // namespace qel
