// libFuzzer target for the compressed blocks, read by their tag. The first byte chooses: bit 0 the zlib or
// the MRPK block, bit 1 a reader that offers its bytes in place or one that copies them. The next four
// bytes are the tag the reader expects, the rest the stream. Content that reads must write as a block of
// the same tag that reads back to the same content.
#include "Core/CCompressedData.h"
#include "FuzzSupport.h"
#include "Other/CCompressedDataMRPK.h"

using namespace qel;
using namespace qel::fuzz;

namespace {

[[nodiscard]] CErrorTrace* readBlock(CInputStream& in, CByteBuffer& out, bool mrpk, uint32_t tag) {
    return mrpk ? in.readCompressedDataMRPK(out, tag) : in.readCompressedData(out, tag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const bool mrpk = (data[0] & 1) != 0;
    const bool inPlace = (data[0] & 2) != 0;
    uint32_t tag;
    std::memcpy(&tag, data + 1, 4);
    const CInput input(data, size, 5);
    CByteBuffer content;
    CErrorTrace* error;
    if (inPlace) {
        CMemoryReaderStatic reader(input.data(), input.size());
        error = readBlock(reader, content, mrpk, tag);
    } else {
        CMemoryReader reader(input.data(), input.size());
        error = readBlock(reader, content, mrpk, tag);
    }
    if (failed(error)) return 0;
    CWriteSeqBuffer out;
    check(!failed(mrpk ? out.writeCompressedDataMRPK(content, tag) : out.writeCompressedData(content, tag)));
    const Bytes block = bytesOf(out);
    CMemoryReader reader(block.data(), int32_t(block.size()));
    CByteBuffer back;
    check(!failed(readBlock(reader, back, mrpk, tag)));
    check(back.size() == content.size() &&
          (content.size() == 0 || std::memcmp(back.data(), content.data(), size_t(content.size())) == 0));
    return 0;
}
