#include "shots/uvmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "imageio/stills.h"
#include "imageio/testkit.h"
#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "shots/fetchreq.h"
#include "prep/prepwarp.h"
#include "foundation/progjob.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

using namespace imgfmt;

namespace {

// Radial lens: the source point of an output point is p (1 + k |p|^2); points
// with |p|^2 above the limit cannot be mapped. Source to output is solved by
// fixed-point steps.
struct Radial {
  double k = 0.08;
  double limit = 1.7;
  bool OutToSrc(const double in[2], double out[2]) const {
    const double r2 = in[0] * in[0] + in[1] * in[1];
    if (r2 > limit) return false;
    out[0] = in[0] * (1 + k * r2), out[1] = in[1] * (1 + k * r2);
    return true;
  }
  bool SrcToOut(const double in[2], double out[2]) const {
    double p[2] = {in[0], in[1]};
    for (int i = 0; i < 100; ++i) {
      const double r2 = p[0] * p[0] + p[1] * p[1];
      p[0] = in[0] / (1 + k * r2), p[1] = in[1] / (1 + k * r2);
    }
    if (p[0] * p[0] + p[1] * p[1] > limit) return false;
    out[0] = p[0], out[1] = p[1];
    return true;
  }
};

Radial gLens;
std::atomic<int>* gCancelAt = nullptr;  // frame at which the plan maker raises the cancel flag
std::atomic<int32_t>* gCancelFlag = nullptr;

class RadialPlan final : public PrepWarpPlan {
 public:
  RadialPlan(int w, int h, double aspect) : PrepWarpPlan(w, h, aspect) {}
  int MapPoint(int32_t flags, const double in[2], double out[2]) const override {
    const bool ok = (flags & WARP_OUT_TO_SRC) ? gLens.OutToSrc(in, out) : gLens.SrcToOut(in, out);
    if (!ok) out[0] = out[1] = 0;
    return ok;
  }
};

PrepWarpPlan* MakeRadial(const FetchRequest& r, int32_t, int32_t w, int32_t h, int32_t) {
  if (gCancelAt && gCancelFlag && r.frame >= gCancelAt->load()) gCancelFlag->store(1);
  return new RadialPlan(w, h, r.srcAspect);
}

class RadialScope {
 public:
  explicit RadialScope(Radial lens = Radial()) : old_(SetPrepWarpPlanMaker(MakeRadial)) { gLens = lens; }
  ~RadialScope() {
    SetPrepWarpPlanMaker(old_);
    gLens = Radial();
  }

 private:
  PrepWarpPlanMaker old_;
};

// Expected code of one map pixel, 16-bit scale; clip with margin m (pixels of
// a W x H other image) or unclipped.
struct Expect {
  double r, g, b;
  bool valid;
};
Expect ExpectedPixel(int x, int y, int w, int h, int dir, bool clip, double m, double invalid) {
  const double p[2] = {(x + 0.5) * 2 / w - 1, (y + 0.5) * 2 / h - 1};
  double o[2];
  bool valid = dir == UVMAP_UNDISTORT ? gLens.OutToSrc(p, o) : gLens.SrcToOut(p, o);
  double b = 0;
  if (valid && clip) {
    if (std::fabs(o[0]) > 1 + 2 * m / w || std::fabs(o[1]) > 1 + 2 * m / h) valid = false;
    o[0] = std::min(1.0, std::max(-1.0, o[0]));
    o[1] = std::min(1.0, std::max(-1.0, o[1]));
  } else if (valid && (std::fabs(o[0]) > 1 || std::fabs(o[1]) > 1)) {
    b = 1;
  }
  if (!valid) return {invalid, invalid, invalid, false};
  return {(o[0] + 1) / 2, 1 - (o[1] + 1) / 2, b, true};
}

// A shot of five w x h PNG frames numbered from 1.
struct MapShot {
  explicit MapShot(int w = 40, int h = 20) {
    for (int n = 1; n <= 5; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "plate.%04d.png", n);
      ImgBuffer* img = FrameImage(n, w, h);
      EXPECT_TRUE(SaveImageFile(dir.File(name).c_str(), img, "", 1.0));
      img->Release();
    }
    shot = s.AddShot(dir.File("plate.0001.png").c_str());
  }
  ~MapShot() { FlushReaderPool(); }
  TempDir dir, out;
  ShotDocScope s;
  int32_t shot = 0;
};

