// Known truth for the frame solve: a three-joint arm (a root plate and two
// segments hinged in the image plane, rigid weights) rendered for 120
// frames by warping each plate's texture with cv::warpPerspective under
// known joint angles, with pixel noise of 0, 1 and 2 %, tracked (Spinny
// joints, Careful 1) from a key at frame 0 with automatic keys off and
// every 20 frames; the root's pose from cv::solvePnP on the rendered plate
// corners is reported beside ours, and the Careful passes beside none on
// blurred frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "geoh/jeosolve.h"
#include "imageio/rdrpool.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/fetcher.h"
#include "shots/shotcache.h"
#include "support/meshforms.h"
#include "support/seqgen.h"
#include "support/trkscene.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

#ifdef ZV_HAVE_OPENCV

constexpr int kW = 480, kH = 360, kFrames = 120;
constexpr double kDepth = 9.0;
constexpr int kRollChannel = 5;  // about the view axis

// The truth: root x, y and roll, the two hinge angles (radians).
struct Pose {
  double ch[3][6] = {};
};
Pose Truth(int f) {
  const double t = f, pi2 = 2 * M_PI;
  Pose p;
  p.ch[0][0] = 0.4 * std::sin(pi2 * t / 120), p.ch[0][1] = 0.25 * std::sin(pi2 * t / 80);
  p.ch[0][kRollChannel] = 0.05 * std::sin(pi2 * t / 100);
  p.ch[1][kRollChannel] = 0.35 * std::sin(pi2 * t / 60);
  p.ch[2][kRollChannel] = 0.5 * std::sin(pi2 * t / 45 + 1);
  return p;
}

Transform Translate(double x, double y, double z) {
  Transform t;
  t.SetRow(3, Vector(x, y, z));
  return t;
}

// Plates in the root's frame: x0, x1, y0, y1, z.
struct Plate {
  double x0, x1, y0, y1, z;
};
const Plate kPlates[3] = {{-3.0, -1.0, -1.0, 1.0, -kDepth}, {-1.0, 1.0, -0.6, 0.6, -kDepth + 0.05},
                          {1.0, 2.8, -0.5, 0.5, -kDepth + 0.1}};
// Hinges: the segments' pivots on their parents.
const Transform kPivot[3] = {Transform(), Translate(-1.0, 0, -kDepth), Translate(2.0, 0, 0)};

// The program's drawing caches bend skinned meshes through the joints; the
// coverage render reads them.
class SkinHooks final : public GMSkinHooks {
 public:
  void DeformSkinned(SceneDoc& doc, int32_t mesh, int32_t frame, double* xyz, float* xyzF, int32_t count) override {
    if (xyz) DeformGeoHMesh(doc, mesh, frame, reinterpret_cast<Vector*>(xyz), count);
    if (xyzF) DeformGeoHMeshF(doc, mesh, frame, reinterpret_cast<FVector*>(xyzF), count);
  }
};

struct ArmShot {
  SkinHooks skin;
  GMSkinHooks* prevSkin = SetGMSkinHooks(&skin);
  TrkScene scene{kFrames};
  int32_t joint[3] = {-1, -1, -1};
  int32_t mesh = -1;
  double projX = 1, projY = -1;

