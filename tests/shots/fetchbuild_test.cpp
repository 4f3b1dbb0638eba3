#include "shots/fetchbuild.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>
#include <string>

#include "imageio/rdrpool.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/shotattr.h"
#include "shots/testkit.h"

namespace {

class RawCacheScope {
 public:
  explicit RawCacheScope(int on) : old_(RawCache.exchange(on)) {}
  ~RawCacheScope() { RawCache.store(old_); }

 private:
  int old_;
};

// The request of a shot frame after an edit of the shot.
struct Built {
  ShotDocScope scope;
  int32_t shot = 0;
  Built() { shot = scope.AddShot(); }
  void Build(FetchRequest& r, int32_t frame, int32_t stage = EARLY_STAGE) {
    BuildFetchRequest(r, scope.doc, shot, frame, stage);
  }
};

TEST(BuildFetchRequest, SourceFrameByInterlaceMode) {
  struct Case {
    int32_t interlace, frame, source, fields;
  };
  const Case cases[] = {{0, 10, 10, 1}, {1, 10, 5, 2}, {1, 11, 5, 2}, {2, 11, 5, 2},
                        {3, 11, 11, 1}, {4, 7, 7, 1},  {1, -1, -1, 2}};
  Built b;
  for (const Case& c : cases) {
    b.scope.Edit([&] { b.scope.doc.SetInt(c.interlace, A_SHOT, b.shot, SHOT_INTLC); });
    FetchRequest r;
    b.Build(r, c.frame);
    EXPECT_EQ(r.frame, c.source) << c.interlace << " " << c.frame;
    EXPECT_EQ(r.fieldsPerFrame, c.fields) << c.interlace;
    EXPECT_EQ(r.interlace, c.interlace);
  }
}

// A new shot's request is the neutral one: no geometry, identity records.
TEST(BuildFetchRequest, NewShotIsNeutral) {
  Built b;
  FetchRequest r;
  b.Build(r, 3);
  FetchRequest blank;
  blank.frame = 3;
  blank.srcAspect = r.srcAspect;
  blank.outAspect = r.outAspect;
  blank.plateWidth = r.plateWidth;
  blank.rangeAdjust = r.rangeAdjust;
  blank.srcDepth = r.srcDepth;
  blank.outDepth = r.outDepth;
  EXPECT_TRUE(FetchRequestEqual(r, blank));
  EXPECT_EQ(r.needsGeometry, 0);
  EXPECT_EQ(r.stabFlags, 0);
  EXPECT_DOUBLE_EQ(r.srcAspect, 1.7778);
  EXPECT_EQ(r.roi[2], 1);
}

// Without raw caching an early request carries the colour settings; with it
// they stay neutral in the early request and appear in the late one.
TEST(BuildFetchRequest, ColourByStageAndRawCaching) {
  struct Case {
    int raw, stage;
    bool colour;
  };
  const Case cases[] = {{0, EARLY_STAGE, true}, {0, BOTH_STAGES, true}, {1, EARLY_STAGE, false},
                        {1, LATE_STAGE, true},  {1, BOTH_STAGES, true}};
  Built b;
  b.scope.Edit([&] {
    KeyShotPreHue(b.scope.doc, b.shot, 0, 30);
    KeyShotPreColor(b.scope.doc, b.shot, 0, 1.5);
    KeyShotPreExpose(b.scope.doc, b.shot, 0, 0.25);
    SetShotLevelsKey(b.scope.doc, b.shot, 0, 0.1, 0.4, 0.9);
  });
  for (const Case& c : cases) {
    RawCacheScope raw(c.raw);
    FetchRequest r;
    b.Build(r, 0, c.stage);
    const std::string at = std::to_string(c.raw) + " " + std::to_string(c.stage);
    EXPECT_EQ(r.hue, c.colour ? 30 : 0) << at;
    EXPECT_EQ(r.color, c.colour ? 1.5 : 1) << at;
    EXPECT_EQ(r.exposure, c.colour ? 0.25 : 0) << at;
    EXPECT_EQ(r.levels[0], c.colour ? 0.1 : 0) << at;
    EXPECT_EQ(r.levels[1], c.colour ? 0.4 : 0.5) << at;
    EXPECT_EQ(r.colorMap, nullptr) << at;
    EXPECT_EQ(r.curveMask, 0) << at;
  }
}

TEST(BuildFetchRequest, LateStageWithoutRawCachingIsReported) {
  Built b;
  RawCacheScope raw(0);
  CountingCrashHook crashes;
  b.scope.Edit([&] { KeyShotPreHue(b.scope.doc, b.shot, 0, 30); });
  FetchRequest r;
  b.Build(r, 0, LATE_STAGE);
  ASSERT_EQ(crashes.texts.size(), 1u);
  EXPECT_NE(crashes.texts[0].find("stage != LATE_STAGE"), std::string::npos);
  EXPECT_EQ(r.hue, 30);  // built as both stages
  EXPECT_EQ(r.resample, 1);
}

// Changing only the source aspect leaves old requests good for a plain shot
// and not once the shot has a lens, a blur, stabilisation or an output size.
TEST(BuildFetchRequest, SourceAspectMattersOnlyWithGeometry) {
  using Edit = std::function<void(SceneDoc&, int32_t)>;
  struct Case {
    const char* what;
    Edit edit;
    bool stillEqual;
  };
  const Case cases[] = {
      {"plain", [](SceneDoc&, int32_t) {}, true},
      {"distortion", [](SceneDoc& d, int32_t s) { KeyShotPreDistort(d, s, 0, 0.05); }, false},
      {"blur", [](SceneDoc& d, int32_t s) { KeyShotPreBlur(d, s, 0, 1.0); }, false},
      {"stabilised", [](SceneDoc& d, int32_t s) { KeyShotGyroFixScl(d, s, 0, 1.2); }, false},
      {"output size",
       [](SceneDoc& d, int32_t s) {
         d.SetInt(0x80, A_SHOT, s, SHOT_GYRO_MODE);
         d.SetInt(1280, A_SHOT, s, SHOT_GYRO_OUTHRES);
         d.SetInt(720, A_SHOT, s, SHOT_GYRO_OUTVRES);
       },
       false},
  };
  for (const Case& c : cases) {
    Built b;
    b.scope.Edit([&] { c.edit(b.scope.doc, b.shot); });
    FetchRequest before, after;
    b.Build(before, 4);
    b.scope.Edit([&] { b.scope.doc.SetDouble(2.0, A_SHOT, b.shot, SHOT_SRCASP); });
    b.Build(after, 4);
    EXPECT_EQ(FetchRequestEqual(after, before), c.stillEqual) << c.what;
  }
}

TEST(BuildFetchRequest, LensFieldsAndGeometry) {
  CountingCrashHook crashes;
  using Edit = std::function<void(SceneDoc&, int32_t)>;
  struct Case {
    const char* what;
    Edit edit;
    int needsGeometry;
    size_t parms;
  };
  const Case cases[] = {
      {"none", [](SceneDoc&, int32_t) {}, 0, 0},
      {"scale", [](SceneDoc& d, int32_t s) { KeyShotPreScale(d, s, 0, 1.1); }, 1, 0},
      {"vscale", [](SceneDoc& d, int32_t s) { KeyShotPreVScale(d, s, 0, 0.9); }, 1, 0},
      {"quartic", [](SceneDoc& d, int32_t s) { KeyShotPreQuartic(d, s, 0, 0.01); }, 1, 0},
      {"type 2 identity", [](SceneDoc& d, int32_t s) { SetShotPreLensType(d, s, 2); }, 0, 8},
      {"type 2 bent",
       [](SceneDoc& d, int32_t s) {
         SetShotPreLensType(d, s, 2);
         KeyShotAdvParm(d, 0, s, 0, 0.2);
       },
       1, 8},
      {"type 9", [](SceneDoc& d, int32_t s) { SetShotPreLensType(d, s, 9); }, 1, 8},
      {"VR remove", [](SceneDoc& d, int32_t s) { SetShotVrMode(d, s, 2); }, 1, 0},
  };
  for (const Case& c : cases) {
    Built b;
    b.scope.Edit([&] { c.edit(b.scope.doc, b.shot); });
    FetchRequest r;
    b.Build(r, 0);
    EXPECT_EQ(r.needsGeometry, c.needsGeometry) << c.what;
    EXPECT_EQ(r.lensParms.size(), c.parms) << c.what;
  }
  EXPECT_TRUE(crashes.texts.empty());
}

TEST(BuildFetchRequest, EccentricityIsSquaredWithItsSign) {
  Built b;
  b.scope.Edit([&] { KeyShotPreEccentric(b.scope.doc, b.shot, 0, -0.5); });
  FetchRequest r;
  b.Build(r, 0);
  EXPECT_DOUBLE_EQ(r.eccentricity, -0.25);
}

TEST(BuildFetchRequest, UnknownLensTypeIsReportedAndNeedsGeometry) {
  CountingCrashHook crashes;
  Built b;
  b.scope.Edit([&] { b.scope.doc.SetInt(13, A_SHOT, b.shot, SHOT_PRELENSTYPE); });
  FetchRequest r;
  b.Build(r, 0);
  EXPECT_EQ(r.needsGeometry, 1);
  bool seen = false;
  for (const auto& t : crashes.texts) seen |= t.find("lensty == LENSTYPE_PERSP") != std::string::npos;
  EXPECT_TRUE(seen);
}

// Stabilisation records per interlace mode: which field each record holds.
TEST(BuildFetchRequest, StabilisationRecordsByInterlaceMode) {
  struct Case {
    int32_t interlace, frame;
    double a, b;  // fixed rotation of stabA and stabB (identity: 0)
  };
  // Fixed rotation keyed as the field number: record of field f has rotation f.
  const Case cases[] = {{0, 6, 6, 0}, {3, 6, 6, 0}, {1, 6, 6, 7}, {2, 6, 7, 6}, {4, 6, 0, 6}};
  for (const Case& c : cases) {
    Built b;
    b.scope.Edit([&] {
      b.scope.doc.SetInt(c.interlace, A_SHOT, b.shot, SHOT_INTLC);
      KeyShotGyroFixRot(b.scope.doc, b.shot, 0, 0);
      KeyShotGyroFixRot(b.scope.doc, b.shot, 100, 100);
    });
    FetchRequest r;
    b.Build(r, c.frame);
    ASSERT_EQ(r.stabFlags & 2, 2) << c.interlace;
    EXPECT_NEAR(r.stabA.fixRotation, c.a, 1e-9) << c.interlace;
    EXPECT_NEAR(r.stabB.fixRotation, c.b, 1e-9) << c.interlace;
    EXPECT_EQ(r.needsGeometry, 1);
  }
}

// A change of preprocessing makes cached frames stale without any explicit
// invalidation; flushing drops them.
TEST(BuildFetchRequest, PreprocessingChangeMakesCachedFramesStale) {
  LimitScope limit(int64_t{1} << 30);
  Built b;
  b.scope.Edit([&] {
    b.scope.doc.SetInt(9, A_SHOT, b.shot, SHOT_END);
    b.scope.doc.SetString("empty_shot_64_32_2_10_24", A_SHOT, b.shot, SHOT_NAME);
  });
  ShotCacheTable& t = b.scope.Table();
  t.ReloadAllShots();
  for (int f = 0; f < 3; ++f) FetchShotFrameAt(t, b.shot, f)->Release();
  EXPECT_EQ(FlushShotStaleFrames(t, b.shot, false), 0);
  b.scope.Edit([&] { KeyShotPreBlur(b.scope.doc, b.shot, 0, 2.0); });
  EXPECT_EQ(FlushShotStaleFrames(t, b.shot, false), 3);
  EXPECT_EQ(FlushShotStaleFrames(t, b.shot, true), 3);
  EXPECT_EQ(FlushShotStaleFrames(t, b.shot, false), 0);
  EXPECT_EQ(FlushShotStaleFrames(t, 7, true), 0);
  FlushReaderPool();
}

// What the installed preprocessor was asked to do.
struct PrepCall {
  double hue;
  int32_t flags;
  bool keep;
};
std::vector<PrepCall>& PrepCalls() {
  static std::vector<PrepCall> calls;
  return calls;
}
std::mutex& PrepLock() {
  static std::mutex m;
  return m;
}
ImgBuffer* RecordingPrep(const FetchRequest& r, int32_t flags, ImgBuffer* image, bool keep, int32_t) {
  std::lock_guard<std::mutex> g(PrepLock());
  PrepCalls().push_back({r.hue, flags, keep});
  return image;  // nothing to do: the input itself
}

// The early stage runs in the fetcher before caching, the late one per fetch
// under raw caching; the whole preprocessing runs on a given image.
TEST(PreprocessFrame, StagesRunWhereTheyBelong) {
  LimitScope limit(int64_t{1} << 30);
  struct Case {
    int raw;
    std::vector<double> hues;  // early, then late
    std::vector<bool> keeps;
  };
  const Case cases[] = {{0, {30}, {false}}, {1, {0, 30}, {false, true}}};
  for (const Case& c : cases) {
    Built b;  // (its preference store sets the raw-caching state: override it after)
    RawCacheScope raw(c.raw);
    PrepCalls().clear();
    PreprocessFrameFn old = SetPreprocessFrame(&RecordingPrep);
    b.scope.Edit([&] {
      KeyShotPreHue(b.scope.doc, b.shot, 0, 30);
      b.scope.doc.SetString("empty_shot_64_32_2_10_24", A_SHOT, b.shot, SHOT_NAME);
    });
    b.scope.Table().ReloadAllShots();
    PrepWindowOpen = 1;
    ImgBuffer* img = FetchShotFrameAt(b.scope.Table(), b.shot, 4);
    PrepWindowOpen = 0;
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Wid(), 64);
    EXPECT_EQ(img->Frame(), 4);
    img->Release();
    SetPreprocessFrame(old);
    std::lock_guard<std::mutex> g(PrepLock());
    ASSERT_EQ(PrepCalls().size(), c.hues.size()) << c.raw;
    for (size_t i = 0; i < c.hues.size(); ++i) {
      EXPECT_EQ(PrepCalls()[i].hue, c.hues[i]) << c.raw << " " << i;
      EXPECT_EQ(PrepCalls()[i].keep, c.keeps[i]) << c.raw << " " << i;
    }
    EXPECT_EQ(PrepCalls()[0].flags, 1);  // the fetcher passes PrepWindowOpen
    FlushReaderPool();
  }
  // The whole preprocessing on a given image: the caller's reference stays.
  PrepCalls().clear();
  PreprocessFrameFn old = SetPreprocessFrame(&RecordingPrep);
  Built b;
  b.scope.Edit([&] { KeyShotPreHue(b.scope.doc, b.shot, 0, 12); });
  ImgBuffer* src = FrameImage(3);
  ImgBuffer* out = PreprocessShotImage(b.scope.doc, b.shot, 3, src);
  EXPECT_EQ(out, src);
  out->Release();
  EXPECT_EQ(ImageFrame(src), 3);
  src->Release();
  SetPreprocessFrame(old);
  ASSERT_EQ(PrepCalls().size(), 1u);
  EXPECT_EQ(PrepCalls()[0].hue, 12);
  EXPECT_TRUE(PrepCalls()[0].keep);
}

}  // namespace