// Reads a written map with its alpha, at its own depth.
ImgBuffer* ReadMap(const std::string& path, int depth) {
  ReadOptions o;
  o.wantAlpha = 1;
  o.depth = depth;
  return ReadImageFile(path.c_str(), &o);
}

// Compares a decoded map with the formula: colours within one 16-bit code,
// alpha 255 on valid pixels and 0 on invalid ones.
void ExpectMapMatches(const Rgba16& got, int dir, bool clip, double margin, int alphaKind, const char* what) {
  const double invalid = alphaKind == UVALPHA_PMA ? 0 : 1;
  int bad = 0;
  for (int y = 0; y < got.h; ++y)
    for (int x = 0; x < got.w; ++x) {
      const Expect e = ExpectedPixel(x, y, got.w, got.h, dir, clip, margin, invalid);
      const size_t i = size_t(y) * got.w + x;
      const double want[3] = {e.r, e.g, e.b};
      for (int c = 0; c < 3; ++c)
        if (std::fabs(got.rgb[3 * i + c] - want[c] * 65535) > 1.0 && bad++ < 5)
          ADD_FAILURE() << what << " pixel " << x << "," << y << " channel " << c << ": " << got.rgb[3 * i + c]
                        << " want " << want[c] * 65535;
      if (alphaKind != UVALPHA_NONE) {
        EXPECT_TRUE(got.hasAlpha) << what;
        if (got.hasAlpha && got.alpha[i] != (e.valid ? 65535 : 0) && bad++ < 5)
          ADD_FAILURE() << what << " alpha at " << x << "," << y;
      }
    }
}

TEST(UVMaps, FormatChoiceFollowsExtensionAndPreferences) {
  ScopedPrefs prefs;
  struct Case {
    const char* ext;
    int32_t pref, value;
    bool isFloat;
    int32_t alpha;
    bool clip;
  };
  const Case cases[] = {
      {"dpx", -1, 0, false, UVALPHA_STRAIGHT, true},  {".DPX", PREF_dpxUVmap, 5, true, UVALPHA_PMA, true},
      {"exr", -1, 0, true, UVALPHA_STRAIGHT, true},   {"exr", PREF_noclipEXR, 1, true, UVALPHA_STRAIGHT, false},
      {"png", PREF_pngUVmap, 2, false, UVALPHA_PMA, true}, {"png", PREF_pngUVmap, 0, false, UVALPHA_NONE, true},
      {"tif", PREF_tifUVmap, 3, true, UVALPHA_NONE, true}, {"bmp", -1, 0, false, UVALPHA_NONE, true},
  };
  for (const Case& c : cases) {
    ScopedPrefs fresh;
    if (c.pref >= 0) SetPrefInt(c.pref, c.value);
    const UVMapFormat f = UVMapFormatFor(c.ext, true);
    EXPECT_EQ(f.isFloat, c.isFloat) << c.ext << " " << c.value;
    EXPECT_EQ(f.alphaKind, c.alpha) << c.ext << " " << c.value;
    EXPECT_EQ(f.clip, c.clip) << c.ext << " " << c.value;
  }
}

// Maps made from the plan match the formula in every form: 16-bit and float,
// each alpha kind, both directions, with and without the margin.
TEST(UVMaps, GeneratedMapsMatchTheFormula) {
  for (int dir : {UVMAP_UNDISTORT, UVMAP_REDISTORT})
    for (bool isFloat : {false, true})
      for (int alpha : {UVALPHA_NONE, UVALPHA_STRAIGHT, UVALPHA_PMA})
        for (double margin : {0.0, 0.75}) {
          RadialPlan plan(40, 20, 2.0);
          double aspect = 0;
          ImgBuffer* map = MakeUVMapFromPlan(plan, dir, isFloat, alpha, true, margin, &aspect);
          ASSERT_NE(map, nullptr);
          EXPECT_DOUBLE_EQ(aspect, 1.0);
          EXPECT_EQ(map->MaskState() == 1, alpha != UVALPHA_NONE);
          const std::string what = "dir " + std::to_string(dir) + " float " + std::to_string(isFloat) +
                                   " alpha " + std::to_string(alpha) + " margin " + std::to_string(margin);
          ExpectMapMatches(FromImage(map), dir, true, margin, alpha, what.c_str());
          map->Release();
        }
}

