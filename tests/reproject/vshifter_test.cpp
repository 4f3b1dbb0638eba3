// Mesh names against the comma-separated lists of a ViewShift job.
#include "reproject/vshifter.h"

#include <gtest/gtest.h>

namespace {

TEST(NameInList, CommaSeparatedNamesTakenLiterally) {
  struct Case {
    const char* name;
    const char* list;
    bool in;
  };
  const Case cases[] = {
      {"Rock", "Rock,Tree", true},       {"Tree", "Rock,Tree", true},
      {"Tree", "Rock, Tree", false},     // the space belongs to the listed name
      {" Tree", "Rock, Tree", true},     {"rock", "Rock,Tree", false},  // case-sensitive
      {"Roc", "Rock,Tree", false},       {"Rock,Tree", "Rock,Tree", true},
      {"Rock", "Rock,Rock,Tree", true},  // duplicates
      {"Rock", "", false},               {"", "", false},
      {"", "Rock,,Tree", true},          {"", "Rock,Tree", false},
      {"Tree", "Tree", true},            {"Tree ", "Tree", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NameInList(c.name, c.list), c.in) << "[" << c.name << "] in [" << c.list << "]";
}

}  // namespace

// ---------------------------------------------------------------- rendering
#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/image.h"
#include "reproject/testkit.h"
#include "mesh/meshaxs.h"
#include "lens/lensparms.h"
#include "reproject/vshifter.h"
#include "roto/rotoaxs.h"
#include "tracking/lights.h"
#include "scene/objlens.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/meshforms.h"
#include "support/trkscene.h"

namespace {

using rptest::Img;

constexpr int kSw = 160, kSh = 120, kVw = 150, kVh = 100;
constexpr double kAspect = 1.5;

// Shows a mesh, both sides, with its vertices brought up to date.
void ShowMesh(SceneDoc& doc, int32_t m) {
  doc.SetInt(1, A_MESH, m, MESH_SHOW);
  doc.SetInt(1, A_MESH, m, MESH_BACKF);
  zv::UpdateVtxs(doc, m);
}

// Two cameras before a textured plane and the closed-form mapping between them.
struct PlaneScene {
  PlaneScene() : ts(3) {
    InstallMeshForms();
    ts.Fill([&] { view = NewCamera(doc); });
    ts.SetPose(src, 0, Vector(0.5, -0.3, 10), Vector(0.05, -0.04, 0.1));
    ts.SetPose(view, 0, Vector(-0.8, 0.6, 8), Vector(-0.12, 0.08, -0.2));
    ts.SetFov(src, 0, 0.9);
    ts.SetFov(view, 0, 0.8);
    // The plane: 9 units ahead of the viewing camera, turned a little off its axis.
    const Transform V = ts.Pose(view, 0);
    Transform turn;
    turn.RotFromAnglesXYZ(Vector(0.25, -0.2, 0.1));
    U = RotateVector(V.Row(0), turn), W = RotateVector(V.Row(1), turn);
    N = Cross(U, W);
    Q = V.Origin() - V.Row(2) * 9.0;
    ts.Fill([&] {
      for (const int32_t c : {src, view}) doc.SetDouble(kAspect, A_SHOT, doc.GetInt(A_OBJECT, c, OBJ_SHOT), SHOT_ASPECT);
      mesh = zv::NewMesh(doc);
      doc.SetString("Ground", A_MESH, mesh, MESH_NAME);
      const double L = 30;
      const double corner[4][2] = {{-L, -L}, {L, -L}, {L, L}, {-L, L}};
      for (int32_t i = 0; i < 4; ++i) zv::SetMeshVtx(doc, mesh, i, Q + U * corner[i][0] + W * corner[i][1]);
      zv::SetMeshFace(doc, mesh, 0, MeshFace{7, {0, 1, 2}});
      zv::SetMeshFace(doc, mesh, 1, MeshFace{7, {0, 2, 3}});
      ShowMesh(doc, mesh);
    });
  }
  ~PlaneScene() { UninstallMeshForms(); }
  PlaneScene(const PlaneScene&) = delete;
  PlaneScene& operator=(const PlaneScene&) = delete;
  // The source pixel position of view pixel (c, r), in closed form.
  cv::Point2d Map(double c, double r) {
    const Transform V = ts.Pose(view, 0), S = ts.Pose(src, 0);
    const double fv = 1 / std::tan(0.4), fs = 1 / std::tan(0.45);
    const double nx = (c + 0.5) * 2 / kVw - 1, ny = (r + 0.5) * 2 / kVh - 1;
    const Vector dc(nx / fv, -ny / (fv * kAspect), -1);
    const Vector d = V.Row(0) * dc.x + V.Row(1) * dc.y + V.Row(2) * dc.z;
    const Vector P = V.Origin() + d * (Dot(Q - V.Origin(), N) / Dot(d, N));
    const Vector q = P - S.Origin();
    const double x = Dot(q, S.Row(0)), y = Dot(q, S.Row(1)), z = Dot(q, S.Row(2));
    const double sx = fs * x / -z, sy = -fs * kAspect * y / -z;
    return cv::Point2d((sx + 1) * 0.5 * kSw - 0.5, (sy + 1) * 0.5 * kSh - 0.5);
  }
  VSSettings Settings(int32_t outType) {
    VSSettings s;
    s.Reset();
    s.viewCamera = doc.GetLongId(A_OBJECT, view, OBJ_RUID);
    s.sourceCamera = doc.GetLongId(A_OBJECT, src, OBJ_RUID);
    s.outType = outType;
    s.interp = VSF_BILINEAR;
    s.edgeAA = 0;
    return s;
  }
  TrkScene ts;
  SceneDoc& doc = ts.doc;
  int32_t src = 0, view = -1, mesh = -1;
  Vector Q, U, W, N;
};

// A smooth texture with its alpha plane, and the same as an OpenCV image.
Img Texture(cv::Mat& out) {
  Img img(NewGenericFloat(kSw, kSh, 1.0f));
  img->SetMaskState(1);
  out.create(kSh, kSw, CV_32FC3);
  std::vector<float> row(3 * kSw);
  std::vector<uint8_t> a(kSw, 255);
  for (int y = 0; y < kSh; ++y) {
    for (int x = 0; x < kSw; ++x)
      for (int c = 0; c < 3; ++c) {
        const float v = 0.5f + 0.4f * std::sin(0.11f * x + 0.07f * y + 2.0f * c) * std::cos(0.05f * y - 0.09f * x * c);
        row[3 * x + c] = v;
        out.at<cv::Vec3f>(y, x)[c] = v;
      }
    img->PutRowFloat(0, y, kSw, row.data());
    img->PutMaskRow(0, y, kSw, a.data());
  }
  return img;
}

TEST(ViewShifterRender, ATexturedPlaneEqualsWarpPerspectiveWithThePlaneHomography) {
  PlaneScene ps;
  cv::Mat srcMat;
  Img src = Texture(srcMat);
  ViewShifter vs;
  ASSERT_TRUE(vs.SetupWith(ps.doc, ps.Settings(0), 0, 0, src.get(), kVw, kVh)) << vs.message;
  EXPECT_EQ(vs.message, "");
  Img out(vs.Render());
  ASSERT_TRUE(out);
  // The homography from four view pixels to their source positions.
  std::vector<cv::Point2f> from, to;
  for (const auto& [c, r] : {std::pair{10.0, 10.0}, {140.0, 12.0}, {135.0, 90.0}, {12.0, 88.0}}) {
    from.emplace_back(float(c), float(r));
    to.emplace_back(ps.Map(c, r));
  }
  const cv::Mat H = cv::getPerspectiveTransform(from, to);
  cv::Mat ref;
  cv::warpPerspective(srcMat, ref, H, cv::Size(kVw, kVh), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
  std::vector<float> row(3 * kVw);
  std::vector<uint8_t> a(kVw);
  int compared = 0, clear = 0;
  for (int y = 0; y < kVh; ++y) {
    out->GetRowFloat(0, y, kVw, row.data());
    out->GetMaskRow(0, y, kVw, a.data());
    for (int x = 0; x < kVw; ++x) {
      const cv::Point2d p = ps.Map(x, y);
      const bool inside = p.x >= 1 && p.y >= 1 && p.x <= kSw - 2 && p.y <= kSh - 2;
      const bool outside = p.x < -1.5 || p.y < -1.5 || p.x > kSw + 0.5 || p.y > kSh + 0.5;
      if (outside) {
        EXPECT_EQ(a[x], 0) << x << "," << y;
        ++clear;
      }
      if (!inside) continue;
      ASSERT_EQ(a[x], 255) << x << "," << y;
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(row[3 * x + c], ref.at<cv::Vec3f>(y, x)[c], 1.0 / 255) << x << "," << y << " c" << c;
      ++compared;
    }
  }
  EXPECT_GT(compared, kVw * kVh / 4);
  EXPECT_GT(clear, 100);
}

TEST(ViewShifterRender, UvMapOutputIsTheSourcePositionClippedAndNot) {
  for (const int32_t clip : {0, 1}) {
    SCOPED_TRACE(clip);
    PlaneScene ps;
    VSSettings s = ps.Settings(3);
    s.clipMaps = clip;
    ViewShifter vs;
    ASSERT_TRUE(vs.SetupWith(ps.doc, s, 0, 0, nullptr, kVw, kVh)) << vs.message;
    Img out(vs.Render());
    ASSERT_TRUE(out);
    std::vector<float> row(3 * kVw);
    int outsideSeen = 0;
    for (int y = 0; y < kVh; ++y) {
      out->GetRowFloat(0, y, kVw, row.data());
      for (int x = 0; x < kVw; ++x) {
        const cv::Point2d p = ps.Map(x, y);
        double sx = (p.x + 0.5) * 2 / kSw - 1, sy = (p.y + 0.5) * 2 / kSh - 1;
        outsideSeen += std::fabs(sx) > 1 || std::fabs(sy) > 1;
        if (clip) sx = std::clamp(sx, -1.0, 1.0), sy = std::clamp(sy, -1.0, 1.0);
        ASSERT_NEAR(row[3 * x], (sx + 1) / 2, 1e-6) << x << "," << y;
        ASSERT_NEAR(row[3 * x + 1], 1 - (sy + 1) / 2, 1e-6) << x << "," << y;
        EXPECT_EQ(row[3 * x + 2], 0.0f);
      }
    }
    EXPECT_GT(outsideSeen, 100);
  }
}

TEST(ViewShifterRender, OneAndSixteenWorkersGiveTheSameFrameAndMissingCamerasAreNamed) {
  PlaneScene ps;
  cv::Mat srcMat;
  Img src = Texture(srcMat);
  ParallelTaskPool one(1), sixteen(16);
  std::vector<float> frames[2];
  ParallelTaskPool* pools[2] = {&one, &sixteen};
  for (int p = 0; p < 2; ++p) {
    VSSettings s = ps.Settings(0);
    s.pullIn = 1.5, s.pushOut = 1;
    ViewShifter vs;
    ASSERT_TRUE(vs.SetupWith(ps.doc, s, 0, 0, src.get(), kVw, kVh));
    Img out(vs.Render(pools[p]));
    std::vector<float> row(3 * kVw);
    std::vector<uint8_t> a(kVw);
    for (int y = 0; y < kVh; ++y) {
      out->GetRowFloat(0, y, kVw, row.data());
      out->GetMaskRow(0, y, kVw, a.data());
      frames[p].insert(frames[p].end(), row.begin(), row.end());
      frames[p].insert(frames[p].end(), a.begin(), a.end());
    }
  }
  EXPECT_EQ(frames[0], frames[1]);
  VSSettings s = ps.Settings(0);
  s.viewCamera = 987654321, s.sourceCamera = 123456789;
  ViewShifter vs;
  vs.SetupWith(ps.doc, s, 0, 0, src.get(), kVw, kVh);
  EXPECT_EQ(vs.message,
            "Source shot/camera doesn't exist, using current.\nViewing shot/camera doesn't exist, using current.\n");
}

TEST(ViewShifterRender, EdgePixelsAreTheMeanOfTheirSupersampleGrid) {
  PlaneScene ps;
  cv::Mat srcMat;
  Img src = Texture(srcMat);
  // Level 0 and no matte adjustment: no edge list.
  {
    ViewShifter vs;
    ASSERT_TRUE(vs.SetupWith(ps.doc, ps.Settings(0), 0, 0, src.get(), kVw, kVh));
    Img out(vs.Render());
    EXPECT_EQ(vs.edges.Count(), 0);
  }
  for (const int32_t level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    VSSettings s = ps.Settings(0);
    s.edgeAA = level;
    ViewShifter vs;
    ASSERT_TRUE(vs.SetupWith(ps.doc, s, 0, 0, src.get(), kVw, kVh));
    Img out(vs.Render());
    ASSERT_GT(vs.edges.Count(), 50);
    const int n = 2 * level + 1;
    int partial = 0;
    for (int32_t k = 0; k < vs.edges.Count(); k += 7) {
      const int x = static_cast<int>(vs.edges[k] & 0xffffffff), y = static_cast<int>(vs.edges[k] >> 32);
      // The grid at offsets (j - L) / n: for level 2, -0.4, -0.2, 0, 0.2 and 0.4.
      double sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const VSSample v = vs.Sample(x + (j - level) / double(n), y + (i - level) / double(n));
          for (int c = 0; c < 3; ++c) sum[c] += v.c[c];
          sum[3] += v.alpha;
        }
      float rgb[3];
      uint8_t a = 0;
      out->GetRowFloat(x, y, 1, rgb);
      out->GetMaskRow(x, y, 1, &a);
      EXPECT_EQ(a, std::rint(sum[3] / (n * n))) << x << "," << y;
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(rgb[c], sum[3] > 0 ? sum[c] * 255 / sum[3] : 0, 1e-5) << x << "," << y;
      partial += a > 0 && a < 255;
    }
    EXPECT_GT(partial, 5);
  }
}

TEST(ViewShifterRender, DistortedCamerasMapThroughTheLensEngines) {
  PlaneScene ps;
  ps.ts.Fill([&] {
    ps.doc.SetDouble(0.06, A_OBJECT, ps.src, OBJ_DISTORT);
    ps.doc.SetDouble(-0.04, A_OBJECT, ps.view, OBJ_DISTORT);
  });
  VSSettings s = ps.Settings(3);
  s.clipMaps = 0;
  ViewShifter vs;
  ASSERT_TRUE(vs.SetupWith(ps.doc, s, 0, 0, nullptr, kVw, kVh));
  ASSERT_FALSE(vs.srcLens.noDistortion);
  ASSERT_FALSE(vs.viewLens.noDistortion);
  SolverLensParms sp, vp;
  GetObjLensModel(ps.doc, ps.src, 0, sp);
  GetObjLensModel(ps.doc, ps.view, 0, vp);
  const SolverLensEng srcEng(sp, kAspect), viewEng(vp, kAspect);
  const Transform V = ps.ts.Pose(ps.view, 0), S = ps.ts.Pose(ps.src, 0);
  const double fv = 1 / std::tan(0.4), fs = 1 / std::tan(0.45);
  int checked = 0;
  for (int y = 0; y < kVh; ++y)
    for (int x = 0; x < kVw; ++x) {
      // Undistort the viewing position, cast to the plane, project, distort into the source.
      const Point u = viewEng.Undistort(Point((x + 0.5) * 2 / kVw - 1, (y + 0.5) * 2 / kVh - 1), fv);
      const Vector dc = Vector(u.x / fv, -u.y / (fv * kAspect), -1).Normalized();
      // The surface point through the cache (the plane's triangles as stored),
      // and in closed form.
      Vector hit;
      if (!vs.mainCache->Lookup(dc, hit, nullptr)) continue;
      const Vector P = hit * V;
      const Vector d = V.Row(0) * dc.x + V.Row(1) * dc.y + V.Row(2) * dc.z;
      EXPECT_LT((P - (V.Origin() + d * (Dot(ps.Q - V.Origin(), ps.N) / Dot(d, ps.N)))).Length(), 1e-6);
      const Vector q = P - S.Origin();
      const double cx = Dot(q, S.Row(0)), cy = Dot(q, S.Row(1)), cz = Dot(q, S.Row(2));
      int32_t valid = 1;
      const Point want = srcEng.Distort(Point(fs * cx / -cz, -fs * kAspect * cy / -cz), fs, &valid);
      double sx = 0, sy = 0;
      const bool got = vs.SourcePosition(x, y, sx, sy);
      // The caches cover the undistorted view window widened by 2 %: a strongly
      // distorted corner may fall outside it and miss.
      if (!got) continue;
      ASSERT_NE(valid, 0) << x << "," << y;
      ASSERT_NEAR(sx, want.x, 1e-9) << x << "," << y;
      ASSERT_NEAR(sy, want.y, 1e-9) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, kVw * kVh * 8 / 10);
}

TEST(ViewShifterRender, EquirectangularSourceAndViewFollowTheClosedForm) {
  constexpr double kPiD = 3.14159265358979323846;
  for (const int which : {0, 1}) {  // 0: 360 source, 1: 360 view as well
    SCOPED_TRACE(which);
    PlaneScene ps;
    ps.ts.Fill([&] {
      ps.doc.SetInt(1, A_SHOT, ps.doc.GetInt(A_OBJECT, ps.src, OBJ_SHOT), SHOT_360VR);
      if (which) ps.doc.SetInt(1, A_SHOT, ps.doc.GetInt(A_OBJECT, ps.view, OBJ_SHOT), SHOT_360VR);
    });
    VSSettings s = ps.Settings(3);
    s.clipMaps = 0;
    ViewShifter vs;
    ASSERT_TRUE(vs.SetupWith(ps.doc, s, 0, 0, nullptr, kVw, kVh));
    const Transform V = ps.ts.Pose(ps.view, 0), S = ps.ts.Pose(ps.src, 0);
    const double fv = 1 / std::tan(0.4);
    int checked = 0;
    for (int y = 0; y < kVh; ++y)
      for (int x = 0; x < kVw; ++x) {
        const double nx = (x + 0.5) * 2 / kVw - 1, ny = (y + 0.5) * 2 / kVh - 1;
        Vector dc;
        if (which) {
          const double lat = ny * kPiD / 2, lon = nx * kPiD;
          dc = Vector(std::sin(lon) * std::cos(lat), -std::sin(lat), -std::cos(lon) * std::cos(lat));
        } else {
          dc = Vector(nx / fv, -ny / (fv * kAspect), -1).Normalized();
        }
        const Vector d = V.Row(0) * dc.x + V.Row(1) * dc.y + V.Row(2) * dc.z;
        const double t = Dot(ps.Q - V.Origin(), ps.N) / Dot(d, ps.N);
        const Vector P = V.Origin() + d * t;
        // Inside the square of side 60 and in front: the plane is there.
        const Vector r = P - ps.Q;
        const bool onPlane = t > 0 && std::fabs(Dot(r, ps.U)) < 29.9 && std::fabs(Dot(r, ps.W)) < 29.9;
        double sx = 0, sy = 0;
        const bool got = vs.SourcePosition(x, y, sx, sy);
        if (!onPlane) continue;
        // Near the cube's seams a direction may miss its face's window; the rest must hit.
        if (!got) {
          EXPECT_TRUE(which) << x << "," << y;
          continue;
        }
        const Vector q = P - S.Origin();
        const double X = Dot(q, S.Row(0)), Y = Dot(q, S.Row(1)), Z = Dot(q, S.Row(2));
        const double lon = std::atan2(X, -Z);
        ASSERT_NEAR(sx, (lon + kPiD) / (2 * kPiD) * 2 - 1, 1e-6) << x << "," << y;
        ASSERT_NEAR(sy, (kPiD / 2 - std::atan2(Y, std::sqrt(X * X + Z * Z))) / kPiD * 2 - 1, 1e-6) << x << "," << y;
        ++checked;
      }
    EXPECT_GT(checked, 1000);
  }
}

TEST(ViewShifterRender, ViewingSourceGarbageAndInvertedSplinesLimitThePixels) {
  struct MatteCase {
    const char* what;
    bool onView;    // the spline is on the viewing shot (else the source shot)
    bool garbage;   // no owner, used through the garbage switch
    bool inverted;
    bool wantInside;  // pixels well inside the box are made (well outside: the opposite)
  };
  const MatteCase cases[] = {
      {"viewing spline", true, false, false, true},
      {"inverted viewing spline", true, false, true, false},
      {"viewing garbage spline", true, true, false, false},
      {"source spline", false, false, false, true},
      {"source garbage spline", false, true, false, false},
  };
  const double bx0 = -0.4, by0 = -0.3, bx1 = 0.5, by1 = 0.45;  // normalised box
  for (const MatteCase& k : cases) {
    SCOPED_TRACE(k.what);
    PlaneScene ps;
    const int32_t owner = k.onView ? ps.view : ps.src;
    const int32_t shot = ps.doc.GetInt(A_OBJECT, owner, OBJ_SHOT);
    ps.ts.Fill([&] {
      RotoAxs roto(ps.doc);
      const int32_t sp = roto.NewSpline(shot, kSplineBox, Point(bx0 * kAspect, by0), Point(bx1 * kAspect, by1));
      ps.doc.SetInt(k.garbage ? -1 : owner, A_SPLINE, sp, SPLINE_OBJ);
      ps.doc.SetInt(1, A_SPLINE, sp, SPLINE_SHOW);
      ps.doc.SetInt(k.inverted ? 1 : 0, A_SPLINE, sp, SPLINE_INVERT);
    });
    VSSettings s = ps.Settings(3);
    s.useViewSplines = k.onView && !k.garbage;
    s.useSourceSplines = !k.onView && !k.garbage;
    s.useGarbageSplines = k.garbage;
    ViewShifter vs;
    ASSERT_TRUE(vs.SetupWith(ps.doc, s, 0, 0, nullptr, kVw, kVh));
    // Without the splines, for comparison.
    ViewShifter plain;
    ASSERT_TRUE(plain.SetupWith(ps.doc, ps.Settings(3), 0, 0, nullptr, kVw, kVh));
    int in = 0, out = 0;
    for (int y = 0; y < kVh; ++y)
      for (int x = 0; x < kVw; ++x) {
        double px = 0, py = 0, sx = 0, sy = 0;
        if (!plain.SourcePosition(x, y, px, py)) continue;
        double nx = (x + 0.5) * 2 / kVw - 1, ny = (y + 0.5) * 2 / kVh - 1;
        if (!k.onView) nx = px, ny = py;
        const double m = 0.03;
        const bool inside = nx > bx0 + m && nx < bx1 - m && ny > by0 + m && ny < by1 - m;
        const bool outside = nx < bx0 - m || nx > bx1 + m || ny < by0 - m || ny > by1 + m;
        const bool made = vs.SourcePosition(x, y, sx, sy);
        if (inside) {
          EXPECT_EQ(made, k.wantInside) << x << "," << y;
          ++in;
        }
        if (outside) {
          EXPECT_EQ(made, !k.wantInside) << x << "," << y;
          ++out;
        }
        if (made) EXPECT_EQ(sx, px);
      }
    EXPECT_GT(in, 30);
    EXPECT_GT(out, 500);
  }
}

TEST(ViewShifterSetup, TheIlluminationGainTable) {
  // Luminance (R + 2G + B) / 4 of a grey light is its value.
  struct Light {
    bool onSource;  // else on the viewing shot
    double at0, atSrc, atOut;  // grey at frames 0, 1 (source) and 2 (output)
    bool shown = true;
  };
  struct GainCase {
    const char* what;
    std::vector<Light> lights;
    double gain;
    const char* message;
  };
  const GainCase cases[] = {
      {"none", {}, 1.0, ""},
      {"source and destination", {{true, 1, 0.5, 9}, {false, 1, 9, 0.8}}, 0.8 / 0.5, ""},
      {"source only", {{true, 0.9, 0.3, 7}}, 0.9 / 0.3, ""},
      {"destination only", {{false, 0.4, 7, 0.6}}, 0.6 / 0.4, ""},
      {"a zero source luminance leaves its factor out", {{true, 1, 0, 9}, {false, 1, 9, 0.7}}, 0.7, ""},
      {"a zero destination luminance too", {{true, 1, 0.5, 9}, {false, 1, 9, 0}}, 1 / 0.5, ""},
      {"hidden lights do not count", {{true, 1, 0.5, 9, false}}, 1.0, ""},
      {"duplicates: the first used",
       {{true, 0.9, 0.3, 7}, {true, 1, 0.1, 1}, {false, 0.4, 7, 0.6}, {false, 1, 1, 0.1}},
       0.6 / 0.3,
       "Duplicate illuminated lights on source. First used.\nDuplicate illuminated lights on destination. First used.\n"},
  };
  for (const GainCase& k : cases) {
    SCOPED_TRACE(k.what);
    PlaneScene ps;
    ps.ts.Fill([&] {
      LiteAxs la(ps.doc);
      for (const Light& l : k.lights) {
        const int32_t r = la.NewLight();
        la.SetLightShown(r, l.shown ? 1 : 0);
        la.SetLightShot(r, ps.doc.GetInt(A_OBJECT, l.onSource ? ps.src : ps.view, OBJ_SHOT));
        la.SetLightColor(r, 0, Vector(l.at0, l.at0, l.at0));
        la.SetLightColor(r, 1, Vector(l.atSrc, l.atSrc, l.atSrc));
        la.SetLightColor(r, 2, Vector(l.atOut, l.atOut, l.atOut));
      }
    });
    VSSettings s = ps.Settings(3);
    s.compensateIllum = 1;
    ViewShifter vs;
    ASSERT_TRUE(vs.SetupWith(ps.doc, s, 1, 2, nullptr, kVw, kVh));
    EXPECT_NEAR(vs.gain, k.gain, 1e-6);
    EXPECT_EQ(vs.message, k.message);
  }
  // Off: 1 whatever the lights.
  PlaneScene ps;
  VSSettings s = ps.Settings(3);
  ViewShifter vs;
  ASSERT_TRUE(vs.SetupWith(ps.doc, s, 1, 2, nullptr, kVw, kVh));
  EXPECT_EQ(vs.gain, 1.0f);
}

TEST(ViewShifterRender, TextureMapOfAUnitQuadIsTheSourceResampled) {
  PlaneScene ps;
  // A quad filling the source camera's view at distance 6, its texture
  // coordinates (0, 1) at the top left of the image and (1, 0) at the bottom right.
  const Transform S = ps.ts.Pose(ps.src, 0);
  const double f = 1 / std::tan(0.45), D = 6;
  auto corner = [&](double nx, double ny) {
    return S.Origin() + S.Row(0) * (nx * D / f) + S.Row(1) * (-ny * D / (f * kAspect)) - S.Row(2) * D;
  };
  int32_t quad = -1;
  ps.ts.Fill([&] {
    ps.doc.SetInt(0, A_MESH, ps.mesh, MESH_SHOW);  // only the quad
    quad = zv::NewMesh(ps.doc);
    const Vector v[4] = {corner(-1, 1), corner(1, 1), corner(1, -1), corner(-1, -1)};
    const Point uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int32_t i = 0; i < 4; ++i) {
      zv::SetMeshVtx(ps.doc, quad, i, v[i]);
      zv::SetMeshTexCo(ps.doc, quad, i, uv[i]);
    }
    zv::SetMeshFace(ps.doc, quad, 0, MeshFace{7, {0, 1, 2}});
    zv::SetMeshFace(ps.doc, quad, 1, MeshFace{7, {0, 2, 3}});
    ShowMesh(ps.doc, quad);
  });
  cv::Mat srcMat;
  Img src = Texture(srcMat);
  VSSettings s = ps.Settings(2);
  s.viewCamera = s.sourceCamera;  // the quad lies in front of the viewing camera
  s.texWidth = 128, s.texHeight = 96;
  ViewShifter vs;
  ASSERT_TRUE(vs.SetupWith(ps.doc, s, 0, 0, src.get(), kVw, kVh)) << vs.message;
  Img out(vs.Render());
  ASSERT_TRUE(out);
  ASSERT_EQ(out->Wid(), 128);
  ASSERT_EQ(out->Hei(), 96);
  cv::Mat ref;
  cv::resize(srcMat, ref, cv::Size(128, 96), 0, 0, cv::INTER_LINEAR);
  std::vector<float> row(3 * 128);
  std::vector<uint8_t> a(128);
  int compared = 0;
  for (int y = 2; y < 94; ++y) {
    out->GetRowFloat(0, y, 128, row.data());
    out->GetMaskRow(0, y, 128, a.data());
    for (int x = 2; x < 126; ++x) {
      ASSERT_EQ(a[x], 255) << x << "," << y;
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(row[3 * x + c], ref.at<cv::Vec3f>(y, x)[c], 1.0 / 255) << x << "," << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 9000);
}

// A frame rendered by rows equals, bit for bit, each pixel's own sample: every
// filter, both lens cases, a source read in place (float) and one that is not
// (16-bit), a removal mesh, and a relief of many faces with every face twice.
// Bumps ahead of the viewing camera, an n x n grid of quads over
// [-half, half] x [-0.75 half, 0.75 half], each triangle stored copies times.
void AddRelief(PlaneScene& ps, double depth, double half, int copies) {
  const Transform V = ps.ts.Pose(ps.view, 0);
  const int32_t m = zv::NewMesh(ps.doc);
  const int n = 40;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = half * (-1 + 2.0 * i / n), y = 0.75 * half * (-1 + 2.0 * j / n);
      zv::SetMeshVtx(ps.doc, m, j * (n + 1) + i,
                     V.Origin() + V.Row(0) * x + V.Row(1) * y +
                         V.Row(2) * (-depth + 0.5 * std::sin(1.3 * x) * std::cos(y)));
    }
  int32_t f = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int32_t a = j * (n + 1) + i, b = a + 1, d = a + n + 2, e = a + n + 1;
      for (int c = 0; c < copies; ++c) {
        zv::SetMeshFace(ps.doc, m, f++, MeshFace{7, {a, b, d}});
        zv::SetMeshFace(ps.doc, m, f++, MeshFace{7, {a, d, e}});
      }
    }
  ShowMesh(ps.doc, m);
}

