/*
 * Keeps the frames of a shot in a memory-mapped file and serves them as images that view the
 * mapped slots directly. WrapWithDiskCache decides from format, size and folder budget whether a
 * shot is cached, then adopts the file already there or creates one. After that ReadFrame serves a
 * stored frame from its slot, or reads the source and stores the result. The mapping is counted,
 * with uses held by the reader, by reads in flight and by images, so FlushCache can replace the
 * file while they go on. A table byte per frame, set after the pixels, says whether its slot is
 * valid.
 */
#include "shots/vozurdr.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/crash.h"
#include "imageio/rdrpool.h"
#include "imaging/imgbuf.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/scene.h"
#include "shots/shotcache.h"

// The mapped file. Images over cached frames hold a use of it as their pixel
// owner, so the mapping outlives the reader while they do.
class VozuMapping final : public ImgBuffer {
 public:
  // From here the mapping owns the descriptor. Callers close fd themselves only where MapFile
  // returned null; afterwards they Release the mapping instead.
  VozuMapping(int fd, uint8_t* base, int64_t bytes) : ImgBuffer(0, 0), fd(fd), base(base), bytes(bytes) {}
  ~VozuMapping() override {
    if (base) munmap(base, static_cast<size_t>(bytes));
    if (fd >= 0) close(fd);
  }
  ImgBuffer* Clone() override { return nullptr; }
  void GetRow16(int, int, int, uint16_t*) override {}
  void GetRow8(int, int, int, uint8_t*) override {}
  void PutRow16(int, int, int, const uint16_t*) override {}
  void PutRow8(int, int, int, const uint8_t*) override {}
  int64_t PixelBytes() override { return 0; }
  int Is16Bit() override { return 0; }
  int GetMonoRowFloat(int, int, int, float*) override { return 0; }

  const int fd;
  uint8_t* const base;
  const int64_t bytes;
};

namespace {

// Gives up a use of a mapping at the end of a scope.
struct MapUse {
  VozuMapping* m;
  // Takes over the use that UseMap has already counted, so there is no AddRef here. The pointer
  // may be null when the reader has no file.
  explicit MapUse(VozuMapping* p) : m(p) {}
  ~MapUse() {
    if (m) m->Release();
  }
  // A copy would give the same use back twice.
  MapUse(const MapUse&) = delete;
  MapUse& operator=(const MapUse&) = delete;
};

// The strides count as much as the size: ReadFrame copies a frame as one block, which fits the
// slot only when both row lengths agree.
bool SameDesc(const ImgFormatDesc& a, const ImgFormatDesc& b) {
  return a.depth == b.depth && a.bytesPerSample == b.bytesPerSample && a.channels == b.channels &&
         a.width == b.width && a.height == b.height && a.rowBytes == b.rowBytes && a.hasMask == b.hasMask &&
         a.maskRowBytes == b.maskRowBytes;
}

// Maps the whole file read-write; null when it cannot.
VozuMapping* MapFile(int fd, int64_t bytes) {
  if (bytes <= 0 || static_cast<uint64_t>(bytes) > SIZE_MAX) return nullptr;
  // MAP_SHARED makes stored frames reach the file itself, so a later run can adopt them.
  void* p = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  return new VozuMapping(fd, static_cast<uint8_t*>(p), bytes);
}

}  // namespace

DiskCacheSettings DiskCacheSettingsFromPrefs() {
  DiskCacheSettings s;
  // With no text preference the folder stays empty, and WrapWithDiskCache then returns the source
  // uncached.
  if (AppPrefs && AppPrefs->GetSafeType(PREF_FOLDER, PREF_FOLDER_DISKCACHE) == DT_STR) {
    Str f;
    AppPrefs->GetString(f, PREF_FOLDER, PREF_FOLDER_DISKCACHE);
    s.folder = f.Text();
  }
  s.minShotGB = PrefDouble(PREF_mincacheshot, 1);
  s.maxShotGB = PrefDouble(PREF_maxcacheshot, 50);
  s.maxTotalGB = PrefDouble(PREF_maxdiskcache, 250);
  s.eightBit = PrefInt(PREF_diskCacheIs8Bit, 0);
  return s;
}

// Gives up only the reader's own use; images over cached frames may keep the mapping longer. The
// source is deleted here unless DetachSource took it out first.
VOZUReader::~VOZUReader() {
  if (map_) map_->Release();
  delete srcrdr_;
}

