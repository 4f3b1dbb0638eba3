/*
 * Opens files of per-frame vertex positions and serves single frames of them as float or double
 * triples. Three formats are memory-mapped and reduced to one table of frame pointers, so that
 * reading does not depend on the format; .abc files go to replaceable hooks instead. A shared list
 * owns the open caches by path, and caches no mesh names any more are pruned from it, at times
 * during lookup and after each change of a mesh's cache settings. Undo records around such a
 * change do the same cleanup when it is undone or redone.
 */
#include "mesh/vtxcache.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "foundation/errlog.h"
#include "foundation/str.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Least time between the prunes that GetVtxCache does by itself.
constexpr double kPruneSeconds = 30.0;

// Built byte by byte, so the results depend neither on the machine's byte order nor on the
// alignment of p.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }
uint64_t Be64(const uint8_t* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }
// Reinterprets the bits; memcpy does so without breaking the aliasing rules.
float AsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

void LogCache(const std::string& path, const char* why) {
  const std::string line = "Vertex cache " + path + ": " + why;
  LogTimestamped(line.c_str());
}

// A float frame number as a whole frame (halves to even); false when it is
// no number or beyond int32.
bool WholeFrame(float f, int32_t& out) {
  if (!std::isfinite(f)) return false;
  const double r = std::nearbyint(static_cast<double>(f));
  // Tested before the cast, because converting an out-of-range double to an integer is undefined.
  // 2.5 becomes 2 and 3.5 becomes 4 under the default rounding.
  if (r < INT32_MIN || r > INT32_MAX) return false;
  out = static_cast<int32_t>(r);
  return true;
}

// Owns the caches; pointers handed out by GetVtxCache are borrowed and end when the entry is
// pruned.
struct CacheList {
  std::vector<VtxCache*> caches;
  // Far in the past, so the first lookup prunes.
  double lastPrune = -1e300;
  ~CacheList() {
    for (VtxCache* c : caches) delete c;
  }
};

CacheList& List() {
  static CacheList list;
  return list;
}

// In place until other hooks are set; its Open yields no file, so .abc caches are unusable then.
VtxCacheAbcHooks gHeadlessAbc;
VtxCacheAbcHooks* gAbc = &gHeadlessAbc;

}  // namespace

void* VtxCacheAbcHooks::Open(const char* path, int32_t& frames, int32_t& points) {
  (void)path;
  frames = points = 0;
  return nullptr;
}
void VtxCacheAbcHooks::ReadFrameF(void*, int32_t, const char*, int32_t count, float* out, const int32_t*,
                                  const Vector&, int32_t) {
  // Three values for each point, all zero; a negative count clears nothing.
  std::memset(out, 0, sizeof(float) * 3 * static_cast<size_t>(count > 0 ? count : 0));
}
void VtxCacheAbcHooks::ReadFrameD(void*, int32_t, const char*, int32_t count, double* out, const int32_t*,
                                  const Vector&, int32_t) {
  std::memset(out, 0, sizeof(double) * 3 * static_cast<size_t>(count > 0 ? count : 0));
}

// Null restores the built-in hooks. Returns the hooks that were in force, so a caller can put them
// back.
VtxCacheAbcHooks* SetVtxCacheAbcHooks(VtxCacheAbcHooks* hooks) {
  VtxCacheAbcHooks* old = gAbc;
  gAbc = hooks ? hooks : &gHeadlessAbc;
  return old;
}
VtxCacheAbcHooks& CurrentVtxCacheAbcHooks() { return *gAbc; }

VtxCache::~VtxCache() { Release(); }

void VtxCache::Release() {
  // Closed through the hooks that opened it, which abcForm_ remembers, even if others have been
  // set since.
  if (abc_) abcForm_->Close(abc_);
  abc_ = nullptr;
  abcForm_ = nullptr;
  // size_ must still be the mapped length here, and the pointers in frameAt_ lead into this view,
  // so they are dropped as well.
  if (view_) ::munmap(const_cast<uint8_t*>(view_), static_cast<size_t>(size_));
  view_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  frameAt_.clear();
}

