// The hand-animation phases on the generated scene (camera 0 with moving
// object 1 on shot 0; camera 4 with a seed path and no solve): which queries
// each kind changes, the blend by the animated weight on the solved and seed
// tracks, and the keying buttons, which capture the input so that the full
// weight gives it back, in every axis mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "foundation/uihooks.h"
#include "phases/kindkit.h"
#include "phases/phanim.h"
#include "phases/phleaf.h"
#include "prefs/prefs.h"
#include "prefs/settingdef.h"
#include "scene/axes.h"

using kindkit::AddRow;
using kindkit::Edit;
using phtest::kFrames;
using phtest::PhaseScene;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kCam = 0, kObj = 1, kVr = 4;

// Sample channel c (x, y, z, tilt, pan, roll) of the path phase: its curve and
// its switch.
constexpr int32_t kParam[6] = {1, 2, 3, 5, 4, 6};
constexpr int32_t kEnable[6] = {7, 8, 9, 11, 10, 12};

// The hand-keyed value of channel c at frame f (degrees for the angles).
double Keyed(int32_t c, int32_t f) { return c < 3 ? 2.0 + c - 0.3 * f : 10.0 * (c - 2) + 1.5 * f; }
double KeyedRad(int32_t c, int32_t f) { return c < 3 ? Keyed(c, f) : Keyed(c, f) * kPi / 180; }

HexKey Sample(PhaseNode& ph, int32_t o, int32_t f, int32_t choice) {
  HexKey k;
  ph.GetObjPathKey(o, f, k, choice);
  return k;
}
HexKey InputSample(SceneDoc& doc, int32_t o, int32_t f, int32_t choice) {
  LeafPhase leaf(doc);
  return Sample(leaf, o, f, choice);
}
std::string UndoName(SceneDoc& doc) {
  Str s;
  if (!doc.GetUndoText(s, 0)) return "";
  return s.Text();
}
void Press(SceneDoc& doc, int32_t row, int32_t button) { MakePhase(doc, row)->OnButton(button); }
void SetWeight(SceneDoc& doc, int32_t row, double w) {
  Edit(doc, [&] {
    MakePhase(doc, row)->InitParamCurve(0, w);
    return 0;
  });
}

// EXPECT_NEAR that also keeps the worst difference in `worst`.
#define NEAR_W(got, want, tol)                                      \
  if ((worst = std::max(worst, std::fabs((got) - (want)))), false) { \
  } else                                                             \
    EXPECT_NEAR(got, want, tol)
// Prints and records the worst difference when the test ends.
struct WorstReport {
  const char* what;
  double v = 0;
  ~WorstReport() {
    ::testing::Test::RecordProperty("worst_difference", std::to_string(v));
    std::printf("%s: worst difference from the expected blend %.3g\n", what, v);
  }
};

// ---------------------------------------------------------------- which queries

