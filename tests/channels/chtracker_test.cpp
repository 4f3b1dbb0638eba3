// The tracker channels against the tracker's own data: every curve of every
// tracker of a generated scene, frame by frame and code by code, against
// direct reads of the tracked frames, key lists and transitions; the error
// channel against OpenCV's projectPoints; tags, flags, enable directions and
// the selection-following setters.
#include "channels/chtracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "channels/chkit.h"
#include "prefs/prefs.h"
#include "scene/objpath.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using namespace zv;
using namespace chtest;

// Internal (Z up) to the user's axes: mode 1 shows internal (x, y, z) as
// (x, z, -y), mode 2 as (x, z, y).
Vector ToUser(const Vector& p, int32_t mode) {
  // For example, the internal point (1, 2, 3) reads (1, 3, -2) in mode 1 and (1, 3, 2) in mode 2.
  // Any other mode returns the point unchanged, so a caller checking a scene with an unknown mode
  // passes 0 here.
  if (mode == 1) return Vector(p.x, p.z, -p.y);
  if (mode == 2) return Vector(p.x, p.z, p.y);
  return p;
}

// Scans the stored key records one by one and compares frames, so the expected key codes come from
// the raw data and not from the curve evaluator. An attribute with no keys gives false for every
// frame.
bool IsKeyFrame(SceneDoc& doc, int32_t t, int32_t attr, int32_t f) {
  const int32_t n = doc.GetSafeCount(A_TRACKER, t, attr);
  for (int32_t i = 0; i < n; ++i) {
    GenKey k;
    doc.GetValue(DT_GENKEY, &k, 32, A_TRACKER, t, attr, i);
    if (k.frame == f) return true;
  }
  return false;
}

