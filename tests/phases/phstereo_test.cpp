// The stereo phases on the generated scene's stereo pair (cameras 2 and 3 on
// shots 1 and 2, right dominant): which queries each kind changes, their
// answers as tables, and the duplicate phase placing one camera from the other.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "bundle/stereogeom.h"
#include "phases/kindkit.h"
#include "phases/phleaf.h"
#include "phases/phstereo.h"
#include "scene/shotstereo.h"

using kindkit::AddRow;
using kindkit::Edit;
using phtest::kFrames;
using phtest::PhaseScene;

namespace {

// Turns the vergence of 90 degrees entered in the value phase into the radians that StereoValueAt
// answers.
constexpr double kPi = 3.14159265358979323846;

TEST(StereoPhases, EachKindChangesOnlyItsQueries) {
  const std::vector<kindkit::Case> cases = {
      {"modes", 31,
       [](PhaseNode& p) {
         p.SetMainObj(2);
         // One entry per channel. StereoModePhase below shows two of the codes: -1 keeps the
         // input's mode and 4 reads the scene's.
         const int32_t modes[6] = {1, -1, 4, 3, 2, 0};
         for (int32_t ch = 0; ch < 6; ++ch) p.SetParamInt(ch, modes[ch]);
       },
       {"GetStereoMode"}},
      {"add IOD and roll axis locks, make varying", 32,
       [](PhaseNode& p) {
         p.SetMainObj(3);
         // Parameters 1 to 6 are the axis switches: parameter k stands for channel k - 1 and lock
         // bit 1 << (k - 1). All are cleared first, so that only 1 (IOD, bit 0x01) and 6 (roll,
         // bit 0x20) count.
         for (int32_t k = 0; k <= 8; ++k) p.SetParamInt(k, 0);
         p.SetParamInt(1, 1);
         p.SetParamInt(6, 1);
         p.SetParamInt(9, 2);
         p.SetParamInt(10, 6);
         // "Make 'Varying'" is what brings GetStereoMode into the expected list. With 0 here, as
         // in the next test, the modes stay the input's.
         p.SetParamInt(11, 1);
       },
       {"GetStereoAxisLock", "GetStereoMode"}},
      {"values: IOD from this phase, roll from the scene", 34,
       [](PhaseNode& p) {
         p.SetMainObj(2);
         // Channel ch owns two parameters: its curve at 2 * ch and the choice of source at 2 * ch
         // + 1, where 0 takes the curve. Parameter 12, after the six pairs, is the blend weight,
         // and 1.0 gives the phase's value in full.
         for (int32_t ch = 0; ch < 6; ++ch) {
           p.InitParamCurve(2 * ch, 0.0);
           p.SetParamInt(2 * ch + 1, -1);
         }
         p.InitParamCurve(0, 0.065);
         p.SetParamInt(1, 0);
         p.InitParamCurve(12, 1.0);
       },
       {"StereoValueAt"}},
  };
  for (const kindkit::Case& c : cases) kindkit::Check(c);
}

// The phase works on the IOD axis bit (0x01) over frames 2 to 6 of the pair;
// its input is an add phase that sets bits 0x01 and 0x04 on every frame, so
// that restoring brings back the scene's own bit.
TEST(StereoLockPhase, AddRemoveRestoreTheChosenBitsInTheRange) {
  struct LockCase {
    const char* name;
    int32_t mode;
  };
  for (const LockCase& c : {LockCase{"add", 0}, LockCase{"remove", 1}, LockCase{"restore", 2}}) {
    SCOPED_TRACE(c.name);
    PhaseScene ps;
    SceneDoc& doc = ps.doc;
    const int32_t up = AddRow(doc, 32), x = AddRow(doc, 32);
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> u = MakePhase(doc, up);
      u->SetMainObj(2);
      u->SetParamInt(0, 0);
      u->SetParamInt(1, 1);
      // Parameter 3 is channel 2, hence bit 0x04. The second phase never selects it, so it has to
      // survive all three modes.
      u->SetParamInt(3, 1);
      u->SetParamInt(9, 0);
      u->SetParamInt(10, kFrames - 1);
      ConnectPhaseInput(doc, x, 0, PhaseRowRuid(doc, up));
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
      ph->SetMainObj(2);
      ph->SetParamInt(0, c.mode);
      ph->SetParamInt(1, 1);
      ph->SetParamInt(9, 2);
      ph->SetParamInt(10, 6);
      ph->SetParamInt(11, 0);
      return 0;
    });
    // The nodes made inside the edit are gone by now; these are built anew from the stored rows.
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x), in = MakePhase(doc, up);
    LeafPhase scene(doc);
    int32_t differs = 0;
    for (int32_t f = 0; f < kFrames; ++f) {
      const int32_t base = in->GetStereoAxisLock(1, f), own = scene.GetStereoAxisLock(1, f);
      // Without both bits set upstream, removing and restoring could pass without doing anything.
      EXPECT_EQ(base & 0x5, 0x5);
      int32_t want = base;
      // For a base of 0x05, add gives 0x05, remove gives 0x04, and restore gives 0x04 plus the
      // scene's own bit 0x01. Frames outside 2 to 6 keep the base.
      if (f >= 2 && f <= 6) want = c.mode == 0 ? base | 1 : c.mode == 1 ? base & ~1 : (base & ~1) | (own & 1);
      EXPECT_EQ(ph->GetStereoAxisLock(1, f), want) << "frame " << f;
      differs += want != base;
    }
    // Adding changes no frame because the input already holds the bit. Removing changes five,
    // since both ends of the range 2 to 6 are included.
    EXPECT_EQ(differs, c.mode == 0 ? 0 : c.mode == 1 ? 5 : differs);
    // Modes unchanged without "Make 'Varying'"; a shot of neither camera passes.
    for (int32_t ch = 0; ch < 6; ++ch) EXPECT_EQ(ph->GetStereoMode(ch, 1), in->GetStereoMode(ch, 1));
    EXPECT_EQ(ph->GetStereoAxisLock(0, 4), in->GetStereoAxisLock(0, 4));
  }
}

