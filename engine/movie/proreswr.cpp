/*
 * Encodes images as ProRes and appends them to a QuickTime file kept under a temporary name until
 * Close succeeds. Open creates that file, the encoder and the buffers, and starts the media atom.
 * Each frame is laid out in raw_ by parallel row tasks, encoded into compressed_ and appended
 * through out_, which records its size and place. Close ends the media atom, works out the timing,
 * writes the index from those records and replaces the target. Frames share the buffers and
 * encoder, so they must come one at a time, in movie order. A failed encode or append clears
 * open_, which makes Close discard the file.
 */
#include "movie/proreswr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "foundation/parallel.h"
#include "foundation/safefile.h"
#include "imageio/rdrpool.h"
#include "imageio/reader.h"
#include "movie/proresrdr.h"

namespace {

constexpr int kVersion = 1, kBuild = 1;

// Guards gHaveChoice and gChoice. It is not recursive, so Defaults must not be called with it
// held.
std::mutex gDefLock;
bool gHaveChoice = false;
ProResSettings gChoice;

ProResSettings Defaults() {
  std::lock_guard<std::mutex> l(gDefLock);
  if (gHaveChoice) return gChoice;
  ProResMovieOptions o = CurrentProResMovieOptions();
  ProResSettings s;
  // A compression setting outside 0 to 5 becomes row 0; the colour value passes as it is and is
  // range-checked in Open.
  s.row = o.compression >= 0 && o.compression <= 5 ? o.compression : 0;
  s.colorimetry = o.color;
  return s;
}

// Rows of the image into the big-endian alpha, red, green, blue buffer.
struct ProResWrTask final : ParallelTask {
  ImgBuffer* img;
  int w;
  bool alpha;
  uint8_t* dst;
  int32_t rowBytes;
  uint8_t* scratch;  // per worker, w bytes each
  // Workers get separate rows of dst and their own slice of scratch, so no locking is needed.
  void Run(int first, int count, int worker) override {
    for (int y = first; y < first + count; ++y) {
      // The destination row first receives native RGBA and is then reordered in place, which saves
      // a second buffer.
      uint16_t* px = reinterpret_cast<uint16_t*>(dst + size_t(y) * size_t(rowBytes));
      img->GetRow16(0, y, w, px);
      if (alpha && scratch) {
        uint8_t* m = scratch + size_t(worker) * size_t(w);
        img->GetMaskRow(0, y, w, m);
        // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128 becomes
        // 32896, 255 becomes 65535.
        for (int x = 0; x < w; ++x) px[4 * x + 3] = uint16_t(m[x] * 257);
      } else {
        for (int x = 0; x < w; ++x) px[4 * x + 3] = 65535;
      }
      uint8_t* b = reinterpret_cast<uint8_t*>(px);
      for (int x = 0; x < w; ++x) {
        // Copies all four values before writing, because q covers the same 8 bytes. An alpha of
        // 0x1234 is stored as 12 34 (hex).
        const uint16_t r = px[4 * x], g = px[4 * x + 1], bl = px[4 * x + 2], a = px[4 * x + 3];
        uint8_t* q = b + 8 * x;
        q[0] = uint8_t(a >> 8), q[1] = uint8_t(a), q[2] = uint8_t(r >> 8), q[3] = uint8_t(r);
        q[4] = uint8_t(g >> 8), q[5] = uint8_t(g), q[6] = uint8_t(bl >> 8), q[7] = uint8_t(bl);
      }
    }
  }
};

// Rows of an 8-bit RGBA frame (bottom row first) into the buffer.
struct ProResWr8Task final : ParallelTask {
  const uint8_t* src;
  int w, lastRow;
  bool alpha;
  uint8_t* dst;
  int32_t rowBytes;
  void Run(int first, int count, int) override {
    for (int y = first; y < first + count; ++y) {
      // Flips the picture: with 1080 rows, output row 0 comes from source row 1079. Source rows
      // are packed, w * 4 bytes each.
      const uint8_t* s = src + size_t(lastRow - y) * size_t(w) * 4;
      uint8_t* q = dst + size_t(y) * size_t(rowBytes);
      for (int x = 0; x < w; ++x, s += 4, q += 8) {
        const uint8_t a = alpha ? s[3] : 255;
        // Writing the byte twice equals multiplying by 257 (0x80 becomes 0x8080), and with equal
        // halves byte order does not matter.
        q[0] = q[1] = a;
        q[2] = q[3] = s[0];
        q[4] = q[5] = s[1];
        q[6] = q[7] = s[2];
      }
    }
  }
};

// Without workers the rows run in the calling thread as worker 0, so per-worker memory needs at
// least one slice.
void RunRows(ParallelTask& t, int height) {
  const int n = ParallelWorkerCount();
  if (n <= 0) {
    t.Run(0, height, 0);
    return;
  }
  // Aims at more pieces than workers so that uneven ones balance out. With 8 workers c is 32, and
  // 1080 rows give 34 per piece; rounding up keeps it above 0.
  const int c = n > 15 ? 2 * n : 4 * n;
  RunParallel(t, 0, height, (height + c - 1) / c);
}

}  // namespace

