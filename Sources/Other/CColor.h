// CColor: a colour as a ramp of 256 shades of one base colour (entry 0 darkest, entry 255 the base colour),
// with an opacity factor that drawing applies to everything drawn with it and a counter of rebuilds.
//
// The ramp is either perceptual (buildShadeTable: the base colour's L* scaled along the ramp in CIE
// L*a*b*, a* and b* kept, so dark shades stay coloured) or linear from black (buildLinearTable). Entries
// are R, G, B, A bytes in memory order with A always 255. The table is one 1024-byte pooled block that the
// colour owns, allocated by the first build or read and reused afterwards.
//
// Stored form (776 bytes, little-endian): f64 opacity, then 256 R, 256 G and 256 B bytes; alpha is not
// stored. A colour belongs to one thread or to its owner's lock. A shade build costs 256 Lab conversions.
#pragma once
#include <cstdint>

namespace qel {

class CInputStream;
class COutputStream;
struct CErrorTrace;

class CColor {
public:
    static constexpr int32_t kStoredSize = 776;

    CColor() = default;
    CColor(const CColor& other);
    CColor& operator=(const CColor& other);
    ~CColor();

    void buildShadeTable(int r, int g, int b, double contrast, double opacity, double brightness);
    void buildLinearTable(int r, int g, int b);
    // Every entry (r, g, b, 255); the opacity factor and the rebuild counter stay as they are.
    void fillUniform(int r, int g, int b);
    // The table of a knob's pointer colour from its base colour (0..1 each): the darker entries more
    // saturated, the brightest ones brighter. Counts as a change; the opacity factor becomes 1.
    // Built on the HSV conversions (UI/Controls/CBandColor.cpp, where it is defined).
    void buildKnobPointerTable(double r, double g, double b);

    [[nodiscard]] CErrorTrace* read(CInputStream& stream);
    // The colour must have a table.
    [[nodiscard]] CErrorTrace* write(COutputStream& stream) const;

    // Entry i (0..255) as R, G, B, A bytes; null before the first build or read.
    const uint8_t* entry(int i) const { return table ? table + 4 * i : nullptr; }

    double opacity = 1.0;
    uint8_t* table = nullptr;  // 256 entries of R, G, B, A
    int32_t changeCount = 0;

private:
    void ensureTable();
};

// Fully saturated colour of a hue (clamped to 0..1; 1 is red again), channels 0..1.
void hueToRGB(double rgb[3], double hue);
// sRGB on the 0..255 scale <-> CIE L*a*b* (D65). labToRgb's result is not clamped.
void rgbToLab(const double rgb[3], double lab[3]);
void labToRgb(const double lab[3], double rgb[3]);

}  // namespace qel
