// Image buffers: the base record (lifetime, mask plane, metadata), the pixel block
// recycle caches, the pixel kinds, the placeholders, the views and the factories.
#include "imaging/imgbuf.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/crash.h"
#include "foundation/threads.h"
#include "imaging/imgbuf_isa.h"

namespace {

// A row is cut into runs so that the scratch arrays can sit on the stack whatever the image width:
// three float channels of one run take 3 * 256 * 4 = 3072 bytes.
constexpr int kRun = 256;  // pixels converted at a time through local arrays

// Row length in samples, not bytes, rounded up to a multiple of 4: w = 5 needs 15 samples and gets
// 16. For 8-bit samples this is the 4-byte row padding that a bitmap expects. The width is widened
// before the multiplication so that 3 * w cannot overflow an int.
inline int64_t Stride3(int w) { return (3 * static_cast<int64_t>(w) + 3) & ~int64_t{3}; }
// The one-channel stride, also in samples: w = 5 gives 8, w = 8 stays 8, w = 0 gives 0.
inline int64_t Stride1(int w) { return (static_cast<int64_t>(w) + 3) & ~int64_t{3}; }


// ---- recycle caches: each keeps the last freed block and its size

struct RecycleCache {
  // Guards block and bytes together; both change under it, so a taker cannot pair one block with
  // another block's size.
  SpinLock lock;
  // Owned by the cache while it sits here; null means the cache is empty.
  void* block = nullptr;
  int64_t bytes = 0;
};

// The pixel kinds choose the index in their constructors: 1 for the half kinds, 0 for the others.
// A stream of half frames therefore does not push out the block kept for the other kinds.
RecycleCache g_caches[2];

// Hands out the kept block only on an exact size match, which suits runs of equally sized frames.
// Ownership moves to the caller, and the bytes still hold whatever the previous image left there.
// Null means the caller must allocate.
void* TakeFromCache(int id, int64_t bytes) {
  RecycleCache& c = g_caches[id];
  void* b = nullptr;
  c.lock.lock();
  if (c.block && c.bytes == bytes) {
    b = c.block;
    c.block = nullptr;
    c.bytes = 0;
  }
  c.lock.unlock();
  return b;
}

// Takes ownership of block and keeps it in place of the one held before, so each cache holds at
// most one spare block. The size must be the block's true byte count, because TakeFromCache hands
// it out on that number alone.
void GiveToCache(int id, void* block, int64_t bytes) {
  RecycleCache& c = g_caches[id];
  c.lock.lock();
  void* old = c.block;
  c.block = block;
  c.bytes = bytes;
  c.lock.unlock();
  // The displaced block is freed after the unlock, which keeps the heap call out of the spin lock.
  // Freeing null is harmless when the cache was empty.
  std::free(old);
}

}  // namespace

// Gives both spare blocks back to the heap. Blocks in use by live buffers are not touched, and the
// next buffer freed fills its cache again.
void FlushImgRecycleCaches() {
  for (int id = 0; id < 2; ++id) {
    RecycleCache& c = g_caches[id];
    c.lock.lock();
    void* old = c.block;
    c.block = nullptr;
    c.bytes = 0;
    c.lock.unlock();
    std::free(old);
  }
}

// Sets up the block for h rows of strideElems samples, either around the caller's memory or from
// the cache or heap. A three-channel float image of 5 x 4 has stride 16, so 16 * 4 * 4 = 256
// bytes. False means the size was refused or no memory was found.
bool PixelStore::Init(int64_t strideElems, int h, int elemSize, void* given, int cacheId) {
  stride = strideElems;
  cache = cacheId;
  int64_t b;
  // Both products are checked for overflow before the size limit is compared; a wrapped product
  // could otherwise look small enough and give a block shorter than its rows.
  if (h < 0 || __builtin_mul_overflow(strideElems, static_cast<int64_t>(h), &b) ||
      __builtin_mul_overflow(b, static_cast<int64_t>(elemSize), &b) || b > kMaxPixelBlockBytes)
    return false;
  bytes = b;
  // The caller's block is taken at its word: it must hold at least the computed bytes, padding
  // included. With owned at 0, Free forgets the pointer and leaves the memory alone.
  if (given) {
    block = static_cast<uint8_t*>(given);
    owned = 0;
    return true;
  }
  void* p = TakeFromCache(cacheId, bytes);
  // An image without pixels still asks for one byte, because malloc(0) may return null and null is
  // read here as out of memory.
  if (!p) p = std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1);
  block = static_cast<uint8_t*>(p);
  owned = 1;
  return block != nullptr;
}

// Turns a borrowed block into an owned copy, padding included. An owned or absent block needs
// nothing and counts as success. On failure the store still points at the borrowed block, so the
// image stays readable.
bool PixelStore::MakePrivate() {
  if (!block || owned) return true;
  void* p = std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1);
  if (!p) return false;
  std::memcpy(p, block, static_cast<size_t>(bytes));
  // The former block is not freed, since it belongs to someone else. The copy has the same byte
  // count, so Free can later put it in the recycle cache like any other owned block.
  block = static_cast<uint8_t*>(p);
  owned = 1;
  return true;
}

// An owned block goes to the recycle cache rather than straight to the heap. Clearing the pointer
// makes a second call do nothing.
void PixelStore::Free() {
  if (owned && block) GiveToCache(cache, block, bytes);
  block = nullptr;
  owned = 0;
}

// ---- metadata

struct ImgMetadata::Entry {
  // Name, value and the entry itself are three separate heap blocks owned by the table. The array
  // holds pointers to entries, so an insertion moves pointers and leaves the texts where they are.
  char* name;
  char* value;
};

namespace {

// Returns a heap copy for the table to own; a null text is stored as an empty one. Failure is
// thrown, so callers have no null result to test.
char* CopyText(const char* s) {
  if (!s) s = "";
  const size_t n = std::strlen(s) + 1;
  char* c = static_cast<char*>(std::malloc(n));
  if (!c) throw std::bad_alloc();
  std::memcpy(c, s, n);
  return c;
}

// Binary search: the index of name, or -1 with *high the insertion point.
template <class E>
int SearchNames(E* const* entries, int count, const char* name, int* highOut) {
  // Names at or before low sort below the wanted one, names at or after high sort above it; -1 and
  // count are limits that are not read. Looking for d in a, c, e: mid 1 is c, so low = 1; mid 2 is
  // e, so high = 2; the gap closes and d belongs at index 2.
  int low = -1, high = count;
  while (high - low > 1) {
    // The unsigned sum copes with low = -1: with high = 3 it wraps to 2 and halves to 1. It also
    // keeps two large indexes from overflowing an int.
    const int mid = static_cast<int>((static_cast<unsigned>(low) + static_cast<unsigned>(high)) >> 1);
    const int c = std::strcmp(entries[mid]->name, name);
    if (c < 0)
      low = mid;
    else if (c > 0)
      high = mid;
    else
      return mid;
  }
  // Written only when the name is absent; after a hit the caller's variable keeps its old value.
  if (highOut) *highOut = high;
  return -1;
}

}  // namespace

// Frees each entry's two texts before the entry that points to them, then the pointer array. Texts
// handed out by Name and Value are dead from here on.
ImgMetadata::~ImgMetadata() {
  for (int i = 0; i < count_; ++i) {
    std::free(entries_[i]->name);
    std::free(entries_[i]->value);
    std::free(entries_[i]);
  }
  std::free(entries_);
}

int ImgMetadata::Count() const { return count_; }

int ImgMetadata::Find(const char* name) const { return SearchNames(entries_, count_, name ? name : "", nullptr); }

const char* ImgMetadata::Name(int i) const {
  // The unsigned comparison catches negative indexes too: -1 becomes 4294967295, which is not
  // below any count. If the failed check returns, the caller still gets a readable empty text.
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(count_)) {
    ZV_ASSERT_TEXT(false, "(unsigned int)idx < (unsigned int)cnt");
    return "";
  }
  return entries_[i]->name;
}

// The returned text belongs to the table and is freed when Set replaces this name's value, so it
// should be copied if it is kept across a change.
const char* ImgMetadata::Value(int i) const {
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(count_)) {
    ZV_ASSERT_TEXT(false, "(unsigned int)idx < (unsigned int)cnt");
    return "";
  }
  return entries_[i]->value;
}

// Replaces the value of a name that exists, else inserts a new entry at the sorted place that the
// search found. A null name is treated as the empty name.
void ImgMetadata::Set(const char* name, const char* value) {
  if (!name) name = "";
  int high = 0;
  const int i = SearchNames(entries_, count_, name, &high);
  if (i >= 0) {
    // The new text is copied before the old one is freed. If the copy throws, the old value is
    // still in place, and a value argument that points at this very entry's text is read while it
    // is alive.
    char* v = CopyText(value);
    std::free(entries_[i]->value);
    entries_[i]->value = v;
    return;
  }
  if (count_ == capacity_) {
    const int64_t n = capacity_;
    // Grows by three eighths and a few more, so capacities run 0, 4, 9, 16, 26. The constant 32 is
    // what gets an empty table started.
    const int64_t grown = n + (3 * n + 32) / 8;
    if (grown > INT32_MAX) throw std::bad_alloc();
    // realloc leaves the old array valid when it fails, so entries_ is replaced only after the
    // null test.
    void* p = std::realloc(entries_, static_cast<size_t>(grown) * sizeof(Entry*));
    if (!p) throw std::bad_alloc();
    entries_ = static_cast<Entry**>(p);
    capacity_ = static_cast<int32_t>(grown);
  }
  Entry* e = static_cast<Entry*>(std::malloc(sizeof(Entry)));
  if (!e) throw std::bad_alloc();
  // Both pointers start as null so that the handler can free the name whichever of the two copies
  // threw. The value is the last allocation, so there is none to free there.
  e->name = e->value = nullptr;
  try {
    e->name = CopyText(name);
    e->value = CopyText(value);
  } catch (...) {
    std::free(e->name);
    std::free(e);
    throw;
  }
  // Runs after the last step that can fail, so an exception leaves no gap in the array. The
  // pointers from high on move up by one; when the name sorts last, high equals count_ and nothing
  // moves.
  std::memmove(entries_ + high + 1, entries_ + high, sizeof(Entry*) * (count_ - high));
  entries_[high] = e;
  ++count_;
}

void ImgMetadata::Merge(const ImgMetadata& other) {
  // Merging a table into itself would change nothing, so it is skipped. For another table its
  // values win where names coincide, and names known only here are kept.
  if (&other == this) return;
  for (int i = 0; i < other.count_; ++i) Set(other.entries_[i]->name, other.entries_[i]->value);
}

// ---- the base

struct ImgBuffer::MaskBlock {
  // Number of buffers that use the plane. It starts at 1 for the buffer that made or took over the
  // plane; ShareImgBuffer adds to it and DropMask takes away.
  std::atomic<int32_t> refs{1};
  // A malloc block, freed together with this record by the last user.
  uint8_t* plane;
  explicit MaskBlock(uint8_t* p) : plane(p) {}
};

// Negative sizes become 0, so the unsigned fields fit an int again when Wid and Hei convert them
// back.
ImgBuffer::ImgBuffer(int w, int h)
    : width_(static_cast<uint32_t>(std::max(w, 0))), height_(static_cast<uint32_t>(std::max(h, 0))) {}

