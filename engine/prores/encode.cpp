// The encoding side of the engine interface.
#include <new>

#include "prores/encoder.h"
#include "prores/prores.h"

// Wraps the encoder in a handle that also keeps the caller's colour codes, and turns codec
// settings and a source buffer into the frame description the encode driver works from. Sizes come
// from one budget function, used both to tell callers how large an output to provide and to set
// the rate limits of a frame. Properties set on the handle last until changed and apply to the
// frames encoded after them. The handle owns its encoder, and closing it frees both.
struct ProResEncoderHandle {
  ProResEncoder *encoder;
  int32_t primaries, transfer, matrix;
};

namespace {

bool Is422Source(uint32_t f) { return f == PR_FMT_2VUY || f == PR_FMT_YUVS || f == PR_FMT_V210 || f == PR_FMT_V216; }

}  // namespace

bool ProResIsCodec422(uint32_t c) {
  return c == ProResFourCC("apco") || c == ProResFourCC("apcs") || c == ProResFourCC("apcn") ||
         c == ProResFourCC("apch");
}

bool ProResIsCodec4444(uint32_t c) { return c == ProResFourCC("ap4h") || c == ProResFourCC("ap4x"); }

// Codecs not listed, "ap4x" among them, keep start quantiser 1 and profile 0. Either output
// pointer may be null.
void ProResCodecQuantDefaults(uint32_t c, int32_t *startQuant, int32_t *profile) {
  int32_t q = 1, pr = 0;
  if (c == ProResFourCC("apco")) q = 8, pr = 4;
  else if (c == ProResFourCC("apcs")) q = 3, pr = 3;
  else if (c == ProResFourCC("apcn")) q = 2, pr = 2;
  else if (c == ProResFourCC("apch") || c == ProResFourCC("ap4h")) q = 1, pr = 1;
  if (startQuant) *startQuant = q;
  if (profile) *profile = pr;
}

// Picks a base size by pixel count, scales it by codec and rounds down to a multiple of 4096. For
// 1920x1080, 2073600 pixels give 1032192; "apch" keeps that, "apcn" takes two thirds, 688128, and
// "apco" 13/63, 212992. The 4:4:4 codecs get their larger factor only when the source is not
// 4:2:2.
int32_t ProResFrameSizeBudget(uint32_t codec, int32_t pixels, uint32_t sourceFormat) {
  int64_t b;
  if (pixels <= 349920) b = 294912;
  else if (pixels <= 414720) b = 344064;
  else if (pixels <= 691200) b = 442368;
  else if (pixels <= 921600) b = 516096;
  else if (pixels <= 1555200) b = 884736;
  else if (pixels <= 2073600) b = 1032192;
  else if (pixels <= 2359296) b = 1179648;
  else b = pixels / 2;
  const bool c444 = ProResIsCodec4444(codec) && !Is422Source(sourceFormat);
  if (codec == ProResFourCC("ap4x")) b = c444 ? 9 * b / 4 : 3 * b / 2;
  else if (codec == ProResFourCC("ap4h")) b = c444 ? 3 * b / 2 : b;
  else if (codec == ProResFourCC("apcn")) b = 2 * b / 3;
  else if (codec == ProResFourCC("apcs")) b = 13 * b / 28;
  else if (codec == ProResFourCC("apco")) b = 13 * b / 63;
  return int32_t(b & ~int64_t(4095));
}

namespace {

// Maximum and target of a frame; false when the frame is outside the supported range.
bool Sizes(uint32_t codec, bool withAlpha, int32_t width, int32_t height, uint32_t format, int64_t *maximum,
           int64_t *budget) {
  if (width <= 0 || height <= 0) return false;
  // Multiplied in 64 bits so that the limit below is tested on the true product; once it passes,
  // the count fits an int32_t.
  const int64_t pixels = int64_t(width) * height;
  if (pixels >= (int64_t(1) << 31)) return false;
  *budget = ProResFrameSizeBudget(codec, int32_t(pixels), format);
  *maximum = *budget + (ProResIsCodec4444(codec) && withAlpha ? 3 * pixels : 0);
  return *maximum <= INT32_MAX;
}

}  // namespace

void ProResMaxFrameSize(uint32_t codec, bool withAlpha, int32_t width, int32_t height, int32_t *maxSize,
                        int32_t *targetSize) {
  int64_t maximum = 0, budget = 0;
  // Format 0 is not a 4:2:2 source, so the 4:4:4 codecs report their larger budget whatever the
  // source will be. An unsupported size reports 0 for both values.
  if (!Sizes(codec, withAlpha, width, height, 0, &maximum, &budget)) maximum = budget = 0;
  if (maxSize) *maxSize = int32_t(maximum);
  if (targetSize) *targetSize = int32_t(budget * 8 / 9);
}