ProResSettings ParseProResSettings(const char* text) {
  ProResSettings s = Defaults();
  char name[61] = {};
  int color = 0;
  // The width of 60 leaves room in name for the ending zero. The result is 2 for name and colour,
  // 1 for a name alone; null or other text gives less and keeps the defaults.
  int got = text ? std::sscanf(text, "prores: <%60[^>]>,%d", name, &color) : 0;
  if (got >= 1) {
    // An unknown name therefore ends as row 0, not as the default row; a missing colour does keep
    // its default.
    s.row = 0;
    for (int i = 0; i < 6; ++i)
      if (std::strcmp(name, kProResCodecs[i].settingsName) == 0) s.row = i;
    if (got == 2) s.colorimetry = color;
  } else {
    // the default name, looked up the same way
  }
  // A choice stored by SetProResDefaults is not range-checked there, and the row indexes a table
  // of codecs.
  if (s.row < 0 || s.row > 5) s.row = 0;
  return s;
}

// Indexes the table unchecked, so the row must be 0 to 5, as ParseProResSettings returns it.
std::string ProResSettingsText(const ProResSettings& s) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "prores: <%s>,%d", kProResCodecs[s.row].settingsName, int(s.colorimetry));
  return buf;
}

void SetProResDefaults(const ProResSettings& s) {
  std::lock_guard<std::mutex> l(gDefLock);
  gChoice = s;
  gHaveChoice = true;
}

void ResetProResDefaults() {
  std::lock_guard<std::mutex> l(gDefLock);
  gHaveChoice = false;
}

ProResWr::ProResWr() = default;

