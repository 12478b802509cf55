// Bitmap fonts: the image set with line metrics, and the glyph lookup.
#include "Other/CFont.h"

#include "Core/CErrorTrace.h"
#include "Core/CStream.h"
#include "Other/CImage.h"

namespace qel {

uint32_t CFont::getTypeID() const {
    return uint32_t('f') | uint32_t('o') << 8 | uint32_t('n') << 16 | uint32_t('t') << 24;
}

CErrorTrace* CFont::read(CInputStream& stream) {
    uint32_t version;
    if (CErrorTrace* err = stream.read(&version, 4)) return QEL_PASS(err);
    if (version != kFontVersion)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CFont_read_UnknownVersion Unknown font version %1."),
                               CString(int32_t(version)));
    if (CErrorTrace* err = CImageSet::read(stream)) return QEL_PASS(err);
    for (double* metric : {&ascent, &descent, &extraMetric, &height})
        if (CErrorTrace* err = stream.read(metric, 8)) return QEL_PASS(err);
    return nullptr;
}

CErrorTrace* CFont::write(COutputStream& stream) {
    const uint32_t version = kFontVersion;
    if (CErrorTrace* err = stream.write(&version, 4)) return QEL_PASS(err);
    if (CErrorTrace* err = CImageSet::write(stream)) return QEL_PASS(err);
    for (const double* metric : {&ascent, &descent, &extraMetric, &height})
        if (CErrorTrace* err = stream.write(metric, 8)) return QEL_PASS(err);
    return nullptr;
}

CImage* CFont::getGlyph(int32_t code) const {
    if (code < 32) return nullptr;
    if (CImage* glyph = getImage(code)) return glyph;
    return imageCount > kFallbackGlyph ? images[kFallbackGlyph] : nullptr;
}

}  // namespace qel
