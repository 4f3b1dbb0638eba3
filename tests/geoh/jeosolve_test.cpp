// The frame solve of a hierarchy group on a generated shot whose texture
// moves by a known shift: a rigid plane facing the camera follows it, and
// the solve's cases (no reference frame, a skipped frame, key frames every
// N frames, careful passes, the pool size, undo) and the entry points' (the
// direction test, roots tracked once, a locked parent stopping playback).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "geoh/jeosolve.h"
#include "imageio/rdrpool.h"
#include "imaging/image.h"
#include "mesh/meshaxs.h"
#include "roto/rotoaxs.h"
#include "mesh/meshhooks.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/fetcher.h"
#include "shots/shotcache.h"
#include "shots/skipframes.h"
#include "support/geohshot.h"
#include "support/seqgen.h"
#include "support/trkscene.h"
#include "tracking/runtrk.h"
#include "tracking/trkrec.h"

namespace {

using geohshot::kDepth;
using geohshot::PlaneShot;

SeqParams Shift(int32_t frames) {
  SeqParams p;
  p.width = 160, p.height = 120, p.frames = frames, p.dtx = 1.5, p.dty = -0.75;
  return p;
}

// A twentieth of a pixel at the plane's depth.
double Tol(const PlaneShot& s) { return 0.05 / (s.sp.width / 2.0) * kDepth / s.projX; }

TEST(JeoSolve, RigidPlaneFollowsTheShift) {
  PlaneShot s(Shift(5));
  for (int32_t f = 1; f < 5; ++f) {
    ASSERT_EQ(s.Track(f), 1) << f;
    std::printf("frame %d: x %.3g px, y %.3g px off, error %.4g\n", f, (s.At(f).x - s.TrueX(f)) / Tol(s) * 0.05,
                (s.At(f).y - s.TrueY(f)) / Tol(s) * 0.05, s.Error(f));
    const Vector p = s.At(f);
    EXPECT_NEAR(p.x, s.TrueX(f), Tol(s)) << f;
    EXPECT_NEAR(p.y, s.TrueY(f), Tol(s)) << f;
    EXPECT_NEAR(p.z, 0.0, 1e-12) << "z is locked";
    EXPECT_GE(s.Error(f), 0.0f);
    EXPECT_LT(s.Error(f), 1.0f);
  }
}


TEST(JeoSolve, NoReferenceFrameFailsAndWritesTheChannels) {
  PlaneShot s(Shift(3));
  s.scene.Fill([&] {
    SetGeoHKeyFrame(s.scene.doc, s.obj, 0, false);
    SetGeoHKeyFrame(s.scene.doc, s.obj, 2, true);
  });
  EXPECT_EQ(s.Track(0), 0) << "the first frame tracked forwards has nothing behind it";
  EXPECT_EQ(s.Error(0), 1.0f);
  EXPECT_EQ(s.Track(1, 1), 1) << "backwards, frame 2 is behind and is the key frame";
}

TEST(JeoSolve, SkippedFrameBehindIsPassedOver) {
  PlaneShot s(Shift(4));
  ASSERT_EQ(s.Track(1), 1);
  // Frame 2 skipped: frame 3 is compared from frame 1's pose.
  s.scene.Fill([&] { SetSkipFrame(s.scene.doc, s.scene.shot, 2, true); });
  ASSERT_EQ(s.Track(3), 1);
  EXPECT_NEAR(s.At(3).x, s.TrueX(3), Tol(s));
  EXPECT_NEAR(s.At(3).y, s.TrueY(3), Tol(s));
}

TEST(JeoSolve, KeysEveryTenFrames) {
  PlaneShot s(Shift(13));
  s.scene.Fill([&] { SetGeoHKeyEvery(s.scene.doc, s.obj, 10); });
  for (int32_t f = 1; f <= 10; ++f) ASSERT_EQ(s.Track(f), 1) << f;
  EXPECT_LT(FindGeoHKeyFrame(s.scene.doc, s.obj, 10), 0) << "the last key 10 frames behind: no key";
  ASSERT_EQ(s.Track(11), 1);
  EXPECT_GE(FindGeoHKeyFrame(s.scene.doc, s.obj, 11), 0) << "11 frames behind: a key frame";
  EXPECT_GE(FindGeoHChannelKey(s.scene.doc, s.obj, 0, 11), 0);
  EXPECT_GE(FindGeoHChannelKey(s.scene.doc, s.obj, 1, 11), 0);
  EXPECT_LT(FindGeoHChannelKey(s.scene.doc, s.obj, 3, 11), 0) << "a locked channel is not keyed";
  EXPECT_NEAR(GetGeoHChannel(s.scene.doc, s.obj, 0, 11), s.TrueX(11), 3 * Tol(s));
  // Frame 12 now compares with the key frame 11 and is not keyed.
  ASSERT_EQ(s.Track(12), 1);
  EXPECT_LT(FindGeoHKeyFrame(s.scene.doc, s.obj, 12), 0);
  EXPECT_NEAR(s.At(12).x, s.TrueX(12), 3 * Tol(s));
}

TEST(JeoSolve, CarefulPasses) {
  struct Case {
    int32_t careful;
    double filter;
    const char* what;
  } cases[] = {{1, 2.0, "blurred pass, then sharp"},
               {2, 2.0, "blurred pass only"},
               {7, 2.0, "other values act as 1"},
               {1, -3.0, "a negative filter skips the pre-filter"},
               {1, 0.1, "a filter under a pixel skips it"},
               {1, std::nan(""), "so does one that is not a number"}};
  for (const Case& c : cases) {
    PlaneShot s(Shift(3));
    s.scene.Fill([&] {
      s.scene.doc.SetInt(c.careful, A_OBJECT, s.obj, OBJ_GEOHCAREFUL);
      s.scene.doc.SetDouble(c.filter, A_OBJECT, s.obj, OBJ_GEOHCAREFILTER);
    });
    for (int32_t f = 1; f < 3; ++f) {
      ASSERT_EQ(s.Track(f), 1) << c.what;
      EXPECT_NEAR(s.At(f).x, s.TrueX(f), 2 * Tol(s)) << c.what << " " << f;
      EXPECT_NEAR(s.At(f).y, s.TrueY(f), 2 * Tol(s)) << c.what << " " << f;
    }
  }
}

TEST(JeoSolve, NegativeOverscanIsTakenAsNone) {
  Vector none;
  float noneError = 0;
  for (double over : {0.0, -5.0}) {
    PlaneShot s(Shift(2));
    s.scene.Fill([&] { s.scene.doc.SetDouble(over, A_OBJECT, s.obj, OBJ_GEOHOVERSCAN); });
    s.Track(1);  // probes may leave the tight region during the search: the pose is still written
    EXPECT_NEAR(s.At(1).x, s.TrueX(1), Tol(s)) << over;
    EXPECT_GT(s.Error(1), 0.0f) << "evidence was compared";
    if (over == 0.0) {
      none = s.At(1), noneError = s.Error(1);
    } else {
      EXPECT_EQ(s.At(1).x, none.x);
      EXPECT_EQ(s.At(1).y, none.y);
      EXPECT_EQ(s.Error(1), noneError);
    }
  }
}

TEST(JeoSolve, AnyNumberOfWorkersGivesTheSamePoses) {
  std::vector<Vector> first;
  for (int workers : {0, 1, 4, 16}) {
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers > 0) pool = std::make_unique<ParallelTaskPool>(workers);
    ParallelTaskPool* prev = SetGeoHTrackPool(pool.get());
    PlaneShot s(Shift(3));
    std::vector<Vector> got;
    for (int32_t f = 1; f < 3; ++f) {
      EXPECT_EQ(s.Track(f), 1);
      got.push_back(s.At(f));
    }
    SetGeoHTrackPool(prev);
    if (first.empty()) first = got;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, first[i].x) << workers;
      EXPECT_EQ(got[i].y, first[i].y) << workers;
    }
  }
}

