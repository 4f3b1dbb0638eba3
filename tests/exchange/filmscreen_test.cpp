// The FBX distortion screen: grid counts and faces, the purpose of the warp
// (each control point seen through the exported pinhole camera lands on the
// mapping of its regular grid point), the texture-coordinate form, zoom
// scale keys, per-frame screen caches and the based-on questions.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "exchange/exmotion.h"
#include "exchange/filmbox.h"
#include "exportkit.h"
#include "foundation/uihooks.h"
#include "lens/lenseng.h"
#include "scene/objlens.h"
#include "scene/shotpre.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "screenkit.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

using namespace exporttest;
using namespace screentest;
using namespace zv::fbx;

constexpr double kAspect = 16.0 / 9.0;

// The screen scene with a shot image, so that the camera gets a screen.
struct FbxScreenScene : ScreenScene {
  explicit FbxScreenScene(bool zoom = false, const char* name = "Cam") : ScreenScene(kAspect, zoom, name) {
    sc.s.Edit([&] { sc.doc.SetString("plate.mov", A_SHOT, shot, SHOT_NAME); });
  }
  double WorldSize() const { return sc.doc.GetDouble(A_OBJECT, cam, OBJ_WLDSZ); }
};

FbxTime Frame(int32_t f) {
  FbxTime t;
  t.SetFrame(f, FbxTime::eFrames24);
  return t;
}

// The exported camera's focal factor 1 / tan(hfov / 2) from its focal length
// and film width.
double Focal(const ReadBack& rb, const char* cam, int32_t f = 10) {
  const FbxCamera* c = rb.Node(cam)->GetCamera();
  return 2 * c->FocalLength.EvaluateValue(Frame(f)) / (c->GetApertureWidth() * 25.4);
}

// The normalised image position where the exported pinhole camera sees a
// screen point (x along the view, z to the right, y up).
Point Seen(const FbxVector4& p, double F) { return Point(p[2] / p[0] * F, -p[1] / p[0] * F * kAspect); }

Point Regular(int32_t k, int32_t C = 18, int32_t R = 10) {
  return Point(2.0 * (k % (C + 1)) / C - 1, 2.0 * (k / (C + 1)) / R - 1);
}

TEST(FbxScreen, GridCountsFacesAndNode) {
  for (const char* options : {"S", "Sq"}) {
    FbxScreenScene ss;
    TempDir dir;
    const std::string file = dir.File("g.fbx");
    ASSERT_EQ(ExportFBX(ss.sc.doc, file.c_str(), options), 1);
    ReadBack rb(file);
    ASSERT_TRUE(rb.ok);
    FbxNode* node = rb.Node("CamScreen");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), rb.Node("Cam"));
    FbxMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // 11 rows of 19 points (10 x 1.778 rounds to 18 columns).
    EXPECT_EQ(mesh->GetControlPointsCount(), 209);
    const bool quads = std::string(options) == "Sq";
    ASSERT_EQ(mesh->GetPolygonCount(), quads ? 180 : 360);
    // The first cell: v = 20 (row 1, column 1).
    const std::vector<int> first = quads ? std::vector<int>{19, 20, 1, 0} : std::vector<int>{19, 20, 1, 19, 1, 0};
    std::vector<int> got;
    for (int p = 0; p < (quads ? 1 : 2); ++p)
      for (int k = 0; k < mesh->GetPolygonSize(p); ++k) got.push_back(mesh->GetPolygonVertex(p, k));
    EXPECT_EQ(got, first) << options;
    std::set<std::string> uvNames;
    for (int k = 0; k < mesh->GetElementUVCount(); ++k) {
      uvNames.insert(mesh->GetElementUV(k)->GetName());
      EXPECT_EQ(mesh->GetElementUV(k)->GetDirectArray().GetCount(), 209);
    }
    EXPECT_EQ(uvNames, (std::set<std::string>{"CamScreen_UVDiff", "CamScreen_UVEmit"}));
    ASSERT_EQ(mesh->GetElementNormalCount(), 1);
    const FbxVector4 n = mesh->GetElementNormal(0)->GetDirectArray().GetAt(208);
    EXPECT_EQ(Vector(n[0], n[1], n[2]), Vector(-1, 0, 0));
    // Static and the identity below the camera.
    const FbxDouble3 t = node->LclTranslation.EvaluateValue3(Frame(12)), r = node->LclRotation.EvaluateValue3(Frame(12));
    EXPECT_EQ(Vector(t[0], t[1], t[2]), Vector(0, 0, 0));
    EXPECT_EQ(Vector(r[0], r[1], r[2]), Vector(0, 0, 0));
    EXPECT_EQ(node->GetMaterialCount(), 1);
  }
}