// Answers 1 when the file can be used, else 0. path_ is kept on failure, which lets GetVtxCache
// recognise a file that did not open.
int32_t VtxCache::Open(const char* path) {
  Release();
  frames_ = points_ = start_ = 0;
  path_ = path ? path : "";
  if (path_.empty()) return 0;
  const std::string ext = MeshFileExtension(path_.c_str());
  const bool abc = strcasecmp(ext.c_str(), ".abc") == 0;
  if (abc) return OpenAbc();
  struct stat st;
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  // At least 8 bytes are required, as OpenMdd reads its two counts before it checks the size
  // further.
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 7) {
    Release();
    return 0;
  }
  size_ = st.st_size;
  void* v = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_SHARED, fd_, 0);
  if (v == MAP_FAILED) {
    Release();
    return 0;
  }
  view_ = static_cast<const uint8_t*>(v);
  bool ok = false;
  if (strcasecmp(ext.c_str(), ".pc2") == 0)
    ok = OpenPc2();
  else if (strcasecmp(ext.c_str(), ".mdd") == 0)
    ok = OpenMdd();
  else if (strcasecmp(ext.c_str(), ".mcx") == 0)
    ok = OpenMcx();
  // An extension that matches none of the three leaves ok false and ends here too.
  if (!ok || !Usable()) {
    frames_ = points_ = 0;
    Release();
    return 0;
  }
  return 1;
}

// The counts from the hooks are taken only if a handle came back; otherwise they are zero.
int32_t VtxCache::OpenAbc() {
  int32_t f = 0, p = 0;
  abcForm_ = &CurrentVtxCacheAbcHooks();
  abc_ = abcForm_->Open(path_.c_str(), f, p);
  frames_ = abc_ ? f : 0;
  points_ = abc_ ? p : 0;
  if (!Usable()) {
    Release();
    frames_ = points_ = 0;
    return 0;
  }
  return 1;
}

// Little-endian: signature, version 1 at 12, points at 16, start frame as a float at 20, frame
// count at 28, positions from 32. With 100 points and 10 frames the size must be 32 + 12 * 1000 =
// 12032, and frame 3 starts at 32 + 3600 = 3632.
bool VtxCache::OpenPc2() {
  big_ = false;
  if (size_ < 32 || std::memcmp(view_, "POINTCACHE2\0", 12) != 0 || Le32(view_ + 12) != 1) return false;
  const int64_t p = static_cast<int32_t>(Le32(view_ + 16)), f = static_cast<int32_t>(Le32(view_ + 28));
  if (p <= 0 || f <= 0 || !WholeFrame(AsFloat(Le32(view_ + 20)), start_)) return false;
  // Counts checked against the size before their 64-bit product is formed.
  if (p > size_ / 12 || f > size_ / 12 || 32 + 12 * p * f != size_) {
    LogCache(path_, "its size does not match its header");
    return false;
  }
  points_ = static_cast<int32_t>(p), frames_ = static_cast<int32_t>(f);
  frameAt_.resize(static_cast<size_t>(f));
  for (int64_t i = 0; i < f; ++i) frameAt_[static_cast<size_t>(i)] = view_ + 32 + 12 * p * i;
  return true;
}

// Big-endian: frame count, point count, one float time per frame, then the positions. Two frames
// of 3 points take 8 + 2 * (4 + 36) = 88 bytes, and the second frame starts at 8 + 8 + 36 = 52.
bool VtxCache::OpenMdd() {
  big_ = true;
  const int64_t f = static_cast<int32_t>(Be32(view_)), p = static_cast<int32_t>(Be32(view_ + 4));
  // Two frames are the least, because the frame step is the difference of the first two times.
  if (f < 2 || p <= 0) return false;
  if (p > size_ / 12 || f > size_ / 4 || 8 + f * (4 + 12 * p) != size_) {
    LogCache(path_, "its size does not match its header");
    return false;
  }
  const float t0 = AsFloat(Be32(view_ + 8)), t1 = AsFloat(Be32(view_ + 12));
  const float step = t1 - t0;
  // The first time divided by the step is the first frame number: times 1.0 and 1.25 give 1.0 /
  // 0.25 = 4. A NaN step gets past the zero test but is refused by WholeFrame.
  if (!(step != 0.0f) || !WholeFrame(t0 / step, start_)) {
    LogCache(path_, "its frame times do not advance");
    return false;
  }
  points_ = static_cast<int32_t>(p), frames_ = static_cast<int32_t>(f);
  frameAt_.resize(static_cast<size_t>(f));
  for (int64_t i = 0; i < f; ++i) frameAt_[static_cast<size_t>(i)] = view_ + 8 + 4 * f + 12 * p * i;
  return true;
}