// Runs after the derived destructor has let go of its pixel block. That order matters for a share:
// its pointer into the owner's block is forgotten before the owner's use is given up, which may
// free the block.
ImgBuffer::~ImgBuffer() {
  DropMask();
  if (pixelOwner_) pixelOwner_->Release();
  delete meta_;
}

// Lets go of the current plane. A counted plane is freed by its last user; a borrowed one, which
// has no MaskBlock, is merely forgotten. maskState_ is left as it is, so callers must set it to
// match.
void ImgBuffer::DropMask() {
  if (maskBlock_ && maskBlock_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::free(maskBlock_->plane);
    delete maskBlock_;
  }
  maskBlock_ = nullptr;
  mask_ = nullptr;
}

int ImgBuffer::DescribeFormat(ImgFormatDesc*, uint8_t**, uint8_t**) { return 0; }

// The base has no pixel block to copy, so only the mask remains to be made private.
int ImgBuffer::MakePixelsPrivate() { return MakeMaskPrivate(); }

int ImgBuffer::MakeMaskPrivate() {
  if (!mask_) return 1;
  // A count of 1 means that no other buffer uses the plane, so it can be written in place. A
  // borrowed plane has no MaskBlock and falls through to the copy.
  if (maskBlock_ && maskBlock_->refs.load(std::memory_order_acquire) == 1) return 1;
  const int64_t n = static_cast<int64_t>(width_) * height_;
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
  if (!copy) return 0;
  MaskBlock* mb = new (std::nothrow) MaskBlock(copy);
  if (!mb) {
    std::free(copy);
    return 0;
  }
  // The bytes are copied before DropMask, which may free the plane they come from. Both
  // allocations have succeeded by now, so a failure above leaves the old mask in use.
  std::memcpy(copy, mask_, static_cast<size_t>(n));
  DropMask();
  mask_ = copy;
  maskBlock_ = mb;
  return 1;
}

void ImgBuffer::SetPixelOwner(ImgBuffer* b) {
  // The new use is taken before the old one is given up; when b is already the owner, releasing
  // first could delete it.
  if (b) b->AddRef();
  ImgBuffer* old = pixelOwner_;
  pixelOwner_ = b;
  if (old) old->Release();
}

int ImgBuffer::IsValid() { return 1; }

// These four formats have no general conversion. A kind without its own version stops at the
// check, so callers must know the kind before asking for half or raw rows.
void ImgBuffer::GetRowHalf(int, int, int, uint16_t*) { ZV_ASSERT(0); }
void ImgBuffer::GetRowRaw16(int, int, int, uint16_t*) { ZV_ASSERT(0); }
void ImgBuffer::PutRowHalf(int, int, int, const uint16_t*) { ZV_ASSERT(0); }
void ImgBuffer::PutRowRaw16(int, int, int, const uint16_t*) { ZV_ASSERT(0); }

// Works for any kind that can deliver 16-bit rows, 16 pixels at a time. Four samples are read and
// three written per pixel; the fourth is skipped, because GetRow16 may leave it unset. With
// scaling 1 a sample of 65535 comes out as 1.0.
void ImgBuffer::GetRowFloat(int x, int y, int n, float* p) {
  uint16_t t[4 * kChunk];
  const float k = 1.0f / (Scaling() * 65535.0f);
  for (int i = 0; i < n; i += kChunk) {
    const int c = std::min(kChunk, n - i);
    GetRow16(x + i, y, c, t);
    for (int j = 0; j < c; ++j)
      for (int ch = 0; ch < 3; ++ch) p[3 * (i + j) + ch] = static_cast<float>(t[4 * j + ch]) * k;
  }
}

void ImgBuffer::PutRowFloat(int x, int y, int n, const float* p) {
  // Zeroed so that the spare fourth sample has a defined value when the run goes to PutRow16.
  uint16_t t[4 * kChunk] = {};
  const float mul = Scaling() * 65535.0f;
  for (int i = 0; i < n; i += kChunk) {
    const int c = std::min(kChunk, n - i);
    for (int j = 0; j < c; ++j)
      for (int ch = 0; ch < 3; ++ch)
        t[4 * j + ch] = static_cast<uint16_t>(ImgToInt(p[3 * (i + j) + ch], mul, 65535.0f));
    PutRow16(x + i, y, c, t);
  }
}

float ImgBuffer::Scaling() { return 1.0f; }
void ImgBuffer::SetScaling(float) {}
uint8_t* ImgBuffer::Pixels() { return nullptr; }

int64_t ImgBuffer::MaskBytes() const { return mask_ ? static_cast<int64_t>(width_) * height_ : 0; }

// Replaces whatever mask there was. A plane given with owns set must come from malloc, since
// DropMask hands it to free. With owns 0 the caller must keep the plane alive for as long as this
// buffer or an uncopied share reads it.
void ImgBuffer::AttachMask(uint8_t* plane, int owns) {
  // The old plane goes first, so the plane passed in must not be the one this buffer already owns;
  // it would be freed before it is attached.
  DropMask();
  if (!plane) {
    maskState_ = -1;
    return;
  }
  if (owns) {
    maskBlock_ = new (std::nothrow) MaskBlock(plane);
    if (!maskBlock_) {  // cannot keep track of it: refuse rather than leak or dangle
      std::free(plane);
      maskState_ = -1;
      return;
    }
  }
  mask_ = plane;
  maskState_ = 1;
}

// The existing mask is dropped in every case, even when s is 1 and a plane is already there, so
// the old contents are lost. A caller that wants to keep them must test MaskState first.
int ImgBuffer::SetMaskState(int s) {
  DropMask();
  maskState_ = s;
  if (s != 1) return 1;
  const int64_t n = static_cast<int64_t>(width_) * height_;
  uint8_t* plane = static_cast<uint8_t*>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
  // The record is tried only when the plane exists, so one null test covers both failures; freeing
  // a null plane in that branch does nothing.
  MaskBlock* mb = plane ? new (std::nothrow) MaskBlock(plane) : nullptr;
  if (!mb) {
    std::free(plane);
    maskState_ = -1;
    return 0;
  }
  mask_ = plane;
  maskBlock_ = mb;
  return 1;
}

int ImgBuffer::MaskState() { return maskState_; }

double ImgBuffer::SampleMask(const double point[2]) {
  const double xr = std::nearbyint(point[0]), yr = std::nearbyint(point[1]);
  // Written as a negated test so that NaN, for which every comparison is false, also counts as
  // outside. A coordinate of -0.4 rounds to zero and still hits the first column, while -0.6
  // rounds to -1 and misses.
  if (!(xr >= 0 && xr < Wid() && yr >= 0 && yr < Hei())) return 0.0;
  const int x = static_cast<int>(xr), y = static_cast<int>(yr);
  // Mask bytes map to 0 to 1, so 128 gives about 0.502. The row offset is computed in 64 bits,
  // which large planes need.
  if (mask_) return mask_[static_cast<int64_t>(y) * width_ + x] * (1.0 / 255.0);
  uint8_t px[3];
  GetRow8(x, y, 1, px);
  return (px[0] | px[1] | px[2]) ? 1.0 : 0.0;
}

void ImgBuffer::GetMaskRow(int x, int y, int n, uint8_t* p) {
  if (mask_) {
    std::memmove(p, mask_ + static_cast<int64_t>(y) * width_ + x, static_cast<size_t>(n));
    return;
  }
  uint8_t t[3 * kRun];
  for (int i = 0; i < n; i += kRun) {
    const int c = std::min(kRun, n - i);
    // The test for black uses the 8-bit row. A 16-bit sample of 200 has a high byte of 0, so a
    // Generic48 pixel that holds nothing brighter than that still counts as black.
    GetRow8(x + i, y, c, t);
    for (int j = 0; j < c; ++j) p[i + j] = (t[3 * j] | t[3 * j + 1] | t[3 * j + 2]) ? 255 : 0;
  }
}

void ImgBuffer::PutMaskRowFrom32(int x, int y, int n, const uint8_t* p) {
  if (!mask_) return;
  uint8_t* d = mask_ + static_cast<int64_t>(y) * width_ + x;
  // Reads every fourth byte starting at p itself, so the caller passes the address of the first
  // alpha byte and not the start of the 32-bit row.
  for (int i = 0; i < n; ++i) d[i] = p[4 * i];
}

void ImgBuffer::PutMaskRow(int x, int y, int n, const uint8_t* p) {
  if (!mask_) return;
  std::memmove(mask_ + static_cast<int64_t>(y) * width_ + x, p, static_cast<size_t>(n));
}

