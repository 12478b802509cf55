// Image layers: stored form with the colour slot, set-up, and the display copies made per scale.
#include "Other/CImageLayer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Core/CErrorTrace.h"
#include "Core/CPoolAllocator.h"
#include "Core/CStream.h"
#include "Other/CImageResampler.h"
#include "Platform/CUnfairLock.h"

namespace qel {

namespace {

// Guards every layer's copy list and the idle resampler list.
platform::CUnfairLock gCopyLock;
CImageResampler* gIdleResamplers = nullptr;

// Largest raw buffer a copy may take; anything larger is coded as an empty copy.
constexpr int64_t kMaxCopyBytes = int64_t(1) << 28;

// A double as an int32 when it is finite and in range, else 0: geometry from untrusted scales and offsets
// must never reach an undefined conversion.
int32_t toInt32(double v) {
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return 0;
    return int32_t(v);
}

CImageResampler* takeResampler() {
    gCopyLock.lock();
    CImageResampler* r = gIdleResamplers;
    if (r != nullptr) {
        gIdleResamplers = r->next;
        gCopyLock.unlock();
        r->next = nullptr;
        return r;
    }
    gCopyLock.unlock();
    return new (poolAllocate(sizeof(CImageResampler))) CImageResampler();
}

// Searches the copy list for a scale; the caller holds the copy lock.
CImageLayer* findCopy(const CImageLayer& layer, double scale) {
    for (int32_t i = 0; i < layer.scaledCopyCount; ++i)
        if (layer.scaledCopies[i]->scale == scale) return layer.scaledCopies[i];
    return nullptr;
}

}  // namespace

void* CImageLayer::operator new(size_t size) { return poolAllocate(size); }
void CImageLayer::operator delete(void* block) noexcept { poolFree(block); }

int32_t deriveShadeIndex(const uint8_t* raw, int32_t width, int32_t height, int32_t bytesPerPixel) {
    if (bytesPerPixel == 4) {
        if (width < 2 || height < 2 || raw == nullptr) return 255;
        const int32_t lastX = width - 1 < 6 ? width - 1 : 6, lastY = height - 1 < 6 ? height - 1 : 6;
        int64_t sum = 0, count = 0;
        for (int32_t y = 1; y <= lastY; ++y)
            for (int32_t x = 1; x <= lastX; ++x, ++count) sum += raw[(int64_t(y) * width + x) * 4];
        return int32_t((2 * sum + count) / (2 * count));
    }
    if (width <= 0 || height <= 0 || raw == nullptr) return 255;
    return raw[0];
}

CErrorTrace* CImageLayer::read(CInputStream& stream) {
    int16_t slot;
    if (CErrorTrace* err = stream.read(&slot, 2)) return QEL_PASS(err);
    colorSlot = slot;
    if (CErrorTrace* err = CImageLayerData::read(stream)) return QEL_PASS(err);
    if (!(scale > 0.0 && std::isfinite(scale) && std::isfinite(invScale))) {
        CErrorTrace* err = addErrorContext(
            nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
            CString("@qelstr_CImageLayer_read_InvalidScale Invalid design scale of image layer."));
        discardPixels();
        return err;
    }
    return nullptr;
}

CErrorTrace* CImageLayer::write(COutputStream& stream) const {
    const int16_t slot = int16_t(uint16_t(uint32_t(colorSlot) & 0xFFFF));
    if (CErrorTrace* err = stream.write(&slot, 2)) return QEL_PASS(err);
    if (CErrorTrace* err = CImageLayerData::write(stream)) return QEL_PASS(err);
    return nullptr;
}

void CImageLayer::setup(int32_t colorSlotArg, int32_t widthArg, int32_t heightArg, int32_t offsetXArg,
                        int32_t offsetYArg, double scaleArg, double advanceArg, int32_t extraWidthArg,
                        int32_t extraHeightArg, uint32_t alignFlagsArg, int32_t channelsArg,
                        int32_t shadeIndexArg, const uint8_t* raw, int32_t bitsPerPixel) {
    colorSlot = colorSlotArg;
    width = widthArg;
    height = heightArg;
    offsetX = offsetXArg;
    offsetY = offsetYArg;
    scale = scaleArg;
    invScale = 1.0 / scaleArg;
    advance = advanceArg;
    extraWidth = extraWidthArg;
    extraHeight = extraHeightArg;
    alignFlags = alignFlagsArg;
    channels = channelsArg;
    isCoded = 0;
    shadeIndex = shadeIndexArg >= 0 ? shadeIndexArg
                                    : deriveShadeIndex(raw, widthArg, heightArg, bitsPerPixel == 32 ? 4 : 1);
}

CScaledGeometry CImageLayer::getScaledGeometry(double s) const {
    CScaledGeometry g;
    if (s == scale) {
        g.width = width;
        g.height = height;
        g.offsetX = offsetX;
        g.offsetY = offsetY;
        return g;
    }
    const double x = s * invScale;
    if (!(x > 0.0) || !std::isfinite(x)) return g;
    g.step = 1.0 / x;
    const double ox = std::floor(offsetX * x), oy = std::floor(offsetY * x);
    const double fx = ox * g.step - offsetX, fy = oy * g.step - offsetY;
    const double w = std::ceil(std::trunc((width - fx) * 128.0 * x) / 128.0);
    const double h = std::ceil(std::trunc((height - fy) * 128.0 * x) / 128.0);
    g.offsetX = toInt32(ox);
    g.offsetY = toInt32(oy);
    g.width = w > 0.0 ? toInt32(w) : 0;
    g.height = h > 0.0 ? toInt32(h) : 0;
    g.startX = fx + g.step / 2 - 0.5;
    g.startY = fy + g.step / 2 - 0.5;
    // Slack: how much the rounded-up copy is larger than the covered extent; modes 1 and 2 move the content
    // by half or all of it towards the copy's far edge.
    const uint32_t modeX = alignFlags & 3, modeY = (alignFlags >> 2) & 3;
    const double slackX = w - (width - fx) * x, slackY = h - (height - fy) * x;
    if (modeX == 1) g.startX += g.step * slackX / 2;
    if (modeX == 2) g.startX += g.step * slackX;
    if (modeY == 1) g.startY += g.step * slackY / 2;
    if (modeY == 2) g.startY += g.step * slackY;
    return g;
}

CImageLayer* CImageLayer::getScaled(double s) {
    if (isCoded != 0) return this;  // any non-zero value is a coded block to the validator and the renderer
    // A scale that is not a positive number has no copy geometry, and a NaN would never find its cached
    // copy: such requests get the copy at the design scale.
    if (!(s > 0.0) || !std::isfinite(s)) s = scale;
    gCopyLock.lock();
    if (CImageLayer* found = findCopy(*this, s)) {
        gCopyLock.unlock();
        return found;
    }
    gCopyLock.unlock();
    CImageResampler* resampler = takeResampler();

    // A block that does not hold its raw pixels (a layer set up by hand and never filled) counts as empty.
    const bool valid = isPixelDataValid();
    const int32_t srcW = valid && width > 0 ? width : 0, srcH = valid && height > 0 ? height : 0;
    const CScaledGeometry g = getScaledGeometry(s);

    CImageLayer* copy = new CImageLayer();
    copy->colorSlot = colorSlot;
    copy->alignFlags = alignFlags;
    copy->channels = channels;
    copy->scale = s;
    copy->invScale = 1.0 / s;
    copy->width = g.width;
    copy->height = g.height;
    copy->offsetX = g.offsetX;
    copy->offsetY = g.offsetY;
    copy->extraWidth = copy->extraHeight = 0;
    copy->advance = 0.0;
    const int32_t bits = channels * 8;
    if (s == scale && srcW == width && srcH == height) {
        copy->shadeIndex = shadeIndex >= 0 ? shadeIndex : deriveShadeIndex(getPixelData(), width, height, channels);
        copy->setPixels(getPixelData(), bits);
    } else {
        const int64_t bytes = int64_t(g.width) * g.height * (channels > 0 ? channels : 0);
        CByteBuffer buffer;
        if (bytes > 0 && bytes <= kMaxCopyBytes && channels >= 1 && channels <= 4) {
            buffer.setSize(int32_t(bytes));
            std::memset(buffer.data(), 0, size_t(bytes));
            CResampleParams params;
            params.xStep = -g.step;
            params.yStep = -g.step;
            params.xStart = g.startX;
            params.yStart = g.startY;
            params.radius = 3.0;
            // A source without pixels leaves the zeroed buffer: a fully transparent copy.
            if (srcW > 0 && srcH > 0)
                resampler->resample(getPixelData(), srcW, srcH, buffer.data(), g.width, g.height, channels,
                                    &params);
        } else {
            copy->width = copy->height = 0;
        }
        copy->shadeIndex = shadeIndex >= 0 ? shadeIndex
                                           : deriveShadeIndex(buffer.data(), copy->width, copy->height, channels);
        copy->setPixels(buffer.data(), bits);
    }

    gCopyLock.lock();
    resampler->next = gIdleResamplers;
    gIdleResamplers = resampler;
    if (CImageLayer* found = findCopy(*this, s)) {
        gCopyLock.unlock();
        delete copy;
        return found;
    }
    scaledCopies.add(scaledCopyCount, copy);
    gCopyLock.unlock();
    return copy;
}

int32_t CImageLayer::getScaledCopyCount() const {
    gCopyLock.lock();
    const int32_t n = scaledCopyCount;
    gCopyLock.unlock();
    return n;
}

CImageLayer* CImageLayer::getScaledCopy(int32_t index) const {
    gCopyLock.lock();
    CImageLayer* copy = index >= 0 && index < scaledCopyCount ? scaledCopies[index] : nullptr;
    gCopyLock.unlock();
    return copy;
}

void CImageLayer::clear() {
    for (int32_t i = scaledCopyCount - 1; i >= 0; --i) delete scaledCopies[i];
    scaledCopyCount = 0;
    scaledCopies = CPtrArray<CImageLayer>();
    pixels.setSize(0);
    pixelRef = nullptr;
    pixelRefSize = 0;
}

void CImageLayer::reset() {
    scale = invScale = 1.0;
    width = height = offsetX = offsetY = extraWidth = extraHeight = 0;
    alignFlags = 0;
    shadeIndex = 128;
    advance = 0.0;
    channels = 1;
    isCoded = 0;
    pixelRef = nullptr;
    pixelRefSize = 0;
    pixels.setSize(0);
}

void releaseIdleResamplers() {
    gCopyLock.lock();
    CImageResampler* r = gIdleResamplers;
    gIdleResamplers = nullptr;
    gCopyLock.unlock();
    while (r != nullptr) {
        CImageResampler* next = r->next;
        r->~CImageResampler();
        poolFree(r);
        r = next;
    }
}

}  // namespace qel
