#include "scenedb/iosvc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "foundation/crash.h"
#include "foundation/safefile.h"
#include "scenedb/scene.h"

static_assert(std::endian::native == std::endian::little, "scene files are written in little-endian order");

namespace {

constexpr int kTextSize = 1024;
thread_local char g_writeErr[kTextSize];
thread_local char g_readErr[kTextSize];
thread_local int64_t g_written = 0;

// Growth of blocks read from a stream: the first piece, then doubling up to kGzPiece.
constexpr int64_t kFirstPiece = 1024 * 1024;

void SetText(char* dst, const char* fmt, va_list ap) { std::vsnprintf(dst, kTextSize, fmt, ap); }

void WriteError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void WriteError(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SetText(g_writeErr, fmt, ap);
  va_end(ap);
}

// ---- payload layouts ---------------------------------------------------------

// A run of values to byte-reverse: n values of unit bytes from off; n < 0
// means every whole value up to the end of the payload.
struct SwapRun {
  int32_t off, unit, n;
};

struct Layout {
  const SwapRun* runs;
  int32_t nruns;
};

template <int N>
constexpr Layout L(const SwapRun (&r)[N]) {
  return {r, N};
}

constexpr SwapRun kW4[] = {{0, 4, 1}};
constexpr SwapRun kW8[] = {{0, 8, 1}};
constexpr SwapRun k3x8[] = {{0, 8, 3}};
constexpr SwapRun k12x8[] = {{0, 8, 12}};
constexpr SwapRun k3x4[] = {{0, 4, 3}};
constexpr SwapRun k4x4[] = {{0, 4, 4}};
constexpr SwapRun kOldXf[] = {{0, 8, 12}, {96, 4, 2}};
constexpr SwapRun kFov[] = {{0, 8, 1}, {8, 4, 2}};
constexpr SwapRun k2x8[] = {{0, 8, 2}};
constexpr SwapRun kBlip[] = {{0, 8, 1}, {8, 4, 4}, {24, 2, 4}};
constexpr SwapRun kCoarse[] = {{0, 4, 1}, {8, 8, 20}};
constexpr SwapRun kPreLev[] = {{0, 4, 1}, {8, 8, 3}};
constexpr SwapRun kPreRoi[] = {{0, 4, 1}, {8, 8, 4}};
constexpr SwapRun kAreal[] = {{0, 4, 109}};
constexpr SwapRun kGenKey[] = {{0, 8, 3}, {24, 4, 2}};
constexpr SwapRun kWords[] = {{0, 4, -1}};
constexpr SwapRun k16x4[] = {{0, 4, 16}};
constexpr SwapRun k8x4[] = {{0, 4, 8}};
constexpr SwapRun kHex[] = {{0, 8, 6}, {48, 4, 2}};

Layout SwapLayout(int32_t type) {
  switch (type) {
    case DT_INT: return L(kW4);
    case DT_DBL: return L(kW8);
    case DT_VEC: return L(k3x8);
    case DT_XFORM: return L(k12x8);
    case DT_TRKKEY: return L(k3x4);
    case DT_TRKHIST: return L(k4x4);
    case DT_OLDXFKEY: return L(kOldXf);
    case DT_FOVKEY: return L(kFov);
    case DT_FACE: return L(k4x4);
    case DT_POINT: return L(k2x8);
    case DT_BLIP: return L(kBlip);
    case DT_COARSE: return L(kCoarse);
    case DT_ROTOKEY: return L(k3x4);
    case DT_ENAKEY: return L(kW4);
    case DT_INDIVKEY: return L(k4x4);
    case DT_PRELEVKEY: return L(kPreLev);
    case DT_PREROIKEY: return L(kPreRoi);
    case DT_AREALMAP: return L(kAreal);
    case DT_GENKEY: return L(kGenKey);
    case DT_KEYSEL: return L(kWords);
    case DT_INTARR: return L(kWords);
    case DT_TEXALPHA: return L(kWords);
    case DT_VTXTRKLINK: return L(k3x4);
    case DT_STROKEHDR: return L(k16x4);
    case DT_TRIPLELINK: return L(k8x4);
    case DT_LONGID: return L(kW8);
    case DT_FVEC: return L(k3x4);
    case DT_FLOAT: return L(kW4);
    case DT_HEXKEY: return L(kHex);
    default: return {nullptr, 0};
  }
}

// The size a payload of the type must have after widening; -1 for any size.
int32_t RequiredSize(int32_t type) {
  switch (type) {
    case DT_INT: return 4;
    case DT_DBL: return 8;
    case DT_VEC: return 24;
    case DT_XFORM: return 96;
    case DT_TRKKEY: return 12;
    case DT_TRKHIST: return 16;
    case DT_OLDXFKEY: return 104;
    case DT_FOVKEY: return 16;
    case DT_FACE: return 16;
    case DT_POINT: return 16;
    case DT_BLIP: return 32;
    case DT_COARSE: return 168;
    case DT_ROTOKEY: return 12;
    case DT_ENAKEY: return 4;
    case DT_INDIVKEY: return 16;
    case DT_PRELEVKEY: return 32;
    case DT_PREROIKEY: return 40;
    case DT_AREALMAP: return 1572;
    case DT_GENKEY: return 32;
    case DT_LONGID: return 8;
    case DT_FVEC: return 12;
    case DT_FLOAT: return 4;
    case DT_HEXKEY: return 56;
    default: return -1;
  }
}

// Whether a stored size can be taken for the type (before widening).
bool StoredSizeOk(int32_t type, int32_t size) {
  if (size < 0) return false;
  switch (type) {
    case DT_OLDXFKEY: return size == 100 || size == 104;
    case DT_FOVKEY: return size == 12 || size == 16;
    case DT_COARSE: return true;  // any other size is replaced
    default: {
      int32_t req = RequiredSize(type);
      return req < 0 || size == req;
    }
  }
}

template <class T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// ---- reading -------------------------------------------------------------------

// How much a read may take: the rest of the stream must be able to back every
// declared table, list and value; no one of them may need more memory than a
// limit from the file's size, and all of them together no more than a wider
// limit from the file's size and the memory available.
struct ReadLimits {
  int64_t fileSize = -1;  // bytes of the file; -1 when unknown (a stream given by the caller)
  bool direct = false;    // the file is a plain stream, not gzip
  int64_t nodeLimit = 0;  // bytes one table, list or value may need
  int64_t memLimit = 0;   // bytes the whole tree may need
  bool memBound = false;  // memLimit comes from the memory available, not from the file size
};

// Largest expansion of deflate: 1032 bytes out per byte in.
constexpr int64_t kDeflateRatio = 1032;
// One node may need this many times the file's size in memory, at least
// kNodeFloor; the whole tree kTreePerFileByte times, at least kTreeFloor.
// (A compressed scene of thousands of trackers holding default values needs
// about 410 times its file size.)
constexpr int64_t kNodePerFileByte = 256;
constexpr int64_t kNodeFloor = int64_t{256} << 20;
constexpr int64_t kTreePerFileByte = 2048;
constexpr int64_t kTreeFloor = int64_t{1} << 30;
// Input and output buffers of the gzip reader.
constexpr unsigned kGzBuffer = 64 * 1024;
// Records smaller than this are not checked against the rest of the stream
// (asking where the stream is costs a system call); they fail cleanly when it ends.
constexpr int64_t kCheckFrom = 64 * 1024;
// Memory a node needs besides its slots or bytes.
constexpr int64_t kNodeCost = 64;

std::atomic<int64_t> g_availableOverride{0};

// Memory that can still be had: available memory and free swap, or the
// physical memory free now where that is not reported.
int64_t AvailableMemory() {
  if (const int64_t o = g_availableOverride.load()) return o;
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    long long avail = -1, swap = 0;
    while (std::fgets(line, sizeof line, f)) {
      long long kb;
      if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1)
        avail = kb;
      else if (std::sscanf(line, "SwapFree: %lld kB", &kb) == 1)
        swap = kb;
    }
    std::fclose(f);
    if (avail >= 0) return (avail + swap) * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return static_cast<int64_t>(pages) * size;
  return INT64_MAX;
}