TEST(JeoSolve, OneTrackedFrameUndoesToTheSameBytes) {
  PlaneShot s(Shift(3));
  ASSERT_EQ(s.Track(1), 1);
  const std::string before = s.scene.Bytes();
  s.scene.doc.BeginUndo();
  EXPECT_EQ(GeoHTrackFrame(s.scene.doc, s.obj, 2, -99, true), 1);
  s.scene.doc.AcceptUndo("Track");
  EXPECT_NE(s.scene.Bytes(), before);
  s.scene.doc.UndoStep();
  EXPECT_EQ(s.scene.Bytes(), before);
}

TEST(JeoSolve, ProbesUnderGarbageSplinesCountForNothing) {
  struct Case {
    const char* what;
    std::function<void(SceneDoc&, int32_t sp, int32_t cam)> set;
    bool masks;
  } cases[] = {
      {"no spline", nullptr, false},
      {"a full-frame spline from the current frame", [](SceneDoc&, int32_t, int32_t) {}, true},
      {"ignored", [](SceneDoc& d, int32_t sp, int32_t) { d.SetInt(1, A_SPLINE, sp, SPLINE_IGNORE); }, false},
      {"attached to an object", [](SceneDoc& d, int32_t sp, int32_t cam) { d.SetInt(cam, A_SPLINE, sp, SPLINE_OBJ); },
       false},
  };
  for (const Case& c : cases) {
    PlaneShot s(Shift(2));
    if (c.set) {
      s.scene.Fill([&] {
        RotoAxs roto(s.scene.doc);
        const int32_t sp = roto.NewSpline(s.scene.shot, kSplineFullFrame, Point(), Point());
        // Off at the reference frame, so the probes are chosen; on at frame 1.
        roto.SetSplineEnable(sp, 0, false);
        roto.SetSplineEnable(sp, 1, true);
        c.set(s.scene.doc, sp, s.scene.camera);
      });
    }
    ASSERT_EQ(s.Track(1), 1) << c.what;
    if (c.masks) {
      EXPECT_EQ(s.At(1).x, 0.0) << "no evidence: the reference pose stays";
      EXPECT_EQ(s.At(1).y, 0.0);
      EXPECT_EQ(s.Error(1), 0.0f);
    } else {
      EXPECT_NEAR(s.At(1).x, s.TrueX(1), Tol(s)) << c.what;
      EXPECT_NEAR(s.At(1).y, s.TrueY(1), Tol(s)) << c.what;
    }
  }
}