// Reads through GetMaskRow, so a buffer without a plane gets a bitmap of its pixels that are not
// black. On failure the header is filled in all the same, and both temporary blocks have been
// freed.
int ImgBuffer::MaskToDib(DibHeader* header, uint8_t** bits) {
  const int w = Wid(), h = Hei();
  *header = DibHeader{40, w, h, 1, 24, 0, 0, 0, 0, 0, 0};
  *bits = nullptr;
  const int64_t rowBytes = Stride3(w);
  const int64_t total = rowBytes * h;
  uint8_t* b = static_cast<uint8_t*>(std::malloc(total > 0 ? static_cast<size_t>(total) : 1));
  uint8_t* row = static_cast<uint8_t*>(std::malloc(w > 0 ? static_cast<size_t>(w) : 1));
  if (!b || !row) {
    std::free(b);
    std::free(row);
    return 0;
  }
  for (int y = 0; y < h; ++y) {
    GetMaskRow(0, y, w, row);
    // Row 0 is the top of the mask and the last row of the bitmap: with h = 4 it is written at 3 *
    // rowBytes, and y = 3 at the start of the block.
    uint8_t* d = b + (h - 1 - static_cast<int64_t>(y)) * rowBytes;
    for (int x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = row[x];
    // Clears the padding so that no leftover heap bytes end up in the bitmap. For w = 5 a row has
    // 16 bytes, 15 of grey and 1 of padding.
    std::memset(d + 3 * static_cast<int64_t>(w), 0, static_cast<size_t>(rowBytes - 3 * static_cast<int64_t>(w)));
  }
  std::free(row);
  *bits = b;
  return 1;
}

int ImgBuffer::FloatKind() { return IMG_FLOAT_NONE; }

void ImgBuffer::GetRoi(int rect[4]) {
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = Wid();
  rect[3] = Hei();
}

int ImgBuffer::IsMono() { return 0; }
ImgBuffer* ImgBuffer::DetachSource() { return nullptr; }
ImgBuffer* ImgBuffer::Source() { return nullptr; }
// A kind without integer mono rows answers 0 and leaves p untouched, so callers must look at the
// result before using the row.
int ImgBuffer::GetMonoRow16(int, int, int, uint16_t*) { return 0; }
int ImgBuffer::GetMonoRow8(int, int, int, uint8_t*) { return 0; }
int ImgBuffer::PutMonoRowFloat(int, int, int, const float*) { return 0; }
int ImgBuffer::PutMonoRow16(int, int, int, const uint16_t*) { return 0; }
int ImgBuffer::PutMonoRow8(int, int, int, const uint8_t*) { return 0; }

int ImgBuffer::MetaCount() const { return meta_ ? meta_->Count() : 0; }

// Without a table any index gives an empty text. Once a table exists, an index out of range
// reaches its bound check instead, so loops should run to MetaCount.
const char* ImgBuffer::MetaName(int i) const {
  if (!meta_) return "";
  return meta_->Name(i);
}

const char* ImgBuffer::MetaValue(const char* name) const {
  if (!meta_) return "";
  const int i = meta_->Find(name);
  return i >= 0 ? meta_->Value(i) : "";
}

const char* ImgBuffer::MetaValueAt(int i) const {
  if (!meta_) return "";
  return meta_->Value(i);
}

// Tells a name stored with an empty value from a missing one, which MetaValue answers alike.
int ImgBuffer::HasMeta(const char* name) const { return meta_ && meta_->Find(name) >= 0 ? 1 : 0; }

void ImgBuffer::SetMeta(const char* name, const char* value) {
  // The table is created with the first entry, so buffers without metadata carry no more than a
  // null pointer.
  if (!meta_) meta_ = new ImgMetadata;
  meta_->Set(name, value);
}

void ImgBuffer::MergeMeta(const ImgMetadata* m) {
  // Even a null m leaves an empty table behind; after this call Metadata() is not null.
  if (!meta_) meta_ = new ImgMetadata;
  if (m) meta_->Merge(*m);
}

// Adds to what is already here and does not clear it first. Equal names take b's value, and a
// source without a table changes nothing.
void ImgBuffer::CopyMetaFrom(const ImgBuffer* b) {
  if (!b || b == this || !b->meta_) return;
  MergeMeta(b->meta_);
}

void FreeDIBBits(DibRecord* dib) {
  if (dib && dib->bits) {
    std::free(dib->bits);
    dib->bits = nullptr;
  }
}

// ---- shared pieces of the pixel kinds

namespace {

// Fills in the description for the pixel kinds. A store whose set-up failed has no block and
// answers 0 without writing anything. The stride is kept in samples, so it is multiplied by the
// sample size: 16 float samples are 64 bytes.
int Describe(ImgBuffer* b, const PixelStore& px, int depth, int bps, int channels, ImgFormatDesc* d,
             uint8_t** pixels, uint8_t** mask) {
  if (!px.block) return 0;
  if (d) {
    d->depth = depth;
    d->bytesPerSample = bps;
    d->channels = channels;
    d->width = b->Wid();
    d->height = b->Hei();
    d->rowBytes = px.stride * bps;
    d->hasMask = b->MaskPlane() ? 1 : 0;
    d->maskRowBytes = b->MaskPlane() ? b->Wid() : 0;
  }
  if (pixels) *pixels = px.block;
  if (mask) *mask = b->MaskPlane();
  return 1;
}

// Pixels made private, then the mask; the pixel owner is dropped after a copy.
int PrivatePixels(ImgBuffer* b, PixelStore& px) {
  // Noted before the copy, because MakePrivate sets owned and would hide that the pixels were
  // borrowed.
  const bool copies = px.block && !px.owned;
  if (!px.MakePrivate()) return 0;
  // The owner may be deleted by this and take its block along, so it is given up only once the
  // pixels have been copied. If the mask copy then fails, the answer is 0 although the pixels are
  // already private.
  if (copies) b->SetPixelOwner(nullptr);
  return b->MakeMaskPrivate();
}

// Finishes a clone made over self's pixels; null (and c deleted) when memory runs out.
template <class K>
ImgBuffer* FinishClone(ImgBuffer* self, K* c) {
  // The new buffer arrives pointing at self's own pixel block, so self must stay alive until
  // MakePixelsPrivate has made the copy. Deleting c directly is fine in the failure branches, as
  // nobody else has a use of it yet.
  if (!c) return nullptr;
  if (!c->Ok()) {
    delete c;
    return nullptr;
  }
  // The mask is attached as borrowed before the private copy is made, so that the one call below
  // duplicates pixels and plane alike.
  c->AttachMask(self->MaskPlane(), 0);
  if (!c->MakePixelsPrivate()) {
    delete c;
    return nullptr;
  }
  c->SetSourceDepth(self->SourceDepth());
  c->SetFrame(self->Frame());
  c->CopyMetaFrom(self);
  return c;
}

// Scaling 1 uses one table shared by all buffers; any other scaling gets a 65536-byte table of its
// own. Null means there was no memory for it.
const uint8_t* TableFor(float scaling) {
  return scaling == 1.0f ? SharedHalfTo8Table() : MakeHalfTo8Table(scaling);
}

// The counterpart of TableFor. The shared table is recognised by its address and left alone, since
// other buffers may be reading it.
void FreeTable(const uint8_t* t) {
  if (t && t != SharedHalfTo8Table()) std::free(const_cast<uint8_t*>(t));
}

// R, G, B samples into the first three of every four.
void RgbToRgbx16(const uint16_t* s, uint16_t* d, int n) {
  // The fourth sample of each output pixel is not written, so the caller's spare value survives.
  for (int j = 0; j < n; ++j) {
    d[4 * j] = s[3 * j];
    d[4 * j + 1] = s[3 * j + 1];
    d[4 * j + 2] = s[3 * j + 2];
  }
}

// The first three of every four samples, times k, into R, G, B floats.
void Rgbx16ToFloats(const uint16_t* s, float k, float* d, int n) {
  for (int j = 0; j < n; ++j) {
    d[3 * j] = static_cast<float>(s[4 * j]) * k;
    d[3 * j + 1] = static_cast<float>(s[4 * j + 1]) * k;
    d[3 * j + 2] = static_cast<float>(s[4 * j + 2]) * k;
  }
}

}  // namespace

// ---- Generic24: B, G, R bytes, bottom-up rows

template <>
struct PixelRows<Generic24> {
  using B = Generic24::PixelBuffer;
  // The stored order is already that of an 8-bit row, so the bytes are moved as they are. Here x
  // counts pixels, hence the factor 3.
  static void GetRow8(B& self, int x, int y, int n, uint8_t* p) {
    std::memmove(p, self.Row(y) + 3 * x, 3 * static_cast<size_t>(n));
  }
  static void GetRow16(B& self, int x, int y, int n, uint16_t* p) { ImgBgr8ToRgbx16(self.Row(y) + 3 * x, p, n); }
  static void GetRowFloat(B& self, int x, int y, int n, float* p) {
    // Converts in stored order, blue first, and then swaps red and blue within the caller's own
    // array, so no scratch run is needed.
    ImgU8ToFloats(self.Row(y) + 3 * x, 1.0f / 255.0f, p, 3 * static_cast<int64_t>(n));
    ImgSwapRBFloat(p, p, n);
  }
  static void PutRow8(B& self, int x, int y, int n, const uint8_t* p) {
    std::memmove(self.Row(y) + 3 * x, p, 3 * static_cast<size_t>(n));
  }
  static void PutRow16(B& self, int x, int y, int n, const uint16_t* p) { ImgRgbx16ToBgr8(p, self.Row(y) + 3 * x, n); }
  static void PutRowFloat(B& self, int x, int y, int n, const float* p) {
    uint8_t* d = self.Row(y) + 3 * x;
    float t[3 * kRun];
    for (int i = 0; i < n; i += kRun) {
      const int c = std::min(kRun, n - i);
      // The caller's row is const and the destination holds bytes, so the swap to blue, green, red
      // goes through a local run before the conversion.
      ImgSwapRBFloat(p + 3 * i, t, c);
      ImgFloatsToU8(t, 255.0f, d + 3 * i, 3 * c);
    }
  }
  static int GetMonoRowFloat(B& self, int x, int y, int n, float* p) {
    const uint8_t* s = self.Row(y) + 3 * x;
    // 1020 is 4 * 255: the weights 1, 2, 1 and the byte range are divided out in a single step.
    // Blue 10, green 20, red 30 sum to 80, and 80 / 1020 is about 0.0784, the same as 20 / 255.
    const float k = 1.0f / 1020.0f;
    for (int i = 0; i < n; ++i) p[i] = static_cast<float>(s[3 * i] + 2 * s[3 * i + 1] + s[3 * i + 2]) * k;
    return 1;
  }
};

// ---- Generic48: B, G, R uint16, top-down rows

template <>
struct PixelRows<Generic48> {
  using B = Generic48::PixelBuffer;
  // Moves the samples unconverted in their stored order, blue first, unlike GetRow16, which
  // reorders them and leaves a spare.
  static void GetRowRaw16(B& self, int x, int y, int n, uint16_t* p) {
    std::memmove(p, self.Row(y) + 3 * x, 6 * static_cast<size_t>(n));
  }
  static void PutRowRaw16(B& self, int x, int y, int n, const uint16_t* p) {
    std::memmove(self.Row(y) + 3 * x, p, 6 * static_cast<size_t>(n));
  }
  static void GetRow8(B& self, int x, int y, int n, uint8_t* p) {
    // The stored order and the 8-bit row order are the same, so the three channels can be treated
    // as one long run of samples.
    ImgU16HighBytes(self.Row(y) + 3 * x, p, 3 * static_cast<int64_t>(n));
  }
  static void GetRow16(B& self, int x, int y, int n, uint16_t* p) {
    const uint16_t* s = self.Row(y) + 3 * x;
    for (int i = 0; i < n; ++i) {
      const uint16_t b = s[3 * i], g = s[3 * i + 1], r = s[3 * i + 2];
      p[4 * i] = r;
      p[4 * i + 1] = g;
      p[4 * i + 2] = b;
    }
  }
  static void GetRowFloat(B& self, int x, int y, int n, float* p) {
    ImgU16ToFloats(self.Row(y) + 3 * x, 1.0f / 65535.0f, p, 3 * static_cast<int64_t>(n));
    ImgSwapRBFloat(p, p, n);
  }
  static void PutRow8(B& self, int x, int y, int n, const uint8_t* p) {
    uint16_t* d = self.Row(y) + 3 * x;
    const int64_t m = 3 * static_cast<int64_t>(n);
    // Multiplying by 257 repeats the byte in both halves: 128 becomes 0x8080 and 255 becomes
    // 65535. GetRow8 takes the high byte, so an 8-bit row comes back unchanged.
    for (int64_t i = 0; i < m; ++i) d[i] = static_cast<uint16_t>(p[i] * 257);
  }
  static void PutRow16(B& self, int x, int y, int n, const uint16_t* p) {
    uint16_t* d = self.Row(y) + 3 * x;
    for (int i = 0; i < n; ++i) {
      const uint16_t r = p[4 * i], g = p[4 * i + 1], b = p[4 * i + 2];
      d[3 * i] = b;
      d[3 * i + 1] = g;
      d[3 * i + 2] = r;
    }
  }
  static void PutRowFloat(B& self, int x, int y, int n, const float* p) {
    uint16_t* d = self.Row(y) + 3 * x;
    float t[3 * kRun];
    for (int i = 0; i < n; i += kRun) {
      const int c = std::min(kRun, n - i);
      ImgSwapRBFloat(p + 3 * i, t, c);
      ImgFloatsToU16(t, 65535.0f, d + 3 * i, 3 * c);
    }
  }
  static int GetMonoRowFloat(B& self, int x, int y, int n, float* p) {
    const uint16_t* s = self.Row(y) + 3 * x;
    // 262140 is 4 * 65535. The weighted sum cannot exceed that, so it fits an int and is held
    // exactly by a float.
    const float k = 1.0f / 262140.0f;
    for (int i = 0; i < n; ++i) p[i] = static_cast<float>(s[3 * i] + 2 * s[3 * i + 1] + s[3 * i + 2]) * k;
    return 1;
  }
};

// ---- GenericFloat: R, G, B floats, top-down rows

template <>
struct PixelRows<GenericFloat> {
  using B = GenericFloat::PixelBuffer;
  // Swaps to blue, green, red and then converts with the scaling applied: at scaling 0.5 a stored
  // 2.0 gives 255 and a stored 1.0 gives 127.5, rounded to 128.
  static void GetRow8(B& self, int x, int y, int n, uint8_t* p) {
    const float* s = self.Row(y) + 3 * x;
    float t[3 * kRun];
    for (int i = 0; i < n; i += kRun) {
      const int c = std::min(kRun, n - i);
      ImgSwapRBFloat(s + 3 * i, t, c);
      ImgFloatsToU8(t, self.scaling_ * 255.0f, p + 3 * i, 3 * c);
    }
  }
  static void GetRow16(B& self, int x, int y, int n, uint16_t* p) {
    const float* s = self.Row(y) + 3 * x;
    const float mul = self.scaling_ * 65535.0f;
    uint16_t t[3 * kRun];
    for (int i = 0; i < n; i += kRun) {
      const int c = std::min(kRun, n - i);
      ImgFloatsToU16(s + 3 * i, mul, t, 3 * c);
      RgbToRgbx16(t, p + 4 * i, c);
    }
  }
  static void GetRowFloat(B& self, int x, int y, int n, float* p) {
    // 12 bytes are one pixel of three floats. Scaling plays no part, so float rows pass between
    // buffers with different scalings unchanged.
    std::memmove(p, self.Row(y) + 3 * x, 12 * static_cast<size_t>(n));
  }
  static void PutRow8(B& self, int x, int y, int n, const uint8_t* p) {
    float* d = self.Row(y) + 3 * x;
    // The bytes are spread as floats straight into the row, still blue first, and the swap then
    // works in place. The factor is the inverse of the one in GetRow8, so the bytes read back the
    // same at one scaling.
    ImgU8ToFloats(p, 1.0f / (self.scaling_ * 255.0f), d, 3 * static_cast<int64_t>(n));
    ImgSwapRBFloat(d, d, n);
  }
  static void PutRow16(B& self, int x, int y, int n, const uint16_t* p) {
    Rgbx16ToFloats(p, 1.0f / (self.scaling_ * 65535.0f), self.Row(y) + 3 * x, n);
  }
  static void PutRowFloat(B& self, int x, int y, int n, const float* p) {
    std::memmove(self.Row(y) + 3 * x, p, 12 * static_cast<size_t>(n));
  }
  static int GetMonoRowFloat(B& self, int x, int y, int n, float* p) {
    const float* s = self.Row(y) + 3 * x;
    // Gives R/4 + G/2 + B/4 without the scaling, as float rows do. The sum is grouped differently
    // from the GenericHalf version, so the last bit of the two can differ.
    for (int i = 0; i < n; ++i) p[i] = 0.25f * (s[3 * i] + s[3 * i + 2]) + 0.5f * s[3 * i + 1];
    return 1;
  }
};

// ---- GenericHalf: R, G, B halves, top-down rows

template <>
struct PixelRows<GenericHalf> {
  using B = GenericHalf::PixelBuffer;
  static void GetRowHalf(B& self, int x, int y, int n, uint16_t* p) {
    std::memmove(p, self.Row(y) + 3 * x, 6 * static_cast<size_t>(n));
  }
  static void PutRowHalf(B& self, int x, int y, int n, const uint16_t* p) {
    std::memmove(self.Row(y) + 3 * x, p, 6 * static_cast<size_t>(n));
  }
  static void GetRow8(B& self, int x, int y, int n, uint8_t* p) {
    const uint16_t* s = self.Row(y) + 3 * x;
    // Each half serves as an index into 65536 ready-made bytes, with scaling, clamping and
    // rounding already done. The table must therefore match scaling_, which SetScaling looks
    // after.
    const uint8_t* t = self.table_;
    for (int i = 0; i < n; ++i) {
      const uint8_t r = t[s[3 * i]], g = t[s[3 * i + 1]], b = t[s[3 * i + 2]];
      p[3 * i] = b;
      p[3 * i + 1] = g;
      p[3 * i + 2] = r;
    }
  }
  // Goes half to float to uint16 in runs, since the table holds bytes only; the scaling is applied
  // in the float step.
  static void GetRow16(B& self, int x, int y, int n, uint16_t* p) {
    const uint16_t* s = self.Row(y) + 3 * x;
    const float mul = self.scaling_ * 65535.0f;
    float f[3 * kRun];
    uint16_t t[3 * kRun];
    for (int i = 0; i < n; i += kRun) {
      const int c = std::min(kRun, n - i);
      HalfToFloatArray(s + 3 * i, f, 3 * c);
      ImgFloatsToU16(f, mul, t, 3 * c);
      RgbToRgbx16(t, p + 4 * i, c);
    }
  }
  static void GetRowFloat(B& self, int x, int y, int n, float* p) { HalfToFloatArray(self.Row(y) + 3 * x, p, 3 * n); }
  static void PutRow8(B& self, int x, int y, int n, const uint8_t* p) {
    uint16_t* d = self.Row(y) + 3 * x;
    const float k = 1.0f / (self.scaling_ * 255.0f);
    float f[3 * kRun];
    for (int i = 0; i < n; i += kRun) {
      const int c = std::min(kRun, n - i);
      ImgU8ToFloats(p + 3 * i, k, f, 3 * c);
      // The swap is done while the samples are floats; source and destination may be the same
      // array here.
      ImgSwapRBFloat(f, f, c);
      FloatToHalfArray(f, d + 3 * i, 3 * c);
    }
  }
  static void PutRow16(B& self, int x, int y, int n, const uint16_t* p) {
    uint16_t* d = self.Row(y) + 3 * x;
    const float k = 1.0f / (self.scaling_ * 65535.0f);
    float f[3 * kRun];
    for (int i = 0; i < n; i += kRun) {
      const int c = std::min(kRun, n - i);
      Rgbx16ToFloats(p + 4 * i, k, f, c);
      FloatToHalfArray(f, d + 3 * i, 3 * c);
    }
  }
  static void PutRowFloat(B& self, int x, int y, int n, const float* p) {
    FloatToHalfArray(p, self.Row(y) + 3 * x, 3 * n);
  }
  static int GetMonoRowFloat(B& self, int x, int y, int n, float* p) {
    const uint16_t* s = self.Row(y) + 3 * x;
    float f[3 * kRun];
    for (int i = 0; i < n; i += kRun) {
      const int c = std::min(kRun, n - i);
      HalfToFloatArray(s + 3 * i, f, 3 * c);
      for (int j = 0; j < c; ++j) p[i + j] = 0.25f * (f[3 * j] + 2.0f * f[3 * j + 1] + f[3 * j + 2]);
    }
    return 1;
  }
};

// ---- the colour rows of the one-channel kinds: the grey of their mono rows into
// red, green and blue on the way out, the green on the way in. A kind that
// converts a row directly, without a run through local arrays, keeps its own.

namespace {

// Calls f(i, c, t) for each run of c <= kRun pixels starting at i, t a local array.
template <class T, class F>
void InRuns(int n, F f) {
  // One array serves all the runs, so f must use up t before it returns. For n = 600 the calls get
  // 256, 256 and 88 pixels; for n of 0 or less there are none.
  T t[kRun];
  for (int i = 0; i < n; i += kRun) f(i, std::min(kRun, n - i), t);
}

// A base for the PixelRows of the mono kinds. It calls back into PixelRows<K> for the mono
// conversions, so a kind has to supply just those. A row function that the kind declares itself
// hides the one here.
template <class K>
struct MonoColourRows {
  using B = typename K::PixelBuffer;
  using R = PixelRows<K>;
  static void GetRow8(B& self, int x, int y, int n, uint8_t* p) {
    // The mono row gives the final 8-bit grey, clamped and scaled by the kind, and the triple step
    // then copies it to all three channels.
    InRuns<uint8_t>(n, [&](int i, int c, uint8_t* t) {
      R::GetMonoRow8(self, x + i, y, c, t);
      ImgTripleBytes(t, p + 3 * i, c);
    });
  }
  static void GetRow16(B& self, int x, int y, int n, uint16_t* p) {
    InRuns<uint16_t>(n, [&](int i, int c, uint16_t* t) {
      R::GetMonoRow16(self, x + i, y, c, t);
      ImgTriple16(t, p + 4 * i, c);
    });
  }
  static void GetRowFloat(B& self, int x, int y, int n, float* p) {
    InRuns<float>(n, [&](int i, int c, float* t) {
      R::GetMonoRowFloat(self, x + i, y, c, t);
      ImgTripleFloat(t, p + 3 * i, c);
    });
  }
  static void PutRow8(B& self, int x, int y, int n, const uint8_t* p) {
    InRuns<uint8_t>(n, [&](int i, int c, uint8_t* t) {
      ImgGreenBytes(p + 3 * i, t, c);
      R::PutMonoRow8(self, x + i, y, c, t);
    });
  }
  static void PutRow16(B& self, int x, int y, int n, const uint16_t* p) {
    InRuns<uint16_t>(n, [&](int i, int c, uint16_t* t) {
      // Index 1 of every four samples is green; red, blue and the spare are ignored, so a coloured
      // row stored this way keeps its green and not its brightness.
      for (int j = 0; j < c; ++j) t[j] = p[4 * (i + j) + 1];
      R::PutMonoRow16(self, x + i, y, c, t);
    });
  }
  static void PutRowFloat(B& self, int x, int y, int n, const float* p) {
    InRuns<float>(n, [&](int i, int c, float* t) {
      ImgGreenFloat(p + 3 * i, t, c);
      R::PutMonoRowFloat(self, x + i, y, c, t);
    });
  }
};

}  // namespace

// ---- Mono24

template <>
struct PixelRows<Mono24> : MonoColourRows<Mono24> {
  using B = Mono24::PixelBuffer;
  static void GetRow8(B& self, int x, int y, int n, uint8_t* p) { ImgTripleBytes(self.Row(y) + x, p, n); }
  static void PutRow8(B& self, int x, int y, int n, const uint8_t* p) { ImgGreenBytes(p, self.Row(y) + x, n); }
  static void PutRow16(B& self, int x, int y, int n, const uint16_t* p) {
    uint8_t* d = self.Row(y) + x;
    // Takes the high byte of the green sample without rounding: 0x12FF is stored as 0x12.
    for (int i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(p[4 * i + 1] >> 8);
  }
  static int GetMonoRowFloat(B& self, int x, int y, int n, float* p) {
    ImgU8ToFloats(self.Row(y) + x, 1.0f / 255.0f, p, n);
    return 1;
  }
  static int GetMonoRow16(B& self, int x, int y, int n, uint16_t* p) {
    const uint8_t* s = self.Row(y) + x;
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(s[i] * 257);
    return 1;
  }
  static int GetMonoRow8(B& self, int x, int y, int n, uint8_t* p) {
    std::memmove(p, self.Row(y) + x, static_cast<size_t>(n));
    return 1;
  }
  static int PutMonoRowFloat(B& self, int x, int y, int n, const float* p) {
    // Values below 0 or above 1 are clamped to the byte range, and scaling does not enter because
    // this is an integer kind.
    ImgFloatsToU8(p, 255.0f, self.Row(y) + x, n);
    return 1;
  }
  static int PutMonoRow16(B& self, int x, int y, int n, const uint16_t* p) {
    uint8_t* d = self.Row(y) + x;
    for (int i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(p[i] >> 8);
    return 1;
  }
  static int PutMonoRow8(B& self, int x, int y, int n, const uint8_t* p) {
    std::memmove(self.Row(y) + x, p, static_cast<size_t>(n));
    return 1;
  }
};

// ---- Mono48

template <>
struct PixelRows<Mono48> : MonoColourRows<Mono48> {
  using B = Mono48::PixelBuffer;
  static void GetRow16(B& self, int x, int y, int n, uint16_t* p) { ImgTriple16(self.Row(y) + x, p, n); }
  static void PutRow16(B& self, int x, int y, int n, const uint16_t* p) {
    uint16_t* d = self.Row(y) + x;
    for (int i = 0; i < n; ++i) d[i] = p[4 * i + 1];
  }
  static int GetMonoRowFloat(B& self, int x, int y, int n, float* p) {
    ImgU16ToFloats(self.Row(y) + x, 1.0f / 65535.0f, p, n);
    return 1;
  }
  static int GetMonoRow16(B& self, int x, int y, int n, uint16_t* p) {
    std::memmove(p, self.Row(y) + x, 2 * static_cast<size_t>(n));
    return 1;
  }
  static int GetMonoRow8(B& self, int x, int y, int n, uint8_t* p) {
    const uint16_t* s = self.Row(y) + x;
    int i = 0;
    // Handles 16 samples per round: n = 37 takes two rounds here and leaves five samples to the
    // loop below. Loads and stores are unaligned, because x can start a row anywhere.
    for (; i + 16 <= n; i += 16) {
      const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), 8);
      const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)), 8);
      // The shift has brought every value down to 255 or less, so the saturating pack narrows
      // without changing any of them and matches the scalar loop.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(a, b));
    }
    for (; i < n; ++i) p[i] = static_cast<uint8_t>(s[i] >> 8);
    return 1;
  }
  static int PutMonoRowFloat(B& self, int x, int y, int n, const float* p) {
    ImgFloatsToU16(p, 65535.0f, self.Row(y) + x, n);
    return 1;
  }
  static int PutMonoRow16(B& self, int x, int y, int n, const uint16_t* p) {
    std::memmove(self.Row(y) + x, p, 2 * static_cast<size_t>(n));
    return 1;
  }
  static int PutMonoRow8(B& self, int x, int y, int n, const uint8_t* p) {
    uint16_t* d = self.Row(y) + x;
    for (int i = 0; i < n; ++i) d[i] = static_cast<uint16_t>(p[i] * 257);
    return 1;
  }
};

