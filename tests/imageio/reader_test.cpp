// Reader base, built-in readers, the reader factory and the reader pool.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "imageio/ifl.h"
#include "imaging/imgbuf.h"
#include "imageio/rdrpool.h"
#include "imageio/reader.h"
#include "imageio/testkit.h"
#include "support/tempdir.h"

namespace {

Str S(const std::string& s) { return Str::FromCStr(s.c_str()); }

TEST(IoReader, NullReaderAnswers) {
  NullReader r;
  Str name;
  EXPECT_EQ(r.Open(name), 1);
  EXPECT_EQ(r.Width(), 1920);
  EXPECT_EQ(r.Height(), 1080);
  EXPECT_EQ(r.FrameCount(), 10);
  EXPECT_DOUBLE_EQ(r.FrameRate(), 24.0);
  EXPECT_DOUBLE_EQ(r.Aspect(), 1920.0 / 1080.0);
  EXPECT_EQ(r.ReaderKind(), '0');
  EXPECT_TRUE(r.AllowsConcurrentReads());
  EXPECT_EQ(r.FrameFileName(3), nullptr);
  EXPECT_EQ(r.FirstFileNumber(), 0);
  for (int f : {-1, 0, 99}) {
    ReadOptions o{1, 1, 0};
    ImgBuffer* img = r.ReadFrame(f, &o);
    ASSERT_NE(img, nullptr);
    EXPECT_NE(dynamic_cast<EmptyImgBuffer*>(img), nullptr);
    EXPECT_EQ(img->Wid(), 1920);
    EXPECT_EQ(img->Hei(), 1080);
    img->Release();
  }
}

TEST(IoReader, EmptyReaderNames) {
  struct Case {
    const char* name;
    int ok, w, h, count;
    double aspect, rate;
  } cases[] = {
      {"empty_shot_2048_858_-1_120_24", 1, 2048, 858, 120, 2048.0 / 858.0, 24},
      {"empty_shot_1920_1080_1.77778_100_24", 1, 1920, 1080, 100, 1.77778, 24},
      {"empty_shot_720_486_-0.9_10_29.97", 1, 720, 486, 10, 720.0 / 486.0 * 0.9, 29.97},
      {"empty_shot_1920_1080", 0, 1920, 1080, 10, 16.0 / 9.0, 24},
      {"empty_shot_1920_1080_1.5_12", 0, 1920, 1080, 10, 16.0 / 9.0, 24},
      {"empty_shot_0_1080_1.5_12_24", 0, 1920, 1080, 10, 16.0 / 9.0, 24},
      {"shot.0001", 0, 1920, 1080, 10, 16.0 / 9.0, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyReader r;
    Str n = Str::FromCStr(c.name);
    EXPECT_EQ(r.Open(n), c.ok);
    EXPECT_EQ(r.Width(), c.w);
    EXPECT_EQ(r.Height(), c.h);
    EXPECT_EQ(r.FrameCount(), c.count);
    EXPECT_NEAR(r.Aspect(), c.aspect, 1e-12);
    EXPECT_DOUBLE_EQ(r.FrameRate(), c.rate);
    EXPECT_EQ(r.ReaderKind(), 'e');
    ImgBuffer* img = r.ReadFrame(5, nullptr);
    EXPECT_EQ(img->Wid(), c.w);
    EXPECT_EQ(img->Hei(), c.h);
    img->Release();
  }
}

TEST(IoReader, FrameMetadataSideFile) {
  TempDir d;
  // Header A, (nameless), C; values carry over empty fields; blank line = all empty.
  WriteText(d.File("clip.0001_meta.txt"), "A\t\tC\r\n5\tx\t7\n1\t\t\n\nq\tz\t\textra\n");
  NullReader r;
  r.LoadFrameMetadata(d.File("clip.0001").c_str());
  ASSERT_EQ(r.FrameMetadataCount(), 4);
  struct Want {
    const char* a;
    const char* c;
  } want[] = {{"5", "7"}, {"1", "7"}, {"1", "7"}, {"q", "7"}};
  for (int i = 0; i < 4; ++i) {
    const ImgMetadata* m = r.FrameMetadata(i);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Count(), 2) << i;
    EXPECT_STREQ(m->Value(m->Find("A")), want[i].a) << i;
    EXPECT_STREQ(m->Value(m->Find("C")), want[i].c) << i;
  }
  ImgBuffer* img = NewGeneric24(2, 2);
  r.ApplyFrameMetadata(img, 1);
  EXPECT_STREQ(img->MetaValue("A"), "1");
  EXPECT_STREQ(img->MetaValue("C"), "7");
  r.ApplyFrameMetadata(img, 3);
  EXPECT_STREQ(img->MetaValue("A"), "q");
  r.ApplyFrameMetadata(img, 4);   // past the table: nothing
  r.ApplyFrameMetadata(img, -1);
  r.ApplyFrameMetadata(nullptr, 0);
  EXPECT_EQ(img->MetaCount(), 2);
  img->Release();

  // A header without rows adds nothing; a clip without a side file has none;
  // loading again appends.
  WriteText(d.File("b_meta.txt"), "A\tB\n");
  NullReader r2;
  r2.LoadFrameMetadata(d.File("b.png").c_str());
  r2.LoadFrameMetadata(d.File("none.png").c_str());
  EXPECT_EQ(r2.FrameMetadataCount(), 0);
  r.LoadFrameMetadata(d.File("clip.0001").c_str());
  EXPECT_EQ(r.FrameMetadataCount(), 8);
}

TEST(IoReader, FileIdentity) {
  TempDir d;
  std::string f = d.File("a.bmp");
  WriteBytes(f, MakeBmp(2, 2));
  NullReader r;
  EXPECT_FALSE(r.IsUnchanged());  // no name
  r.SetFileName(S(f));
  Str got;
  r.FileName(got);
  EXPECT_STREQ(got.Text(), f.c_str());
  EXPECT_TRUE(r.IsSameFile(S(f)));
  EXPECT_FALSE(r.IsSameFile(S(d.File("A.bmp"))));  // letter case counts
  EXPECT_TRUE(r.IsUnchanged());
  // Same size, new time: changed.
  struct timespec ts[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), ts, 0), 0);
  EXPECT_FALSE(r.IsUnchanged());
  r.SetFileName(S(f));
  EXPECT_TRUE(r.IsUnchanged());
  // Replaced by another file of the same size and time: another inode, changed.
  std::string g = d.File("b.bmp");
  WriteBytes(g, MakeBmp(2, 2, 24, 9));
  ASSERT_EQ(utimensat(AT_FDCWD, g.c_str(), ts, 0), 0);
  ASSERT_EQ(rename(g.c_str(), f.c_str()), 0);
  EXPECT_FALSE(r.IsUnchanged());
  // Missing: changed. Made-up shots never change.
  r.SetFileName(S(d.File("gone.bmp")));
  EXPECT_FALSE(r.IsUnchanged());
  r.SetFileName(S(d.File("empty_shot_10_10_1_5_24")));
  EXPECT_TRUE(r.IsUnchanged());
}

