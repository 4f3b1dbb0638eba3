/*
 * Tests how a shot's attributes and keys become a FetchRequest for one frame, and how fetching,
 * caching and preprocessing then use that request. Most tests follow one path: a Built makes a
 * document with one shot, Edit changes the shot, Build fills a request, and the request's fields
 * are compared with literal values or with the shot's own accessors. Later tests fetch real frames
 * through the shot cache table and compare pixels, stale counts or recorded preprocessor calls.
 * The raw-caching flag, the installed preprocessor hooks, the reader pool and the lens map cache
 * are shared by the whole process, so tests that change them put them back or flush them.
 * RawCacheScope has to be constructed after Built, because building the document scope sets that
 * flag too.
 */
#include "shots/fetchbuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>
#include <string>

#include "imageio/rdrpool.h"
#include "imaging/colormap.h"
#include "lens/lensfile.h"
#include "lens/lensparms.h"
#include "prep/preppipe.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/shotattr.h"
#include "shots/shotcache.h"
#include "shots/testkit.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// Sets the global raw-caching flag for the length of a block. The exchange stores the new value
// and fetches the old one in a single step, and the destructor writes the old one back, so a test
// that leaves early through an ASSERT still restores it.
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
  // Zero only until the constructor body runs; scope is declared first, so the document exists
  // before AddShot is called on it.
  int32_t shot = 0;
  Built() { shot = scope.AddShot(); }
  // The stage defaults to the early one, so tests that look at late-stage fields have to name a
  // stage or rely on raw caching being off.
  void Build(FetchRequest& r, int32_t frame, int32_t stage = EARLY_STAGE) {
    BuildFetchRequest(r, scope.doc, shot, frame, stage);
  }
};

TEST(BuildFetchRequest, SourceFrameByInterlaceMode) {
  struct Case {
    int32_t interlace, frame, source, fields;
  };
  // Modes 1 and 2 pack two fields into a source frame, so frames 10 and 11 both read source frame
  // 5; modes 0, 3 and 4 keep the number. Frame -1 must stay -1, whereas a plain C++ division by
  // two would truncate it to 0.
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
  // The expected request is a default one plus the frame. The fields copied from r below are those
  // that follow from the shot or its source rather than from an edit, so any other field that
  // differs from its default fails the comparison.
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
  // The combination of no raw caching with the late stage is left out because building it raises a
  // report, which LateStageWithoutRawCachingIsReported covers.
  const Case cases[] = {{0, EARLY_STAGE, true}, {0, BOTH_STAGES, true}, {1, EARLY_STAGE, false},
                        {1, LATE_STAGE, true},  {1, BOTH_STAGES, true}};
  Built b;
  // All keys sit on frame 0 and the requests are built for frame 0, so the keyed values come back
  // without interpolation and can be compared exactly.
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
    // The neutral values are not all zero: colour gain rests at 1 and the middle level at 0.5,
    // while hue, exposure and the low level rest at 0.
    EXPECT_EQ(r.hue, c.colour ? 30 : 0) << at;
    EXPECT_EQ(r.color, c.colour ? 1.5 : 1) << at;
    EXPECT_EQ(r.exposure, c.colour ? 0.25 : 0) << at;
    EXPECT_EQ(r.levels[0], c.colour ? 0.1 : 0) << at;
    EXPECT_EQ(r.levels[1], c.colour ? 0.4 : 0.5) << at;
    EXPECT_EQ(r.colorMap, nullptr) << at;
    EXPECT_EQ(r.curveMask, 0) << at;
  }
}