TEST(AnimPhases, EachKindChangesOnlyItsQueries) {
  // The full weight: where the input has no solved sample (frame 9) a
  // choice-2 query blends the seed sample in, while the solved path (which
  // the commit writes) holds the curve alone; the two agree at weight 1.
  auto path = [](int32_t o, int32_t track) {
    return [o, track](PhaseNode& p) {
      p.SetMainObj(o);
      p.SetParamInt(14, track);
      p.InitParamCurve(0, 1.0);
      for (int32_t c = 0; c < 6; ++c) {
        p.InitParamCurve(kParam[c], Keyed(c, 0));
        p.SetParamInt(kEnable[c], 1);
      }
    };
  };
  auto fov = [](int32_t o, int32_t track) {
    return [o, track](PhaseNode& p) {
      p.SetMainObj(o);
      p.SetParamInt(2, track);
      p.InitParamCurve(0, 0.75);
      p.InitParamCurve(1, 30.0);
    };
  };
  const std::set<std::string> pathQueries = {"GetObjPathKey", "GetObjTransform"};
  const std::vector<kindkit::Case> cases = {
      {"path, solved track of the moving object", 47, path(kObj, 0), pathQueries, {"GetTrkSolvedWorld"}},
      {"path, seed track of the moving object", 47, path(kObj, 1), pathQueries},
      {"path, seed track of the unsolved camera", 47, path(kVr, 1), pathQueries, {"GetTrkSolvedWorld"}},
      {"FOV, solved track", 48, fov(kCam, 0), {"GetObjFovHist", "GetObjFovHistKeyType", "GetObjFov"}},
      // The scene's seed samples already read as linear keys.
      {"FOV, seed track of the unsolved camera", 48, fov(kVr, 1), {"GetObjFovSeed", "GetObjFov"},
       {"GetObjFovSeedKeyType"}},
      {"distance, solved track of the moving object", 49,
       [](PhaseNode& p) {
         p.SetMainObj(kObj);
         p.SetParamInt(3, 0);
         p.SetParamInt(4, 0);
         p.InitParamCurve(0, 0.5);
         p.InitParamCurve(1, 4.0);
       },
       // Only the positions are keyed: the commit re-interpolates the angles
       // of samples that were no keys, so they need not stay as answered.
       pathQueries, {"GetTrkSolvedWorld"}, false, pathQueries},
  };
  for (const kindkit::Case& c : cases) kindkit::Check(c);
}

// ---------------------------------------------------------------- the blend

struct Variant {
  const char* what;
  int32_t o;
  int32_t track;
  // The choices the phase changes and the ones it leaves alone.
  std::vector<int32_t> changed, kept;
};
const std::vector<Variant> kVariants = {
    {"solved track of the moving object", kObj, 0, {HEX_SOLVE, HEX_SOLVE_ELSE_SEED}, {HEX_SEED}},
    {"seed track of the moving object", kObj, 1, {HEX_SEED}, {HEX_SOLVE, HEX_SOLVE_ELSE_SEED}},
    {"solved track of the camera", kCam, 0, {HEX_SOLVE, HEX_SOLVE_ELSE_SEED}, {HEX_SEED}},
    {"seed track of the unsolved camera", kVr, 1, {HEX_SEED, HEX_SOLVE_ELSE_SEED}, {HEX_SOLVE}},
};
// Weights as the row holds them and as they act (outside 0-1 held to it).
struct W {
  double row, acts;
};
const W kWeights[] = {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}, {-0.4, 0.0}, {1.7, 1.0}};

TEST(AnimPathPhase, WeightBlendsInputAndKeyedCurvePerChannel) {
  WorstReport report{"path blend"};
  double& worst = report.v;
  for (const Variant& v : kVariants)
    for (const W& w : kWeights) {
      SCOPED_TRACE(std::string(v.what) + ", weight " + std::to_string(w.row));
      PhaseScene ps;
      SceneDoc& doc = ps.doc;
      const int32_t x = AddRow(doc, 47);
      Edit(doc, [&] {
        std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
        p->SetMainObj(v.o);
        p->SetParamInt(14, v.track);
        p->InitParamCurve(0, w.row);
        for (int32_t c = 0; c < 6; ++c)
          for (int32_t f = 0; f < kFrames; ++f) p->SetParamKey(kParam[c], f, Keyed(c, f));
        return 0;
      });
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
      for (int32_t f = 0; f < kFrames; ++f) {
        for (int32_t choice : v.changed) {
          const HexKey in = InputSample(doc, v.o, f, choice), out = Sample(*ph, v.o, f, choice);
          EXPECT_EQ(out.valid, SAMPLE_KEY) << f << "," << choice;
          // Linear keys on every channel, all channels keyed.
          EXPECT_EQ(out.keytypes, 0x3f) << f << "," << choice;
          for (int32_t c = 0; c < 6; ++c) {
            const double a = KeyedRad(c, f);
            if (in.valid == SAMPLE_INVALID) {
              // No incoming sample: the keyed curve alone.
              NEAR_W(out.Channel(c), a, 1e-12) << f << "," << choice << "," << c;
            } else if (w.acts == 0.0) {
              EXPECT_EQ(out.Channel(c), in.Channel(c)) << f << "," << choice << "," << c;
            } else if (w.acts == 1.0) {
              NEAR_W(out.Channel(c), a, 1e-12) << f << "," << choice << "," << c;
            } else {
              NEAR_W(out.Channel(c), 0.5 * (in.Channel(c) + a), 1e-12) << f << "," << choice << "," << c;
            }
          }
        }
        for (int32_t choice : v.kept) {
          const HexKey in = InputSample(doc, v.o, f, choice), out = Sample(*ph, v.o, f, choice);
          EXPECT_EQ(out.valid, in.valid);
          for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(out.Channel(c), in.Channel(c)) << f << "," << choice << "," << c;
        }
        // Other objects pass through.
        const HexKey in = InputSample(doc, 2, f, HEX_SOLVE), out = Sample(*ph, 2, f, HEX_SOLVE);
        EXPECT_EQ(out.x, in.x);
      }
    }
}