// The margin ring: a plan that scales by 1.06 puts the outermost pixels of a
// 32-wide map 0.43 pixel outside the other image; margin 0 makes them invalid,
// 0.75 valid with the edge coordinate.
TEST(UVMaps, MarginRingRepeatsTheEdge) {
  struct Scale final : PrepWarpPlan {
    Scale() : PrepWarpPlan(32, 32, 1.0) {}
    int MapPoint(int32_t, const double in[2], double out[2]) const override {
      out[0] = in[0] * 1.06, out[1] = in[1] * 1.06;
      return 1;
    }
  } plan;
  struct Case {
    double margin;
    uint16_t edgeRed, edgeAlpha;
  };
  const Case cases[] = {{0.0, 65535, 0}, {0.75, 65535, 255}, {0.75, 0, 255}};
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    ImgBuffer* map = MakeUVMapFromPlan(plan, UVMAP_UNDISTORT, false, UVALPHA_STRAIGHT, true, c.margin, nullptr);
    const int x = i == 2 ? 0 : 31;
    uint16_t px[4];
    uint8_t m;
    map->GetRow16(x, 16, 1, px);
    map->GetMaskRow(x, 16, 1, &m);
    EXPECT_EQ(px[0], c.edgeRed) << c.margin << " x " << x;
    EXPECT_EQ(m, c.edgeAlpha) << c.margin << " x " << x;
    map->GetRow16(16, 16, 1, px);
    map->GetMaskRow(16, 16, 1, &m);
    EXPECT_EQ(m, 255);
    EXPECT_NEAR(px[0], (0.5 / 16 * 1.06 + 1) / 2 * 65535, 1.0);
    map->Release();
  }
}

// Written DPX, EXR and PNG maps of a shot, decoded by oiiotool, match the
// formula; PMA and straight alpha differ in their invalid pixels.
TEST(UVMaps, WrittenFilesMatchTheFormula) {
  if (!HasTool("oiiotool")) GTEST_SKIP() << "oiiotool is not installed";
  MapShot ms;
  RadialScope lens;
  struct Case {
    const char* name;
    int32_t pref, value, alpha;
  };
  const Case cases[] = {{"map.dpx", -1, 0, UVALPHA_STRAIGHT}, {"pma.dpx", PREF_dpxUVmap, 2, UVALPHA_PMA},
                        {"map.exr", -1, 0, UVALPHA_STRAIGHT}, {"pma.exr", PREF_exrUVmap, 5, UVALPHA_PMA},
                        {"map.png", -1, 0, UVALPHA_STRAIGHT}, {"pma.png", PREF_pngUVmap, 2, UVALPHA_PMA},
                        {"none.png", PREF_pngUVmap, 0, UVALPHA_NONE}};
  for (const Case& c : cases)
    for (int dir : {UVMAP_UNDISTORT, UVMAP_REDISTORT}) {
      if (c.pref >= 0) SetPrefInt(c.pref, c.value);
      const std::string path = ms.out.File((std::to_string(dir) + c.name).c_str());
      ASSERT_TRUE(WriteUVMapFile(ms.s.Table(), ms.shot, 0, path.c_str(), dir, true)) << path;
      Rgba16 got;
      ASSERT_TRUE(OiioDecode(path, ms.out, &got)) << path;
      ASSERT_EQ(got.w, 40);
      ASSERT_EQ(got.h, 20);
      ExpectMapMatches(got, dir, true, 0.75, c.alpha, path.c_str());
      if (c.pref >= 0) SetPrefInt(c.pref, c.pref == PREF_exrUVmap ? 4 : 1);
    }
}