// A shot's colour map, a LUT file named by its path, is in its requests in
// every mode, batch runs and tests as the program; a missing file gives none.
TEST(BuildFetchRequest, ShotColourMapFromItsFile) {
  TempDir dir;
  const std::string lut = dir.File("half.cube");
  FILE* f = std::fopen(lut.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // A two-entry table whose last row halves green only, so an input of 1, 1, 1 must come out as 1,
  // 0.5, 1. An identity map or swapped channels would not give that.
  std::fputs("LUT_1D_SIZE 2\n0 0 0\n1 0.5 1\n", f);
  std::fclose(f);
  Built b;
  RawCacheScope raw(0);
  b.scope.Edit([&] { SetShotPreColorName(b.scope.doc, b.shot, lut.c_str()); });
  FetchRequest r;
  b.Build(r, 0);
  // An ASSERT rather than an EXPECT, since the map is dereferenced just below.
  ASSERT_NE(r.colorMap, nullptr);
  // White through the table's last entry.
  float px[3] = {1, 1, 1}, out[3];
  ApplyColorMapFloat(*r.colorMap, px, out, 1);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  EXPECT_FLOAT_EQ(out[2], 1.0f);
  b.scope.Edit([&] { SetShotPreColorName(b.scope.doc, b.shot, dir.File("none.cube").c_str()); });
  // A fresh request, so a null map here comes from the missing file and not from the state of the
  // earlier request.
  FetchRequest none;
  b.Build(none, 0);
  EXPECT_EQ(none.colorMap, nullptr);
}

TEST(BuildFetchRequest, LateStageWithoutRawCachingIsReported) {
  Built b;
  RawCacheScope raw(0);
  // Collects the report texts raised while it is in scope, so it has to exist before the build
  // that triggers one.
  CountingCrashHook crashes;
  b.scope.Edit([&] { KeyShotPreHue(b.scope.doc, b.shot, 0, 30); });
  FetchRequest r;
  b.Build(r, 0, LATE_STAGE);
  // Exactly one report is expected, and the ASSERT also guards the index into texts that follows.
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
  // Each edit but the first gives the shot something that depends on the source's shape, so a
  // changed aspect must make the two requests unequal. The plain shot is the control: its requests
  // must still compare equal, which lets cached frames stay usable.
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
    // A new document for each case keeps the edits from piling up.
    Built b;
    b.scope.Edit([&] { c.edit(b.scope.doc, b.shot); });
    FetchRequest before, after;
    b.Build(before, 4);
    // The aspect is the only thing changed between the two builds, from the new shot's 1.7778 to
    // 2.0, and both builds use frame 4, so a difference can come from nothing else.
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
  // The parameter count follows the lens type alone, while the geometry flag depends on the values
  // too: type 2 carries 8 parameters in both of its cases but needs geometry only once one is
  // keyed to 0.2. Type 9 needs it even with no parameter keyed, and the classic lens carries no
  // parameters at all.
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
  // Checked after the loop, so it covers the builds of all the cases: none of these lens types may
  // raise a report.
  EXPECT_TRUE(crashes.texts.empty());
}

// The shot's lens-file name brings the cached map into the late stage, with
// one reference per request; the classic terms are then neutral.
TEST(BuildFetchRequest, LensFileMapByName) {
  TempDir tmp;
  // Both files share these samples and differ in title and in the mm attribute, so the
  // lensCaliMode of 0 or 1 expected below comes from that attribute.
  const std::string samples =
      " <DATA>\n  <sample rin=\"0\" rout=\"0\"/>\n  <sample rin=\"1\" rout=\"0.95\"/>\n"
      "  <sample rin=\"2\" rout=\"1.7\"/>\n </DATA>\n";
  const std::string px = tmp.File("px.lni"), mm = tmp.File("mm.lni");
  {
    FILE* f = std::fopen(px.c_str(), "wb");
    std::fputs(("<Lens title=\"Px\">\n" + samples + "</Lens>\n").c_str(), f);
    std::fclose(f);
    f = std::fopen(mm.c_str(), "wb");
    std::fputs(("<Lens title=\"Mm\" mm=\"1\">\n" + samples + "</Lens>\n").c_str(), f);
    std::fclose(f);
  }
  struct Case {
    const char* what;
    std::string name;
    int32_t stage;
    bool map;
    int32_t mode;
  };
  // The early-stage case names the same readable file as the pixels case, so only its stage can
  // explain the missing map.
  const Case cases[] = {
      {"no name", "", BOTH_STAGES, false, 0},
      {"pixels", px, BOTH_STAGES, true, 0},
      {"millimetres", mm, BOTH_STAGES, true, 1},
      {"unreadable", tmp.File("absent.lni"), BOTH_STAGES, false, 0},
      {"early stage", px, EARLY_STAGE, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built b;
    // Raw caching is on so that the early and late stages are distinct requests; the map belongs
    // to the late one.
    RawCacheScope raw(1);
    b.scope.Edit([&] {
      SetShotPreLensName(b.scope.doc, b.shot, c.name.c_str());
      // The quartic term is keyed to a non-zero value on purpose: reading 0 further down then
      // shows that the map has replaced the classic term, not that the term was unset.
      KeyShotPreQuartic(b.scope.doc, b.shot, 0, 0.01);
    });
    FetchRequest r;
    b.Build(r, 0, c.stage);
    if (!c.map) {
      EXPECT_EQ(r.lensCali, nullptr);
      continue;
    }
    ASSERT_NE(r.lensCali, nullptr);
    EXPECT_STREQ(r.lensCali->path.Text(), c.name.c_str());
    EXPECT_EQ(r.lensCaliMode, c.mode);
    EXPECT_EQ(r.quartic, 0.0);
    EXPECT_EQ(r.needsGeometry, 1);
    CaliMap* m = r.lensCali;
    // Taken while r already holds its reference, so the later counts are measured against this
    // value and do not depend on how many references the cache itself keeps.
    const int32_t held = m->refCount.load();
    {
      FetchRequest again;
      b.Build(again, 0, c.stage);
      EXPECT_EQ(again.lensCali, m);  // the same cached map
      FetchRequest copy;
      CopyFetchRequest(copy, r);
      // One more reference for the second build and one for the copy: if held is 2, the count is 4
      // here and falls back to 2 when both requests leave the block.
      EXPECT_EQ(m->refCount.load(), held + 2);
      EXPECT_TRUE(FetchRequestEqual(copy, r));
    }
    EXPECT_EQ(m->refCount.load(), held);
    // Builds into a request that already holds the map. If the old reference were not given up,
    // the count would grow by one with each rebuild and the map could not be freed.
    b.Build(r, 0, c.stage);  // rebuilding keeps one reference
    EXPECT_EQ(m->refCount.load(), held);
  }
  TheLensCaliCache().ScanLensFiles({});  // drop the entries of this run
}

// A rebuild opens every shot afresh: new records, nothing of the old cache.
TEST(RebuildShotCaches, EveryShotGetsANewRecord) {
  TempDir tmp;
  const std::string a = MakeStill(tmp, "a.png", 16, 8, 8), b = MakeStill(tmp, "b.png", 12, 6, 16);
  if (a.empty() || b.empty()) GTEST_SKIP() << "ImageMagick is not available";
  ShotDocScope scope;
  const int32_t sa = scope.AddShot(a.c_str()), sb = scope.AddShot(b.c_str());
  // These references are held until after the pointer comparisons. They keep the old records
  // alive, so a new record cannot be allocated at an old one's address and look unchanged.
  ShotCacheRef oldA = scope.Table().At(sa), oldB = scope.Table().At(sb);
  ASSERT_TRUE(oldA && oldB);
  // Fetched before the rebuild and read after it, so the image has to outlive the record it came
  // from; the test owns this reference and releases it below.
  ImgBuffer* before = FetchShotFrameAt(scope.Table(), sb, 0);
  RebuildShotCaches(scope.doc);
  ShotCacheRef newA = scope.Table().At(sa), newB = scope.Table().At(sb);
  ASSERT_TRUE(newA && newB);
  EXPECT_NE(newA.get(), oldA.get());
  EXPECT_NE(newB.get(), oldB.get());
  // Still two: the rebuild replaces the records and does not add to them.
  EXPECT_EQ(scope.Table().Count(), 2);
  ImgBuffer* after = FetchShotFrameAt(scope.Table(), sb, 0);
  EXPECT_EQ(after->Wid(), 12);
  EXPECT_EQ(after->Hei(), 6);
  EXPECT_EQ(after->Is16Bit(), before->Is16Bit());
  before->Release();
  after->Release();
  oldA.reset(), oldB.reset();
  FlushReaderPool();
}

TEST(BuildFetchRequest, EccentricityIsSquaredWithItsSign) {
  Built b;
  // A negative value is what tells the rule apart: e * |e| gives -0.5 * 0.5 = -0.25, while a plain
  // square would give +0.25 and lose the direction.
  b.scope.Edit([&] { KeyShotPreEccentric(b.scope.doc, b.shot, 0, -0.5); });
  FetchRequest r;
  b.Build(r, 0);
  EXPECT_DOUBLE_EQ(r.eccentricity, -0.25);
}

TEST(BuildFetchRequest, UnknownLensTypeIsReportedAndNeedsGeometry) {
  CountingCrashHook crashes;
  Built b;
  // Written straight to the attribute instead of through SetShotPreLensType, which puts the
  // unknown number in front of the request builder itself.
  b.scope.Edit([&] { b.scope.doc.SetInt(13, A_SHOT, b.shot, SHOT_PRELENSTYPE); });
  FetchRequest r;
  b.Build(r, 0);
  EXPECT_EQ(r.needsGeometry, 1);
  bool seen = false;
  // Searches all the reports and asserts no count, so further reports from the same build do not
  // fail the test.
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
      // Keys of 0 at 0 and 100 at 100 form a straight ramp, so a record's rotation names the field
      // it was read at. The values are interpolated, hence the 1e-9 tolerance below.
      KeyShotGyroFixRot(b.scope.doc, b.shot, 0, 0);
      KeyShotGyroFixRot(b.scope.doc, b.shot, 100, 100);
    });
    FetchRequest r;
    b.Build(r, c.frame);
    // The records mean something only when this bit is set, so the case stops here if it is not.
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
  // Runs after the edit that renames the shot and before the first fetch, so that the fetches work
  // on the newly named source.
  t.ReloadAllShots();
  // Each image is released at once; the frames stay in the cache, which is what the counts below
  // rely on.
  for (int f = 0; f < 3; ++f) FetchShotFrameAt(t, b.shot, f)->Release();
  // With false the call only counts stale frames, with true it also drops them. The sequence shows
  // it: 0 before the edit, 3 after the blur is keyed, 3 again because counting removed nothing,
  // then 0 once they are dropped. A shot number that the document does not have gives 0.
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
// A function-local static, created on first use and shared by the recorder and the test. The
// recorder appends under PrepLock because preprocessing can run on a thread other than the test's.
std::vector<PrepCall>& PrepCalls() {
  static std::vector<PrepCall> calls;
  return calls;
}
std::mutex& PrepLock() {
  static std::mutex m;
  return m;
}
// Stands in for the real preprocessor and logs what each call was given. The hue tells the stages
// apart: under raw caching the early request has the neutral 0 and the late one the keyed 30.
class RecordingPrep final : public FramePrepHooks {
 public:
  ImgBuffer* Preprocess(const FetchRequest& r, int32_t flags, ImgBuffer* image, bool keep, int32_t) override {
    std::lock_guard<std::mutex> g(PrepLock());
    PrepCalls().push_back({r.hue, flags, keep});
    return image;  // nothing to do: the input itself
  }
};

// The early stage runs in the fetcher before caching, the late one per fetch
// under raw caching; the whole preprocessing runs on a given image.
TEST(PreprocessFrame, StagesRunWhereTheyBelong) {
  LimitScope limit(int64_t{1} << 30);
  struct Case {
    int raw;
    std::vector<double> hues;  // early, then late
    std::vector<bool> keeps;
  };
  // Without raw caching there is one call that carries the hue. With it there are two, the first
  // neutral with keep false, the second with hue 30 and keep true, as its input has to survive the
  // call.
  const Case cases[] = {{0, {30}, {false}}, {1, {0, 30}, {false, true}}};
  for (const Case& c : cases) {
    Built b;  // (its preference store sets the raw-caching state: override it after)
    RawCacheScope raw(c.raw);
    PrepCalls().clear();
    RecordingPrep recorder;
    // The previous hooks are kept and reinstalled before recorder goes out of scope; otherwise the
    // global would point at a destroyed object.
    FramePrepHooks* old = SetFramePrepHooks(&recorder);
    b.scope.Edit([&] {
      KeyShotPreHue(b.scope.doc, b.shot, 0, 30);
      b.scope.doc.SetString("empty_shot_64_32_2_10_24", A_SHOT, b.shot, SHOT_NAME);
    });
    b.scope.Table().ReloadAllShots();
    // Raised only around the fetch, so that the 1 seen in the recorded flags can be traced to this
    // variable.
    PrepUIActive = 1;
    ImgBuffer* img = FetchShotFrameAt(b.scope.Table(), b.shot, 4);
    PrepUIActive = 0;
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Wid(), 64);
    EXPECT_EQ(img->Frame(), 4);
    img->Release();
    SetFramePrepHooks(old);
    std::lock_guard<std::mutex> g(PrepLock());
    // The call count has to match before the loop indexes the recorded calls, and it also fails if
    // a stage runs twice.
    ASSERT_EQ(PrepCalls().size(), c.hues.size()) << c.raw;
    for (size_t i = 0; i < c.hues.size(); ++i) {
      EXPECT_EQ(PrepCalls()[i].hue, c.hues[i]) << c.raw << " " << i;
      EXPECT_EQ(PrepCalls()[i].keep, c.keeps[i]) << c.raw << " " << i;
    }
    EXPECT_EQ(PrepCalls()[0].flags, 1);  // the fetcher passes PrepUIActive
    FlushReaderPool();
  }
  // The whole preprocessing on a given image: the caller's reference stays.
  PrepCalls().clear();
  RecordingPrep recorder;
  FramePrepHooks* old = SetFramePrepHooks(&recorder);
  Built b;
  b.scope.Edit([&] { KeyShotPreHue(b.scope.doc, b.shot, 0, 12); });
  ImgBuffer* src = FrameImage(3);
  ImgBuffer* out = PreprocessShotImage(b.scope.doc, b.shot, 3, src);
  // The recorder hands back its input, so out and src are the same image, yet each carries a
  // reference of its own: after out is released, src must still be readable, and it is then
  // released separately.
  EXPECT_EQ(out, src);
  out->Release();
  EXPECT_EQ(ImageFrame(src), 3);
  src->Release();
  SetFramePrepHooks(old);
  // One call, not one per stage: the whole preprocessing is done in a single pass here.
  ASSERT_EQ(PrepCalls().size(), 1u);
  EXPECT_EQ(PrepCalls()[0].hue, 12);
  EXPECT_TRUE(PrepCalls()[0].keep);
}