// With offsets, the curve values are added, weighted, to the incoming sample;
// a switched-off channel is the input's.
TEST(AnimPathPhase, OffsetsAddToTheInputAndDisabledChannelsStay) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t x = AddRow(doc, 47);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
    p->SetMainObj(kObj);
    p->SetParamInt(15, 1);
    p->SetParamInt(13, 0);
    p->SetParamInt(kEnable[4], 0);
    p->InitParamCurve(0, 0.25);
    for (int32_t c = 0; c < 6; ++c) p->InitParamCurve(kParam[c], Keyed(c, 3));
    return 0;
  });
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  for (int32_t f : {0, 4, 8}) {
    const HexKey in = InputSample(doc, kObj, f, HEX_SOLVE), out = Sample(*ph, kObj, f, HEX_SOLVE);
    for (int32_t c = 0; c < 6; ++c) {
      const double want = c == 4 ? in.Channel(c) : in.Channel(c) + 0.25 * KeyedRad(c, 3);
      EXPECT_NEAR(out.Channel(c), want, 1e-12) << f << "," << c;
    }
    // Spline keys on the enabled channels; pan keeps the input's key type
    // and stays unkeyed when the input sample was no key.
    const int32_t panBits =
        in.valid == SAMPLE_KEY ? in.keytypes & 0x1010 : 0x1000 | ((in.keytypes | DefaultPathKeyTypes()) & 0x10);
    EXPECT_EQ(out.keytypes, panBits) << f;
  }
}