// A descriptor still open means Close never ran: the temporary file is removed and the target
// stays untouched. Finish comes before close because out_ works on that descriptor.
ProResWr::~ProResWr() {
  if (fd_ >= 0) {
    out_.Finish();
    close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  ProResEncoderClose(encoder_);
}

void ProResWr::Log(const std::string& s) { MovieMessage(s.c_str(), 0); }

bool ProResWr::CanWrite(const OutputSettings& s) {
  ProResSettings p = ParseProResSettings(s.settings.Text());
  // Alpha is accepted only with a 4444 codec, so the answer depends on the settings text as well
  // as the channels.
  return s.color && !s.depth && (!s.alpha || ProResIsCodec4444(kProResCodecs[p.row].fourcc));
}

bool ProResWr::CanWriteChannels(const OutputSettings& s) {
  ProResSettings p = ParseProResSettings(s.settings.Text());
  return !s.alpha || (s.color && ProResIsCodec4444(kProResCodecs[p.row].fourcc));
}

int ProResWr::EditSettings(void* window, Str& settings) {
  ProResSettings p = ParseProResSettings(settings.Text());
  // With no window the settings stay untouched. Otherwise only a result of 1 changes them, and the
  // text is parsed and rebuilt first, so the default and the caller get the same normalized
  // choice.
  if (!window) return 0;
  Str text;
  text.Assign(ProResSettingsText(p).c_str());
  int r = ShowWriterSettings(window, "prores", text);
  if (r == 1) {
    ProResSettings chosen = ParseProResSettings(text.Text());
    SetProResDefaults(chosen);
    settings.Assign(ProResSettingsText(chosen).c_str());
  }
  return r;
}

// Only logs and clears open_; the temporary file remains until Close or the destructor removes it.
void ProResWr::Abort(const char* why) {
  char buf[600];
  std::snprintf(buf, sizeof buf, "Exception while writing %s, aborting. %s\n", target_.c_str(), why);
  Log(buf);
  open_ = false;
}

int ProResWr::Open(const OutputSettings& s) {
  if (!OpenBase(s) || s.width <= 0 || s.height <= 0) return 0;
  // QuickTime counts seconds from 1904, Unix from 1970; the constant is the difference.
  created_ = uint32_t(uint64_t(std::time(nullptr)) + 2082844800ull);
  target_ = SafeSaveTarget(s.path.Text());
  if (target_.empty()) target_ = s.path.Text();
  fd_ = CreateTempBeside(target_, temp_);
  if (fd_ >= 0) {
    // The mapping needs the file open for reading too.
    int rw = ::open(temp_.c_str(), O_RDWR | O_CLOEXEC);
    // The first descriptor is closed either way. If the reopening failed, the file must go here,
    // since the destructor unlinks only when fd_ is valid.
    close(fd_);
    fd_ = rw;
    if (fd_ < 0) unlink(temp_.c_str());
  }
  if (fd_ < 0) {
    Log("Couldn't create the ProRes file, likely something else has it open");
    return 0;
  }
  width_ = s.width, height_ = s.height;
  pixelAspect_ = s.pixelAspect > 0 ? s.pixelAspect : 1.0;
  frameRate_ = s.frameRate;
  if (width_ % 16 != 0)
    MovieMessage(
        "ProRes works best when width is a multiple of 16. Watch for color fringing on rightmost pixel(s). Check "
        "Width=16x in Dida Davazoro?",
        1);
  ProResSettings p = ParseProResSettings(s.settings.Text());
  row_ = p.row;
  colorimetry_ = p.colorimetry >= 0 && p.colorimetry <= 5 ? p.colorimetry : 0;
  codec_ = kProResCodecs[row_].fourcc;
  alpha_ = s.alpha && ProResIsCodec4444(codec_);
  encoder_ = ProResEncoderCreate(0, nullptr);
  // Failures from here on leave fd_ and temp_ set, so Close or the destructor still cleans up.
  if (!encoder_) {
    Log("Couldn't create the ProRes encoder");
    return 0;
  }
  uint16_t t[3];
  ColorimetryTriple(colorimetry_, t);
  const uint32_t keys[3] = {QtFourCC("fcol"), QtFourCC("fxfr"), QtFourCC("fmat")};
  for (int i = 0; i < 3; ++i) {
    // Widened to 32 bits because the property is passed as 4 bytes. WriteMoov puts the same triple
    // in the colr atom, so stream and container agree.
    int32_t v = t[i];
    ProResEncoderSetProperty(encoder_, keys[i], 4, &v);
  }
  int32_t maxSize = 0;
  ProResMaxFrameSize(codec_, alpha_, width_, height_, &maxSize, nullptr);
  // One buffer of the largest frame size serves every frame, so encoding allocates nothing here
  // per frame.
  compressedSize_ = maxSize;
  compressed_.reset(maxSize > 0 ? new (std::nothrow) uint8_t[size_t(maxSize)] : nullptr);
  if (!compressed_) {
    Log("Couldn't create a compressed image buffer");
    return 0;
  }
  // Rounds the row up to a multiple of 16 bytes: width 1921 needs 15368 and gets 15376.
  rowBytes_ = ((width_ * 8) + 15) / 16 * 16;
  raw_.reset(new (std::nothrow) uint8_t[size_t(rowBytes_) * size_t(height_)]);
  if (!raw_) {
    Log("Couldn't create an uncompressed image buffer");
    return 0;
  }
  allOpaque_ = true;
  try {
    out_.Start(fd_);
    out_.BeginAtom(QtFourCC("ftyp"));
    out_.Put32(QtFourCC("qt  "));
    out_.Put32(0x20050300);
    out_.Put32(QtFourCC("qt  "));
    out_.EndAtom();
    // Stays open across all frames; Close ends it before the index is written.
    out_.BeginAtom(QtFourCC("mdat"), true);
  } catch (const std::exception& e) {
    Abort(e.what());
    return 0;
  }
  open_ = true;
  return 1;
}

int ProResWr::EncodeAndAppend(bool fromRgba8) {
  ProResCodecSettings cs{codec_, 0, alpha_};
  ProResPixelBuffer src;
  src.base = raw_.get();
  src.rowBytes = rowBytes_;
  src.pixelFormat = PR_FMT_B64A;
  src.width = width_;
  src.height = height_;
  int32_t len = 0;
  bool opaque = true;
  if (ProResEncodeFrame(encoder_, &cs, &src, compressed_.get(), compressedSize_, &len, &opaque) != 0) {
    // Ends the movie: later writes return 0 and Close drops the file.
    open_ = false;
    return 0;
  }
  // For 8-bit input the first frame sets depth_, after encoding, once its opacity is known;
  // WriteImage sets it beforehand from the mask state.
  if (fromRgba8 && depth_ == 0) depth_ = (alpha_ && !opaque) ? 32 : 24;
  // One frame with transparency is enough to make WriteMoov declare 32 bits for the whole movie.
  if (alpha_ && !opaque) allOpaque_ = false;
  try {
    out_.AppendSample(compressed_.get(), uint32_t(len));
  } catch (const std::exception& e) {
    Abort(e.what());
    return 0;
  }
  return 1;
}

int ProResWr::WriteImage(const char*, ImgBuffer* image) {
  if (!open_ || !image) return 0;
  // A wrong size rejects just this image; open_ stays set and the movie can go on.
  if (image->Wid() != width_ || image->Hei() != height_) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "A %dx%d image can't go into a %dx%d ProRes movie", image->Wid(), image->Hei(),
                  width_, height_);
    Log(buf);
    return 0;
  }
  // Metadata comes from the first image that has any; that of later images is ignored.
  if (!haveMeta_ && image->MetaCount() > 0) {
    for (int i = 0; i < image->MetaCount(); ++i) MovieMetaSet(meta_, image->MetaName(i), image->MetaValueAt(i));
    haveMeta_ = true;
  }
  // The first image decides for the whole movie: if it has no mask in state 1, alpha_ is turned
  // off and later masks are ignored.
  if (depth_ == 0) {
    if (!alpha_) {
      depth_ = 24;
    } else if (image->MaskState() == 1) {
      depth_ = 32;
    } else {
      depth_ = 24;
      alpha_ = false;
    }
  }
  const int n = ParallelWorkerCount();
  std::unique_ptr<uint8_t[]> scratch;
  if (alpha_) scratch.reset(new (std::nothrow) uint8_t[size_t(std::max(n, 1)) * size_t(width_)]);
  ProResWrTask t;
  t.img = image;
  t.w = width_;
  // If the scratch memory could not be had, the frame is written fully opaque.
  t.alpha = alpha_ && scratch;
  t.dst = raw_.get();
  t.rowBytes = rowBytes_;
  t.scratch = scratch.get();
  RunRows(t, height_);
  return EncodeAndAppend(false);
}