TEST(JeoSolve, AnUnsolvedTrackerTakesItsSeed) {
  PlaneShot s(Shift(2));
  // A tracker keyed at frame 0 but never solved: after the frame
  // its seed is its solved position.
  const int32_t t = s.scene.AddTracker(s.obj);
  const Vector seed(0.25, -0.5, -7);
  s.scene.Fill([&] {
    s.scene.doc.SetValue(DT_VEC, &seed, sizeof seed, A_TRACKER, t, TRACKER_SEED);
    s.scene.doc.SetInt(0, A_TRACKER, t, TRACKER_ISSOLVED);
    s.scene.doc.SetInt(7, A_TRACKER, t, TRACKER_AXLOCK);
    TrkAxs& axs = s.scene.axs();
    axs.SetTrkType(t, 0);
    axs.SetTrkEnabled(t, 0, true);
    axs.SetTrkSizeUV(t, 0, Point(14.0 / s.sp.width, 14.0 / s.sp.height));
    axs.SetTrkSearch(t, 0, Point(20.0 / s.sp.width, 20.0 / s.sp.height));
    axs.SetTrkKey(t, 0, Point(0.0, 0.0), true);
    TrackTrkFrame(axs, t, 0, nullptr, nullptr);  // the key frame's pattern; frame 1 is tracked on the spot
  });
  std::unique_ptr<GeoHNode> root;
  GeoHNode* n = BuildGeoHierarchy(s.scene.doc, s.obj, root);
  ASSERT_TRUE(n);
  ASSERT_EQ(n->trackers.size(), 1u);
  int r = 0;
  s.scene.Fill([&] {
    JeoSolver j(n, 1, 1, true);
    r = j.Solve();
  });
  EXPECT_EQ(r, 1);
  ASSERT_EQ(n->trackers.size(), 1u) << "the keyed tracker gives a sample";
  Vector solved;
  s.scene.doc.GetValue(DT_VEC, &solved, sizeof solved, A_TRACKER, t, TRACKER_SOLVE);
  EXPECT_EQ(solved.x, seed.x);
  EXPECT_EQ(solved.y, seed.y);
  EXPECT_EQ(solved.z, seed.z);
  EXPECT_EQ(s.scene.doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED), 1);
}