// Rebuilds the expected value and code of each curve from the document and compares them with what
// the node returns. The axis mode is a separate argument, not read from the scene, so a scene
// holding an unknown mode can be checked against mode 0.
void CheckTracker(GenScene& G, int32_t t, int32_t object, int32_t axes) {
  SceneDoc& doc = G.doc();
  ChannelContext ctx(&doc);
  ChannelTracker node(&ctx, t, object);
  Curves cv;
  // The range asked overshoots the 100-frame shot at both ends. The curves must come back clipped
  // to 0..99, which is what lets the code below use a frame number directly as an index into
  // values and codes.
  const int32_t n = node.GetCurves(-5, 120, cv.tab);
  ASSERT_EQ(n, cv.tab.Count());
  // One curve per present channel, in channel order.
  int32_t prev = -1;
  for (int32_t i = 0; i < n; ++i) {
    // Strictly rising channel numbers rule out duplicates as well as disorder; starting from -1
    // lets channel 0 pass.
    EXPECT_GT(cv.tab[i]->channel, prev);
    prev = cv.tab[i]->channel;
    EXPECT_TRUE(node.IsChannelPresent(prev));
    EXPECT_EQ(cv.tab[i]->firstFrame, 0);
    EXPECT_EQ(cv.tab[i]->Count(), 100);
    EXPECT_EQ(cv.tab[i]->color, node.GetChannelColor(prev));
  }
  // Checks both directions: a present channel must have a curve, and an absent one must have none.
  for (int32_t c = 0; c < 22; ++c) EXPECT_EQ(cv.Find(c) != nullptr, node.IsChannelPresent(c)) << c;

  // The same direction flag is passed to every transition list below, because it decides which
  // side of a transition the state applies to.
  const bool bwd = doc.GetInt(A_TRACKER, t, TRACKER_BWD) != 0;
  const bool locked = doc.GetInt(A_TRACKER, t, TRACKER_DONE) != 0;
  const int32_t solved = doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED);
  const BinKeys ena(doc, A_TRACKER, t, TRACKER_ENA), hand(doc, A_TRACKER, t, TRACKER_HANDANIM),
      offOn(doc, A_TRACKER, t, TRACKER_HASOFF);
  // The second argument is the number of components per key: two for the offset, size and search
  // pairs, which are read with Eval2, and one for the weight, read with Eval1.
  GenKeyCurve offc(&doc, 2, A_TRACKER, t, TRACKER_OFFSET), size(&doc, 2, A_TRACKER, t, TRACKER_SIZE),
      srch(&doc, 2, A_TRACKER, t, TRACKER_XSRCH), wei(&doc, 1, A_TRACKER, t, TRACKER_WEIGHT);
  // The previous frame's position and validity, kept for the velocity check.
  double pu = 0, pv = 0;
  bool pvalid = false;
  for (int32_t f = 0; f < 100; ++f) {
    SCOPED_TRACE(::testing::Message() << "tracker " << t << " frame " << f);
    const bool on = ena.ValueAt(f, bwd);
    EXPECT_EQ(cv.Find(0)->values[f], on ? 1.f : 0.f);
    // Code 2 marks a frame that holds a transition itself, and code 1 a frame whose value merely
    // follows from the transitions.
    EXPECT_EQ(cv.Find(0)->codes[f], ena.Find(f) >= 0 ? 2 : 1);
    EXPECT_EQ(cv.Find(21)->values[f], hand.ValueAt(f, bwd) ? 1.f : 0.f);
    EXPECT_EQ(cv.Find(21)->codes[f], hand.Find(f) >= 0 ? 2 : 1);
    TrackerHist h;
    doc.GetValue(DT_TRKHIST, &h, 16, A_TRACKER, t, TRACKER_HIST, f);
    uint32_t flags = h.flags;
    // An unlocked tracker takes its enable state from the transitions, not from the stored record.
    // Stored flags 7 on a disabled frame become 0x40, which lacks bit 4, so the frame counts as
    // invalid below; a disabled frame without bit 4 becomes 0. A locked tracker keeps its stored
    // flags.
    if (!locked) flags = on ? (flags | 2) : ((flags & 4) ? 0x40 : 0);
    const bool valid = (flags & 4) != 0;
    const bool active = offOn.ValueAt(f, bwd);
    double o[2];
    offc.Eval2(f, o);
    // The offset moves the position only where it is switched on and the frame is valid.
    const double u = h.u + (active && valid ? o[0] : 0), v = h.v + (active && valid ? o[1] : 0);
    // Flags 0x7 give code 1 and 0xF give code 2, while a frame without bit 4 gives 0 whatever its
    // other bits are.
    const uint8_t pc = !valid ? 0 : (flags & 8) ? 2 : 1;
    EXPECT_EQ(cv.Find(8)->codes[f], pc);
    EXPECT_EQ(cv.Find(9)->codes[f], pc);
    // Values are compared on valid frames only; on the others the zero code is the whole
    // expectation.
    if (valid) {
      EXPECT_FLOAT_EQ(cv.Find(8)->values[f], static_cast<float>(u));
      EXPECT_FLOAT_EQ(cv.Find(9)->values[f], static_cast<float>(v));
      EXPECT_FLOAT_EQ(cv.Find(7)->values[f], h.fom);
    }
    EXPECT_EQ(cv.Find(7)->codes[f], valid ? 1 : 0);
    // A velocity needs two valid frames in a row. With frames 10 and 12 valid but 11 not, neither
    // 11 nor 12 has one. Positions here already include the offset, so switching the offset on or
    // off between two frames shows up as velocity.
    const bool vel = valid && pvalid && f > 0;
    EXPECT_EQ(cv.Find(5)->codes[f], vel ? 1 : 0);
    if (vel) {
      EXPECT_NEAR(cv.Find(5)->values[f], u - pu, 1e-6);
      EXPECT_NEAR(cv.Find(6)->values[f], v - pv, 1e-6);
    }
    // Must follow the velocity check, which still needs the values of the frame before.
    pu = u, pv = v, pvalid = valid;
    // The three offset curves are expected together: finding channel 12 is taken as leave to
    // dereference 13 and 14.
    if (const ChannelCurve* c = cv.Find(12)) {
      EXPECT_EQ(c->values[f], active ? 1.f : 0.f);
      EXPECT_EQ(c->codes[f], offOn.Find(f) >= 0 ? 2 : 1);
      // The offset curves show the keyed offset even where the switch is off, unlike the position
      // curves, which then ignore it.
      EXPECT_FLOAT_EQ(cv.Find(13)->values[f], static_cast<float>(o[0]));
      EXPECT_FLOAT_EQ(cv.Find(14)->values[f], static_cast<float>(o[1]));
      // The switch takes its codes from its transitions, while the offset values take theirs from
      // the offset keys, so one frame may be marked on one curve and not on the other.
      EXPECT_EQ(cv.Find(13)->codes[f], IsKeyFrame(doc, t, TRACKER_OFFSET, f) ? 2 : 1);
    }
    if (const ChannelCurve* c = cv.Find(1)) {
      double s[2];
      size.Eval2(f, s);
      EXPECT_FLOAT_EQ(c->values[f], static_cast<float>(s[0]));
      EXPECT_FLOAT_EQ(cv.Find(2)->values[f], static_cast<float>(s[1]));
      EXPECT_EQ(c->codes[f], IsKeyFrame(doc, t, TRACKER_SIZE, f) ? 2 : 1);
    }
    if (const ChannelCurve* c = cv.Find(3)) {
      double s[2];
      srch.Eval2(f, s);
      EXPECT_FLOAT_EQ(c->values[f], static_cast<float>(s[0]));
      EXPECT_FLOAT_EQ(cv.Find(4)->values[f], static_cast<float>(s[1]));
      EXPECT_EQ(cv.Find(4)->codes[f], IsKeyFrame(doc, t, TRACKER_XSRCH, f) ? 2 : 1);
    }
    if (const ChannelCurve* c = cv.Find(11)) {
      EXPECT_FLOAT_EQ(c->values[f], static_cast<float>(wei.Eval1(f)));
      EXPECT_EQ(c->codes[f], IsKeyFrame(doc, t, TRACKER_WEIGHT, f) ? 2 : 1);
    }
    for (int32_t k = 0; k < 3; ++k)
      if (const ChannelCurve* c = cv.Find(18 + k)) {
        // The three illumination attributes are consecutive, in the same order as channels 18 to
        // 20, so one index serves both.
        GenKeyCurve il(&doc, 1, A_TRACKER, t, TRACKER_ILLUM + k);
        EXPECT_FLOAT_EQ(c->values[f], static_cast<float>(il.Eval1(f)));
        EXPECT_EQ(c->codes[f], IsKeyFrame(doc, t, TRACKER_ILLUM + k, f) ? 2 : 1);
      }
    if (cv.Find(15)) {
      Vector w;
      uint8_t code = 0;
      // A solve state of 2 means one stored position per frame; otherwise a single solved point is
      // carried along by the object.
      if (solved == 2) {
        // Starts zeroed so that a frame past the end of the stored path keeps flag 0. The expected
        // code is then 0 and no position is compared.
        IndividKey k{0, 0, 0, 0};
        if (f < doc.GetSafeCount(A_TRACKER, t, TRACKER_INDPATH))
          doc.GetValue(DT_INDIVKEY, &k, 16, A_TRACKER, t, TRACKER_INDPATH, f);
        code = static_cast<uint8_t>(k.flag);
        w = Vector(k.x, k.y, k.z);
      } else {
        // Object coordinates through the object's pose at the frame.
        Vector s;
        doc.GetValue(DT_VEC, &s, 24, A_TRACKER, t, TRACKER_SOLVE);
        w = s * G.S.scene.Pose(object, f);
        code = 1;
      }
      // The conversion to the user's axes comes last, since both the stored path and the posed
      // point are in internal axes.
      const Vector p = ToUser(w, axes);
      EXPECT_EQ(cv.Find(15)->codes[f], code);
      if (code) {
        EXPECT_NEAR(cv.Find(15)->values[f], p.x, 1e-5);
        EXPECT_NEAR(cv.Find(16)->values[f], p.y, 1e-5);
        EXPECT_NEAR(cv.Find(17)->values[f], p.z, 1e-5);
      }
    }
  }
  // EXPECT_STRNE treats a null pointer as different from any string, even an empty one, so this
  // demands that every curve has a key text.
  for (int32_t c = 0; c < n; ++c) EXPECT_STRNE(cv.tab[c]->keyText, nullptr);
}