// Walks a big-endian chunk file: a header group, then one FOR8 group per frame with its time,
// point count and positions. Each chunk is bounded by its group before its data is read.
bool VtxCache::OpenMcx() {
  big_ = true;
  const uint8_t* base = view_;
  const int64_t size = size_;
  const auto fail = [&](const char* why) {
    LogCache(path_, why);
    // The scan may already have set points_ from a SIZE chunk, so a failure takes it back.
    points_ = 0;
    return false;
  };
  const auto tagAt = [&](int64_t at, const char* tag, int64_t n) {
    return at >= 0 && at + n <= size && std::memcmp(base + at, tag, static_cast<size_t>(n)) == 0;
  };
  // A chunk header at pos: tag, 4 padding bytes, 8-byte size; false when it
  // or its data would run past end.
  const auto chunk = [&](int64_t pos, int64_t end, uint64_t& len) {
    if (pos + 16 > end) return false;
    len = Be64(base + pos + 8);
    // Compared as unsigned, so an enormous stored size is refused rather than turning negative;
    // the test before it keeps the right side from going below zero.
    return len <= static_cast<uint64_t>(end - pos - 16);
  };
  // Chunk data is padded to a multiple of 8: 4 bytes take 8, and 8 stay 8.
  const auto padded = [](uint64_t n) { return static_cast<int64_t>((n + 7) & ~uint64_t(7)); };
  if (!tagAt(0, "FOR8", 4) || size < 16) return fail("didn't start with FOR8 tag");
  uint64_t len = Be64(base + 8);
  if (len > static_cast<uint64_t>(size - 16)) return fail("didn't start with FOR8 tag");
  const int64_t headEnd = 16 + static_cast<int64_t>(len);
  if (!tagAt(16, "CACHVRSN", 8)) return fail("didn't see CACHVRSN tag");
  // "VRSN" is the chunk at 20: its size at 28, its text at 36.
  if (!chunk(20, headEnd, len) || len < 4 || std::memcmp(base + 36, "0.1", 4) != 0) return fail("bad version string");
  int64_t pos = 36 + padded(len);
  // The remaining header chunks are checked for size and skipped.
  while (headEnd - pos > 16) {
    if (!chunk(pos, headEnd, len)) return fail("didn't see second FOR8 tag");
    pos += 16 + padded(len);
  }
  pos = headEnd;
  std::vector<int32_t> times;
  int64_t count = 0;
  while (pos < size) {
    if (!tagAt(pos, "FOR8", 4) || pos + 16 > size) return fail("didn't see second FOR8 tag");
    len = Be64(base + pos + 8);
    // A group that claims to run past the file is cut at the file's end. end is at least pos + 16,
    // so the loop always moves on.
    const int64_t end = len > static_cast<uint64_t>(size - pos - 16) ? size : pos + 16 + static_cast<int64_t>(len);
    if (!tagAt(pos + 16, "MYCHTIME", 8)) return fail("didn't see MYCHTIME tag");
    uint64_t tlen = 0;
    // TIME sits at pos + 20, its size at pos + 28 and its 4-byte value at pos + 36; with padding,
    // the next chunk starts at pos + 44.
    if (!chunk(pos + 20, end, tlen) || tlen != 4 || pos + 40 > end) return fail("MYCHTIME value not an int");
    times.push_back(static_cast<int32_t>(Be32(base + pos + 36)));
    int64_t at = pos + 44;
    int32_t fvca = 0;
    while (end - at >= 16) {
      if (!chunk(at, end, len)) break;
      const uint8_t* tag = base + at;
      const int64_t data = at + 16;
      if (std::memcmp(tag, "SIZE", 4) == 0 && len == 4) {
        const int32_t p = static_cast<int32_t>(Be32(base + data));
        if (p > 0) points_ = p, count = p;
      } else if (std::memcmp(tag, "FVCA", 4) == 0) {
        if (data % 4 != 0) return fail("vtx data isn't aligned");
        // A SIZE chunk has to come before the positions, since their length is checked against its
        // count.
        if (count <= 0) return fail("no mesh vertex count present");
        if (static_cast<int64_t>(len) != 12 * count) return fail("inexact amount of vertex data");
        frameAt_.push_back(base + data);
        ++fvca;
      }
      // Chunks with other tags are stepped over the same way.
      at = data + padded(len);
    }
    if (count <= 0) return fail("no mesh vertex count present");
    // Exactly one block of positions per group keeps times and frameAt_ in step, entry for entry.
    if (fvca != 1) return fail("no vertex data present");
    pos = end;
  }
  if (times.size() != frameAt_.size() || times.size() < 2) {
    char why[96];
    std::snprintf(why, sizeof why, "missing vector data for some frames, %d vs %d", static_cast<int>(times.size()),
                  static_cast<int>(frameAt_.size()));
    return fail(why);
  }
  // Taken in 64 bits, since the difference of two int32 times may not fit in 32.
  const int64_t step = int64_t(times[1]) - times[0];
  if (step == 0) return fail("its frame times do not advance");
  // Times 6000 and 6250 have a step of 250, so the first frame is 6000 / 250 = 24.
  start_ = static_cast<int32_t>(int64_t(times[0]) / step);
  frames_ = static_cast<int32_t>(times.size());
  points_ = static_cast<int32_t>(count);
  return true;
}