TEST(StereoLockPhase, HoldWithMakeVaryingMakesTheChannelVarying) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t x = AddRow(doc, 32);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    ph->SetMainObj(2);
    // With every axis switch off, only the hold set next can be the cause of a changed mode.
    for (int32_t k = 0; k <= 8; ++k) ph->SetParamInt(k, 0);
    ph->SetParamInt(7, 1);  // IOD hold only
    ph->SetParamInt(11, 1);
    return 0;
  });
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  LeafPhase scene(doc);
  // Mode 3 is varying. It is expected on both shots of the pair, while the other channels and shot
  // 0 keep the scene's modes.
  EXPECT_EQ(ph->GetStereoMode(0, 1), 3);
  EXPECT_EQ(ph->GetStereoMode(0, 2), 3);
  for (int32_t ch = 1; ch < 6; ++ch) EXPECT_EQ(ph->GetStereoMode(ch, 1), scene.GetStereoMode(ch, 1));
  EXPECT_EQ(ph->GetStereoMode(0, 0), scene.GetStereoMode(0, 0));
  std::string name;
  ph->KindName(name);
  EXPECT_EQ(name, "Add Stereo Locks");
}

TEST(StereoModePhase, MainReadsTheSceneWhateverTheInputSays) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t up = AddRow(doc, 31), x = AddRow(doc, 31);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> a = MakePhase(doc, up);
    a->SetMainObj(2);
    // The upstream phase makes every channel 3, so an answer of 3 below can be told apart as
    // coming from the input.
    for (int32_t ch = 0; ch < 6; ++ch) a->SetParamInt(ch, 3);
    ConnectPhaseInput(doc, x, 0, PhaseRowRuid(doc, up));
    std::unique_ptr<PhaseNode> b = MakePhase(doc, x);
    b->SetMainObj(2);
    for (int32_t ch = 0; ch < 6; ++ch) b->SetParamInt(ch, ch == 0 ? 4 : -1);
    return 0;
  });
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  LeafPhase scene(doc);
  EXPECT_EQ(ph->GetStereoMode(0, 1), scene.GetStereoMode(0, 1));
  // Guards the check above: if the scene's mode were 3 as well, reading the input instead of the
  // scene would go unnoticed.
  EXPECT_NE(scene.GetStereoMode(0, 1), 3);
  for (int32_t ch = 1; ch < 6; ++ch) EXPECT_EQ(ph->GetStereoMode(ch, 1), 3);
}