int VOZUReader::Open(Str& name) {
  // Opening comes before a source is attached; AdoptCacheFile adds the source afterwards.
  if (srcrdr_) ImminentCrash("!srcrdr");
  srcConcurrent_ = true;
  cachePath_ = name;
  if (map_) return 0;
  const int fd = open(name.Text(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kVozuMinFileBytes + 1) {
    close(fd);
    return 0;
  }
  VozuMapping* m = MapFile(fd, st.st_size);
  if (!m) {
    close(fd);
    return 0;
  }
  VozuLayout l;
  if (!ReadVozuHeader(m->base, m->bytes, l)) {
    m->Release();
    return 0;
  }
  {
    std::lock_guard<std::mutex> g(mapLock_);
    map_ = m;
  }
  layout_ = l;
  hasLayout_ = true;
  LoadFrameMetadata(name.Text());
  return 1;
}

// The layout wins over the source and stays in force when FlushCache gives up the file, so the
// reported size does not change midway. With neither, fixed defaults are returned. The getters
// below follow the same order.
int VOZUReader::Width() {
  if (hasLayout_) return layout_.desc.width;
  return srcrdr_ ? srcrdr_->Width() : 1920;
}
int VOZUReader::Height() {
  if (hasLayout_) return layout_.desc.height;
  return srcrdr_ ? srcrdr_->Height() : 1080;
}
double VOZUReader::FrameRate() {
  if (hasLayout_) return layout_.frameRate;
  return srcrdr_ ? srcrdr_->FrameRate() : 24.0;
}
double VOZUReader::Aspect() {
  if (hasLayout_) return layout_.aspect;
  return srcrdr_ ? srcrdr_->Aspect() : 1.7777777777777777;
}
int VOZUReader::FrameCount() {
  if (hasLayout_) return layout_.frameCount;
  return srcrdr_ ? srcrdr_->FrameCount() : 10;
}
int VOZUReader::FirstFileNumber() {
  if (hasLayout_) return layout_.firstNumber;
  return srcrdr_ ? srcrdr_->FirstFileNumber() : 0;
}
int VOZUReader::Prepare(void* window, Str& name) { return srcrdr_ ? srcrdr_->Prepare(window, name) : 0; }
char* VOZUReader::FrameFileName(int frame) { return srcrdr_ ? srcrdr_->FrameFileName(frame) : nullptr; }

// The pointer is read and counted under one lock; otherwise a flush could release the mapping
// between the two steps. The caller owes a Release, normally through MapUse.
VozuMapping* VOZUReader::UseMap() {
  std::lock_guard<std::mutex> g(mapLock_);
  if (map_) map_->AddRef();
  return map_;
}

bool VOZUReader::HasFile() {
  std::lock_guard<std::mutex> g(mapLock_);
  return map_ != nullptr;
}

bool VOZUReader::FileStillWhole(VozuMapping* m) {
  // Another process may have shortened the file: touching pages past its end
  // would fault, so such a file is no longer used.
  struct stat st;
  // Asks the descriptor and not the path, so the answer is still about this file after a flush has
  // renamed another over it.
  return fstat(m->fd, &st) == 0 && st.st_size >= m->bytes;
}

bool VOZUReader::IsStoredIn(VozuMapping* m, int32_t frame) {
  // The range test comes first because frame indexes the table. Layouts are the same before and
  // after a flush, so layout_ fits an old mapping too.
  if (!m || frame < 0 || frame >= layout_.frameCount || !FileStillWhole(m)) return false;
  // Pairs with the release store in ReadFrame: a thread that sees 1 also sees the pixels and mask
  // written before it.
  return __atomic_load_n(m->base + layout_.tableOffset + frame, __ATOMIC_ACQUIRE) == 1;
}

bool VOZUReader::IsStored(int32_t frame) {
  MapUse use(UseMap());
  return IsStoredIn(use.m, frame);
}

// Builds an image whose pixels are the slot itself, without a copy. The caller must hold a use of
// m meanwhile. Null means that no image kind fits the layout, and ReadFrame then falls back to the
// source.
ImgBuffer* VOZUReader::ImageOverCache(VozuMapping* m, const VozuLayout& l, int32_t frame) {
  const ImgFormatDesc& d = l.desc;
  // The product needs 64 bits: a stride of 25,000,000 bytes at frame 100 is already 2,500,000,000,
  // beyond a 32-bit int.
  uint8_t* slot = m->base + l.dataOffset + l.stride * int64_t{frame};
  ImgBuffer* img = nullptr;
  if (d.channels == 3) {
    switch (d.depth) {
      case 0: img = NewGeneric24(d.width, d.height, slot); break;
      case 1: img = NewGeneric48(d.width, d.height, reinterpret_cast<uint16_t*>(slot)); break;
      case 2: img = NewGenericHalf(d.width, d.height, 1.0f, reinterpret_cast<uint16_t*>(slot)); break;
      case 3: img = NewGenericFloat(d.width, d.height, 1.0f, reinterpret_cast<float*>(slot)); break;
    }
  } else if (d.channels == 1) {
    switch (d.depth) {
      case 0: img = NewMono24(d.width, d.height, slot); break;
      case 1: img = NewMono48(d.width, d.height, reinterpret_cast<uint16_t*>(slot)); break;
      case 2: img = NewMonoHalf(d.width, d.height, 1.0f, reinterpret_cast<uint16_t*>(slot)); break;
      case 3: img = NewMonoFloat(d.width, d.height, 1.0f, reinterpret_cast<float*>(slot)); break;
    }
  }
  if (!img) return nullptr;
  // The kind must keep its rows exactly as the header describes them.
  ImgFormatDesc got{};
  if (!img->DescribeFormat(&got, nullptr, nullptr) || got.rowBytes != d.rowBytes) {
    img->Release();
    return nullptr;
  }
  img->SetPixelOwner(m);
  // The mask lies in the same slot as the pixels, so the pixel owner keeps it alive too.
  img->AttachMask(d.hasMask ? slot + l.maskOffset : nullptr, 0);
  img->SetSourceDepth(d.depth);
  return img;
}

// Serves the frame from its slot, or reads the source, stores the frame and returns an image over
// the slot. An out-of-range frame, or an absent one without a source, gives an empty image; null
// comes only from a failed source read.
ImgBuffer* VOZUReader::ReadFrame(int frame, const ReadOptions* options, Str* err) {
  const double adjust = options ? options->rangeAdjust : 0.0;
  // The whole read works on one mapping: a flush that replaces the file
  // meanwhile leaves this read on the old one, which it keeps alive.
  MapUse use(UseMap());
  VozuMapping* const m = use.m;
  if (!m) {
    if (srcrdr_) return srcrdr_->ReadFrame(frame, options, err);
    return new EmptyImgBuffer(Width(), Height());
  }
  if (frame < 0 || frame >= layout_.frameCount) return new EmptyImgBuffer(Width(), Height());
  const bool whole = FileStillWhole(m);
  if (whole && IsStoredIn(m, frame)) {
    ImgBuffer* img = ImageOverCache(m, layout_, frame);
    if (img) {
      // Only half and float images take the range adjustment as a scaling: an adjust of 2 gives
      // 2.0, and -2 gives 0.5.
      if ((layout_.desc.depth == 2 || layout_.desc.depth == 3) && !(adjust == 0.0))
        img->SetScaling(static_cast<float>(std::pow(2.0, adjust / 2)));
      ApplyFrameMetadata(img, frame);
      return img;
    }
  }
  if (!srcrdr_) return new EmptyImgBuffer(Width(), Height());
  ReadOptions o;
  // Asks for the cache's own format, since a frame of another format fails SameDesc below and is
  // never stored.
  o.wantAlpha = layout_.desc.hasMask;
  o.depth = (layout_.desc.depth >= 1 && layout_.desc.depth <= 3) ? layout_.desc.depth : 0;
  o.rangeAdjust = adjust;
  ImgBuffer* src;
  if (srcConcurrent_) {
    src = srcrdr_->ReadFrame(frame, &o, err);
  } else {
    // The source has said it cannot read frames concurrently, so these reads take turns.
    std::lock_guard<std::mutex> g(lock_);
    src = srcrdr_->ReadFrame(frame, &o, err);
  }
  if (!src) return nullptr;
  ImgFormatDesc d{};
  uint8_t* px = nullptr;
  // The file is checked again because it may have been shortened while the source was reading. A
  // frame that cannot be stored is still returned, just not cached.
  if (!whole || !src->DescribeFormat(&d, &px, nullptr) || !px || !SameDesc(d, layout_.desc) || !FileStillWhole(m))
    return src;
  {
    // One writer at a time: a frame two threads read is stored once, and
    // readers see it only after its presence byte.
    std::lock_guard<std::mutex> g(storeLock_);
    // Another thread may have stored the frame during the source read, and images may already view
    // that slot, so it is not written twice.
    if (!IsStoredIn(m, frame)) {
      uint8_t* slot = m->base + layout_.dataOffset + layout_.stride * int64_t{frame};
      std::memcpy(slot, px, static_cast<size_t>(layout_.imageBytes));
      if (layout_.desc.hasMask) {
        // Without a mask plane the slot's mask is filled with 255, as bytes of an earlier frame
        // may remain there after a flush in place.
        if (const uint8_t* mask = src->MaskPlane())
          std::memcpy(slot + layout_.maskOffset, mask, static_cast<size_t>(layout_.maskBytes));
        else
          std::memset(slot + layout_.maskOffset, 255, static_cast<size_t>(layout_.maskBytes));
      }
      __atomic_store_n(m->base + layout_.tableOffset + frame, uint8_t{1}, __ATOMIC_RELEASE);
    }
  }
  // The slot holds samples without their scale, so the scaling is read before the source image
  // goes and is set on the new one.
  const float level = src->Scaling();
  ImgBuffer* img = ImageOverCache(m, layout_, frame);
  if (!img) return src;
  src->Release();
  if ((layout_.desc.depth == 2 || layout_.desc.depth == 3) && level != 1.0f) img->SetScaling(level);
  ApplyFrameMetadata(img, frame);
  return img;
}

// Ownership passes here: from now on the destructor deletes the source.
void VOZUReader::TakeSource(const char* sourceName, Reader* source) {
  if (srcrdr_) ImminentCrash("!srcrdr");
  srcrdr_ = source;
  srcConcurrent_ = source->AllowsConcurrentReads();
  SetFileName(Str::FromCStr(sourceName));
  SetPoolTag(source->PoolTag());
}

Reader* VOZUReader::DetachSource() {
  Reader* s = srcrdr_;
  srcrdr_ = nullptr;
  return s;
}

// The source is attached before the file is made, so a later failure leaves it attached. The
// caller must then call DetachSource before deleting the reader, or lose the source.
bool VOZUReader::CreateCacheFile(const char* sourceName, const std::string& path, Reader* source,
                                 const ImgFormatDesc& desc, int32_t frameCount) {
  if (map_ || !source || !sourceName) return false;
  VozuLayout l;
  if (!PlanVozuLayout(desc, frameCount, l)) return false;
  TakeSource(sourceName, source);
  l.frameRate = source->FrameRate();
  l.aspect = source->Aspect();
  l.firstNumber = source->FirstFileNumber();
  l.sourceTime = FileTimeOf(sourceName);
  l.sourcePath = sourceName;
  // O_EXCL refuses a path that already exists, so a file another process has just made is not
  // overwritten.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const int64_t bytes = VozuFileBytes(l);
  // The whole file is given its blocks now: a full disk fails here, not as a
  // fault when a frame is later written.
  VozuMapping* m = nullptr;
  // posix_fallocate returns an error number, not -1, hence the test against 0.
  if (posix_fallocate(fd, 0, bytes) == 0) m = MapFile(fd, bytes);
  if (!m) {
    close(fd);
    unlink(path.c_str());
    return false;
  }
  // Header and empty table are complete before map_ is set, so no read can meet leftover presence
  // bytes.
  WriteVozuHeader(l, m->base);
  std::memset(m->base + l.tableOffset, 0, static_cast<size_t>(frameCount));
  {
    std::lock_guard<std::mutex> g(mapLock_);
    map_ = m;
  }
  layout_ = l;
  hasLayout_ = true;
  cachePath_ = Str::FromCStr(path.c_str());
  return true;
}

// Uses the current layout, so frame offsets stay the same in the new file. The caller sets map_
// itself.
VozuMapping* VOZUReader::NewEmptyFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  const int64_t bytes = VozuFileBytes(layout_);
  VozuMapping* m = nullptr;
  if (posix_fallocate(fd, 0, bytes) == 0) m = MapFile(fd, bytes);
  if (!m) {
    close(fd);
    unlink(path.c_str());
    return nullptr;
  }
  WriteVozuHeader(layout_, m->base);
  std::memset(m->base + layout_.tableOffset, 0, static_cast<size_t>(layout_.frameCount));
  return m;
}

