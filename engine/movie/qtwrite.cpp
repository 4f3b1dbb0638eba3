// The QuickTime atom writer over a growing file mapping, the codec and colour
// tables, the timing and aspect rules of written movies, and the movie options.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "movie/qtmovie.h"

#include "foundation/errlog.h"

const ProResCodecRow kProResCodecs[6] = {
    {"Apple ProRes 422", "prores422", QtFourCC("apcn")},
    {"Apple ProRes 422 LT", "prores422lt", QtFourCC("apcs")},
    {"Apple ProRes 422 HQ", "prores422hq", QtFourCC("apch")},
    {"Apple ProRes 422 Proxy", "prores422proxy", QtFourCC("apco")},
    {"Apple ProRes 4444", "prores4444", QtFourCC("ap4h")},
    {"Apple ProRes 4444 XQ", "prores4444xq", QtFourCC("ap4x")},
};

const char* const kColorimetryNames[6] = {"R.709", "R.2020", "ST2084 (PQ)", "HLG10", "SD NTSC 525/60",
                                          "SD PAL 625/50"};

// An index outside 0 to 5 falls back to row 0, so out is filled with a complete row for any c.
void ColorimetryTriple(int32_t c, uint16_t out[3]) {
  static const uint16_t kT[6][3] = {{1, 1, 1}, {9, 1, 9}, {9, 16, 9}, {9, 18, 9}, {6, 1, 6}, {5, 1, 6}};
  if (c < 0 || c > 5) c = 0;
  std::memcpy(out, kT[c], sizeof kT[c]);
}

// The result is the rate scale / dur, with dur the length of one frame in ticks. 24 gives 2400 /
// 100, 12.5 gives 1250 / 100 and 10.123 falls through to 10123 / 1000. The 1.001 test must precede
// the hundredths test: 29.97 passes both, and has to become 30000 / 1001 rather than 2997 / 100.
void MovieTiming(double f, uint32_t& scale, uint32_t& dur) {
  const double n = std::round(f);
  if (std::fabs(f - n) < 0.001) {
    scale = uint32_t(100 * n), dur = 100;
  } else if (std::fabs(f - n / 1.001) < 0.001) {
    scale = uint32_t(1000 * n), dur = 1001;
  } else if (std::fabs(f * 100 - std::round(f * 100)) < 0.001) {
    scale = uint32_t(std::round(f * 100)), dur = 100;
  } else {
    scale = uint32_t(std::lround(f * 1000)), dur = 1000;
  }
}

void PixelAspectRatio(double p, int32_t w, int32_t h, uint32_t& hs, uint32_t& vs) {
  hs = vs = 1;
  // Written as !(p > 0) so that a NaN also leaves the ratio at 1:1.
  if (!(p > 0) || std::fabs(p - 1) < 0.002) return;
  // PAL frames get a fixed ratio, because the search below would stop earlier: for 1.093 it would
  // settle on 35:32.
  if (w == 720 && h == 576 && std::fabs(p - 1.093) < 0.005) {
    hs = 59, vs = 54;
    return;
  }
  if (p >= 1) {
    // The first denominator that comes within 0.001 wins, which keeps the terms small: 1.333 fails
    // at 1 and 2, then gives 4:3. When p is below 1 the loop runs over the numerator instead, so
    // 0.9 gives 9:10.
    for (uint32_t v = 1; v <= 1000; ++v) {
      double hh = std::round(v * p);
      if (std::fabs(hh / v - p) < 0.001) {
        hs = uint32_t(hh), vs = v;
        return;
      }
    }
  } else {
    for (uint32_t hh = 1; hh <= 1000; ++hh) {
      double v = std::round(hh / p);
      if (v > 0 && std::fabs(hh / v - p) < 0.001) {
        hs = hh, vs = uint32_t(v);
        return;
      }
    }
  }
}

namespace {
std::mutex gOptLock;
ProResMovieOptions gOptions;
std::atomic<MovieMessageHook> gHook{nullptr};
}  // namespace

