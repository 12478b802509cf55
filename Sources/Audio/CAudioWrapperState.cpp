// State chunks: the current program as a preset of the master registry, packed into a zlib block tagged
// "aprs" (a bank in one tagged "abnk"). A chunk that cannot be read whole, or a preset the registry refuses,
// changes nothing.
#include "Audio/CAudioWrapper.h"
#include "Core/CByteBuffer.h"
#include "Core/CCompressedData.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

constexpr uint32_t kChunkProgramTag = makeDataTag("aprs");
constexpr uint32_t kChunkBankTag = makeDataTag("abnk");
constexpr int32_t kPrefixBytes = 16;

[[nodiscard]] CErrorTrace* pass(CErrorTrace* error, int line) { return passErrorContext(error, QEL_SOURCE_PATH, line, gEmptyString); }

}  // namespace

CErrorTrace* CAudioWrapper::getState(COutputStream& out) {
    CWriteSeqBuffer buffer;
    if (CErrorTrace* error = registry->acquirePreset(false, -1, -1, buffer)) return pass(error, __LINE__);
    CByteBuffer block;
    buffer.getData(block);
    return pass(out.writeCompressedData(block, kChunkProgramTag), __LINE__);
}

CErrorTrace* CAudioWrapper::setState(CInputStream& in) {
    CByteBuffer block;
    if (CErrorTrace* error = in.readCompressedData(block, kChunkProgramTag)) return pass(error, __LINE__);
    CMemoryReader reader(block.data(), block.size());
    // A restored state is the host's, not an edit: undoing it would take the session's settings away.
    return pass(registry->activatePreset(reader, true, -1, false), __LINE__);
}

CErrorTrace* CAudioWrapper::getChunk(CByteBuffer& out, bool isProgram, bool withPrefix) {
    CWriteSeqBuffer buffer;
    CErrorTrace* error = isProgram ? registry->acquirePreset(false, -1, -1, buffer) : registry->acquireBank(false, buffer);
    if (error != nullptr) return pass(error, __LINE__);
    CByteBuffer content;
    buffer.getData(content);
    if (withPrefix) {
        const int32_t zeros[4] = {0, 0, 0, 0};
        if ((error = buffer.write(zeros, sizeof(zeros))) != nullptr) return pass(error, __LINE__);
    }
    if ((error = buffer.writeCompressedData(content, isProgram ? kChunkProgramTag : kChunkBankTag)) != nullptr)
        return pass(error, __LINE__);
    buffer.getData(out);
    return nullptr;
}

CErrorTrace* CAudioWrapper::setChunk(const uint8_t* bytes, int32_t size, bool isProgram, bool withPrefix) {
    if (withPrefix) {
        if (size <= kPrefixBytes) return nullptr;
        bytes += kPrefixBytes;
        size -= kPrefixBytes;
    }
    CMemoryReader in(bytes, size);
    CByteBuffer block;
    if (CErrorTrace* error = in.readCompressedData(block, isProgram ? kChunkProgramTag : kChunkBankTag)) return pass(error, __LINE__);
    CMemoryReader reader(block.data(), block.size());
    CErrorTrace* error = isProgram ? registry->activatePreset(reader, true, -1, false) : registry->activateBank(reader, true);
    return pass(error, __LINE__);
}

}  // namespace qel