// The rendered rows against each pixel's own sample (its source position by
// ray): where the frame's positions come from the faces' plane maps they agree
// within 1e-9 px, so the colours within 1e-5 and the stored alpha within 1.
TEST(ViewShifterRender, RowsEqualEachPixelsOwnSample) {
  struct Case {
    int32_t filter;
    bool distort, sixteen, removal, relief;
  };
  const Case cases[] = {
      {VSF_BILINEAR, false, false, false, false}, {VSF_BILINEAR, true, false, false, false},
      {VSF_BILINEAR, false, true, false, false},  {VSF_BILINEAR, false, false, true, false},
      {VSF_BILINEAR, false, false, false, true},  {VSF_BILINEAR, true, false, false, true},
      {VSF_LANCZOS2, false, false, false, true},  {VSF_LANCZOS3, true, false, false, false},
      {VSF_MITCHELL2, false, true, false, true},
  };
  ParallelTaskPool pool(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << c.filter << " distort " << c.distort << " 16-bit " << c.sixteen
                                    << " removal " << c.removal << " relief " << c.relief);
    PlaneScene ps;
    ps.ts.Fill([&] {
      if (c.distort) {
        ps.doc.SetDouble(0.06, A_OBJECT, ps.src, OBJ_DISTORT);
        ps.doc.SetDouble(-0.04, A_OBJECT, ps.view, OBJ_DISTORT);
      }
      const Transform V = ps.ts.Pose(ps.view, 0);
      if (c.relief) AddRelief(ps, 6, 4, 2);
      if (c.removal) {
        // A removal triangle over part of the view.
        const int32_t m = zv::NewMesh(ps.doc);
        ps.doc.SetString("Rock", A_MESH, m, MESH_NAME);
        const Vector at = V.Origin() - V.Row(2) * 5.0;
        zv::SetMeshVtx(ps.doc, m, 0, at + V.Row(0) * -2.0 + V.Row(1) * -1.5);
        zv::SetMeshVtx(ps.doc, m, 1, at + V.Row(0) * 2.5 + V.Row(1) * -1.0);
        zv::SetMeshVtx(ps.doc, m, 2, at + V.Row(1) * 2.0);
        zv::SetMeshFace(ps.doc, m, 0, MeshFace{7, {0, 1, 2}});
        ShowMesh(ps.doc, m);
      }
    });
    cv::Mat srcMat;
    Img src = Texture(srcMat);
    if (c.sixteen) {
      Img deep(NewGeneric48(kSw, kSh));
      deep->SetMaskState(1);
      std::vector<float> row(3 * kSw);
      std::vector<uint8_t> a(kSw);
      for (int y = 0; y < kSh; ++y) {
        src->GetRowFloat(0, y, kSw, row.data());
        for (int x = 0; x < kSw; ++x) a[x] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
        deep->PutRowFloat(0, y, kSw, row.data());
        deep->PutMaskRow(0, y, kSw, a.data());
      }
      src = std::move(deep);
    }
    VSSettings s = ps.Settings(0);
    s.interp = c.filter;
    if (c.removal) s.removalMeshes = "Rock";
    ViewShifter vs;
    ASSERT_TRUE(vs.SetupWith(ps.doc, s, 0, 0, src.get(), kVw, kVh)) << vs.message;
    Img out(vs.Render(&pool));
    ASSERT_TRUE(out);
    // The pixels' own samples, stored the way the frame stores them.
    Img want(c.sixteen ? NewGeneric48(kVw, kVh) : NewGenericFloat(kVw, kVh, 1.0f));
    want->SetMaskState(1);
    int transparent = 0, covered = 0;
    for (int y = 0; y < kVh; ++y)
      for (int x = 0; x < kVw; ++x) {
        const VSSample v = vs.Sample(x, y);
        const uint8_t a = static_cast<uint8_t>(std::clamp(std::rint(v.alpha), 0.0f, 255.0f));
        want->PutRowFloat(x, y, 1, v.c);
        want->PutMaskRow(x, y, 1, &a);
        transparent += a == 0, covered += a > 0;
      }
    EXPECT_GT(transparent, 100);
    EXPECT_GT(covered, 1000);
    std::vector<float> got(3 * kVw), exp(3 * kVw);
    std::vector<uint8_t> gotA(kVw), expA(kVw);
    for (int y = 0; y < kVh; ++y) {
      out->GetRowFloat(0, y, kVw, got.data());
      want->GetRowFloat(0, y, kVw, exp.data());
      out->GetMaskRow(0, y, kVw, gotA.data());
      want->GetMaskRow(0, y, kVw, expA.data());
      for (int x = 0; x < kVw; ++x) {
        ASSERT_LE(std::abs(int(gotA[x]) - int(expA[x])), 1) << x << ", " << y;
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[3 * x + k], exp[3 * x + k], 1e-5) << x << ", " << y;
      }
    }
  }
}