ProResEncoderHandle *ProResEncoderCreate(int32_t threadCount, void (*startHook)()) {
  ProResEncoderHandle *h = new (std::nothrow) ProResEncoderHandle{nullptr, 2, 2, 2};
  if (!h) return nullptr;
  h->encoder = ProResEncoderInit(threadCount, startHook);
  if (!h->encoder) {
    delete h;
    return nullptr;
  }
  return h;
}

int32_t ProResEncodeFrame(ProResEncoderHandle *handle, const ProResCodecSettings *settings,
                          const ProResPixelBuffer *source, uint8_t *output, int32_t outputSize,
                          int32_t *bytesWritten, bool *alphaOpaque) {
  if (!handle || !settings || !source || !output) return PR_ENCODE_BAD_ARGUMENT;
  if (source->width > 65535 || source->height > 65535) return PR_ENCODE_UNSUPPORTED;
  int64_t maximum, unused;
  // Format 0 again, so the room demanded here equals what ProResMaxFrameSize reports, even if a
  // 4:2:2 source lowers the budget used below.
  if (!Sizes(settings->codec, settings->alpha, source->width, source->height, 0, &maximum, &unused))
    return PR_ENCODE_BAD_ARGUMENT;
  if (outputSize < maximum) return PR_ENCODE_BAD_ARGUMENT;
  ProResFrameInfo info;
  info.mode = 4;
  ProResCodecQuantDefaults(settings->codec, &info.startQuant, &info.profile);
  const int32_t pixels = source->width * source->height;
  // The real source format counts here: 1920x1080 "ap4h" gets 1548288 from a 4:4:4 source but
  // 1032192 from a 4:2:2 one. Alpha is not part of this limit.
  info.maximum = ProResFrameSizeBudget(settings->codec, pixels, source->pixelFormat);
  info.target = int32_t(int64_t(info.maximum) * 8 / 9);
  info.interlaceMode = settings->interlaceMode;
  info.chromaFormat = ProResIsCodec422(settings->codec) || Is422Source(source->pixelFormat) ? 2 : 3;
  info.primaries = handle->primaries, info.transfer = handle->transfer, info.matrix = handle->matrix;
  // Alpha is dropped without an error when the frame is coded as 4:2:2.
  info.alpha = info.chromaFormat == 3 && settings->alpha;
  ProResPixelBuffer src;
  src.base = source->base;
  src.rowBytes = source->rowBytes;
  src.pixelFormat = source->pixelFormat;
  src.width = source->width;
  src.height = source->height;
  src.chroma422 = info.chromaFormat == 2;
  return ProResEncodeFrameDriver(handle->encoder, &src, &info, output, outputSize, bytesWritten, alphaOpaque);
}

void ProResEncoderClose(ProResEncoderHandle *handle) {
  if (!handle) return;
  ProResEncoderFree(handle->encoder);
  delete handle;
}

int32_t ProResEncoderSetProperty(ProResEncoderHandle *handle, uint32_t key, int32_t valueSize, const int32_t *value) {
  if (!handle || !value) return PR_ENCODE_BAD_ARGUMENT;
  const bool known = key == ProResFourCC("fasp") || key == ProResFourCC("ffps") || key == ProResFourCC("fcol") ||
                     key == ProResFourCC("fxfr") || key == ProResFourCC("fmat");
  if (!known) return -2195;
  if (valueSize != 4) return -2184;
  const int32_t v = *value;
  if (key == ProResFourCC("fasp")) {
    // The unsigned compare also refuses negative values, as -1 becomes 4294967295.
    if (uint32_t(v) > 3) return PR_ENCODE_BAD_ARGUMENT;
    // Aspect ratio and frame rate go straight into the encoder's header, which the driver leaves
    // alone. The colour codes stay in the handle because the driver rewrites those header fields
    // from the frame info on each call.
    handle->encoder->header.aspectRatioCode = v;
  } else if (key == ProResFourCC("ffps")) {
    if (uint32_t(v) > 8) return PR_ENCODE_BAD_ARGUMENT;
    handle->encoder->header.frameRateCode = v;
  } else {
    if (v < 0) return PR_ENCODE_BAD_ARGUMENT;
    (key == ProResFourCC("fcol") ? handle->primaries : key == ProResFourCC("fxfr") ? handle->transfer : handle->matrix) = v;
  }
  return 0;
}