// max(floor, fileSize * per), or no limit for a file of unknown size.
int64_t ByFile(int64_t fileSize, int64_t per, int64_t floor) {
  if (fileSize < 0 || fileSize >= INT64_MAX / per) return INT64_MAX;
  return std::max(floor, fileSize * per);
}

ReadLimits LimitsFor(int64_t fileSize, bool direct) {
  ReadLimits l;
  l.fileSize = fileSize;
  l.direct = direct;
  l.nodeLimit = ByFile(fileSize, kNodePerFileByte, kNodeFloor);
  const int64_t byFile = ByFile(fileSize, kTreePerFileByte, kTreeFloor);
  const int64_t avail = AvailableMemory();
  l.memBound = avail < byFile;
  l.memLimit = std::min(byFile, avail);
  return l;
}

class Reader {
 public:
  Reader(gzFile gz, bool swapped, const ReadLimits& lim) : gz_(gz), swapped_(swapped), lim_(lim) {}
  ~Reader() { std::free(buf_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool ReadTab(NodeTab& t);
  NodeHdr* ReadChild(int32_t tag);

 private:
  bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool ReadInto(void* dst, int64_t n, const char* what);
  bool I32(int32_t& v, const char* what);
  bool ReadPayload(int32_t n, const char* what);
  bool Upgrade(int32_t type, int32_t& size);
  int64_t MostLeft();
  bool Claim(int64_t streamBytes, int64_t memBytes, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
  NodeHdr* ReadList();
  NodeHdr* ReadDatum(int32_t type);

  gzFile gz_;
  bool swapped_;
  ReadLimits lim_;
  int64_t used_ = 0;  // memory claimed so far
  int32_t depth_ = 0;
  bool failed_ = false;
  // Payload buffer, reused from value to value; it grows only as bytes arrive.
  char* buf_ = nullptr;
  int64_t bufCap_ = 0;
};

// Keeps the first (innermost) failure, with the stream position.
bool Reader::Fail(const char* fmt, ...) {
  if (failed_) return false;
  failed_ = true;
  char what[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(what, sizeof what, fmt, ap);
  va_end(ap);
  int err = Z_OK;
  const char* zmsg = gzerror(gz_, &err);
  long long at = static_cast<long long>(gztell(gz_));
  if (err != Z_OK && err != Z_BUF_ERROR && zmsg && *zmsg) {
    // The gzip layer puts the file name first.
    const char* bare = std::strrchr(zmsg, ':');
    bare = bare && bare[1] == ' ' ? bare + 2 : zmsg;
    std::snprintf(g_readErr, kTextSize, "%s at byte %lld (%s)", what, at, bare);
  } else {
    std::snprintf(g_readErr, kTextSize, "%s at byte %lld", what, at);
  }
  return false;
}

bool Reader::ReadInto(void* dst, int64_t n, const char* what) {
  if (GzReadAll(gz_, dst, n) == n) return true;
  return Fail("the file ends inside %s", what);
}

bool Reader::I32(int32_t& v, const char* what) {
  if (!ReadInto(&v, 4, what)) return false;
  if (swapped_) v = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v)));
  return true;
}

// Reads n bytes into buf_. Beyond the capacity already there, the buffer
// grows piece by piece as the bytes arrive, so a size the stream cannot back
// never becomes an allocation.
bool Reader::ReadPayload(int32_t n, const char* what) {
  int64_t got = 0;
  for (;;) {
    int64_t upto = std::min<int64_t>(n, bufCap_);
    if (upto > got) {
      if (!ReadInto(buf_ + got, upto - got, what)) return false;
      got = upto;
    }
    if (got >= n) return true;
    int64_t cap = std::min<int64_t>(n, std::max(kFirstPiece, std::min(bufCap_ * 2, bufCap_ + kGzPiece)));
    char* p = static_cast<char*>(std::realloc(buf_, static_cast<size_t>(cap)));
    if (!p) throw std::bad_alloc();
    buf_ = p;
    bufCap_ = cap;
  }
}

// Widens the payload in buf_ (size bytes); false when the size does not suit the type.
bool Reader::Upgrade(int32_t type, int32_t& size) {
  if (!buf_) {
    buf_ = static_cast<char*>(std::malloc(1));
    if (!buf_) throw std::bad_alloc();
    bufCap_ = 1;
  }
  const int32_t before = size;
  if (!UpgradePayload(type, buf_, size)) return false;
  if (size != before) bufCap_ = size;  // reallocated to exactly the new size
  return true;
}

// The most bytes the rest of the stream can still deliver.
int64_t Reader::MostLeft() {
  if (lim_.fileSize < 0) return INT64_MAX;
  if (lim_.direct) return std::max<int64_t>(0, lim_.fileSize - static_cast<int64_t>(gztell(gz_)));
  const int64_t at = static_cast<int64_t>(gzoffset(gz_));
  if (at < 0) return INT64_MAX;
  // Input read ahead but not yet inflated, and output inflated but not yet taken.
  const int64_t in = std::min(lim_.fileSize, std::max<int64_t>(0, lim_.fileSize - at) + kGzBuffer);
  return in * kDeflateRatio + 2 * int64_t{kGzBuffer};
}

// Takes a declared record before anything is allocated for it: it needs
// streamBytes more bytes of the stream and memBytes of memory. what names the
// record for the message.
bool Reader::Claim(int64_t streamBytes, int64_t memBytes, const char* fmt, ...) {
  char what[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(what, sizeof what, fmt, ap);
  va_end(ap);
  if (streamBytes >= kCheckFrom) {
    const int64_t left = MostLeft();
    if (streamBytes > left)
      return Fail("%s needs %lld bytes, more than the rest of the file can hold (%lld at most)", what,
                  static_cast<long long>(streamBytes), static_cast<long long>(left));
  }
  if (memBytes > lim_.nodeLimit)
    return Fail("%s needs %lld bytes of memory, more than a scene file of %lld bytes can hold (limit %lld bytes)",
                what, static_cast<long long>(memBytes), static_cast<long long>(lim_.fileSize),
                static_cast<long long>(lim_.nodeLimit));
  if (memBytes > lim_.memLimit - used_) {
    if (lim_.memBound)
      return Fail("%s would take the scene past the %lld bytes of memory available", what,
                  static_cast<long long>(lim_.memLimit));
    return Fail("%s would take the scene past %lld bytes of memory, more than a scene file of %lld bytes can hold",
                what, static_cast<long long>(lim_.memLimit), static_cast<long long>(lim_.fileSize));
  }
  used_ += memBytes;
  return true;
}

bool Reader::ReadTab(NodeTab& t) {
  if (depth_ >= kSceneMaxDepth) return Fail("tables nested deeper than %d", kSceneMaxDepth);
  ++depth_;
  int32_t cnt;
  if (!I32(cnt, "a table count")) return false;
  if (cnt < 0) return Fail("negative table count %d", cnt);
  if (!Claim(4 * static_cast<int64_t>(cnt), kNodeCost + 8 * static_cast<int64_t>(cnt), "a table of %d slots", cnt))
    return false;
  // The table grows slot by slot as the slots arrive.
  for (int32_t i = 0; i < cnt; ++i) {
    int32_t tag;
    if (!I32(tag, "a slot tag")) return false;
    t.Reserve(i + 1);
    if (tag == DT_NUL) continue;
    NodeHdr* child = ReadChild(tag);
    if (!child) return false;
    t.Exchange(i, child);
  }
  t.ShrinkToFit();  // a read table holds exactly its slots
  --depth_;
  return true;
}

NodeHdr* Reader::ReadChild(int32_t tag) {
  if (tag == DT_NOD) {
    std::unique_ptr<NodeTab> t(new NodeTab);
    return ReadTab(*t) ? t.release() : nullptr;
  }
  if (tag == DT_LIS) return ReadList();
  return ReadDatum(tag);
}

NodeHdr* Reader::ReadList() {
  int32_t type, len, cnt;
  if (!I32(type, "a list header") || !I32(len, "a list header") || !I32(cnt, "a list header")) return nullptr;
  if (len < 0) return Fail("negative list element length %d", len), nullptr;
  if (cnt < 0) return Fail("negative list count %d", cnt), nullptr;
  if (type == DT_VEC && len == 16) type = DT_POINT;  // point lists of older files
  if (!StoredSizeOk(type, len)) return Fail("list element length %d does not suit type %d", len, type), nullptr;
  if (len == 0 && cnt > 0) return Fail("list of %d elements of no length", cnt), nullptr;
  {
    // Widening makes elements longer in memory than in the stream.
    const int64_t memLen = std::max<int32_t>(len, RequiredSize(type));
    const int64_t stream = static_cast<int64_t>(len) * (static_cast<int64_t>(cnt) + 1);
    if (!Claim(stream, kNodeCost + memLen * (static_cast<int64_t>(cnt) + 1), "a list of %d elements, %d bytes each", cnt,
               len))
      return nullptr;
  }

  if (!ReadPayload(len, "a list default element")) return nullptr;
  int32_t newLen = len;
  if (!Upgrade(type, newLen)) return Fail("list element length %d does not suit type %d", len, type), nullptr;
  if (swapped_) SwapPayload(type, buf_, newLen);
  std::unique_ptr<ListHdr> lh(new ListHdr(type, buf_, newLen));

  int32_t done = 0;
  if (newLen == len && len <= kGzPiece) {
    // Whole pieces straight into the element block, growing as they arrive.
    int64_t piece = kFirstPiece;
    while (done < cnt) {
      int32_t k = static_cast<int32_t>(std::min<int64_t>(cnt - done, std::max<int64_t>(1, piece / len)));
      lh->Reserve(done + k);
      char* at = static_cast<char*>(lh->Elem(done));
      if (!ReadInto(at, static_cast<int64_t>(k) * len, "list elements")) return nullptr;
      if (swapped_)
        for (int32_t i = 0; i < k; ++i) SwapPayload(type, at + static_cast<int64_t>(i) * len, len);
      done += k;
      piece = std::min(piece * 2, kGzPiece);
    }
  } else {
    // One element at a time: widened elements, or elements too large for one piece.
    while (done < cnt) {
      if (!ReadPayload(len, "list elements")) return nullptr;
      int32_t elen = len;
      if (!Upgrade(type, elen) || elen != newLen)
        return Fail("list element length %d does not suit type %d", len, type), nullptr;
      if (swapped_) SwapPayload(type, buf_, elen);
      lh->Reserve(done + 1);
      std::memcpy(lh->Elem(done), buf_, static_cast<size_t>(elen));
      ++done;
    }
  }
  lh->ShrinkToFit();  // a read list holds exactly its elements
  return lh.release();
}

NodeHdr* Reader::ReadDatum(int32_t type) {
  int32_t size;
  if (!I32(size, "a value size")) return nullptr;
  if (!StoredSizeOk(type, size)) return Fail("value size %d does not suit type %d", size, type), nullptr;
  if (!Claim(size, kNodeCost + std::max<int64_t>(size, RequiredSize(type)), "a value of %d bytes", size))
    return nullptr;
  if (!ReadPayload(size, "a value")) return nullptr;
  const int32_t stored = size;
  if (!Upgrade(type, size)) return Fail("value size %d does not suit type %d", stored, type), nullptr;
  if (swapped_) SwapPayload(type, buf_, size);
  return new Datum(type, buf_, size);
}

// Runs a read of a table, mapping running out of memory to a failure.
bool ReadTabGuarded(NodeTab& t, gzFile gz, bool swapped, const ReadLimits& lim) {
  Reader r(gz, swapped, lim);
  try {
    return r.ReadTab(t);
  } catch (const std::bad_alloc&) {
    std::snprintf(g_readErr, kTextSize, "not enough memory to read the file");
    return false;
  }
}

NodeHdr* ReadChildGuarded(int32_t tag, gzFile gz, bool swapped) {
  g_readErr[0] = 0;
  if (tag == DT_NUL) {
    std::snprintf(g_readErr, kTextSize, "no node for an empty slot");
    return nullptr;
  }
  Reader r(gz, swapped, LimitsFor(-1, false));
  try {
    return r.ReadChild(tag);
  } catch (const std::bad_alloc&) {
    std::snprintf(g_readErr, kTextSize, "not enough memory to read the file");
    return nullptr;
  }
}

// Reading fills empty tables only.
bool EmptyTable(const NodeTab& t) {
  if (t.Count() == 0) return true;
  ZV_ASSERT_TEXT(false, "root->Count() == 0");
  std::snprintf(g_readErr, kTextSize, "the database is not empty");
  return false;
}

gzFile OpenForReading(const char* path) {
  gzFile gz = gzopen(path, "rb");
  if (!gz) {
    std::this_thread::sleep_for(std::chrono::milliseconds(750));
    gz = gzopen(path, "rb");
  }
  if (gz) {
    // Large reads pay off for large files only.
    struct stat st;
    unsigned size = kGzBuffer;
    if (stat(path, &st) == 0 && st.st_size < static_cast<off_t>(size))
      size = std::max(8u * 1024, static_cast<unsigned>(st.st_size));
    gzbuffer(gz, size);
  }
  return gz;
}

// ---- writing -------------------------------------------------------------------

bool W32(gzFile gz, int32_t v) { return GzWriteAll(gz, &v, 4) == 4; }

bool WriteTab(const NodeTab& t, gzFile gz) {
  int32_t cnt = t.Count();
  if (!W32(gz, cnt)) return false;
  for (int32_t i = 0; i < cnt; ++i) {
    const NodeHdr* c = t.Get(i);
    int32_t tag = c ? c->Type() : DT_NUL;
    if (!W32(gz, tag)) return false;
    if (tag != DT_NUL && !WriteNode(*c, gz)) return false;
  }
  return true;
}

bool WriteList(const ListHdr& l, gzFile gz) {
  const int32_t len = l.Elem_Len();
  if (!W32(gz, l.Elem_Type()) || !W32(gz, len) || !W32(gz, l.Count())) return false;
  if (GzWriteAll(gz, l.Default(), len) != len) return false;
  int64_t n = static_cast<int64_t>(l.Count()) * len;
  return n == 0 || GzWriteAll(gz, l.Data(), n) == n;
}

bool WriteDatum(const Datum& d, gzFile gz) {
  const int32_t len = d.Elem_Len();
  if (!W32(gz, len)) return false;
  return len == 0 || GzWriteAll(gz, d.Bytes(), len) == len;
}

// ---- listing -------------------------------------------------------------------

class Sink {
 public:
  Sink(FILE* f, std::string* s) : f_(f), s_(s) {}
  bool ok() const { return ok_; }

  void Bytes(const char* p, size_t n) {
    if (!ok_ || n == 0) return;
    if (s_)
      s_->append(p, n);
    else if (std::fwrite(p, 1, n, f_) != n)
      ok_ = false;
  }
  void Put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) {
      va_end(ap2);
      ok_ = false;
      return;
    }
    if (static_cast<size_t>(n) < sizeof buf) {
      Bytes(buf, static_cast<size_t>(n));
    } else {
      std::string big(static_cast<size_t>(n) + 1, '\0');
      std::vsnprintf(big.data(), big.size(), fmt, ap2);
      Bytes(big.data(), static_cast<size_t>(n));
    }
    va_end(ap2);
  }

