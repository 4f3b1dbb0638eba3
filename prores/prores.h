// The ProRes engine's plain-function interface.
#pragma once

#include <cstdint>

#include "prores/format.h"

extern "C" {

// ---- decoding ----

typedef struct ProResDecoderHandle ProResDecoderHandle;

// Row size in bytes of a frame the decoder writes, for buffer sizing: scale mode 0 and 1
// full width, 2 half width; 0 for an unknown format or a width below 1.
int32_t ProResRowBytes(int32_t width, uint32_t pixelFormat, int32_t scaleMode);

// A decoder with its worker threads (threadCount 0 or less: one per processor; at most
// 64); each worker calls startHook once when it starts. Null when it cannot be built.
ProResDecoderHandle *ProResDecoderCreate(int32_t threadCount, void (*startHook)());

// Decodes the size bytes at data into the caller's frame (base, rowBytes, pixelFormat,
// width and height are read). scaleMode 0 full size, 1 half height (one field of an
// interlaced frame), 2 half size; any other value counts as 0. Returns the frame size, or
// -1 no writer for the format and scale, -2 malformed frame, -3 unsupported, -4
// destination too small, -5 the worker pool failed, -50 a null argument or a negative
// size. On every failure but -5 the destination is untouched.
int32_t ProResDecodeFrame(ProResDecoderHandle *handle, const uint8_t *data, int32_t size,
                          const ProResPixelBuffer *destination, int32_t scaleMode, bool skipAlpha);

// Stops the workers and frees the decoder; a null handle is ignored.
void ProResDecoderClose(ProResDecoderHandle *handle);

}  // extern "C"
