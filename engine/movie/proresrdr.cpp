/*
 * Maps a whole QuickTime file, parses its index once, and decodes single frames out of the mapping
 * into image buffers. Open fills two pools, pixel buffers and decoders, and ReadFrame borrows one
 * of each, so several threads can read at once. For each pool a semaphore counts the free entries
 * and a mutex guards the list. The decoder goes back as soon as the decode ends, while the buffer
 * stays borrowed until its rows are copied out.
 */
#include "movie/proresrdr.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Held across the open as well as the flag test, so two readers made at once cannot both empty the
// log.
std::mutex gLogOnce;
bool gLogEmptied = false;

// The log of this run: emptied by the first reader, appended to by the others.
FILE* OpenProResLog(const std::string& folder) {
  if (folder.empty()) return nullptr;
  std::string path = folder;
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  path += "/prores_log.txt";
  std::lock_guard<std::mutex> l(gLogOnce);
  FILE* f = std::fopen(path.c_str(), gLogEmptied ? "a" : "w");
  // Set only after a successful open, so a failed first attempt leaves the emptying to the next
  // reader.
  if (f) gLogEmptied = true;
  return f;
}

}  // namespace

ProResRdr::ProResRdr() {
  ProResMovieOptions o = CurrentProResMovieOptions();
  logLevel_ = std::clamp(o.verbose, 0, 2);
  if (logLevel_ != 0) log_ = OpenProResLog(o.logFolder);
}

ProResRdr::~ProResRdr() { CloseAll(); }

// Frees through the "all" lists, because decoders_ and buffers_ hold the same pointers and lack
// those on loan. No ReadFrame may be running. Members are reset, so a second call does nothing.
void ProResRdr::CloseAll() {
  for (ProResDecoderHandle* d : allDecoders_) ProResDecoderClose(d);
  allDecoders_.clear();
  decoders_.clear();
  for (uint8_t* b : allBuffers_) std::free(b);
  allBuffers_.clear();
  buffers_.clear();
  if (base_) munmap(const_cast<uint8_t*>(base_), size_t(length_));
  base_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (meta_) delete meta_;
  meta_ = nullptr;
  if (log_) std::fclose(log_);
  log_ = nullptr;
}

double ProResRdr::FrameRate() { return mov_.frameRate > 0 ? mov_.frameRate : DefaultFrameRate(); }

// Shape of the whole picture: 1920 by 1080 with square pixels gives about 1.78.
double ProResRdr::Aspect() { return mov_.height > 0 ? mov_.width * mov_.pixelAspect / mov_.height : 1.0; }

