// Object channels: the object row's children and channels by kind, the path
// nodes against the stored samples in every axis mode, path editing with
// re-interpolation between keys, locks, soft-lock weights, lens parameters,
// the geometric-hierarchy rows, selection, and undo to the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "channels/chobject.h"
#include "channels/chtree.h"
#include "lens/lensparms.h"
#include "numeric/cuspline.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/geohkeys.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "tracking/solvedkit.h"

namespace {

using namespace zv;

// Degrees per radian. Path angles and fields of view are stored in radians while the channels show
// and take degrees, so the tests convert with this in both directions.
constexpr double kDeg = 57.29577951308232;
constexpr int32_t kFrames = 40;

// Owns the curves that GetCurves puts into the table and frees them when it goes out of scope.
// Pointers from At() are valid no longer than this object.
struct Curves {
  ~Curves() { FreeCurves(tab); }
  ChannelCurve* At(int32_t channel) const {
    for (int32_t i = 0; i < tab.Count(); ++i)
      if (tab[i]->channel == channel) return tab[i];
    return nullptr;
  }
  Tab<ChannelCurve*> tab;
};

// Reads a stored sample straight from the document, so that a node's curve is compared with
// storage and not with another node's answer.
HexKey Sample(SceneDoc& doc, int32_t o, int32_t f, int32_t attr) {
  HexKey k;
  doc.GetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, attr, f);
  return k;
}

class ObjChanTest : public ::testing::Test {
 protected:
  // Gives the moving object a position that is linear in X and Y and quadratic in Z, so each axis
  // has its own value and a mix-up of axes shows. The field of view goes to the camera only, 0.6 +
  // 0.01 f radians, for example 0.7 at frame 10; the moving object's channels have to fetch it
  // from there.
  ObjChanTest() {
    moving = S.scene.AddMoving();
    for (int32_t f = 0; f < kFrames; ++f) {
      S.SetSolvedPose(moving, f, Vector(0.1 * f, 2.0 - 0.05 * f, 1.0 + 0.01 * f * f), Vector(0.02 * f, -0.01 * f, 0.3));
      const FOVKey fk{0.6 + 0.01 * f, 1, 0};
      S.scene.Fill([&] { doc.SetValue(DT_FOVKEY, &fk, 16, A_OBJECT, cam, OBJ_FOVHIST, f); });
    }
  }

  std::string Bytes() { return S.scene.Bytes(); }
  // Runs the edit in an undo group and undoes it; the undone bytes must be
  // the bytes before. Answers whether the edit changed the bytes.
  bool EditThenUndo(const char* name, const std::function<void()>& edit) {
    // The snapshot is taken before the undo group opens, so it covers whatever the edit writes
    // inside the group. The second snapshot comes before UndoStep, since after it a changed
    // document could no longer be told from an edit that did nothing.
    const std::string before = Bytes();
    doc.BeginUndo();
    edit();
    doc.AcceptUndo(name);
    const std::string after = Bytes();
    doc.UndoStep();
    EXPECT_EQ(Bytes(), before) << name;
    return after != before;
  }
  // The object row of o under the "Cameras & Objects" group.
  ChannelNode* Row(ChannelRoot& root, int32_t o) { return root.Child(CHFORK_OBJECTS)->Child(o); }
  void Fill(const std::function<void()>& f) { S.scene.Fill(f); }
  // Makes every solved sample of o a key on all six components.
  void KeyWholePath(int32_t o) {
    // Clearing keytypes does two things: bits 0 to 5 hold the linear flag of each component and
    // bits 8 to 13 mark a component as not keyed. With the word at 0 a key sample counts as keyed
    // on all six.
    Fill([&] {
      for (int32_t f = 0; f < kFrames; ++f) {
        HexKey k = Sample(doc, o, f, OBJ_PATHHIST);
        k.valid = SAMPLE_KEY;
        k.keytypes = 0;
        doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, OBJ_PATHHIST, f);
      }
    });
  }

  // The members below are set from S, so it must stay declared first; doc is a reference into its
  // scene.
  trktest::SolvedScene S{kFrames};
  SceneDoc& doc = S.scene.doc;
  int32_t cam = S.scene.camera;
  int32_t moving = -1;
  ChannelContext ctx{&doc};
};

// ---------------------------------------------------------------- tree shape

TEST_F(ObjChanTest, ChildrenAndChannelsByKind) {
  // A third kind of object beside the camera and the plain moving object. Its solve mode must be
  // set before a row is built, because that decides the number and kind of children.
  const int32_t geoh = S.scene.AddMoving();
  Fill([&] {
    doc.SetInt(SOLVE_GEOHTRACK, A_OBJECT, geoh, OBJ_SOLVEMD);
    doc.SetInt(7, A_OBJECT, cam, OBJ_ADVLENSTYPE);
  });
  // A blank name marks slot 5, the tracker group, whose name is not compared. An empty name list
  // checks just the number of children. Case 4 of the lens type adds the lens child on the camera
  // without adding a channel, while 5 and 7 also bring in channel 8.
  struct Case {
    int32_t object, lens;
    int32_t children;
    std::vector<std::string> kids;
    std::vector<int32_t> channels;  // present channels
  } cases[] = {
      {cam, 1, 6, {"Seed Path", "Solved Path", "Solved Velocity", "Active Locks", "Soft Lock Weights"}, {0, 1, 3, 4, 9}},
      {cam, 4, 7, {"Seed Path", "Solved Path", "Solved Velocity", "Active Locks", "Soft Lock Weights", "", "Lens Distortion"},
       {0, 1, 3, 4, 9}},
      {cam, 7, 7, {}, {0, 1, 3, 4, 8, 9}},
      {cam, 5, 7, {}, {0, 1, 3, 4, 8, 9}},
      {moving, 1, 6, {}, {0, 3, 4}},
      {geoh, 1, 10,
       {"Seed Path", "Solved Path", "Solved Velocity", "Active Locks", "Soft Lock Weights", "", "Joint Variables",
        "Joint Velocities", "Lock Values", "Lock Enables"},
       {3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    Fill([&] { doc.SetInt(c.lens, A_OBJECT, cam, OBJ_ADVLENSTYPE); });
    // Child() keeps the nodes it has made, so a tree from an earlier case could still hold
    // children chosen for the previous lens type. Each case therefore builds its own root after
    // setting the lens.
    ChannelRoot root(&ctx);
    ChannelNode* row = Row(root, c.object);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->NumChildren(), c.children) << c.object << " lens " << c.lens;
    for (size_t i = 0; i < c.kids.size(); ++i) {
      if (c.kids[i].empty()) continue;
      ChannelNode* kid = row->Child(static_cast<int32_t>(i));
      ASSERT_NE(kid, nullptr) << i;
      Str name;
      kid->GetName(name);
      EXPECT_EQ(std::string(name.Text()), c.kids[i]);
    }
    std::vector<int32_t> present;
    // NumChannels covers channels that are absent at the moment too; IsChannelPresent picks out
    // the ones shown, and GetCurves below must hand out exactly one curve for each of those.
    for (int32_t ch = 0; ch < row->NumChannels(); ++ch)
      if (row->IsChannelPresent(ch)) present.push_back(ch);
    EXPECT_EQ(present, c.channels) << c.object << " lens " << c.lens;
    Curves cv;
    EXPECT_EQ(row->GetCurves(0, kFrames - 1, cv.tab), static_cast<int32_t>(c.channels.size()));
    // The tracker group at 5 in every case; nothing past the count.
    EXPECT_NE(row->Child(5), nullptr);
    // Calls MakeChild directly to reach the bounds check of the row itself, without going through
    // Child() and its table of kept nodes.
    EXPECT_EQ(row->MakeChild(c.children), nullptr);
  }
  Fill([&] { doc.SetInt(1, A_OBJECT, cam, OBJ_ADVLENSTYPE); });
  ChannelRoot root(&ctx);
  ChannelNode* row = Row(root, cam);
  Str name;
  // Index 10 is one past the last channel, 9. Name, kind and colour each fall back to a neutral
  // answer instead of reading beyond their tables.
  row->ChannelName(10, name);
  EXPECT_STREQ(name.Text(), "???");
  EXPECT_EQ(row->ChannelKind(10), 0);
  EXPECT_EQ(row->ChannelColorIndex(10), 0);
  EXPECT_EQ(row->DefaultDrawnMask(), 0xE0);
  EXPECT_EQ(row->Flags(), 0x0B);
}

TEST_F(ObjChanTest, ZeroWeightFrameAppearsOnceMarked) {
  ChannelRoot root(&ctx);
  ChannelNode* row = Row(root, moving);
  EXPECT_FALSE(row->IsChannelPresent(OBJCH_ZWF));
  // Turns the marker on at frame 12 with the same bits as value and mask. The same node then
  // reports the channel without being rebuilt, since presence is read from the document.
  Fill([&] { SetObjAxisLockAt(doc, moving, 12, AXL_ZWT, AXL_ZWT); });
  EXPECT_TRUE(row->IsChannelPresent(OBJCH_ZWF));
  Curves cv;
  row->GetCurves(10, 14, cv.tab);
  const ChannelCurve* z = cv.At(OBJCH_ZWF);
  ASSERT_NE(z, nullptr);
  // Frames 10 to 14: the value switches at 12 and carries on to the later frames, while code 2, a
  // key, appears at 12 alone and the others have code 1, a plain value.
  const float values[5] = {0, 0, 1, 1, 1};
  const uint8_t codes[5] = {1, 1, 2, 1, 1};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(z->values[i], values[i]) << i;
    EXPECT_EQ(z->codes[i], codes[i]) << i;
  }
}

