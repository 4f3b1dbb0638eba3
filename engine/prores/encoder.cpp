// The encoder and its encode driver: frame checks, fields, padding, frame prefix and
// header, and the slice-row job of the encode pool.
#include "prores/encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "prores/v210.h"

namespace {

// Encodes a frame as one progressive picture or two fields, each handed to the picture encoder
// with the worker pool, then adds padding, the size prefix and the frame header. Pool workers run
// the row job, which brings a macroblock row into a form the slice readers accept, using buffers
// that belong to the worker and grow on demand, and then encodes its slices. The encoder keeps its
// header, alpha setup and picture encoder between frames, so one encoder serves one frame at a
// time.
bool Grow(uint8_t *&buffer, size_t &capacity, size_t bytes) {
  if (bytes <= capacity) return true;
  // aligned_alloc wants a size that is a multiple of the alignment. The old buffer is released
  // only after the new one exists, so a failure leaves buffer and capacity valid; old contents are
  // not carried over.
  uint8_t *p = (uint8_t *)std::aligned_alloc(16, (bytes + 15) & ~size_t(15));
  if (!p) return false;
  std::free(buffer);
  buffer = p;
  capacity = bytes;
  return true;
}

bool IsRgb(uint32_t f) {
  return f == PR_FMT_ARGB32 || f == PR_FMT_R10K || f == PR_FMT_R210 || f == PR_FMT_B64A || f == PR_FMT_B64V;
}

bool IsFullChromaYuv(uint32_t f) {
  return f == PR_FMT_R408 || f == PR_FMT_Y408 || f == PR_FMT_V408 || f == PR_FMT_Y416 || f == PR_FMT_R4FL;
}

// Smallest row bytes that hold a row of the format.
int64_t MinimumRowBytes(uint32_t f, int32_t width) {
  if (f == PR_FMT_V210) return ProResV210RowBytes(width);
  const int64_t bpp = ProResBytesPerPixel(f);
  // These formats share chroma between two pixels, so an odd width is counted up to the next pair:
  // 5 pixels need the bytes of 6.
  if (f == PR_FMT_2VUY || f == PR_FMT_YUVS || f == PR_FMT_V216) return (int64_t(width) + 1) / 2 * 2 * bpp;
  return int64_t(width) * bpp;
}

void *MakeWorker() { return new (std::nothrow) ProResEncodeWorker; }

void FreeWorker(void *context) {
  ProResEncodeWorker *w = (ProResEncodeWorker *)context;
  std::free(w->base);
  std::free(w->copy);
  delete w;
}

void RunJob(void *context, void *job) { ProResEncodeRow((ProResEncodeWorker *)context, (ProResEncodeJob *)job); }

const ProResPoolKind kEncodePool = {sizeof(ProResEncodeJob), MakeWorker, FreeWorker, RunJob};

}  // namespace

// Readies the worker's 16-row V216 buffer and describes it in the worker's own pixel buffer
// fields, so that the worker can stand in as a job's source. False means the buffer could not be
// grown.
bool ProResEnsureIntermediate(ProResEncodeWorker *w, const ProResPixelBuffer *source, int32_t rows) {
  // whole pixel pairs, and whole "v210" groups for the unpacking
  const int64_t pixels = (int64_t(source->width) + 47) / 48 * 48;
  // Four bytes a pixel: a width of 1900 rounds up to 1920 pixels and 7680 bytes.
  const int32_t rowBytes = int32_t((4 * pixels + 15) & ~int64_t(15));
  // The pitch only ever grows, so a narrower frame keeps the wider one and the buffer still holds
  // 16 rows of it.
  if (rowBytes > w->rowBytes || size_t(rowBytes) * 16 > w->capacity) {
    if (!Grow(w->base, w->capacity, size_t(rowBytes) * 16)) return false;
    w->rowBytes = rowBytes;
  }
  w->pixelFormat = PR_FMT_V216;
  w->width = source->width;
  w->height = rows;
  w->chroma422 = false;
  return true;
}