ProResMovieOptions CurrentProResMovieOptions() {
  std::lock_guard<std::mutex> l(gOptLock);
  return gOptions;
}
void SetProResMovieOptions(const ProResMovieOptions& o) {
  std::lock_guard<std::mutex> l(gOptLock);
  gOptions = o;
}
// Returns the hook that was installed before, so a caller can put it back.
MovieMessageHook SetMovieMessageHook(MovieMessageHook hook) { return gHook.exchange(hook); }
void MovieMessage(const char* text, int show) {
  // The hook is loaded once, so a concurrent change can't turn it null between test and call. It
  // replaces the logging entirely and also receives null or empty text, which is dropped only
  // below.
  if (MovieMessageHook h = gHook.load()) return h(text, show);
  if (!text || !*text) return;
  if (show)
    LogAndShowError(text);
  else
    LogTimestamped(text);
}

// ---- QtAtomWriter

QtAtomWriter::~QtAtomWriter() {
  // Finish clears base_, so a finished writer is not unmapped twice. The descriptor is left open
  // here.
  if (base_) munmap(base_, size_t(mapped_));
}

void QtAtomWriter::Map() {
  void* p = mmap(nullptr, size_t(mapped_), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    // A null base_ marks the writer as unmapped: the destructor then skips munmap and EnsureRoom
    // throws.
    base_ = nullptr;
    throw std::runtime_error(std::string("Can't map the movie file: ") + strerror(errno));
  }
  base_ = static_cast<uint8_t*>(p);
}

void QtAtomWriter::Start(int fd, int64_t initialMap) {
  fd_ = fd;
  mapped_ = initialMap;
  // The file gets its length before it is mapped, since touching a mapped page beyond the end of
  // the file raises a fault.
  if (ftruncate(fd_, mapped_) != 0) throw std::runtime_error(std::string("Can't size the movie file: ") + strerror(errno));
  Map();
}

// Makes n bytes at pos_ writable. Growing may move the mapping, so pointers into it don't survive
// this call; open atoms are therefore remembered by file offset.
void QtAtomWriter::EnsureRoom(int64_t n) {
  if (!base_) throw std::runtime_error("The movie file is not mapped");
  const int64_t need = pos_ + n;
  if (need > mapped_) {
    munmap(base_, size_t(mapped_));
    base_ = nullptr;
    int64_t len = mapped_;
    while (len < need) len += kGrowStep;
    if (ftruncate(fd_, len) != 0) throw std::runtime_error(std::string("Can't grow the movie file: ") + strerror(errno));
    mapped_ = len;
    Map();
  }
  // Disk blocks are reserved before the mapping is written, so a full disk is an
  // error here rather than a fault on a page.
  if (need > allocated_) {
    // Reservation goes in whole steps of kAllocStep, cut off at the mapped length, so that most
    // small writes skip the system call.
    int64_t to = std::min(mapped_, ((need + kAllocStep - 1) / kAllocStep) * kAllocStep);
    // posix_fallocate returns its error code and does not set errno, hence strerror(e).
    int e = posix_fallocate(fd_, allocated_, to - allocated_);
    if (e != 0) throw std::runtime_error(std::string("Can't reserve disk space for the movie: ") + strerror(e));
    allocated_ = to;
  }
}

void QtAtomWriter::PutBytes(const void* p, size_t n) {
  EnsureRoom(int64_t(n));
  std::memcpy(base_ + pos_, p, n);
  pos_ += int64_t(n);
}
void QtAtomWriter::PutZeros(size_t n) {
  EnsureRoom(int64_t(n));
  std::memset(base_ + pos_, 0, n);
  pos_ += int64_t(n);
}
void QtAtomWriter::Put8(uint8_t v) { PutBytes(&v, 1); }
// Multi-byte values are stored high byte first, the order QuickTime files use: 0x1234 becomes 12
// 34.
void QtAtomWriter::Put16(uint16_t v) {
  uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  PutBytes(b, 2);
}
void QtAtomWriter::Put32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  PutBytes(b, 4);
}
void QtAtomWriter::Put64(uint64_t v) {
  Put32(uint32_t(v >> 32));
  Put32(uint32_t(v));
}
void QtAtomWriter::PutVersionFlags(uint32_t flags) { Put32(flags & 0xFFFFFF); }