TEST(AnimFOVPhase, WeightBlendsInputAndKeyedCurve) {
  WorstReport report{"FOV blend"};
  double& worst = report.v;
  struct FovVariant {
    const char* what;
    int32_t o, track;
  };
  for (const FovVariant& v : {FovVariant{"solved", kCam, 0}, FovVariant{"seed", kCam, 1},
                              FovVariant{"solved, no incoming FOV", kVr, 0}, FovVariant{"seed, camera 4", kVr, 1}})
    for (const W& w : kWeights) {
      SCOPED_TRACE(std::string(v.what) + ", weight " + std::to_string(w.row));
      PhaseScene ps;
      SceneDoc& doc = ps.doc;
      const int32_t x = AddRow(doc, 48);
      Edit(doc, [&] {
        std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
        p->SetMainObj(v.o);
        p->SetParamInt(2, v.track);
        p->InitParamCurve(0, w.row);
        for (int32_t f = 0; f < kFrames; ++f) p->SetParamKey(1, f, 40.0 + 2.0 * f);
        return 0;
      });
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
      LeafPhase leaf(doc);
      for (int32_t f = 0; f < kFrames; ++f) {
        double in = 0, out = 0, other = 0, otherIn = 0;
        const int32_t iv = v.track ? leaf.GetObjFovSeed(v.o, f, in) : leaf.GetObjFovHist(v.o, f, in);
        const int32_t ov = v.track ? ph->GetObjFovSeed(v.o, f, out) : ph->GetObjFovHist(v.o, f, out);
        const double a = (40.0 + 2.0 * f) * kPi / 180;
        EXPECT_EQ(ov, SAMPLE_KEY);
        EXPECT_EQ(v.track ? ph->GetObjFovSeedKeyType(v.o, f) : ph->GetObjFovHistKeyType(v.o, f), 1);
        if (iv == SAMPLE_INVALID || w.acts == 1.0)
          NEAR_W(out, a, 1e-12) << f;
        else if (w.acts == 0.0)
          EXPECT_EQ(out, in) << f;
        else
          NEAR_W(out, 0.5 * (in + a), 1e-12) << f;
        // The other track is the input's.
        const int32_t lv = v.track ? leaf.GetObjFovHist(v.o, f, otherIn) : leaf.GetObjFovSeed(v.o, f, otherIn);
        const int32_t pv = v.track ? ph->GetObjFovHist(v.o, f, other) : ph->GetObjFovSeed(v.o, f, other);
        EXPECT_EQ(pv, lv);
        EXPECT_EQ(other, otherIn);
      }
    }
}

// The distance phase moves the object along the camera's line of sight: at
// the full weight it lies at the keyed distance (or the keyed multiple of its
// own), on the ray from the camera (the origin for a camera) through it.
TEST(AnimDistPhase, WeightBlendsAlongTheLineOfSight) {
  WorstReport report{"distance blend"};
  double& worst = report.v;
  for (const Variant& v : kVariants)
    for (const bool scale : {false, true})
      for (const W& w : kWeights) {
        SCOPED_TRACE(std::string(v.what) + (scale ? ", scale" : ", distance") + ", weight " + std::to_string(w.row));
        PhaseScene ps;
        SceneDoc& doc = ps.doc;
        const int32_t x = AddRow(doc, 49);
        auto d = [&](int32_t f) { return scale ? 0.5 + 0.1 * f : 3.0 + 0.25 * f; };
        Edit(doc, [&] {
          std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
          p->SetMainObj(v.o);
          p->SetParamInt(3, v.track);
          p->SetParamInt(4, scale);
          p->InitParamCurve(0, w.row);
          for (int32_t f = 0; f < kFrames; ++f) p->SetParamKey(1, f, d(f));
          return 0;
        });
        std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
        for (int32_t f = 0; f < kFrames; ++f)
          for (int32_t choice : v.changed) {
            const HexKey in = InputSample(doc, v.o, f, choice), out = Sample(*ph, v.o, f, choice);
            if (in.valid == SAMPLE_INVALID) continue;
            Vector C(0, 0, 0);
            if (v.o == kObj) {
              const HexKey k = InputSample(doc, kCam, f, choice);
              C = Vector(k.x, k.y, k.z);
            }
            const Vector D(in.x - C.x, in.y - C.y, in.z - C.z);
            const double r = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
            const double len = scale ? d(f) * r : d(f);
            const Vector full(C.x + D.x * len / r, C.y + D.y * len / r, C.z + D.z * len / r);
            EXPECT_EQ(out.valid, SAMPLE_KEY);
            EXPECT_EQ(out.keytypes & 0x707, 0x7);
            for (int32_t c = 3; c < 6; ++c) EXPECT_EQ(out.Channel(c), in.Channel(c));
            const double want[3] = {full.x, full.y, full.z};
            for (int32_t c = 0; c < 3; ++c) {
              if (w.acts == 0.0)
                EXPECT_EQ(out.Channel(c), in.Channel(c)) << f << "," << c;
              else if (w.acts == 1.0)
                NEAR_W(out.Channel(c), want[c], 1e-12) << f << "," << c;
              else
                NEAR_W(out.Channel(c), 0.5 * (in.Channel(c) + want[c]), 1e-12) << f << "," << c;
            }
          }
      }
}