 private:
  FILE* f_;
  std::string* s_;
  bool ok_ = true;
};

void DumpRows(Sink& out, const char* p, int indent) {
  for (int r = 0; r < 4; ++r)
    out.Put("%*s%lf %lf %lf\n", indent, "", Load<double>(p + 24 * r), Load<double>(p + 24 * r + 8),
            Load<double>(p + 24 * r + 16));
}

void DumpWords(Sink& out, const char* title, const char* p, int32_t size) {
  out.Put("%s", title);
  for (int32_t i = 0; i + 4 <= size; i += 4) out.Put(" %d", Load<int32_t>(p + i));
  out.Put("\n");
}

// The listing line of one value (after its prefix).
void DumpValue(Sink& out, int32_t type, const char* p, int32_t size, const char* prefix) {
  out.Put("%s", prefix);
  const int indent = static_cast<int>(std::strlen(prefix));
  auto has = [&](int32_t need) { return p && size >= need; };
  auto i32 = [&](int off) { return Load<int32_t>(p + off); };
  auto f32 = [&](int off) { return static_cast<double>(Load<float>(p + off)); };
  auto f64 = [&](int off) { return Load<double>(p + off); };
  switch (type) {
    case DT_NUL: out.Put("null (ERROR)\n"); return;
    case DT_NOD: out.Put("node (ERROR)\n"); return;
    case DT_LIS: out.Put("list (ERROR)\n"); return;
    case DT_STR: {
      size_t n = p ? strnlen(p, static_cast<size_t>(size)) : 0;
      out.Put("string ");
      out.Bytes(p, n);
      out.Put("\n");
      return;
    }
    case DT_TEXTURE: out.Put("Texture array len %d\n", size); return;
    case DT_TEXALPHA: out.Put("Texture alpha array len %d\n", size); return;
    case DT_KEYSEL: DumpWords(out, "keyselect data:", p, size); return;
    case DT_INTARR: DumpWords(out, "int-array data:", p, size); return;
    default: break;
  }
  switch (type) {
    case DT_INT:
      if (has(4)) return out.Put("int %d\n", i32(0));
      break;
    case DT_DBL:
      if (has(8)) return out.Put("double %lg\n", f64(0));
      break;
    case DT_VEC:
      if (has(24)) return out.Put("vector %lg,%lg,%lg\n", f64(0), f64(8), f64(16));
      break;
    case DT_XFORM:
      if (has(96)) {
        out.Put("xform\n");
        return DumpRows(out, p, indent);
      }
      break;
    case DT_TRKKEY:
      if (has(12)) return out.Put("sns key %g,%g @ F%d\n", f32(4), f32(8), i32(0));
      break;
    case DT_TRKHIST:
      if (has(16)) return out.Put("sns hist %d %g,%g fom %g\n", i32(0), f32(4), f32(8), f32(12));
      break;
    case DT_OLDXFKEY:
      if (has(104)) {
        out.Put("xform %d keytypes %d\n", i32(96), i32(100));
        return DumpRows(out, p, indent);
      }
      break;
    case DT_FOVKEY:
      if (has(16)) return out.Put("fov key %g valid %d keyt %d\n", f64(0), i32(8), i32(12));
      break;
    case DT_FACE:
      if (has(16)) return out.Put("Face v %d %d %d flg %d\n", i32(4), i32(8), i32(12), i32(0));
      break;
    case DT_POINT:
      if (has(16)) return out.Put("point %lg,%lg\n", f64(0), f64(8));
      break;
    case DT_ROTOKEY:
      if (has(12)) return out.Put("Rotokey %lf,%lf is_key %d\n", f32(4), f32(8), i32(0));
      break;
    case DT_ENAKEY:
      if (has(4)) {
        uint32_t v = Load<uint32_t>(p);
        return out.Put("Enable key frm %d, enable %d\n", static_cast<int>(v & 0x7fffffffu), static_cast<int>(v >> 31));
      }
      break;
    case DT_INDIVKEY:
      if (has(16)) return out.Put("flg %d vec %f,%f,%f\n", i32(0), f32(4), f32(8), f32(12));
      break;
    case DT_PRELEVKEY:
      if (has(32)) return out.Put("frm %d lo %g mid %g hi %g\n", i32(0), f64(8), f64(16), f64(24));
      break;
    case DT_PREROIKEY:
      if (has(40)) return out.Put("frm %d mn %g,%g mx %g,%g\n", i32(0), f64(8), f64(16), f64(24), f64(32));
      break;
    case DT_CHAR:
      if (has(1)) return out.Put("char %d\n", static_cast<int>(static_cast<signed char>(p[0])));
      break;
    case DT_GENKEY:
      if (has(32)) return out.Put("gen key %g,%g,%g @ F%d (ty %d)\n", f64(0), f64(8), f64(16), i32(24), i32(28));
      break;
    case DT_VTXTRKLINK:
      if (has(12)) return out.Put("VertexTrackerLink sh=%d v=%d tk=%d\n", i32(0), i32(4), i32(8));
      break;
    case DT_STROKEHDR:
      if (has(24))
        return out.Put("StrokeHeader dens=%lg sz=%lg sharp=%lg start=%d cnt=%d keyt=%d\n", f32(0), f32(4), f32(8),
                       i32(12), i32(16), i32(20));
      break;
    case DT_TRIPLELINK:
      if (has(32))
        return out.Put("TripleLink sh=%d tk=%d v=%d/%d/%d abc %lf/%lf/%lf\n", i32(4), i32(0), i32(8), i32(12), i32(16),
                       f32(20), f32(24), f32(28));
      break;
    case DT_LONGID:
      if (has(8)) return out.Put("long ID %lld\n", static_cast<long long>(Load<int64_t>(p)));
      break;
    case DT_FVEC:
      if (has(12)) return out.Put("vector %lg,%lg,%lg\n", f32(0), f32(4), f32(8));
      break;
    case DT_FLOAT:
      if (has(4)) return out.Put("float %lg\n", f32(0));
      break;
    case DT_HEXKEY:
      if (has(56))
        return out.Put("xyz %lf %lf %lf ptr %lf %lf %lf val %d keytypes %d\n", f64(0), f64(8), f64(16), f64(32),
                       f64(24), f64(40), i32(48), i32(52));
      break;
    default: break;
  }
  // Types without a line of their own, and values too short for theirs.
  out.Put("datum type %d len %d\n", type, size);
}

