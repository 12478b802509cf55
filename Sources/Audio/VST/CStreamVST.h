// The framework's streams over a host's IBStream, for one state call. Every read and write checks what the
// host reports: a failed call or a short count is an error record, never success.
#pragma once
#include "Core/CStream.h"
#include "pluginterfaces/base/ibstream.h"

namespace qel {

class CInputStreamVST : public CInputStream {
public:
    explicit CInputStreamVST(Steinberg::IBStream* stream) : stream(stream) {}
    using CInputStream::read;
    [[nodiscard]] CErrorTrace* read(void* data, int32_t count) override;
    [[nodiscard]] CErrorTrace* read(void* data, int32_t* count) override;

private:
    Steinberg::IBStream* stream;
};

class COutputStreamVST : public COutputStream {
public:
    explicit COutputStreamVST(Steinberg::IBStream* stream) : stream(stream) {}
    [[nodiscard]] CErrorTrace* write(const void* data, int32_t count) override;

private:
    Steinberg::IBStream* stream;
};

}  // namespace qel
