#include "shots/saveseq.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "imageio/movout.h"
#include "movie/proreswr.h"
#include "imageio/rdrpool.h"
#include "imageio/stills.h"
#include "imageio/testkit.h"
#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

using namespace imgfmt;

namespace {

// A w x h frame of smooth ramps that depend on position and frame number.
ImgBuffer* Pattern(int f, int w, int h) {
  ImgBuffer* img = NewGeneric24(w, h);
  std::vector<uint8_t> row(size_t(3) * w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      row[3 * x] = uint8_t(x * 6 + f * 16);
      row[3 * x + 1] = uint8_t(y * 8 + f * 16);
      row[3 * x + 2] = uint8_t((x + y) * 4 + f * 10);
    }
    img->PutRow8(0, y, w, row.data());
  }
  return img;
}

// Error-log lines, through the document hooks.
struct LogHooks final : DocHooks {
  void ErrorLogAdd(const char* text) override {
    std::lock_guard<std::mutex> g(lock);
    lines.emplace_back(text);
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

// A shot over n numbered PNG frames, with SHOT_START .. SHOT_END covering them.
struct SeqShot {
  explicit SeqShot(int n = 6, int w = 24, int h = 16) {
    for (int i = 1; i <= n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "src.%04d.png", i);
      ImgBuffer* img = Pattern(i, w, h);
      EXPECT_TRUE(SaveImageFile(in.File(name).c_str(), img, "", 1.0));
      img->Release();
    }
    shot = s.AddShot(in.File("src.0001.png").c_str());
    s.Edit([&] {
      s.doc.SetInt(0, A_SHOT, shot, SHOT_START);
      s.doc.SetInt(n - 1, A_SHOT, shot, SHOT_END);
    });
    old = SetDocHooks(&log);
    ResetSaveSeqProgress();
  }
  ~SeqShot() {
    SetDocHooks(old);
    ResetSaveSeqProgress();
    FlushReaderPool();
  }
  OutputSettings Settings(const std::string& path, int color = 1, int alpha = 0) {
    OutputSettings o;
    LoadSaveSettings(s.Table(), shot, o);
    o.path.Assign(path.c_str());
    o.settings.Assign("none");
    o.color = color, o.alpha = alpha, o.meshes = 0;
    return o;
  }
  Rgba16 Fetched(int f) {
    ImgBuffer* img = FetchShotFrameAt(s.Table(), shot, f);
    Rgba16 r = FromImage(img);
    img->Release();
    return r;
  }
  TempDir in, out;
  ShotDocScope s;
  int32_t shot = 0;
  LogHooks log;
  DocHooks* old = nullptr;
};

std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A writer of the test extension "zvt" that records what it is asked and
// refuses the frame it is told to.
struct Recorder {
  std::mutex lock;
  std::vector<std::string> written;
  int opens = 0, closes = 0;
  int refuseAt = -1;  // index of the write to refuse
  int closeResult = 1;
};
Recorder* gRec = nullptr;

class TestWriter final : public BaseMovieOutput {
 public:
  int WriteRgba8Frame(const uint8_t*) override { return 1; }
  bool CanWrite(const OutputSettings&) override { return true; }
  bool CanWriteChannels(const OutputSettings&) override { return true; }
  int Open(const OutputSettings& s) override {
    ++gRec->opens;
    return OpenBase(s) ? 1 : 0;
  }
  int WriteImage(const char* path, ImgBuffer*) override {
    std::lock_guard<std::mutex> g(gRec->lock);
    if (int(gRec->written.size()) == gRec->refuseAt) return 0;
    gRec->written.emplace_back(path);
    return 1;
  }
  int Close() override {
    ++gRec->closes;
    return gRec->closeResult;
  }
  const char* DefaultExtension() override { return "zvt"; }
};

class RecorderScope {
 public:
  RecorderScope() {
    gRec = &rec;
    SetMovieOutputMaker("zvt", []() -> BaseMovieOutput* { return new TestWriter; });
  }
  ~RecorderScope() {
    SetMovieOutputMaker("zvt", nullptr);
    gRec = nullptr;
  }
  Recorder rec;
};

bool Logged(LogHooks& log, const char* line) {
  for (const std::string& l : log.lines)
    if (l == line) return true;
  return false;
}

// PNG, DPX and EXR sequences decode (oiiotool) to the fetched frames; a ProRes
// movie (ffmpeg) to them within the codec's loss.
TEST(SaveSequence, OutputsReadBackAsTheFetchedFrames) {
  if (!HasTool("oiiotool") || !HasTool("ffmpeg")) GTEST_SKIP() << "oiiotool or ffmpeg missing";
  SeqShot ss;
  for (const char* ext : {"png", "dpx", "exr"}) {
    OutputSettings o = ss.Settings(ss.out.File((std::string("o_") + ext + ".0001." + ext).c_str()));
    ASSERT_TRUE(WriteProcessedSequence(ss.s.Table(), o)) << ext << " " << (ss.log.lines.empty() ? "" : ss.log.lines[0]);
    std::vector<std::string> files;
    for (int i = 1; i <= 6; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "o_%s.%04d.%s", ext, i, ext);
      files.push_back(ss.out.File(name));
    }
    const std::vector<Rgba16> got = OiioDecodeAll(files, ss.out);
    for (int f = 0; f < 6; ++f) {
      std::string where;
      ASSERT_EQ(got[f].w, 24) << files[f];
      EXPECT_EQ(Mismatches(got[f], ss.Fetched(f), 8, false, &where), 0) << files[f] << " " << where;
    }
  }
  RegisterQtMovies();
  const std::string mov = ss.out.File("movie.mov");
  OutputSettings o = ss.Settings(mov);
  o.settings.Clear();
  ASSERT_TRUE(WriteProcessedSequence(ss.s.Table(), o));
  EXPECT_EQ(SaveSeqProgress().openAfterSave.load(), 1);
  // ffmpeg writes the frames one after another.
  const std::string raw = ss.out.File("mov.raw");
  ASSERT_TRUE(imgfmt::Run("ffmpeg -nostdin -v error -y -i " + Quote(mov) + " -f rawvideo -pix_fmt rgb24 " + Quote(raw)));
  const std::vector<uint8_t> d = Slurp(raw);
  ASSERT_EQ(d.size(), size_t(24) * 16 * 3 * 6);
  for (int f = 0; f < 6; ++f) {
    const Rgba16 want = ss.Fetched(f);
    double worst = 0, sum = 0;
    for (size_t i = 0; i < size_t(24) * 16 * 3; ++i) {
      const double diff = std::fabs(d[size_t(f) * 24 * 16 * 3 + i] - want.rgb[i] / 257.0);
      worst = std::max(worst, diff);
      sum += diff;
    }
    EXPECT_LT(sum / (24 * 16 * 3), 3.5) << "frame " << f;
    EXPECT_LE(worst, 12) << "frame " << f;
  }
}