// The frame's source positions against the ray cast of each pixel: within
// 1e-9 px, missing on the same pixels, and where a face's plane map gave the
// position, that face is the nearest one the ray meets (faces within 1e-9 of
// one depth and pixels at an edge go by ray). Silhouettes of a relief before
// the plane, its faces stored once and twice, and a source that sees the
// scene from between the relief and the plane.
TEST(ViewShifterRender, PlaneMapsGiveTheRayCastsPositionsAndFaces) {
  struct Case {
    double depth, half;
    int copies;
    bool fromBehind;
    double mappedShare;  // the least share of hits taken from plane maps
  };
  const Case cases[] = {
      {0, 0, 0, false, 0.99}, {6, 4, 1, false, 0.99}, {5, 1.2, 1, false, 0.99},
      {5, 1.2, 2, false, 0},  {5, 1.2, 1, true, 0.9},
  };
  // Each case on the vector paths the processor has and on the plain ones.
  for (const bool plain : {false, true})
    for (const Case& c : cases) {
      std::unique_ptr<rptest::PlainPaths> paths(plain ? new rptest::PlainPaths : nullptr);
      SCOPED_TRACE(testing::Message() << "relief " << c.depth << " " << c.half << " x" << c.copies << " behind "
                                      << c.fromBehind << (plain ? ", plain paths" : ""));
      PlaneScene ps;
      ps.ts.Fill([&] {
        if (c.copies > 0) AddRelief(ps, c.depth, c.half, c.copies);
      });
      // A source between the relief and the plane: the relief is behind it.
      if (c.fromBehind)
        ps.ts.SetPose(ps.src, 0, ps.ts.Pose(ps.view, 0).Origin() - ps.ts.Pose(ps.view, 0).Row(2) * 7.0,
                      Vector(-0.12, 0.08, -0.2));
      cv::Mat srcMat;
      Img src = Texture(srcMat);
      ViewShifter vs;
      ASSERT_TRUE(vs.SetupWith(ps.doc, ps.Settings(0), 0, 0, src.get(), kVw, kVh)) << vs.message;
      const auto* cache = dynamic_cast<const LinearViewShiftCache*>(vs.mainCache.get());
      ASSERT_TRUE(cache);
      std::vector<double> sx(32 * 32), sy(32 * 32);
      std::vector<uint8_t> ok(32 * 32);
      std::vector<int32_t> face(32 * 32);
      int hits = 0, mapped = 0, behind = 0;  // behind: surface hits behind the source camera
      for (int32_t t = 0; t < vs.tileCount; ++t) {
        vs.TilePositions(t, sx.data(), sy.data(), ok.data(), face.data());
        const int x0 = (t % vs.tilesAcross) * 32, y0 = (t / vs.tilesAcross) * 32;
        for (int y = y0; y < std::min(y0 + 32, kVh); ++y)
          for (int x = x0; x < std::min(x0 + 32, kVw); ++x) {
            const int p = (y - y0) * 32 + (x - x0);
            double rx = 0, ry = 0;
            const bool rayOk = vs.SourcePosition(x, y, rx, ry);
            ASSERT_EQ(rayOk, ok[p] != 0) << x << ", " << y;
            // The ray as the frame casts it.
            const double nx = (x + 0.5) * 2 / kVw - 1, ny = (y + 0.5) * 2 / kVh - 1;
            const Vector d = Vector(nx / vs.viewFocal, -ny / (vs.viewFocal * vs.viewAspect), -1).Normalized();
            double best = 0;
            const int32_t nearest = cache->NearestFace(d, best);
            if (!rayOk) {
              behind += nearest >= 0;
              continue;
            }
            ++hits;
            ASSERT_NEAR(sx[p] * 0.5 * kSw, rx * 0.5 * kSw, 1e-9) << x << ", " << y;
            ASSERT_NEAR(sy[p] * 0.5 * kSh, ry * 0.5 * kSh, 1e-9) << x << ", " << y;
            if (face[p] < 0) continue;
            ++mapped;
            ASSERT_EQ(face[p], nearest) << x << ", " << y;
          }
      }
      EXPECT_GT(hits, 1000);
      EXPECT_GE(mapped, c.mappedShare * hits) << mapped << " of " << hits;
      if (c.copies == 2) EXPECT_LT(mapped, hits);  // the relief's hits are ties
      if (c.fromBehind) EXPECT_GT(behind, 1000);
    }
}