class TrackerCurvesTest : public ::testing::TestWithParam<int32_t> {};

// The parameter sets the scene's axis mode and is also the mode the expected positions are
// converted with, so the two cannot drift apart.
TEST_P(TrackerCurvesTest, EveryCurveEqualsTheTrackersOwnData) {
  GenScene G(GetParam());
  for (int32_t t : {G.fwd, G.bwd, G.off, G.lck, G.far, G.zwt, G.path, G.bare})
    CheckTracker(G, t, G.S.scene.camera, GetParam());
  // The moving object's tracker exercises the branch that carries one solved point through a
  // changing pose.
  CheckTracker(G, G.movTrk, G.moving, GetParam());
}

INSTANTIATE_TEST_SUITE_P(AxisModes, TrackerCurvesTest, ::testing::Values(0, 1, 2));

// A scene axis mode other than 0..2 read from a file samples as mode 0.
TEST(TrackerCurvesUnknownMode, ReadsAsZUp) {
  GenScene G(7);
  CheckTracker(G, G.path, G.S.scene.camera, 0);
  CheckTracker(G, G.movTrk, G.moving, 0);
  ChannelContext ctx(&G.doc());
  ChannelTracker n(&ctx, G.path, G.S.scene.camera);
  // The edit is opened inside the undo step and closed before the step is accepted; keep this
  // nesting when adding edits.
  G.doc().BeginUndo();
  n.BeginEdit();
  n.SetChannelValue(TKCH_Z, 12, 9.0);
  n.EndEdit();
  G.doc().AcceptUndo("Set value");
  Vector p;
  G.axs().GetTrkIndPath(G.path, 12, &p);
  // In mode 0 the user's Z is the internal z, so 9.0 must arrive there unchanged. Read as mode 1,
  // the same edit would belong in y with its sign reversed.
  EXPECT_NEAR(p.z, 9.0, 1e-5);
}

