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
// -1 no writer for the format and scale, -2 malformed or damaged frame (unusable headers,
// or a slice table or slices reaching past the frame's size field), -3 unsupported, -4
// destination too small, -5 the worker pool failed, -50 a null argument or a negative
// size. On every failure but -5 the destination is untouched.
int32_t ProResDecodeFrame(ProResDecoderHandle *handle, const uint8_t *data, int32_t size,
                          const ProResPixelBuffer *destination, int32_t scaleMode, bool skipAlpha);

// How much of the last frame lay whole within its size field: its slice count and the
// slices, from the first, before the damage (both for an intact frame, 0 when the frame
// was refused before its slice tables). A damaged frame is refused, nothing is written.
void ProResDecoderLastSlices(const ProResDecoderHandle *handle, int32_t *slices, int32_t *intactSlices);

// Stops the workers and frees the decoder; a null handle is ignored.
void ProResDecoderClose(ProResDecoderHandle *handle);

// ---- encoding ----

typedef struct ProResEncoderHandle ProResEncoderHandle;

// What every ProResEncodeFrame call is given: the codec's four-character code ("apco",
// "apcs", "apcn", "apch", "ap4h", "ap4x"), the interlace mode (0 progressive, 1 top field
// first, 2 bottom field first) and whether an alpha plane is wanted.
struct ProResCodecSettings {
  uint32_t codec;
  int32_t interlaceMode;
  bool alpha;
};

// The output buffer size that ProResEncodeFrame requires and the size the rate control
// aims at, each written only when its pointer is not null.
void ProResMaxFrameSize(uint32_t codec, bool withAlpha, int32_t width, int32_t height, int32_t *maxSize,
                        int32_t *targetSize);

// An encoder with its worker threads (threadCount 0 or less: one per processor; at most
// 64); each worker calls startHook once when it starts. Null when it cannot be built.
ProResEncoderHandle *ProResEncoderCreate(int32_t threadCount, void (*startHook)());

// Encodes one frame of the caller's source (base, rowBytes, pixelFormat, width and height
// are read; the source is never changed). Returns 0 and the frame size in bytesWritten,
// or -3 unsupported (a side above 65,535, a source format the codec cannot read), -5 the
// workers or memory failed, -50 a null argument, a bad size, row pitch or interlace
// mode, or an output below the maximum frame size. alphaOpaque: the frame carries no
// alpha plane or all of it was opaque.
int32_t ProResEncodeFrame(ProResEncoderHandle *handle, const ProResCodecSettings *settings,
                          const ProResPixelBuffer *source, uint8_t *output, int32_t outputSize,
                          int32_t *bytesWritten, bool *alphaOpaque);

// Stops the workers and frees the encoder; a null handle is ignored.
void ProResEncoderClose(ProResEncoderHandle *handle);

// Sets "fasp" (0..3), "ffps" (0..8), "fcol", "fxfr" or "fmat" (0 or more) for the frames
// that follow. 0, or -50 null argument or value out of range, -2184 a value size other
// than 4, -2195 an unknown key. A failed call changes nothing.
int32_t ProResEncoderSetProperty(ProResEncoderHandle *handle, uint32_t key, int32_t valueSize, const int32_t *value);

}  // extern "C"

// Codec helpers of the encoding interface.
bool ProResIsCodec422(uint32_t codec);
bool ProResIsCodec4444(uint32_t codec);
void ProResCodecQuantDefaults(uint32_t codec, int32_t *startQuant, int32_t *profile);
// Byte budget of one coded frame (pixels = width x height; source format 0 counts as 4:4:4).
int32_t ProResFrameSizeBudget(uint32_t codec, int32_t pixels, uint32_t sourceFormat);
