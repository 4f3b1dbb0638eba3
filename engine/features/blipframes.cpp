/*
 * Reads a shot's frames through its cache and hands them out as grey, colour or alpha pixels,
 * converting row by row. Each read holds the fetched image only while it copies, so callers are
 * left with plain memory. A separate read-ahead object turns finished frame numbers into requests
 * for later ones.
 */
#include "features/blipframes.h"

#include <algorithm>
#include <cstring>

#include "features/arealdot.h"
#include "imaging/image.h"
#include "shots/prefetch.h"
#include "shots/shotcache.h"

namespace {

// A fetched frame, released at the end of the scope.
struct Fetched {
  Fetched(ShotCacheTable& table, int32_t shot, int32_t frame) : img(FetchShotFrameAt(table, shot, frame)) {}
  ~Fetched() {
    if (img) img->Release();
  }
  ImgBuffer* img;
};

}  // namespace

bool ShotTableFrames::FrameSize(SceneDoc& doc, int32_t shot, int32_t& w, int32_t& h) {
  (void)doc;
  ShotCacheRef c = table_.At(shot);
  if (!c) return false;
  ShotImageSize(*c, w, h);
  return w > 0 && h > 0;
}

// Callers must supply at least stride * height + 8 pixels, since that much is cleared. Clearing
// comes before the fetch check, so a failed read and the area beyond a smaller frame both stay
// zero.
bool ShotTableFrames::Gray16(SceneDoc& doc, int32_t shot, int32_t frame, Gray16Image& img) {
  (void)doc;
  Fetched f(table_, shot, frame);
  const size_t total = static_cast<size_t>(img.stride) * img.height + 8;
  std::memset(img.pixels, 0, total * 2);
  if (!f.img) return false;
  const int32_t w = std::min(img.width, f.img->Wid()), h = std::min(img.height, f.img->Hei());
  std::vector<uint16_t> row(static_cast<size_t>(std::max(w, 1)) * 4);
  for (int32_t y = 0; y < h; ++y) {
    f.img->GetRow16(0, y, w, row.data());
    uint16_t* d = img.pixels + static_cast<size_t>(y) * img.stride;
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t* p = row.data() + 4 * x;
      // The middle channel counts double. Full values sum to 4 * 65535 = 262140, and the shift
      // gives 65535 again, so the result fits 16 bits.
      d[x] = static_cast<uint16_t>((p[0] + 2u * p[1] + p[2]) >> 2);
    }
  }
  return true;
}

bool ShotTableFrames::Rgb8(SceneDoc& doc, int32_t shot, int32_t frame, Rgb8Frame& img) {
  (void)doc;
  Fetched f(table_, shot, frame);
  if (!f.img) return false;
  img.Resize(f.img->Wid(), f.img->Hei());
  for (int32_t y = 0; y < img.height; ++y) f.img->GetRow8(0, y, img.width, img.Row(y));
  return true;
}

bool ShotTableFrames::Alpha(SceneDoc& doc, int32_t shot, int32_t frame, std::vector<uint8_t>& alpha, int32_t& w,
                            int32_t& h) {
  (void)doc;
  Fetched f(table_, shot, frame);
  if (!f.img) return false;
  w = f.img->Wid(), h = f.img->Hei();
  alpha.assign(static_cast<size_t>(w) * h, 0);
  for (int32_t y = 0; y < h; ++y) f.img->GetMaskRow(0, y, w, alpha.data() + static_cast<size_t>(y) * w);
  return true;
}

void ShotTableFrames::Request(int32_t shot, int32_t frame) {
  if (ShotCacheRef c = table_.At(shot)) PrefetchShotFrame(*c, frame);
}

void ShotTableFrames::Pause(int32_t shot) {
  ShotCacheRef c = table_.At(shot);
  if (!c || !c->fetcher) return;
  // Resuming straight away lets later requests of the shot be served.
  c->fetcher->PauseFetcher();
  c->fetcher->ResumeFetcher();
}

struct RangePrefetcher::Impl {
  FrameReadAhead ahead;
};

// The callback keeps a reference to frames, so the source must outlive this object.
RangePrefetcher::RangePrefetcher(BlipFrameSource& frames, int32_t shot, int32_t interlace, int32_t first,
                                 int32_t last)
    : impl_(new Impl{FrameReadAhead(
          [&frames, shot](int32_t f) {
            frames.Request(shot, f);
            return true;
          },
          interlace, first, last)}) {}

RangePrefetcher::~RangePrefetcher() { delete impl_; }

void RangePrefetcher::FrameDone(int32_t frame) { impl_->ahead.FrameDone(frame); }