int ProResRdr::Open(Str& name) {
  SetFileName(name);
  if (log_) std::fprintf(log_, "Opening %s\n", name.Text());
  int fd = ::open(name.Text(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) return 0;
  if (fstat(fd, &st) != 0 || st.st_size <= 7 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return 0;
  }
  // From here the object owns descriptor and mapping; later failures leave them to CloseAll.
  fd_ = fd;
  base_ = static_cast<const uint8_t*>(p);
  length_ = st.st_size;
  bool ok = ParseQtMovie(base_, length_, mov_, log_, logLevel_);
  if (log_) {
    std::fprintf(log_, "%s\n", ok ? "parsed ok" : "parse reports error");
    if (!ok && !mov_.error.empty()) std::fprintf(log_, "Error message: %s\n", mov_.error.c_str());
    if (!mov_.info.empty()) std::fprintf(log_, "Informational messages:\n%s\n", mov_.info.c_str());
  }
  if (!mov_.info.empty()) MovieMessage(mov_.info.c_str());
  if (ok) {
    meta_ = new ImgMetadata;
    for (auto& kv : mov_.meta) meta_->Set(kv.first.c_str(), kv.second.c_str());
    ProResMovieOptions o = CurrentProResMovieOptions();
    rowBytes_ = ProResRowBytes(mov_.width, PR_FMT_B64A, 0);
    // At least one of each is tried, so a setting of 0 buffers means 1 and 500 means 100. An
    // allocation failing midway just leaves a smaller pool; only an empty one fails the open.
    const int nb = std::clamp(o.buffers, 1, 100), nd = std::clamp(o.decoders, 1, 10);
    if (rowBytes_ <= 0 || mov_.height <= 0) ok = false;
    for (int i = 0; ok && i < nb; ++i) {
      uint8_t* b = static_cast<uint8_t*>(std::malloc(size_t(rowBytes_) * size_t(mov_.height)));
      if (!b) break;
      allBuffers_.push_back(b);
      buffers_.push_back(b);
      bufferSem_.release();
    }
    for (int i = 0; ok && i < nd; ++i) {
      ProResDecoderHandle* d = ProResDecoderCreate(0, nullptr);
      if (!d) break;
      allDecoders_.push_back(d);
      decoders_.push_back(d);
      decoderSem_.release();
    }
    if (allBuffers_.empty() || allDecoders_.empty()) ok = false;
  }
  if (log_) std::fflush(log_);
  return ok ? 1 : 0;
}

ImgBuffer* ProResRdr::ReadFrame(int frame, const ReadOptions* options, Str* err) {
  if (frame < 0 || frame >= FrameCount() || !base_) return nullptr;
  const MovieSample& s = mov_.samples[size_t(frame)];
  // Subtracting avoids overflow in offset + size: with length 1000 and size 200, offset 801 is
  // refused because it exceeds 800.
  if (s.size <= 0 || s.offset < 0 || s.offset > length_ - s.size) {
    if (err) err->Format("Frame %d of %s lies outside the file", frame, mov_.codecName.c_str());
    return nullptr;
  }
  // A file cut short since it was mapped would fault on the missing pages.
  struct stat st {};
  if (fstat(fd_, &st) != 0 || st.st_size < s.offset + s.size || st.st_size != length_) {
    if (err) err->Assign("The movie file changed while it was open");
    return nullptr;
  }
  const bool alpha = options && options->wantAlpha && mov_.depth == 32;
  const uint8_t* data = base_ + s.offset;
  {
    // Reads a byte every 4096 so that disk waits fall here, before a buffer and decoder are taken.
    // The volatile sink keeps the loop from being optimized away.
    volatile uint8_t sink = 0;
    for (int64_t k = 0; k < s.size; k += 4096) sink = sink + data[k];
    (void)sink;
  }
  // Once acquired, the list holds at least one entry, so back() is valid. Buffer before decoder is
  // the order for every read; a decoder's holder never waits for a buffer, so reads cannot
  // deadlock.
  bufferSem_.acquire();
  uint8_t* buf;
  {
    std::lock_guard<std::mutex> l(bufferLock_);
    buf = buffers_.back();
    buffers_.pop_back();
  }
  decoderSem_.acquire();
  ProResDecoderHandle* dec;
  {
    std::lock_guard<std::mutex> l(decoderLock_);
    dec = decoders_.back();
    decoders_.pop_back();
  }
  ProResPixelBuffer dst;
  dst.base = buf;
  dst.rowBytes = rowBytes_;
  dst.pixelFormat = PR_FMT_B64A;
  dst.width = mov_.width;
  dst.height = mov_.height;
  const int32_t r = ProResDecodeFrame(dec, data, s.size, &dst, 0, !alpha);
  {
    std::lock_guard<std::mutex> l(decoderLock_);
    // Pushed before the release, since a woken thread pops at once.
    decoders_.push_back(dec);
  }
  decoderSem_.release();
  ImgBuffer* img = nullptr;
  if (r > 0) {
    const int depth = options ? options->depth : -1;
    img = NewImgBufferByDepth(mov_.width, mov_.height, depth, IMG_DEPTH_16);
    if (img && alpha && !img->SetMaskState(1)) {
      img->Release();
      img = nullptr;
    }
    if (img) {
      const int w = mov_.width;
      for (int y = 0; y < mov_.height; ++y) {
        uint8_t* row = buf + size_t(y) * size_t(rowBytes_);
        uint16_t* px = reinterpret_cast<uint16_t*>(row);
        uint8_t* a8 = row;
        for (int x = 0; x < w; ++x) {
          const uint8_t* q = row + 8 * x;
          // Big-endian ARGB becomes native RGBA in place: bytes 12 34 (hex) read as 0x1234. All
          // four values are read before any is written, as both layouts use the same 8 bytes.
          const uint16_t A = uint16_t(q[0] << 8 | q[1]), R = uint16_t(q[2] << 8 | q[3]),
                         G = uint16_t(q[4] << 8 | q[5]), B = uint16_t(q[6] << 8 | q[7]);
          px[4 * x] = R, px[4 * x + 1] = G, px[4 * x + 2] = B, px[4 * x + 3] = A;
        }
        img->PutRow16(0, y, w, px);
        if (alpha) {
          // Reuses the row for the mask, so it must follow PutRow16. Byte x is written while alpha
          // is read from byte 8x + 6 on, so no unread alpha is overwritten.
          for (int x = 0; x < w; ++x) a8[x] = uint8_t(px[4 * x + 3] >> 8);
          img->PutMaskRow(0, y, w, a8);
        }
      }
    }
  } else if (err) {
    err->Format("Frame %d could not be decoded (%d)", frame, int(r));
  }
  {
    // Failed decodes pass here too; an early return above would shrink the pool for good.
    std::lock_guard<std::mutex> l(bufferLock_);
    buffers_.push_back(buf);
  }
  bufferSem_.release();
  if (!img) return nullptr;
  img->SetFrame(frame);
  if (meta_) img->MergeMeta(meta_);
  int32_t counter;
  if (mov_.tc.on && TimecodeCounterOf(mov_.tc, base_, length_, frame, counter)) {
    std::string t = FormatTimecode(counter, mov_.tc);
    if (!t.empty()) img->SetMeta("timecode", t.c_str());
  }
  return img;
}

Reader* MakeProResRdr() { return new ProResRdr; }