TEST(StereoValuePhase, BlendAndDegrees) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t x = AddRow(doc, 34);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    // Either camera can name the pair: this test uses 3 where others use 2, and the values still
    // apply to shots 1 and 2.
    ph->SetMainObj(3);
    for (int32_t ch = 0; ch < 6; ++ch) ph->SetParamInt(2 * ch + 1, 0);
    ph->InitParamCurve(0, 0.08);
    ph->InitParamCurve(6, 90.0);  // vergence, degrees
    // Two equal keys hold the weight at 0.5 on all frames tested. IOD then reads 0.04 plus half of
    // the scene's value.
    ph->SetParamKey(12, 0, 0.5);
    ph->SetParamKey(12, 10, 0.5);
    return 0;
  });
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  LeafPhase scene(doc);
  for (int32_t f : {0, 4, 10}) {
    EXPECT_NEAR(ph->StereoValueAt(0, 1, f), 0.5 * 0.08 + 0.5 * scene.StereoValueAt(0, 1, f), 1e-15);
    // The curve is in degrees but the answer in radians, so the phase's half is pi / 4. The
    // conversion has to come before the blend, as the scene's value is already in radians.
    EXPECT_NEAR(ph->StereoValueAt(3, 2, f), 0.5 * kPi / 2 + 0.5 * scene.StereoValueAt(3, 2, f), 1e-15);
    // Weights (channels 6-11) and a shot of neither camera pass through.
    EXPECT_EQ(ph->StereoValueAt(7, 1, f), scene.StereoValueAt(7, 1, f));
    EXPECT_EQ(ph->StereoValueAt(0, 0, f), scene.StereoValueAt(0, 0, f));
  }
  Edit(doc, [&] {
    MakePhase(doc, x)->InitParamCurve(12, 1.0);
    return 0;
  });
  ph = MakePhase(doc, x);
  EXPECT_NEAR(ph->StereoValueAt(3, 1, 5), kPi / 2, 1e-15);
}

TEST(StereoValuePhase, TwelveParameterRowsAreUpgradedOnce) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t x = AddRow(doc, 34);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    // Dropping the blend weight, the last parameter, leaves the twelve of an older row.
    ph->DeleteParam(12);
    ph->InitParamCurve(2, 0.5);  // radians, as older rows stored it
    return 0;
  });
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  ASSERT_EQ(ph->NParam(), 12);
  EXPECT_EQ(Edit(doc, [&] { return ph->UpgradeParams(); }), 1);
  // The factor is 180 / pi, so 0.5 radians become about 28.65 degrees. The added weight of 1.0
  // keeps the phase's values in full.
  EXPECT_NEAR(ph->GetParamAt(2, 0), 0.5 * 57.29577951308232, 1e-12);
  EXPECT_EQ(ph->GetParamAt(12, 0), 1.0);
  // A second upgrade must find nothing to do; converting again would turn 28.65 into about 1641.
  EXPECT_EQ(Edit(doc, [&] { return ph->UpgradeParams(); }), 0);
}

struct DuplCase {
  const char* name;
  int32_t direction;
  bool leftMoves, rightMoves;
};