// The purpose of the screen: each control point, projected through the
// exported ideal pinhole camera, lands on the to-camera (lmode 1) or
// to-source (lmode 2) mapping of its regular grid point, for the
// preprocessor's plan and the solver's lens; lmode 0 and a mode outside the
// table leave the grid regular. The screen sits at 0.995 of the distance
// the c option gives, times the scaling.
TEST(FbxScreen, ControlPointsProjectOntoTheMapping) {
  PlanScope plan;
  for (bool prep : {false, true})
    for (int lmode : {0, 1, 2, 5}) {
      FbxScreenScene ss;
      if (!prep) ss.sc.s.Edit([&] { ss.sc.doc.SetDouble(-0.06, A_OBJECT, ss.cam, OBJ_DISTORT); });
      const std::string options =
          std::string("S$3;c$0.5;s$") + std::to_string(lmode) + ";L$" + (prep ? "1" : "0") + ";g";
      TempDir dir;
      const std::string file = dir.File("w.fbx");
      gFlags.clear();
      ASSERT_EQ(ExportFBX(ss.sc.doc, file.c_str(), options.c_str()), 1) << options;
      const bool warped = lmode == 1 || lmode == 2;
      EXPECT_EQ(gFlags, prep && warped ? std::set<int32_t>{lmode == 1 ? 14 : 15} : std::set<int32_t>{}) << options;
      ReadBack rb(file);
      ASSERT_TRUE(rb.ok);
      const FbxMesh* mesh = rb.Node("CamScreen")->GetMesh();
      ASSERT_EQ(mesh->GetControlPointsCount(), 209);
      const double F = Focal(rb, "Cam");
      SolverLensParms parms;
      GetObjLensModel(ss.sc.doc, ss.cam, 0, parms);
      SolverLensEng eng(parms, kAspect);
      const double D = 0.995 * 3 * ss.WorldSize() * 0.5;
      double worst = 0;
      int failed = 0;
      for (int k = 0; k < 209; ++k) {
        const Point g = Regular(k);
        bool ok = true;
        Point want = g;
        if (warped && prep) want = Formula(lmode == 2, g.x, g.y, ok);
        if (warped && !prep) want = lmode == 1 ? eng.Undistort(g, F) : eng.Distort(g, F);
        failed += !ok;
        const FbxVector4 p = mesh->GetControlPointAt(k);
        EXPECT_NEAR(p[0], D, 1e-9 * D) << options << " " << k;
        const Point seen = Seen(p, F);
        worst = std::max({worst, std::fabs(seen.x - want.x), std::fabs(seen.y - want.y)});
        // Texture coordinates stay regular with the warp in the geometry.
        const FbxVector2 uv = mesh->GetElementUV(0)->GetDirectArray().GetAt(k);
        EXPECT_NEAR(uv[0], (g.x + 1) / 2, 1e-12);
        EXPECT_NEAR(uv[1], 1 - (g.y + 1) / 2, 1e-12);
      }
      std::printf("  screen %s: worst landing gap %.3g\n", options.c_str(), worst);
      EXPECT_LT(worst, 1e-9) << options;
      EXPECT_EQ(failed, prep && warped ? 4 : 0);  // the corners go to the view's centre
    }
}

