// Coding of the alpha plane of a slice: difference and run-length codes, 8 or 16 bits.
#pragma once

#include <cstdint>

struct ProResBitReader;

// Codes the alpha of one slice from interleaved source pixels: width samples a row, then
// padding repeats of the row's last sample, for rows rows. Returns the bytes written
// (never more than capacity) and sets *allOpaque when every value was the maximum.
typedef int32_t (*ProResAlphaEncoder)(const uint8_t* source, int32_t sourceRowBytes,
                                      uint8_t* output, int32_t capacity, int32_t width,
                                      int32_t padding, int32_t rows, bool* allOpaque,
                                      int32_t channelOffset);

// Decodes one slice's alpha into rows of width samples in the destination's alpha sample
// type; returns true when every value was the maximum.
typedef bool (*ProResAlphaDecoder)(ProResBitReader* reader, void* output, int32_t outputRowBytes,
                                   int32_t width, int32_t rows);

struct ProResAlphaSetup {
  int32_t type = 0;  // 0 none, 1 8-bit, 2 16-bit (the frame header's alpha type)
  // Decoder: bytes of one decoded alpha sample (1, 2 or 4; 0 when none is decoded).
  // Encoder: worst-case coded bytes per pixel (2 for 8-bit, 3 for 16-bit alpha).
  int32_t size = 0;
  ProResAlphaEncoder encode = nullptr;  // encoder side
  ProResAlphaDecoder decode = nullptr;  // decoder side
  int32_t offset = 0;  // encoder: byte offset of the alpha channel in a source pixel
};

// Encoder set-up for a source format; type 0 when alpha is not wanted or the source
// carries none.
void ProResSelectAlphaEncoder(ProResAlphaSetup* setup, bool alphaWanted, uint32_t sourceFormat);

// Decoder set-up for a frame's alpha type and a destination format.
void ProResSelectAlphaDecoder(ProResAlphaSetup* setup, int32_t frameAlphaType,
                              uint32_t destinationFormat, bool skipAlpha);