bool VOZUReader::FlushCache() {
  // No frame is being stored while the record changes.
  std::lock_guard<std::mutex> store(storeLock_);
  VozuMapping* old = nullptr;
  {
    std::lock_guard<std::mutex> g(mapLock_);
    if (!map_) return false;
    // A use taken and given back orders this thread after every earlier
    // release of the mapping (their pixel reads are over).
    map_->AddRef();
    map_->Release();
    // Only the reader's own use: no image views the file and no read is in
    // flight (reads take their use under this lock), so the slots are free.
    if (map_->RefCount() == 1) {
      // A shortened file is left untouched; IsStoredIn already treats its frames as absent.
      if (FileStillWhole(map_))
        std::memset(map_->base + layout_.tableOffset, 0, static_cast<size_t>(layout_.frameCount));
      return true;
    }
  }
  // Images still view the stored slots: new frames must not be written over
  // them, so the cache moves to a new file and the old one is left to them.
  const std::string path = cachePath_.Text();
  const std::string fresh = path + ".new";
  // A leftover from an interrupted flush would make the exclusive create fail.
  unlink(fresh.c_str());
  VozuMapping* m = path.empty() ? nullptr : NewEmptyFile(fresh);
  // The new file is finished under another name and then renamed, so the cache path never names a
  // half-made file.
  if (m && rename(fresh.c_str(), path.c_str()) != 0) {
    m->Release();
    unlink(fresh.c_str());
    m = nullptr;
  }
  if (!m && !path.empty()) unlink(path.c_str());  // never adopted again with the old frames
  {
    std::lock_guard<std::mutex> g(mapLock_);
    old = map_;
    // A read that began earlier may still store into the old mapping; its own use keeps that
    // valid, and the new file is unaffected. A null m sends later reads to the source.
    map_ = m;
  }
  old->Release();
  return true;
}

