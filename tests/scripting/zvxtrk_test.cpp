#include "scripting/zvxtrk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/scriptscan.h"
#include "scene/axes.h"
#include "scene/objpath.h"
#include "scenedb/pathkey.h"
#include "scripting/scriptrun.h"
#include "scripting/testkit.h"
#include "scripting/zvxshot.h"
#include "support/trkscene.h"

namespace {

constexpr int32_t kFrames = 200;
constexpr double kAspect = 16.0 / 9.0;
constexpr double kPlate = 36.0;

// The camera's known solved path: position, tilt, pan, roll and field of view.
struct Truth {
  Vector pos, ang;
  double fov;
};
Truth PathAt(int32_t f) {
  const double s = f / double(kFrames - 1);
  return {Vector(-4 + 8 * s, 2 * std::sin(3 * s), 1 + 0.5 * std::cos(2 * s)),
          Vector(0.3 * std::sin(2 * s), 0.6 * s - 0.3, 0.2 * std::cos(5 * s)), 0.9 + 0.3 * std::sin(4 * s)};
}

// A solved generated scene: one camera on a 200-frame shot with the known
// path, and solved trackers on known points, tracked where they are in view.
class SolvedShot {
 public:
  SolvedShot() : scene(kFrames) {
    SceneDoc& doc = scene.doc;
    scene.Fill([&] {
      doc.SetDouble(kAspect, A_SHOT, scene.shot, SHOT_ASPECT);
      doc.SetDouble(kPlate, A_SHOT, scene.shot, SHOT_PLATEW);
    });
    doc.enable_zwt_calc = 0;
    for (int32_t f = 0; f < kFrames; ++f) {
      const Truth t = PathAt(f);
      scene.SetPose(scene.camera, f, t.pos, t.ang);
      HexKey k{};
      k.x = t.pos.x, k.y = t.pos.y, k.z = t.pos.z;
      k.tilt = t.ang.x, k.pan = t.ang.y, k.roll = t.ang.z;
      k.valid = 1;
      scene.Fill([&] { doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, scene.camera, OBJ_PATHHIST, f); });
      scene.SetFov(scene.camera, f, t.fov);
    }
    std::mt19937 rng(133);
    std::uniform_real_distribution<double> lat(-2, 2), depth(6, 12);
    for (int32_t i = 0; i < 12; ++i) {
      const Transform P = scene.Pose(scene.camera, (i * 37) % kFrames);
      const Vector X = P.Origin() - P.Row(2) * depth(rng) + P.Row(0) * lat(rng) + P.Row(1) * lat(rng);
      points.push_back(X);
      const int32_t t = scene.AddTracker();
      scene.Fill([&] {
        doc.SetString(("T" + std::to_string(i + 1)).c_str(), A_TRACKER, t, TRACKER_NAME);
        for (int32_t f = 0; f < kFrames; ++f) {
          Point uv;
          if (Project(X, f, uv) && std::fabs(uv.x) <= 1 && std::fabs(uv.y) <= 1)
            scene.axs().SetTrkFrame(t, f, TRK_FLAGS_TRACKED, uv, 0.9, true);
        }
        scene.axs().SetTrkSolved(t, X, 1);
      });
    }
    // One tracker without a solve: no empty for it.
    const int32_t loose = scene.AddTracker();
    scene.Fill([&] { doc.SetString("loose", A_TRACKER, loose, TRACKER_NAME); });
  }
  // The exact pinhole projection at f (no lens); false behind the camera.
  bool Project(const Vector& X, int32_t f, Point& uv) {
    const Vector p = X * Transform::Inverse(scene.Pose(scene.camera, f));
    if (p.z >= 0) return false;
    const double k = 1 / std::tan(PathAt(f).fov / 2);
    uv = Point(k * p.x / -p.z, -k * kAspect * p.y / -p.z);
    return true;
  }

  TrkScene scene;
  std::vector<Vector> points;
};

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool HaveBlender() { return std::system("blender --version >/dev/null 2>&1") == 0; }

class BlenderExport : public ::testing::TestWithParam<int32_t> {};