void ProResEncodeRow(ProResEncodeWorker *worker, ProResEncodeJob *shared) {
  ProResEncodeJob job = *shared;  // preparation points this copy at the worker's rows
  uint16_t *q = (uint16_t *)worker->quantised;
  // A later pass only encodes the slices again; their blocks were read in pass 0, so the source is
  // not touched.
  if (job.pass != 0) {
    for (int32_t i = 0; i < job.sliceCount; ++i) ProResEncodeSlice(&worker->quant, job.sliceEncoders[i], q);
    return;
  }
  // Alpha is encoded first, while the job still points at the caller's rows; the conversions below
  // redirect it to 4:2:2 or filtered copies.
  for (int32_t i = 0; i < job.sliceCount; ++i) ProResEncodeSliceAlpha(job.sliceEncoders[i], &job);
  const ProResPixelBuffer *src = job.source;
  const uint32_t f = src->pixelFormat;
  // Declared out here because job.source may point at it until the slice loop ends.
  ProResPixelBuffer band;
  if (f == PR_FMT_V210 || (src->chroma422 && IsRgb(f))) {
    if (!ProResEnsureIntermediate(worker, src, job.rows)) {
      // Several workers may set this flag at once, hence the atomic store. The row is left
      // unencoded.
      __atomic_store_n(&job.picture->failed, true, __ATOMIC_RELAXED);  // read after the batch
      return;
    }
    if (f == PR_FMT_V210)
      ProResUnpackV210(job.sourceRow, src->rowBytes, worker->base, worker->rowBytes, (src->width + 1) & ~1, job.rows);
    else
      ProResConvertRgbRowsToV216(f, job.sourceRow, src->rowBytes, worker->base, worker->rowBytes, src->width,
                                 job.rows, job.reader->matrixCode);
    job.source = worker;
    job.sourceRow = worker->base;
    job.bytesPer16Pixels = 64;
  } else if (src->chroma422 && IsFullChromaYuv(f)) {
    // the caller's rows stay untouched: the filter runs on a copy of the band
    const int64_t line = int64_t(src->width) * ProResBytesPerPixel(f);
    const int32_t rowBytes = int32_t((line + 15) & ~int64_t(15));
    if (!Grow(worker->copy, worker->copyCapacity, size_t(rowBytes) * 16)) {
      __atomic_store_n(&job.picture->failed, true, __ATOMIC_RELAXED);  // read after the batch
      return;
    }
    for (int32_t r = 0; r < job.rows; ++r)
      std::memcpy(worker->copy + int64_t(r) * rowBytes, job.sourceRow + int64_t(r) * src->rowBytes, size_t(line));
    ProResChromaPrefilter422(f, worker->copy, src->width, job.rows, rowBytes);
    band = *src;
    band.base = worker->copy;
    band.rowBytes = rowBytes;
    band.height = job.rows;
    job.source = &band;
    job.sourceRow = worker->copy;
  }
  for (int32_t i = 0; i < job.sliceCount; ++i) {
    ProResReadSliceBlocks(job.sliceEncoders[i], &job);
    ProResEncodeSlice(&worker->quant, job.sliceEncoders[i], q);
  }
}

ProResEncoder *ProResEncoderInit(int32_t threadCount, ProResStartHook startHook) {
  if (threadCount <= 0) threadCount = ProResProcessorCount();
  threadCount = std::min(threadCount, 64);
  ProResEncoder *e = new (std::nothrow) ProResEncoder;
  if (!e) return nullptr;
  e->startHook = startHook;
  // The pool is given the address of the hook inside the encoder, so the hook is stored first.
  e->pool = ProResPoolCreate(threadCount, &e->startHook, &kEncodePool);
  if (!e->pool) {
    delete e;
    return nullptr;
  }
  e->header.headerSize = 148;
  e->header.interlaceMode = -1;
  e->header.colourPrimaries = e->header.transferCharacteristic = e->header.matrixCoefficients = 2;
  return e;
}

void ProResEncoderFree(ProResEncoder *e) {
  if (!e) return;
  // The pool goes before the picture encoder, since row jobs hold pointers to picture and slice
  // state.
  ProResPoolDestroy(e->pool);
  if (e->pictureEncoder) {
    ProResPictureEncoderFree(e->pictureEncoder);
    delete e->pictureEncoder;
  }
  delete e;
}