TEST_F(ObjChanTest, RootCameraWalkStopsOnALoop) {
  const int32_t a = S.scene.AddMoving(), b = S.scene.AddMoving();
  // The two objects are each other's parent, so following the links would never reach a camera.
  // The walk has to end and answer the object it started from, as the last two checks show.
  Fill([&] {
    doc.SetInt(b, A_OBJECT, a, OBJ_PARENT);
    doc.SetInt(a, A_OBJECT, b, OBJ_PARENT);
  });
  EXPECT_EQ(ChannelRootCamera(doc, moving), cam);
  EXPECT_EQ(ChannelRootCamera(doc, cam), cam);
  EXPECT_EQ(ChannelRootCamera(doc, a), a);
  EXPECT_EQ(ChannelRootCamera(doc, b), b);
}

// ---------------------------------------------------------------- path values

TEST_F(ObjChanTest, PathChannelsFollowSamplesInEveryAxisMode) {
  // Frame 5 of the moving object: a key with X linear, Y not keyed.
  Fill([&] {
    HexKey k = Sample(doc, moving, 5, OBJ_PATHHIST);
    k.valid = SAMPLE_KEY;
    // Makes the word 0x201: bit 0 marks X as linear, and bit 9, which is 8 + component 1, marks Y
    // as not keyed. The frame is a key sample all the same, so a node must look at the bits and
    // not just at the sample's state.
    k.keytypes = 0x1 | (1 << 9);
    doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, moving, OBJ_PATHHIST, 5);
  });
  for (int32_t mode = 0; mode <= 2; ++mode) {
    // The axis mode changes only how values are shown. The stored samples stay as they are, which
    // is why the expected numbers below are worked out from the same samples in each mode.
    Fill([&] { doc.SetInt(mode, A_SCENE, SCENE_AXES); });
    ChannelRoot root(&ctx);
    ChannelNode* row = Row(root, moving);
    ChannelNode* solved = row->Child(OBJKID_SOLVED);
    ChannelNode* vel = row->Child(OBJKID_VELOCITY);
    Curves cv, cvv;
    // Both path nodes give eight curves: three positions, three angles, field of view and
    // distance. The range 3 to 8 includes both ends, so each curve holds six frames.
    ASSERT_EQ(solved->GetCurves(3, 8, cv.tab), 8);
    ASSERT_EQ(vel->GetCurves(3, 8, cvv.tab), 8);
    for (int32_t f = 3; f <= 8; ++f) {
      const int32_t j = f - 3;
      const HexKey k = Sample(doc, moving, f, OBJ_PATHHIST);
      // The axis modes: Z up; Y up (x, z, -y); Y up left (x, z, y).
      const double ux = k.x, uy = mode == 0 ? k.y : k.z, uz = mode == 0 ? k.z : mode == 1 ? -k.y : k.y;
      // The field of view here is the camera's stored curve in degrees, not a value of the moving
      // object. The distance is left at 0 because it is checked separately below.
      const double want[8] = {ux, uy, uz, k.pan * kDeg, k.tilt * kDeg, k.roll * kDeg, (0.6 + 0.01 * f) * kDeg, 0};
      for (int32_t c = 0; c < 7; ++c) EXPECT_NEAR(cv.At(c)->values[j], want[c], 1e-4) << mode << " " << f << " " << c;
      // The distance to the camera, whose solved sample sits at (-10 + 0.2 f, 0.05 f, 0).
      const double dx = k.x - (-10 + 0.2 * f), dy = k.y - 0.05 * f, dz = k.z;
      // At frame 5 the object is at (0.5, 1.75, 1.25) and the camera at (-9, 0.25, 0). The
      // differences are 9.5, 1.5 and 1.25, and the distance is about 9.70. The axis mode does not
      // matter to it.
      EXPECT_NEAR(cv.At(7)->values[j], std::sqrt(dx * dx + dy * dy + dz * dz), 1e-4);
      for (int32_t c = 0; c < 6; ++c) {
        int32_t want_code = 1;
        if (f == 5) {
          // Y is component 1 in mode 0; in a Y-up mode the user's Z is.
          const int32_t unkeyedChannel = mode == 0 ? 1 : 2;
          want_code = c == unkeyedChannel ? 1 : 2;
        }
        EXPECT_EQ(cv.At(c)->codes[j], want_code) << mode << " " << f << " " << c;
        // A velocity is the difference to the frame before within the requested range. The first
        // requested frame therefore has code 0, no value, even though frame 2 has a stored sample.
        // Velocities are never shown as keys.
        EXPECT_EQ(cvv.At(c)->codes[j], j == 0 ? 0 : 1) << "velocity " << c;
      }
      EXPECT_EQ(cvv.At(7)->codes[j], j == 0 ? 0 : 1);
      if (j > 0) {
        const HexKey p = Sample(doc, moving, f - 1, OBJ_PATHHIST);
        // Differences are per frame, not per second: X moves by 0.1 from each frame to the next.
        EXPECT_NEAR(cvv.At(0)->values[j], k.x - p.x, 1e-5);
        EXPECT_NEAR(cvv.At(3)->values[j], (k.pan - p.pan) * kDeg, 1e-4);
      }
    }
    // Key types from the key word, Y/Z exchanged in the Y-up modes.
    ChannelSubObject* sub = static_cast<ChannelSubObject*>(solved);
    // The linear bit 0 of the word gives type 1. A clear bit gives 0, and a frame beyond the
    // stored samples gives -1, which means there is no key type to show.
    EXPECT_EQ(sub->GetKeyType(PCH_X, 5), 1);
    EXPECT_EQ(sub->GetKeyType(PCH_Y, 5), 0);
    EXPECT_EQ(sub->GetKeyType(PCH_FOV, 5), 0);
    EXPECT_EQ(sub->GetKeyType(PCH_X, kFrames + 3), -1);
  }
}

TEST_F(ObjChanTest, SolvedPastTheEndShowsTheLastSample) {
  Fill([&] {
    // Only the last sample is turned into a key. The shot is then extended to frame 49 while the
    // path still ends at 39, so frames 40 to 45 have nothing stored of their own.
    HexKey k = Sample(doc, cam, kFrames - 1, OBJ_PATHHIST);
    k.valid = SAMPLE_KEY;
    doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, cam, OBJ_PATHHIST, kFrames - 1);
    doc.SetInt(kFrames + 9, A_SHOT, S.scene.shot, SHOT_END);
  });
  ChannelRoot root(&ctx);
  Curves cv;
  Row(root, cam)->GetCurves(kFrames - 2, kFrames + 5, cv.tab);
  const ChannelCurve* s = cv.At(OBJCH_SOLVED);
  ASSERT_NE(s, nullptr);
  // Frame 38 is a computed sample and shows 0. Frame 39 is the key and shows 1, and the frames
  // after it repeat that 1.
  EXPECT_EQ(s->values[0], 0.0f);
  for (int32_t j = 1; j < s->Count(); ++j) EXPECT_EQ(s->values[j], 1.0f) << j;
}

// ---------------------------------------------------------------- path edits