// Frames outside the cache hold the nearest end. With start_ 10 and 5 frames, frame 7 gives entry
// 0, frame 12 entry 2 and frame 99 entry 4. frameAt_ must not be empty.
const uint8_t* VtxCache::FrameData(int32_t frame) const {
  int64_t i = int64_t(frame) - start_;
  if (i < 0) i = 0;
  if (i >= frames_) i = frames_ - 1;
  return frameAt_[static_cast<size_t>(i)];
}

template <typename T>
void VtxCache::Read(int32_t frame, const char* meshName, int32_t count, T* out, const int32_t* map,
                    const Vector& scale, int32_t axisMode) const {
  (void)meshName;
  if (count <= 0) return;
  // An unusable cache still fills the output, with zeros, so the caller does not see stale values.
  if (!Usable() || frameAt_.empty()) {
    std::memset(out, 0, sizeof(T) * 3 * static_cast<size_t>(count));
    return;
  }
  const uint8_t* data = FrameData(frame);
  const bool unit = scale.x == 1 && scale.y == 1 && scale.z == 1;
  if constexpr (std::is_same_v<T, float> && std::endian::native == std::endian::little) {
    // Stored as wanted: the points are copied, those past the cache are the origin.
    if (!big_ && !map && unit && axisMode == 0) {
      const int32_t n = count < points_ ? count : points_;
      std::memcpy(out, data, 12 * static_cast<size_t>(n));
      if (count > n) std::memset(out + 3 * static_cast<int64_t>(n), 0, 12 * static_cast<size_t>(count - n));
      return;
    }
  }
  const T sx = static_cast<T>(scale.x), sy = static_cast<T>(scale.y), sz = static_cast<T>(scale.z);
  for (int32_t k = 0; k < count; ++k) {
    // With a map, output k takes cache point map[k]; an index outside the cache gives the origin.
    const int32_t p = map ? map[k] : k;
    T* o = out + 3 * static_cast<int64_t>(k);
    if (p < 0 || p >= points_) {
      o[0] = o[1] = o[2] = 0;
      continue;
    }
    const uint8_t* q = data + 12 * static_cast<int64_t>(p);
    T x, y, z;
    if (big_) {
      x = static_cast<T>(AsFloat(Be32(q))), y = static_cast<T>(AsFloat(Be32(q + 4))),
      z = static_cast<T>(AsFloat(Be32(q + 8)));
    } else {
      x = static_cast<T>(AsFloat(Le32(q))), y = static_cast<T>(AsFloat(Le32(q + 4))),
      z = static_cast<T>(AsFloat(Le32(q + 8)));
    }
    // Turns y and z about the x axis: (1, 2, 3) becomes (1, -3, 2).
    if (axisMode != 0) {
      const T t = y;
      y = -z;
      z = t;
    }
    // Scaling comes after the turn, so scale.y acts on the new y.
    if (!unit) x *= sx, y *= sy, z *= sz;
    o[0] = x, o[1] = y, o[2] = z;
  }
}

void VtxCache::ReadFrameF(int32_t frame, const char* meshName, int32_t count, float* out, const int32_t* map,
                          const Vector& scale, int32_t axisMode) const {
  // .abc caches have no frame table here, so the hooks answer for them.
  if (abc_) {
    abcForm_->ReadFrameF(abc_, frame, meshName, count, out, map, scale, axisMode);
    return;
  }
  Read(frame, meshName, count, out, map, scale, axisMode);
}