TEST(GeoHTrackAll, DirectionRootsAndLockedParents) {
  PlaneShot s(Shift(3));
  SceneDoc& d = s.scene.doc;
  const int32_t other = s.AddRoot();
  auto errorAt = [&](int32_t o, int32_t f) {
    float e = -1;
    if (d.GetSafeType(A_OBJECT, o, OBJ_GEOHERR) == DT_LIS && f < d.GetCount(A_OBJECT, o, OBJ_GEOHERR))
      d.GetValue(DT_FLOAT, &e, 4, A_OBJECT, o, OBJ_GEOHERR, f);
    return e;
  };
  s.scene.Fill([&] { GeoHTrackAll(d, 1, 1); });
  EXPECT_EQ(errorAt(s.obj, 1), -1.0f) << "backwards while the scene tracks forwards: nothing";
  EXPECT_EQ(errorAt(other, 1), -1.0f);
  s.scene.Fill([&] { GeoHTrackAll(d, 1, 0); });
  EXPECT_GE(errorAt(s.obj, 1), 0.0f) << "both roots tracked";
  EXPECT_GE(errorAt(other, 1), 0.0f);

  // A child of a locked parent: on its own it is tracked; affecting the
  // parent, its group is not and playback stops.
  const int32_t kid = s.AddRoot(other);
  s.scene.Fill([&] {
    SetGeoHAffectsParent(d, kid, 0, false);
    d.SetInt(1, A_OBJECT, other, OBJ_GEOHLOCK);
  });
  int32_t failed = -1;
  s.scene.Fill([&] { failed = GeoHTrackAll(d, 2, -99); });
  EXPECT_GE(errorAt(kid, 2), 0.0f) << "tracked as its own group";
  EXPECT_EQ(failed, 0) << "nothing failed";
  s.scene.Fill([&] {
    d.SetInt(0, A_OBJECT, other, OBJ_GEOHLOCK);
    SetGeoHAffectsParent(d, kid, 0, true);
    d.SetInt(1, A_OBJECT, other, OBJ_GEOHLOCK);
  });
  s.scene.Fill([&] { failed = GeoHTrackAll(d, 1, -99); });
  EXPECT_EQ(failed, 1) << "a group holding a locked joint fails (which stops playback)";
}

// Parent links that loop (a damaged scene file): the climb stops at an
// object met before, so tracking ends, and each object of the loop is
// reached through its parent, so none is tracked.
TEST(GeoHTrackAll, ParentLoopsEnd) {
  PlaneShot s(Shift(2));
  SceneDoc& d = s.scene.doc;
  const int32_t a = s.AddRoot(), b = s.AddRoot(a);
  s.scene.Fill([&] {
    d.SetLongId(d.GetLongId(A_OBJECT, b, OBJ_RUID), A_OBJECT, a, OBJ_PARENTRUID);
    GeoHTrackAll(d, 1, -99);
  });
  for (int32_t o : {a, b})
    EXPECT_FALSE(d.GetSafeType(A_OBJECT, o, OBJ_GEOHERR) == DT_LIS && d.GetCount(A_OBJECT, o, OBJ_GEOHERR) > 1);
  EXPECT_EQ(s.Track(1), 1) << "the loop-free root is still tracked";
}