TEST_F(ObjChanTest, ComponentEditsKeyOneComponent) {
  // The component is the index within the stored sample, where tilt is 3, pan 4 and roll 5, so pan
  // and tilt are swapped against the channel order. In mode 1 the user's Z is the negated stored
  // Y, which is why 2.0 is stored as -2.0.
  struct Case {
    int32_t mode, channel;
    double value;
    int32_t component;  // the double that changes and loses its not-keyed bit
    double stored;
  } cases[] = {
      {0, PCH_X, 4.5, 0, 4.5},       {0, PCH_Y, -1.25, 1, -1.25},          {1, PCH_Y, 3.5, 2, 3.5},
      {1, PCH_Z, 2.0, 1, -2.0},      {2, PCH_Z, 0.75, 1, 0.75},            {0, PCH_PAN, 90, 4, 1.5707963267948966},
      {0, PCH_TILT, -30, 3, -0.5235987755982988}, {2, PCH_ROLL, 45, 5, 0.7853981633974483},
  };
  for (const Case& c : cases) {
    Fill([&] { doc.SetInt(c.mode, A_SCENE, SCENE_AXES); });
    const HexKey before = Sample(doc, moving, 10, OBJ_PATHHIST);  // computed: valid 1
    ASSERT_EQ(before.valid, SAMPLE_VALID);
    const std::string bytes = Bytes();
    doc.BeginUndo();
    {
      ChannelRoot root(&ctx);
      ChannelNode* solved = Row(root, moving)->Child(OBJKID_SOLVED);
      // Edits run between BeginEdit and EndEdit. EndEdit is left out here because this test looks
      // at the edited frame alone; the refill of the frames between keys is tested next.
      solved->BeginEdit();
      solved->SetChannelValue(c.channel, 10, c.value);
      const HexKey k = Sample(doc, moving, 10, OBJ_PATHHIST);
      EXPECT_EQ(k.valid, SAMPLE_KEY);
      // A computed sample that becomes a key gets all six not-keyed bits, less the one for the
      // edited component. For X that is 0x3F00 without 0x100, or 0x3E00; for pan, component 4, it
      // is 0x2F00. Without the bits one edit would pin the other five components at this frame as
      // well.
      EXPECT_EQ(k.keytypes & 0x3F00, 0x3F00 & ~(1 << (8 + c.component))) << c.mode << " " << c.channel;
      for (int32_t i = 0; i < 6; ++i)
        EXPECT_NEAR(k.Channel(i), i == c.component ? c.stored : before.Channel(i), 1e-12) << i;
    }
    doc.AcceptUndo("edit");
    doc.UndoStep();
    EXPECT_EQ(Bytes(), bytes);
  }
}

TEST_F(ObjChanTest, EndEditRefillsThePathBetweenKeys) {
  // Keys at 0, 20 and 39 (all six components); the rest computed.
  Fill([&] {
    // Three full keys give the spline its knots. The remaining samples stay computed, so they may
    // be overwritten when the path is refilled.
    for (int32_t f : {0, 20, 39}) {
      HexKey k = Sample(doc, cam, f, OBJ_PATHHIST);
      k.valid = SAMPLE_KEY;
      k.keytypes = 0;
      doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, cam, OBJ_PATHHIST, f);
    }
  });
  // The key values are read before the edit, so the expected spline does not depend on anything
  // the edit has written.
  const HexKey k0 = Sample(doc, cam, 0, OBJ_PATHHIST), k20 = Sample(doc, cam, 20, OBJ_PATHHIST),
               k39 = Sample(doc, cam, 39, OBJ_PATHHIST);
  doc.BeginUndo();
  {
    ChannelRoot root(&ctx);
    ChannelNode* solved = Row(root, cam)->Child(OBJKID_SOLVED);
    solved->BeginEdit();
    solved->SetChannelValue(PCH_X, 10, 7.0);
    // The interpolated frames are compared after this call, so the refill must be complete when it
    // returns.
    solved->EndEdit();
  }
  doc.AcceptUndo("edit");
  // X: the natural cubic spline through the four X keys.
  const double fx[4] = {0, 10, 20, 39}, vx[4] = {k0.x, 7.0, k20.x, k39.x};
  // Second derivatives at the four knots, from CuSplineSetup, which CuSplineEval needs to evaluate
  // between them. X has one knot more than Y, so the two components need arrays of their own.
  double y2[4];
  CuSplineSetup(fx, vx, 4, y2);
  // Y: keyed at 0, 20, 39 only (frame 10 keys X alone).
  const double fy[3] = {0, 20, 39}, vy[3] = {k0.y, k20.y, k39.y};
  double y2y[3];
  CuSplineSetup(fy, vy, 3, y2y);
  for (int32_t f = 0; f < kFrames; ++f) {
    const HexKey k = Sample(doc, cam, f, OBJ_PATHHIST);
    EXPECT_NEAR(k.x, CuSplineEval(fx, vx, y2, 4, f), 1e-9) << f;
    EXPECT_NEAR(k.y, CuSplineEval(fy, vy, y2y, 3, f), 1e-9) << f;
    // The refill must not turn interpolated frames into keys. They stay SAMPLE_VALID, otherwise
    // the next edit would find a knot on each frame and could no longer bend the path.
    EXPECT_EQ(k.valid, f == 0 || f == 10 || f == 20 || f == 39 ? SAMPLE_KEY : SAMPLE_VALID) << f;
  }
}

TEST_F(ObjChanTest, DeletingComponentKeys) {
  KeyWholePath(moving);
  ChannelRoot root(&ctx);
  ChannelNode* solved = Row(root, moving)->Child(OBJKID_SOLVED);
  Fill([&] {
    // Removes five of the six components, one at a time. The sample remains a key as long as one
    // component is still keyed.
    for (int32_t c = 0; c < 5; ++c) solved->DeleteKey(c, 8);
  });
  EXPECT_EQ(Sample(doc, moving, 8, OBJ_PATHHIST).valid, SAMPLE_KEY);
  Fill([&] { solved->DeleteKey(5, 8); });
  const HexKey k = Sample(doc, moving, 8, OBJ_PATHHIST);
  EXPECT_EQ(k.valid, SAMPLE_VALID);
  // With the last component gone the sample drops back to computed, and all six not-keyed bits are
  // set again, as in a sample that was never edited.
  EXPECT_EQ(k.keytypes & 0x3F00, 0x3F00);
  // Key types: bit of the component, set for type 1 only.
  Fill([&] { solved->SetKeyType(PCH_TILT, 9, 1); });
  // Tilt is component 3 of the sample, so its linear flag is 1 << 3 = 8. Using the channel number
  // of tilt instead of the component would set the wrong bit.
  EXPECT_EQ(Sample(doc, moving, 9, OBJ_PATHHIST).keytypes & 0x3F, 0x8);
  Fill([&] { solved->SetKeyType(PCH_TILT, 9, 3); });
  EXPECT_EQ(Sample(doc, moving, 9, OBJ_PATHHIST).keytypes & 0x3F, 0);
}

TEST_F(ObjChanTest, FovEditsOnAMovingObjectChangeItsCamera) {
  doc.BeginUndo();
  {
    ChannelRoot root(&ctx);
    // The edit goes through the moving object's node, yet the value has to land in the field of
    // view history of the camera it belongs to.
    ChannelNode* solved = Row(root, moving)->Child(OBJKID_SOLVED);
    solved->BeginEdit();
    solved->SetChannelValue(PCH_FOV, 12, 50.0);
    solved->EndEdit();
  }
  doc.AcceptUndo("fov");
  double fov = 0;
  EXPECT_EQ(GetObjFovHistKey(doc, cam, 12, fov), SAMPLE_KEY);
  EXPECT_NEAR(fov, 50.0 / kDeg, 1e-12);
  // The object itself gets no field of view list. A second copy there could disagree with the
  // camera's.
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT, moving, OBJ_FOVHIST), 0);
  ChannelRoot root(&ctx);
  Curves cv;
  Row(root, moving)->Child(OBJKID_SOLVED)->GetCurves(12, 12, cv.tab);
  EXPECT_NEAR(cv.At(PCH_FOV)->values[0], 50.0, 1e-4);
  // Read back through the moving object's own node, the camera's key shows as a key (code 2), so
  // both objects present one shared curve.
  EXPECT_EQ(cv.At(PCH_FOV)->codes[0], 2);
}