// ---- MonoFloat

template <>
struct PixelRows<MonoFloat> : MonoColourRows<MonoFloat> {
  using B = MonoFloat::PixelBuffer;
  // The stored floats can be tripled directly, which spares the copy into a local run that the
  // inherited version would make.
  static void GetRowFloat(B& self, int x, int y, int n, float* p) { ImgTripleFloat(self.Row(y) + x, p, n); }
  static void PutRow16(B& self, int x, int y, int n, const uint16_t* p) {
    float* d = self.Row(y) + x;
    const float k = 1.0f / (self.scaling_ * 65535.0f);
    for (int i = 0; i < n; ++i) d[i] = static_cast<float>(p[4 * i + 1]) * k;
  }
  static void PutRowFloat(B& self, int x, int y, int n, const float* p) { ImgGreenFloat(p, self.Row(y) + x, n); }
  static int GetMonoRowFloat(B& self, int x, int y, int n, float* p) {
    std::memmove(p, self.Row(y) + x, 4 * static_cast<size_t>(n));
    return 1;
  }
  static int GetMonoRow16(B& self, int x, int y, int n, uint16_t* p) {
    // The scaling applies just at the integer edge: with scaling 0.5 a stored 2.0 reads as 65535,
    // while GetMonoRowFloat still returns 2.0.
    ImgFloatsToU16(self.Row(y) + x, self.scaling_ * 65535.0f, p, n);
    return 1;
  }
  static int GetMonoRow8(B& self, int x, int y, int n, uint8_t* p) {
    ImgFloatsToU8(self.Row(y) + x, self.scaling_ * 255.0f, p, n);
    return 1;
  }
  static int PutMonoRowFloat(B& self, int x, int y, int n, const float* p) {
    std::memmove(self.Row(y) + x, p, 4 * static_cast<size_t>(n));
    return 1;
  }
  static int PutMonoRow16(B& self, int x, int y, int n, const uint16_t* p) {
    ImgU16ToFloats(p, 1.0f / (self.scaling_ * 65535.0f), self.Row(y) + x, n);
    return 1;
  }
  static int PutMonoRow8(B& self, int x, int y, int n, const uint8_t* p) {
    ImgU8ToFloats(p, 1.0f / (self.scaling_ * 255.0f), self.Row(y) + x, n);
    return 1;
  }
};

