// Little helpers shared by the parameter records: fixed-width numbers in their in-memory (little-endian)
// bytes, each failure passed on with the caller's place.
#pragma once
#include <cstdint>

#include "Core/CErrorTrace.h"
#include "Core/CStream.h"

namespace qel {

[[nodiscard]] inline CErrorTrace* writeInt32(COutputStream& out, int32_t value) { return out.write(&value, 4); }
[[nodiscard]] inline CErrorTrace* writeDouble(COutputStream& out, double value) { return out.write(&value, 8); }
[[nodiscard]] inline CErrorTrace* readInt32(CInputStream& in, int32_t& value) { return in.read(&value, 4); }
[[nodiscard]] inline CErrorTrace* readDouble(CInputStream& in, double& value) { return in.read(&value, 8); }

}  // namespace qel
