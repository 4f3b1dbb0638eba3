// Frame descriptor and pixel-format codes of the ProRes engine.
#pragma once

#include <cstdint>

// A four-character code as a 32-bit integer, first character in the most significant byte.
constexpr uint32_t ProResFourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

enum : uint32_t {
  PR_FMT_ARGB32 = 32,  // 8-bit ARGB: the plain integer 32, not a character code
  PR_FMT_2VUY = ProResFourCC("2vuy"),
  PR_FMT_YUVS = ProResFourCC("yuvs"),
  PR_FMT_V210 = ProResFourCC("v210"),
  PR_FMT_V216 = ProResFourCC("v216"),
  PR_FMT_R408 = ProResFourCC("r408"),
  PR_FMT_V408 = ProResFourCC("v408"),
  PR_FMT_R4FL = ProResFourCC("r4fl"),
  PR_FMT_BGRA = ProResFourCC("BGRA"),
  PR_FMT_L302 = ProResFourCC("l302"),
  PR_FMT_N302 = ProResFourCC("n302"),
  PR_FMT_B64A = ProResFourCC("b64a"),
  PR_FMT_R10K = ProResFourCC("R10k"),
  PR_FMT_B64V = ProResFourCC("b64v"),
  PR_FMT_Y408 = ProResFourCC("y408"),
  PR_FMT_Y416 = ProResFourCC("y416"),
  PR_FMT_R210 = ProResFourCC("r210"),
  PR_FMT_W216 = ProResFourCC("w216"),  // 10-bit codes in the top bits of 16-bit words
};

// What a row hook receives once per finished slice row.
struct ProResRowHookRecord {
  uint8_t* rows;           // first destination row of the slice row
  int32_t width;           // width at the decode scale
  int32_t rowBytes;        // destination row bytes
  uint8_t* destination;    // the same first row
  int32_t destWidth;       // the destination's own width
  int32_t destRowBytes;    // destination row bytes
  int32_t rowCount;        // rows of this slice row
};
typedef void (*ProResRowHook)(const ProResRowHookRecord* record);

// A frame in memory. Callers fill the first five fields; the engine sets the rest.
struct ProResPixelBuffer {
  uint8_t* base = nullptr;      // first byte of the first row
  int32_t rowBytes = 0;         // distance from one row to the next
  uint32_t pixelFormat = 0;     // PR_FMT_ code
  int32_t width = 0;
  int32_t height = 0;
  bool chroma422 = false;              // encoder: the frame is coded 4:2:2
  const void* colourMatrix = nullptr;  // decoder: custom colour matrix for the writers
  ProResRowHook rowHook = nullptr;     // decoder: called for every finished slice row
};

// Bytes per pixel of a format, 0 for an unknown code. "v210" gives 8 bytes per 3 pixels
// (see ProResPixelDivisor): 128 bytes per 48 pixels.
int32_t ProResBytesPerPixel(uint32_t format);
// Pixels that ProResBytesPerPixel counts: 3 for "v210", 1 for every other code.
int32_t ProResPixelDivisor(uint32_t format);
// The source-format code the encoder records in the frame header; 0 for an unknown code.
int32_t ProResSourceFormatCode(uint32_t format);