  ArmShot() {
    InstallMeshForms();
    scene.Fill([&] {
      scene.doc.SetDouble(double(kW) / kH, A_SHOT, scene.shot, SHOT_ASPECT);
      for (int k = 0; k < 3; ++k) {
        joint[k] = CreateGeoHObj(scene.doc, scene.shot, 0, k == 0 ? -1 : joint[k - 1], -1, false);
        if (k > 0) SetGeoHPivot(scene.doc, joint[k], kPivot[k]);
        for (int32_t c = 0; c < 6; ++c)
          SetGeoHChannelLocked(scene.doc, joint[k], c, 0, !(c == kRollChannel || (k == 0 && c < 2)));
        if (k > 0) SetGeoHAffectsParent(scene.doc, joint[k], 0, true);
        // The key frame's channels hold the truth's pose.
        for (int32_t c = 0; c < 6; ++c) KeyGeoHChannel(scene.doc, joint[k], c, 0, Truth(0).ch[k][c]);
      }
      for (int32_t path = 0; path < 2; ++path) {
        SetObjTransform(scene.doc, scene.camera, path, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
        for (int k = 0; k < 3; ++k) SetObjTransform(scene.doc, joint[k], path, KeyedTransform{World(k, 0), SAMPLE_KEY, 0}, 0);
      }
    });
    // One mesh of three 5 x 5 grids, the segments' vertices weighted 1 on their joints.
    scene.Fill([&] {
      mesh = zv::NewMesh(scene.doc);
      int32_t vi = 0, fi = 0;
      for (int k = 0; k < 3; ++k) {
        const Plate& p = kPlates[k];
        const int32_t base = vi;
        for (int j = 0; j < 5; ++j)
          for (int i = 0; i < 5; ++i)
            zv::SetMeshVtx(scene.doc, mesh, vi++, Vector(p.x0 + (p.x1 - p.x0) * i / 4, p.y0 + (p.y1 - p.y0) * j / 4, p.z));
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) {
            const int32_t a = base + j * 5 + i, b = a + 1, c = a + 5, d = c + 1;
            zv::SetMeshFace(scene.doc, mesh, fi++, MeshFace{0, {a, b, d}});
            zv::SetMeshFace(scene.doc, mesh, fi++, MeshFace{0, {a, d, c}});
          }
      }
      zv::UpdateVtxs(scene.doc, mesh);
      scene.doc.SetInt(joint[0], A_MESH, mesh, MESH_PARENT);
      scene.doc.SetInt(1, A_MESH, mesh, MESH_SHOW);
      AddGeoHMesh(scene.doc, joint[0], scene.doc.GetLongId(A_MESH, mesh, MESH_RUID));
      std::vector<float> ones(75, 1.0f);
      for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> m(75, 0);
        for (int v = 25 * k; v < 25 * k + 25; ++v) m[static_cast<size_t>(v)] = 1;
        InitGeoHWeights(scene.doc, joint[k], mesh, m.data(), ones.data());
      }
    });
  }
  ~ArmShot() {
    FlushReaderPool();
    UninstallMeshForms();
    SetGMSkinHooks(prevSkin);
  }
  // Reads the shot from the files; the camera's projection follows the image size.
  void Load(const std::string& first) {
    FetcherSettings fs;
    fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
    scene.doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(scene.doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, kFrames)});
    GeoHNode n(scene.doc, joint[0], nullptr);
    n.SetupCamera(0, false);
    projX = n.projX, projY = n.projY;
  }
  // Joint k's world transform under the truth at frame f.
  static Transform World(int k, int f) {
    const Pose p = Truth(f);
    Transform w;
    for (int i = 0; i <= k; ++i) w = GeoHJointFromChannels(p.ch[i]) * kPivot[i] * w;
    return w;
  }
  Point Pixel(const Vector& w) const {
    return Point(w.x * projX / -w.z * kW / 2 + kW / 2.0 - 0.5, w.y * projY / -w.z * kH / 2 + kH / 2.0 - 0.5);
  }
  // A plate's corners at frame f in pixels.
  std::vector<cv::Point2f> Corners(int k, int f) const {
    const Plate& p = kPlates[k];
    // Rest world of the joint: its pivots; points move by inverse rest times posed.
    Transform rest;
    for (int i = 0; i <= k; ++i) rest = kPivot[i] * rest;
    const Transform carry = Transform::Inverse(rest) * World(k, f);
    std::vector<cv::Point2f> out;
    for (auto [x, y] : {std::pair{p.x0, p.y0}, std::pair{p.x1, p.y0}, std::pair{p.x1, p.y1}, std::pair{p.x0, p.y1}}) {
      const Point q = Pixel(Vector(x, y, p.z) * carry);
      out.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
    }
    return out;
  }
};

cv::Mat Texture(int seed, int size) {
  cv::Mat m(size, size, CV_32F);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 1);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  cv::normalize(m, m, 0.1, 0.9, cv::NORM_MINMAX);
  return m;
}

