// The text converter: values are ids of string items in the parameter's own data set.
#include "Audio/CAudioParamData.h"
#include "Audio/Converters/CAudioParamConverters.h"

namespace qel {

double CAudioParamConverterText::textToValue(const CAudioParamInfo&, int, const CString&, bool* ok) const {
    if (ok != nullptr) *ok = true;
    return 0.0;
}

double CAudioParamConverterText::textToValueUnbounded(const CAudioParamInfo&, int, const CString&,
                                                      bool* ok) const {
    if (ok != nullptr) *ok = true;
    return 0.0;
}

CString CAudioParamConverterText::valueToText(const CAudioParamInfo&, int, const CAudioParamData* data, int,
                                              double value) const {
    if (data == nullptr) return CString();
    return data->getString(paramValueToId(value));
}

}  // namespace qel