// A reader that stands for the readers of other files.
class FakeReader final : public Reader {
 public:
  FakeReader(int kind, bool opens) : kind_(kind), opens_(opens) {}
  int Open(Str&) override { return opens_; }
  int Width() override { return 4; }
  int Height() override { return 4; }
  double FrameRate() override { return 24; }
  double Aspect() override { return 1; }
  int FrameCount() override { return 1; }
  int ReaderKind() override { return kind_; }
  ImgBuffer* ReadFrame(int, const ReadOptions*, Str*) override { return nullptr; }
  void SetWriteIndex(int on) override { writeIndex = on; }
  int writeIndex = -1;

 private:
  int kind_;
  bool opens_;
};

struct MakersScope {
  ReaderMakers saved = CurrentReaderMakers();
  ~MakersScope() { CurrentReaderMakers() = saved; }
};

TEST(IoReader, FactoryPicksReaders) {
  TempDir d;
  MakersScope keep;
  ReaderMakers& m = CurrentReaderMakers();
  m.dng = [] () -> Reader* { return new FakeReader('n', true); };
  m.prores = [] () -> Reader* { return new FakeReader('P', false); };  // cannot open: movie order follows
  m.movie[MOVIE_METHOD_AVI] = [] () -> Reader* { return new FakeReader('a', true); };
  m.vozu = [] () -> Reader* { return new FakeReader('b', true); };

  const std::vector<uint8_t> bmp = MakeBmp(6, 4);
  for (const char* n : {"img0008.bmp", "a.MOV", "clip.avi", "x.dng", "shot.0001", "noext", "c.vozu", "still.BMP",
                        "list.ifl", "odd.xyz", "m.mp4"})
    WriteBytes(d.File(n), bmp);
  WriteText(d.File("list.ifl"), d.File("img0008.bmp") + "\r\n" + d.File("still.BMP") + "\r\n");
  WriteText(d.File("junk"), "not an image at all");

  struct Case {
    std::string name;
    int kind;
  } cases[] = {
      {"", '0'},
      {d.File("missing.bmp"), '0'},
      {d.File("empty_shot_1920_1080_1.77778_100_24"), 'e'},  // no file needed
      {d.File("empty_shot_1920_1080"), '0'},                 // bad made-up name, no file
      {d.File("img0008.bmp"), 'i'},
      {d.File("still.BMP"), 'i'},
      {d.File("shot.0001"), 'i'},  // frame number, no extension: by the first bytes
      {d.File("noext"), 'i'},      // by the first bytes
      {d.File("junk"), '0'},       // unknown bytes
      {d.File("odd.xyz"), '0'},    // no format for the extension
      {d.File("list.ifl"), 'i'},
      {d.File("x.dng"), 'n'},
      {d.File("a.MOV"), 'a'},  // ProRes cannot: WMF (none here), QuickTime (none), DirectShow (none), AVI
      {d.File("clip.avi"), 'a'},
      {d.File("m.mp4"), 'a'},
      {d.File("c.vozu"), 'b'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader* r = CreateReaderForFile(S(c.name));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ReaderKind(), c.kind);
    EXPECT_EQ(r->PoolTag(), nullptr);
    Str fn;
    r->FileName(fn);
    EXPECT_EQ(fn.Len(), 0);
    if (c.kind == 'a') {
      EXPECT_EQ(static_cast<FakeReader*>(r)->writeIndex, 1);
    }
    delete r;
  }

  // Without movie readers every movie is a NullReader; without a DNG reader a
  // ".dng" is read as a still (here: no format for it).
  m = ReaderMakers{};
  for (const char* n : {"clip.avi", "a.MOV", "x.dng", "m.mp4"}) {
    Reader* r = CreateReaderForFile(S(d.File(n)));
    EXPECT_EQ(r->ReaderKind(), '0') << n;
    delete r;
  }
}