// Preprocessing settings of a shot, each a case of the tables below.
struct PrepCase {
  const char* what;
  std::function<void(SceneDoc&, int32_t)> edit;
  // The frame to request, mostly chosen between two keys so that interpolated values are compared
  // and not just keyed ones; in the filter case, frame 5 lies between the keys at 0 and 10.
  int32_t frame;
};
// Built once and returned by reference; both the accessor test and the pixel test walk this table,
// so a case added here has to hold in both.
const std::vector<PrepCase>& PrepCases() {
  static const std::vector<PrepCase> cases = {
      {"new shot", [](SceneDoc&, int32_t) {}, 4},
      {"filters and grading between keys",
       [](SceneDoc& d, int32_t s) {
         KeyShotPreBlur(d, s, 0, 1.0);
         KeyShotPreBlur(d, s, 10, 3.0);
         KeyShotPreHiPass(d, s, 0, 2.0);
         KeyShotPreLumaBlur(d, s, 0, -2.0);  // negative filters read as off
         KeyShotPreChromaBlur(d, s, 0, 0.5);
         // Denoise is clamped as well: the accessor gives -1 and the request must hold 0.
         KeyShotPreDenoise(d, s, 0, -1.0);
         KeyShotPreHue(d, s, 0, 10);
         KeyShotPreHue(d, s, 10, 50);
         KeyShotPreColor(d, s, 0, 1.25);
         KeyShotPreExpose(d, s, 10, -0.5);
         SetShotPreInvert(d, s, 1);
         SetShotPreMirror(d, s, 1);
         SetShotPreChan(d, s, 2);
       },
       5},
      {"levels, region and padding",
       [](SceneDoc& d, int32_t s) {
         SetShotLevelsKey(d, s, 0, 0.1, 0.4, 0.9);
         SetShotLevelsKey(d, s, 8, 0.2, 0.5, 0.8);
         SetShotRoiKey(d, s, 0, 0.1, -0.2, 0.5, 0.6);
         const double pad[4] = {0.05, 0.1, 0.15, 0.2};
         SetShotPadding(d, s, pad);
         SetShotPreSub(d, s, 2);
       },
       3},
      {"classic lens",
       [](SceneDoc& d, int32_t s) {
         KeyShotPreDistort(d, s, 0, 0.05);
         KeyShotPreCubic(d, s, 0, -0.01);
         KeyShotPreQuartic(d, s, 6, 0.002);
         KeyShotPreScale(d, s, 0, 1.1);
         KeyShotPreVScale(d, s, 0, 0.95);
         KeyShotPreEccentric(d, s, 0, -0.5);
       },
       6},
      {"advanced lens",
       [](SceneDoc& d, int32_t s) {
         SetShotPreLensType(d, s, 3);
         KeyShotAdvParm(d, 0, s, 0, 0.1);
         KeyShotAdvParm(d, 0, s, 20, 0.3);
         KeyShotAdvParm(d, 2, s, 0, -0.05);
       },
       10},
      {"colour curves",
       [](SceneDoc& d, int32_t s) {
         // 0x5 sets bits 0 and 2, so curve channels 0 and 2 are enabled and the rest must come out
         // with no knots.
         d.SetInt(0x5, A_SHOT, s, SHOT_CURVEENA);
         const double range[4] = {0, 0, 1, 1.5};
         SetShotCurveParams(d, s, range);
         // Point 1 of channel 0 is inserted first and then keyed at 0 and 8, so frame 4 falls
         // between its two positions.
         InsertShotCurvePoint(d, s, 0, 1);
         SetShotCurvePoint(d, s, 0, 1, 0, 0.5, 0.25);
         SetShotCurvePoint(d, s, 0, 1, 8, 0.5, 0.75);
         SetShotCurvePoint(d, s, 2, 0, 0, 0.1, 0.2);
       },
       4},
      {"interlaced and stabilised",
       [](SceneDoc& d, int32_t s) {
         // Interlace mode 1 with frame 7 gives source frame 7 / 2 = 3, whose fields are 6 and 7;
         // the rotation ramp below then gives the two stabilisation records different values.
         d.SetInt(1, A_SHOT, s, SHOT_INTLC);
         KeyShotGyroFixRot(d, s, 0, 0);
         KeyShotGyroFixRot(d, s, 100, 100);
         KeyShotGyroFixScl(d, s, 0, 1.2);
         d.SetInt(0x21, A_SHOT, s, SHOT_GYRO_MODE);
       },
       7},
  };
  return cases;
}