int32_t ProResEncodeFrameDriver(ProResEncoder *e, const ProResPixelBuffer *source, const ProResFrameInfo *info,
                                uint8_t *output, int32_t outputSize, int32_t *bytesWritten, bool *alphaOpaque) {
  const int32_t width = source->width, height = source->height;
  if (width > 65535 || height > 65535) return PR_ENCODE_UNSUPPORTED;
  if (width <= 0 || height <= 0 || int64_t(width) * height >= (int64_t(1) << 31)) return PR_ENCODE_BAD_ARGUMENT;
  if (!source->base || !output || info->interlaceMode < 0 || info->interlaceMode > 2) return PR_ENCODE_BAD_ARGUMENT;
  if (source->rowBytes < MinimumRowBytes(source->pixelFormat, width)) return PR_ENCODE_BAD_ARGUMENT;
  const int32_t chroma = source->chroma422 ? 2 : 3;
  if (chroma != info->chromaFormat || !ProResEncoderHasReader(source->pixelFormat, chroma))
    return PR_ENCODE_UNSUPPORTED;
  // The first 156 bytes are the 4-byte size, the 4-byte tag and the 148-byte header; pictures
  // start after them.
  if (outputSize < 156 + 64) return PR_ENCODE_BAD_ARGUMENT;

  // Must come before the header's alpha type and the slice header size are set, as both follow
  // from the type chosen here.
  ProResSelectAlphaEncoder(&e->alpha, info->alpha, source->pixelFormat);
  e->alphaSetup = &e->alpha;
  ProResFrameHeader &h = e->header;
  h.width = width, h.height = height;
  h.interlaceMode = info->interlaceMode;
  h.chromaFormat = chroma;
  h.colourPrimaries = info->primaries & 255;
  h.transferCharacteristic = info->transfer & 255;
  const int32_t m = info->matrix;
  // Any other matrix code is replaced by height: the default 2 becomes 1 at 1080 lines and 6 at
  // 576.
  h.matrixCoefficients = (m == 1 || m == 6 || m == 9) ? m : (height < 720 ? 6 : 1);
  h.sourcePixelFormat = source->pixelFormat;
  h.alphaType = e->alpha.type;
  e->sliceHeaderBytes = e->alpha.type != 0 ? 8 : 6;

  int64_t p = 156;
  ProResFrameInfo pic = *info;
  // Takes off the prefix and header and the 50 bytes of trailing padding: a maximum of 1032192
  // leaves 1031986. Two fields then share the rest equally.
  pic.maximum = info->maximum - int32_t(p) - 50;
  pic.target = info->target - int32_t(p) - 50;
  if (info->interlaceMode != 0) pic.maximum /= 2, pic.target /= 2;
  // never more than the output can take
  pic.maximum = int32_t(std::min<int64_t>(pic.maximum, info->interlaceMode ? (outputSize - p) / 2 : outputSize - p));
  pic.target = std::min(pic.target, pic.maximum);

  // Built on the first frame and kept for later ones; ProResEncoderFree releases it.
  if (!e->pictureEncoder) {
    e->pictureEncoder = new (std::nothrow) ProResPictureEncoder;
    if (!e->pictureEncoder) return PR_ENCODE_FAILED;
    ProResPictureEncoderInit(e->pictureEncoder, e);
  }
  ProResPictureEncoder *pe = e->pictureEncoder;
  bool opaque = true;
  const int pictures = info->interlaceMode == 0 ? 1 : 2;
  for (int k = 0; k < pictures; ++k) {
    ProResPixelBuffer field = *source;
    if (pictures == 1) {
      pe->pictureKind = 3;
    } else {
      // Mode 1 stores the top field first, mode 2 the bottom field. A field is the same memory
      // read with doubled row bytes, and the top one takes the extra row of an odd height: 1081
      // rows split into 541 and 540.
      const bool top = (info->interlaceMode == 1) == (k == 0);
      field.rowBytes = source->rowBytes * 2;
      if (top) {
        field.height = (height + 1) / 2;
        pe->pictureKind = 1;
      } else {
        field.base = source->base + source->rowBytes;
        field.height = height / 2;
        pe->pictureKind = 2;
      }
      if (field.height <= 0) field.height = 0;
    }
    pe->output = output + p;
    pe->outputRoom = outputSize - p;
    bool o = true;
    if (field.height == 0) {
      // a one-row interlaced frame: the empty field is a picture without slices
      if (pe->outputRoom < 8) return PR_ENCODE_FAILED;
      std::memset(pe->output, 0, 8);
      // The header size 8 sits in the top five bits of the first byte, the picture size 8 ends at
      // byte 4, and the slice count stays 0 from the memset.
      pe->output[0] = 8 << 3;
      pe->output[4] = 8;
      pe->output[7] = 3 << 4;
      pe->pictureSize = 8;
    } else if (!ProResEncodePicture(pe, e->pool, &field, &pic, &o)) {
      return PR_ENCODE_FAILED;
    }
    opaque = opaque && o;
    p += pe->pictureSize;
  }
  // Chosen so that the frame, with the 50 bytes added, ends on a multiple of 16: p = 1000 gives
  // pad 6 and a total of 1056. When the output lacks room, the padding is left out altogether.
  const int64_t pad = ((-(p + 2)) % 16 + 16) % 16;
  if (p + pad + 50 <= outputSize) {
    std::memset(output + p, 0, size_t(pad + 50));
    p += pad + 50;
  }
  if (bytesWritten) *bytesWritten = int32_t(p);
  // A frame coded without alpha counts as opaque; otherwise both fields must be.
  if (alphaOpaque) *alphaOpaque = e->alpha.type == 0 || opaque;
  // Written last because the big-endian size is known only after the pictures and padding.
  output[0] = uint8_t(p >> 24), output[1] = uint8_t(p >> 16), output[2] = uint8_t(p >> 8), output[3] = uint8_t(p);
  std::memcpy(output + 4, "icpf", 4);
  ProResWriteFrameHeader(&h, output + 8, info->profile);
  return 0;
}