// ---- MonoHalf: the mono rows go through floats

template <>
struct PixelRows<MonoHalf> : MonoColourRows<MonoHalf> {
  using B = MonoHalf::PixelBuffer;
  static int GetMonoRowFloat(B& self, int x, int y, int n, float* p) {
    HalfToFloatArray(self.Row(y) + x, p, n);
    return 1;
  }
  static int GetMonoRow16(B& self, int x, int y, int n, uint16_t* p) {
    const float mul = self.scaling_ * 65535.0f;
    // The samples need a stop as floats between half and uint16. Working in runs keeps that array
    // on the stack, and the lambda adds i to both row positions.
    InRuns<float>(n, [&](int i, int c, float* t) {
      HalfToFloatArray(self.Row(y) + x + i, t, c);
      ImgFloatsToU16(t, mul, p + i, c);
    });
    return 1;
  }
  static int GetMonoRow8(B& self, int x, int y, int n, uint8_t* p) {
    const uint16_t* s = self.Row(y) + x;
    for (int i = 0; i < n; ++i) p[i] = self.table_[s[i]];
    return 1;
  }
  static int PutMonoRowFloat(B& self, int x, int y, int n, const float* p) {
    FloatToHalfArray(p, self.Row(y) + x, n);
    return 1;
  }
  static int PutMonoRow16(B& self, int x, int y, int n, const uint16_t* p) {
    // Computed once per row; it undoes the factor in GetMonoRow16, so writing and reading at one
    // scaling use the same range.
    const float k = 1.0f / (self.scaling_ * 65535.0f);
    InRuns<float>(n, [&](int i, int c, float* t) {
      ImgU16ToFloats(p + i, k, t, c);
      FloatToHalfArray(t, self.Row(y) + x + i, c);
    });
    return 1;
  }
  static int PutMonoRow8(B& self, int x, int y, int n, const uint8_t* p) {
    const float k = 1.0f / (self.scaling_ * 255.0f);
    InRuns<float>(n, [&](int i, int c, float* t) {
      ImgU8ToFloats(p + i, k, t, c);
      FloatToHalfArray(t, self.Row(y) + x + i, c);
    });
    return 1;
  }
};

// ---- which rows each kind converts

// A conversion whose signature does not match its member would pass unseen
// (the member answers as every image does): each kind is held to its rows.
enum : int { kPlainRows = 1, kHalfRows = 2, kRaw16Rows = 4, kMonoRows = 8 };

// Works out at compile time which groups of conversions PixelRows<K> offers. The calls inside
// requires are checked for being well formed and are not run. A bit is set only when its whole
// group matches, so one wrong parameter type clears it.
template <class K>
constexpr int RowsOf() {
  using R = PixelRows<K>;
  using B = typename K::PixelBuffer;
  int m = 0;
  if (requires(B& b, uint8_t* p8, uint16_t* p16, float* pf, const uint8_t* q8, const uint16_t* q16,
               const float* qf) {
        R::GetRow8(b, 0, 0, 0, p8);
        R::GetRow16(b, 0, 0, 0, p16);
        R::GetRowFloat(b, 0, 0, 0, pf);
        R::PutRow8(b, 0, 0, 0, q8);
        R::PutRow16(b, 0, 0, 0, q16);
        R::PutRowFloat(b, 0, 0, 0, qf);
        // The float mono row counts among the plain rows because colour kinds have to provide it
        // too; the other mono rows form a group of their own.
        R::GetMonoRowFloat(b, 0, 0, 0, pf);
      })
    m |= kPlainRows;
  if (requires(B& b, uint16_t* p, const uint16_t* q) {
        R::GetRowHalf(b, 0, 0, 0, p);
        R::PutRowHalf(b, 0, 0, 0, q);
      })
    m |= kHalfRows;
  if (requires(B& b, uint16_t* p, const uint16_t* q) {
        R::GetRowRaw16(b, 0, 0, 0, p);
        R::PutRowRaw16(b, 0, 0, 0, q);
      })
    m |= kRaw16Rows;
  if (requires(B& b, uint8_t* p8, uint16_t* p16, const uint8_t* q8, const uint16_t* q16, const float* qf) {
        R::GetMonoRow8(b, 0, 0, 0, p8);
        R::GetMonoRow16(b, 0, 0, 0, p16);
        R::PutMonoRow8(b, 0, 0, 0, q8);
        R::PutMonoRow16(b, 0, 0, 0, q16);
        R::PutMonoRowFloat(b, 0, 0, 0, qf);
      })
    m |= kMonoRows;
  return m;
}

// A conversion that is lost or mistyped would otherwise fall back to the base answer at run time;
// here it stops the build. An extra group fails as well, since the sets must be equal: Generic48
// gives 1 | 4 = 5, the mono kinds 1 | 8 = 9.
static_assert(RowsOf<Generic24>() == kPlainRows);
static_assert(RowsOf<Generic48>() == (kPlainRows | kRaw16Rows));
static_assert(RowsOf<GenericFloat>() == kPlainRows);
static_assert(RowsOf<GenericHalf>() == (kPlainRows | kHalfRows));
static_assert(RowsOf<Mono24>() == (kPlainRows | kMonoRows));
static_assert(RowsOf<Mono48>() == (kPlainRows | kMonoRows));
static_assert(RowsOf<MonoFloat>() == (kPlainRows | kMonoRows));
static_assert(RowsOf<MonoHalf>() == (kPlainRows | kMonoRows));

// ---- what the kinds share

template <class K, class S, int C, int D>
PixelBuffer<K, S, C, D>::PixelBuffer(int w, int h, S* pixels)
  requires(D != IMG_DEPTH_FLOAT && D != IMG_DEPTH_HALF)
    : ImgBuffer(w, h) {
  // A constructor cannot return Init's answer, so Make and FinishClone ask Ok() before they hand
  // the buffer on. Wid and Hei are used in place of the arguments because the base has already
  // raised negative sizes to 0.
  px_.Init(C == 3 ? Stride3(Wid()) : Stride1(Wid()), Hei(), sizeof(S), pixels, 0);
}