TEST(TrackerCurvesRange, VelocityAbsentOnTheFirstFrameOfARange) {
  GenScene G;
  ChannelContext ctx(&G.doc());
  ChannelTracker n(&ctx, G.fwd, G.S.scene.camera);
  Curves cv;
  n.GetCurves(30, 40, cv.tab);
  ASSERT_EQ(cv.Find(5)->firstFrame, 30);
  // Codes are indexed from firstFrame, so index 0 is frame 30 and index 1 is frame 31. The
  // position at frame 30 is there, yet its velocity is left out because frame 29 lies outside the
  // range asked.
  ASSERT_EQ(cv.Find(8)->codes[0], 1);  // frames 29 and 30 are both valid
  EXPECT_EQ(cv.Find(5)->codes[0], 0);
  EXPECT_EQ(cv.Find(6)->codes[0], 0);
  EXPECT_EQ(cv.Find(5)->codes[1], 1);
  // Outside the shot: clipped.
  Curves out;
  n.GetCurves(95, 140, out.tab);
  // The shot ends at frame 99, so 95..140 leaves 95, 96, 97, 98 and 99.
  EXPECT_EQ(out.Find(0)->Count(), 5);
}

#ifdef ZV_HAVE_OPENCV
// The error channel is the pixel distance between the tracked position and
// cv::projectPoints of the solved point through the camera at the frame.
TEST(TrackerErrorTest, EqualsProjectPointsInPixels) {
  GenScene G;
  SceneDoc& doc = G.doc();
  // Focal length in units of half the image width; the vertical one is multiplied by the aspect so
  // that v also runs in units of half the height.
  const double k = 1 / std::tan(trktest::SolvedScene::kFov / 2), A = trktest::SolvedScene::kAspect;
  const double W = 1920;  // the headless shot image width
  for (int32_t t : {G.fwd, G.bwd, G.off, G.far}) {
    ChannelContext ctx(&doc);
    // Active object (the graph editor's cache) and another object's view.
    for (int32_t viaOther : {0, 1}) {
      ChannelTracker node(&ctx, t, G.S.scene.camera);
      if (viaOther) doc.activeObject = G.moving;
      Curves cv;
      node.GetCurves(0, 99, cv.tab);
      // Restored at once, because the next pass relies on the camera being the active object when
      // it reads its curves.
      doc.activeObject = G.S.scene.camera;
      const ChannelCurve* e = cv.Find(10);
      ASSERT_TRUE(e);
      Vector X;
      doc.GetValue(DT_VEC, &X, 24, A_TRACKER, t, TRACKER_SOLVE);
      const bool isFar = doc.GetInt(A_TRACKER, t, TRACKER_GOTFAR) != 0;
      int32_t checked = 0;
      for (int32_t f = 0; f < 100; ++f) {
        const Transform P = G.S.scene.Pose(G.S.scene.camera, f);
        // A far point is stored relative to the camera position. Adding the camera's origin
        // cancels the translation in the inverse pose below, so only the rotation affects where it
        // lands.
        const Vector w = isFar ? X + P.Origin() : X;
        const Transform M = Transform::Inverse(P);
        cv::Matx33d R;
        // The transform multiplies row vectors and keeps its translation in row 3, while OpenCV
        // multiplies column vectors, hence the swapped indices.
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) R(i, j) = M.m[j][i];
        cv::Vec3d rvec, tvec(M.m[3][0], M.m[3][1], M.m[3][2]);
        cv::Rodrigues(R, rvec);
        // With the principal point at 0 the projection is centred like curves 8 and 9: u = -k * x
        // / z and v = k * A * y / z.
        const cv::Matx33d K(-k, 0, 0, 0, k * A, 0, 0, 0, 1);
        std::vector<cv::Point3d> pts{{w.x, w.y, w.z}};
        std::vector<cv::Point2d> uv;
        cv::projectPoints(pts, rvec, tvec, K, cv::noArray(), uv);
        const ChannelCurve* pu = cv.Find(8);
        const ChannelCurve* pv = cv.Find(9);
        // Without a tracked position there is nothing to measure from, so the error must be empty
        // too.
        if (pu->codes[f] == 0) {
          EXPECT_EQ(e->codes[f], 0) << f;
          continue;
        }
        ASSERT_EQ(e->codes[f], 1) << t << " " << f;
        // The image is 2 units wide, so one unit of u is 960 pixels and a difference of 0.1 is 96.
        // Dividing v by the aspect first brings it to the same pixel scale.
        const double du = (pu->values[f] - uv[0].x) / 2 * W, dv = (pv->values[f] - uv[0].y) / A / 2 * W;
        EXPECT_NEAR(e->values[f], std::sqrt(du * du + dv * dv), 1e-3) << t << " " << f;
        ++checked;
      }
      // Guards against passing without testing: were most frames invalid, the loop would skip them
      // and compare almost nothing.
      EXPECT_GT(checked, 50);
    }
  }
}
#endif

