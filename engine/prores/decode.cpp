// The decoding side of the engine interface.
#include <new>

#include "prores/decoder.h"
#include "prores/prores.h"

// Wraps the internal decoder in an opaque handle for callers of the engine interface. Create and
// close own the pair together, a decode call translates its arguments and passes them to the frame
// driver, and the slice counts read back describe the latest decode on that handle.
struct ProResDecoderHandle {
  ProResDecoder *decoder;
};

int32_t ProResRowBytes(int32_t width, uint32_t pixelFormat, int32_t scaleMode) {
  if (width < 1) return 0;
  int64_t bytes;
  if (pixelFormat == PR_FMT_V210) {
    // Groups of 48 pixels take 128 bytes, so a width of 1920 gives 40 groups and 5120 bytes.
    bytes = ((int64_t)width + 47) / 48 * 128;
  } else {
    const int64_t bpp = ProResBytesPerPixel(pixelFormat);
    bytes = (((int64_t)width + 15) & ~(int64_t)15) / (scaleMode == 2 ? 2 : 1) * bpp;
    bytes = (bytes + 15) & ~(int64_t)15;
  }
  // A row size that does not fit 32 bits is reported as 0, like an invalid width.
  return bytes > INT32_MAX ? 0 : (int32_t)bytes;
}

ProResDecoderHandle *ProResDecoderCreate(int32_t threadCount, void (*startHook)()) {
  ProResDecoderHandle *handle = new (std::nothrow) ProResDecoderHandle{nullptr};
  if (!handle) return nullptr;
  handle->decoder = ProResDecoderInit(threadCount, startHook);
  if (!handle->decoder) {
    delete handle;
    return nullptr;
  }
  return handle;
}

int32_t ProResDecodeFrame(ProResDecoderHandle *handle, const uint8_t *data, int32_t size,
                          const ProResPixelBuffer *destination, int32_t scaleMode, bool skipAlpha) {
  if (!handle || !data || !destination || size < 0) return PR_BAD_ARGUMENT;
  ProResPixelBuffer dest;
  dest.base = destination->base;
  dest.rowBytes = destination->rowBytes;
  dest.pixelFormat = destination->pixelFormat;
  dest.width = destination->width;
  dest.height = destination->height;
  // Scale 1 becomes driver mode 2 (half height), scale 2 mode 6 (half width and height), and other
  // values full size.
  const int32_t mode = scaleMode == 1 ? 2 : scaleMode == 2 ? 6 : 1;
  ProResByteChain frame;
  frame.data = data;
  frame.length = (uint64_t)size;
  return ProResDecodeFrameDriver(handle->decoder, frame, &dest, mode, skipAlpha, nullptr);
}

void ProResDecoderLastSlices(const ProResDecoderHandle *handle, int32_t *slices, int32_t *intactSlices) {
  const ProResDecoder *d = handle ? handle->decoder : nullptr;
  if (slices) *slices = d ? d->lastSlices : 0;
  if (intactSlices) *intactSlices = d ? d->lastIntactSlices : 0;
}

void ProResDecoderClose(ProResDecoderHandle *handle) {
  if (!handle) return;
  ProResDecoderFree(handle->decoder);
  delete handle;
}