TEST_F(ObjChanTest, SeedCurvesShareTheSolvedIdsWhileLocked) {
  ChannelRoot root(&ctx);
  ChannelNode* row = Row(root, cam);
  ChannelNode* seed = row->Child(OBJKID_SEED);
  ChannelNode* solved = row->Child(OBJKID_SOLVED);
  // The rest of the test assumes that the preference starts out on; it is switched off and on
  // again below.
  ASSERT_NE(PrefInt(PREF_lockSeed2Solve), 0);
  EXPECT_EQ(seed->ChannelId(PCH_X), solved->ChannelId(PCH_X));
  SetPrefInt(PREF_lockSeed2Solve, 0);
  // With the lock off, the seed path has its own block of ids, placed directly before the solved
  // path's. A block is 8 ids long, one for each path channel.
  EXPECT_EQ(seed->ChannelId(PCH_X) + 8, solved->ChannelId(PCH_X));
  // The preference is global and not part of the scene, so it must be put back or later tests
  // would run with unlocked seeds.
  SetPrefInt(PREF_lockSeed2Solve, 1);
  EXPECT_EQ(row->Child(OBJKID_VELOCITY)->ChannelId(PCH_Z), solved->ChannelId(PCH_Z) + 8);
  ChannelNode* node = nullptr;
  int32_t ch = -1;
  // A velocity channel stands for the solved channel of the same number: the answer is the node
  // that holds the keys, not the velocity node that was asked.
  row->Child(OBJKID_VELOCITY)->ResolveChannel(3, node, ch);
  EXPECT_EQ(node, solved);
  EXPECT_EQ(ch, 3);
}

// ---------------------------------------------------------------- locks

TEST_F(ObjChanTest, HoldAndZeroWeightFramePropagateToTheNextKey) {
  // An earlier hold key at 25 (off).
  Fill([&] { SetObjAxisLockAt(doc, cam, 25, 0, AXL_HOLD); });
  ChannelRoot root(&ctx);
  ChannelNode* row = Row(root, cam);
  Fill([&] { row->SetChannelValue(OBJCH_HOLD, 10, 1.0); });
  for (int32_t f = 0; f < kFrames; ++f) {
    const int32_t w = GetObjAxisLockAt(doc, cam, f);
    // The lock word keeps the current state in its low bits and the key marks in the same bits
    // shifted up by 12. Turning hold on at 10 fills the state up to frame 24 and stops at the key
    // on 25, while the marks stay at 10 and 25.
    EXPECT_EQ((w & AXL_HOLD) != 0, f >= 10 && f < 25) << f;
    EXPECT_EQ((w & (AXL_HOLD << 12)) != 0, f == 10 || f == 25) << f;
  }
  // 0.4 is off, and still keys the frame.
  Fill([&] { row->SetChannelValue(OBJCH_HOLD, 15, 0.4); });
  EXPECT_EQ(GetObjAxisLockAt(doc, cam, 15) & (AXL_HOLD | AXL_HOLD << 12), AXL_HOLD << 12);
  EXPECT_EQ(GetObjAxisLockAt(doc, cam, 20) & AXL_HOLD, 0);
  // Frame 14 lies before the new key and must keep its state: a change runs forward from its frame
  // and not back.
  EXPECT_NE(GetObjAxisLockAt(doc, cam, 14) & AXL_HOLD, 0);
  // Deleting the key at 15: the state of 14 runs on to 25.
  Fill([&] { row->DeleteKey(OBJCH_HOLD, 15); });
  for (int32_t f = 10; f < 25; ++f) EXPECT_NE(GetObjAxisLockAt(doc, cam, f) & AXL_HOLD, 0) << f;
  EXPECT_EQ(GetObjAxisLockAt(doc, cam, 15) & (AXL_HOLD << 12), 0);
  // The zero-weight frame marker the same way, from 30 to the end.
  Fill([&] { row->SetChannelValue(OBJCH_ZWF, 30, 1.0); });
  // The key at 25 belongs to the hold bit, so it does not interact with this marker. The bits of
  // one word are keyed independently of each other.
  for (int32_t f = 0; f < kFrames; ++f) EXPECT_EQ((GetObjAxisLockAt(doc, cam, f) & AXL_ZWT) != 0, f >= 30) << f;
  // Out of range: nothing.
  const std::string before = Bytes();
  // The path has 40 frames and this is frame 42. The edit must change no byte, which also means
  // that it must not lengthen the lock list.
  Fill([&] { row->SetChannelValue(OBJCH_HOLD, kFrames + 2, 1.0); });
  EXPECT_EQ(Bytes(), before);
}

TEST_F(ObjChanTest, ActiveLocksUseTheUserAxes) {
  // The last column says whose row is written, 1 for the moving object and 0 for its camera. A
  // field of view lock belongs to the camera even when it is set on the object. In mode 1 the
  // user's Y is the stored Z, so its lock bit is AXL_Z.
  struct Case {
    int32_t mode, channel, bit, row;
  } cases[] = {
      {0, PCH_Y, AXL_Y, 1}, {1, PCH_Y, AXL_Z, 1}, {2, PCH_Z, AXL_Y, 1}, {0, PCH_PAN, AXL_PAN, 1},
      {0, PCH_TILT, AXL_TILT, 1}, {1, PCH_FOV, AXL_FOV, 0}, {0, PCH_DIST, AXL_DIST, 1},
  };
  for (const Case& c : cases) {
    Fill([&] { doc.SetInt(c.mode, A_SCENE, SCENE_AXES); });
    const int32_t row = c.row ? moving : cam;
    // Taken after the axis mode is set, since that change is made outside the undo group and the
    // undo must not take it back.
    const std::string before = Bytes();
    doc.BeginUndo();
    {
      ChannelRoot root(&ctx);
      ChannelNode* locks = Row(root, moving)->Child(OBJKID_LOCKS);
      locks->BeginEdit();
      locks->SetChannelValue(c.channel, 6, 1.0);
      locks->EndEdit();
      // The comparison is limited to the value bits because frame 6 also carries the key mark in
      // the upper part of the word. Equality with one bit also shows that no other lock was
      // touched.
      EXPECT_EQ(GetObjAxisLockAt(doc, row, 6) & AXL_VALUE_BITS, c.bit) << c.mode << " " << c.channel;
      EXPECT_EQ(GetObjAxisLockAt(doc, row, 39) & AXL_VALUE_BITS, c.bit);
      EXPECT_EQ(GetObjAxisLockAt(doc, row, 5) & AXL_VALUE_BITS, 0);
      Curves cv;
      locks->GetCurves(5, 7, cv.tab);
      EXPECT_EQ(cv.At(c.channel)->values[0], 0.0f);
      EXPECT_EQ(cv.At(c.channel)->values[1], 1.0f);
      // The frame that was set is the key; frame 7 shows the same state as a value carried
      // forward, with code 1.
      EXPECT_EQ(cv.At(c.channel)->codes[1], 2);
      EXPECT_EQ(cv.At(c.channel)->codes[2], 1);
    }
    doc.AcceptUndo("lock");
    doc.UndoStep();
    EXPECT_EQ(Bytes(), before);
  }
}