// While the error is not drawn, a range of 20 frames leaves it uncomputed but one of 9 frames
// still fills it. The curve exists with its full length either way; only its codes tell that it is
// empty.
TEST(TrackerErrorTest, LongRangeWithErrorHiddenLeavesItEmpty) {
  GenScene G;
  ChannelContext ctx(&G.doc());
  ChannelTracker node(&ctx, G.fwd, G.S.scene.camera);
  node.SetDrawn(0, TKCH_ERROR, false);
  {
    Curves cv;
    node.GetCurves(0, 19, cv.tab);
    const ChannelCurve* e = cv.Find(10);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Count(), 20);
    for (int32_t j = 0; j < 20; ++j) EXPECT_EQ(e->codes[j], 0);
  }
  Curves shortRange;
  node.GetCurves(0, 8, shortRange.tab);
  EXPECT_EQ(shortRange.Find(10)->codes[3], 1);
}

TEST(TrackerChannelsTest, PresenceAndKeysFromTheData) {
  GenScene G;
  ChannelContext ctx(&G.doc());
  const int32_t cam = G.S.scene.camera;
  ChannelTracker fwd(&ctx, G.fwd, cam), bwd(&ctx, G.bwd, cam), bare(&ctx, G.bare, cam), path(&ctx, G.path, cam);
  // Three size keys and none for the search: 1 and 2 present, 3 and 4 absent.
  EXPECT_TRUE(fwd.IsChannelPresent(1) && fwd.IsChannelPresent(2));
  EXPECT_FALSE(fwd.IsChannelPresent(3) || fwd.IsChannelPresent(4));
  EXPECT_TRUE(fwd.ChannelHasKeys(1));
  // Size keys hold both components, but the pair's keys are reported on its first channel alone,
  // so channel 2 says no although channel 1 says yes.
  EXPECT_FALSE(fwd.ChannelHasKeys(2));
  EXPECT_FALSE(fwd.ChannelHasKeys(3));
  EXPECT_TRUE(bwd.IsChannelPresent(3));
  EXPECT_FALSE(bare.IsChannelPresent(10));
  EXPECT_FALSE(bare.IsChannelPresent(15));
  EXPECT_TRUE(path.IsChannelPresent(15));
  EXPECT_TRUE(path.ChannelHasKeys(15));
  EXPECT_FALSE(fwd.IsChannelPresent(15));  // one point on the camera
  EXPECT_EQ(fwd.DefaultDrawnMask(), 0x74E0);
  // -2 has every bit set but bit 0, which agrees with the two calls below: channel 0 is left out
  // and channel 8 is included.
  EXPECT_EQ(fwd.DefaultIncludedMask(), -2);
  EXPECT_FALSE(fwd.IsIncluded(0, 0));
  EXPECT_TRUE(fwd.IsIncluded(0, 8));
  // The last row, 22, is one past the last channel: it must give a placeholder name, kind 0 and
  // colour 0 instead of failing.
  struct Named {
    int32_t c;
    const char* name;
    const char* group;
    int32_t kind, color;
  } names[] = {{0, "Enable", "Enable", 0, 123},       {2, "V. Size", "Size", 36, 303},
               {4, "V. Search", "Search", 35, 301},   {9, "V. Pos", "Image Pos", 1, 128},
               {10, "Error", "Error", 4, 129},        {14, "V. Offset", "Offset", 32, 215},
               {17, "Z", "World Pos", 5, 132},        {20, "Blue Illum", "Blue Illum", 17, 335},
               {21, "Hand Animated", "Hand Animated", 0, 343}, {22, "???", "???", 0, 0}};
  for (const Named& n : names) {
    Str s;
    fwd.ChannelName(n.c, s);
    EXPECT_STREQ(s.Text(), n.name);
    fwd.GroupName(n.c, s);
    EXPECT_STREQ(s.Text(), n.group);
    EXPECT_EQ(fwd.ChannelKind(n.c), n.kind);
    EXPECT_EQ(fwd.ChannelColorIndex(n.c), n.color);
  }
  // A group is identified by its first channel, so 16 answers 15 and 9 answers 8; a channel
  // outside any group answers -1.
  EXPECT_EQ(fwd.ChannelGroup(16), 15);
  EXPECT_EQ(fwd.ChannelGroup(9), 8);
  EXPECT_EQ(fwd.ChannelGroup(7), -1);
  // Pins only that ids are consecutive, not where they start.
  EXPECT_EQ(fwd.ChannelId(5) - fwd.ChannelId(0), 5);
  Curves cv;
  path.GetCurves(0, 99, cv.tab);
  EXPECT_STREQ(cv.Find(17)->keyText, "trkzpos");
  EXPECT_STREQ(cv.Find(16)->keyText, "trkypos");
  EXPECT_STREQ(cv.Find(0)->keyText, "trkena");
}

