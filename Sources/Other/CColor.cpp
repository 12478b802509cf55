// Shade tables, colour-space conversions and the stored form of colours.
#include "Other/CColor.h"

#include <cmath>
#include <cstring>

#include "Core/CErrorTrace.h"
#include "Core/CPoolAllocator.h"
#include "Core/CStream.h"

namespace qel {

namespace {

constexpr size_t kTableBytes = 1024;

double labF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
double labFInverse(double f) {
    const double f3 = f * f * f;
    return f3 > 0.008856 ? f3 : (f - 16.0 / 116.0) / 7.787;
}
double toLinear(double c) {
    const double v = c / 255.0;
    return v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92;
}
double toCompanded(double c) { return (c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c) * 255.0; }

uint8_t channelByte(double channel) {
    double v = channel / 255.0;
    if (!(v > 0.0)) v = 0.0;  // also NaN
    if (v > 1.0) v = 1.0;
    return uint8_t(std::floor(v * 255.0 + 0.5));
}

}  // namespace

void rgbToLab(const double rgb[3], double lab[3]) {
    const double r = toLinear(rgb[0]), g = toLinear(rgb[1]), b = toLinear(rgb[2]);
    const double x = 41.24 * r + 35.76 * g + 18.05 * b;
    const double y = 21.26 * r + 71.52 * g + 7.22 * b;
    const double z = 1.93 * r + 11.92 * g + 95.05 * b;
    const double fx = labF(x / 95.047), fy = labF(y / 100.0), fz = labF(z / 108.883);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

void labToRgb(const double lab[3], double rgb[3]) {
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0;
    const double fz = fy - lab[2] / 200.0;
    const double x = 0.95047 * labFInverse(fx), y = labFInverse(fy), z = 1.08883 * labFInverse(fz);
    rgb[0] = toCompanded(3.2406 * x - 1.5372 * y - 0.4986 * z);
    rgb[1] = toCompanded(-0.9689 * x + 1.8758 * y + 0.0415 * z);
    rgb[2] = toCompanded(0.0557 * x - 0.2040 * y + 1.0570 * z);
}

void hueToRGB(double rgb[3], double hue) {
    if (!(hue > 0.0)) hue = 0.0;
    if (hue > 1.0) hue = 1.0;
    const double x = 6.0 * hue;
    const double fl = std::floor(x);
    const int k = int(fl) % 6;
    const double f = x - fl;
    static const int kRamp[6][3] = {{1, 2, 0}, {3, 1, 0}, {0, 1, 2}, {0, 3, 1}, {2, 0, 1}, {1, 0, 3}};
    // 0: zero, 1: one, 2: f, 3: 1 - f
    for (int c = 0; c < 3; ++c) {
        const int m = kRamp[k][c];
        rgb[c] = m == 0 ? 0.0 : m == 1 ? 1.0 : m == 2 ? f : 1.0 - f;
    }
}

CColor::CColor(const CColor& other) : opacity(other.opacity), changeCount(other.changeCount) {
    if (other.table) {
        ensureTable();
        std::memcpy(table, other.table, kTableBytes);
    }
}

CColor& CColor::operator=(const CColor& other) {
    if (this != &other) {
        opacity = other.opacity;
        changeCount = other.changeCount;
        if (other.table) {
            ensureTable();
            std::memcpy(table, other.table, kTableBytes);
        } else if (table) {
            poolFree(table);
            table = nullptr;
        }
    }
    return *this;
}

CColor::~CColor() {
    if (table) poolFree(table);
}

void CColor::ensureTable() {
    if (!table) table = static_cast<uint8_t*>(poolAllocate(kTableBytes));
}

void CColor::buildShadeTable(int r, int g, int b, double contrast, double newOpacity, double brightness) {
    ++changeCount;
    ensureTable();
    opacity = newOpacity;
    const double e = (2.0 - 2.0 * contrast) * (2.0 - 2.0 * contrast);
    const double base[3] = {double(r), double(g), double(b)};
    double lab[3];
    rgbToLab(base, lab);
    const double lightness = lab[0] + brightness;
    for (int i = 0; i < 256; ++i) {
        const double t = double(i < 8 ? 8 : i) / 255.0;
        const double shade[3] = {std::pow(t, e) * lightness, lab[1], lab[2]};
        double rgb[3];
        labToRgb(shade, rgb);
        uint8_t* p = table + 4 * i;
        for (int c = 0; c < 3; ++c) p[c] = channelByte(rgb[c]);
        p[3] = 255;
    }
}

void CColor::fillUniform(int r, int g, int b) {
    ensureTable();
    for (int i = 0; i < 256; ++i) {
        uint8_t* p = table + 4 * i;
        p[0] = uint8_t(r);
        p[1] = uint8_t(g);
        p[2] = uint8_t(b);
        p[3] = 255;
    }
}

void CColor::buildLinearTable(int r, int g, int b) {
    ++changeCount;
    ensureTable();
    opacity = 1.0;
    const int base[3] = {r, g, b};
    for (int i = 0; i < 256; ++i) {
        uint8_t* p = table + 4 * i;
        for (int c = 0; c < 3; ++c) {
            const double v = double(i) / 255.0 * base[c];
            p[c] = uint8_t(v >= 0.0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5));
        }
        p[3] = 255;
    }
}

CErrorTrace* CColor::read(CInputStream& stream) {
    if (CErrorTrace* err = stream.read(&opacity, 8)) return QEL_PASS(err);
    uint8_t planes[768];
    if (CErrorTrace* err = stream.read(planes, 768)) return QEL_PASS(err);
    ensureTable();
    for (int i = 0; i < 256; ++i) {
        uint8_t* p = table + 4 * i;
        p[0] = planes[i];
        p[1] = planes[256 + i];
        p[2] = planes[512 + i];
        p[3] = 255;
    }
    return nullptr;
}

CErrorTrace* CColor::write(COutputStream& stream) const {
    uint8_t planes[768] = {};
    if (table) {
        for (int i = 0; i < 256; ++i) {
            planes[i] = table[4 * i];
            planes[256 + i] = table[4 * i + 1];
            planes[512 + i] = table[4 * i + 2];
        }
    }
    if (CErrorTrace* err = stream.write(&opacity, 8)) return QEL_PASS(err);
    if (CErrorTrace* err = stream.write(planes, 768)) return QEL_PASS(err);
    return nullptr;
}

}  // namespace qel