TEST(IoReader, MovieExtensions) {
  struct Case {
    const char* ext;
    bool movie;
  } cases[] = {{".avi", true}, {".MOV", true}, {".m2ts", true}, {".vozu", true}, {".ifl", false},
               {".IFL", false}, {".bmp", false}, {"", false},    {".mp", false},   {".mp44", false}};
  for (const Case& c : cases) EXPECT_EQ(IsMovieExtension(Str::FromCStr(c.ext)), c.movie) << c.ext;
}

TEST(IoReader, PoolReusesUntilFileChanges) {
  TempDir d;
  FlushReaderPool();
  std::string names[5];
  for (int i = 0; i < 5; ++i) {
    names[i] = d.File(("p" + std::to_string(i) + ".bmp").c_str());
    WriteBytes(names[i], MakeBmp(4, 2));
  }
  // Empty name: a new NullReader, not pooled.
  Reader* e = AcquireReader(Str());
  EXPECT_EQ(e->ReaderKind(), '0');
  EXPECT_EQ(e->PoolTag(), nullptr);
  delete e;

  Reader* a = AcquireReader(S(names[0]));
  EXPECT_EQ(a->PoolTag(), ReaderPoolMarker());
  EXPECT_EQ(a->ReaderKind(), 'i');
  ReleaseReader(a);
  EXPECT_EQ(ReaderPoolCount(), 1);
  Reader* again = AcquireReader(S(names[0]));
  EXPECT_EQ(again, a);  // same object
  EXPECT_EQ(ReaderPoolCount(), 0);
  ReleaseReader(again);

  // Touched between release and acquire: a new reader (the old one destroyed).
  struct timespec ts[2] = {{2000000, 0}, {2000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, names[0].c_str(), ts, 0), 0);
  Reader* fresh = AcquireReader(S(names[0]));
  EXPECT_EQ(ReaderPoolCount(), 0);
  EXPECT_TRUE(fresh->IsUnchanged());
  // Changed while in use: released straight to destruction.
  ts[0].tv_sec = ts[1].tv_sec = 3000000;
  ASSERT_EQ(utimensat(AT_FDCWD, names[0].c_str(), ts, 0), 0);
  ReleaseReader(fresh);
  EXPECT_EQ(ReaderPoolCount(), 0);

  // Four files released: only the last three stay, most recent first.
  Reader* r[4];
  for (int i = 0; i < 4; ++i) r[i] = AcquireReader(S(names[i + 1]));
  for (int i = 0; i < 4; ++i) ReleaseReader(r[i]);
  ASSERT_EQ(ReaderPoolCount(), 3);
  EXPECT_EQ(ReaderPoolEntry(0), r[3]);
  EXPECT_EQ(ReaderPoolEntry(1), r[2]);
  EXPECT_EQ(ReaderPoolEntry(2), r[1]);

  // Two readers of one file: only the later release stays.
  Reader* x = AcquireReader(S(names[4]));  // r[3] out of the pool
  EXPECT_EQ(x, r[3]);
  Reader* y = AcquireReader(S(names[4]));  // a second, new reader
  EXPECT_NE(y, x);
  ReleaseReader(x);
  ReleaseReader(y);
  ASSERT_EQ(ReaderPoolCount(), 3);
  EXPECT_EQ(ReaderPoolEntry(0), y);
  EXPECT_EQ(ReaderPoolEntry(1), r[2]);
  EXPECT_EQ(ReaderPoolEntry(2), r[1]);

  // A reader that never came from the pool is destroyed, not pooled.
  ReleaseReader(new NullReader);
  ReleaseReader(nullptr);
  EXPECT_EQ(ReaderPoolCount(), 3);
  FlushReaderPool();
  EXPECT_EQ(ReaderPoolCount(), 0);
}

TEST(IoReader, PoolAndReadsFromSeveralThreads) {
  TempDir d;
  FlushReaderPool();
  std::string names[2] = {d.File("t0.bmp"), d.File("t1.bmp")};
  for (const std::string& n : names) WriteBytes(n, MakeBmp(8, 4));
  Reader* shared = AcquireReader(S(names[0]));
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Reader* r = AcquireReader(S(names[(t + i) & 1]));
        ReadOptions o{1, IMG_DEPTH_16, 0};
        ImgBuffer* a = r->ReadFrame(0, &o);
        ImgBuffer* b = shared->ReadFrame(i % 3, &o);  // t0 and t1 make a two-frame sequence; frame 2 is an empty image
        if (!a || !b || a->Wid() != 8 || b->Hei() != 4) ++failures[t];
        if (a) a->Release();
        if (b) b->Release();
        ReleaseReader(r);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  ReleaseReader(shared);
  EXPECT_LE(ReaderPoolCount(), kReaderPoolSize);
  FlushReaderPool();
}

}  // namespace