// pixels must hold width_ * height_ * 4 bytes, bottom row first.
int ProResWr::WriteRgba8Frame(const uint8_t* pixels) {
  if (!open_ || !pixels) return 0;
  ProResWr8Task t;
  t.src = pixels;
  t.w = width_;
  t.lastRow = height_ - 1;
  t.alpha = alpha_;
  t.dst = raw_.get();
  t.rowBytes = rowBytes_;
  RunRows(t, height_);
  return EncodeAndAppend(true);
}

// Needs the timing and frame count set by Close and the media atom already ended. Atoms nest, so
// each BeginAtom needs its EndAtom at the right depth.
void ProResWr::WriteMoov() {
  QtAtomWriter& o = out_;
  // The array of 5 takes exactly four characters and the ending zero, so a code of another length
  // does not compile.
  auto C = [](const char(&s)[5]) { return QtFourCC(s); };
  auto matrix = [&] {
    // The identity matrix: 0x10000 is 1.0 in 16.16 fixed point, 0x40000000 is 1.0 in 2.30.
    const uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m) o.Put32(v);
  };
  o.BeginAtom(C("moov"));
  o.BeginAtom(C("mvhd"));
  o.PutVersionFlags(0);
  o.Put32(created_);
  o.Put32(created_);
  o.Put32(timeScale_);
  o.Put32(duration_);
  o.Put32(0x10000);
  o.Put16(0x100);
  o.PutZeros(10);
  matrix();
  for (int i = 0; i < 6; ++i) o.Put32(0);
  // The next free track number; the only track written below is 1.
  o.Put32(2);
  o.EndAtom();

  o.BeginAtom(C("trak"));
  o.BeginAtom(C("tkhd"));
  o.PutVersionFlags(0xF);
  o.Put32(created_);
  o.Put32(created_);
  o.Put32(1);
  o.PutZeros(4);
  o.Put32(duration_);
  o.PutZeros(8);
  o.Put16(1);
  o.Put16(0);
  o.Put16(0x100);
  o.PutZeros(2);
  matrix();
  // Track sizes are 16.16 fixed point, hence the shift.
  o.Put32(uint32_t(width_) << 16);
  o.Put32(uint32_t(height_) << 16);
  o.EndAtom();

  o.BeginAtom(C("mdia"));
  o.BeginAtom(C("mdhd"));
  o.PutVersionFlags(0);
  o.Put32(created_);
  o.Put32(created_);
  o.Put32(timeScale_);
  o.Put32(duration_);
  o.Put16(0x7FFF);
  o.Put16(0);
  o.EndAtom();
  o.BeginAtom(C("hdlr"));
  o.PutVersionFlags(0);
  o.Put32(C("mhlr"));
  o.Put32(C("vide"));
  o.PutZeros(12);
  // Counts the 16 characters and the zero after them; a changed name needs both numbers changed.
  o.Put8(17);
  o.PutBytes("Core Media Video", 16);
  o.Put8(0);
  o.EndAtom();
  o.BeginAtom(C("minf"));
  o.BeginAtom(C("vmhd"));
  o.PutVersionFlags(1);
  o.Put16(0x40);
  o.Put16(0x8000);
  o.Put16(0x8000);
  o.Put16(0x8000);
  o.EndAtom();
  o.BeginAtom(C("hdlr"));
  o.PutVersionFlags(0);
  o.Put32(C("dhlr"));
  o.Put32(C("alis"));
  o.PutZeros(12);
  o.Put8(24);
  o.PutBytes("Core Media Data Handler", 23);
  o.Put8(0);
  o.EndAtom();
  o.BeginAtom(C("dinf"));
  o.BeginAtom(C("dref"));
  o.PutVersionFlags(0);
  o.Put32(1);
  o.BeginAtom(C("alis"));
  // Flag 1 says the media is in this same file, so no path follows.
  o.PutVersionFlags(1);
  o.EndAtom();
  o.EndAtom();
  o.EndAtom();

  o.BeginAtom(C("stbl"));
  o.BeginAtom(C("stsd"));
  o.PutVersionFlags(0);
  o.Put32(1);
  o.BeginAtom(codec_);
  o.PutZeros(6);
  o.Put16(1);
  o.Put16(0);
  o.Put16(0);
  o.Put32(C("appl"));
  o.Put32(0);
  o.Put32(0x3FF);
  o.Put16(uint16_t(width_));
  o.Put16(uint16_t(height_));
  o.Put32(0x480000);
  o.Put32(0x480000);
  o.Put32(0);
  o.Put16(1);
  const char* cname = kProResCodecs[row_].compressorName;
  uint8_t name[32] = {};
  // The field is always 32 bytes: a length byte and up to 31 characters, zero-filled. Longer names
  // are cut.
  const size_t cl = std::min<size_t>(std::strlen(cname), 31);
  name[0] = uint8_t(cl);
  std::memcpy(name + 1, cname, cl);
  o.PutBytes(name, 32);
  o.Put16(alpha_ && !allOpaque_ ? 32 : 24);
  o.Put16(0xFFFF);
  o.BeginAtom(C("fiel"));
  o.Put8(1);
  o.Put8(0);
  o.EndAtom();
  uint32_t ph, pv;
  PixelAspectRatio(pixelAspect_, width_, height_, ph, pv);
  o.BeginAtom(C("pasp"));
  o.Put32(ph);
  o.Put32(pv);
  o.EndAtom();
  uint16_t t[3];
  ColorimetryTriple(colorimetry_, t);
  o.BeginAtom(C("colr"));
  o.Put32(C("nclc"));
  for (uint16_t v : t) o.Put16(v);
  o.EndAtom();
  o.EndAtom();  // sample description
  o.EndAtom();  // stsd

  o.BeginAtom(C("stts"));
  o.PutVersionFlags(0);
  // A single entry covers the movie, as all frames last equally long.
  o.Put32(1);
  o.Put32(frameCount_);
  o.Put32(sampleDuration_);
  o.EndAtom();

  o.BeginAtom(C("stsc"));
  o.PutVersionFlags(0);
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // first chunk, samples
  for (size_t i = 0; i < o.chunks.size(); ++i)
    if (runs.empty() || runs.back().second != o.chunks[i].samples) runs.emplace_back(uint32_t(i + 1), o.chunks[i].samples);
  o.Put32(uint32_t(runs.size()));
  for (auto& r : runs) {
    o.Put32(r.first);
    o.Put32(r.second);
    o.Put32(1);
  }
  o.EndAtom();

  o.BeginAtom(C("stsz"));
  o.PutVersionFlags(0);
  // A common size of 0 means that a size for each sample follows.
  o.Put32(0);
  o.Put32(uint32_t(o.samples.size()));
  for (auto& s : o.samples) o.Put32(s.size);
  o.EndAtom();

  // Chunks are appended in file order, so the last offset is the largest and decides for the
  // table. The limit lies below 4 GiB, so offsets in the narrow form fit 32 bits.
  const bool wide = !o.chunks.empty() && o.chunks.back().offset > 0xFF000000ll;
  o.BeginAtom(wide ? C("co64") : C("stco"));
  o.PutVersionFlags(0);
  o.Put32(uint32_t(o.chunks.size()));
  for (auto& c : o.chunks)
    if (wide)
      o.Put64(uint64_t(c.offset));
    else
      o.Put32(uint32_t(c.offset));
  o.EndAtom();
  o.EndAtom();  // stbl
  o.EndAtom();  // minf
  o.EndAtom();  // mdia
  o.EndAtom();  // trak

  if (!meta_.empty()) {
    char sw[128];
    std::snprintf(sw, sizeof sw, "%s %d Build %d by %s", "Zentrovue", kVersion, kBuild, "Zentrovue");
    // Added before the sizes are written so that it is counted; a movie without metadata gets no
    // meta atom at all.
    MovieMetaSet(meta_, "com.apple.quicktime.software", sw);
    o.BeginAtom(C("meta"));
    o.BeginAtom(C("hdlr"));
    o.PutVersionFlags(0);
    o.Put32(0);
    o.Put32(C("mdta"));
    o.PutZeros(12);
    o.Put8(0);
    o.EndAtom();
    o.BeginAtom(C("keys"));
    o.PutVersionFlags(0);
    o.Put32(uint32_t(meta_.size()));
    for (auto& kv : meta_) {
      // The size includes itself and the namespace code, 8 bytes: a 28-character key gives 36.
      o.Put32(uint32_t(kv.first.size() + 8));
      o.Put32(C("mdta"));
      o.PutBytes(kv.first.data(), kv.first.size());
    }
    o.EndAtom();
    o.BeginAtom(C("ilst"));
    for (size_t i = 0; i < meta_.size(); ++i) {
      // An item's atom type is its key's position, counted from 1, so both loops must walk meta_
      // in the same order.
      o.BeginAtom(uint32_t(i + 1));
      o.BeginAtom(C("data"));
      o.Put32(1);
      o.Put32(0);
      o.PutBytes(meta_[i].second.data(), meta_[i].second.size());
      o.EndAtom();
      o.EndAtom();
    }
    o.EndAtom();
    o.EndAtom();
  }
  o.EndAtom();  // moov
}