// Prefix of a child line: the prefix, the index and a tab, cut to 1023 characters.
void ChildPrefix(char (&buf)[kTextSize], const char* prefix, int32_t i) {
  std::snprintf(buf, sizeof buf, "%s%d\t", prefix, i);
}

bool DumpNode(Sink& out, const NodeHdr& node, const char* prefix) {
  char cp[kTextSize];
  switch (node.Type()) {
    case DT_NOD: {
      const NodeTab& t = static_cast<const NodeTab&>(node);
      out.Put("%sNODE TABLE:\n", prefix);
      bool ok = true;
      for (int32_t i = 0; i < t.Count(); ++i) {
        ChildPrefix(cp, prefix, i);
        const NodeHdr* c = t.Get(i);
        if (!c)
          out.Put("%s null node ptr\n", cp);
        else if (!DumpNode(out, *c, cp))
          ok = false;
      }
      return ok && out.ok();
    }
    case DT_LIS: {
      const ListHdr& l = static_cast<const ListHdr&>(node);
      out.Put("%sLIST(ty=%d, len=%d, cnt=%d),\n", prefix, l.Elem_Type(), l.Elem_Len(), l.Count());
      const char* data = static_cast<const char*>(l.Data());
      for (int32_t i = 0; i < l.Count(); ++i) {
        ChildPrefix(cp, prefix, i);
        DumpValue(out, l.Elem_Type(), data + static_cast<int64_t>(i) * l.Elem_Len(), l.Elem_Len(), cp);
      }
      return out.ok();
    }
    default: {
      const Datum& d = static_cast<const Datum&>(node);
      DumpValue(out, d.Type(), static_cast<const char*>(d.Bytes()), d.Elem_Len(), prefix);
      return out.ok();
    }
  }
}

}  // namespace

