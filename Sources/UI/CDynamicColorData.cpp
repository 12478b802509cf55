// CDynamicColorData: the record of one dynamic colour, its table rebuild and its stored form.
#include "UI/CDynamicColorData.h"

#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CStream.h"

namespace qel {

namespace {

bool sameValue(double stored, double value) {
    // The tolerance is about one machine epsilon times the sum of both magnitudes. Values that
    // differ only in their last bits count as equal, and 0 equals 0.
    return std::fabs(stored - value) <= 2.220446049250313e-16 * (std::fabs(value) + std::fabs(stored));
}

// Half away from zero, then truncated to an integer.
int32_t roundChannel(double x) {
    // For example, 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int32_t>(x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x));
}

}  // namespace

void splitTone(int32_t tone, int32_t rgb[3]) {
    // The tone -1 has every bit set, so all three channels come out as 255.
    rgb[0] = (tone >> 16) & 255;
    rgb[1] = (tone >> 8) & 255;
    rgb[2] = tone & 255;
}

CDynamicColorData::CDynamicColorData(int32_t n, bool hoverable) {
    // setColorCount leaves every slot null, and each slot then gets an empty CColor. No shade
    // table exists until update runs; the hover colour is the same.
    setColorCount(n);
    for (int32_t i = 0; i < stepCount; ++i) {
        delete steps[i];
        steps[i] = new CColor();
    }
    if (hoverable) hoverColor = new CColor();
}

CDynamicColorData::~CDynamicColorData() {
    delete hoverColor;
    // Shrinking to zero deletes every step colour.
    setColorCount(0);
}

void CDynamicColorData::setColorCount(int32_t n) {
    // A negative count is treated as zero. Shrinking deletes from the last slot down; growing adds
    // null slots and keeps the existing colours.
    if (n < 0) n = 0;
    while (stepCount > n) {
        delete steps[stepCount - 1];
        --stepCount;
    }
    if (n > stepCount) {
        steps.growToHold(n);
        for (int32_t i = stepCount; i < n; ++i) steps[i] = nullptr;
        stepCount = n;
    }
}

bool CDynamicColorData::update(int32_t newTone, int32_t newTone2, int32_t newTone3, double newBrightness,
                               double newContrast, double newOpacity, double newHoverBrightness) {
    // The parameters start at -1, so the first update with real values rebuilds. Any single change
    // rebuilds every step and the hover colour.
    if (sameValue(brightness, newBrightness) && sameValue(contrast, newContrast) &&
        sameValue(hoverBrightness, newHoverBrightness) && sameValue(opacity, newOpacity) && tone == newTone &&
        tone2 == newTone2 && tone3 == newTone3)
        return false;
    brightness = newBrightness;
    contrast = newContrast;
    hoverBrightness = newHoverBrightness;
    opacity = newOpacity;
    tone = newTone;
    tone2 = newTone2;
    tone3 = newTone3;

    int32_t c1[3], c2[3], c3[3];
    splitTone(tone, c1);
    splitTone(tone2, c2);
    splitTone(tone3, c3);
    auto colorAt = [this](int32_t i) {
        // Slots left null, for example by setColorCount growing the array, get a colour here on
        // first use.
        if (steps[i] == nullptr) steps[i] = new CColor();
        return steps[i];
    };
    if (stepCount < 2) {
        // A single step uses only the first tone.
        if (stepCount == 1) colorAt(0)->buildShadeTable(c1[0], c1[1], c1[2], contrast, opacity, brightness);
    } else {
        // Without tone3, the steps run linearly from tone to tone2. With tone3, the first half
        // runs tone to tone2 and the second half runs tone2 to tone3. For example, 3 steps give v
        // = 0, 0.5 and 1. At v = 0.5 the second branch applies with v - 0.5 = 0, so that step is
        // exactly tone2. When tone2 is -1, it is white, so the gradient runs toward white.
        const double t = 1.0 / (stepCount - 1);
        for (int32_t i = 0; i < stepCount; ++i) {
            const double v = i * t;
            int32_t rgb[3];
            for (int k = 0; k < 3; ++k) {
                if (tone3 == -1) rgb[k] = roundChannel(c1[k] + (c2[k] - c1[k]) * v);
                else if (v < 0.5) rgb[k] = roundChannel(c1[k] + (c2[k] - c1[k]) * 2.0 * v);
                else rgb[k] = roundChannel(c2[k] + (c3[k] - c2[k]) * 2.0 * (v - 0.5));
            }
            colorAt(i)->buildShadeTable(rgb[0], rgb[1], rgb[2], contrast, opacity, brightness);
        }
    }
    if (hoverColor != nullptr)
        hoverColor->buildShadeTable(c1[0], c1[1], c1[2], contrast, opacity, brightness + hoverBrightness);
    return true;
}

CErrorTrace* CDynamicColorData::write(COutputStream& stream) const {
    const double doubles[4] = {brightness, contrast, hoverBrightness, opacity};
    const int32_t ints[4] = {tone, tone2, tone3, stepCount};
    // The order here must match read exactly: four doubles, four ints, the steps, a flag byte,
    // then the hover colour.
    QEL_TRY(stream.write(doubles, sizeof doubles));
    QEL_TRY(stream.write(ints, sizeof ints));
    for (int32_t i = 0; i < stepCount; ++i) {
        // A step that was never built fails the write. Bytes already written stay in the stream,
        // so the caller must drop the whole output on failure.
        if (steps[i] == nullptr || steps[i]->table == nullptr)
            return QEL_FAIL(CString("@qelstr_CDynamicColorData_write_NoTable Colour step %1 has no table."), CString(i));
        QEL_TRY(steps[i]->write(stream));
    }
    const uint8_t flag = hoverColor != nullptr ? 1 : 0;
    QEL_TRY(stream.write(&flag, 1));
    if (hoverColor != nullptr) {
        if (hoverColor->table == nullptr)
            return QEL_FAIL(CString("@qelstr_CDynamicColorData_write_NoHoverTable The hover colour has no table."));
        QEL_TRY(hoverColor->write(stream));
    }
    return nullptr;
}

CErrorTrace* CDynamicColorData::read(CInputStream& stream) {
    QEL_TRY(stream.read(&brightness, 8));
    QEL_TRY(stream.read(&contrast, 8));
    QEL_TRY(stream.read(&hoverBrightness, 8));
    QEL_TRY(stream.read(&opacity, 8));
    QEL_TRY(stream.read(&tone, 4));
    QEL_TRY(stream.read(&tone2, 4));
    QEL_TRY(stream.read(&tone3, 4));
    int32_t n = 0;
    QEL_TRY(stream.read(&n, 4));
    if (n < 0)
        return QEL_FAIL(CString("@qelstr_CDynamicColorData_read_BadStepCount Invalid colour step count %1."), CString(n));
    // The bytes still available must cover n colours plus the flag byte before anything is
    // allocated, so a damaged huge count fails here. The product is taken in 64 bits; for example,
    // n = 2 needs 1553 bytes.
    QEL_TRY(stream.expectRemaining(int64_t{CColor::kStoredSize} * n + 1));
    setColorCount(n);
    for (int32_t i = 0; i < n; ++i) {
        auto* color = new CColor();
        // Each slot gets a fresh colour before reading. If a read fails, that partly read colour
        // stays in the slot.
        delete steps[i];
        steps[i] = color;
        QEL_TRY(color->read(stream));
    }
    uint8_t flag = 0;
    QEL_TRY(stream.read(&flag, 1));
    // The old hover colour is always dropped, so the record's hoverability follows the stored
    // flag.
    delete hoverColor;
    hoverColor = nullptr;
    if (flag != 0) {
        hoverColor = new CColor();
        QEL_TRY(hoverColor->read(stream));
    }
    return nullptr;
}

}  // namespace qel