// An object at its camera (a camera at the origin) has no line of sight: the
// input's sample stands, whatever the distance.
TEST(AnimDistPhase, DegenerateLineOfSightLeavesTheInputSample) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t f = 6;
  Edit(doc, [&] {
    HexKey cam = InputSample(doc, kCam, f, HEX_SOLVE), obj = InputSample(doc, kObj, f, HEX_SOLVE);
    obj.x = cam.x, obj.y = cam.y, obj.z = cam.z;
    SetObjPathKey(doc, kObj, f, obj, HEX_SOLVE);
    HexKey vr = InputSample(doc, kVr, f, HEX_SEED);
    vr.x = vr.y = vr.z = 0.0;
    SetObjPathKey(doc, kVr, f, vr, HEX_SEED);
    return 0;
  });
  for (const auto& [o, track, choice] : {std::tuple{kObj, 0, HEX_SOLVE}, std::tuple{kVr, 1, HEX_SEED}})
    for (const bool scale : {false, true}) {
      SCOPED_TRACE(std::to_string(o) + (scale ? " scale" : " distance"));
      const int32_t x = AddRow(doc, 49);
      Edit(doc, [&] {
        std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
        p->SetMainObj(o);
        p->SetParamInt(3, track);
        p->SetParamInt(4, scale);
        p->InitParamCurve(0, 1.0);
        p->InitParamCurve(1, 2.5);
        return 0;
      });
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
      const HexKey in = InputSample(doc, o, f, choice), out = Sample(*ph, o, f, choice);
      EXPECT_EQ(Sample(*ph, o, f, choice).valid, in.valid);
      EXPECT_EQ(out.keytypes, in.keytypes);
      for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(out.Channel(c), in.Channel(c)) << c;
      // Its neighbours do move.
      const HexKey in5 = InputSample(doc, o, f - 1, choice), out5 = Sample(*ph, o, f - 1, choice);
      EXPECT_NE(out5.x, in5.x);
    }
}

// ---------------------------------------------------------------- the table

// The position rows by axis mode: the parameter each edits and its sign,
// the parameter of the Y and Z switches. The displayed values (parameter
// times sign) are the user coordinates of the internal position.
TEST(AnimPathPhase, TableFollowsTheAxisMode) {
  struct Mode {
    int32_t m;
    int32_t yParam, zParam, zSign, eyParam, ezParam;
    const char *yKey, *zKey;
  };
  for (const Mode& md : {Mode{0, 2, 3, 1, 8, 9, "ypos", "zpos"}, Mode{1, 3, 2, -1, 9, 8, "zpos", "ypos"},
                         Mode{2, 3, 2, 1, 9, 8, "zpos", "ypos"}}) {
    SCOPED_TRACE(md.m);
    PhaseScene ps;
    SceneDoc& doc = ps.doc;
    Edit(doc, [&] {
      doc.SetInt(md.m, A_SCENE, SCENE_AXES);
      return 0;
    });
    const int32_t x = AddRow(doc, 47);
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    const SettingDef* t = nullptr;
    const int32_t n = ph->GetParmTable(&t, md.m);
    ASSERT_EQ(n, 21);
    std::map<std::string, const SettingDef*> byLabel;
    for (int32_t i = 0; i < n; ++i) byLabel[t[i].label] = &t[i];
    auto param = [&](const char* label) { return byLabel.at(label)->index[1] - PHASE_PARAM0; };
    EXPECT_EQ(param("X Position"), 1);
    EXPECT_EQ(param("Y Position"), md.yParam);
    EXPECT_EQ(param("Z Position"), md.zParam);
    EXPECT_EQ(param("Enable Y"), md.eyParam);
    EXPECT_EQ(param("Enable Z"), md.ezParam);
    EXPECT_STREQ(byLabel.at("Y Position")->key, md.yKey);
    EXPECT_STREQ(byLabel.at("Z Position")->key, md.zKey);
    EXPECT_EQ(ph->ParamSign(md.zParam), md.zSign);
    EXPECT_EQ(ph->ParamSign(md.yParam), 1.0);
    std::string name;
    ph->ParamName(md.zParam, name);
    EXPECT_EQ(name, md.zKey);

    // Keyed from the input, the rows show the user's coordinates.
    doc.currentFrame = 4;
    Edit(doc, [&] {
      MakePhase(doc, x)->SetMainObj(kObj);
      return 0;
    });
    Press(doc, x, 1);
    ph = MakePhase(doc, x);
    const HexKey in = InputSample(doc, kObj, 4, HEX_SOLVE_ELSE_SEED);
    Transform toUser;
    GetAxisXforms(doc, nullptr, &toUser, md.m);
    const Vector u = Vector(in.x, in.y, in.z) * toUser;
    auto shown = [&](const char* label) {
      const int32_t p = param(label);
      return ph->GetParamAt(p, 4) * ph->ParamSign(p);
    };
    EXPECT_NEAR(shown("X Position"), u.x, 1e-12);
    EXPECT_NEAR(shown("Y Position"), u.y, 1e-12);
    EXPECT_NEAR(shown("Z Position"), u.z, 1e-12);
  }
}