TEST_F(ObjChanTest, SoftLockWeights) {
  Fill([&] { doc.SetInt(1, A_SCENE, SCENE_AXES); });
  ChannelRoot root(&ctx);
  ChannelNode* w = Row(root, moving)->Child(OBJKID_WEIGHTS);
  EXPECT_EQ(w->ChannelKind(0), 11);
  Fill([&] {
    w->BeginEdit();
    w->SetChannelValue(PCH_Y, 8, -0.3);  // Y up: the stored Z weight
    w->SetChannelValue(PCH_FOV, 9, 0.7);
    w->EndEdit();
  });
  GenKeyCurve z(&doc, 1, A_OBJECT, moving, OBJ_SOFT_ZWEI);
  // The stored weight keeps its sign. Only the curve shown further down is cut off at 0, so a
  // reader of the list sees -0.3 where the graph has 0.
  EXPECT_DOUBLE_EQ(z.Eval1(8), -0.3);
  GenKeyCurve fov(&doc, 1, A_OBJECT, cam, OBJ_SOFT_FWEI);
  EXPECT_DOUBLE_EQ(fov.Eval1(9), 0.7);
  Curves cv;
  w->GetCurves(8, 9, cv.tab);
  EXPECT_EQ(cv.At(PCH_Y)->values[0], 0.0f);  // negative weights show as 0
  EXPECT_EQ(cv.At(PCH_Y)->codes[0], 2);
  EXPECT_FLOAT_EQ(cv.At(PCH_FOV)->values[1], 0.7f);
  // Deleting the last key leaves the default key at frame 0.
  GenKey dflt;
  doc.GetListDefault(DT_GENKEY, &dflt, sizeof dflt, A_OBJECT, moving, OBJ_SOFT_ZWEI);
  // The number of keys is fixed before deleting. A loop that ran until the list was empty would
  // never end, because deleting the last key puts a default key in its place.
  const int32_t before = doc.GetCount(A_OBJECT, moving, OBJ_SOFT_ZWEI);
  Fill([&] {
    for (int32_t i = 0; i < before; ++i) {
      GenKey k;
      // Reads entry 0 each time, since every deletion moves the following keys up by one.
      doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, moving, OBJ_SOFT_ZWEI, 0);
      w->DeleteKey(PCH_Y, k.frame);
    }
  });
  ASSERT_EQ(doc.GetCount(A_OBJECT, moving, OBJ_SOFT_ZWEI), 1);
  GenKey k;
  doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, moving, OBJ_SOFT_ZWEI, 0);
  EXPECT_EQ(k.frame, 0);
  EXPECT_EQ(k.val[0], dflt.val[0]);
}

// ---------------------------------------------------------------- object row keys

TEST_F(ObjChanTest, FilterKeepsADefaultKeyFocusDoesNot) {
  ChannelRoot root(&ctx);
  ChannelNode* row = Row(root, cam);
  Fill([&] {
    // The steps leave one key that is not at frame 0: the reset gives a key at 0, the edit adds
    // one at 7, and deleting the one at 0 leaves just the key at 7.
    ResetObjFilter(doc, cam);  // one key at 0 of 5 Hz
    row->SetChannelValue(OBJCH_FOCUS, 7, 3.0);
    row->SetChannelValue(OBJCH_FILTFRQ, 7, 2.0);
    row->DeleteKey(OBJCH_FILTFRQ, 0);
  });
  ASSERT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_FILTFRQ), 1);
  // Removes the last filter key. The count stays 1, but the key found afterwards is the list's
  // default at frame 0 and no longer the 2.0 from frame 7.
  Fill([&] { row->DeleteKey(OBJCH_FILTFRQ, 7); });
  ASSERT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_FILTFRQ), 1);
  GenKey k;
  doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, cam, OBJ_FILTFRQ, 0);
  GenKey dflt;
  doc.GetListDefault(DT_GENKEY, &dflt, sizeof dflt, A_OBJECT, cam, OBJ_FILTFRQ);
  EXPECT_EQ(k.frame, 0);
  EXPECT_EQ(k.val[0], dflt.val[0]);
  const int32_t focusKeys = doc.GetCount(A_OBJECT, cam, OBJ_FOCUS);
  ASSERT_GE(focusKeys, 1);
  // The same loop on the focus list has a different ending: this list may become empty, so no
  // default key comes back and the count reaches 0.
  Fill([&] {
    for (int32_t i = 0; i < focusKeys; ++i) {
      GenKey f;
      doc.GetValue(DT_GENKEY, &f, sizeof f, A_OBJECT, cam, OBJ_FOCUS, 0);
      row->DeleteKey(OBJCH_FOCUS, f.frame);
    }
  });
  EXPECT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_FOCUS), 0);
  // Key types: only the keyed channels, only where a key sits.
  Fill([&] { row->SetChannelValue(OBJCH_FILTSTR, 12, 0.5); });
  // Cleared so that the check below sees just the mark left by SetKeyType.
  row->dirtyChannels = 0;
  Fill([&] { row->SetKeyType(OBJCH_FILTSTR, 13, 1); });
  // Frame 13 has no key, so no type is stored, yet the channel is marked as changed. The mark
  // means that the channel was addressed and does not prove that a byte was written.
  EXPECT_NE(row->dirtyChannels & (1u << OBJCH_FILTSTR), 0u);
  EXPECT_EQ(row->GetKeyType(OBJCH_FILTSTR, 13), -1);
  Fill([&] { row->SetKeyType(OBJCH_FILTSTR, 12, 1); });
  EXPECT_EQ(row->GetKeyType(OBJCH_FILTSTR, 12), 1);
  // Hold is a state kept in the lock word and not a key curve, so it has no key type even on
  // frames that carry a mark.
  EXPECT_EQ(row->GetKeyType(OBJCH_HOLD, 12), -1);
  // Solved and GeoH Error ignore writes and stay clean.
  row->dirtyChannels = 0;
  const std::string before = Bytes();
  Fill([&] {
    row->SetChannelValue(OBJCH_SOLVED, 12, 1.0);
    row->SetChannelValue(OBJCH_GEOHERR, 12, 1.0);
    row->DeleteKey(OBJCH_SOLVED, 12);
  });
  EXPECT_EQ(row->dirtyChannels, 0u);
  EXPECT_EQ(Bytes(), before);
}

// ---------------------------------------------------------------- lens

TEST_F(ObjChanTest, LensParameters) {
  // The model decides the number of parameters: type 4 has 7 and types 3 and 7 have 23. In the
  // larger set the last one, ROT, has kind 42 while the first has 41; with type 4 both ends have
  // 41.
  struct Case {
    int32_t model, count;
    const char* first;
    const char* last;
  } cases[] = {{4, 7, "Quadratic", "V Center"}, {3, 23, "CX02", "ROT"}, {7, 23, "CX02", "ROT"}};
  for (const Case& c : cases) {
    Fill([&] { doc.SetInt(c.model, A_OBJECT, cam, OBJ_ADVLENSTYPE); });
    ChannelRoot root(&ctx);
    ChannelNode* lens = Row(root, cam)->Child(OBJKID_LENS);
    ASSERT_NE(lens, nullptr);
    EXPECT_EQ(lens->NumChannels(), c.count);
    Str a, b;
    lens->ChannelName(0, a);
    lens->ChannelName(c.count - 1, b);
    EXPECT_STREQ(a.Text(), c.first);
    EXPECT_STREQ(b.Text(), c.last);
    EXPECT_EQ(lens->ChannelKind(c.count - 1), c.model == 4 ? 41 : 42);
    EXPECT_EQ(lens->ChannelKind(0), 41);
  }
  // The scene still has lens type 7 from the last case of the loop, and the rest of the test
  // depends on that: channels 20 and 22 exist only in the 23-parameter models.
  ChannelRoot root(&ctx);
  ChannelNode* lens = Row(root, cam)->Child(OBJKID_LENS);
  EXPECT_EQ(lens->ChannelColorIndex(9), 143);
  EXPECT_EQ(lens->ChannelColorIndex(7), 217);
  // A new scene has no parameter lists: they show the model's defaults and
  // are made on the first key.
  ASSERT_EQ(doc.GetSafeType(A_OBJECT, cam, OBJ_ADVPARM0 + 20), DT_NUL);
  {
    // Asking for curves works with the parameter list missing. Code 1 says that there is a value
    // but no key, so an unkeyed parameter still draws a line at its default.
    Curves shown;
    lens->GetCurves(5, 5, shown.tab);
    EXPECT_EQ(shown.At(20)->values[0], static_cast<float>(LensParmDefault(7, 20)));
    EXPECT_EQ(shown.At(20)->codes[0], 1);
  }
  // Parameter 22 is the rotation: 2 degrees are stored as 2 / 57.2958 = 0.0349 radians. Reading
  // the curve turns it back into degrees.
  Fill([&] { lens->SetChannelValue(22, 5, 2.0); });
  EXPECT_NEAR(GetObjAdvParm(doc, 22, cam, 5), 0.03490658503988659, 1e-15);
  Curves cv;
  ASSERT_EQ(lens->GetCurves(5, 5, cv.tab), 23);
  EXPECT_NEAR(cv.At(22)->values[0], 2.0, 1e-6);
  EXPECT_EQ(cv.At(22)->codes[0], 2);
  EXPECT_STREQ(cv.At(22)->keyText, "lensparm22");
  // The only key deleted: a default key at frame 0.
  GenKey dflt;
  doc.GetListDefault(DT_GENKEY, &dflt, sizeof dflt, A_OBJECT, cam, OBJ_ADVPARM0 + 22);
  // The lens lists follow the rule of the filter and the weights: a list that exists does not
  // become empty, and a default key takes the place of the last one deleted.
  Fill([&] { lens->DeleteKey(22, 5); });
  ASSERT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_ADVPARM0 + 22), 1);
  GenKey k;
  doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, cam, OBJ_ADVPARM0 + 22, 0);
  EXPECT_EQ(k.frame, 0);
  EXPECT_EQ(k.val[0], dflt.val[0]);
  // Outside the shot: ignored, clean.
  lens->dirtyChannels = 0;
  // Frame 41 is past the last frame, 39. The edit is dropped and the channel is not marked as
  // changed, unlike a key type set on a frame without a key.
  Fill([&] { lens->SetChannelValue(3, kFrames + 1, 1.0); });
  EXPECT_EQ(lens->dirtyChannels, 0u);
}