// The duplicate phase over frames 2-8 places cameras by the shot's lock
// values: afterwards the pair's geometry equals those values.
TEST(StereoDuplPhase, PlacesOneCameraFromTheOther) {
  // Direction 1 keeps the left camera and moves the right, -1 the reverse, and 0 moves both.
  const DuplCase cases[] = {{"left to right", 1, false, true}, {"right to left", -1, true, false},
                            {"about the middle", 0, true, true}};
  for (const DuplCase& c : cases) {
    SCOPED_TRACE(c.name);
    PhaseScene ps;
    SceneDoc& doc = ps.doc;
    const int32_t x = AddRow(doc, 33);
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
      ph->SetMainObj(2);
      ph->SetParamInt(0, c.direction);
      ph->SetParamInt(1, 2);
      ph->SetParamInt(2, 8);
      return 0;
    });
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    ASSERT_TRUE(Edit(doc, [&] { return ph->Solve(); }));
    // Built again after the solve, so that the poses below are read from what the row now stores.
    ph = MakePhase(doc, x);
    LeafPhase scene(doc);
    for (int32_t f = 2; f <= 8; ++f) {
      if (f == 9) continue;
      SCOPED_TRACE(testing::Message() << "frame " << f);
      Transform L, R, L0, R0;
      ASSERT_TRUE(ph->GetObjTransform(2, f, L, HEX_SOLVE));
      ASSERT_TRUE(ph->GetObjTransform(3, f, R, HEX_SOLVE));
      scene.GetObjTransform(2, f, L0, HEX_SOLVE);
      scene.GetObjTransform(3, f, R0, HEX_SOLVE);
      StereoGeometry g;
      StereoFromPoses(scene.GetStereoDominance(1), L, R, g);
      // The order must follow the channel numbers, 0 for IOD to 5 for roll, because each entry is
      // compared with the scene's value of the same index.
      const double got[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
      for (int32_t ch = 0; ch < 6; ++ch) EXPECT_NEAR(got[ch], scene.StereoValueAt(ch, 1, f), 1e-12) << "channel " << ch;
      // Compares four rows of three elements, with a tolerance for rounding in the placement.
      auto same = [](const Transform& a, const Transform& b) {
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 3; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > 1e-12) return false;
        return true;
      };
      // Checks both ways: the camera that stays must match the scene's pose, and the one that
      // moves must really differ on each frame.
      EXPECT_EQ(same(L, L0), !c.leftMoves);
      EXPECT_EQ(same(R, R0), !c.rightMoves);
      if (c.direction == 0) {
        // The pose halfway between the cameras (H * dominant, H * H their
        // relation) stays, as in the scene's own placement.
        const bool leftDominant = StereoSideSign(scene.GetStereoDominance(1)) < 0;
        const Transform &D = leftDominant ? L : R, &S = leftDominant ? R : L;
        const Transform &D0 = leftDominant ? L0 : R0, &S0 = leftDominant ? R0 : L0;
        // S * Inverse(D) is the relation that carries D to S. Half of it applied to D gives the
        // middle pose, and applying the half again would reach S.
        const Transform m = StereoHalfTransform(S * Transform::Inverse(D)) * D;
        const Transform m0 = StereoHalfTransform(S0 * Transform::Inverse(D0)) * D0;
        EXPECT_TRUE(same(m, m0));
      }
    }
  }
}

TEST(StereoDuplPhase, ACameraWithoutPartnerFailsWithALogLine) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t x = AddRow(doc, 33);
  Edit(doc, [&] {
    // Camera 0 belongs to no pair; the pair is cameras 2 and 3.
    MakePhase(doc, x)->SetMainObj(0);
    return 0;
  });
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  EXPECT_FALSE(Edit(doc, [&] { return ph->Run(); }));
  bool logged = false;
  {
    // The log is read under its own lock, and the block releases it before the final check. The
    // message may stand anywhere in the log.
    std::lock_guard<std::mutex> lock(doc.log_lock);
    for (const std::string& l : doc.solver_log) logged = logged || l == "Not part of a stereo pair";
  }
  EXPECT_TRUE(logged);
}

}  // namespace