// ---- process-wide state ---------------------------------------------------------

const char* SceneIoErrorText() { return g_writeErr; }
int64_t SetSceneReadAvailableMemory(int64_t bytes) { return g_availableOverride.exchange(bytes > 0 ? bytes : 0); }
const char* SceneIoReadErrorText() { return g_readErr; }
int64_t SceneIoBytesWritten() { return g_written; }

// ---- stream pieces -----------------------------------------------------------------

int64_t GzReadAll(gzFile gz, void* buf, int64_t n) {
  char* p = static_cast<char*>(buf);
  int64_t done = 0;
  while (done < n) {
    unsigned piece = static_cast<unsigned>(std::min(n - done, kGzPiece));
    int got = gzread(gz, p + done, piece);
    if (got != static_cast<int>(piece)) break;
    done += piece;
  }
  return done;
}

int64_t GzWriteAll(gzFile gz, const void* buf, int64_t n) {
  const char* p = static_cast<const char*>(buf);
  int64_t done = 0;
  while (done < n) {
    unsigned piece = static_cast<unsigned>(std::min(n - done, kGzPiece));
    errno = 0;
    int put = gzwrite(gz, p + done, piece);
    if (put != static_cast<int>(piece)) {
      int err = errno;
      if (put > 0) done += put;
      WriteError("write failed %d, writing %lld bytes after completing %lld\n", err, static_cast<long long>(piece),
                 static_cast<long long>(g_written + done));
      break;
    }
    done += piece;
  }
  g_written += done;
  return done;
}