template <class K, class S, int C, int D>
PixelBuffer<K, S, C, D>::PixelBuffer(int w, int h, float scaling, S* pixels)
  requires(D == IMG_DEPTH_FLOAT || D == IMG_DEPTH_HALF)
    : ImgBuffer(w, h), scaling_(scaling) {
  // The half kinds need their byte table before the first GetRow8. It depends on the scaling, so
  // it is chosen together with it.
  if constexpr (kHalf) table_ = TableFor(scaling);
  // The last argument picks the recycle cache, 1 for halves and 0 for floats.
  px_.Init(C == 3 ? Stride3(Wid()) : Stride1(Wid()), Hei(), sizeof(S), pixels, kHalf ? 1 : 0);
}

template <class K, class S, int C, int D>
PixelBuffer<K, S, C, D>::~PixelBuffer() {
  // Puts an owned block into the recycle cache and just forgets a borrowed one. The base
  // destructor runs next and gives up the pixel owner, by which time nothing here points into its
  // block.
  px_.Free();
  if constexpr (kHalf) FreeTable(table_);
}

template <class K, class S, int C, int D>
S* PixelBuffer<K, S, C, D>::Row(int y) const {
  // Rows are numbered from the top while the bitmap stores the bottom one first: with 4 rows, y =
  // 0 starts at 3 * stride and y = 3 at 0. The stride counts samples of type S, so the pointer
  // must have that type before it is added.
  if constexpr (std::is_same_v<K, Generic24>)  // a bitmap: bottom-up rows
    return px_.block + (Hei() - 1 - static_cast<int64_t>(y)) * px_.stride;
  else
    return reinterpret_cast<S*>(px_.block) + y * px_.stride;
}

template <class K, class S, int C, int D>
int PixelBuffer<K, S, C, D>::DescribeFormat(ImgFormatDesc* d, uint8_t** pixels, uint8_t** mask) {
  return Describe(this, px_, D, sizeof(S), C, d, pixels, mask);
}

template <class K, class S, int C, int D>
int PixelBuffer<K, S, C, D>::MakePixelsPrivate() {
  return PrivatePixels(this, px_);
}

template <class K, class S, int C, int D>
ImgBuffer* PixelBuffer<K, S, C, D>::Clone() {
  // The new buffer is first built over this one's block as a borrower; FinishClone then has it
  // make its own copy, so one constructor serves both shares and clones.
  S* const pixels = reinterpret_cast<S*>(px_.block);
  if constexpr (kScaled)
    return FinishClone(this, new (std::nothrow) K(Wid(), Hei(), scaling_, pixels));
  else
    return FinishClone(this, new (std::nothrow) K(Wid(), Hei(), pixels));
}

template <class K, class S, int C, int D>
uint8_t* PixelBuffer<K, S, C, D>::Pixels() {
  // Mono24 stores bytes as well but is no 24-bit bitmap, so it gives null like the remaining
  // kinds.
  if constexpr (std::is_same_v<K, Generic24>)
    return px_.block;
  else
    return ImgBuffer::Pixels();
}

template <class K, class S, int C, int D>
void PixelBuffer<K, S, C, D>::SetScaling(float s) {
  if constexpr (kHalf) {
    // The new table is made before the old one goes. If there is no memory, both the table and the
    // scaling stay as they were, so 8-bit reads, which use the table, still agree with 16-bit
    // reads, which use scaling_.
    const uint8_t* t = TableFor(s);
    if (!t) return;
    FreeTable(table_);
    table_ = t;
    scaling_ = s;
  } else if constexpr (kScaled) {
    // The stored floats are not rescaled. Float rows read the same as before, and only integer
    // rows see the new factor.
    scaling_ = s;
  } else {
    ImgBuffer::SetScaling(s);
  }
}

template <class K, class S, int C, int D>
int64_t PixelBuffer<K, S, C, D>::PixelBytes() {
  // Being 64 bits wide, this carries the products below past the int range. The mono kinds count
  // the row padding and the colour kinds do not: a 5 x 4 image is charged 8 * 4 = 32 bytes as
  // Mono24 and 3 * 5 * 4 = 60 as Generic24.
  constexpr int64_t kSample = sizeof(S);
  if constexpr (kMono)
    return px_.stride * Hei() * kSample;
  else
    return 3 * kSample * Wid() * Hei();
}

// The row operations: the kind's conversion where it has one, else what every
// image answers.
#define ZV_PIXEL_ROW(Ret, Name, T)                                     \
  template <class K, class S, int C, int D>                            \
  Ret PixelBuffer<K, S, C, D>::Name(int x, int y, int n, T* p) {       \
    if constexpr (requires { PixelRows<K>::Name(*this, x, y, n, p); }) \
      return PixelRows<K>::Name(*this, x, y, n, p);                    \
    else                                                               \
      return ImgBuffer::Name(x, y, n, p);                              \
  }
// Each line defines one virtual row function for all kinds and picks its body at compile time. For
// Generic24, GetRow8 goes to PixelRows, GetMonoRow8 to the base that answers 0, and GetRowHalf to
// the base that fails its check. A new row function needs a line here.
ZV_PIXEL_ROW(void, GetRowHalf, uint16_t)
ZV_PIXEL_ROW(void, GetRowRaw16, uint16_t)
ZV_PIXEL_ROW(void, GetRowFloat, float)
ZV_PIXEL_ROW(void, GetRow16, uint16_t)
ZV_PIXEL_ROW(void, GetRow8, uint8_t)
ZV_PIXEL_ROW(void, PutRowHalf, const uint16_t)
ZV_PIXEL_ROW(void, PutRowRaw16, const uint16_t)
ZV_PIXEL_ROW(void, PutRowFloat, const float)
ZV_PIXEL_ROW(void, PutRow16, const uint16_t)
ZV_PIXEL_ROW(void, PutRow8, const uint8_t)
ZV_PIXEL_ROW(int, GetMonoRowFloat, float)
ZV_PIXEL_ROW(int, GetMonoRow16, uint16_t)
ZV_PIXEL_ROW(int, GetMonoRow8, uint8_t)
ZV_PIXEL_ROW(int, PutMonoRowFloat, const float)
ZV_PIXEL_ROW(int, PutMonoRow16, const uint16_t)
ZV_PIXEL_ROW(int, PutMonoRow8, const uint8_t)
#undef ZV_PIXEL_ROW

template class PixelBuffer<Generic24, uint8_t, 3, IMG_DEPTH_8>;
// The template bodies are in this file, so each kind is instantiated here for others to link
// against. This has to come after the PixelRows specialisations that the bodies use. The arguments
// are the kind, its sample type, its channel count and its depth code.
template class PixelBuffer<Generic48, uint16_t, 3, IMG_DEPTH_16>;
template class PixelBuffer<GenericFloat, float, 3, IMG_DEPTH_FLOAT>;
template class PixelBuffer<GenericHalf, uint16_t, 3, IMG_DEPTH_HALF>;
template class PixelBuffer<Mono24, uint8_t, 1, IMG_DEPTH_8>;
template class PixelBuffer<Mono48, uint16_t, 1, IMG_DEPTH_16>;
template class PixelBuffer<MonoFloat, float, 1, IMG_DEPTH_FLOAT>;
template class PixelBuffer<MonoHalf, uint16_t, 1, IMG_DEPTH_HALF>;

// ---- EmptyImgBuffer

namespace {
// Shared by the whole process. Relaxed access is enough because the colour is a single value and
// no other data is published with it.
std::atomic<int32_t> gEmptyImageColor{kEmptyImagesDefaultColor};
}  // namespace

void SetEmptyImageColor(int32_t color) { gEmptyImageColor.store(color, std::memory_order_relaxed); }

int32_t EmptyImageColor() { return gEmptyImageColor.load(std::memory_order_relaxed); }

EmptyImgBuffer::EmptyImgBuffer(int w, int h) : ImgBuffer(w, h) {
  // The colour is read once at construction, so SetEmptyImageColor has no effect on placeholders
  // that already exist. Red is in the low byte: 0x302010 gives red 16, green 32, blue 48.
  const int32_t c = EmptyImageColor();
  r_ = c & 0xff;
  g_ = (c >> 8) & 0xff;
  b_ = (c >> 16) & 0xff;
}

ImgBuffer* EmptyImgBuffer::Clone() {
  EmptyImgBuffer* c = new (std::nothrow) EmptyImgBuffer(Wid(), Hei());
  if (!c) return nullptr;
  c->SetSourceDepth(SourceDepth());
  c->SetFrame(Frame());
  c->CopyMetaFrom(this);
  return c;
}

// The position is ignored, as every pixel has the same colour. The order is blue, green, red,
// while the 16-bit and float rows below start with red.
void EmptyImgBuffer::GetRow8(int, int, int n, uint8_t* p) {
  for (int i = 0; i < n; ++i) {
    p[3 * i] = static_cast<uint8_t>(b_);
    p[3 * i + 1] = static_cast<uint8_t>(g_);
    p[3 * i + 2] = static_cast<uint8_t>(r_);
  }
}
void EmptyImgBuffer::GetRow16(int, int, int n, uint16_t* p) {
  for (int i = 0; i < n; ++i) {
    // Widened by 257 like stored 8-bit samples, so the high byte of each value is the original
    // component.
    p[4 * i] = static_cast<uint16_t>(r_ * 257);
    p[4 * i + 1] = static_cast<uint16_t>(g_ * 257);
    p[4 * i + 2] = static_cast<uint16_t>(b_ * 257);
  }
}
void EmptyImgBuffer::GetRowFloat(int, int, int n, float* p) {
  const float k = 1.0f / 255.0f;
  for (int i = 0; i < n; ++i) {
    p[3 * i] = static_cast<float>(r_) * k;
    p[3 * i + 1] = static_cast<float>(g_) * k;
    p[3 * i + 2] = static_cast<float>(b_) * k;
  }
}
int EmptyImgBuffer::GetMonoRowFloat(int, int, int n, float* p) {
  const float v = static_cast<float>(g_) * (1.0f / 255.0f);
  for (int i = 0; i < n; ++i) p[i] = v;
  return 1;
}

// ---- BlackImgBuffer

BlackImgBuffer::BlackImgBuffer(int w, int h) : ImgBuffer(w, h) {}

ImgBuffer* BlackImgBuffer::Clone() {
  BlackImgBuffer* c = new (std::nothrow) BlackImgBuffer(Wid(), Hei());
  if (!c) return nullptr;
  c->SetSourceDepth(SourceDepth());
  c->SetFrame(Frame());
  c->CopyMetaFrom(this);
  return c;
}

void BlackImgBuffer::GetRow8(int, int, int n, uint8_t* p) { std::memset(p, 0, 3 * static_cast<size_t>(n)); }
void BlackImgBuffer::GetRow16(int, int, int n, uint16_t* p) { std::memset(p, 0, 8 * static_cast<size_t>(n)); }
// A float with all bits clear is 0.0, so clearing the bytes, 12 per pixel, is enough.
void BlackImgBuffer::GetRowFloat(int, int, int n, float* p) { std::memset(p, 0, 12 * static_cast<size_t>(n)); }
int BlackImgBuffer::GetMonoRowFloat(int, int, int n, float* p) {
  std::memset(p, 0, 4 * static_cast<size_t>(n));
  return 1;
}