// In the texture coordinates (G 2): the grid stays regular and lmode 1 takes
// its coordinates from the to-source mapping, 2 from to-camera; a point that
// does not map gets (0.5, 0.5).
TEST(FbxScreen, TextureCoordinatesCarryTheWarp) {
  PlanScope plan;
  for (int lmode : {0, 1, 2}) {
    FbxScreenScene ss;
    TempDir dir;
    const std::string file = dir.File("u.fbx");
    const std::string options = "S$2;G$" + std::to_string(lmode) + ";L";
    gFlags.clear();
    ASSERT_EQ(ExportFBX(ss.sc.doc, file.c_str(), options.c_str()), 1);
    EXPECT_EQ(gFlags, lmode == 0 ? std::set<int32_t>{} : std::set<int32_t>{lmode == 1 ? 15 : 14}) << lmode;
    ReadBack rb(file);
    ASSERT_TRUE(rb.ok);
    const FbxMesh* mesh = rb.Node("CamScreen")->GetMesh();
    const double F = Focal(rb, "Cam");
    for (int k = 0; k < 209; ++k) {
      const Point g = Regular(k);
      const Point seen = Seen(mesh->GetControlPointAt(k), F);
      EXPECT_NEAR(seen.x, g.x, 1e-9) << k;
      EXPECT_NEAR(seen.y, g.y, 1e-9) << k;
      double u = (g.x + 1) / 2, v = 1 - (g.y + 1) / 2;
      if (lmode) {
        bool ok;
        const Point m = Formula(lmode == 1, g.x, g.y, ok);
        u = ok ? (m.x + 1) / 2 : 0.5;
        v = ok ? 1 - (m.y + 1) / 2 : 0.5;
      }
      for (int e = 0; e < 2; ++e) {
        const FbxVector2 uv = mesh->GetElementUV(e)->GetDirectArray().GetAt(k);
        EXPECT_NEAR(uv[0], u, 1e-12) << lmode << " " << k;
        EXPECT_NEAR(uv[1], v, 1e-12) << lmode << " " << k;
      }
    }
  }
}

// A zoom with a static distortion keys "Lcl Scaling" across the view (y and
// z, or x and y with the screen on the negative z axis) by
// tan(fov / 2) / tan(fov0 / 2); a constant field of view keys nothing.
TEST(FbxScreen, ZoomKeysTheScaleAcrossTheView) {
  for (const char* options : {"S", "Sx"})
    for (bool zoom : {true, false}) {
      FbxScreenScene ss(zoom);
      TempDir dir;
      const std::string file = dir.File("z.fbx");
      ASSERT_EQ(ExportFBX(ss.sc.doc, file.c_str(), options), 1);
      ReadBack rb(file);
      ASSERT_TRUE(rb.ok);
      FbxNode* node = rb.Node("CamScreen");
      const bool fix = std::string(options) == "Sx";
      for (int32_t f = 10; f <= 14; ++f) {
        const double k = zoom ? std::tan((50 + 2.0 * (f - 10)) * kDeg / 2) / std::tan(50 * kDeg / 2) : 1.0;
        const FbxDouble3 s = node->LclScaling.EvaluateValue3(Frame(f));
        const Vector want = fix ? Vector(k, k, 1) : Vector(1, k, k);
        EXPECT_NEAR(s[0], want.x, 1e-6) << options << " " << f;
        EXPECT_NEAR(s[1], want.y, 1e-6) << options << " " << f;
        EXPECT_NEAR(s[2], want.z, 1e-6) << options << " " << f;
      }
      // Seen through the camera of each frame, the scaled screen's edge stays on the view's edge.
      if (zoom && !fix) {
        const FbxVector4 p = node->GetMesh()->GetControlPointAt(18);  // row 0, right edge
        const double k = node->LclScaling.EvaluateValue3(Frame(14))[2];
        EXPECT_NEAR(p[2] * k / p[0] * Focal(rb, "Cam", 14), 1.0, 1e-6);
      }
    }
}

