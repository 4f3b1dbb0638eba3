#include "scripting/stellarscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "features/blip.h"
#include "lens/qylensmodel.h"
#include "scene/delete.h"
#include "scenedb/node.h"
#include "support/trkscene.h"

namespace {

constexpr double kDeg = 0.017453292519943295;

// A camera turning about its vertical axis by `step` per frame through a known lens.
struct PanCam {
  QyLensSolver cam;
  double step;
  PanCam(double aspect, double stepDeg) : step(stepDeg * kDeg) {
    cam.aspect = aspect;
    cam.invAspect = 1 / aspect;
    cam.lensfov = 60 * kDeg;
    cam.quadratic = -0.05;
    EXPECT_TRUE(cam.SetLensType(1, QY_RADIAL));
  }
  bool Project(const double w[3], int32_t f, double uv[2]) {
    const double a = step * f, c = std::cos(a), s = std::sin(a);
    const double d[3] = {c * w[0] - s * w[2], w[1], s * w[0] + c * w[2]};
    return cam.RayToImage(d, uv);
  }
};

const double kWorld[][3] = {{0.1, 0.05, -1},  {-0.2, 0.1, -1},  {0.05, -0.2, -1}, {0.2, 0.2, -1},
                            {-0.1, -0.1, -1}, {0.25, -0.05, -1}, {-0.3, 0.2, -1}, {0.0, 0.15, -1}};

void Track(TrkScene& s, int32_t t, PanCam& pc, const double w[3], int32_t first, int32_t last) {
  s.Fill([&] {
    for (int32_t f = first; f <= last; ++f) {
      double uv[2];
      ASSERT_TRUE(pc.Project(w, f, uv));
      s.axs().SetTrkEnabled(t, f, true);
      s.axs().SetTrkFrame(t, f, 15, Point(uv[0], uv[1]), 0.0, false);
    }
  });
}

void PutBlips(TrkScene& s, int32_t f, const std::vector<std::pair<double, double>>& uv) {
  s.Fill([&] {
    ListHdr* l = NewBlipList(static_cast<int32_t>(uv.size()));
    for (size_t i = 0; i < uv.size(); ++i) {
      Blip b;
      b.u = static_cast<float>(uv[i].first);
      b.v = static_cast<float>(uv[i].second);
      b.type = BLIP_WHITE;
      static_cast<Blip*>(l->Data())[i] = b;
    }
    if (s.doc.GetSafeType(A_BLIP, s.shot) != DT_NOD) s.doc.MakeNode(A_BLIP, s.shot);
    s.doc.PutNode(l, A_BLIP, s.shot, f);
  });
}

}  // namespace

// Tracks come from the scene; the chained rotations become solved path keys
// and the mean directions far solved trackers, found again after a deletion.
TEST(SceneStellar, WritesPathAndFarTrackersByIdentity) {
  TrkScene s(12);
  PanCam pc(s.Aspect(), 1.0);
  const int32_t doomed = s.AddTracker();  // deleted once the solver has read the scene
  std::vector<int32_t> rows;
  for (const auto& w : kWorld) {
    rows.push_back(s.AddTracker());
    Track(s, rows.back(), pc, w, 0, 11);
  }
  Track(s, doomed, pc, kWorld[0], 0, 11);
  s.Fill([&] { s.doc.SetDouble(20.0, A_OBJECT, s.camera, OBJ_WLDSZ); });
  SceneStellar st(s.doc, s.camera);
  EXPECT_EQ(st.frameCount, 12);
  EXPECT_EQ(st.trackerCount, 9);
  st.lensfov = 60 * kDeg;
  st.quadratic = -0.05;
  ASSERT_TRUE(st.SetLensType(1, QY_RADIAL));
  st.maxalternate = 0;
  st.Setup();
  ASSERT_EQ(st.hops.size(), 1u);
  EXPECT_LT(st.ErrorRms(), 1e-2);  // positions are stored in single precision

  s.Fill([&] { DeleteTrackers(s.doc, &doomed, 1); });
  s.Fill([&] {
    st.ChainPath();
    st.WritePath();
    st.SaveDirections();
    st.WriteTrackers();
  });
  Transform t;
  ASSERT_NE(GetObjSolvedTransform(s.doc, s.camera, 11, t), 0);
  const Transform want = st.orientation[11] * st.sceneTurn;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t.m[i][k], want.m[i][k], 1e-9);
  // The solved rotation is the pan's 11 degrees.
  EXPECT_NEAR(std::acos((st.orientation[11].m[0][0] + st.orientation[11].m[1][1] + st.orientation[11].m[2][2] - 1) / 2),
              11 * kDeg, 1e-4);
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t row = rows[i] - 1;  // one row up after the deletion
    SCOPED_TRACE(i);
    EXPECT_EQ(s.doc.GetInt(A_TRACKER, row, TRACKER_ISSOLVED), 1);
    EXPECT_EQ(s.doc.GetInt(A_TRACKER, row, TRACKER_GOTFAR), 1);
    EXPECT_EQ(s.doc.GetInt(A_TRACKER, row, TRACKER_WANTFAR), 1);
    Vector p;
    s.doc.GetValue(DT_VEC, &p, sizeof p, A_TRACKER, row, TRACKER_SOLVE);
    // Half the world size along the direction, turned into the scene's axes.
    const double len = std::sqrt(kWorld[i][0] * kWorld[i][0] + kWorld[i][1] * kWorld[i][1] + 1);
    EXPECT_NEAR(p.x, 10 * kWorld[i][0] / len, 1e-3);
    EXPECT_NEAR(p.y, 10 / len, 1e-3);
    EXPECT_NEAR(p.z, 10 * kWorld[i][1] / len, 1e-3);
  }
}

