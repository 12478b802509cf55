// What the audio-file sources share: chunk codes and number text for messages.
#pragma once
#include <cstdint>

#include "Core/CCompressedData.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CString.h"

namespace qel::wavefile {

inline CString num(int64_t value) { return CString(static_cast<long long>(value)); }

// A four-character code as the walk compares it (the bytes in file order read as a little-endian u32).
constexpr uint32_t fourcc(const char (&text)[5]) { return makeDataTag(text); }

inline constexpr uint32_t kRIFF = fourcc("RIFF");
inline constexpr uint32_t kRF64 = fourcc("RF64");
inline constexpr uint32_t kFORM = fourcc("FORM");
inline constexpr uint32_t kWAVE = fourcc("WAVE");
inline constexpr uint32_t kAIFF = fourcc("AIFF");
inline constexpr uint32_t kAIFC = fourcc("AIFC");
inline constexpr uint32_t kFmt = fourcc("fmt ");
inline constexpr uint32_t kData = fourcc("data");
inline constexpr uint32_t kDs64 = fourcc("ds64");
inline constexpr uint32_t kJunk = fourcc("junk");
inline constexpr uint32_t kCue = fourcc("cue ");
inline constexpr uint32_t kLIST = fourcc("LIST");
inline constexpr uint32_t kSmpl = fourcc("smpl");
inline constexpr uint32_t kBext = fourcc("bext");
inline constexpr uint32_t kINFO = fourcc("INFO");
inline constexpr uint32_t kAdtl = fourcc("adtl");
inline constexpr uint32_t kLabl = fourcc("labl");
inline constexpr uint32_t kLtxt = fourcc("ltxt");
inline constexpr uint32_t kRgn = fourcc("rgn ");
// WAVE64 chunks that have no four-character code of their own.
inline constexpr uint64_t kWave64SummaryList = 1;
inline constexpr uint64_t kWave64Markers = 2;

// A four-character code as a narrow string of its bytes.
inline CString fourccText(uint32_t code) {
    char text[5] = {char(code & 0xFF), char((code >> 8) & 0xFF), char((code >> 16) & 0xFF), char(code >> 24), 0};
    CString s;
    s.resize(4, false);
    for (int i = 0; i < 4; ++i) s.narrowText()[i] = text[i];
    return s;
}

}  // namespace qel::wavefile