void VtxCache::ReadFrameD(int32_t frame, const char* meshName, int32_t count, double* out, const int32_t* map,
                          const Vector& scale, int32_t axisMode) const {
  if (abc_) {
    abcForm_->ReadFrameD(abc_, frame, meshName, count, out, map, scale, axisMode);
    return;
  }
  Read(frame, meshName, count, out, map, scale, axisMode);
}

VtxCache* GetVtxCache(SceneDoc& doc, const char* path) {
  if (!path || !*path) return nullptr;
  CacheList& list = List();
  const double now = DocClockSeconds();
  // Pruning comes before the lookup, so it cannot delete the cache this call is about to return.
  if (now - list.lastPrune > kPruneSeconds) {
    PruneVtxCaches(doc);
    list.lastPrune = now;
  }
  for (VtxCache* c : list.caches)
    if (c->Path() == path) return c->Usable() ? c : nullptr;
  auto* c = new VtxCache;
  c->Open(path);
  list.caches.push_back(c);
  return c->Usable() ? c : nullptr;
}

// Deletes each cache whose path no mesh of doc names; the comparison is on the exact text.
void PruneVtxCaches(SceneDoc& doc) {
  CacheList& list = List();
  std::vector<std::string> named;
  Str s;
  for (int32_t m = 0; m < NMesh(doc); ++m) {
    if (MeshRow(doc, m).Type(MESH_VCFILE) != DT_STR) continue;
    s = MeshRow(doc, m).Text(MESH_VCFILE);
    if (s.Len() > 0) named.emplace_back(s.Text());
  }
  // Runs from the end, so erasing an entry does not shift those still to be visited.
  for (size_t i = list.caches.size(); i-- > 0;) {
    bool keep = false;
    for (const std::string& n : named) keep = keep || n == list.caches[i]->Path();
    if (keep) continue;
    DestroyVtxCache(list.caches[i]);
    list.caches.erase(list.caches.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void DestroyVtxCache(VtxCache* cache) { delete cache; }

void DestroyAllVtxCaches() {
  CacheList& list = List();
  for (VtxCache* c : list.caches) DestroyVtxCache(c);
  list.caches.clear();
  // Makes the next lookup prune again, as on first use.
  list.lastPrune = -1e300;
}

// Lists files that failed to open as well, since they keep their entry.
std::vector<std::string> OpenVtxCachePaths() {
  std::vector<std::string> out;
  for (const VtxCache* c : List().caches) out.push_back(c->Path());
  return out;
}

// Of the pair put around a change, only the record placed before it acts here. Undo runs backwards
// and reaches it last, when the mesh's old settings are back for the prune to see.
void UndoChangeVtxCache::Undo() {
  if (after_) return;
  DropMeshCache(doc_, mesh_);
  PruneVtxCaches(doc_);
}

// The mirror case: redo runs forwards, so the record placed after the change acts, once the new
// settings are in.
void UndoChangeVtxCache::Redo() {
  if (!after_) return;
  DropMeshCache(doc_, mesh_);
  PruneVtxCaches(doc_);
}

void UndoChangeVtxCache::Describe(Str& out) const { out.Assign("Change vertex cache"); }

// A null file, a negative axisMode or kKeepVtxCacheOffset leaves that setting as it is; an empty
// file string is still stored. The two records must enclose the edits for undo and redo to clean
// up at the right moment.
void ApplyVtxCacheChange(SceneDoc& doc, int32_t mesh, const char* file, int32_t axisMode, int32_t frameOffset) {
  doc.PutUndo(new UndoChangeVtxCache(doc, false, mesh));
  if (file) MeshEdit(doc, mesh).SetVertexCacheFile(file);
  if (axisMode >= 0) MeshEdit(doc, mesh).SetVertexCacheAxisMode(axisMode);
  if (frameOffset != kKeepVtxCacheOffset) MeshEdit(doc, mesh).SetVertexCacheOffset(frameOffset);
  doc.PutUndo(new UndoChangeVtxCache(doc, true, mesh));
  DropMeshCache(doc, mesh);
  PruneVtxCaches(doc);
}

}  // namespace zv