// ---------------------------------------------------------------- the buttons

// Keyed by its buttons, each kind at the full weight answers what came in
// (or, from the scene, the scene's sample), in every axis mode.
TEST(AnimPhases, KeyingButtonsCaptureTheInputInEveryAxisMode) {
  struct Button {
    const char* what;
    int32_t kind, button;
    bool wholeShot;  // else the current frame only
    const char* undo;
    std::function<void(PhaseNode&)> set;
  };
  auto pathSet = [](int32_t offsets) { return [offsets](PhaseNode& p) { p.SetParamInt(15, offsets); }; };
  auto distSet = [](int32_t scale) { return [scale](PhaseNode& p) { p.SetParamInt(4, scale); }; };
  const std::vector<Button> buttons = {
      {"path from scene", 47, 0, false, "Set keys from scene position", pathSet(0)},
      {"path from scene, offsets", 47, 0, false, "Set keys from scene position", pathSet(1)},
      {"path from incoming", 47, 1, false, "Set keys from incoming phase", pathSet(0)},
      {"path from incoming, offsets", 47, 1, false, "Set keys from incoming phase", pathSet(1)},
      {"path, entire shot", 47, 3, true, "Set entire shot keys from incoming phase", pathSet(0)},
      {"path, entire shot, offsets", 47, 3, true, "Set entire shot keys from incoming phase", pathSet(1)},
      {"FOV at the frame", 48, 0, false, "Set fov at current value", [](PhaseNode&) {}},
      {"FOV, whole shot", 48, 1, true, "Set fov from whole shot", [](PhaseNode&) {}},
      {"distance from scene, scale", 49, 0, false, "Set distance from scene position", distSet(1)},
      {"distance from scene", 49, 0, false, "Set distance from scene position", distSet(0)},
      {"distance from incoming, scale", 49, 1, false, "Set distance from incoming phase", distSet(1)},
      {"distance from incoming", 49, 1, false, "Set distance from incoming phase", distSet(0)},
  };
  struct Target {
    int32_t o, track;
  };
  double worst = 0;
  for (int32_t mode = 0; mode <= 2; ++mode)
    for (const Button& b : buttons)
      for (const Target& tg : {Target{kObj, 0}, Target{kObj, 1}, Target{kCam, 0}, Target{kVr, 1}}) {
        // From the scene the solved track is what the scene shows (the input
        // is the scene).
        if (b.button == 0 && b.kind != 48 && tg.track == 1 && tg.o != kVr) continue;
        const bool fov = b.kind == 48;
        SCOPED_TRACE(std::string(b.what) + ", axis mode " + std::to_string(mode) + ", object " +
                     std::to_string(tg.o) + ", track " + std::to_string(tg.track));
        PhaseScene ps;
        SceneDoc& doc = ps.doc;
        Edit(doc, [&] {
          doc.SetInt(mode, A_SCENE, SCENE_AXES);
          return 0;
        });
        const int32_t x = AddRow(doc, b.kind);
        Edit(doc, [&] {
          std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
          p->SetMainObj(tg.o);
          p->SetParamInt(b.kind == 47 ? 14 : b.kind == 48 ? 2 : 3, tg.track);
          b.set(*p);
          return 0;
        });
        doc.currentFrame = 5;
        Press(doc, x, b.button);
        EXPECT_EQ(UndoName(doc), b.undo);
        SetWeight(doc, x, 1.0);
        std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
        LeafPhase leaf(doc);
        const int32_t choice = tg.track == 1 ? HEX_SEED : HEX_SOLVE_ELSE_SEED;
        for (int32_t f = 0; f < kFrames; ++f) {
          if (!b.wholeShot && f != 5) continue;
          if (fov) {
            double in = 0, out = 0;
            const int32_t iv = tg.track ? leaf.GetObjFovSeed(tg.o, f, in) : leaf.GetObjFovHist(tg.o, f, in);
            if (iv == SAMPLE_INVALID) continue;
            (tg.track ? ph->GetObjFovSeed(tg.o, f, out) : ph->GetObjFovHist(tg.o, f, out));
            EXPECT_NEAR(out, in, 1e-12) << f;
            worst = std::max(worst, std::fabs(out - in));
            continue;
          }
          const HexKey in = Sample(leaf, tg.o, f, choice);
          if (in.valid == SAMPLE_INVALID) continue;
          const HexKey out = Sample(*ph, tg.o, f, choice);
          EXPECT_EQ(out.valid, SAMPLE_KEY);
          for (int32_t c = 0; c < 6; ++c) {
            EXPECT_NEAR(out.Channel(c), in.Channel(c), 1e-12) << f << "," << c;
            worst = std::max(worst, std::fabs(out.Channel(c) - in.Channel(c)));
          }
        }
      }
  RecordProperty("worst_difference", std::to_string(worst));
  std::printf("keyed buttons at weight 1: worst difference from the input %.3g\n", worst);
}