// The request of a frame carries the plan of that frame: every setting as the
// shot's own accessors give it there.
TEST(BuildFetchRequest, CarriesThePlanTheAccessorsGive) {
  for (const PrepCase& c : PrepCases()) {
    Built b;
    b.scope.Edit([&] { c.edit(b.scope.doc, b.shot); });
    const SceneDoc& d = b.scope.doc;
    const int32_t s = b.shot, f = c.frame;
    // With raw caching off and both stages asked for, a single request holds the colour and the
    // geometry settings, so all of them can be checked on it.
    RawCacheScope raw(0);
    FetchRequest r;
    b.Build(r, f, BOTH_STAGES);
    // The accessors return negative filter strengths as keyed and the request clamps them, so the
    // expected value has to be clamped in the same way.
    auto nonNeg = [](double v) { return std::max(v, 0.0); };
    EXPECT_EQ(r.blur, nonNeg(GetShotPreBlur(d, s, f))) << c.what;
    EXPECT_EQ(r.hiPass, nonNeg(GetShotPreHiPass(d, s, f))) << c.what;
    EXPECT_EQ(r.lumaBlur, nonNeg(GetShotPreLumaBlur(d, s, f))) << c.what;
    EXPECT_EQ(r.chromaBlur, nonNeg(GetShotPreChromaBlur(d, s, f))) << c.what;
    EXPECT_EQ(r.denoise, nonNeg(GetShotPreDenoise(d, s, f))) << c.what;
    EXPECT_EQ(r.hue, GetShotPreHue(d, s, f)) << c.what;
    EXPECT_EQ(r.color, GetShotPreColor(d, s, f)) << c.what;
    EXPECT_EQ(r.exposure, GetShotPreExpose(d, s, f)) << c.what;
    EXPECT_EQ(r.invert, d.GetInt(A_SHOT, s, SHOT_PREINVERT)) << c.what;
    EXPECT_EQ(r.mirror, d.GetInt(A_SHOT, s, SHOT_PREMIRROR)) << c.what;
    EXPECT_EQ(r.channel, d.GetInt(A_SHOT, s, SHOT_PRECHAN)) << c.what;
    EXPECT_EQ(r.resample, d.GetInt(A_SHOT, s, SHOT_PRESUB)) << c.what;
    double lv[3], roi[4], pad[4];
    GetShotLevelsAt(d, s, f, &lv[0], &lv[1], &lv[2]);
    GetShotRoiAt(d, s, f, &roi[0], &roi[1], &roi[2], &roi[3]);
    GetShotPadding(d, s, pad);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.levels[i], lv[i]) << c.what << " levels " << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.roi[i], roi[i]) << c.what << " roi " << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.padding[i], pad[i]) << c.what << " padding " << i;
    const int32_t lens = GetShotPreLensType(d, s);
    EXPECT_EQ(r.lensType, lens) << c.what;
    EXPECT_EQ(r.scale, GetShotPreScale(d, s, f)) << c.what;
    // Type 1 is the classic lens: its named terms are compared and the parameter list must be
    // empty. For other types the list is compared instead, with its length checked first so that
    // the indexing stays in range.
    if (lens == 1) {
      EXPECT_EQ(r.distort, GetShotPreDistort(d, s, f)) << c.what;
      EXPECT_EQ(r.cubic, GetShotPreCubic(d, s, f)) << c.what;
      EXPECT_EQ(r.quartic, GetShotPreQuartic(d, s, f)) << c.what;
      EXPECT_EQ(r.vScale, GetShotPreVScale(d, s, f)) << c.what;
      const double e = GetShotPreEccentric(d, s, f);
      EXPECT_EQ(r.eccentricity, e * std::fabs(e)) << c.what;
      EXPECT_TRUE(r.lensParms.empty()) << c.what;
    } else {
      ASSERT_EQ(r.lensParms.size(), static_cast<size_t>(ShotLensParmCount(lens))) << c.what;
      for (size_t i = 0; i < r.lensParms.size(); ++i)
        EXPECT_EQ(r.lensParms[i], GetShotAdvParm(d, static_cast<int32_t>(i), s, f)) << c.what << " parm " << i;
    }
    EXPECT_EQ(r.vrMode, ShotVrMode(d, s)) << c.what;
    const int32_t mask = d.GetInt(A_SHOT, s, SHOT_CURVEENA);
    EXPECT_EQ(r.curveMask, mask) << c.what;
    if (mask) {
      double cp[4];
      GetShotCurveParams(d, s, cp);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(r.curveParms[i], cp[i]) << c.what;
      for (int ch = 0; ch < kCurveChannels; ++ch) {
        // Left empty for a disabled channel, which makes the comparisons below also check that the
        // request carries no knots for it.
        std::vector<double> xs, ys;
        if (mask & (1 << ch)) {
          std::vector<CurvePoint> pts;
          GetShotCurvePoints(d, s, ch, f, pts);
          ShotCurveKnots(d, s, ch, pts, xs, ys);
        }
        EXPECT_EQ(r.curveX[ch], xs) << c.what << " curve " << ch;
        EXPECT_EQ(r.curveY[ch], ys) << c.what << " curve " << ch;
      }
    }
    // Stabilisation: the records of the source frame's fields.
    const int32_t lace = d.GetInt(A_SHOT, s, SHOT_INTLC);
    EXPECT_EQ(r.frame, lace == 1 ? f / 2 : f) << c.what;
    if (r.stabFlags & 2) {
      // In mode 1 the records are looked up by field number, two per source frame: frame 7 reads
      // source frame 3, so stabA matches field 6 and stabB field 7. In the table's other cases the
      // source frame number is used directly.
      const int32_t fa = lace == 1 ? 2 * r.frame : r.frame;
      EXPECT_EQ(r.stabA.fixRotation, GetShotGyroFixRot(d, s, fa)) << c.what;
      EXPECT_EQ(r.stabA.fixScale, GetShotGyroFixScl(d, s, fa)) << c.what;
      EXPECT_EQ(r.stabA.fixFov, GetShotGyroFixFov(d, s, fa)) << c.what;
      if (lace == 1) EXPECT_EQ(r.stabB.fixRotation, GetShotGyroFixRot(d, s, fa + 1)) << c.what;
      EXPECT_EQ(r.stabBlend, 1) << c.what;
    }
    // The request's plan is the plan evaluated on its own.
    PrepPlan alone;
    EvaluatePrepPlan(alone, d, s, f, BOTH_STAGES);
    EXPECT_TRUE(PrepPlanEqual(r.Plan(), alone)) << c.what;
  }
}