// Interlace mode 1 over shot frames 0..99 writes one image per source image:
// 50 files numbered on from the first name, at half the shot's rate.
TEST(SaveSequence, InterlacedShotWritesOneImagePerSourceImage) {
  SeqShot ss(50, 8, 4);
  ss.s.Edit([&] {
    ss.s.doc.SetInt(1, A_SHOT, ss.shot, SHOT_INTLC);
    ss.s.doc.SetInt(0, A_SHOT, ss.shot, SHOT_START);
    ss.s.doc.SetInt(99, A_SHOT, ss.shot, SHOT_END);
    ss.s.doc.SetDouble(50, A_SHOT, ss.shot, SHOT_RATE);
  });
  OutputSettings o = ss.Settings(ss.out.File("f.0100.bmp"));
  EXPECT_DOUBLE_EQ(o.frameRate, 25);
  ASSERT_TRUE(WriteProcessedSequence(ss.s.Table(), o));
  const std::vector<std::string> names = ss.out.Names();
  ASSERT_EQ(names.size(), 50u);
  EXPECT_EQ(names.front(), "f.0100.bmp");
  EXPECT_EQ(names.back(), "f.0149.bmp");
}

// With only alpha chosen and a writer without alpha-only output, the matte is
// written as a grey picture.
TEST(SaveSequence, AlphaOnlyJpegWritesGreyMattes) {
  SeqShot ss(3);
  struct Roto final : SaveSeqHooks {
    void RenderRotoAlpha(ShotCacheTable&, int32_t, int32_t frame, ImgBuffer* img, int32_t mode) override {
      EXPECT_EQ(mode, 1);
      std::vector<uint8_t> row(size_t(3) * img->Wid());
      for (int y = 0; y < img->Hei(); ++y) {
        for (int x = 0; x < img->Wid(); ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = uint8_t(x * 10 + frame * 8);
        img->PutRow8(0, y, img->Wid(), row.data());
      }
    }
  } roto;
  SaveSeqHooks* old = SetSaveSeqHooks(&roto);
  OutputSettings o = ss.Settings(ss.out.File("m.0001.jpg"), 0, 1);
  ASSERT_TRUE(WriteProcessedSequence(ss.s.Table(), o));
  SetSaveSeqHooks(old);
  EXPECT_EQ(o.color, 0);
  EXPECT_EQ(o.alpha, 1);
  for (int f = 0; f < 3; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "m.%04d.jpg", f + 1);
    ImgBuffer* img = ReadImageFile(ss.out.File(name).c_str(), nullptr);
    ASSERT_NE(img, nullptr) << name;
    std::vector<uint8_t> row(size_t(3) * img->Wid());
    img->GetRow8(0, 8, img->Wid(), row.data());
    for (int x = 0; x < img->Wid(); ++x) {
      const int want = x * 10 + f * 8;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(row[3 * x + c], want, 4) << name << " x " << x;
    }
    img->Release();
  }
}