// ---------------------------------------------------------------- undo

TEST_F(ObjChanTest, EveryEditUndoesToTheSameBytes) {
  Fill([&] { doc.SetInt(3, A_OBJECT, cam, OBJ_ADVLENSTYPE); });
  Fill([&] {
    // Creates the 23 parameter lists in advance, so that the "lens del" case has a list with a key
    // at frame 0 to act on.
    for (int32_t i = 0; i < 23; ++i) InitObjAdvParmKeys(doc, i, cam);
  });
  // In the object column 0 means the camera and 1 the moving object. For a key type edit the value
  // column holds the type, which is cast back to an integer below.
  struct Case {
    const char* what;
    int32_t object, child;  // child -1: the row
    int32_t channel, frame;
    double value;
    int32_t op;  // 0 set, 1 delete, 2 key type
  } cases[] = {
      {"hold", 0, -1, OBJCH_HOLD, 10, 1, 0},         {"zwf", 1, -1, OBJCH_ZWF, 11, 1, 0},
      {"filter freq", 0, -1, OBJCH_FILTFRQ, 4, 3, 0}, {"filter str del", 0, -1, OBJCH_FILTSTR, 0, 0, 1},
      {"anadist", 0, -1, OBJCH_ANADIST, 6, 0.2, 0},  {"focus", 0, -1, OBJCH_FOCUS, 6, 2, 0},
      {"seed x", 1, OBJKID_SEED, PCH_X, 3, 1.5, 0},  {"seed dist", 1, OBJKID_SEED, PCH_DIST, 3, 4, 0},
      {"solved roll", 0, OBJKID_SOLVED, PCH_ROLL, 7, 12, 0}, {"solved fov", 1, OBJKID_SOLVED, PCH_FOV, 7, 40, 0},
      {"solved del fov", 0, OBJKID_SOLVED, PCH_FOV, 7, 0, 1}, {"key type", 1, OBJKID_SOLVED, PCH_Z, 9, 1, 2},
      {"lock", 1, OBJKID_LOCKS, PCH_ROLL, 9, 1, 0},  {"lock del", 0, OBJKID_LOCKS, PCH_X, 9, 0, 1},
      {"weight", 1, OBJKID_WEIGHTS, PCH_DIST, 9, 0.5, 0}, {"lens", 0, OBJKID_LENS, 4, 9, 0.01, 0},
      {"lens del", 0, OBJKID_LENS, 4, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const int32_t o = c.object ? moving : cam;
    const bool changed = EditThenUndo(c.what, [&] {
      // The tree is built and freed within the edit, so no node is alive when the document is
      // undone. A new tree also means that no case sees nodes kept from the one before.
      ChannelRoot root(&ctx);
      ChannelNode* node = Row(root, o);
      if (c.child >= 0) node = node->Child(c.child);
      // A failed ASSERT leaves just this lambda and not the test. The undo then runs as usual, and
      // the missing change is reported by the check after it.
      ASSERT_NE(node, nullptr) << c.what;
      node->BeginEdit();
      if (c.op == 0) node->SetChannelValue(c.channel, c.frame, c.value);
      if (c.op == 1) node->DeleteKey(c.channel, c.frame);
      if (c.op == 2) node->SetKeyType(c.channel, c.frame, static_cast<int32_t>(c.value));
      node->EndEdit();
    });
    // Without this check an edit that did nothing would pass, because bytes that never changed
    // also match after the undo.
    EXPECT_TRUE(changed) << c.what;
  }
}

// ---------------------------------------------------------------- selection

TEST_F(ObjChanTest, DeselectingClearsOnlyThisObject) {
  ChannelRoot root(&ctx);
  ChannelNode* camRow = Row(root, cam);
  ChannelNode* movRow = Row(root, moving);
  Fill([&] { movRow->Select(true, false); });
  EXPECT_TRUE(movRow->IsSelected());
  EXPECT_FALSE(camRow->IsSelected());
  // The selected kind tells objects apart: 7 here for a moving object, and 6 further down for the
  // camera.
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_SELECTEDKIND), 7);
  // The camera is not selected at this point. Deselecting it must leave the other object's
  // selection alone instead of clearing the scene's one shared selection.
  Fill([&] { camRow->Select(false, false); });
  EXPECT_TRUE(movRow->IsSelected());
  Fill([&] { camRow->Select(true, false); });
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_SELECTEDKIND), 6);
  // Works from the root: whichever row is selected gives up the selection, and the scene's kind
  // returns to -1, nothing selected.
  Fill([&] { root.DeselectTree(); });
  EXPECT_FALSE(camRow->IsSelected());
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_SELECTEDKIND), -1);
  // Rename and colour.
  Fill([&] {
    // A null name is accepted and answered with 1 like a real one. The name given next is the one
    // that remains.
    EXPECT_EQ(movRow->SetName(nullptr), 1);
    EXPECT_EQ(movRow->SetName("Truck"), 1);
    movRow->SetColor(0x123456);
  });
  Str name;
  movRow->GetName(name);
  EXPECT_STREQ(name.Text(), "Truck");
  EXPECT_EQ(doc.GetInt(A_OBJECT, moving, OBJ_COLOR), 0x123456);
}

// ---------------------------------------------------------------- geometric hierarchy

// A hierarchy stand-in: joint parameters that follow the frame.
class FakeJoints : public GeoHJointHooks {
 public:
  bool EvalGeoHJoint(SceneDoc&, int32_t, int32_t frame, GeoHJointPose& out) override {
    // Each parameter grows linearly, 0.1 * (p + 1) per frame, so parameter 5 is 6.0 at frame 10.
    // The distinct slopes show which parameter a channel reads, and its velocity is a constant
    // that is easy to check.
    for (int32_t p = 0; p < 6; ++p) out.params[p] = 0.1 * (p + 1) * frame;
    // With the camera at the origin this puts the joint at distance 5, the hypotenuse of 3 and 4,
    // on each frame.
    out.world = Vector(3.0, 4.0, 0.0);
    out.camera = Vector(0, 0, 0);
    return true;
  }
  int32_t SetGeoHChannelValue(SceneDoc&, int32_t, int32_t mode, int32_t i, int32_t frame, double value,
                              int32_t) override {
    // The call is only recorded. Nothing is written to the document, so tests check the arguments
    // that arrive here, with angles already in radians.
    calls.push_back({mode, i, frame, value});
    return i == 6 ? 0 : 1;
  }
  struct Call {
    int32_t mode, i, frame;
    double value;
  };
  std::vector<Call> calls;
};

class GeoHChanTest : public ObjChanTest {
 protected:
  GeoHChanTest() {
    // Runs after the base fixture has filled the paths and before a test builds its tree, so the
    // rows come up with the four extra hierarchy children.
    Fill([&] { doc.SetInt(SOLVE_GEOHTRACK, A_OBJECT, moving, OBJ_SOLVEMD); });
  }
  ChannelNode* Kid(ChannelRoot& root, int32_t i) { return Row(root, moving)->Child(i); }
};