// Across the seam: the loop frame from the blips, links written on the rows
// the trackers have after a deletion, and the script value's dispatch.
TEST(SceneStellar, LinksTheSeamAndAnswersScripts) {
  TrkScene s(20);
  PanCam pc(s.Aspect(), 0.0);
  const int32_t doomed = s.AddTracker();
  std::vector<int32_t> start, end;
  std::vector<std::pair<double, double>> blips;
  for (const auto& w : kWorld) {
    start.push_back(s.AddTracker());
    Track(s, start.back(), pc, w, 0, 3);
    end.push_back(s.AddTracker());
    Track(s, end.back(), pc, w, 15, 19);
    double uv[2];
    pc.Project(w, 0, uv);
    blips.emplace_back(uv[0], uv[1]);
  }
  PutBlips(s, 0, blips);
  PutBlips(s, 17, blips);
  PutBlips(s, 12, {{0.5, 0.5}});

  KdvInterp interp;
  interp.SetQuiet(true);
  KdvHold value = NewStellarThing(&interp, s.doc, s.camera, 1);
  ASSERT_TRUE(value);
  EXPECT_STREQ(value.TypeName(), "ZvxStellar");
  auto* thing = static_cast<ZvxStellarThing*>(value.Get());
  Stellar* st = thing->StellarSolver();
  EXPECT_EQ(st->refCount, 1);
  {
    KdvHold copy = thing->Clone();
    EXPECT_EQ(st->refCount, 2);
    EXPECT_EQ(static_cast<ZvxStellarThing*>(copy.Get())->Compare(*thing), 0);
  }
  EXPECT_EQ(st->refCount, 1);
  const KdvHold one = NewDoubleThing(&interp, 1, 1), big = NewDoubleThing(&interp, 99, 1);
  EXPECT_EQ(thing->SetAttr("goes360", one.Get()), 1);
  EXPECT_EQ(KdvHold(thing->GetAttr("goes360", 1))->ToDouble(), 1);
  KdvRef* outside[2] = {big.Get(), one.Get()};
  EXPECT_EQ(thing->Call("Match", outside, 2, 1)->ToDouble(), 0);  // offset 99 is outside the shot
  EXPECT_EQ(thing->Call("FindLoop", nullptr, 0, 1)->ToDouble(), 17);

  s.Fill([&] { DeleteTrackers(s.doc, &doomed, 1); });
  KdvHold text;
  s.Fill([&] { text = thing->Call("Setup", nullptr, 0, 1); });
  ASSERT_TRUE(text);
  Str msg;
  ASSERT_TRUE(KdvStringOf(text.Get(), msg));
  EXPECT_STREQ(msg.Text(), "");
  EXPECT_EQ(st->targetframe, 17);
  for (size_t i = 0; i < start.size(); ++i) {
    EXPECT_EQ(s.doc.GetInt(A_TRACKER, end[i] - 1, TRACKER_LINK), start[i] - 1) << i;
    EXPECT_EQ(s.doc.GetInt(A_TRACKER, start[i] - 1, TRACKER_LINK), -1) << i;
  }
  EXPECT_EQ(interp.ErrorCount(), 0);

  // A later solver reads the links back as partners and guesses the loop frame.
  SceneStellar again(s.doc, s.camera);
  EXPECT_EQ(again.targetframe, 15);  // the first frame at the smallest distance
  for (size_t i = 0; i < start.size(); ++i) EXPECT_GE(again.trackers[2 * i + 1]->partner, 0);
}