void QtAtomWriter::BeginAtom(uint32_t type, bool reserveWide) {
  // These eight bytes are a filler atom that EndAtom can overwrite when the size outgrows 32 bits.
  // An atom that may reach 4 GB must be begun with reserveWide.
  if (reserveWide) {
    Put32(8);
    Put32(QtFourCC("wide"));
  }
  open_.push_back(Open{type, pos_});
  // The size is a placeholder until EndAtom patches it. Atoms nest, so the last one begun is the
  // first one ended.
  Put32(0);
  Put32(type);
}

void QtAtomWriter::EndAtom() {
  assert(!open_.empty() && "dep");
  if (open_.empty()) return;
  Open a = open_.back();
  open_.pop_back();
  // The size counts the atom's own 8-byte header and everything written since, nested atoms
  // included.
  uint64_t size = uint64_t(pos_ - a.sizeAt);
  uint8_t* p = base_ + a.sizeAt;
  if (size < 0x100000000ull) {
    p[0] = uint8_t(size >> 24), p[1] = uint8_t(size >> 16), p[2] = uint8_t(size >> 8), p[3] = uint8_t(size);
    return;
  }
  assert(a.sizeAt >= 8 && "patch >= 8");
  uint8_t* w = p - 8;
  assert(std::memcmp(w + 4, "wide", 4) == 0 && "xty == 'wide'");
  // The header now starts 8 bytes earlier, on the filler: a size of 0x100000000 is stored as
  // 0x100000008. The leading 32-bit size of 1 tells readers that a 64-bit size follows the type.
  size += 8;
  const uint8_t head[16] = {0, 0, 0, 1, uint8_t(a.type >> 24), uint8_t(a.type >> 16), uint8_t(a.type >> 8),
                            uint8_t(a.type), uint8_t(size >> 56), uint8_t(size >> 48), uint8_t(size >> 40),
                            uint8_t(size >> 32), uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8),
                            uint8_t(size)};
  std::memcpy(w, head, 16);
}

void QtAtomWriter::AlignTo512() {
  // At position 1000 the pad is 512 - 488 = 24; the outer modulo turns a pad of 512 into 0 when
  // pos_ is already aligned.
  int64_t pad = (512 - pos_ % 512) % 512;
  if (pad) PutZeros(size_t(pad));
}

void QtAtomWriter::AppendSample(const uint8_t* bytes, uint32_t length) {
  // The sum is taken in 64 bits so it can't wrap. A chunk may fill up to exactly chunkLimit, and a
  // sample longer than the limit still gets a chunk to itself.
  if (chunks.empty() || uint64_t(chunks.back().bytes) + length > chunkLimit) {
    AlignTo512();
    chunks.push_back(Chunk{pos_, 0, 0});
  }
  Chunk& c = chunks.back();
  // Room is secured before the sample is recorded, so a failure to grow the file leaves no entry
  // without data.
  EnsureRoom(length);
  samples.push_back(Sample{int32_t(chunks.size() - 1), int32_t(c.samples), length});
  std::memcpy(base_ + pos_, bytes, length);
  pos_ += length;
  c.bytes += length;
  c.samples += 1;
}

// Errors are gathered rather than thrown, so the later steps still run after one fails. No atom
// can be written or patched afterwards.
bool QtAtomWriter::Finish() {
  bool ok = true;
  if (base_) {
    if (msync(base_, size_t(pos_), MS_SYNC) != 0) ok = false;
    munmap(base_, size_t(mapped_));
    base_ = nullptr;
  }
  if (fd_ >= 0) {
    // Cuts off the part of the file that was grown ahead but not written; fsync follows so that
    // the final length is flushed too.
    if (ftruncate(fd_, pos_) != 0) ok = false;
    if (fsync(fd_) != 0) ok = false;
  }
  return ok;
}