// An animated distortion in the geometry goes into the screen's cache when
// caches are asked for: one sample a frame, each on the to-camera mapping at
// that frame's field of view; no scale keys. Without the cache option the
// screen keeps the first frame's grid.
TEST(FbxScreen, AnimatedDistortionGoesIntoTheCache) {
  PlanScope keyed(MakeKeyedPlan);
  auto coefficient = [](int32_t f) { return 0.03 + 0.01 * (f - 10); };
  for (bool prep : {false, true})
    // No cache option, a PC2 cache, a Maya cache, and skins (3), which still give the screen a PC2 cache.
    for (const char* cache : {"", "$1;p", "$2;p", "$3;p"}) {
      FbxScreenScene ss(true);
      ss.sc.s.Edit([&] {
        if (prep) {
          for (int32_t f = 10; f <= 14; ++f) KeyShotPreDistort(ss.sc.doc, ss.shot, f, coefficient(f));
        } else {
          ss.sc.doc.SetDouble(-0.06, A_OBJECT, ss.cam, OBJ_DISTORT);
          SetObjCalcFlags(ss.sc.doc, ss.cam, GetObjCalcFlags(ss.sc.doc, ss.cam) | OCL_ZOOMDISTORT);
        }
      });
      ASSERT_TRUE(prep ? ShotPreLensIsAnimated(ss.sc.doc, ss.shot) : ObjLensVaries(ss.sc.doc, ss.cam) == 1);
      const std::string options = std::string("S$1;L$") + (prep ? "1" : "0") + ";g" + cache;
      ScriptedUi ui;
      TempDir dir;
      const std::string file = dir.File("p.fbx");
      ASSERT_EQ(ExportFBX(ss.sc.doc, file.c_str(), options.c_str()), 1) << options;
      EXPECT_TRUE(ui.boxes.empty());
      ReadBack rb(file);
      ASSERT_TRUE(rb.ok);
      FbxNode* node = rb.Node("CamScreen");
      // No scale keys: the cache, or the frozen grid, carries the zoom.
      EXPECT_EQ(node->LclScaling.EvaluateValue3(Frame(14))[2], 1.0) << options;
      auto* d = dynamic_cast<FbxVertexCacheDeformer*>(node->GetMesh()->GetDeformer(0, FbxDeformer::eVertexCache));
      if (!*cache) {
        EXPECT_EQ(d, nullptr);
        continue;
      }
      ASSERT_NE(d, nullptr) << options;
      FbxCache* c = d->GetCache();
      std::string rel, abs;
      c->GetCacheFileName(rel, abs);
      EXPECT_EQ(rel, std::string("p_fpc/CamScreen") + (cache[1] == '2' ? ".xml" : ".pc2"));
      ASSERT_TRUE(c->OpenFileForRead()) << c->GetStatus().GetErrorString();
      ASSERT_EQ(c->GetSampleCount(), 5u);
      ASSERT_EQ(c->GetPointCount(), 209u);
      const double single = 1e-6;  // both caches hold single-precision points
      for (int32_t f = 10; f <= 14; ++f) {
        std::vector<double> pts;
        ASSERT_TRUE(c->Read(unsigned(f - 10), pts));
        ASSERT_EQ(pts.size(), 209u * 3);
        // The scene's field of view of the frame: the file's lens curve keeps single precision.
        double fov = 0;
        ExportFovAt(ss.sc.doc, ss.cam, f, fov);
        const double F = 1 / std::tan(fov / 2);
        EXPECT_NEAR(Focal(rb, "Cam", f), F, 1e-6);
        SolverLensParms parms;
        GetObjLensModel(ss.sc.doc, ss.cam, f, parms);
        SolverLensEng eng(parms, kAspect);
        int failed = 0;
        for (int k = 0; k < 209; ++k) {
          const Point g = Regular(k);
          bool ok = true;
          const Point want = prep ? Formula(false, g.x, g.y, ok, coefficient(f)) : eng.Undistort(g, F);
          failed += !ok;
          const Point seen = Seen(FbxVector4(pts[3 * k], pts[3 * k + 1], pts[3 * k + 2], 1), F);
          EXPECT_NEAR(seen.x, want.x, single) << options << " " << f << " " << k;
          EXPECT_NEAR(seen.y, want.y, single) << options << " " << f << " " << k;
        }
        EXPECT_EQ(failed, prep ? 4 : 0);
      }
    }
}

