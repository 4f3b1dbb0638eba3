#include "shots/vozurdr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imageio/rdrpool.h"
#include "imaging/imgbuf.h"
#include "movie/proreswr.h"
#include "prefs/prefids.h"
#include "prefs/testkit.h"
#include "shots/shotcache.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

namespace {

// Frames of a fixed pattern that depends on the frame; counts reads.
class PatternReader final : public Reader {
 public:
  PatternReader(int w, int h, int count, bool sixteen, bool mask)
      : w_(w), h_(h), count_(count), sixteen_(sixteen), mask_(mask) {}
  int Open(Str&) override { return 1; }
  int Width() override { return w_; }
  int Height() override { return h_; }
  double FrameRate() override { return 25; }
  double Aspect() override { return 1.5; }
  int FrameCount() override { return count_; }
  int FirstFileNumber() override { return 7; }
  int ReaderKind() override { return RDR_IFL; }
  ImgBuffer* ReadFrame(int frame, const ReadOptions*, Str* = nullptr) override {
    ++reads;
    const int gen = shift.load();  // one generation for the whole frame
    ImgBuffer* img = sixteen_ ? NewGeneric48(w_, h_) : NewGeneric24(w_, h_);
    std::vector<uint16_t> row(4 * static_cast<size_t>(w_));
    std::vector<uint8_t> m(static_cast<size_t>(w_));
    if (mask_) img->SetMaskState(1);
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        for (int c = 0; c < 3; ++c)
          row[4 * x + c] =
              static_cast<uint16_t>((x * 977 + y * 131 + c * 4099 + (frame + 1000 * gen) * 7919) & 0xFFFF);
        m[x] = static_cast<uint8_t>(x + y + frame);
      }
      img->PutRow16(0, y, w_, row.data());
      if (mask_) img->PutMaskRow(0, y, w_, m.data());
    }
    return img;
  }
  std::atomic<int> reads{0};
  std::atomic<int> shift{0};  // another source generation: other pixels for every frame

 private:
  int w_, h_, count_;
  bool sixteen_, mask_;
};

DiskCacheSettings Settings(const std::string& folder) {
  DiskCacheSettings s;
  s.folder = folder;
  s.minShotGB = 0;
  s.maxShotGB = 50;
  s.maxTotalGB = 10;
  return s;
}

// Every 16-bit row and mask row of two images are equal.
void ExpectSamePixels(ImgBuffer* a, ImgBuffer* b, const char* what) {
  ASSERT_TRUE(a && b) << what;
  ASSERT_EQ(a->Wid(), b->Wid()) << what;
  ASSERT_EQ(a->Hei(), b->Hei()) << what;
  ImgFormatDesc da{}, db{};
  uint8_t *pa = nullptr, *pb = nullptr;
  ASSERT_TRUE(a->DescribeFormat(&da, &pa, nullptr) && b->DescribeFormat(&db, &pb, nullptr)) << what;
  ASSERT_EQ(da.rowBytes, db.rowBytes) << what;
  EXPECT_EQ(std::memcmp(pa, pb, static_cast<size_t>(da.rowBytes) * da.height), 0) << what;
  EXPECT_EQ(a->MaskState() == 1, b->MaskState() == 1) << what;
  if (a->MaskState() == 1 && b->MaskState() == 1)
    EXPECT_EQ(std::memcmp(a->MaskPlane(), b->MaskPlane(), static_cast<size_t>(a->Wid()) * a->Hei()), 0) << what;
}

// Reads every frame twice through a cache around a fresh source and checks
// both reads against the source's own.
void CheckThroughCache(const std::string& source, const std::string& folder, int depth) {
  Str name = Str::FromCStr(source.c_str());
  Reader* src = CreateReaderForFile(name);
  ASSERT_NE(src->ReaderKind(), RDR_NULL) << source;
  Reader* ref = CreateReaderForFile(name);
  Reader* r = WrapWithDiskCache(src, source.c_str(), Settings(folder));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU) << source;
  auto* v = static_cast<VOZUReader*>(r);
  ReadOptions o;
  o.wantAlpha = v->Layout().desc.hasMask;
  o.depth = depth;
  for (int pass = 0; pass < 2; ++pass) {
    for (int f = 0; f < r->FrameCount(); ++f) {
      EXPECT_EQ(v->IsStored(f), pass == 1) << source << " frame " << f;
      ImgBuffer* a = r->ReadFrame(f, &o);
      ImgBuffer* b = ref->ReadFrame(f, &o);
      ExpectSamePixels(a, b, source.c_str());
      if (a) a->Release();
      if (b) b->Release();
    }
  }
  delete r;
  delete ref;
}