bool ProResWr::FinishFile() {
  bool ok = out_.Finish();
  // Checked because a delayed write error may show only here. fd_ is cleared even then, so nothing
  // closes it twice.
  if (close(fd_) != 0) ok = false;
  fd_ = -1;
  return ok;
}

int ProResWr::Close() {
  // A second Close, or one after a failed file creation, returns 0.
  if (fd_ < 0) return 0;
  if (open_) {
    try {
      out_.AlignTo512();
      out_.EndAtom();
      double f = frameRate_ > 0 ? frameRate_ : DefaultFrameRate();
      MovieTiming(f, timeScale_, sampleDuration_);
      frameCount_ = uint32_t(out_.samples.size());
      // In time scale units: 100 frames of 1001 last 100100.
      duration_ = sampleDuration_ * frameCount_;
      WriteMoov();
    } catch (const std::exception& e) {
      Abort(e.what());
    }
  }
  // FinishFile stands first so that it runs for an aborted movie too; the other way round would
  // skip closing the descriptor.
  bool ok = FinishFile() && open_;
  std::string why;
  // Runs only once the data is finished and closed, so an earlier failure leaves the previous
  // movie in place.
  if (ok) ok = ReplaceWithTemp(temp_, target_, nullptr, why);
  if (!ok) {
    unlink(temp_.c_str());
    char buf[600];
    std::snprintf(buf, sizeof buf,
                  "*** ERROR (Check log): Couldn't close file. (Disk full or disk/network error?) File: %s",
                  target_.c_str());
    Log(buf);
  }
  temp_.clear();
  open_ = false;
  return ok ? 1 : 0;
}

BaseMovieOutput* MakeProResWr() { return new ProResWr; }

void RegisterQtMovies() {
  // Only function addresses are stored; no reader or writer is made here.
  CurrentReaderMakers().prores = &MakeProResRdr;
  SetMovieOutputMaker("mov", &MakeProResWr);
}