TEST(TrackerChannelsTest, EnableDirections) {
  // The only transition (enabled) at frame 50.
  TrkScene scene(100);
  const int32_t a = scene.AddTracker(), b = scene.AddTracker();
  scene.Fill([&] {
    // The flag is set before the transitions, and each edit below is passed the matching
    // direction.
    scene.axs().SetTrkBackwardFlag(b, true);
    for (int32_t t : {a, b}) {
      BinKeys(scene.doc, A_TRACKER, t, TRACKER_ENA).RemoveKey(0, kEnaRemoveAll, t == b);
      BinKeys(scene.doc, A_TRACKER, t, TRACKER_ENA).SetKey(50, true, t == b);
    }
  });
  ChannelContext ctx(&scene.doc);
  ChannelTracker fwd(&ctx, a, scene.camera), back(&ctx, b, scene.camera);
  for (int32_t f : {0, 49, 50, 51, 99}) {
    // The transition frame belongs to the enabled side in both directions: at 49 only the backward
    // tracker is on, at 50 both are, at 51 only the forward one.
    EXPECT_EQ(back.IsEnabledAt(f), f <= 50) << f;
    EXPECT_EQ(fwd.IsEnabledAt(f), f >= 50) << f;
    EXPECT_EQ(back.IsOnAt(0, f), f <= 50) << f;
  }
  EXPECT_FALSE(fwd.IsEnabledAt(100));  // outside the shot
  EXPECT_EQ(fwd.TrackDirection(), 1);
  EXPECT_EQ(back.TrackDirection(), -1);
  // A value of 3 here makes the direction 0, overriding the forward answer just checked.
  scene.Fill([&] { scene.doc.SetInt(3, A_TRACKER, a, TRACKER_BLIP); });
  EXPECT_EQ(fwd.TrackDirection(), 0);
  EXPECT_TRUE(fwd.IsOnOffChannel(0));
  // Channel 21 also holds only 0 and 1, yet it does not count as an on/off channel.
  EXPECT_FALSE(fwd.IsOnOffChannel(21));
  EXPECT_EQ(fwd.SummaryChannel(), 0);
}

TEST(TrackerChannelsTest, Tags) {
  GenScene G;
  SceneDoc& doc = G.doc();
  const int32_t cam = G.S.scene.camera;
  const int32_t t = G.bare, other = G.fwd;
  // Lock bits 1, 2 and 4 are internal x, y and z, but the letters follow the user's axes. In mode
  // 1 internal z is shown as y, so 0x5 reads "xy" and 0x2 reads "z". In the long case 0x17 gives
  // x, y, z and, from bit 0x10, the p; "F" for a wanted far point replaces the "f" that a far
  // result alone would give.
  struct Case {
    int32_t axes, type, plnflags, link, linkObj, axlock, wantfar, gotfar, zwt;
    double dist;
    const char* want;
  } cases[] = {
      {0, 0, 0, -1, 0, 0, 0, 0, 0, 0, ""},
      {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, "[i]"},
      {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, "[l]"},
      {0, 0, 0, 1, 0, 0, 0, 0, 0, 2.5, "[d]"},
      {0, 0, 0, -1, 0, 0x2, 0, 0, 0, 0, "[y]"},
      {1, 0, 0, -1, 0, 0x2, 0, 0, 0, 0, "[z]"},
      {1, 0, 0, -1, 0, 0x5, 0, 0, 0, 0, "[xy]"},
      {0, 4, 1, -1, 0, 0x17, 1, 1, 1, 0, "[3xyzF0p]"},
      {0, 4, 0, -1, 0, 0, 0, 1, 0, 0, "[2f]"},
      {7, 0, 0, -1, 0, 0x2, 0, 0, 0, 0, "[y]"},  // an unknown mode reads as Z up
  };
  for (const Case& c : cases) {
    // Each case writes all of its fields, so nothing carries over from the case before.
    G.S.scene.Fill([&] {
      doc.SetInt(c.axes, A_SCENE, SCENE_AXES);
      doc.SetInt(c.type, A_TRACKER, t, TRACKER_TYPE);
      doc.SetInt(c.plnflags, A_TRACKER, t, TRACKER_PLNFLAGS);
      doc.SetInt(c.link < 0 ? -1 : other, A_TRACKER, t, TRACKER_LINK);
      // The owner of the linked tracker decides between "[i]", a link to another object's tracker,
      // and "[l]", a link within the same object. A non-zero distance turns the latter into "[d]".
      doc.SetInt(c.linkObj ? G.moving : cam, A_TRACKER, other, TRACKER_OBJ);
      doc.SetDouble(c.dist, A_TRACKER, t, TRACKER_DIST);
      doc.SetInt(c.axlock, A_TRACKER, t, TRACKER_AXLOCK);
      doc.SetInt(c.wantfar, A_TRACKER, t, TRACKER_WANTFAR);
      doc.SetInt(c.gotfar, A_TRACKER, t, TRACKER_GOTFAR);
      doc.SetInt(c.zwt, A_TRACKER, t, TRACKER_ISZWT);
    });
    ChannelContext ctx(&doc);
    ChannelTracker node(&ctx, t, cam);
    Str s;
    node.GetTags(s);
    EXPECT_STREQ(s.Text(), c.want);
  }
}

