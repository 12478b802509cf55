// libFuzzer target for bitmap fonts (an image set with line metrics). The first byte chooses the mode: odd,
// the rest is an image-set payload packed into a valid font (version, set version, MRPK block, metrics), so
// the fuzzer works on the glyph records rather than on the block's checksum; even, the rest is a whole font
// stream. A font that reads must write, read and write again to the same bytes.
#include "FuzzSupport.h"
#include "Other/CFont.h"

using namespace qel;
using namespace qel::fuzz;

namespace {

Bytes fontStream(const uint8_t* data, size_t size) {
    const CInput rest(data, size, 1);
    if ((data[0] & 1) == 0) return Bytes(rest.data(), rest.data() + rest.size());
    CByteBuffer payload;
    payload.setSize(rest.size());
    if (rest.size() > 0) std::memcpy(payload.data(), rest.data(), size_t(rest.size()));
    CWriteSeqBuffer out;
    const uint32_t versions[] = {CFont::kFontVersion, 1};
    check(!failed(out.write(versions, 8)));
    check(!failed(out.writeCompressedDataMRPK(payload, 0)));
    const double metrics[] = {12.0, 3.0, 0.0, 15.0};
    check(!failed(out.write(metrics, 32)));
    return bytesOf(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Bytes stream = fontStream(data, size);
    const CInput input(stream.data(), stream.size(), 0);
    CFont font;
    CMemoryReader reader(input.data(), input.size());
    if (failed(font.read(reader))) return 0;
    for (int32_t code = -1; code < font.imageCount + 2; ++code) font.getGlyph(code);
    checkReloads(font, kNoSetUp, [](CFont& f, CInputStream& in) { return !failed(f.read(in)); },
                 [](CFont& f, COutputStream& out) { return f.write(out); });
    return 0;
}