int BlackImgBuffer::SetMaskState(int s) {
  // A black frame's alpha is all transparent: state 1 comes with a cleared plane.
  if (!ImgBuffer::SetMaskState(s)) return 0;
  // The base hands back a plane with undefined contents, so it is cleared before anyone can read
  // it.
  if (s == 1) std::memset(MaskPlane(), 0, static_cast<size_t>(MaskBytes()));
  return 1;
}

// ---- ImgSourceView

ImgSourceView::~ImgSourceView() {
  // The view constructors below store the source without AddRef. They take over the caller's use,
  // and this is where it is given up.
  if (src_) src_->Release();
}
// The view has no pixels of its own, so this acts on the source, and with it on everything else
// that shows the source. Without a source there is nothing to copy and the answer is 1.
int ImgSourceView::MakePixelsPrivate() { return src_ ? src_->MakePixelsPrivate() : 1; }
float ImgSourceView::Scaling() { return src_ ? src_->Scaling() : 1.0f; }
void ImgSourceView::SetScaling(float s) {
  if (src_) src_->SetScaling(s);
}
int64_t ImgSourceView::PixelBytes() { return src_ ? src_->PixelBytes() : 0; }
// The mask state is the source's own too, so setting it through a view replaces the source's
// plane. Without a source the answer is 0, as for a failed allocation.
int ImgSourceView::SetMaskState(int s) { return src_ ? src_->SetMaskState(s) : 0; }
int ImgSourceView::MaskState() { return src_ ? src_->MaskState() : -1; }
int ImgSourceView::FloatKind() { return src_ ? src_->FloatKind() : 0; }
int ImgSourceView::Is16Bit() { return src_ ? src_->Is16Bit() : 0; }
int ImgSourceView::IsMono() { return src_ ? src_->IsMono() : 0; }
void ImgSourceView::GetRoi(int rect[4]) { std::memcpy(rect, roi_, sizeof(roi_)); }
// The use moves to the caller, who must release it; clearing src_ keeps the destructor from
// releasing it as well. The view stays usable afterwards and its reads give zeros. roi_ keeps its
// last values.
ImgBuffer* ImgSourceView::DetachSource() {
  ImgBuffer* s = src_;
  src_ = nullptr;
  return s;
}

// ---- ImgCapsule

ImgCapsule::ImgCapsule(ImgBuffer* source, int W, int H, int x0, int y0) : ImgSourceView(W, H) {
  if (source) {
    // The sums are made in 64 bits, so an offset near the int limit cannot wrap and slip past the
    // check.
    const int64_t right = static_cast<int64_t>(x0) + source->Wid(), bottom = static_cast<int64_t>(y0) + source->Hei();
    // A failed check that returns leaves the region as given: rows are still read
    // only inside the source, since the caller keeps them inside the canvas.
    ZV_ASSERT_TEXT(x0 >= 0 && y0 >= 0 && right <= Wid() && bottom <= Hei(),
                   "x0 >= 0 && y0 >= 0 && roi.right <= Wid() && roi.bottom <= Hei()");
    roi_[0] = x0;
    roi_[1] = y0;
    // roi_ holds 32-bit values, so an edge beyond that range is cut to the largest int rather than
    // turning negative.
    roi_[2] = static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX));
    roi_[3] = static_cast<int32_t>(std::min<int64_t>(bottom, INT32_MAX));
    // Takes over the caller's use of the source. The metadata on the next line is a copy, so later
    // changes to the source's entries do not show here.
    src_ = source;
    CopyMetaFrom(source);
  }
}


// Cuts the span to the source region, in canvas columns. With a region from 20 to 120, x = 10 and
// n = 30 give first = 20 and count = 40 - 20 = 20. False means no pixel of the span lies in the
// region, or there is no source.
bool ImgCapsule::Clip(int x, int y, int n, int& first, int& count) const {
  if (!src_ || y < roi_[1] || y >= roi_[3] || x >= roi_[2] || static_cast<int64_t>(x) + n <= roi_[0]) return false;
  first = std::max(x, roi_[0]);
  count = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + n, roi_[2]) - first);
  // An n of 0 or less can pass the tests above when x is inside the region; it ends here.
  return count > 0;
}

template <class T, class Op>
int ImgCapsule::ClippedRead(int x, int y, int n, T* p, int elems, int outside, Op op) {
  int first = 0, count = 0;
  // n is raised to 0 first, as a negative count turned into size_t would make memset clear an
  // enormous range.
  const size_t all = sizeof(T) * static_cast<size_t>(elems) * static_cast<size_t>(std::max(n, 0));
  if (!Clip(x, y, n, first, count)) {
    std::memset(p, 0, all);
    return outside;
  }
  // A span that is partly outside is cleared whole and the source then writes over its part. Full
  // coverage, the common case for a row inside the region, skips the clearing.
  if (count < n) std::memset(p, 0, all);
  // The source gets its own coordinates, and the output starts as many pixels in as were cut on
  // the left. For a region starting at 20 and x = 10, the source column is 0 and three-sample
  // output starts at p + 30.
  return op(first - roi_[0], y - roi_[1], count, p + static_cast<int64_t>(first - x) * elems);
}

template <class T, class Op>
int ImgCapsule::ClippedWrite(int x, int y, int n, const T* p, int elems, Op op) {
  // Pixels outside the region are dropped. Answer 0 means nothing was handed to the source;
  // otherwise its own answer is passed on.
  int first = 0, count = 0;
  if (!Clip(x, y, n, first, count)) return 0;
  return op(first - roi_[0], y - roi_[1], count, p + static_cast<int64_t>(first - x) * elems);
}

// Outside the region the rows are black; the answer is what the source offers.
#define ZV_CAPSULE_READ(Name, T, elems, outside)                                           \
  void ImgCapsule::Name(int x, int y, int n, T* p) {                                       \
    ClippedRead(x, y, n, p, elems, outside, [this](int sx, int sy, int c, T* d) {          \
      src_->Name(sx, sy, c, d);                                                            \
      return 1;                                                                            \
    });                                                                                    \
  }
// elems is the number of samples per pixel in the caller's array, which ClippedWrite needs to skip
// the pixels cut on the left.
#define ZV_CAPSULE_WRITE(Name, T, elems)                                                   \
  void ImgCapsule::Name(int x, int y, int n, const T* p) {                                 \
    ClippedWrite(x, y, n, p, elems, [this](int sx, int sy, int c, const T* d) {            \
      src_->Name(sx, sy, c, d);                                                            \
      return 1;                                                                            \
    });                                                                                    \
  }
// The mono versions return the source's answer, so a colour source still says 0 to an integer mono
// read. The expression given as outside is evaluated inside the member function, which is why it
// may name src_.
#define ZV_CAPSULE_MONO_READ(Name, T, outside)                                                                   \
  int ImgCapsule::Name(int x, int y, int n, T* p) {                                                              \
    return ClippedRead(x, y, n, p, 1, outside, [this](int sx, int sy, int c, T* d) { return src_->Name(sx, sy, c, d); }); \
  }
#define ZV_CAPSULE_MONO_WRITE(Name, T)                                                                                \
  int ImgCapsule::Name(int x, int y, int n, const T* p) {                                                             \
    return ClippedWrite(x, y, n, p, 1, [this](int sx, int sy, int c, const T* d) { return src_->Name(sx, sy, c, d); }); \
  }

// PutMaskRowFrom32 steps by 4 because the caller's row has 4 bytes per pixel, although one is
// stored. For integer mono rows wholly outside the region, the answer is the source's IsMono, so a
// mono source reports success with black wherever the row lies.
ZV_CAPSULE_READ(GetRow8, uint8_t, 3, 0)
ZV_CAPSULE_READ(GetRow16, uint16_t, 4, 0)
ZV_CAPSULE_READ(GetRowFloat, float, 3, 0)
ZV_CAPSULE_READ(GetMaskRow, uint8_t, 1, 0)
ZV_CAPSULE_WRITE(PutRow8, uint8_t, 3)
ZV_CAPSULE_WRITE(PutRow16, uint16_t, 4)
ZV_CAPSULE_WRITE(PutRowFloat, float, 3)
ZV_CAPSULE_WRITE(PutMaskRow, uint8_t, 1)
ZV_CAPSULE_WRITE(PutMaskRowFrom32, uint8_t, 4)
ZV_CAPSULE_MONO_READ(GetMonoRowFloat, float, 1)
ZV_CAPSULE_MONO_READ(GetMonoRow16, uint16_t, src_ ? src_->IsMono() : 0)
ZV_CAPSULE_MONO_READ(GetMonoRow8, uint8_t, src_ ? src_->IsMono() : 0)
ZV_CAPSULE_MONO_WRITE(PutMonoRowFloat, float)
ZV_CAPSULE_MONO_WRITE(PutMonoRow16, uint16_t)
ZV_CAPSULE_MONO_WRITE(PutMonoRow8, uint8_t)

#undef ZV_CAPSULE_READ
#undef ZV_CAPSULE_WRITE
#undef ZV_CAPSULE_MONO_READ
#undef ZV_CAPSULE_MONO_WRITE


ImgBuffer* ImgCapsule::Clone() {
  ImgBuffer* s = nullptr;
  if (src_) {
    // The source is cloned too, so writing into the copy does not reach the original's pixels.
    s = src_->Clone();
    if (!s) return nullptr;
  }
  // The new capsule takes over the use of s. Only when it could not be made does s still belong to
  // this function and need the Release below.
  ImgCapsule* c = new (std::nothrow) ImgCapsule(s, Wid(), Hei(), roi_[0], roi_[1]);
  if (!c) {
    if (s) s->Release();
    return nullptr;
  }
  c->SetSourceDepth(SourceDepth());
  c->SetFrame(Frame());
  // The constructor has already copied the source's entries; this adds the capsule's own, which
  // win where names coincide.
  c->CopyMetaFrom(this);
  return c;
}


double ImgCapsule::SampleMask(const double point[2]) {
  if (!src_) return 0.0;
  // Moves the point into source coordinates and leaves the bounds test to the source, which
  // answers 0 for points beside it.
  const double q[2] = {point[0] - roi_[0], point[1] - roi_[1]};
  return src_->SampleMask(q);
}



// ---- FieldBuffer

FieldBuffer::FieldBuffer(ImgBuffer* source, int parity, int W, int H)
    : ImgSourceView(W, H), parity_(parity) {
  if (source) {
    int r[4];
    source->GetRoi(r);
    roi_[0] = r[0];
    // Field row f is shown at frame row 2 * f + parity. The last field row, r[3] - 1, lands on 2 *
    // r[3] + parity - 2, and one more gives the exclusive bottom below. For 240 field rows the
    // region is 0 to 479 with parity 0 and 1 to 480 with parity 1.
    roi_[1] = parity + 2 * r[1];
    roi_[2] = r[2];
    roi_[3] = 2 * r[3] + parity - 1;
    ZV_ASSERT_TEXT(roi_[3] <= Hei(), "roi.bottom <= Hei()");
    src_ = source;
    CopyMetaFrom(source);
  }
}