TEST_P(BlenderExport, BlenderSeesTheSolvedCameraAndTrackers) {
  if (!HaveBlender()) GTEST_SKIP() << "blender is not installed";
  const int32_t mode = GetParam();
  SolvedShot s;
  SceneDoc& doc = s.scene.doc;
  s.scene.Fill([&] { doc.SetInt(mode, A_SCENE, SCENE_AXES); });
  SceneHost host;
  // The exporter as the program finds it in the user's script folder.
  const std::string scripts = std::string(UserScriptFolder().Text()) + "/";
  std::filesystem::create_directories(scripts);
  std::filesystem::copy_file(ZV_SOURCE_DIR "/tests/scripting/data/blender_export.kdv", scripts + "blender_export.kdv",
                             std::filesystem::copy_options::overwrite_existing);
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  int32_t index = -1;
  for (int32_t i = 0; i < ExporterScriptList.Count(); ++i)
    if (std::string(ExporterScriptList[i]->title) == "Blender Python") index = i;
  ASSERT_GE(index, 0);
  const std::string py = s.scene.dir.File("scene.py"), seen = s.scene.dir.File("seen.txt");
  RunExporter(doc, py.c_str(), index, 0);
  ScanScriptFolders(0);
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  const std::string cmd = "blender --background --factory-startup --python " + py + " --python " ZV_SOURCE_DIR
                          "/tests/scripting/data/blender_check.py -- " + seen + " >" +
                          s.scene.dir.File("blender.log") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(s.scene.dir.File("blender.log"));

  const std::string log = Slurp(s.scene.dir.File("blender.log"));
  ASSERT_EQ(log.find("Error"), std::string::npos) << log;
  std::istringstream in(Slurp(seen));
  int32_t cams = 0, empties = 0, sights = 0;
  std::map<std::string, Vector> placed;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string kind;
    w >> kind;
    if (kind == "cam") {
      int32_t f = 0;
      double m[16], lens = 0, angle = 0;
      w >> f;
      for (double& v : m) w >> v;
      w >> lens >> angle;
      const Truth t = PathAt(f);
      KeyedTransform kt;
      GetObjTransform(doc, s.scene.camera, f, kt, HEX_SOLVE);
      // Blender's matrix is column-major: column c is row c of the pose.
      for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(m[r * 4 + c], kt.xf.m[c][r], 1e-6) << "frame " << f;
      EXPECT_NEAR(m[3], t.pos.x, 1e-6) << f;
      EXPECT_NEAR(m[7], t.pos.y, 1e-6) << f;
      EXPECT_NEAR(m[11], t.pos.z, 1e-6) << f;
      EXPECT_NEAR(m[15], 1, 1e-12);
      // Blender stores the lens in single precision.
      const double want = kPlate / (2 * std::tan(t.fov / 2));
      EXPECT_NEAR(lens, want, 1e-6 * want) << f;
      EXPECT_NEAR(angle, t.fov, 1e-6) << f;
      ++cams;
    } else if (kind == "emp") {
      std::string name;
      Vector p;
      w >> name >> p.x >> p.y >> p.z;
      placed[name] = p;
      ++empties;
    } else if (kind == "see") {
      // Blender's own projection of each empty equals the tracked position.
      int32_t f = 0;
      std::string name;
      double x = 0, y = 0, z = 0;
      w >> f >> name >> x >> y >> z;
      const int32_t i = std::stoi(name.substr(1)) - 1;
      Point uv;
      if (!s.Project(s.points[i], f, uv) || std::fabs(uv.x) > 1 || std::fabs(uv.y) > 1) continue;
      EXPECT_NEAR(2 * x - 1, uv.x, 1e-5) << name << " " << f;
      EXPECT_NEAR(1 - 2 * y, uv.y, 1e-5) << name << " " << f;
      ++sights;
    }
  }
  EXPECT_EQ(cams, kFrames);
  EXPECT_EQ(empties, 12);
  EXPECT_GT(sights, 12 * 20);
  for (int32_t i = 0; i < 12; ++i) {
    const auto it = placed.find("T" + std::to_string(i + 1));
    ASSERT_NE(it, placed.end()) << i;
    EXPECT_NEAR(it->second.x, s.points[i].x, 1e-6);
    EXPECT_NEAR(it->second.y, s.points[i].y, 1e-6);
    EXPECT_NEAR(it->second.z, s.points[i].z, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(AxisModes, BlenderExport, ::testing::Values(0, 1, 2));

}  // namespace