// Every check comes before TakeSource, so on false the source still belongs to the caller.
bool VOZUReader::AdoptCacheFile(const char* sourceName, Reader* source, const ImgFormatDesc& desc,
                                int32_t frameCount) {
  if (!map_ || !source || !sourceName) return false;
  if (strcasecmp(layout_.sourcePath.c_str(), sourceName) != 0 || frameCount != layout_.frameCount ||
      !SameDesc(desc, layout_.desc))
    return false;
  if (!FileStillWhole(map_)) return false;
  const uint64_t now = FileTimeOf(sourceName);
  // Any difference counts, an older time included.
  if (now != layout_.sourceTime) {
    std::memset(map_->base + layout_.tableOffset, 0, static_cast<size_t>(frameCount));
    uint8_t t[8];
    // Least significant byte first, whatever the machine's order: 0x1234 becomes 0x34, 0x12 and
    // six zeros.
    for (int i = 0; i < 8; ++i) t[i] = static_cast<uint8_t>(now >> (8 * i));
    std::memcpy(map_->base + 604, t, 8);
    layout_.sourceTime = now;
  }
  TakeSource(sourceName, source);
  return true;
}

// Whenever caching is not possible the source itself comes back, so the caller can use the result
// either way.
Reader* WrapWithDiskCache(Reader* source, const char* sourceName, const DiskCacheSettings& s) {
  if (!source || !sourceName || !*sourceName || s.folder.empty()) return source;
  const int32_t count = source->FrameCount();
  if (count <= 0) return source;
  ReadOptions o;
  o.wantAlpha = 1;
  o.depth = s.eightBit ? 0 : -1;
  // Frame 0 stands for the whole shot. Later frames of another format are still read, but not
  // stored.
  ImgBuffer* first = source->ReadFrame(0, &o);
  if (!first) return source;
  ImgFormatDesc d{};
  const int described = first->DescribeFormat(&d, nullptr, nullptr);
  first->Release();
  if (!described) return source;
  VozuLayout l;
  if (!PlanVozuLayout(d, count, l)) return source;
  const double gb = static_cast<double>(VozuFileBytes(l)) / 1073741824.0;
  if (gb < s.minShotGB || gb > s.maxShotGB) return source;
  const std::string path = DiskCachePath(s.folder, sourceName);
  // The first test keeps the remaining budget above zero: with 250 in total and 10 for this shot,
  // the other files may keep 240.
  if (!(gb < s.maxTotalGB) || !MakeDiskCacheRoom(s.folder, s.maxTotalGB - gb, path)) return source;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    auto* r = new VOZUReader;
    Str p = Str::FromCStr(path.c_str());
    // A file that cannot be opened as a cache is left alone and the shot goes uncached. One that
    // opens but does not match is deleted and made anew.
    if (!r->Open(p)) {
      delete r;
      return source;
    }
    if (r->AdoptCacheFile(sourceName, source, d, count)) return r;
    delete r;
    if (unlink(path.c_str()) != 0) return source;
  }
  auto* r = new VOZUReader;
  if (r->CreateCacheFile(sourceName, path, source, d, count)) return r;
  // Without this, deleting the reader would delete the source about to be returned.
  r->DetachSource();
  delete r;
  return source;
}

bool FlushShotDiskCache(ShotCacheTable& table, int32_t shot) {
  ShotCacheRef rec = table.At(shot);
  if (!rec || !rec->reader || rec->reader->ReaderKind() != RDR_VOZU) return false;
  return static_cast<VOZUReader*>(rec->reader)->FlushCache();
}

Reader* MakeVozuReader() { return new VOZUReader; }

void RegisterVozuReader() { CurrentReaderMakers().vozu = &MakeVozuReader; }