// The toggle flips every switch; keying enables nothing that was off.
TEST(AnimPathPhase, ToggleFlipsTheSwitchesAndKeysFollowThem) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t x = AddRow(doc, 47);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
    p->SetMainObj(kObj);
    p->SetParamInt(8, 0);
    p->SetParamInt(11, 0);
    return 0;
  });
  Press(doc, x, 2);
  EXPECT_EQ(UndoName(doc), "Toggle enables");
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  for (int32_t p = 7; p <= 12; ++p) EXPECT_EQ(ph->GetParamInt(p), p == 8 || p == 11) << p;
  doc.currentFrame = 2;
  Press(doc, x, 1);
  ph = MakePhase(doc, x);
  for (int32_t c = 0; c < 6; ++c) EXPECT_EQ(ph->ParamHasKeyAt(kParam[c], 2), c == 1 || c == 3) << c;
}

// A new row: the active object, the full weight from the shot's start, the
// curves' start values.
TEST(AnimPhases, NewRowsStartAsDescribed) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  doc.activeObject = kObj;
  const int32_t p = AddRow(doc, 47), v = AddRow(doc, 48), d = AddRow(doc, 49);
  std::unique_ptr<PhaseNode> path = MakePhase(doc, p), fov = MakePhase(doc, v), dist = MakePhase(doc, d);
  int32_t m = -1;
  path->GetMainObj(m);
  EXPECT_EQ(m, kObj);
  fov->GetMainObj(m);
  EXPECT_EQ(m, kCam);  // the root camera
  dist->GetMainObj(m);
  EXPECT_EQ(m, kObj);
  for (int32_t q = 0; q <= 6; ++q) EXPECT_TRUE(path->IsParamAnimated(q)) << q;
  EXPECT_EQ(path->GetParamAt(0, 0), 1.0);
  EXPECT_EQ(path->GetParamInt(13), 1);
  EXPECT_EQ(path->GetParamInt(14), 0);
  EXPECT_EQ(fov->GetParamAt(1, 3), 45.0);
  EXPECT_EQ(fov->GetParamAt(0, 3), 1.0);
  EXPECT_EQ(dist->GetParamAt(1, 3), 1.0);
  EXPECT_EQ(dist->GetParamInt(4), 1);
  // A new distance phase (scale 1, full weight) answers the input's positions.
  for (int32_t f = 0; f < kFrames; ++f) {
    const HexKey in = InputSample(doc, kObj, f, HEX_SOLVE), out = Sample(*dist, kObj, f, HEX_SOLVE);
    if (in.valid == SAMPLE_INVALID) continue;
    EXPECT_NEAR(out.x, in.x, 1e-12);
    EXPECT_NEAR(out.y, in.y, 1e-12);
    EXPECT_NEAR(out.z, in.z, 1e-12);
  }
  // Without "Treat as scale" a distance of 0 puts the object on its camera.
  Edit(doc, [&] {
    dist->SetParamInt(4, 0);
    dist->InitParamCurve(1, 0.0);
    return 0;
  });
  for (int32_t f = 0; f < kFrames; ++f) {
    const HexKey cam = InputSample(doc, kCam, f, HEX_SOLVE), out = Sample(*dist, kObj, f, HEX_SOLVE);
    if (cam.valid == SAMPLE_INVALID || InputSample(doc, kObj, f, HEX_SOLVE).valid == SAMPLE_INVALID) continue;
    EXPECT_EQ(out.x, cam.x);
    EXPECT_EQ(out.y, cam.y);
    EXPECT_EQ(out.z, cam.z);
  }
  std::string s;
  path->KindName(s);
  EXPECT_EQ(s, "Animate Path");
  path->Category(s);
  EXPECT_EQ(s, "Edit");
}