// A joint driving the right half of its parent's mesh, keyed at frame 2
// while the parent's key stays at 0: at frame 3 the joint's patterns come
// from the previous frame (the reference frame's render is reused) and the
// parent's from frame 0 through a render of its own; both follow the shift,
// the joint staying where it is on its parent.
TEST(JeoSolve, TwoJointsWithTwoKeyFrames) {
  PlaneShot s(Shift(4));
  SceneDoc& d = s.scene.doc;
  int32_t kid = -1;
  s.scene.Fill([&] {
    kid = CreateGeoHObj(d, s.scene.shot, 0, s.obj, -1, false);
    for (int32_t c = 0; c < 6; ++c) SetGeoHChannelLocked(d, kid, c, 0, c >= 2);
    SetGeoHAffectsParent(d, kid, 0, true);
    for (int32_t path = 0; path < 2; ++path)  // seed and solved: on its parent at frame 0
      SetObjTransform(d, kid, path, KeyedTransform{GetGeoHPivot(d, kid), SAMPLE_KEY, 0}, 0);
    const int32_t m = GetGeoHMesh(d, s.obj);
    std::vector<uint8_t> right(36, 0);
    std::vector<float> ones(36, 1.0f);
    for (int32_t v = 0; v < 36; ++v) right[static_cast<size_t>(v)] = v % 6 >= 3;
    InitGeoHWeights(d, kid, m, right.data(), ones.data());
  });
  ASSERT_TRUE(GeoHAffectsParent(d, kid, 1));
  for (int32_t f = 1; f <= 2; ++f) ASSERT_EQ(s.Track(f), 1) << f;
  const Vector offset = GetGeoHPivot(d, kid).Origin();
  s.scene.Fill([&] { SetGeoHKeyFrame(d, kid, 2, true); });
  std::unique_ptr<GeoHNode> root;
  GeoHNode* n = BuildGeoHierarchy(d, s.obj, root);
  ASSERT_TRUE(n);
  int r = 0;
  s.scene.Fill([&] {
    JeoSolver j(n, 3, 1, true);
    EXPECT_EQ(j.PrevKeyFrame(s.obj), 0);
    EXPECT_EQ(j.PrevKeyFrame(kid), 2);
    r = j.Solve();
    ASSERT_EQ(j.nodes.size(), 2u) << "one group";
    EXPECT_GT(j.nodes[0]->probeCount, 0);
    EXPECT_GT(j.nodes[1]->probeCount, 0);
  });
  EXPECT_EQ(r, 1);
  EXPECT_NEAR(s.At(3).x, s.TrueX(3), 2 * Tol(s));
  EXPECT_NEAR(s.At(3).y, s.TrueY(3), 2 * Tol(s));
  const Vector k = s.scene.Pose(kid, 3).Row(3) - offset;
  EXPECT_NEAR(k.x, s.TrueX(3), 4 * Tol(s)) << "the joint has half the probes";
  EXPECT_NEAR(k.y, s.TrueY(3), 4 * Tol(s));
}

// A frame whose alpha is all 0 or all 255: with the shot's polarity 1 the
// probes on alpha below 128 count for nothing, with polarity 2 those on 128
// or more; polarity 0 ignores the alpha.
TEST(JeoSolve, ProbesOffTheAlphaCountForNothing) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is missing";
  struct Case {
    int32_t alpha, polarity;
    bool masked;
  } cases[] = {{0, 0, false}, {0, 1, true}, {0, 2, false}, {255, 1, false}, {255, 2, true}};
  for (const Case& c : cases) {
    PlaneShot s(Shift(2));
    const std::string f1 = s.scene.dir.File("seq0001.tif");
    const std::string percent = std::to_string(c.alpha * 100 / 255) + "%";
    ASSERT_EQ(std::system(("convert '" + f1 + "' -alpha set -channel A -evaluate set " + percent + " +channel '" + f1 +
                           "'").c_str()),
              0);
    s.scene.Fill([&] {
      s.scene.doc.SetInt(1, A_SHOT, s.scene.shot, SHOT_KEEPALPHA);
      s.scene.doc.SetInt(c.polarity, A_SHOT, s.scene.shot, SHOT_SETTING116);
    });
    // Frames read through the shot's row, which keeps the alpha.
    FetcherSettings fs;
    fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
    s.scene.doc.shot_caches = std::make_unique<ShotCacheTable>(&s.scene.doc, fs);
    DocShotCacheTable(s.scene.doc)
        .ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(s.scene.dir.File("seq0000.tif"), s.sp.frames)});
    {
      ImgBuffer* img = FetchShotFrameAt(DocShotCacheTable(s.scene.doc), s.scene.shot, 1);
      ASSERT_TRUE(img);
      EXPECT_EQ(img->MaskState(), 1) << "the frame keeps its alpha";
      img->Release();
    }
    ASSERT_EQ(s.Track(1), 1);
    const std::string what = "alpha " + std::to_string(c.alpha) + " polarity " + std::to_string(c.polarity);
    if (c.masked) {
      EXPECT_EQ(s.At(1).x, 0.0) << what << ": no evidence, the reference pose stays";
      EXPECT_EQ(s.Error(1), 0.0f) << what;
    } else {
      EXPECT_NEAR(s.At(1).x, s.TrueX(1), Tol(s)) << what;
      EXPECT_NEAR(s.At(1).y, s.TrueY(1), Tol(s)) << what;
    }
  }
}

}  // namespace