// The based-on questions through the user-interface hook; the answer holds
// for its camera's screen only, and unattended answers change nothing.
TEST(FbxScreen, BasedOnQuestions) {
  PlanScope plan;
  // Where the point of row 5, last column (the regular (1, 0)) is seen: 1.05
  // through the test plan, 1 without distortion, elsewhere through the solver's lens.
  auto landing = [](const ReadBack& rb, const std::string& cam) {
    const FbxVector4 p = rb.Node((cam + "Screen").c_str())->GetMesh()->GetControlPointAt(5 * 19 + 18);
    const double x = Seen(p, Focal(rb, cam.c_str())).x;
    return std::fabs(x - 1.05) < 1e-9 ? kPlan : std::fabs(x - 1) < 1e-9 ? kNone : kSolver;
  };
  for (const QuestionCase& c : QuestionCases()) {
    FbxScreenScene ss;
    const int32_t shot2 = ss.sc.Shot(24, 10, 14, "plate2.mov");
    const int32_t cam2 = ss.sc.Object(shot2, "Cam2");
    for (int32_t f = 10; f <= 14; ++f) {
      ss.sc.Fov(cam2, f, 50 * kDeg);
      ss.sc.Pose(cam2, f, Vector(0, -10, 1), Vector(1.2, 0.1, 0));
    }
    ss.sc.s.Edit([&] {
      ss.sc.doc.SetDouble(36.0, A_SHOT, shot2, SHOT_PLATEW);
      ss.sc.doc.SetDouble(1.0, A_SHOT, shot2, SHOT_SQEZ);
      for (int32_t cam : {ss.cam, cam2}) {
        if (c.solverDist) ss.sc.doc.SetDouble(-0.06, A_OBJECT, cam, OBJ_DISTORT);
        if (c.prepDist) KeyShotPreDistort(ss.sc.doc, ss.sc.doc.GetInt(A_OBJECT, cam, OBJ_SHOT), 0, 0.05);
      }
    });
    ScriptedUi ui;
    ui.answers.assign(c.answers.begin(), c.answers.end());
    TempDir dir;
    const std::string file = dir.File("q.fbx");
    ASSERT_EQ(ExportFBX(ss.sc.doc, file.c_str(), c.options), 1) << c.options;
    ASSERT_EQ(ui.boxes.size(), c.texts.size()) << c.options;
    const char* names[2] = {"Cam", "Cam2"};
    for (size_t k = 0; k < c.texts.size(); ++k) {
      EXPECT_EQ(ui.boxes[k].title, "Zentrovue");
      EXPECT_EQ(ui.boxes[k].text, names[k] + c.texts[k]);
      EXPECT_EQ(ui.boxes[k].type, c.type);
    }
    ReadBack rb(file);
    ASSERT_TRUE(rb.ok);
    EXPECT_EQ(landing(rb, "Cam"), c.cam) << c.options;
    EXPECT_EQ(landing(rb, "Cam2"), c.cam2) << c.options;
  }
}

// Values read from scene files outside their tables: an unknown texture
// mode bends the geometry, an unknown interlace mode takes field 0, each
// with an error-log line; the export goes on.
TEST(FbxScreen, UnknownTextureAndInterlaceModesAreLoggedAndCountAsOff) {
  PlanScope plan;
  const struct {
    const char* options;
    int32_t interlace, field;
    bool logged;
  } cases[] = {{"S$7;G$1;L", 0, 0, true},  {"S$-99;G$1;L", 0, 0, false}, {"S$1;L", 7, 0, true},
               {"S$1;L", 2, 1, false},    {"S$1;L", 4, 1, false},      {"S$1;L", -1, 0, true}};
  for (const auto& c : cases) {
    FbxScreenScene ss;
    ss.sc.s.Edit([&] { ss.sc.doc.SetInt(c.interlace, A_SHOT, ss.shot, SHOT_INTLC); });
    ScriptedUi ui;
    TempDir dir;
    const std::string file = dir.File("m.fbx");
    gField = -1;
    ASSERT_EQ(ExportFBX(ss.sc.doc, file.c_str(), c.options), 1) << c.options;
    EXPECT_EQ(gField, c.field) << c.options << " " << c.interlace;  // first frame 10 is even
    EXPECT_EQ(!ui.status.empty(), c.logged) << c.options << " " << c.interlace;
    ReadBack rb(file);
    ASSERT_TRUE(rb.ok);
    // The geometry is bent: the regular (1, 0) is seen at 1.05.
    const FbxVector4 p = rb.Node("CamScreen")->GetMesh()->GetControlPointAt(5 * 19 + 18);
    EXPECT_NEAR(Seen(p, Focal(rb, "Cam")).x, 1.05, 1e-9) << c.options;
  }
}

}  // namespace