void SwapPayload(int32_t type, void* payload, int32_t size) {
  if (!payload || size <= 0) return;
  char* p = static_cast<char*>(payload);
  Layout lay = SwapLayout(type);
  for (int32_t r = 0; r < lay.nruns; ++r) {
    const SwapRun& run = lay.runs[r];
    int64_t end = run.n < 0 ? size : std::min<int64_t>(size, run.off + static_cast<int64_t>(run.n) * run.unit);
    for (int64_t off = run.off; off + run.unit <= end; off += run.unit) std::reverse(p + off, p + off + run.unit);
  }
}

int UpgradePayload(int32_t type, char*& payload, int32_t& size) {
  if (!StoredSizeOk(type, size)) return 0;
  auto grow = [&](int32_t to) {
    char* q = static_cast<char*>(std::realloc(payload, static_cast<size_t>(to)));
    if (!q) throw std::bad_alloc();
    payload = q;
  };
  if (type == DT_OLDXFKEY && size == 100) {
    grow(104);
    std::memset(payload + 100, 0, 4);
    size = 104;
  } else if (type == DT_FOVKEY && size == 12) {
    grow(16);
    std::memset(payload + 12, 0, 4);
    size = 16;
  } else if (type == DT_COARSE && size == 164) {
    grow(168);
    std::memmove(payload + 8, payload + 4, 160);
    std::memset(payload + 4, 0, 4);
    size = 168;
  } else if (type == DT_COARSE && size != 168) {
    grow(168);
    std::memset(payload, 0, 168);
    size = 168;
  }
  return 1;
}