TEST_F(GeoHChanTest, RowsThroughTheLeastForms) {
  ChannelRoot root(&ctx);
  ChannelNode* row = Row(root, moving);
  Fill([&] {
    row->SetChannelValue(OBJCH_GEOHAFFECT, 10, 1.0);
    // The key frames are entered out of order, 12 before 4. The lookups below expect them sorted,
    // with 4 at index 0 and 12 at index 1.
    row->SetChannelValue(OBJCH_GEOHKEY, 12, 1.0);
    row->SetChannelValue(OBJCH_GEOHKEY, 4, 1.0);
  });
  EXPECT_FALSE(IsGeoHEnabled(doc, moving, 9));
  EXPECT_TRUE(IsGeoHEnabled(doc, moving, 10));
  EXPECT_TRUE(IsGeoHEnabled(doc, moving, 30));
  EXPECT_EQ(FindGeoHKeyFrame(doc, moving, 4), 0);
  EXPECT_EQ(FindGeoHKeyFrame(doc, moving, 12), 1);
  EXPECT_EQ(FindGeoHKeyFrame(doc, moving, 5), -1);
  Curves cv;
  row->GetCurves(9, 12, cv.tab);
  EXPECT_EQ(cv.At(OBJCH_GEOHAFFECT)->codes[1], 2);
  EXPECT_EQ(cv.At(OBJCH_GEOHAFFECT)->values[0], 0.0f);
  EXPECT_EQ(cv.At(OBJCH_GEOHKEY)->values[3], 1.0f);
  EXPECT_EQ(cv.At(OBJCH_GEOHKEY)->codes[3], 2);
  EXPECT_EQ(cv.At(OBJCH_GEOHERR)->codes[0], 0);  // no key sample
  Fill([&] {
    row->DeleteKey(OBJCH_GEOHKEY, 4);
    row->DeleteKey(OBJCH_GEOHAFFECT, 10);
  });
  // Removing frame 4 moves frame 12 up to index 0, so an index from FindGeoHKeyFrame must not be
  // kept across a deletion.
  EXPECT_EQ(FindGeoHKeyFrame(doc, moving, 12), 0);
  EXPECT_FALSE(IsGeoHEnabled(doc, moving, 30));

  // Lock enables: the distance locked from 20 on, the pan (parameter 5,
  // locked while its track holds no transition) unlocked from 20 on;
  // deleting the transitions returns the earlier states.
  ChannelNode* ena = Kid(root, OBJKID_LOCKENABLES);
  // The channel order differs from the parameter order: channel 3 is pan and maps to parameter 5,
  // while the distance is 6 in both. The two also start in opposite states, distance unlocked and
  // pan locked, so both directions of change are covered.
  struct Lock {
    int32_t channel, param;
    float earlier, set;
  } locks[] = {{6, 6, 0.0f, 1.0f}, {3, 5, 1.0f, 0.0f}};
  for (const Lock& l : locks) {
    Fill([&] { ena->SetChannelValue(l.channel, 20, l.set); });
    Curves after;
    ena->GetCurves(0, kFrames - 1, after.tab);
    // Frame 19 lies just before the transition and must still have the old state. From 20 on the
    // new state holds, with the key code at 20 alone.
    EXPECT_EQ(after.At(l.channel)->values[19], l.earlier);
    for (int32_t f = 20; f < kFrames; ++f) EXPECT_EQ(after.At(l.channel)->values[f], l.set) << f;
    EXPECT_EQ(after.At(l.channel)->codes[20], 2);
    EXPECT_EQ(after.At(l.channel)->codes[21], 1);
    // Asks the scene function as well as the curve, so the node's view and the state that other
    // code reads cannot drift apart unnoticed.
    EXPECT_EQ(IsGeoHLocked(doc, moving, l.param, 25), l.set != 0.0f);
    Fill([&] { ena->DeleteKey(l.channel, 20); });
    Curves undone;
    ena->GetCurves(0, kFrames - 1, undone.tab);
    // Without its transition the track falls back to the state from before, 0 for the distance and
    // 1 for pan.
    EXPECT_EQ(undone.At(l.channel)->values[25], l.earlier);
  }

  // Lock values: Pan 30 degrees keys parameter 5 in radians; distance unscaled.
  ChannelNode* vals = Kid(root, OBJKID_LOCKVALUES);
  Fill([&] {
    vals->SetChannelValue(3, 8, 30.0);
    vals->SetChannelValue(6, 8, 2.5);
  });
  EXPECT_NEAR(GenKeyCurve(&doc, 1, A_OBJECT, moving, OBJ_GEOHCHAN + 5).Eval1(8), 0.5235987755982988, 1e-15);
  EXPECT_DOUBLE_EQ(GenKeyCurve(&doc, 1, A_OBJECT, moving, OBJ_GEOHCHAN + 6).Eval1(8), 2.5);
  Curves lv;
  ASSERT_EQ(vals->GetCurves(8, 8, lv.tab), 7);
  EXPECT_NEAR(lv.At(3)->values[0], 30.0, 1e-4);
  EXPECT_EQ(lv.At(3)->codes[0], 2);
  EXPECT_EQ(vals->GetKeyType(3, 8), 1);  // a first key takes the list default's type
  Fill([&] { vals->DeleteKey(3, 8); });
  // The lock value lists may become empty, like focus and unlike the filter, weight and lens
  // lists, which keep a default key.
  EXPECT_EQ(doc.GetCount(A_OBJECT, moving, OBJ_GEOHCHAN + 5), 0);
}

TEST_F(GeoHChanTest, LockedObjectsRefuseEdits) {
  Fill([&] {
    // A lock value and a key frame on frame 5, the frame that the cases address, give the
    // deletions and the key type change something they could alter if the lock were ignored.
    SetGeoHLockValue(doc, moving, 0, 5, 0.25);
    SetGeoHKeyFrame(doc, moving, 5, true);
    doc.SetInt(1, A_OBJECT, moving, OBJ_GEOHLOCK);
  });
  ChannelRoot root(&ctx);
  const std::string before = Bytes();
  // The counter may already have moved, so the test compares the difference and not the total.
  const int32_t complaints = S.scene.hooks.complaints;
  struct Case {
    int32_t child, channel, op;
  } cases[] = {
      {-1, OBJCH_GEOHAFFECT, 0}, {-1, OBJCH_GEOHAFFECT, 1}, {-1, OBJCH_GEOHKEY, 0}, {-1, OBJCH_GEOHKEY, 1},
      {OBJKID_LOCKENABLES, 2, 0}, {OBJKID_LOCKENABLES, 2, 1}, {OBJKID_LOCKVALUES, 0, 0},
      {OBJKID_LOCKVALUES, 0, 1}, {OBJKID_LOCKVALUES, 0, 2},
  };
  for (const Case& c : cases) {
    ChannelNode* node = c.child < 0 ? Row(root, moving) : Kid(root, c.child);
    Fill([&] {
      if (c.op == 0) node->SetChannelValue(c.channel, 5, 1.0);
      if (c.op == 1) node->DeleteKey(c.channel, 5);
      if (c.op == 2) node->SetKeyType(c.channel, 5, 1);
    });
  }
  EXPECT_EQ(Bytes(), before);
  // One complaint for each of the nine cases: a refused edit is reported and not silently dropped,
  // and it is reported only once.
  EXPECT_EQ(S.scene.hooks.complaints - complaints, 9);
}

