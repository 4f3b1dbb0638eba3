/*
 * Renders the screen key over whole frames, one row task for each kind of output. The Build
 * functions set up a key at scale 256, fetch an 8-bit frame, let a FromFrame function allocate the
 * bitmap and run the task, then free the frame. The alpha path works on 16-bit rows of an
 * ImgBuffer and needs a key at scale 65536. RunScreenRows decides between the pool and the calling
 * thread, and since each output row is written from its own input row, chunks can run in any
 * order.
 */
#include "features/grnscrnimg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "features/blipparm.h"
#include "imaging/image.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"

namespace {

void FillHeader(DibHeader& h, int32_t w, int32_t ht, uint16_t bits) {
  std::memset(&h, 0, sizeof h);
  // A positive height marks the bitmap as bottom-up, matching the flipped rows the tasks write.
  h.size = 40, h.width = w, h.height = ht, h.planes = 1, h.bitCount = bits;
}

Rgb8Image* Frame8(SceneDoc& doc, int32_t shot, int32_t frame) {
  ShotCacheRef cache = DocShotCacheTable(doc).At(shot);
  return cache ? GetShotFrameRgb8(*cache, frame, nullptr, nullptr) : nullptr;
}

// The stride counts pixels, hence the factor 3. Widening y first keeps the product out of 32-bit
// arithmetic.
const uint8_t* FrameRow(const Rgb8Image& f, int32_t y) { return f.pixels + static_cast<size_t>(y) * f.stride * 3; }

}  // namespace

GreenScreenOverlayTask::GreenScreenOverlayTask(const Rgb8Image& f, const ScreenKey& k, uint8_t* out, int32_t m,
                                               double alpha, uint32_t colour1, uint32_t colour2, double aspect)
    : frame(f), key(k), output(out), matte(m), W(f.width), H(f.height) {
  // Opacity becomes 0..256, so that blending can divide by a shift. The clamp also keeps the sum
  // of the two blended parts within a byte.
  const int32_t a = static_cast<int32_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 256));
  auto split = [a](uint32_t c, uint8_t out3[3]) {
    const uint32_t ch[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};  // blue, green, red
    // Premultiplying once leaves one multiplication per channel in the pixel loop. Opacity 0.5
    // gives a 128, and a channel of 255 becomes 127.
    for (int i = 0; i < 3; ++i) out3[i] = static_cast<uint8_t>(a == 256 ? ch[i] : (ch[i] * a) >> 8);
  };
  split(colour1, c1);
  split(colour2, c2);
  inverseAlpha = 256 - a;
  // The check size must be a power of two, because Run tests it as a single bit of the
  // coordinates.
  block = W >= 8192 ? 64 : W >= 3840 ? 32 : 16;
  // The quotient is the pixel aspect. From 1.7 up, checks are made twice as many rows high, so
  // that they look about square with wide pixels: 2.35 at 1828 by 1556 gives 2.0.
  rowShift = W > 0 && aspect * H / W >= 1.7 ? 1 : 0;
}

void GreenScreenOverlayTask::Run(int first, int count, int) {
  const int64_t rowBytes = DibRowBytes24(W);
  for (int y = first; y < first + count; ++y) {
    const uint8_t* in = FrameRow(frame, y);
    uint8_t* out = output + (H - 1 - y) * rowBytes;
    for (int32_t x = 0; x < W; ++x, in += 3, out += 3) {
      // Frame pixels are stored blue, green, red, while IsKey takes red first.
      const bool k = key.IsKey(in[2], in[1], in[0]);
      if (matte) {
        out[0] = out[1] = out[2] = k ? 255 : 0;
      } else if (!k) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
      } else {
        // With block 16 and no shift, pixel (0, 0) gets c1, (16, 0) gets c2 and (16, 16) gets c1
        // again.
        const uint8_t* c = (((y >> rowShift) ^ x) & block) ? c2 : c1;
        // With inverseAlpha 128, a premultiplied 127 over a frame value of 200 gives 127 + 100 =
        // 227.
        for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(c[i] + ((in[i] * inverseAlpha) >> 8));
      }
    }
  }
}

MatteScreenOverlayTask::MatteScreenOverlayTask(const Rgb8Image& f, const ScreenKey& k, uint8_t* out)
    : frame(f), key(k), output(out), W(f.width), H(f.height) {}

void MatteScreenOverlayTask::Run(int first, int count, int) {
  for (int y = first; y < first + count; ++y) {
    const uint8_t* in = FrameRow(frame, y);
    uint8_t* out = output + (H - 1 - y) * DibRowBytes32(W);
    for (int32_t x = 0; x < W; ++x, in += 3, out += 4) {
      // Swaps the frame's blue, green, red into red, green, blue.
      out[0] = in[2], out[1] = in[1], out[2] = in[0];
      out[3] = key.IsKey(in[2], in[1], in[0]) ? 0 : 255;
    }
  }
}

SetGrnScrnAlphaTask::SetGrnScrnAlphaTask(ImgBuffer* img, ImgBuffer* m, int32_t use, const ScreenKey& k)
    : image(img), matte(m), useMask(use), W(img->Wid()), key(k), workers(std::max(1, ParallelWorkerCount())) {
  // One row buffer per worker, so that concurrent chunks do not share scratch memory. At least one
  // is allocated, for the run on the calling thread with worker 0.
  rows.reset(new uint16_t[static_cast<size_t>(workers) * W * 4]);
  alphas.reset(new uint8_t[static_cast<size_t>(workers) * W]);
}