// ---- nodes -----------------------------------------------------------------------------

int ReadNodeTab(NodeTab& table, gzFile gz) {
  g_readErr[0] = 0;
  if (!EmptyTable(table)) return 0;
  return ReadTabGuarded(table, gz, false, LimitsFor(-1, false)) ? 1 : 0;
}

int ReadNodeTabSwapped(NodeTab& table, gzFile gz) {
  g_readErr[0] = 0;
  if (!EmptyTable(table)) return 0;
  return ReadTabGuarded(table, gz, true, LimitsFor(-1, false)) ? 1 : 0;
}

NodeHdr* ReadNode(int32_t tag, gzFile gz) { return ReadChildGuarded(tag, gz, false); }
NodeHdr* ReadNodeSwapped(int32_t tag, gzFile gz) { return ReadChildGuarded(tag, gz, true); }

int WriteNode(const NodeHdr& node, gzFile gz) {
  switch (node.Type()) {
    case DT_NOD: return WriteTab(static_cast<const NodeTab&>(node), gz) ? 1 : 0;
    case DT_LIS: return WriteList(static_cast<const ListHdr&>(node), gz) ? 1 : 0;
    default: return WriteDatum(static_cast<const Datum&>(node), gz) ? 1 : 0;
  }
}

int Dump(const NodeHdr& node, FILE* out, const char* prefix) {
  Sink s(out, nullptr);
  return DumpNode(s, node, prefix ? prefix : "") ? 1 : 0;
}

int Dump(const NodeHdr& node, std::string& out, const char* prefix) {
  Sink s(nullptr, &out);
  return DumpNode(s, node, prefix ? prefix : "") ? 1 : 0;
}

// ---- whole files ---------------------------------------------------------------------