TEST(TrackerChannelsTest, FlagsSelectionAndStatusColours) {
  GenScene G;
  SceneDoc& doc = G.doc();
  TrkAxs& axs = G.axs();
  ChannelContext ctx(&doc);
  ChannelTracker own(&ctx, G.fwd, G.S.scene.camera), shownElsewhere(&ctx, G.off, G.moving);
  EXPECT_EQ(own.Flags(), 0x1005F);
  // Same kind of node, but its object is not the active one, which costs it bit 2 of the flags.
  EXPECT_EQ(shownElsewhere.Flags(), 0x1005D);
  G.S.scene.Fill([&] { axs.SetTrkSelected(G.off, true); });
  EXPECT_TRUE(axs.IsTrkSelected(G.off));
  // The tracker is selected in the document, yet a node shown under an object that is not active
  // reports itself unselected.
  EXPECT_FALSE(shownElsewhere.IsSelected());
  shownElsewhere.Select(false, false);
  EXPECT_TRUE(axs.IsTrkSelected(G.off));  // Select does nothing off the active object
  // SetShown on it clears the active object's selection and selects it alone.
  G.S.scene.Fill([&] { axs.SetTrkSelected(G.fwd, true); });
  doc.BeginUndo();
  shownElsewhere.SetShown(false);
  doc.AcceptUndo("Change Visibility");
  EXPECT_FALSE(axs.IsTrkSelected(G.fwd));
  EXPECT_TRUE(axs.IsTrkSelected(G.off));
  EXPECT_FALSE(shownElsewhere.IsShown());
  // Status colours by the frame's flags.
  struct Case {
    uint32_t flags;
    int32_t want;
  } cases[] = {{0x17, 31}, {0x27, 32}, {0x7, 29}, {0x3, 30}, {0x1, 30}, {0x0, 33}};
  for (const Case& c : cases) {
    // Rewrites the same frame for each case. Bits 0x10 and 0x20 each override the plain valid
    // colour of 0x7, and without bit 4 the colour no longer depends on whether bit 2 was stored.
    G.S.scene.Fill([&] { axs.SetTrkFrame(G.fwd, 12, c.flags, Point(0, 0), 0.5, true); });
    EXPECT_EQ(own.FrameStatusColor(12), c.want) << c.flags;
  }
  // A frame with a lost record on a disabled stretch of an unlocked tracker.
  ChannelTracker bwd(&ctx, G.bwd, G.S.scene.camera);
  EXPECT_EQ(bwd.FrameStatusColor(80), -1);  // valid but disabled: reported as 0x40
  EXPECT_EQ(bwd.FrameStatusColor(60), 29);
}