int FieldBuffer::FieldRow(int y) const {
  // Two frame rows share one field row: with parity 1, rows 1 and 2 read field row 0, rows 3 and 4
  // read field row 1. Frame row 0 gives -1 and is raised to 0. src_ must be set, since the next
  // line asks it for its height.
  const int f = std::max((y - parity_) >> 1, 0);
  return std::min(f, src_->Hei() - 1);  // frame heights beyond twice the field's stay inside it
}

// Only the row is translated; x and n go to the source unchanged and unclipped. Without a source
// the row is filled with zeros of the right sample size.
#define ZV_FIELD_READ(Name, T, elems)                                                        \
  void FieldBuffer::Name(int x, int y, int n, T* p) {                                        \
    if (src_)                                                                                \
      src_->Name(x, FieldRow(y), n, p);                                                      \
    else                                                                                     \
      std::memset(p, 0, sizeof(T) * (elems) * static_cast<size_t>(std::max(n, 0)));          \
  }
// Two frame rows end in the same field row, so when a whole frame is written top to bottom, the
// lower row of each pair is what stays.
#define ZV_FIELD_WRITE(Name, T)                      \
  void FieldBuffer::Name(int x, int y, int n, const T* p) { \
    if (src_) src_->Name(x, FieldRow(y), n, p);      \
  }
// Passes on the source's answer. Without a source the row is cleared, but the result is 0, even
// for the float row.
#define ZV_FIELD_MONO_READ(Name, T)                                              \
  int FieldBuffer::Name(int x, int y, int n, T* p) {                             \
    if (src_) return src_->Name(x, FieldRow(y), n, p);                           \
    std::memset(p, 0, sizeof(T) * static_cast<size_t>(std::max(n, 0)));         \
    return 0;                                                                    \
  }
#define ZV_FIELD_MONO_WRITE(Name, T)                                   \
  int FieldBuffer::Name(int x, int y, int n, const T* p) {             \
    return src_ ? src_->Name(x, FieldRow(y), n, p) : 0;                \
  }

ZV_FIELD_READ(GetRow8, uint8_t, 3)
ZV_FIELD_READ(GetRow16, uint16_t, 4)
ZV_FIELD_READ(GetRowFloat, float, 3)
ZV_FIELD_READ(GetMaskRow, uint8_t, 1)
ZV_FIELD_WRITE(PutRow8, uint8_t)
ZV_FIELD_WRITE(PutRow16, uint16_t)
ZV_FIELD_WRITE(PutRowFloat, float)
ZV_FIELD_WRITE(PutMaskRow, uint8_t)
ZV_FIELD_WRITE(PutMaskRowFrom32, uint8_t)
ZV_FIELD_MONO_READ(GetMonoRowFloat, float)
ZV_FIELD_MONO_READ(GetMonoRow16, uint16_t)
ZV_FIELD_MONO_READ(GetMonoRow8, uint8_t)
ZV_FIELD_MONO_WRITE(PutMonoRowFloat, float)
ZV_FIELD_MONO_WRITE(PutMonoRow16, uint16_t)
ZV_FIELD_MONO_WRITE(PutMonoRow8, uint8_t)

#undef ZV_FIELD_READ
#undef ZV_FIELD_WRITE
#undef ZV_FIELD_MONO_READ
#undef ZV_FIELD_MONO_WRITE


ImgBuffer* FieldBuffer::Clone() {
  ImgBuffer* s = nullptr;
  if (src_) {
    // Follows the same ownership steps as the capsule: the cloned source passes to the new view,
    // or is released here if the view could not be made.
    s = src_->Clone();
    if (!s) return nullptr;
  }
  FieldBuffer* c = new (std::nothrow) FieldBuffer(s, parity_, Wid(), Hei());
  if (!c) {
    if (s) s->Release();
    return nullptr;
  }
  c->SetSourceDepth(SourceDepth());
  c->SetFrame(Frame());
  return c;
}


double FieldBuffer::SampleMask(const double point[2]) {
  if (!src_) return 0.0;
  const double yr = std::nearbyint(point[1]);
  // The range test comes before the cast to int, which is undefined for values that do not fit,
  // and it also turns away NaN.
  if (!(yr >= INT32_MIN && yr <= INT32_MAX)) return 0.0;
  // The row is rounded in frame coordinates first and then mapped: with parity 0, y = 5.4 becomes
  // frame row 5 and field row 2. Halving the raw value instead would give 2.7 and pick row 3. The
  // column is left for the source to round.
  const double q[2] = {point[0], static_cast<double>(std::max((static_cast<int>(yr) - parity_) >> 1, 0))};
  return src_->SampleMask(q);
}



// ---- factories

namespace {

template <class K, class... A>
ImgBuffer* Make(int w, int h, A... args) {
  // Refused here because the base constructor would raise a negative size to 0 and hand back an
  // empty image as if all were well.
  if (w < 0 || h < 0) return nullptr;
  K* k = new (std::nothrow) K(w, h, args...);
  if (!k) return nullptr;
  // Covers sizes beyond the limit and missing memory. Deleting the buffer does not free a block
  // that the caller passed in, so that stays with the caller on failure.
  if (!k->Ok()) {
    delete k;
    return nullptr;
  }
  return k;
}

}  // namespace

ImgBuffer* NewGeneric24(int w, int h, uint8_t* pixels) { return Make<Generic24>(w, h, pixels); }
ImgBuffer* NewGeneric48(int w, int h, uint16_t* pixels) { return Make<Generic48>(w, h, pixels); }
// The scaling is stored as given, and integer writes divide by it, so it must not be 0.
ImgBuffer* NewGenericFloat(int w, int h, float s, float* pixels) { return Make<GenericFloat>(w, h, s, pixels); }
ImgBuffer* NewGenericHalf(int w, int h, float s, uint16_t* pixels) { return Make<GenericHalf>(w, h, s, pixels); }
ImgBuffer* NewMono24(int w, int h, uint8_t* pixels) { return Make<Mono24>(w, h, pixels); }
ImgBuffer* NewMono48(int w, int h, uint16_t* pixels) { return Make<Mono48>(w, h, pixels); }
ImgBuffer* NewMonoFloat(int w, int h, float s, float* pixels) { return Make<MonoFloat>(w, h, s, pixels); }
ImgBuffer* NewMonoHalf(int w, int h, float s, uint16_t* pixels) { return Make<MonoHalf>(w, h, s, pixels); }

ImgBuffer* NewImgBufferByDepth(int w, int h, int depth, int sourceDepth) {
  // When both values are -1 the code is still -1 and falls to the default, a Generic24.
  const int code = depth == -1 ? sourceDepth : depth;
  ImgBuffer* b;
  switch (code) {
    case IMG_DEPTH_16: b = NewGeneric48(w, h); break;
    case IMG_DEPTH_HALF:
    case IMG_DEPTH_HALF_ALT: b = NewGenericHalf(w, h, 1.0f); break;
    case IMG_DEPTH_FLOAT: b = NewGenericFloat(w, h, 1.0f); break;
    default: b = NewGeneric24(w, h); break;
  }
  // The stamp is the sourceDepth argument and not the depth that was picked, so a Generic24 made
  // for a 16-bit source still records 16 bits.
  if (b) b->SetSourceDepth(sourceDepth);
  return b;
}

// Asks the model what it is through its virtual answers, so a view serves as well as a pixel kind
// and yields its source's kind. The pixels are not copied and are undefined until written.
ImgBuffer* NewImgBufferLike(int w, int h, ImgBuffer* model) {
  if (!model) return nullptr;
  const bool mono = model->IsMono() != 0;
  ImgBuffer* b;
  // The float kind is settled first; Is16Bit then only has to tell the two integer depths apart.
  switch (model->FloatKind()) {
    case IMG_FLOAT_FULL:
      b = mono ? NewMonoFloat(w, h, model->Scaling()) : NewGenericFloat(w, h, model->Scaling());
      break;
    case IMG_FLOAT_HALF:
      b = mono ? NewMonoHalf(w, h, model->Scaling()) : NewGenericHalf(w, h, model->Scaling());
      break;
    default:
      if (model->Is16Bit())
        b = mono ? NewMono48(w, h) : NewGeneric48(w, h);
      else
        b = mono ? NewMono24(w, h) : NewGeneric24(w, h);
      break;
  }
  if (b) b->CopyMetaFrom(model);
  return b;
}

// Builds a second buffer of the same kind over the same block, with the size and scaling taken
// from the source. The description supplies the pointer, and its channel count and depth pick the
// factory, whose buffer treats the block as borrowed.
ImgBuffer* ShareImgBuffer(ImgBuffer* source) {
  if (!source) return nullptr;
  ImgFormatDesc d{};
  uint8_t* px = nullptr;
  // Kinds that describe no pixel block end here, before anything has been made.
  if (!source->DescribeFormat(&d, &px, nullptr)) return nullptr;
  const int w = source->Wid(), h = source->Hei();
  const float s = source->Scaling();
  ImgBuffer* b = nullptr;
  if (d.channels == 3) {
    switch (d.depth) {
      // The pointer goes in as a given block, so the share's store has owned 0. That is what
      // MakePixelsPrivate tests later to decide on a copy.
      case IMG_DEPTH_8: b = NewGeneric24(w, h, px); break;
      case IMG_DEPTH_16: b = NewGeneric48(w, h, reinterpret_cast<uint16_t*>(px)); break;
      case IMG_DEPTH_HALF: b = NewGenericHalf(w, h, s, reinterpret_cast<uint16_t*>(px)); break;
      case IMG_DEPTH_FLOAT: b = NewGenericFloat(w, h, s, reinterpret_cast<float*>(px)); break;
    }
  } else if (d.channels == 1) {
    switch (d.depth) {
      case IMG_DEPTH_8: b = NewMono24(w, h, px); break;
      case IMG_DEPTH_16: b = NewMono48(w, h, reinterpret_cast<uint16_t*>(px)); break;
      case IMG_DEPTH_HALF: b = NewMonoHalf(w, h, s, reinterpret_cast<uint16_t*>(px)); break;
      case IMG_DEPTH_FLOAT: b = NewMonoFloat(w, h, s, reinterpret_cast<float*>(px)); break;
    }
  }
  // Reached when the factory had no memory and also when the description fits none of the cases
  // above.
  if (!b) return nullptr;
  b->SetSourceDepth(d.depth);
  b->CopyMetaFrom(source);
  // Keep the block's real owner alive: a share of a share holds the first buffer,
  // so a middle share going private does not pull the pixels away.
  b->SetPixelOwner(source->PixelOwner() ? source->PixelOwner() : source);
  // A counted plane gains a user, so whichever of the two buffers goes last frees it. The new
  // buffer has no mask yet, so its fields can be set directly. From now on MakeMaskPrivate sees a
  // count above 1 and copies before either side writes.
  if (source->maskBlock_) {
    source->maskBlock_->refs.fetch_add(1, std::memory_order_relaxed);
    b->maskBlock_ = source->maskBlock_;
    b->mask_ = source->mask_;
    b->maskState_ = 1;
  } else {
    // The source has no counted plane, so what it has is passed on as borrowed; a null plane
    // simply means the share has no mask.
    b->AttachMask(source->mask_, 0);
  }
  return b;
}