TEST(VozuReader, FramesThroughTheCacheAreTheSourceFrames) {
  TempDir d;
  // Copied first: opening a still as a shot writes its list file beside it.
  for (const char* f : {"dpx_nuke_10bits_rgb.dpx", "dpx_nuke_16bits_rgba.dpx"}) {
    const std::string plate = d.File(f);
    std::filesystem::copy_file(TestDataDir() + "/images/conformance/dpx/" + f, plate);
    CheckThroughCache(plate, d.Path(), -1);
  }
  // A ProRes movie made by ffmpeg.
  RegisterQtMovies();
  const std::string mov = d.File("wave.mov");
  const std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=black:size=64x32:rate=24,format=rgb24,"
      "geq=r='128+40*sin(X/6+N)':g='128+40*cos(Y/5+N/2)':b='128+30*sin((X+Y)/8)'\" -frames:v 3 "
      "-c:v prores_ks -profile:v 2 '" + mov + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  CheckThroughCache(mov, d.Path(), 1);
  EXPECT_TRUE(std::filesystem::exists(d.File("wave.vozu")));
}

TEST(VozuReader, CacheFileLayoutAndAdoption) {
  TempDir d;
  const std::string source = d.File("plate.0001");
  close(open(source.c_str(), O_CREAT | O_WRONLY, 0644));
  auto* src = new PatternReader(10, 6, 4, true, true);
  Reader* r = WrapWithDiskCache(src, source.c_str(), Settings(d.Path()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  auto* v = static_cast<VOZUReader*>(r);
  const VozuLayout l = v->Layout();
  EXPECT_EQ(l.desc.depth, 1);
  EXPECT_EQ(l.frameCount, 4);
  EXPECT_EQ(l.sourcePath, source);
  EXPECT_EQ(r->FrameRate(), 25);
  EXPECT_EQ(r->FirstFileNumber(), 7);
  Str fn;
  r->FileName(fn);
  EXPECT_STREQ(fn.Text(), source.c_str());
  // The file has its whole size on disk from the start.
  struct stat st {};
  ASSERT_EQ(stat(d.File("plate.0001.vozu").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, VozuFileBytes(l));
  EXPECT_GE(int64_t{st.st_blocks} * 512, VozuFileBytes(l));
  ReadOptions o;
  o.wantAlpha = 1;
  o.depth = 1;
  for (int f : {0, 2}) {
    ImgBuffer* img = r->ReadFrame(f, &o);
    ASSERT_NE(img, nullptr);
    img->Release();
  }
  EXPECT_EQ(src->reads.load(), 3);  // frame 0 was read once to learn the format
  delete r;

  // Opened again for the same source: adopted with its frames.
  auto* src2 = new PatternReader(10, 6, 4, true, true);
  r = WrapWithDiskCache(src2, source.c_str(), Settings(d.Path()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  v = static_cast<VOZUReader*>(r);
  EXPECT_TRUE(v->IsStored(0) && v->IsStored(2) && !v->IsStored(1));
  ImgBuffer* cached = r->ReadFrame(2, &o);
  ImgBuffer* direct = src2->ReadFrame(2, &o);
  ExpectSamePixels(cached, direct, "adopted");
  cached->Release();
  direct->Release();
  EXPECT_EQ(src2->reads.load(), 2);
  delete r;

  // The source written since: every frame is read again.
  const timespec t[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), t, 0), 0);
  auto* src3 = new PatternReader(10, 6, 4, true, true);
  r = WrapWithDiskCache(src3, source.c_str(), Settings(d.Path()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  v = static_cast<VOZUReader*>(r);
  for (int f = 0; f < 4; ++f) EXPECT_FALSE(v->IsStored(f)) << f;
  delete r;

  // Another frame count or format: the old file is replaced.
  auto* src4 = new PatternReader(10, 6, 5, false, false);
  r = WrapWithDiskCache(src4, source.c_str(), Settings(d.Path()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  EXPECT_EQ(static_cast<VOZUReader*>(r)->Layout().frameCount, 5);
  EXPECT_EQ(static_cast<VOZUReader*>(r)->Layout().desc.depth, 0);
  delete r;
}

TEST(VozuReader, ShotsThatAreNotCached) {
  TempDir d;
  struct Case {
    const char* what;
    DiskCacheSettings s;
    int frames;
  } cases[] = {
      {"no folder", Settings(""), 4},
      {"below the smallest", [&] { auto s = Settings(d.Path()); s.minShotGB = 1; return s; }(), 4},
      {"above the largest", [&] { auto s = Settings(d.Path()); s.maxShotGB = 0.000001; return s; }(), 4},
      {"above the whole cache", [&] { auto s = Settings(d.Path()); s.maxTotalGB = 0.000001; return s; }(), 4},
      {"no frames", Settings(d.Path()), 0},
  };
  for (const Case& c : cases) {
    auto* src = new PatternReader(8, 4, c.frames, false, false);
    Reader* r = WrapWithDiskCache(src, d.File("a.dpx").c_str(), c.s);
    EXPECT_EQ(r, src) << c.what;
    delete r;
  }
  EXPECT_TRUE(std::filesystem::is_empty(d.Path()));
  // A foreign file at the cache path is left alone.
  const std::string foreign = d.File("b.vozu");
  FILE* f = std::fopen(foreign.c_str(), "wb");
  std::fputs("not a cache file", f);
  std::fclose(f);
  auto* src = new PatternReader(8, 4, 4, false, false);
  Reader* r = WrapWithDiskCache(src, d.File("b.dpx").c_str(), Settings(d.Path()));
  EXPECT_EQ(r, src);
  delete r;
  EXPECT_EQ(std::filesystem::file_size(foreign), 16u);
}

// A cache file that cannot get its full size (a full disk, here a file-size
// limit) is given up at once and removed; the shot stays on its source.
TEST(VozuReader, NoRoomForTheFileGivesUpCaching) {
  TempDir d;
  rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto prev = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto* src = new PatternReader(1024, 512, 2, true, false);  // about 7 MB
  Reader* r = WrapWithDiskCache(src, d.File("big.dpx").c_str(), Settings(d.Path()));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, prev);
  EXPECT_EQ(r, src);
  EXPECT_FALSE(std::filesystem::exists(d.File("big.vozu")));
  delete r;
}

// A complete cache file of four 8-bit frames with mask, frames 0 and 2 stored.
std::vector<uint8_t> SmallCacheFile(const TempDir& d) {
  const std::string source = d.File("s.dpx");
  auto* src = new PatternReader(9, 5, 4, false, true);
  Reader* r = WrapWithDiskCache(src, source.c_str(), Settings(d.Path()));
  ReadOptions o;
  o.wantAlpha = 1;
  for (int f : {0, 2}) r->ReadFrame(f, &o)->Release();
  delete r;
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(d.File("s.vozu").c_str(), "rb");
  int c;
  while (f && (c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  if (f) std::fclose(f);
  std::remove(d.File("s.vozu").c_str());
  return bytes;
}

void WriteFile(const std::string& p, const std::vector<uint8_t>& b, size_t n) {
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(b.data(), 1, n, f);
  std::fclose(f);
}

// Reads every frame of an opened file and every pixel and mask byte of it.
int TouchAllFrames(Reader& r) {
  int sum = 0;
  ReadOptions o;
  o.wantAlpha = 1;
  std::vector<uint16_t> row;
  std::vector<uint8_t> m;
  for (int f = -1; f <= r.FrameCount(); ++f) {
    ImgBuffer* img = r.ReadFrame(f, &o);
    if (!img) continue;
    row.resize(4 * static_cast<size_t>(img->Wid()) + 4);
    m.resize(static_cast<size_t>(img->Wid()) + 1);
    for (int y = 0; y < img->Hei(); ++y) {
      img->GetRow16(0, y, img->Wid(), row.data());
      img->GetMaskRow(0, y, img->Wid(), m.data());
      sum += row[0] + m[0];
    }
    img->Release();
  }
  return sum;
}

TEST(VozuReader, DamagedFilesAreRefused) {
  TempDir d;
  const std::vector<uint8_t> good = SmallCacheFile(d);
  ASSERT_GT(good.size(), 8192u);
  const std::string p = d.File("x.vozu");
  {
    WriteFile(p, good, good.size());
    VOZUReader r;
    Str n = Str::FromCStr(p.c_str());
    ASSERT_TRUE(r.Open(n));
    EXPECT_TRUE(r.IsStored(0) && r.IsStored(2) && !r.IsStored(1));
    TouchAllFrames(r);
  }
  // Every shorter or longer file.
  for (size_t n : {size_t{0}, size_t{4}, size_t{2663}, size_t{2664}, size_t{4096}, size_t{8192}, good.size() - 1,
                   good.size() - 4096}) {
    WriteFile(p, good, n);
    VOZUReader r;
    Str name = Str::FromCStr(p.c_str());
    EXPECT_FALSE(r.Open(name)) << n;
  }
  // Single-byte changes of the header: refused, or every frame stays readable
  // (the address sanitizer watches the reads).
  for (int at = 0; at < 360; ++at) {
    for (uint8_t x : {uint8_t{1}, uint8_t{0x40}, uint8_t{0xFF}}) {
      std::vector<uint8_t> m = good;
      m[at] ^= x;
      WriteFile(p, m, m.size());
      VOZUReader r;
      Str name = Str::FromCStr(p.c_str());
      if (r.Open(name)) TouchAllFrames(r);
    }
  }
}

TEST(VozuReader, FileShortenedWhileOpen) {
  TempDir d;
  const std::vector<uint8_t> good = SmallCacheFile(d);
  const std::string p = d.File("x.vozu");
  WriteFile(p, good, good.size());
  VOZUReader r;
  Str name = Str::FromCStr(p.c_str());
  ASSERT_TRUE(r.Open(name));
  ASSERT_EQ(truncate(p.c_str(), 4096), 0);  // by another process
  EXPECT_FALSE(r.IsStored(0));
  ReadOptions o;
  ImgBuffer* img = r.ReadFrame(0, &o);  // an empty frame, no fault
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Wid(), 9);
  img->Release();
}

TEST(VozuReader, ImagesOutliveTheirReader) {
  TempDir d;
  auto* src = new PatternReader(9, 5, 4, true, true);
  Reader* r = WrapWithDiskCache(src, d.File("o.dpx").c_str(), Settings(d.Path()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  ReadOptions o;
  o.wantAlpha = 1;
  o.depth = 1;
  r->ReadFrame(1, &o)->Release();
  ImgBuffer* kept = r->ReadFrame(1, &o);  // views the mapped file
  ImgBuffer* ref = src->ReadFrame(1, &o);
  delete r;
  ExpectSamePixels(kept, ref, "after the reader");
  kept->Release();
  ref->Release();
}

// Several threads reading the same absent and stored frames get the source's
// pixels; each frame is stored once.
TEST(VozuReader, ConcurrentReads) {
  TempDir d;
  auto* src = new PatternReader(33, 17, 6, true, true);
  Reader* r = WrapWithDiskCache(src, d.File("c.dpx").c_str(), Settings(d.Path()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  PatternReader ref(33, 17, 6, true, true);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ReadOptions o;
      o.wantAlpha = 1;
      o.depth = 1;
      for (int i = 0; i < 24; ++i) {
        const int f = (i + t) % 6;
        ImgBuffer* a = r->ReadFrame(f, &o);
        ImgBuffer* b = ref.ReadFrame(f, &o);
        std::vector<uint16_t> ra(4 * 33), rb(4 * 33);
        for (int y = 0; y < 17; ++y) {
          a->GetRow16(0, y, 33, ra.data());
          b->GetRow16(0, y, 33, rb.data());
          for (int x = 0; x < 33; ++x)
            if (std::memcmp(&ra[4 * x], &rb[4 * x], 6) != 0) ++bad;
        }
        a->Release();
        b->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  for (int f = 0; f < 6; ++f) EXPECT_TRUE(static_cast<VOZUReader*>(r)->IsStored(f)) << f;
  delete r;
}

// A checksum of every 16-bit sample and mask byte of an image.
uint64_t PixelSum(ImgBuffer* img) {
  uint64_t h = 1469598103934665603ull;
  std::vector<uint16_t> row(4 * static_cast<size_t>(img->Wid()));
  std::vector<uint8_t> m(static_cast<size_t>(img->Wid()));
  for (int y = 0; y < img->Hei(); ++y) {
    img->GetRow16(0, y, img->Wid(), row.data());
    img->GetMaskRow(0, y, img->Wid(), m.data());
    for (size_t x = 0; x < m.size(); ++x) {
      for (int c = 0; c < 3; ++c) h = (h ^ row[4 * x + c]) * 1099511628211ull;
      h = (h ^ m[x]) * 1099511628211ull;
    }
  }
  return h;
}

ino_t InodeOf(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

int VozuFilesIn(const std::string& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.path().extension() != ".dpx";
  return n;
}

// With no image over the file the record is cleared where it is; the frames
// are read from the source again and stored again.
TEST(VozuReader, FlushWithoutImagesClearsTheRecordInPlace) {
  TempDir d;
  auto* src = new PatternReader(9, 5, 4, true, true);
  Reader* r = WrapWithDiskCache(src, d.File("f.dpx").c_str(), Settings(d.Path()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  auto* v = static_cast<VOZUReader*>(r);
  const std::string file = d.File("f.vozu");
  const ino_t before = InodeOf(file);
  ReadOptions o;
  o.wantAlpha = 1;
  o.depth = 1;
  for (int f : {0, 2}) r->ReadFrame(f, &o)->Release();
  ASSERT_TRUE(v->IsStored(0) && v->IsStored(2));
  const int reads = src->reads.load();
  EXPECT_TRUE(v->FlushCache());
  for (int f = 0; f < 4; ++f) EXPECT_FALSE(v->IsStored(f)) << f;
  EXPECT_EQ(InodeOf(file), before);
  ImgBuffer* again = r->ReadFrame(2, &o);
  EXPECT_EQ(src->reads.load(), reads + 1);
  EXPECT_TRUE(v->IsStored(2));
  ImgBuffer* direct = src->ReadFrame(2, &o);
  ExpectSamePixels(again, direct, "after the flush");
  again->Release();
  direct->Release();
  delete r;
  // Opened again: only what was stored after the flush is adopted.
  auto* src2 = new PatternReader(9, 5, 4, true, true);
  r = WrapWithDiskCache(src2, d.File("f.dpx").c_str(), Settings(d.Path()));
  v = static_cast<VOZUReader*>(r);
  EXPECT_TRUE(!v->IsStored(0) && v->IsStored(2));
  delete r;
  // Nothing to clear: a reader without a file.
  VOZUReader none;
  EXPECT_FALSE(none.FlushCache());
}

// An image over a stored frame keeps its pixels through a flush even when the
// frame is stored again with other pixels: the cache moves to a new file.
TEST(VozuReader, FlushKeepsThePixelsOfLiveImages) {
  TempDir d;
  auto* src = new PatternReader(9, 5, 4, true, true);
  Reader* r = WrapWithDiskCache(src, d.File("k.dpx").c_str(), Settings(d.Path()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  auto* v = static_cast<VOZUReader*>(r);
  const std::string file = d.File("k.vozu");
  ReadOptions o;
  o.wantAlpha = 1;
  o.depth = 1;
  r->ReadFrame(1, &o)->Release();
  ImgBuffer* kept = r->ReadFrame(1, &o);  // over the file
  PatternReader old(9, 5, 4, true, true);
  ImgBuffer* oldRef = old.ReadFrame(1, &o);
  const ino_t before = InodeOf(file);
  src->shift = 1;
  EXPECT_TRUE(v->FlushCache());
  EXPECT_FALSE(v->IsStored(1));
  EXPECT_NE(InodeOf(file), before);
  EXPECT_EQ(VozuFilesIn(d.Path()), 1);  // the old file is unlinked, no temporary left
  ImgBuffer* fresh = r->ReadFrame(1, &o);  // stored again, new pixels
  EXPECT_TRUE(v->IsStored(1));
  ImgBuffer* newRef = src->ReadFrame(1, &o);
  ExpectSamePixels(fresh, newRef, "stored after the flush");
  ExpectSamePixels(kept, oldRef, "kept through the flush");
  EXPECT_NE(PixelSum(kept), PixelSum(fresh));
  delete r;
  ExpectSamePixels(kept, oldRef, "kept after the reader");
  for (ImgBuffer* i : {kept, oldRef, fresh, newRef}) i->Release();
}

// No room for the new file: the cache is given up and removed, the live image
// keeps its pixels and frames come from the source.
TEST(VozuReader, FlushWithoutRoomGivesUpTheCache) {
  TempDir d;
  auto* src = new PatternReader(512, 256, 4, true, false);  // about 1 MB a frame
  Reader* r = WrapWithDiskCache(src, d.File("g.dpx").c_str(), Settings(d.Path()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  auto* v = static_cast<VOZUReader*>(r);
  ReadOptions o;
  o.depth = 1;
  r->ReadFrame(0, &o)->Release();
  ImgBuffer* kept = r->ReadFrame(0, &o);
  const uint64_t sum = PixelSum(kept);
  rlimit lim {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &lim), 0);
  auto prev = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = lim;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool flushed = v->FlushCache();
  setrlimit(RLIMIT_FSIZE, &lim);
  std::signal(SIGXFSZ, prev);
  EXPECT_TRUE(flushed);
  EXPECT_FALSE(v->HasFile());
  EXPECT_EQ(VozuFilesIn(d.Path()), 0);
  EXPECT_EQ(r->FrameCount(), 4);
  EXPECT_EQ(r->Width(), 512);
  EXPECT_EQ(PixelSum(kept), sum);
  const int reads = src->reads.load();
  ImgBuffer* a = r->ReadFrame(0, &o);
  EXPECT_EQ(src->reads.load(), reads + 1);
  EXPECT_EQ(PixelSum(a), sum);
  a->Release();
  kept->Release();
  delete r;
}

// Readers that hold their images for a while and a thread that flushes again
// and again, the source changing its pixels at every flush: no image ever
// changes while it is held, and every read gives some generation's pixels.
TEST(VozuReader, FlushesDuringConcurrentReads) {
  TempDir d;
  auto* src = new PatternReader(33, 17, 6, true, true);
  Reader* r = WrapWithDiskCache(src, d.File("t.dpx").c_str(), Settings(d.Path()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  auto* v = static_cast<VOZUReader*>(r);
  std::atomic<bool> stop{false};
  std::atomic<int> changed{0}, foreign{0}, flushes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ReadOptions o;
      o.wantAlpha = 1;
      o.depth = 1;
      // At least 60 reads, and on until 20 flushes have happened beside them
      // (the flusher may start only after the readers on a loaded machine).
      for (int i = 0; i < 60 || flushes.load() < 20; ++i) {
        const int f = (i + t) % 6;
        ImgBuffer* a = r->ReadFrame(f, &o);
        const uint64_t s0 = PixelSum(a);
        bool known = false;
        for (int g = 0; g <= flushes.load() + 1 && !known; ++g) {
          PatternReader ref(33, 17, 6, true, true);
          ref.shift = g;
          ImgBuffer* b = ref.ReadFrame(f, &o);
          known = PixelSum(b) == s0;
          b->Release();
        }
        foreign += !known;
        std::this_thread::yield();
        ImgBuffer* b = r->ReadFrame((f + 1) % 6, &o);  // may store over a slot
        b->Release();
        changed += PixelSum(a) != s0;
        a->Release();
      }
    });
  }
  std::thread flusher([&] {
    while (!stop.load() && flushes.load() < 200) {
      src->shift = flushes.load() + 1;
      v->FlushCache();
      ++flushes;
      std::this_thread::yield();
    }
  });
  for (auto& t : threads) t.join();
  stop = true;
  flusher.join();
  EXPECT_EQ(changed.load(), 0);
  EXPECT_EQ(foreign.load(), 0);
  EXPECT_GE(flushes.load(), 20);
  delete r;
}

// The shot's record: only a disk-cache reader has something to flush.
TEST(VozuReader, FlushShotDiskCacheOfATable) {
  ScopedPrefs prefs;
  TempDir d;
  const std::string plate = d.File("plate.dpx");
  std::filesystem::copy_file(TestDataDir() + "/images/conformance/dpx/dpx_nuke_10bits_rgb.dpx", plate);
  ShotFiles f;
  f.stamp = 1;
  f.name = Str::FromCStr(plate.c_str());
  f.srcDepth = 1;
  {
    ShotCacheTable table;
    table.ReloadAllShots({f});
    EXPECT_FALSE(FlushShotDiskCache(table, 0));  // no disk cache set
    EXPECT_FALSE(FlushShotDiskCache(table, 3));  // no such shot
  }
  FlushReaderPool();
  ++AppPrefs->suppress;
  AppPrefs->SetString(d.Path().c_str(), PREF_FOLDER, PREF_FOLDER_DISKCACHE);
  SetPrefDouble(PREF_mincacheshot, 0);
  --AppPrefs->suppress;
  {
    ShotCacheTable table;
    table.ReloadAllShots({f});
    ShotCacheRef rec = table.At(0);
    ASSERT_EQ(rec->reader->ReaderKind(), RDR_VOZU);
    ImgBuffer* img = FetchShotFrame(*rec, 0);  // the fetcher's memory cache keeps it too
    ASSERT_TRUE(static_cast<VOZUReader*>(rec->reader)->IsStored(0));
    EXPECT_TRUE(FlushShotDiskCache(table, 0));
    EXPECT_FALSE(static_cast<VOZUReader*>(rec->reader)->IsStored(0));
    EXPECT_EQ(img->Wid(), rec->reader->Width());
    img->Release();
  }
  FlushReaderPool();
}

// The shot cache puts its readers behind the disk cache set in the preferences.
TEST(VozuReader, ShotCachesUseTheDiskCache) {
  ScopedPrefs prefs;
  DiskCacheSettings s = DiskCacheSettingsFromPrefs();
  EXPECT_EQ(s.folder, "");
  EXPECT_EQ(s.minShotGB, 1);
  EXPECT_EQ(s.maxTotalGB, 250);
  EXPECT_EQ(s.eightBit, 0);
  TempDir d;
  const std::string plate = d.File("plate.dpx");
  std::filesystem::copy_file(TestDataDir() + "/images/conformance/dpx/dpx_nuke_10bits_rgb.dpx", plate);
  ++AppPrefs->suppress;  // not recorded for undo
  AppPrefs->SetString(d.Path().c_str(), PREF_FOLDER, PREF_FOLDER_DISKCACHE);
  SetPrefDouble(PREF_mincacheshot, 0);
  --AppPrefs->suppress;
  {
    ShotCacheTable table;
    ShotFiles f;
    f.stamp = 1;
    f.name = Str::FromCStr(plate.c_str());
    f.srcDepth = 1;
    table.ReloadAllShots({f});
    ShotCacheRef rec = table.At(0);
    ASSERT_TRUE(rec && rec->reader);
    EXPECT_EQ(rec->reader->ReaderKind(), RDR_VOZU);
    ImgBuffer* img = FetchShotFrame(*rec, 0);
    EXPECT_EQ(img->Wid(), rec->reader->Width());
    img->Release();
    EXPECT_TRUE(static_cast<VOZUReader*>(rec->reader)->IsStored(0));
  }
  FlushReaderPool();
  EXPECT_TRUE(std::filesystem::exists(d.File("plate.vozu")));
}

TEST(VozuReader, PlainReaderAndFactorySlot) {
  TempDir d;
  const std::vector<uint8_t> good = SmallCacheFile(d);
  const std::string p = d.File("clip.vozu");
  WriteFile(p, good, good.size());
  RegisterVozuReader();
  Reader* r = CreateReaderForFile(Str::FromCStr(p.c_str()));
  ASSERT_EQ(r->ReaderKind(), RDR_VOZU);
  EXPECT_EQ(r->Width(), 9);
  EXPECT_EQ(r->Height(), 5);
  EXPECT_EQ(r->FrameCount(), 4);
  EXPECT_EQ(r->FrameRate(), 25);
  EXPECT_EQ(r->Aspect(), 1.5);
  EXPECT_EQ(r->FirstFileNumber(), 7);
  ReadOptions o;
  o.wantAlpha = 1;
  PatternReader ref(9, 5, 4, false, true);
  for (int f = 0; f < 4; ++f) {
    ImgBuffer* a = r->ReadFrame(f, &o);
    ASSERT_NE(a, nullptr);
    if (f == 0 || f == 2) {
      ImgBuffer* b = ref.ReadFrame(f, &o);
      ExpectSamePixels(a, b, "stored");
      b->Release();
    } else {
      EXPECT_NE(dynamic_cast<EmptyImgBuffer*>(a), nullptr) << f;
    }
    a->Release();
  }
  delete r;
  // Defaults without a file.
  VOZUReader none;
  EXPECT_EQ(none.Width(), 1920);
  EXPECT_EQ(none.Height(), 1080);
  EXPECT_EQ(none.FrameCount(), 10);
  EXPECT_EQ(none.FrameRate(), 24);
}

}  // namespace
