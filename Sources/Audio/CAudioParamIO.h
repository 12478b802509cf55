// Little helpers shared by the parameter records: fixed-width numbers in their in-memory (little-endian)
// bytes, each failure passed on with the caller's place.
#pragma once
#include <cstdint>

#include "Core/CErrorTrace.h"
#include "Core/CStream.h"

namespace qel {

inline CErrorTrace* writeInt32(COutputStream& out, int32_t value) { return out.write(&value, 4); }
inline CErrorTrace* writeDouble(COutputStream& out, double value) { return out.write(&value, 8); }
inline CErrorTrace* readInt32(CInputStream& in, int32_t& value) { return in.read(&value, 4); }
inline CErrorTrace* readDouble(CInputStream& in, double& value) { return in.read(&value, 8); }

// Passes a failure on with the place of the call and an empty context.
#define QEL_PASS(expr)                                                                       \
    do {                                                                                     \
        if (::qel::CErrorTrace* qelPassError = (expr))                                       \
            return ::qel::passErrorContext(qelPassError, QEL_SOURCE_PATH, __LINE__, ::qel::gEmptyString); \
    } while (0)

}  // namespace qel