TEST_F(GeoHChanTest, JointCurvesWithAndWithoutAHierarchy) {
  // Key samples on 10..14 and 16; 15 is computed.
  Fill([&] {
    // Leaves gaps at 9, 15 and 17, so the range asked for below has frames without a key at both
    // ends and one in the middle.
    for (int32_t f : {10, 11, 12, 13, 14, 16}) {
      HexKey k = Sample(doc, moving, f, OBJ_PATHHIST);
      k.valid = SAMPLE_KEY;
      doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, moving, OBJ_PATHHIST, f);
    }
  });
  {
    // Headless: no hierarchy, no values.
    ChannelRoot root(&ctx);
    Curves cv;
    // The seven curves are still handed out, but with code 0 on each frame, so a caller finds the
    // channels and sees that they hold no values.
    ASSERT_EQ(Kid(root, OBJKID_JOINTS)->GetCurves(0, kFrames - 1, cv.tab), 7);
    for (int32_t c = 0; c < 7; ++c)
      for (int32_t j = 0; j < cv.At(c)->Count(); ++j) EXPECT_EQ(cv.At(c)->codes[j], 0);
  }
  FakeJoints fake;
  // Installed before the context is made, since a context takes the form that is current at that
  // moment. The earlier one is kept and put back at the end of the test, because fake lives on the
  // stack.
  GeoHJointHooks* prev = SetGeoHJointHooks(&fake);
  ChannelContext faked(&doc);  // the nodes use the forms of their tree's context
  for (int32_t mode : {0, 1}) {
    Fill([&] { doc.SetInt(mode, A_SCENE, SCENE_AXES); });
    ChannelRoot root(&faked);
    Curves jv, vel;
    Kid(root, OBJKID_JOINTS)->GetCurves(9, 17, jv.tab);
    Kid(root, OBJKID_JOINTVEL)->GetCurves(9, 17, vel.tab);
    // Channel -> parameter: X 0, Y 1 (2 in Y up), Z 2 (1), Pan 5, Tilt 3, Roll 4.
    const int32_t param[6] = {0, mode ? 2 : 1, mode ? 1 : 2, 5, 3, 4};
    for (int32_t f = 9; f <= 17; ++f) {
      const int32_t j = f - 9;
      // Joint values exist on key samples only. The computed frame 15 has none, although the path
      // has a position there.
      const bool key = (f >= 10 && f <= 14) || f == 16;
      for (int32_t c = 0; c < 6; ++c) {
        const double scale = c >= 3 ? kDeg : 1.0;
        EXPECT_EQ(jv.At(c)->codes[j], key ? 2 : 0) << f << " " << c;
        if (key) EXPECT_NEAR(jv.At(c)->values[j], 0.1 * (param[c] + 1) * f * scale, 1e-3) << f << " " << c;
        // Velocities only where the frame before was evaluated too.
        const bool v = key && f >= 11 && f <= 14;
        EXPECT_EQ(vel.At(c)->codes[j], v ? 1 : 0) << f << " " << c;
        // The slope of the fake's parameter, so it does not depend on the frame. Pan reads
        // parameter 5 and moves 0.6 radians, about 34.4 degrees, per frame. Frames 10 and 16 show
        // nothing because 9 and 15 were not evaluated.
        if (v) EXPECT_NEAR(vel.At(c)->values[j], 0.1 * (param[c] + 1) * scale, 1e-3);
      }
      if (key) EXPECT_NEAR(jv.At(6)->values[j], 5.0, 1e-6);
    }
  }
  // Setting joint variables goes through the hierarchy in radians; velocities do nothing.
  ChannelRoot root(&faked);
  Fill([&] {
    Kid(root, OBJKID_JOINTS)->SetChannelValue(3, 12, 30.0);
    Kid(root, OBJKID_JOINTVEL)->SetChannelValue(3, 12, 30.0);
  });
  // Two edits were made and one call arrived: the one on the velocity row never reaches the
  // hierarchy.
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].mode, 1);
  EXPECT_EQ(fake.calls[0].i, 5);
  EXPECT_NEAR(fake.calls[0].value, 0.5235987755982988, 1e-15);
  // The joint row reports type 1 on a key frame, while the velocity row has no keys and answers
  // -1.
  EXPECT_EQ(Kid(root, OBJKID_JOINTS)->GetKeyType(0, 12), 1);
  EXPECT_EQ(Kid(root, OBJKID_JOINTVEL)->GetKeyType(0, 12), -1);
  SetGeoHJointHooks(prev);
}

// The joint rows read and set the hierarchy through the form their tree's
// context was made with, not the headless one installed afterwards.
TEST_F(GeoHChanTest, JointRowsUseTheFormTheirContextWasMadeWith) {
  Fill([&] {
    HexKey k = Sample(doc, moving, 12, OBJ_PATHHIST);
    k.valid = SAMPLE_KEY;
    doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, moving, OBJ_PATHHIST, 12);
  });
  FakeJoints made;
  GeoHJointHooks headless;  // evaluates nothing, sets nothing
  // The order of the next lines is the point of the test: install the first form, make the
  // context, then install the second. A node that asked for the current form at reading time would
  // get the headless one and show no values.
  GeoHJointHooks* prev = SetGeoHJointHooks(&made);
  ChannelContext context(&doc);
  SetGeoHJointHooks(&headless);
  {
    ChannelRoot root(&context);
    Curves jv;
    ASSERT_EQ(Kid(root, OBJKID_JOINTS)->GetCurves(12, 12, jv.tab), 7);
    EXPECT_EQ(jv.At(0)->codes[0], kCurveKey);  // evaluated by the form made with
    // Checks the writing side as well. The call has to be recorded by the first form, although the
    // second one is installed at this moment.
    Fill([&] { Kid(root, OBJKID_JOINTS)->SetChannelValue(3, 12, 30.0); });
  }
  // Both forms are local to the test, so the earlier one must be back in place before they go out
  // of scope.
  SetGeoHJointHooks(prev);
  EXPECT_EQ(made.calls.size(), 1u);
}

TEST_F(GeoHChanTest, EveryEditUndoesToTheSameBytes) {
  struct Case {
    const char* what;
    int32_t child, channel, frame;
    double value;
    bool del;
  } cases[] = {
      {"affect parent", -1, OBJCH_GEOHAFFECT, 6, 1, false}, {"key frame", -1, OBJCH_GEOHKEY, 6, 1, false},
      {"unlock y", OBJKID_LOCKENABLES, 1, 6, 0, false},     {"lock distance on", OBJKID_LOCKENABLES, 6, 6, 1, false},
      {"lock value", OBJKID_LOCKVALUES, 5, 6, 12, false},   {"lock distance", OBJKID_LOCKVALUES, 6, 6, 3, false},
  };
  for (const Case& c : cases) {
    // The edit fetches its node from a new tree and closes with EndEdit, so anything written on
    // closing falls inside the undo group too.
    const bool changed = EditThenUndo(c.what, [&] {
      ChannelRoot root(&ctx);
      ChannelNode* node = c.child < 0 ? Row(root, moving) : Kid(root, c.child);
      node->BeginEdit();
      node->SetChannelValue(c.channel, c.frame, c.value);
      node->EndEdit();
    });
    EXPECT_TRUE(changed) << c.what;
  }
}

TEST_F(ObjChanTest, DeletingTheActiveObjectsRow) {
  // Deleting is tested on the active object because the scene refers to it by row number, a
  // reference that would be left dangling by the deletion.
  Fill([&] { SetActiveObject(doc, moving); });
  const int32_t rows = doc.GetCount(A_OBJECT);
  const bool changed = EditThenUndo("delete", [&] {
    ChannelRoot root(&ctx);
    EXPECT_EQ(Row(root, moving)->Delete(), 1);
    EXPECT_EQ(doc.GetCount(A_OBJECT), rows - 1);
    // The active object falls back to row 0. This is checked within the edit, as the undo brings
    // back the deleted row and the old active object together.
    EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ACTOBJ), 0);
  });
  EXPECT_TRUE(changed);
}

TEST_F(ObjChanTest, PathNodesWithoutSamplesShowNothing) {
  const int32_t bare = S.scene.AddMoving();
  // Creates the seed list with no entries. An empty list must be treated like an absent path,
  // giving no curves at all instead of curves without values.
  Fill([&] { doc.MakeList(DT_HEXKEY, nullptr, 56, A_OBJECT, bare, OBJ_PATHSEED); });
  ChannelRoot root(&ctx);
  for (int32_t kid : {OBJKID_SEED, OBJKID_SOLVED, OBJKID_VELOCITY}) {
    Curves cv;
    EXPECT_EQ(Row(root, bare)->Child(kid)->GetCurves(0, kFrames - 1, cv.tab), 0) << kid;
  }
  // The seed node shows once either path has samples.
  Curves cv;
  // Eight curves again, the same set as on the solved and velocity nodes, here under the seed
  // path's own key texts.
  EXPECT_EQ(Row(root, moving)->Child(OBJKID_SEED)->GetCurves(0, 3, cv.tab), 8);
  EXPECT_STREQ(cv.At(PCH_X)->keyText, "sdpx");
}

TEST_F(GeoHChanTest, NotAGeoHObjectHasNoJoints) {
  Fill([&] { doc.SetInt(0, A_OBJECT, moving, OBJ_SOLVEMD); });
  // Built directly, because the row no longer offers this child once the solve mode is 0. The node
  // checks the mode itself, so one left over from before the change gives no curves.
  ChannelJeoObject node(&ctx, moving, 6);
  Curves cv;
  EXPECT_EQ(node.GetCurves(0, kFrames - 1, cv.tab), 0);
  ChannelRoot root(&ctx);
  EXPECT_EQ(Row(root, moving)->NumChildren(), 6);
}

}  // namespace