// One renderer set up and rendered frame after frame, as a sequence does,
// against a fresh renderer per frame: the same bits, so nothing of a frame
// (cache, bins, forms, edges, mattes, message) is left to the next.
TEST(ViewShifterRender, AReusedRendererGivesEachFrameAFreshRenderersBits) {
  PlaneScene ps;
  ps.ts.Fill([&] {
    AddRelief(ps, 6, 4, 1);
    ps.doc.SetString("Relief", A_MESH, zv::NMesh(ps.doc) - 1, MESH_NAME);
    // The ground's texture coordinates, for the texture frame.
    const Point uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int32_t i = 0; i < 4; ++i) zv::SetMeshTexCo(ps.doc, ps.mesh, i, uv[i]);
  });
  // At frame 1 the viewing camera has moved a little: the edges move.
  ps.ts.SetPose(ps.view, 1, Vector(-0.7, 0.55, 8.1), Vector(-0.11, 0.09, -0.19));
  cv::Mat srcMat;
  Img src = Texture(srcMat);
  const VSSettings plain = ps.Settings(0);
  VSSettings swapped = plain;  // the cameras' roles swapped: other faces, other bins
  std::swap(swapped.viewCamera, swapped.sourceCamera);
  VSSettings edged = plain;  // edges found, supersampled and the matte adjusted
  edged.edgeAA = 1, edged.pullIn = 1.5, edged.pushOut = 1;
  VSSettings edgedSwapped = edged;
  std::swap(edgedSwapped.viewCamera, edgedSwapped.sourceCamera);
  VSSettings removal = plain;  // a removal cache, and not plane mapped
  removal.removalMeshes = "Relief";
  VSSettings texture = ps.Settings(2);
  texture.texWidth = 128, texture.texHeight = 96;
  VSSettings missing = plain;
  missing.viewCamera = 987654321;
  struct Frame {
    const char* name;
    const VSSettings* settings;
    int32_t frame;
  };
  const Frame frames[] = {{"plain", &plain, 0},     {"swapped", &swapped, 0},
                          {"edged", &edged, 0},     {"edged, swapped", &edgedSwapped, 0},
                          {"edged, frame 1", &edged, 1},
                          {"plain", &plain, 0},     {"removal", &removal, 0},
                          {"plain", &plain, 1},     {"texture", &texture, 0},
                          {"swapped", &swapped, 0}, {"missing", &missing, 0},
                          {"plain", &plain, 0}};
  ParallelTaskPool pool(4);
  // The frame's float rows and mask, and its message.
  const auto render = [&](ViewShifter& vs, const Frame& f, std::vector<float>& bits, std::string& message) {
    bits.clear();
    ASSERT_TRUE(vs.SetupWith(ps.doc, *f.settings, f.frame, f.frame, src.get(), kVw, kVh)) << vs.message;
    Img out(vs.Render(&pool));
    ASSERT_TRUE(out);
    message = vs.message;
    const int w = out->Wid();
    std::vector<float> row(3 * w);
    std::vector<uint8_t> a(w);
    for (int y = 0; y < out->Hei(); ++y) {
      out->GetRowFloat(0, y, w, row.data());
      out->GetMaskRow(0, y, w, a.data());
      bits.insert(bits.end(), row.begin(), row.end());
      bits.insert(bits.end(), a.begin(), a.end());
    }
  };
  ViewShifter reused;
  int shown = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    std::vector<float> fresh, again;
    std::string freshMessage, againMessage;
    {
      ViewShifter vs;
      render(vs, f, fresh, freshMessage);
    }
    render(reused, f, again, againMessage);
    ASSERT_EQ(fresh.size(), again.size());
    EXPECT_EQ(std::memcmp(fresh.data(), again.data(), fresh.size() * sizeof(float)), 0);
    EXPECT_EQ(freshMessage, againMessage);
    shown += fresh != std::vector<float>(fresh.size(), 0.0f);
  }
  EXPECT_EQ(shown, static_cast<int>(std::size(frames)));  // every frame shows something
  // A failed set-up leaves no cache of the last frame behind.
  EXPECT_FALSE(reused.SetupWith(ps.doc, plain, 0, 0, src.get(), 0, kVh));
  EXPECT_FALSE(reused.mainCache);
  EXPECT_FALSE(reused.Render(&pool));
}

}  // namespace
#endif