// Unclipped EXR maps keep the coordinates outside the other image and flag
// them in blue; only unmappable pixels are invalid.
TEST(UVMaps, UnclippedExrFlagsOutsidePointsInBlue) {
  MapShot ms;
  RadialScope lens;
  SetPrefInt(PREF_noclipEXR, 1);
  const std::string path = ms.out.File("noclip.exr");
  ASSERT_TRUE(WriteUVMapFile(ms.s.Table(), ms.shot, 0, path.c_str(), UVMAP_UNDISTORT, true));
  ImgBuffer* img = ReadMap(path, IMG_DEPTH_FLOAT);
  ASSERT_NE(img, nullptr);
  int outside = 0, invalid = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      float px[3];
      uint8_t m;
      img->GetRowFloat(x, y, 1, px);
      img->GetMaskRow(x, y, 1, &m);
      const Expect e = ExpectedPixel(x, y, 40, 20, UVMAP_UNDISTORT, false, 0, 1);
      EXPECT_NEAR(px[0], e.r, 1e-3) << x << "," << y;
      EXPECT_NEAR(px[1], e.g, 1e-3) << x << "," << y;
      EXPECT_EQ(px[2], e.b) << x << "," << y;
      EXPECT_EQ(m, e.valid ? 255 : 0) << x << "," << y;
      outside += e.valid && e.b == 1;
      invalid += !e.valid;
    }
  EXPECT_GT(outside, 0);
  EXPECT_GT(invalid, 0);
  img->Release();
}

TEST(UVMaps, RedistortNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"C:\\maps\\lens.exr", "C:\\maps\\lensRedistort.exr"},
      {"/tmp/maps/lens.exr", "/tmp/maps/lensRedistort.exr"},
      {"/tmp/maps/lens.0001", "/tmp/maps/lens.0001Redistort"},
      {"/tmp/maps/lens.", "/tmp/maps/lens.Redistort"},
      {"lens", "lensRedistort"},
      {"D:lens.dpx", "D:lensRedistort.dpx"},
      {"/a.b/c", "/a.b/cRedistort"},
  };
  for (const Case& c : cases) EXPECT_STREQ(RedistortMapName(c.in, "Redistort").Text(), c.out) << c.in;
}

// Extensions that pick a map format but have no writer write nothing and say so,
// for single maps and for sequences.
TEST(UVMaps, ExtensionsWithoutWriterAreRefused) {
  MapShot ms;
  for (const char* name : {"map.tiff", "map.0001.rgb", "map.0001"}) {
    const std::string path = ms.out.File(name);
    EXPECT_FALSE(WriteUVMapFile(ms.s.Table(), ms.shot, 0, path.c_str(), UVMAP_UNDISTORT, true)) << name;
    EXPECT_EQ(RunUVMapSequence(ms.s.Table(), nullptr, ms.shot, path.c_str(), "none", UVMAP_UNDISTORT, false,
                               UVALPHA_NONE, true),
              -1)
        << name;
  }
  EXPECT_TRUE(ms.out.Names().empty());
}

