#include "Audio/VST/CStreamVST.h"

#include "Core/CErrorTrace.h"

namespace qel {

namespace {

[[nodiscard]] CErrorTrace* streamError(int line, const char* message) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString, CString(message));
}

}  // namespace

CErrorTrace* CInputStreamVST::read(void* data, int32_t count) {
    if (count <= 0) return nullptr;
    Steinberg::int32 got = 0;
    if (stream == nullptr || stream->read(data, count, &got) != Steinberg::kResultOk || got != count)
        return streamError(__LINE__, "@qelstr_CInputStreamVST_read_ReadError Unable to read from the host's stream.");
    return nullptr;
}

CErrorTrace* CInputStreamVST::read(void* data, int32_t* count) {
    Steinberg::int32 got = 0;
    const int32_t wanted = *count;
    *count = 0;
    if (wanted <= 0) return nullptr;
    if (stream == nullptr || stream->read(data, wanted, &got) != Steinberg::kResultOk || got < 0 || got > wanted)
        return streamError(__LINE__, "@qelstr_CInputStreamVST_read_ReadError Unable to read from the host's stream.");
    *count = got;
    return nullptr;
}

CErrorTrace* COutputStreamVST::write(const void* data, int32_t count) {
    if (count <= 0) return nullptr;
    Steinberg::int32 written = 0;
    if (stream == nullptr || stream->write(const_cast<void*>(data), count, &written) != Steinberg::kResultOk ||
        written != count)
        return streamError(__LINE__, "@qelstr_COutputStreamVST_write_WriteError Unable to write to the host's stream.");
    return nullptr;
}

}  // namespace qel