// Sixteen workers write the same files as one thread.
TEST(SaveSequence, ParallelWritingMatchesSerial) {
  SeqShot ss(12);
  TempDir one, many;
  OutputSettings a = ss.Settings(one.File("p.0001.png"));
  ASSERT_TRUE(WriteProcessedSequence(ss.s.Table(), a, nullptr));
  ParallelTaskPool pool(16);
  OutputSettings b = ss.Settings(many.File("p.0001.png"));
  ASSERT_TRUE(WriteProcessedSequence(ss.s.Table(), b, &pool));
  ASSERT_EQ(one.Names(), many.Names());
  ASSERT_EQ(one.Names().size(), 12u);
  for (const std::string& n : one.Names())
    EXPECT_EQ(Bytes(one.File(n.c_str())), Bytes(many.File(n.c_str()))) << n;
}

// Every frame of a run goes through the form the run began with, on every
// worker, though the form installed changes at the first frame.
TEST(SaveSequence, EveryFrameUsesTheFormTheRunBeganWith) {
  struct Burning final : SaveSeqHooks {
    ImgBuffer* BurnFrameInfo(ShotCacheTable&, int32_t, int32_t, ImgBuffer* img) override {
      if (next) SetSaveSeqHooks(next);
      ++burns;
      return img;
    }
    SaveSeqHooks* next = nullptr;
    std::atomic<int32_t> burns{0};
  };
  SeqShot ss(8);
  TempDir out;
  Burning later, began;
  began.next = &later;
  SaveSeqHooks* old = SetSaveSeqHooks(&began);
  ParallelTaskPool pool(4);
  OutputSettings o = ss.Settings(out.File("b.0001.png"));
  const bool ok = WriteProcessedSequence(ss.s.Table(), o, &pool);
  SetSaveSeqHooks(old);
  ASSERT_TRUE(ok);
  EXPECT_EQ(began.burns.load(), 8);
  EXPECT_EQ(later.burns.load(), 0);
}