void SetGrnScrnAlphaTask::Run(int first, int count, int worker) {
  uint16_t* row = rows.get() + static_cast<size_t>(worker) * W * 4;
  uint8_t* alpha = alphas.get() + static_cast<size_t>(worker) * W;
  for (int y = first; y < first + count; ++y) {
    image->GetRow16(0, y, W, row);
    // Without useMask each row starts opaque. With it the existing mask is the start, and the key
    // can only clear pixels in it, never restore them.
    if (!useMask)
      std::memset(alpha, 255, W);
    else
      (matte ? matte : image)->GetMaskRow(0, y, W, alpha);
    for (int32_t x = 0; x < W; ++x)
      if (key.IsKey(row[4 * x], row[4 * x + 1], row[4 * x + 2])) alpha[x] = 0;
    if (matte) {
      // The factor 257 spreads a byte over the full 16 bits: 255 becomes 65535. The fourth value
      // of each pixel stays as read from image.
      for (int32_t x = 0; x < W; ++x) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = static_cast<uint16_t>(alpha[x] * 257);
      matte->PutRow16(0, y, W, row);
    } else {
      image->PutMaskRow(0, y, W, alpha);
    }
  }
}

void RunScreenRows(ParallelTask& task, int32_t rows) {
  if (rows <= 0) return;
  ParallelTaskPool* pool = ParallelPool();
  // A pool that is already active is not entered again; the rows then run here as worker 0.
  if (pool && pool->Workers() > 0 && !pool->Active())
    RunParallel(task, 0, rows, 16);
  else
    task.Run(0, rows, 0);
}

bool ScreenOverlayFromFrame(const ScreenKey& key, const Rgb8Image& frame, int32_t matte, double alpha,
                            uint32_t colour1, uint32_t colour2, double aspect, DibHeader& header, uint8_t*& pixels) {
  // Asks for at least one byte, since malloc(0) may return null and would look like a lack of
  // memory.
  pixels = static_cast<uint8_t*>(std::malloc(std::max<size_t>(DibRowBytes24(frame.width) * frame.height, 1)));
  if (!pixels) return false;
  FillHeader(header, frame.width, frame.height, 24);
  // Row padding is left as zeros.
  std::memset(pixels, 0, DibRowBytes24(frame.width) * frame.height);
  GreenScreenOverlayTask task(frame, key, pixels, matte, alpha, colour1, colour2, aspect);
  RunScreenRows(task, frame.height);
  return true;
}

bool MatteOverlayFromFrame(const ScreenKey& key, const Rgb8Image& frame, DibHeader& header, uint8_t*& pixels) {
  pixels = static_cast<uint8_t*>(std::malloc(std::max<size_t>(DibRowBytes32(frame.width) * frame.height, 1)));
  if (!pixels) return false;
  FillHeader(header, frame.width, frame.height, 32);
  MatteScreenOverlayTask task(frame, key, pixels);
  RunScreenRows(task, frame.height);
  return true;
}

void ScreenAlphaFromKey(const ScreenKey& key, ImgBuffer* image, ImgBuffer* matte, int32_t useMask) {
  if (!image || image->Wid() <= 0) return;
  // The mask state is set before the rows run, because they write the result through PutMaskRow.
  if (!matte && !useMask) image->SetMaskState(1);
  SetGrnScrnAlphaTask task(image, matte, useMask, key);
  RunScreenRows(task, image->Hei());
}

bool BuildScreenOverlay(SceneDoc& doc, int32_t shot, int32_t frame, int32_t matte, double alpha, DibHeader& header,
                        uint8_t*& pixels) {
  // Cleared first, so that the caller finds null when the frame cannot be had.
  pixels = nullptr;
  ScreenKey key;
  key.Setup(doc, shot, 256);
  Rgb8Image* img = Frame8(doc, shot, frame);
  if (!img) return false;
  const double aspect = ShotRow(doc, shot).Aspect(1.0);
  const bool ok = ScreenOverlayFromFrame(key, *img, matte, alpha, static_cast<uint32_t>(PrefColor(PREFCOLOR_CHECKER_1)),
                                         static_cast<uint32_t>(PrefColor(PREFCOLOR_CHECKER_2)), aspect, header, pixels);
  FreeRgb8Image(img);
  return ok;
}

bool BuildMatteOverlay(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, uint8_t*& pixels) {
  pixels = nullptr;
  ScreenKey key;
  key.Setup(doc, shot, 256);
  Rgb8Image* img = Frame8(doc, shot, frame);
  if (!img) return false;
  const bool ok = MatteOverlayFromFrame(key, *img, header, pixels);
  FreeRgb8Image(img);
  return ok;
}

void SetGreenScreenAlpha(SceneDoc& doc, int32_t object, ImgBuffer* image, ImgBuffer* matte, int32_t useMask) {
  // An object without a shot has no key settings to read, so both images stay untouched.
  if (!ObjectRow(doc, object).HasShot()) return;
  ScreenKey key;
  key.Setup(doc, ObjectRow(doc, object).Int(OBJ_SHOT, 0), 65536);
  ScreenAlphaFromKey(key, image, matte, useMask);
}