TEST(TrackerChannelsTest, SetColorFollowsTheSelection) {
  GenScene G;
  SceneDoc& doc = G.doc();
  TrkAxs& axs = G.axs();
  const int32_t cam = G.S.scene.camera;
  // The cases run in order and share this selection. The first node is among the selected, so all
  // three change; the second is not, so it changes alone and becomes the selection the third case
  // starts from.
  G.S.scene.Fill([&] {
    for (int32_t t : {G.fwd, G.bwd, G.off}) axs.SetTrkSelected(t, true);
  });
  ChannelContext ctx(&doc);
  struct Case {
    int32_t on;        // the node's tracker
    bool alt;          // alternate colours shown
    std::vector<int32_t> recoloured;
  } cases[] = {{G.bwd, false, {G.fwd, G.bwd, G.off}}, {G.lck, false, {G.lck}}, {G.far, true, {G.far}}};
  // Raised before each use, giving 0x102031, 0x102032 and 0x102033, so a tracker coloured by an
  // earlier case cannot be mistaken for one coloured by the current case.
  int32_t colour = 0x102030;
  for (const Case& c : cases) {
    std::vector<int32_t> before(10), beforeAlt(10);
    for (int32_t t = 0; t < 8; ++t) {
      before[t] = doc.GetInt(A_TRACKER, t, TRACKER_COLOR);
      beforeAlt[t] = doc.GetSafeType(A_TRACKER, t, TRACKER_ALTCOLOR) == DT_INT ? doc.GetInt(A_TRACKER, t, TRACKER_ALTCOLOR) : -1;
    }
    axs.altColors = c.alt;
    ChannelTracker node(&ctx, c.on, cam);
    doc.BeginUndo();
    node.SetColor(++colour);
    doc.AcceptUndo("Colour");
    // Switched back at once so that the alternate mode does not reach the following case.
    axs.altColors = false;
    for (int32_t t = 0; t < 8; ++t) {
      const bool want = std::find(c.recoloured.begin(), c.recoloured.end(), t) != c.recoloured.end();
      const int32_t attr = c.alt ? TRACKER_ALTCOLOR : TRACKER_COLOR;
      const int32_t now = doc.GetInt(A_TRACKER, t, attr);
      EXPECT_EQ(now == colour, want) << t;
      // With alternate colours shown, the ordinary colour must stay as it was, even on the tracker
      // being recoloured.
      if (c.alt) EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_COLOR), before[t]) << t;
    }
    // Recolouring an unselected tracker leaves it the only one selected.
    if (c.recoloured.size() == 1) {
      EXPECT_EQ(axs.NSelected(), 1);
      EXPECT_EQ(axs.NthSelected(0), c.on);
    }
  }
}

TEST(TrackerChannelsTest, SubNodes) {
  GenScene G;
  SceneDoc& doc = G.doc();
  ChannelContext ctx(&doc);
  const int32_t t = G.bare;
  struct Case {
    int32_t type, plnflags;
    bool cross;
    int32_t want;
    std::vector<std::string> kids;
  } cases[] = {{0, 0, false, 0, {}},
               {0, 0, true, 1, {"Crosshairs"}},
               {4, 0, false, 1, {"Corners"}},
               {4, 1, false, 2, {"Corners", "3D Pose"}},
               {4, 1, true, 3, {"Crosshairs", "Corners", "3D Pose"}},
               {4, 0, true, 2, {"Crosshairs", "Corners"}}};
  for (const Case& c : cases) {
    G.S.scene.Fill([&] {
      doc.SetInt(c.type, A_TRACKER, t, TRACKER_TYPE);
      doc.SetInt(c.plnflags, A_TRACKER, t, TRACKER_PLNFLAGS);
      // A single crosshair key is enough for the crosshair child to appear. The other branch
      // deletes the keys left by an earlier case, since all cases reuse one tracker.
      GenKeyCurve x(&doc, 2, A_TRACKER, t, TRACKER_XHAIR);
      if (c.cross)
        x.SetKey2(5, 0.1, 0.2);
      else
        x.DeleteKeys(0, kDelKeysAll, false);
    });
    ChannelTracker node(&ctx, t, G.S.scene.camera);
    // The predicted count must match the children actually listed; the assertion on the latter
    // also keeps the index into the expected names in range.
    EXPECT_EQ(node.SubNodeCount(), c.want);
    // Crosshair first, then corners, then the pose of a 3-D planar tracker.
    ASSERT_EQ(node.NumChildren(), c.want);
    for (int32_t i = 0; i < c.want; ++i) {
      ChannelNode* kid = node.Child(i);
      ASSERT_NE(kid, nullptr);
      Str name;
      kid->GetName(name);
      const std::string& want = c.kids[static_cast<size_t>(i)];
      EXPECT_EQ(std::string(name.Text()), want);
      int32_t code = -1, table = -1, row = -1, attr = -1;
      ASSERT_TRUE(kid->GetAddress(&code, &table, &row, &attr));
      // All of these children share the tracker's table and row, so the code is what tells them
      // apart.
      EXPECT_EQ(code, want == "Crosshairs" ? kChanCodeCrosshair : want == "Corners" ? kChanCodeCorner : kChanCodePose);
      EXPECT_EQ(table, A_TRACKER);
      EXPECT_EQ(row, t);
      EXPECT_EQ(kid->GetTracker(), t);
      EXPECT_EQ(kid->Flags(), 0x4020);
    }
  }
}

}  // namespace