// A writer that refuses a frame, cannot close, or a cancel: the run fails,
// the writer is closed and the log says why.
TEST(SaveSequence, FailuresAndCancelFailTheRun) {
  struct Case {
    int refuseAt, closeResult, cancelAt;
    size_t written;
    const char* line;
  };
  const Case cases[] = {
      {5, 1, -1, 5, "ERROR: Couldn't write a frame successfully, aborting!"},
      {-1, 0, -1, 8, "ERROR: File didn't close successfully, data loss likely."},
      {-1, 1, 3, 4, nullptr},
      {-1, 1, -1, 8, nullptr},
  };
  for (const Case& c : cases) {
    SeqShot ss(8);
    RecorderScope rs;
    rs.rec.refuseAt = c.refuseAt;
    rs.rec.closeResult = c.closeResult;
    struct Cancel final : SaveSeqHooks {
      ImgBuffer* BurnFrameInfo(ShotCacheTable&, int32_t, int32_t frame, ImgBuffer* img) override {
        if (frame == at) SaveSeqProgress().cancelRequested = 1;
        return img;
      }
      int at = -1;
    } cancel;
    cancel.at = c.cancelAt;
    SaveSeqHooks* old = SetSaveSeqHooks(&cancel);
    OutputSettings o = ss.Settings(ss.out.File("r.0001.zvt"));
    const bool ok = WriteProcessedSequence(ss.s.Table(), o, nullptr);
    SetSaveSeqHooks(old);
    EXPECT_EQ(ok, c.refuseAt < 0 && c.closeResult && c.cancelAt < 0) << c.refuseAt << c.closeResult << c.cancelAt;
    EXPECT_EQ(rs.rec.written.size(), c.written) << c.refuseAt << c.closeResult << c.cancelAt;
    EXPECT_EQ(rs.rec.opens, 1);
    EXPECT_EQ(rs.rec.closes, 1);
    if (c.line) EXPECT_TRUE(Logged(ss.log, c.line)) << c.line;
    if (!rs.rec.written.empty()) EXPECT_EQ(rs.rec.written[0], ss.out.File("r.0001.zvt"));
    // After a cancel the fetcher still serves frames.
    SaveSeqProgress().cancelRequested = 0;
    ImgBuffer* img = FetchShotFrameAt(ss.s.Table(), ss.shot, 7);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(FromImage(img).rgb, ss.Fetched(7).rgb);
    img->Release();
  }
}

// The 3 x 3 resolve of a 2x supersampled buffer over a 2 x 2 picture, by hand.
TEST(SaveSequence, MeshCompositingResolvesThreeByThree) {
  // Picture: blue, green, red bytes per pixel; alpha plane 255, 0, 128, 255.
  ImgBuffer* pic = NewGeneric24(2, 2);
  const uint8_t top[6] = {10, 20, 30, 40, 50, 60}, bot[6] = {100, 110, 120, 200, 210, 220};
  pic->PutRow8(0, 0, 2, top);
  pic->PutRow8(0, 1, 2, bot);
  pic->SetMaskState(1);
  const uint8_t mt[2] = {255, 0}, mb[2] = {128, 255};
  pic->PutMaskRow(0, 0, 2, mt);
  pic->PutMaskRow(0, 1, 2, mb);
  // 4 x 4 samples, bottom row first. Only row 2 (picture row 0's centre row)
  // column 0 and row 3 column 1 hold coverage: 0xFF red and 0x80 blue.
  std::vector<uint32_t> s(16, 0);
  s[2 * 4 + 0] = 0xFFFF0000u;  // A 255, red 255
  s[3 * 4 + 1] = 0x800000FFu;  // A 128, blue 255 (never read: the last row)
  s[0 * 4 + 2] = 0x4000FF00u;  // A 64, green 255: picture row 1, centre of pixel 1
  ImgBuffer* res = CompositeMeshSamples(pic, s.data(), 4, false, nullptr);
  ASSERT_NE(res, nullptr);
  ASSERT_EQ(res->MaskState(), 1);
  uint8_t r0[6], r1[6], a0[2], a1[2];
  res->GetRow8(0, 0, 2, r0);
  res->GetRow8(0, 1, 2, r1);
  res->GetMaskRow(0, 0, 2, a0);
  res->GetMaskRow(0, 1, 2, a1);
  // Pixel (0, 0): rows 2 (centre) and 2 (above is replaced), 1; columns 0, 0, 1.
  // Sample (row 2, col 0) is read as centre (x2), as left neighbour in the
  // centre row (x1) and twice more for the replaced row above (left and centre
  // column): W = 255 * 5 = 1275, g = 0.5. Alpha j = 1, s = 1.5 > 1: alpha 255,
  // h = 0.5, k = g / W. Red: rint(30 * 0.5 + 1275 * 255 * 0.5 / 1275) = 143.
  EXPECT_EQ(a0[0], 255);
  EXPECT_EQ(r0[0], uint8_t(std::rint(10 * 0.5)));
  EXPECT_EQ(r0[1], uint8_t(std::rint(20 * 0.5)));
  EXPECT_EQ(r0[2], uint8_t(std::rint(30 * 0.5 + 255 * 0.5)));
  // Pixel (1, 0): columns 1, 2 and 2; the red sample is not among them; row 3
  // is never read; nothing covers it: unchanged, alpha 0.
  EXPECT_EQ(r0[3], 40);
  EXPECT_EQ(r0[4], 50);
  EXPECT_EQ(r0[5], 60);
  EXPECT_EQ(a0[1], 0);
  // Pixel (1, 1): rows 1, 0 and 0 (below replaced); columns 1, 2 and 2 (right
  // replaced); the green sample (row 0, col 2) counts as centre (x2) and three
  // more times: W = 64 * 5, g = W / 2550. Alpha j = 1: s > 1, alpha 255, h = 1 - g.
  const double g = 320.0 / 2550, h = 1 - g;
  EXPECT_EQ(a1[1], 255);
  EXPECT_EQ(r1[3], uint8_t(std::rint(200 * h)));
  EXPECT_EQ(r1[4], uint8_t(std::rint(210 * h + 255 * g)));
  EXPECT_EQ(r1[5], uint8_t(std::rint(220 * h)));
  // Pixel (0, 1): columns 0, 0, 1 of rows 1, 0, 0: no coverage: unchanged.
  EXPECT_EQ(r1[0], 100);
  EXPECT_EQ(a1[0], 128);
  res->Release();

  // Partial alpha: pixel alpha 0 under coverage g gives alpha rint(255 g)
  // and the mesh colour alone.
  const uint8_t clear[2] = {0, 0};
  pic->PutMaskRow(0, 0, 2, clear);
  std::vector<uint32_t> one(16, 0);
  one[2 * 4 + 2] = 0x33FFFFFFu;  // A 51 white: picture pixel (1, 0) centre
  res = CompositeMeshSamples(pic, one.data(), 4, false, nullptr);
  res->GetRow8(0, 0, 2, r0);
  res->GetMaskRow(0, 0, 2, a0);
  const double g2 = 255.0 / 2550;  // 51 five times: centre, right (replaced) and the row above
  EXPECT_EQ(a0[1], uint8_t(std::rint(255 * g2)));
  EXPECT_EQ(r0[3], 255);
  EXPECT_EQ(r0[5], 255);
  res->Release();
  pic->Release();
}