namespace {

// What the gzip layer says went wrong, for a message (without the file name
// it puts first); empty when nothing did.
std::string GzProblem(gzFile gz, const char* path) {
  int err = Z_OK;
  const char* msg = gzerror(gz, &err);
  if (err == Z_OK) return std::string();
  if (err == Z_ERRNO) return std::strerror(errno);
  std::string m = msg && *msg ? msg : "unknown error";
  const std::string lead = std::string(path) + ": ";
  if (m.compare(0, lead.size(), lead) == 0) m.erase(0, lead.size());
  return m;
}

// After the root: the stream must end here, and a gzip stream must end with
// its trailer (checksum and length) intact.
bool CheckStreamEnd(gzFile gz, const char* path) {
  char extra;
  const int got = gzread(gz, &extra, 1);
  const long long at = static_cast<long long>(gztell(gz));
  if (got > 0) {
    std::snprintf(g_readErr, kTextSize, "the file is damaged: it holds more data after the scene (at byte %lld)",
                  at - 1);
    return false;
  }
  int err = Z_OK;
  gzerror(gz, &err);
  if (err == Z_BUF_ERROR) {
    std::snprintf(g_readErr, kTextSize, "the file is damaged: it ends before the end of its compressed stream");
    return false;
  }
  if (got < 0 || err != Z_OK) {
    std::snprintf(g_readErr, kTextSize, "the file is damaged: %s", GzProblem(gz, path).c_str());
    return false;
  }
  return true;
}

}  // namespace

int ReadScene(NodeTab& root, const char* path) {
  g_readErr[0] = 0;
  if (!EmptyTable(root)) return 0;
  gzFile gz = OpenForReading(path);
  if (!gz) {
    std::snprintf(g_readErr, kTextSize, "couldn't open input file: %s", std::strerror(errno));
    return 0;
  }
  int32_t first = 0;
  if (GzReadAll(gz, &first, 4) != 4 || gzrewind(gz) != 0) {
    int err = Z_OK;
    gzerror(gz, &err);
    if (err == Z_OK || err == Z_BUF_ERROR)
      std::snprintf(g_readErr, kTextSize, "the file is too short to hold a scene");
    else
      std::snprintf(g_readErr, kTextSize, "the file is damaged: %s", GzProblem(gz, path).c_str());
    gzclose(gz);
    return 0;
  }
  struct stat st;
  const int64_t fileSize = stat(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  // A root of 16 slots reads as 0x10000000 in the other byte order.
  const bool swapped = first >= 0x10000;
  NodeTab loaded;
  bool ok = ReadTabGuarded(loaded, gz, swapped, LimitsFor(fileSize, gzdirect(gz) != 0)) && CheckStreamEnd(gz, path);
  const int closed = gzclose(gz);
  if (ok && closed != Z_OK) {
    std::snprintf(g_readErr, kTextSize, "the file is damaged: its end could not be read");
    ok = false;
  }
  if (!ok) return 0;  // the partial tree goes with `loaded`
  const int32_t n = loaded.Count();
  root.Reserve(n);
  for (int32_t i = 0; i < n; ++i) root.Exchange(i, loaded.Exchange(i, nullptr));
  root.ShrinkToFit();
  return 1;
}

int WriteScene(const NodeTab& root, const char* path, bool compress, const char* backupSuffix) {
  g_writeErr[0] = 0;
  g_written = 0;
  SafeSaveBegin();
  const std::string target = SafeSaveTarget(path);
  std::string temp;
  int fd = CreateTempBeside(target, temp);
  if (fd < 0) {
    WriteError("couldn't open output file");
    return 0;
  }
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);

  int syncFd = dup(fd);
  gzFile gz = syncFd >= 0 ? gzdopen(fd, compress ? "wb9" : "wb0") : nullptr;
  if (!gz) {
    close(fd);
    if (syncFd >= 0) close(syncFd);
    unlink(temp.c_str());
    WriteError("couldn't open output file");
    return 0;
  }
  gzbuffer(gz, 64 * 1024);

  bool ok = SafeSaveStep("write") && WriteNode(root, gz) != 0;
  if (!ok) {
    gzclose(gz);
    if (!g_writeErr[0]) WriteError("couldn't write the output file");
  } else {
    const bool finish = SafeSaveStep("finish");
    const int closed = gzclose(gz);  // frees the stream in every case
    if (!finish || closed != Z_OK || !SafeSaveStep("sync") || fsync(syncFd) != 0) {
      WriteError("couldn't finish writing the output file");
      ok = false;
    }
  }
  close(syncFd);
  if (!ok) {
    unlink(temp.c_str());
    return 0;
  }
  std::string why;
  const std::string backup = backupSuffix && *backupSuffix ? target + backupSuffix : std::string();
  if (!ReplaceWithTemp(temp, target, backup.empty() ? nullptr : backup.c_str(), why)) {
    WriteError("%s", why.c_str());
    return 0;
  }
  return 1;
}

int ReadScene(SceneDb& db, const char* path) { return ReadScene(*db.Root(), path); }

int WriteScene(const SceneDb& db, const char* path, bool compress, const char* backupSuffix) {
  return WriteScene(*db.Root(), path, compress, backupSuffix);
}

int Dump(const SceneDb& db, FILE* out) { return Dump(*db.Root(), out, ""); }

int Dump(const SceneDb& db, std::string& out) { return Dump(*db.Root(), out, ""); }