class CountingUi : public UiHooks {
 public:
  int32_t MessageBox(const char* title, const char* text, int32_t) override {
    titles.emplace_back(title);
    texts.emplace_back(text);
    return UIA_OK;
  }
  std::deque<std::string> titles, texts;
};

// Buttons that find nothing to key change nothing and leave no undo step; a
// scale factor over no distance is refused with a warning.
TEST(AnimPhases, ButtonsWithoutASampleChangeNothing) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  CountingUi ui;
  UiHooks* prev = SetUiHooks(&ui);
  const int32_t path = AddRow(doc, 47), dist = AddRow(doc, 49);
  Edit(doc, [&] {
    MakePhase(doc, path)->SetMainObj(-1);
    MakePhase(doc, dist)->SetMainObj(kObj);
    // The object at its camera on frame 6.
    HexKey cam = InputSample(doc, kCam, 6, HEX_SOLVE), obj = InputSample(doc, kObj, 6, HEX_SOLVE);
    obj.x = cam.x, obj.y = cam.y, obj.z = cam.z;
    SetObjPathKey(doc, kObj, 6, obj, HEX_SOLVE);
    return 0;
  });
  const std::string before = ps.Bytes(), undo = UndoName(doc);
  doc.currentFrame = 6;
  for (int32_t b = 0; b <= 3; ++b) Press(doc, path, b);
  Press(doc, dist, 0);
  EXPECT_EQ(UndoName(doc), undo);
  EXPECT_EQ(ps.Bytes(), before);
  ASSERT_EQ(ui.titles.size(), 1u);
  EXPECT_EQ(ui.titles[0], "Zentrovue");
  SetUiHooks(prev);
}

}  // namespace