// The stored settings read back; storing them is one undo step, and storing
// unchanged settings makes none.
TEST(SaveSequence, SettingsRoundTrip) {
  SeqShot ss(2);
  ss.s.Edit([&] {
    ss.s.doc.SetString("imp: 0,1,1,<Output 2>", A_SHOT, ss.shot, SHOT_RENDER_SET);
    ss.s.doc.SetString("/out/x.0001.dpx", A_SHOT, ss.shot, SHOT_RENDER_FILE);
    ss.s.doc.SetDouble(30, A_SHOT, ss.shot, SHOT_RATE);
  });
  OutputSettings o;
  LoadSaveSettings(ss.s.Table(), ss.shot, o);
  EXPECT_EQ(o.color, 0);
  EXPECT_EQ(o.alpha, 1);
  EXPECT_EQ(o.meshes, 1);
  EXPECT_STREQ(o.prepset.Text(), "Output 2");
  EXPECT_STREQ(o.path.Text(), "/out/x.0001.dpx");
  Str dflt;
  PrefString(PREF_defaultImageOutCompression, dflt, "none");
  EXPECT_STREQ(o.settings.Text(), dflt.Text());
  EXPECT_DOUBLE_EQ(o.frameRate, 30);
  EXPECT_EQ(o.width, 24);
  StoreSaveSettings(o);
  Str text;
  EXPECT_FALSE(ss.s.doc.GetUndoText(text, 0) && std::string(text.Text()) == "Save Sequence Settings");
  o.alpha = 0;
  o.prepset.Clear();
  StoreSaveSettings(o);
  text.Clear();
  ASSERT_TRUE(ss.s.doc.GetUndoText(text, 0));
  EXPECT_STREQ(text.Text(), "Save Sequence Settings");
  ss.s.doc.GetString(text, A_SHOT, ss.shot, SHOT_RENDER_SET);
  EXPECT_STREQ(text.Text(), "imp: 0,0,1,<>");
}

}  // namespace