// A sequence writes one map per frame with stepped names, each equal to the
// single map of that frame; a cancel stops between frames and answers 0,
// leaving the frames already made complete.
TEST(UVMaps, SequencesWriteEveryFrameAndStopOnCancel) {
  MapShot ms;
  RadialScope lens;
  ms.s.Edit([&] {
    ms.s.doc.SetInt(0, A_SHOT, ms.shot, SHOT_START);
    ms.s.doc.SetInt(4, A_SHOT, ms.shot, SHOT_END);
  });
  const std::string first = ms.out.File("seq.0001.png");
  ASSERT_EQ(RunUVMapSequence(ms.s.Table(), nullptr, ms.shot, first.c_str(), "none", UVMAP_REDISTORT, false,
                             UVALPHA_STRAIGHT, true),
            1);
  const std::vector<std::string> all = {"seq.0001.png", "seq.0002.png", "seq.0003.png", "seq.0004.png",
                                        "seq.0005.png"};
  EXPECT_EQ(ms.out.Names(), all);
  ImgBuffer* want = MakeUVMap16(ms.s.Table(), ms.shot, 3, UVMAP_REDISTORT, UVALPHA_STRAIGHT, nullptr);
  ImgBuffer* got = ReadMap(ms.out.File("seq.0004.png"), IMG_DEPTH_16);
  ASSERT_NE(got, nullptr);
  const Rgba16 a = FromImage(want), b = FromImage(got);
  EXPECT_EQ(a.rgb, b.rgb);
  EXPECT_EQ(a.alpha, b.alpha);
  want->Release();
  got->Release();

  // Cancel raised while frame 2's map is made: frames 0 to 2 are written.
  TempDir cancelled;
  std::atomic<int> at{2};
  class CancelHooks final : public ProgressJobHooks {
   public:
    int32_t Run(ProgressJob& job, const std::function<int32_t()>& worker) override {
      gCancelFlag = job.cancel;
      const int32_t r = ProgressJobHooks::Run(job, worker);
      gCancelFlag = nullptr;
      return r;
    }
  } hooks;
  ProgressJobHooks* old = SetProgressJobHooks(&hooks);
  gCancelAt = &at;
  const std::string cfirst = cancelled.File("c.0001.png");
  EXPECT_EQ(RunUVMapSequence(ms.s.Table(), nullptr, ms.shot, cfirst.c_str(), "none", UVMAP_REDISTORT, false,
                             UVALPHA_STRAIGHT, true),
            0);
  gCancelAt = nullptr;
  SetProgressJobHooks(old);
  const std::vector<std::string> three = {"c.0001.png", "c.0002.png", "c.0003.png"};
  EXPECT_EQ(cancelled.Names(), three);
  ImgBuffer* last = ReadImageFile(cancelled.File("c.0003.png").c_str(), nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Wid(), 40);
  last->Release();
}

// The menu command writes both maps beside each other and remembers the name in
// one undo step; a name without a writer shows the undistortion message.
TEST(UVMaps, WriteDistortionMapsCommand) {
  MapShot ms;
  RadialScope lens;
  struct Hooks final : DocHooks {
    bool AskFileName(SceneDoc&, bool save, Str& path, const char*, const char* title, const char*) override {
      EXPECT_TRUE(save);
      titles.push_back(title);
      path.Assign(answer.c_str());
      return true;
    }
    std::string answer;
    std::vector<std::string> titles;
  } hooks;
  struct Ui final : UiHooks {
    int32_t MessageBox(const char* title, const char* text, int32_t type) override {
      shown.push_back(std::string(title) + ": " + text);
      EXPECT_EQ(type, UIB_OK | UII_WARNING);
      return UIA_OK;
    }
    std::vector<std::string> shown;
  } ui;
  DocHooks* oldDoc = SetDocHooks(&hooks);
  UiHooks* oldUi = SetUiHooks(&ui);
  ms.s.doc.activeShot = ms.shot;
  hooks.answer = ms.out.File("lens.exr");
  WriteDistortionMaps(ms.s.doc);
  const std::vector<std::string> two = {"lens.exr", "lensRedistort.exr"};
  EXPECT_EQ(ms.out.Names(), two);
  Str stored;
  ms.s.doc.GetString(stored, A_SHOT, ms.shot, SHOT_UVMAP_FILE);
  EXPECT_EQ(std::string(stored.Text()), hooks.answer);
  EXPECT_TRUE(ui.shown.empty());
  {
    Str text;
    ASSERT_TRUE(ms.s.doc.GetUndoText(text, 0));
    EXPECT_STREQ(text.Text(), "Set UVMap file name");
  }
  ms.s.doc.UndoStep();
  ms.s.doc.GetString(stored, A_SHOT, ms.shot, SHOT_UVMAP_FILE);
  EXPECT_EQ(stored.Len(), 0);

  hooks.answer = ms.out.File("lens.tiff");
  WriteDistortionMaps(ms.s.doc);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0], "Write UVMap: Couldn't write the undistortion file");
  EXPECT_EQ(ms.out.Names(), two);
  EXPECT_EQ(hooks.titles[0], "Select UVMap Output File Name");
  SetUiHooks(oldUi);
  SetDocHooks(oldDoc);
}

}  // namespace