// Renders the frames (grey, in 0..1), then noise and blur, into 16-bit TIFFs.
std::string Render(const ArmShot& a, const std::string& dir, const char* stem, double noise, double blur) {
  const cv::Mat back = Texture(1, kW), tex[3] = {Texture(2, 128), Texture(3, 128), Texture(4, 128)};  // 128 x 128 each
  const cv::Mat ones = cv::Mat::ones(128, 128, CV_32F);
  const std::vector<cv::Point2f> src = {{-0.5f, -0.5f}, {127.5f, -0.5f}, {127.5f, 127.5f}, {-0.5f, 127.5f}};
  std::mt19937 rng(5);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::string first;
  for (int f = 0; f < kFrames; ++f) {
    cv::Mat img = back(cv::Rect(0, 0, kW, kH)).clone();
    for (int k = 0; k < 3; ++k) {
      const cv::Mat H = cv::getPerspectiveTransform(src, a.Corners(k, f));
      cv::Mat w, m;
      cv::warpPerspective(tex[k], w, H, img.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
      cv::warpPerspective(ones, m, H, img.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
      img = img.mul(1 - m) + w;
    }
    if (blur > 0) cv::GaussianBlur(img, img, cv::Size(0, 0), blur);
    std::vector<uint16_t> px(3 * static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double v = std::clamp(img.at<float>(y, x) + noise * gauss(rng), 0.0, 1.0);
        for (int c = 0; c < 3; ++c) px[3 * (static_cast<size_t>(y) * kW + x) + c] = static_cast<uint16_t>(std::lround(v * 65535));
      }
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d.tif", stem, f);
    if (!SeqGen::WriteTiff16(dir + "/" + name, kW, kH, px.data())) return "";
    if (f == 0) first = dir + "/" + name;
  }
  return first;
}

// Angle (degrees) of the rotation between two transforms' axes.
double AngleDeg(const Transform& a, const Transform& b) {
  double tr = 0;
  for (int i = 0; i < 3; ++i) tr += Dot(a.Row(i), b.Row(i));
  return std::acos(std::clamp((tr - 1) / 2, -1.0, 1.0)) * 180 / M_PI;
}

struct Errors {
  double rootDeg = 0, rootPos = 0;  // largest over the frames
  double hingeRms[2] = {0, 0}, hingeMax[2] = {0, 0};
  double jointRms = 0, jointMax = 0;  // over both hinges
  int failed = 0;
};

Errors TrackAll(ArmShot& a) {
  Errors e;
  double sq = 0, sqk[2] = {0, 0};
  int n = 0;
  for (int f = 1; f < kFrames; ++f) {
    int r = 0;
    a.scene.Fill([&] { r = GeoHTrackFrame(a.scene.doc, a.joint[0], f, 0, true); });
    e.failed += r == 1 ? 0 : 1;
    Transform ours[3], truth[3];
    for (int k = 0; k < 3; ++k) ours[k] = a.scene.Pose(a.joint[k], f), truth[k] = ArmShot::World(k, f);
    e.rootDeg = std::max(e.rootDeg, AngleDeg(ours[0], truth[0]));
    const Vector d = ours[0].Origin() - truth[0].Origin();
    e.rootPos = std::max(e.rootPos, std::sqrt(Dot(d, d)) / kDepth * 100);
    for (int k = 1; k < 3; ++k) {
      // The hinge angle: the joint's rotation against its parent's.
      const double err = std::abs(AngleDeg(ours[k] * Transform::Inverse(ours[k - 1]), truth[k] * Transform::Inverse(truth[k - 1])));
      sq += err * err, sqk[k - 1] += err * err, ++n;
      e.jointMax = std::max(e.jointMax, err);
      e.hingeMax[k - 1] = std::max(e.hingeMax[k - 1], err);
    }
  }
  e.jointRms = std::sqrt(sq / std::max(n, 1));
  for (int k = 0; k < 2; ++k) e.hingeRms[k] = std::sqrt(sqk[k] / std::max(n / 2, 1));
  return e;
}

// The segments turn in the image plane (the second up to 76 degrees from its
// key frame), so every joint is Spinny. The second segment's tip moves up to
// about 3 pixels a frame while the fine texture's 16-pixel patterns match
// within about 2 degrees of the hinge (3 pixels at the tip) and are flat
// beyond: started from the previous frame, the search then wanders off on
// some frames. The Careful passes (a blurred pass first, the object's filter
// amount) widen that catch and keep the hinge. On blurred frames Careful 0
// is reported beside 1.
TEST(JeoSolveArm, KnownTruthThreeJoints) {
  struct Case {
    double noise;
    int keyEvery;
    double blur;
    int careful;
  } cases[] = {{0.0, 0, 0, 1}, {0.01, 0, 0, 1}, {0.02, 0, 0, 1}, {0.0, 20, 0, 1}, {0.02, 20, 0, 1},
               {0.0, 0, 1.5, 0}, {0.0, 0, 1.5, 1}};
  double peerRoot = 0;
  std::vector<Errors> got;
  for (const Case& c : cases) {
    ArmShot a;
    // A blank first frame gives the shot its size, and the camera its projection, before the rendering.
    const std::vector<uint16_t> blank(3 * static_cast<size_t>(kW) * kH, 0);
    ASSERT_TRUE(SeqGen::WriteTiff16(a.scene.dir.File("blank0000.tif"), kW, kH, blank.data()));
    a.Load(a.scene.dir.File("blank0000.tif"));
    const std::string first = Render(a, a.scene.dir.Path(), "arm", c.noise, c.blur);
    ASSERT_FALSE(first.empty());
    a.Load(first);
    a.scene.Fill([&] {
      for (int k = 0; k < 3; ++k) SetGeoHKeyEvery(a.scene.doc, a.joint[k], c.keyEvery), SetGeoHSpinny(a.scene.doc, a.joint[k], 1);
      SetGeoHCareful(a.scene.doc, a.joint[0], c.careful);
    });
    const Errors e = TrackAll(a);
    std::printf("noise %.0f%% keys every %d blur %.1f careful %d: root max %.4f deg %.4f %% of depth; "
                "first hinge rms %.4f max %.4f deg; second rms %.4f max %.4f deg; failed frames %d\n",
                c.noise * 100, c.keyEvery, c.blur, c.careful, e.rootDeg, e.rootPos, e.hingeRms[0], e.hingeMax[0],
                e.hingeRms[1], e.hingeMax[1], e.failed);
    got.push_back(e);
    if (&c == &cases[0]) {
      // The peer: the root plate's pose from its rendered corners.
      const cv::Matx33d K(a.projX * kW / 2, 0, kW / 2.0 - 0.5, 0, -a.projY * kH / 2, kH / 2.0 - 0.5, 0, 0, 1);
      const Plate& p = kPlates[0];
      // In the plate's plane, which lies at the depth along the peer's +z.
      const std::vector<cv::Point3d> obj = {{p.x0, -p.y0, 0}, {p.x1, -p.y0, 0}, {p.x1, -p.y1, 0}, {p.x0, -p.y1, 0}};
      for (int f = 1; f < kFrames; ++f) {
        const std::vector<cv::Point2f> img = a.Corners(0, f);
        cv::Mat rvec, tvec;
        cv::solvePnP(obj, img, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_ITERATIVE);
        // The plate's frame sits at the depth in front of the root's origin.
        const Vector t = Vector(0, 0, p.z) * ArmShot::World(0, f);
        peerRoot = std::max(peerRoot, std::sqrt(std::pow(tvec.at<double>(0) - t.x, 2) + std::pow(-tvec.at<double>(1) - t.y, 2) +
                                                std::pow(-tvec.at<double>(2) - t.z, 2)) /
                                          kDepth * 100);
      }
      std::printf("solvePnP on the root plate's corners: root max %.4g %% of depth\n", peerRoot);
    }
  }
  // Clean frames: the root within 0.1 degrees and 0.2 % of the depth, the hinges within 0.3 degrees,
  // with automatic keys off and every 20 frames.
  for (int i : {0, 3}) {
    EXPECT_EQ(got[i].failed, 0) << i;
    EXPECT_LT(got[i].rootDeg, 0.1) << i;
    EXPECT_LT(got[i].rootPos, 0.2) << i;
    EXPECT_LT(got[i].jointMax, 0.3) << i;
  }
  // Errors grow with the noise, smoothly: no hinge lost at 1 or 2 %.
  EXPECT_LE(got[0].jointRms, got[1].jointRms);
  EXPECT_LE(got[1].jointRms, got[2].jointRms);
  EXPECT_LT(got[2].jointMax, 1.0);
  EXPECT_LT(got[4].jointMax, 1.0);
  // Blurred frames: the Careful passes keep the second hinge, which the fine patterns alone lose.
  EXPECT_LT(got[6].jointMax, 0.3);
  EXPECT_LT(got[6].hingeRms[1], got[5].hingeRms[1]);
}

// Spinny joints sample their patches turned with the joint's turn in the
// image: the first hinge, turning up to 20 degrees in the image plane from
// its key frame, stays within a tenth of a degree on clean frames, and the
// root meets its goals (the second hinge needs the Careful passes too, as
// above).
TEST(JeoSolveArm, SpinnyPatchesTurnWithTheHinge) {
  ArmShot a;
  const std::vector<uint16_t> blank(3 * static_cast<size_t>(kW) * kH, 0);
  ASSERT_TRUE(SeqGen::WriteTiff16(a.scene.dir.File("blank0000.tif"), kW, kH, blank.data()));
  a.Load(a.scene.dir.File("blank0000.tif"));
  a.Load(Render(a, a.scene.dir.Path(), "arm", 0, 0));
  a.scene.Fill([&] {
    for (int k = 0; k < 3; ++k) SetGeoHSpinny(a.scene.doc, a.joint[k], 1);
  });
  const Errors e = TrackAll(a);
  std::printf("spinny: root max %.4f deg %.4f %% of depth; first hinge rms %.4f max %.4f deg; second rms %.4f max %.4f deg\n",
              e.rootDeg, e.rootPos, e.hingeRms[0], e.hingeMax[0], e.hingeRms[1], e.hingeMax[1]);
  EXPECT_LT(e.rootDeg, 0.1);
  EXPECT_LT(e.rootPos, 0.2);
  EXPECT_LT(e.hingeMax[0], 0.1);
}

#endif

}  // namespace