// The pixels of a file as ImageMagick reads them: R, G, B samples, 8 bits or
// 16 (little-endian).
std::string PeerPixels(const TempDir& dir, const std::string& file, int depth) {
  const std::string out = dir.File(depth == 8 ? "peer8.rgb" : "peer16.rgb");
  const std::string cmd = "convert '" + file + "' -depth " + std::to_string(depth) + " -endian LSB 'rgb:" + out + "'";
  if (std::system(cmd.c_str()) != 0) return std::string();
  return ReadBytes(out);
}

// A fetched frame is the preprocessor's result on the source under every plan
// and either raw-caching state: the rows as ImageMagick reads the file, at the
// source depth the plan asks for, through the pipeline with the frame's
// request (both stages at once, or the early stage and then the late one). A
// new shot's frame is the source itself.
TEST(BuildFetchRequest, FetchedPixelsAreThePreprocessedSourcesUnderEveryPlan) {
  LimitScope limit(int64_t{1} << 30);
  TempDir dir;
  constexpr int kW = 12, kH = 6;
  // An 8-bit still read at 8 bits, a 16-bit one at 16.
  const std::string stills[2] = {MakeStill(dir, "plate8.png", kW, kH, 8), MakeStill(dir, "plate16.png", kW, kH, 16)};
  ASSERT_FALSE(stills[0].empty());
  ASSERT_FALSE(stills[1].empty());
  const std::string peer8 = PeerPixels(dir, stills[0], 8), peer16 = PeerPixels(dir, stills[1], 16);
  ASSERT_EQ(peer8.size(), size_t{3} * kW * kH);
  ASSERT_EQ(peer16.size(), size_t{6} * kW * kH);
  // The peer's pixels as an image of the depth.
  auto source = [&](int depth) {
    ImgBuffer* img = depth ? NewGeneric48(kW, kH) : NewGeneric24(kW, kH);
    for (int y = 0; y < kH; ++y) {
      uint8_t row8[3 * kW];
      // Four samples per pixel; the fourth is never written and stays at the zero set here.
      uint16_t row16[4 * kW] = {};
      for (int x = 0; x < kW; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          // Index of the sample in the peer's packed RGB data: y = 1, x = 2, ch = 1 gives (12 + 2)
          // * 3 + 1 = 43, which is byte 43 at 8 bits and bytes 86 and 87 at 16.
          const size_t i = (static_cast<size_t>(y) * kW + x) * 3 + ch;
          // The low byte comes first, so bytes 0x34, 0x12 make 0x1234. The casts to uint8_t matter
          // because char may be signed, and a byte of 0x80 or more would otherwise be widened with
          // its sign.
          row16[4 * x + ch] =
              static_cast<uint16_t>(static_cast<uint8_t>(peer16[2 * i]) | (static_cast<uint8_t>(peer16[2 * i + 1]) << 8));
          row8[3 * x + 2 - ch] = static_cast<uint8_t>(peer8[i]);  // blue, green, red
        }
      if (depth) img->PutRow16(0, y, kW, row16);
      else img->PutRow8(0, y, kW, row8);
    }
    return img;
  };
  // Flattens an image to 16-bit samples whatever its own depth, leaving out the fourth of each
  // pixel, so one comparison serves both depths.
  auto rows = [](ImgBuffer* img) {
    std::vector<uint16_t> all;
    std::vector<uint16_t> row(static_cast<size_t>(img->Wid()) * 4);
    for (int y = 0; y < img->Hei(); ++y) {
      img->GetRow16(0, y, img->Wid(), row.data());
      for (size_t i = 0; i < row.size(); ++i)
        if (i % 4 != 3) all.push_back(row[i]);
    }
    return all;
  };
  for (const PrepCase& c : PrepCases()) {
    for (int depth : {0, 1}) {
      for (int rawCaching : {0, 1}) {
        const std::string at = std::string(c.what) + " depth " + std::to_string(depth) + " raw " +
                               std::to_string(rawCaching);
        Built b;
        RawCacheScope raw(rawCaching);
        b.scope.Edit([&] {
          c.edit(b.scope.doc, b.shot);
          b.scope.doc.SetString(stills[depth].c_str(), A_SHOT, b.shot, SHOT_NAME);
          // The end frame of 20 keeps the frames that the table asks for, up to 10, inside the
          // shot.
          b.scope.doc.SetInt(20, A_SHOT, b.shot, SHOT_END);
          b.scope.doc.SetInt(depth, A_SHOT, b.shot, SHOT_16BITSRC);
        });
        b.scope.Table().ReloadAllShots();
        ImgBuffer* img = FetchShotFrameAt(b.scope.Table(), b.shot, c.frame);
        ASSERT_NE(img, nullptr) << at;
        ImgBuffer* want = source(depth);
        if (rawCaching) {
          // The two stages are run by hand in the order the fetch uses, the late one on the early
          // one's result. The raw-caching state is passed to the builder explicitly, matching the
          // flag that the fetch itself reads.
          FetchRequest early, late;
          BuildFetchRequest(early, b.scope.doc, b.shot, c.frame, EARLY_STAGE, true);
          BuildFetchRequest(late, b.scope.doc, b.shot, c.frame, LATE_STAGE, true);
          PrepJob e(early), l(late);
          // With keep at 0 the call takes over the reference passed in and returns the one to go
          // on with. Assigning the result back to want therefore leaves a single reference,
          // released once below.
          want = PreprocessFrame(e, 0, want, 0, 0);
          want = PreprocessFrame(l, 0, want, 0, 0);
        } else {
          FetchRequest both;
          BuildFetchRequest(both, b.scope.doc, b.shot, c.frame, BOTH_STAGES, false);
          PrepJob j(both);
          want = PreprocessFrame(j, 0, want, 0, 0);
        }
        // Sizes are checked first because the flattened rows say nothing of the shape: a 12 by 6
        // and a 6 by 12 image give vectors of equal length.
        ASSERT_EQ(img->Wid(), want->Wid()) << at;
        ASSERT_EQ(img->Hei(), want->Hei()) << at;
        EXPECT_EQ(img->Is16Bit(), want->Is16Bit()) << at;
        EXPECT_TRUE(rows(img) == rows(want)) << at;
        if (std::string(c.what) == "new shot") {  // nothing to do: the source's pixels
          ImgBuffer* plain = source(depth);
          EXPECT_TRUE(rows(img) == rows(plain)) << at;
          plain->Release();
        }
        want->Release();
        img->Release();
        // Flushed after each combination, so that a reader opened for this shot is not carried
        // over into the next one.
        FlushReaderPool();
      }
    }
  }
}

}  // namespace
