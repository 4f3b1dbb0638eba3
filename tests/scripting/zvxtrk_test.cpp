#include "scripting/zvxtrk.h"

#include <gtest/gtest.h>

#include "support/testpaths.h"
#include "support/trkhookfns.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "features/blipassign.h"
#include "foundation/scriptscan.h"
#include "scene/axes.h"
#include "scene/docopen.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scene/objects.h"
#include "scene/shotstereo.h"
#include "scene/prepset.h"
#include "scene/scnattr.h"
#include "scene/objpath.h"
#include "scene/shotprep.h"
#include "scenedb/genkey.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scripting/scriptrun.h"
#include "scripting/testkit.h"
#include "scripting/zvximage.h"
#include "scripting/zvxshot.h"
#include "imaging/image.h"
#include "kodrel/interp.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"
#include "shots/vozurdr.h"
#include "bundle/stereogeom.h"
#include "tracking/stereogeom.h"
#include "support/trkscene.h"
#include "planar/zplnaxs.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "planar/zplnpose.h"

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
    Trk(doc).enable_zwt_calc = 0;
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
  std::filesystem::copy_file(SourceDir() + "/tests/scripting/data/blender_export.kdv", scripts + "blender_export.kdv",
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
  const std::string cmd = "blender --background --factory-startup --python " + py + " --python " + SourceDir() +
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

namespace {

// A tracked scene for the attribute tests: the solved shot with offsets,
// keys, per-frame path samples and a locked tracker.
class TrkAttrs : public ::testing::Test {
 protected:
  SolvedShot s;
  SceneHost host;
  SceneDoc& doc = s.scene.doc;
  TrkAxs& axs = s.scene.axs();

  std::string Run(const std::string& body) {
    host.errors.clear();
    return RunScript(doc, body);
  }
  // Every printed "name value" line of a run.
  std::map<std::string, std::string> Values(const std::string& body) {
    std::map<std::string, std::string> out;
    std::istringstream in(Run(body));
    for (std::string line; std::getline(in, line);) {
      const size_t sp = line.find(' ');
      if (sp != std::string::npos) out[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return out;
  }
};

double D(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// A tracker's attribute as the access layer answers it at a frame.
struct Accessor {
  const char* name;
  double (*get)(SceneDoc& doc, TrkAxs& axs, int32_t t, int32_t f);
};

Point FrameUV(TrkAxs& axs, int32_t t, int32_t f) {
  Point uv;
  double fom = 0;
  axs.GetTrkFrame(t, f, uv, fom, false);
  return uv;
}

const Accessor kAccessors[] = {
    {"u", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return FrameUV(a, t, f).x; }},
    {"v", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return FrameUV(a, t, f).y; }},
    {"valid", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return (a.GetTrkFlags(t, f) & 4) ? 1.0 : 0.0; }},
    {"outcome", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return double(a.GetTrkFlags(t, f)); }},
    {"fom",
     [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) {
       Point uv;
       double fom = 0;
       a.GetTrkFrame(t, f, uv, fom, false);
       return fom;
     }},
    {"isKeyed", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return a.IsTrkKeyed(t, f) ? 1.0 : 0.0; }},
    {"isEnabled", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return a.IsTrkEnabled(t, f) ? 1.0 : 0.0; }},
    {"offsetActive", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return a.IsTrkOffsetActive(t, f) ? 1.0 : 0.0; }},
    {"handAnimated", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return a.IsTrkHandAnimated(t, f) ? 1.0 : 0.0; }},
    {"size", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return a.GetTrkSize(t, f); }},
    {"aspect", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return a.GetTrkAspect(t, f); }},
    {"srchu", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return a.GetTrkSearch(t, f).x; }},
    {"srchv", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return a.GetTrkSearch(t, f).y; }},
    {"mvalid", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) { return double(a.GetTrkIndPath(t, f)); }},
    {"isFar", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t) { return a.IsTrkFar(t) ? 1.0 : 0.0; }},
    {"netcolor", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t) { return double(a.GetTrkColor(t)); }},
    {"offsetPresent", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t) { return a.HasTrkOffset(t) ? 1.0 : 0.0; }},
    {"isSel", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t) { return a.IsTrkSelected(t) ? 1.0 : 0.0; }},
    {"isIlluminated", [](SceneDoc&, TrkAxs& a, int32_t t, int32_t) { return a.IsTrkIlluminated(t) ? 1.0 : 0.0; }},
    {"wx",
     [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) {
       Vector w;
       return a.GetTrkSolvedWorld(t, f, w) ? w.x : 0.0;
     }},
    {"wz",
     [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) {
       Vector w;
       return a.GetTrkSolvedWorld(t, f, w) ? w.z : 0.0;
     }},
    {"pu",
     [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) {
       Point p;
       return a.ProjectTrkSolved(t, f, p) ? p.x : 0.0;
     }},
    {"pv",
     [](SceneDoc&, TrkAxs& a, int32_t t, int32_t f) {
       Point p;
       return a.ProjectTrkSolved(t, f, p) ? p.y : 0.0;
     }},
    {"lifetime",
     [](SceneDoc&, TrkAxs& a, int32_t t, int32_t) {
       int32_t n = 0;
       for (int32_t k = 0; k < kFrames; ++k) n += (a.GetTrkFlags(t, k) & 4) ? 1 : 0;
       return double(n);
     }},
};

TEST_F(TrkAttrs, ReadsEqualTheAccessLayerAtRandomFrames) {
  // Offsets, keys, sizes and path samples that differ per tracker and frame.
  s.scene.Fill([&] {
    for (int32_t t = 0; t < 12; t += 3) {
      axs.SetTrkOffset(t, 20, Point(0.01, -0.02));
      axs.SetTrkOffsetActive(t, 20, true);
      axs.SetTrkKey(t, 40 + t, Point(0.1 * t, -0.05), true);
      axs.SetTrkSize(t, 60, 0.03 + 0.001 * t);
      axs.SetTrkEnabled(t, 150, false);
      for (int32_t f = 0; f < 120; f += 7) axs.SetTrkIndPath(t, f, Vector(t, f, 1), 2);
    }
    axs.SetTrkSelected(4, true);
  });
  std::mt19937 rng(1330);
  std::uniform_int_distribution<int32_t> frame(0, kFrames - 1), trk(0, 11);
  std::string script;
  std::vector<std::pair<int32_t, int32_t>> at;
  for (int32_t i = 0; i < 25; ++i) at.push_back({trk(rng), frame(rng)});
  for (size_t i = 0; i < at.size(); ++i) {
    script += "frame = " + std::to_string(at[i].second) + "\nt = Trk[" + std::to_string(at[i].first + 1) + "]\n";
    for (const Accessor& a : kAccessors)
      script += "printf(\"" + std::to_string(i) + "." + a.name + " %.17g\\n\", t." + a.name + ")\n";
  }
  const auto got = Values(script);
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  int32_t checked = 0;
  for (size_t i = 0; i < at.size(); ++i)
    for (const Accessor& a : kAccessors) {
      const auto it = got.find(std::to_string(i) + "." + a.name);
      ASSERT_NE(it, got.end()) << a.name;
      EXPECT_DOUBLE_EQ(D(it->second), a.get(doc, axs, at[i].first, at[i].second))
          << a.name << " tracker " << at[i].first << " frame " << at[i].second;
      ++checked;
    }
  EXPECT_EQ(checked, 25 * int32_t(std::size(kAccessors)));
}

TEST_F(TrkAttrs, TableRowsReadAsStoredAndWriteBack) {
  // Every scalar row of the table that the tracker holds, read as stored.
  std::string script = "t = Trk[2]\n";
  std::vector<const AttrDesc*> rows;
  for (const AttrDesc* d = kTrkAttrs; d->name; ++d) {
    if (d->flags & (ATTR_POINT | ATTR_VECTOR) || d->element != -1) continue;
    const int32_t type = doc.GetSafeType(A_TRACKER, 1, d->attribute);
    if (type != DT_INT && type != DT_DBL) continue;
    rows.push_back(d);
    script += std::string("printf(\"") + d->name + " %.17g\\n\", t." + d->name + ")\n";
  }
  ASSERT_GT(rows.size(), 15u);
  auto got = Values(script);
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  for (const AttrDesc* d : rows) {
    double want = doc.GetSafeType(A_TRACKER, 1, d->attribute) == DT_INT ? doc.GetInt(A_TRACKER, 1, d->attribute)
                                                                         : doc.GetDouble(A_TRACKER, 1, d->attribute);
    if (d->flags & ATTR_ANGLE) want *= kDegPerRad;
    EXPECT_DOUBLE_EQ(D(got[d->name]), want) << d->name;
  }
  // Writable rows take a new value and give it back ("isDone" last: a
  // finished tracker keeps the rows flagged for it).
  script = "t = Trk[2]\n";
  for (const AttrDesc* d : rows)
    if (!(d->flags & ATTR_READONLY) && std::strcmp(d->name, "isDone") != 0)
      script += std::string("t.") + d->name + " = 3\n";
  script += "t.isDone = 3\nt.kind = 5\nt.smooth = 5\n";
  for (const AttrDesc* d : rows) script += std::string("printf(\"") + d->name + " %.17g\\n\", t." + d->name + ")\n";
  got = Values(script);
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  for (const AttrDesc* d : rows)
    if (!(d->flags & ATTR_READONLY)) EXPECT_DOUBLE_EQ(D(got[d->name]), 3) << d->name;
}

// Explicit attributes written then read back at a frame, and on a locked
// tracker the access layer's values unchanged.
TEST_F(TrkAttrs, WritesComeBackAndLockedTrackersStayUnchanged) {
  struct Case {
    const char* name;
    const char* value;
    double back;
  };
  const Case cases[] = {{"u", "0.25", 0.25},          {"v", "-0.125", -0.125}, {"fom", "0.5", 0.5},
                        {"size", "0.04", 0.04},       {"aspect", "1.5", 1.5},  {"srchu", "0.2", 0.2},
                        {"srchv", "0.1", 0.1},        {"isEnabled", "0", 0},   {"offsetActive", "1", 1},
                        {"handAnimated", "1", 1},     {"valid", "0", 0},       {"isKeyed", "0", 0}};
  for (const bool locked : {false, true}) {
    const int32_t t = locked ? 6 : 5;
    if (locked) s.scene.Fill([&] { doc.SetInt(1, A_TRACKER, t, TRACKER_DONE); });
    for (const Case& c : cases) {
      const int32_t f = 30;
      const auto* acc = &kAccessors[0];
      for (const Accessor& a : kAccessors)
        if (std::strcmp(a.name, c.name) == 0) acc = &a;
      ASSERT_STREQ(acc->name, c.name);
      const double before = acc->get(doc, axs, t, f);
      const auto got = Values("frame = 30\nt = Trk[" + std::to_string(t + 1) + "]\nt." + c.name + " = " + c.value +
                              "\nprintf(\"r %.17g\\n\", t." + c.name + ")\n");
      ASSERT_TRUE(host.errors.empty()) << c.name << ": " << host.errors[0];
      const double now = acc->get(doc, axs, t, f);
      EXPECT_DOUBLE_EQ(D(got.at("r")), now) << c.name;
      if (locked)
        EXPECT_DOUBLE_EQ(now, before) << c.name;
      else
        EXPECT_NEAR(now, c.back, 1e-7) << c.name;  // positions are stored as floats
    }
  }
}

// The edges: each script's printed text or its error message.
TEST_F(TrkAttrs, Edges) {
  struct Case {
    const char* script;
    const char* printed;
    const char* error;
  };
  const Case cases[] = {
      {"x = Trk[0]", "", "object index out of range"},
      {"x = Trk[15]", "", "object index out of range"},
      {"Trk[\"nosuch\"]", "", ""},
      {"#Trk", "13", ""},
      {"Trk[\"T4\"].nm", "T4", ""},
      {"t = Trk[1]\nt.target", "", ""},
      {"t = Trk[1]\nt.target = 3\nt.target", "", ""},
      {"t = Trk[1]\nt.target = Trk[2]\nprintf(\"%s\", t.target.nm)", "T2", ""},
      {"t = Trk[1]\nt.u = null", "", "Can't assign to this object"},
      {"t = Trk[1]\nt.nosuch = 1", "", "Can't assign to this object"},
      {"t = Trk[1]\nt.nosuch", "", ""},
      {"t = Trk[1]\nframe = -1\nprintf(\"%g %g\", t.mvalid, t.mvec.x)", "0 0", ""},
      {"t = Trk[1]\nframe = -1\nt.mvalid = 0", "", "Can't assign to this object"},
      {"t = Trk[1]\nframe = -3\nt.u = 0.5", "", "Can't assign to this object"},
      {"t = Trk[1]\nframe = 5\nt.mvec = Vector(1, 2, 3)\nt.mvalid = 1\nprintf(\"%g %g\", t.mvalid, t.mvec.y)", "2 2",
       ""},
      {"t = Trk[1]\nframe = 5\nt.mvec = Vector(1, 2, 3)\nt.mvalid = 0\nprintf(\"%g %g\", t.mvalid, t.mvec.y)", "0 0",
       ""},
      {"t = Trk[1]\nt.Run(1)", "", "Call, but not a function, or no member functions"},
      {"t = Trk[1]\nt.ConstrainCorners([Point(0, 0), Point(1, 0), Point(1, 1)], 40, 1, 2)", "",
       "First arg must have 4 corners"},
      {"t = Trk[1]\nt.ConstrainCorners([Point(0, 0), Point(1, 0), 3, Point(0, 1)], 40, 1, 2)", "",
       "Corner(1st) arg must contain 4 Points"},
      {"t = Trk[1]\nprintf(\"%g\", t.frameError)", "0", ""},
      {"t = Trk[13]\nprintf(\"%g %g %g\", t.wx, t.wy, t.wz)", "0 0 0", ""},
      {"t = Trk[13]\nframe = 3\nprintf(\"%g\", t.frameError)", "0", ""},
      {"o = Cam[1]\nprintf(\"%d %s\", #o.trk, o.trk[\"T3\"].nm)", "13 T3", ""},
      {"c = Trk[1].Clone()\nprintf(\"%d %d\", #Trk, #Cam[1].trk)", "14 14", ""},
      {"o = Cam[1]\nt = new o.trk\nprintf(\"%d %d\", #Trk, #o.trk)", "15 15", ""},
  };
  for (const Case& c : cases) {
    const std::string out = Run(c.script);
    EXPECT_EQ(out, c.printed) << c.script;
    if (*c.error) {
      ASSERT_FALSE(host.errors.empty()) << c.script;
      EXPECT_EQ(host.errors[0], c.error) << c.script;
    } else {
      EXPECT_TRUE(host.errors.empty()) << c.script << ": " << host.errors[0];
    }
  }
}

// "AvgImgColor" and "AvgImgColor3D" answer the tracker layer's average colour (a
// planar tracker's from the edit hooks) as a vector, null when none is measured.
TEST_F(TrkAttrs, AverageColourMethods) {
  const int32_t t = 0;
  s.scene.Fill([&] { doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE); });
  TrkEditFns h;  // over the headless form: nothing measured
  TrkEditHooks* const saved = SetTrkEditHooks(&h);
  const std::string none = "frame = 3\nc = Trk[1].AvgImgColor()\nif (c) printf(\"got\") else printf(\"none\") end";
  EXPECT_EQ(Run(none), "none");
  h.planarAvgColor = [](TrkAxs&, int32_t, int32_t n, double c[3], bool use3d) {
    c[0] = 0.25, c[1] = 0.5, c[2] = use3d ? 1.0 : 0.75;
    return n == 3 ? 1 : 0;
  };
  EXPECT_EQ(Run("frame = 3\nc = Trk[1].AvgImgColor()\nprintf(\"%g %g %g\", c.x, c.y, c.z)"), "0.25 0.5 0.75");
  EXPECT_EQ(Run("frame = 3\nc = Trk[1].AvgImgColor3D()\nprintf(\"%g %g %g\", c.x, c.y, c.z)"), "0.25 0.5 1");
  EXPECT_EQ(Run("frame = 4\nc = Trk[1].AvgImgColor()\nif (c) printf(\"got\") else printf(\"none\") end"), "none");
  SetTrkEditHooks(saved);
}

TEST_F(TrkAttrs, PlanarMethods) {
  const int32_t t = 0;
  const Vector c[4] = {{-0.3, -0.2, 1}, {0.2, -0.25, 1}, {-0.35, 0.3, 1}, {0.25, 0.35, 1}};
  s.scene.Fill([&] {
    doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
    SetPlnFlags(axs, t, 0);
    SetPlnCorners(axs, t, 3, c);
    SetPlnKey(axs, t, 0, 3, Point(-0.3, -0.2));
  });
  // The plane point (0.25, 0.75) blended from the corners.
  const double top = -0.3 + 0.25 * 0.5, bot = -0.35 + 0.25 * 0.6;
  const double topy = -0.2 + 0.25 * -0.05, boty = 0.3 + 0.25 * 0.05;
  char want[64];
  std::snprintf(want, sizeof want, "%.9f %.9f", top + 0.75 * (bot - top), topy + 0.75 * (boty - topy));
  EXPECT_EQ(Run("frame = 3\np = Trk[1].PlanarInterpolate(Point(0.25, 0.75))\nprintf(\"%.9f %.9f\", p.u, p.v)"), want)
      << (host.errors.empty() ? "" : host.errors[0]);
  // Keys from a point; a quarter turn four times is where it began.
  Run("frame = 3\nTrk[1].SetPlanarKey(Point(0.1, 0.05))");
  EXPECT_TRUE(IsPlnKeyed(axs, t, 3));
  const Point k2 = GetPlnKey(axs, t, 2, 3);
  Run("t = Trk[1]\nt.SpinPlanarCCW()\nt.SpinPlanarCCW()\nt.SpinPlanarCW()");
  EXPECT_EQ(GetPlnKey(axs, t, 0, 3), k2);  // two turns one way, one back: new 0 = old 2
  // Constrained corners: four points with the asked field of view and aspect.
  PlnPose start;
  const double sv[8] = {0.05, -0.04, 0.5, -0.35, 0.2, 0.45, 1.6, std::tan(50 * M_PI / 180 / 2)};
  std::copy(sv, sv + 8, start.v);
  Vector hom[4];
  Point q0[4];
  PlnCornersFromPose(start, 16.0 / 9, hom, q0);
  std::string list = "[";
  for (int k = 0; k < 4; ++k) {
    char b[96];
    std::snprintf(b, sizeof b, "%sPoint(%.17g, %.17g)", k ? ", " : "", q0[k].x, q0[k].y);
    list += b;
  }
  list += "]";
  const std::string out = Run("l = Trk[1].ConstrainCorners(" + list +
                              ", 60, 1.5, 1.7777777777777777)\nprintf(\"%d\", #l)\nfor (p in l)\n printf(\" "
                              "%.12f %.12f\", p.u, p.v)\nend\n");
  ASSERT_EQ(out.substr(0, 1), "4") << out;
  std::istringstream in(out.substr(1));
  Point q[4];
  for (Point& p : q) in >> p.x >> p.y;
  PlnPose pose;
  ASSERT_NE(PlnPoseFromCorners(q, 16.0 / 9, &pose), 0);
  EXPECT_NEAR(2 * std::atan(pose.v[PLNPOSE_TANFOV]) * 180 / M_PI, 60.0, 1e-5);
  EXPECT_NEAR(pose.v[PLNPOSE_ASPECT], 1.5, 1e-5);
  // A quad that is no rectangle's image: an empty list.
  EXPECT_EQ(Run("l = Trk[1].ConstrainCorners([Point(-0.5, -0.3), Point(0.5, -0.3), Point(0.3, 0.3), Point(1.4, 0.35)], "
                "60, 1.5, 1)\nprintf(\"%d\", #l)"),
            "0");
}

TEST_F(TrkAttrs, SelectionByIsSel) {
  Run("Trk[2].isSel = 1\nTrk[3].isSel = 1");
  EXPECT_EQ(axs.NSelected(), 1);
  EXPECT_TRUE(axs.IsTrkSelected(2));
  Run("Trk[5].isSel = 2");
  EXPECT_EQ(axs.NSelected(), 2);
  EXPECT_TRUE(axs.IsTrkSelected(2) && axs.IsTrkSelected(4));
  Run("Trk[5].isSel = 0");
  EXPECT_EQ(axs.NSelected(), 1);
}

TEST_F(TrkAttrs, CoordinatesAreTheInverseOfTheNormalisedPosition) {
  const auto got = Values(
      "frame = 10\nt = Trk[2]\nt.coordinates = Point(100.25, 700.5)\nc = t.coordinates\n"
      "printf(\"x %.17g\\ny %.17g\\nu %.17g\\nv %.17g\\n\", c.u, c.v, t.u, t.v)");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  // 1920 by 1080 pixels: u = (x + 0.5) 2 / w - 1; stored as floats.
  EXPECT_NEAR(D(got.at("x")), 100.25, 1e-3);
  EXPECT_NEAR(D(got.at("y")), 700.5, 1e-3);
  EXPECT_NEAR(D(got.at("u")), (100.25 + 0.5) * 2 / 1920 - 1, 1e-7);
  EXPECT_NEAR(D(got.at("v")), (700.5 + 0.5) * 2 / 1080 - 1, 1e-7);
}

TEST_F(TrkAttrs, OffsetTransitions) {
  s.scene.Fill([&] {
    axs.SetTrkOffset(1, 0, Point(0.01, 0.01));
    axs.SetTrkOffsetActive(1, 10, true);
    axs.SetTrkOffsetActive(1, 50, false);
    axs.SetTrkOffsetActive(1, 90, true);
  });
  Run("t = Trk[2]\nframe = 30\nt.offsetActiveIsKeyed = 1");
  EXPECT_GE(axs.FindTrkOffsetActiveKey(1, 30), 0);
  EXPECT_TRUE(axs.IsTrkOffsetActive(1, 30));
  Run("t = Trk[2]\nframe = 40\nt.offsetActiveIsKeyed = -1");
  EXPECT_GE(axs.FindTrkOffsetActiveKey(1, 10), 0);
  EXPECT_LT(axs.FindTrkOffsetActiveKey(1, 50), 0);
  EXPECT_LT(axs.FindTrkOffsetActiveKey(1, 90), 0);
  EXPECT_EQ(Values("t = Trk[2]\nframe = 10\nprintf(\"k %d\\n\", t.offsetActiveIsKeyed)").at("k"), "1");
  Run("t = Trk[2]\nframe = 10\nt.offsetActiveIsKeyed = 0");
  EXPECT_LT(axs.FindTrkOffsetActiveKey(1, 10), 0);
}

TEST_F(TrkAttrs, ShotEdges) {
  struct Case {
    const char* script;
    const char* printed;
    const char* error;
  };
  s.scene.Fill([&] { doc.SetInt(100, A_SHOT, 0, SHOT_FRAMECNT); });
  const Case cases[] = {
      {"s = Shot[1]\ns.interlace = 1\nprintf(\"%d %d\", s.length, s.parity)", "200 0", ""},
      {"s = Shot[1]\ns.interlace = 2\nprintf(\"%d %d\", s.length, s.parity)", "200 1", ""},
      {"s = Shot[1]\ns.interlace = 4\nprintf(\"%d %d\", s.length, s.parity)", "100 1", ""},
      {"s = Shot[1]\ns.interlace = 0\nprintf(\"%d %d\", s.length, s.parity)", "100 0", ""},
      {"s = Shot[1]\nprintf(\"[%s]\", s.MetaNameByIndex(0))", "[]", ""},
      {"s = Shot[1]\nx = s.insideSpline(\"nosuch\", Point(0, 0))", "", "spline name not found"},
      {"s = Shot[1]\ns.start = null", "", "Can't assign to this object"},
      {"s = Shot[1]\ns.uniqueID = 5", "", "Can't assign to this object"},
      {"s = Shot[1]\nprintf(\"%d\", s.frameMatchOffset)", "0", ""},
      {"s = Shot[1]\nprintf(\"%s\", s.cam.nm)", "Camera01", ""},
      {"s = Shot[1]\nprintf(\"%d %d %d\", #s.obj, #s.spline, #s.blip)", "1 0 0", ""},
      {"s = Shot[1]\ns.stereo", "", ""},
      {"x = Shot[2]", "", "object index out of range"},
      {"s = Shot[1]\ns.Flush(1)", "", "Call, but not a function, or no member functions"},
  };
  for (const Case& c : cases) {
    const std::string out = Run(c.script);
    EXPECT_EQ(out, c.printed) << c.script;
    if (*c.error) {
      ASSERT_FALSE(host.errors.empty()) << c.script;
      EXPECT_EQ(host.errors[0], c.error) << c.script;
    } else {
      EXPECT_TRUE(host.errors.empty()) << c.script << ": " << host.errors[0];
    }
  }
}

}  // namespace

namespace {

// The Scene's edges: each script's printed text or error, in order on one scene.
TEST_F(TrkAttrs, SceneEdges) {
  struct Case {
    const char* script;
    const char* printed;
    const char* error;
  };
  const Case cases[] = {
      {"Scene.playStart = 1000\nScene.playStart", "199", ""},
      {"Scene.playStart = -5\nScene.playStart", "0", ""},
      {"Scene.playStart1 = -5\nScene.playStart1", "-5", ""},
      {"Scene.playStart = 2.5\nScene.playStart", "2", ""},
      {"Scene.playStart = 3.5\nScene.playStart", "4", ""},
      {"Scene.playEnd = 500\nScene.playEnd", "199", ""},
      {"Scene.exportMultiple = \"a||b|\"\nScene.exportMultiple", "a||b", ""},
      {"Scene.exportMultiple = \"a|b|c\"\nprintf(\"%s\", Scene.exportMultiple)", "a|b|c", ""},
      {"Scene.exportMultiple = \"\"\nScene.exportMultiple", "", ""},
      {"Scene.releaseAsWritten", "0", ""},
      {"Scene.editNoteID = \"-12x\"\nScene.editNoteID", "-12", ""},
      {"Scene.editNoteID = \"none\"\nScene.editNoteID", "0", ""},
      {"Scene.uniqueID = 5", "", "Can't assign to this object"},
      {"Scene.nosuch = 5", "", "Can't assign to this object"},
      {"Scene.nosuch", "", ""},
      {"Scene.playStart = null", "", "Can't assign to this object"},
      {"Scene.clipboard = null", "", "trying to put null on the clipboard"},
      {"Scene.clipboard = \"abc\"\nScene.clipboard", "abc", ""},
      {"x = Scene.matchFrameNumbers", "",
       "Obsolete Scene.matchFrameNumbers being used, script must be updated to use Shot.matchFrameNumbers instead!"},
      {"Scene.selected", "", ""},
      {"Scene.selected = Trk[3]\nScene.selected.nm", "T3", ""},
      {"Scene.selected = \"text\"\nScene.selected", "", ""},
      {"Scene.mon3Size", "{0,0}", ""},
      {"p = Scene.mon3Size\nprintf(\"%g %g\", p.u, p.v)", "0 0", ""},
      {"Scene.clipXML", "", ""},
      {"Scene.rootPhase", "", ""},
      {"Scene.rootPhase = null\nScene.rootPhase", "", ""},
      {"Scene.rootPhase = 3", "", "Can't assign to this object"},
      {"Scene.activeObj.nm", "Camera01", ""},
      {"Scene.platform", "PC", ""},
      {"Scene.perspNear = 0.25\nScene.perspNear", "0.25", ""},
  };
  for (const Case& c : cases) {
    const std::string out = Run(c.script);
    EXPECT_EQ(out, c.printed) << c.script;
    if (*c.error) {
      ASSERT_FALSE(host.errors.empty()) << c.script;
      EXPECT_EQ(host.errors[0], c.error) << c.script;
    } else {
      EXPECT_TRUE(host.errors.empty()) << c.script << ": " << host.errors[0];
    }
  }
  EXPECT_EQ(doc.GetCount(A_SCENE, SCENE_EXPORTERS), 0);
  EXPECT_EQ(doc.GetSafeType(A_SCENE, SCENE_ROOTPHASE) == DT_LONGID ? doc.GetLongId(A_SCENE, SCENE_ROOTPHASE) : 0, 0);
}

}  // namespace

namespace {

// A 2 by 2 pixel 24-bit BMP file.
void WriteTinyBmp(const std::string& path) {
  std::vector<uint8_t> b(70, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, 70), put32(10, 54), put32(14, 40), put32(18, 2), put32(22, 2);
  b[26] = 1, b[28] = 24;
  put32(34, 16);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), 70);
}

TEST_F(TrkAttrs, NamingAShotOfFiftyFramesSetsItsRange) {
  for (int32_t i = 0; i < 50; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "seq%04d.bmp", i);
    WriteTinyBmp(s.scene.dir.File(name));
  }
  EXPECT_EQ(Values("printf(\"r %s\\n\", Shot[1].readerType)").at("r"), "0");  // no file: no reader
  // A shot set up as the program sets one up, with its preprocessing.
  s.scene.Fill([&] { ResetShotPreprocessing(doc, 0); });
  const std::string first = s.scene.dir.File("seq0000.bmp");
  const auto got = Values("s = Shot[1]\ns.nm = \"" + first +
                          "\"\nprintf(\"stop %d\\nlength %d\\nwidth %d\\ndepth %d\\n\", s.stop, s.length, s.width, s.is16Bit)");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  EXPECT_EQ(got.at("stop"), "49");
  EXPECT_EQ(got.at("length"), "50");
  EXPECT_EQ(got.at("width"), "2");
  EXPECT_EQ(got.at("depth"), "0");  // 8 bits a channel
}

}  // namespace

namespace {

TEST_F(TrkAttrs, TimeShiftMovesTheShotsFrameData) {
  s.scene.Fill([&] { ResetShotPreprocessing(doc, 0); });
  std::vector<double> before;
  for (int32_t f = 0; f < 60; ++f) before.push_back(FrameUV(axs, 2, f).x);
  Run("Shot[1].TimeShift(5)");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  for (int32_t f = 0; f < 60; ++f) EXPECT_DOUBLE_EQ(FrameUV(axs, 2, f + 5).x, before[f]) << f;
  Run("Shot[1].TimeShift(1, 2)");
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0], "Call, but not a function, or no member functions");
}

}  // namespace

namespace {

// What a command printed.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The shot made of fifty 2 by 2 frames, set up as the program sets one up.
class ShotFiles : public TrkAttrs {
 protected:
  void SetUp() override {
    for (int32_t i = 0; i < 50; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "seq%04d.bmp", i);
      WriteTinyBmp(s.scene.dir.File(name));
    }
    s.scene.Fill([&] { ResetShotPreprocessing(doc, 0); });
    Run("Shot[1].nm = \"" + s.scene.dir.File("seq0000.bmp") + "\"");
    ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  }
  std::string File(const char* name) { return s.scene.dir.File(name); }
};

// The image and map methods' argument forms and results, in order on one shot.
TEST_F(ShotFiles, ImageAndWriterEdges) {
  struct Case {
    std::string script;
    const char* printed;
    const char* error;
  };
  const std::string kCall = "Call, but not a function, or no member functions";
  const Case cases[] = {
      {"Shot[1].Image()", "", kCall.c_str()},
      {"Shot[1].UndistortImageMap(0)", "", kCall.c_str()},
      {"Shot[1].WriteUndistortImage(\"a.png\", 1, 2)", "", "bad undistortion args"},
      {"Shot[1].WriteRedistortImage(\"a.png\", 1, 2)", "", "bad redistortion args"},
      {"Shot[1].WriteUndistortImage(\"a.png\", null)", "", "bad undistortion args"},
      {"Shot[1].WriteUndistortImage()", "", kCall.c_str()},
      {"Shot[1].WriteUndistortSequence(\"a.png\")", "", kCall.c_str()},
      {"Shot[1].WriteUndistortImage(\"" + File("map.nosuchformat") + "\")", "0", ""},
      {"Shot[1].WriteUndistortSequence(\"" + File("seq.nosuchformat") + "\", \"none\", 0, 0, 1)", "-1", ""},
      {"Shot[1].Render()", "0", ""},  // no output file set
      {"Shot[1].WriteCubeMap(\"" + File("c.cube") + "\")", "", kCall.c_str()},
      {"Shot[1].SavePrepSetsToFile(0)", "", kCall.c_str()},
  };
  for (const Case& c : cases) {
    const std::string out = Run(c.script);
    EXPECT_EQ(out, c.printed) << c.script;
    if (*c.error) {
      ASSERT_FALSE(host.errors.empty()) << c.script;
      EXPECT_EQ(host.errors[0], c.error) << c.script;
    } else {
      EXPECT_TRUE(host.errors.empty()) << c.script << ": " << host.errors[0];
    }
  }
}

// The image a script line leaves in the global "x": size, depth code and
// whether scripts may change it; depth -9 when x is no image.
struct ImageFacts {
  int32_t w = 0, h = 0, depth = -9;
  bool readOnly = false;
};
ImageFacts ImageOfX(SceneDoc& doc, const std::string& line) {
  const std::string text = "//KODRELT test\n" + line + "\n";
  KdvInterp in(&doc, false);
  in.scriptFile = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  in.scriptName = strdup("test.kdv");
  ImageFacts out;
  doc.BeginUndo();
  if (in.Parse() == 0 && in.root) {
    KdvHold root(in.root);
    KdvHold(root->Eval());
    KdvRef* x = in.LookupGlobal("x");
    if (auto* img = dynamic_cast<ZvxImageThing*>(x ? x->Eval() : nullptr); img && img->Image()) {
      ImgFormatDesc d{};
      out.w = img->Image()->Wid(), out.h = img->Image()->Hei(), out.readOnly = img->ReadOnly();
      if (img->Image()->DescribeFormat(&d, nullptr, nullptr)) out.depth = d.depth;
    }
  }
  doc.AcceptUndo("script");
  return out;
}

// "Image" hands out the frame read-only; the lens maps are new writable
// images of the frame's size, 16-bit or float as asked.
TEST_F(ShotFiles, ImagesOfTheShot) {
  struct Case {
    const char* line;
    int32_t depth;
    bool readOnly;
  };
  const Case cases[] = {
      {"frame = 3\nx = Shot[1].Image(0)", IMG_DEPTH_8, true},
      {"frame = 3\nx = Shot[1].Image(null)", IMG_DEPTH_8, true},
      {"frame = 3\nx = Shot[1].UndistortImageMap(0, 0)", IMG_DEPTH_16, false},
      {"frame = 3\nx = Shot[1].RedistortImageMap(1, 1)", IMG_DEPTH_FLOAT, false},
  };
  for (const Case& c : cases) {
    const ImageFacts got = ImageOfX(doc, c.line);
    EXPECT_EQ(got.w, 2) << c.line;
    EXPECT_EQ(got.h, 2) << c.line;
    EXPECT_EQ(got.depth, c.depth) << c.line;
    EXPECT_EQ(got.readOnly, c.readOnly) << c.line;
  }
}

// An undistortion map of an unwarped shot, as oiiotool decodes it, holds each
// pixel's own centre: red (x + 0.5) / w across, green (h - y - 0.5) / h up, in
// 16-bit steps.
TEST_F(ShotFiles, UndistortImageOfAnUnwarpedShotHoldsThePixelCentres) {
  if (Output("command -v oiiotool").empty()) GTEST_SKIP() << "no oiiotool";
  for (const char* method : {"WriteUndistortImage", "WriteRedistortImage"}) {
    const std::string path = File((std::string(method) + ".png").c_str());
    EXPECT_EQ(Run("frame = 7\nShot[1]." + std::string(method) + "(\"" + path + "\", 1)"), "1") << method;
    ASSERT_TRUE(host.errors.empty()) << host.errors[0];
    // Lines "Pixel (x, y): r g b a".
    std::istringstream in(Output("oiiotool --dumpdata '" + path + "'"));
    int32_t pixels = 0;
    for (std::string line; std::getline(in, line);) {
      int x = -1, y = -1;
      float r = 0, g = 0;
      if (std::sscanf(line.c_str(), " Pixel (%d, %d): %f %f", &x, &y, &r, &g) != 4) continue;
      EXPECT_NEAR(r, (x + 0.5) / 2 * 65535, 1.0) << method << " " << x << "," << y;
      EXPECT_NEAR(g, (2 - y - 0.5) / 2 * 65535, 1.0) << method << " " << x << "," << y;
      ++pixels;
    }
    EXPECT_EQ(pixels, 4) << method;
  }
}

// The sequence writer writes one map per frame of the shot's range.
TEST_F(ShotFiles, UndistortSequenceWritesTheRange) {
  s.scene.Fill([&] {
    doc.SetInt(10, A_SHOT, 0, SHOT_START);
    doc.SetInt(14, A_SHOT, 0, SHOT_END);
  });
  EXPECT_EQ(Run("Shot[1].WriteUndistortSequence(\"" + File("uv0010.png") + "\", \"none\", 0, 0, 1)"), "1");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  for (int32_t i = 10; i <= 14; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "uv%04d.png", i);
    EXPECT_TRUE(std::filesystem::exists(File(name))) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(File("uv0015.png")));
}

// A shot without colour changes writes an identity table in either .cube
// form: a 1-D table of N rows (t, t, t), t = i / (N - 1), or a 3-D one of
// N^3 rows with red changing fastest, each value its index / (N - 1).
TEST_F(ShotFiles, CubeMapOfAnUnchangedShotIsTheIdentity) {
  const std::string path = File("id.cube");
  EXPECT_EQ(Run("Shot[1].WriteCubeMap(\"" + path + "\", 3)"), "1");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  std::ifstream in(path);
  std::vector<std::vector<double>> rows;
  int32_t n1 = 0, n3 = 0;
  for (std::string line; std::getline(in, line);) {
    std::sscanf(line.c_str(), "LUT_1D_SIZE %d", &n1);
    std::sscanf(line.c_str(), "LUT_3D_SIZE %d", &n3);
    double r, g, b;
    if (!line.empty() && !std::isalpha(static_cast<unsigned char>(line[0])) &&
        std::sscanf(line.c_str(), "%lf %lf %lf", &r, &g, &b) == 3)
      rows.push_back({r, g, b});
  }
  ASSERT_TRUE((n1 >= 2) != (n3 >= 2)) << n1 << " " << n3;
  if (n1 >= 2) {
    ASSERT_EQ(rows.size(), static_cast<size_t>(n1));
    for (int32_t i = 0; i < n1; ++i)
      for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(rows[i][c], i / double(n1 - 1), 1e-5) << i;
  } else {
    ASSERT_EQ(n3, 3);
    ASSERT_EQ(rows.size(), 27u);
    for (int32_t i = 0; i < 27; ++i) {
      EXPECT_NEAR(rows[i][0], (i % 3) / 2.0, 1e-5) << i;
      EXPECT_NEAR(rows[i][1], (i / 3 % 3) / 2.0, 1e-5) << i;
      EXPECT_NEAR(rows[i][2], (i / 9) / 2.0, 1e-5) << i;
    }
  }
  // Sizes below 2 are refused.
  EXPECT_EQ(Run("Shot[1].WriteCubeMap(\"" + File("one.cube") + "\", 1)"), "0");
}

// The headless "Render" writes the shot's stored output settings: one file a
// frame of the range.
TEST_F(ShotFiles, RenderWritesTheStoredOutput) {
  s.scene.Fill([&] {
    doc.SetInt(0, A_SHOT, 0, SHOT_START);
    doc.SetInt(3, A_SHOT, 0, SHOT_END);
  });
  Run("Shot[1].renderFile = \"" + File("out0000.png") + "\"");
  EXPECT_EQ(Run("Shot[1].Render()"), "1");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  for (const char* name : {"out0000.png", "out0001.png", "out0002.png", "out0003.png"})
    EXPECT_TRUE(std::filesystem::exists(File(name))) << name;
  EXPECT_FALSE(std::filesystem::exists(File("out0004.png")));
}

// Presets written to a file come back by name: two presets out, two in.
TEST_F(ShotFiles, PresetsRoundTripThroughAFile) {
  s.scene.Fill([&] {
    AddPrepSet(doc, 0, "warm");
    AddPrepSet(doc, 0, "cool");
  });
  const std::string path = File("sets.zvj");
  EXPECT_EQ(Run("Shot[1].SavePrepSetsToFile(0, \"" + path + "\")"), "2");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  EXPECT_EQ(Run("Shot[1].LoadPrepSetsFromFile(1, \"" + path + "\")"), "2");
  EXPECT_EQ(Run("Shot[1].LoadPrepSetsFromFile(1, \"" + File("nosuch.zvj") + "\")"), "-1");
  EXPECT_EQ(Run("Shot[1].SavePrepSetsToFile(0, \"" + File("nofolder/x.zvj") + "\")"), "-1");
}

// An unwarped shot moves no tracker, either way.
TEST_F(ShotFiles, AdjustTrackersThroughAnUnwarpedShotKeepsThem) {
  std::vector<double> before;
  for (int32_t f = 0; f < 50; ++f) before.push_back(FrameUV(axs, 2, f).x);
  Run("Shot[1].AdjustTrackers(0)\nShot[1].AdjustTrackers(1)");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  for (int32_t f = 0; f < 50; ++f) EXPECT_NEAR(FrameUV(axs, 2, f).x, before[f], 1e-9) << f;
}

// "releaseAsWritten": the release of the file the scene was opened from, 0
// once the scene is another one.
TEST_F(TrkAttrs, ReleaseAsWrittenFollowsTheOpenedFile) {
  EXPECT_EQ(Run("Scene.releaseAsWritten"), "0");
  s.scene.Fill([&] { doc.SetDouble(2023.1, A_SCENE, SCENE_VERSION); });
  const std::string path = s.scene.dir.File("written.zvj");
  ASSERT_EQ(WriteScene(doc, path.c_str()), 1);
  doc.changed = 0;
  ASSERT_EQ(OpenScene(doc, path.c_str(), true), 1);
  EXPECT_EQ(Run("Scene.releaseAsWritten"), "2310");  // rint((2023.1 - 2000) * 100)
  s.scene.Fill([&] { doc.SetLongId(GetSceneRuid(doc) + 1, A_SCENE, SCENE_RUID); });
  EXPECT_EQ(Run("Scene.releaseAsWritten"), "0");
}

}  // namespace

namespace {

// Spline 0's outline: the triangle (-0.5, -0.5), (0.5, -0.5), (-0.5, 0.5),
// box +-0.5, inverted when the row says so.
class TriangleOutline : public BlipHooks {
 public:
  bool SplineOutline(SceneDoc& doc, int32_t spline, int32_t, double, BlipOutline& out) override {
    if (spline != 0) return false;
    out.xy = {-0.5, -0.5, 0.5, -0.5, -0.5, 0.5};
    out.xmin = out.ymin = -0.5, out.xmax = out.ymax = 0.5;
    out.inverse = doc.GetInt(A_SPLINE, spline, SPLINE_INVERT) != 0;
    return true;
  }
};

// "insideSpline": found by name; u stretched by the shot's aspect (2 here),
// outside the box the outside value, inside it the winding number.
TEST_F(TrkAttrs, InsideSplineByName) {
  TriangleOutline outline;
  BlipHooks* prev = SetBlipHooks(&outline);
  auto row = [&](const char* name) {
    int32_t r = -1;
    s.scene.Fill([&] {
      if (doc.GetSafeType(A_SPLINE) != DT_NOD) doc.MakeNode(A_SPLINE);
      r = doc.GetCount(A_SPLINE);
      doc.MakeNode(A_SPLINE, r);
      doc.SetString(name, A_SPLINE, r, SPLINE_NAME);
      doc.SetInt(0, A_SPLINE, r, SPLINE_INVERT);
    });
    return r;
  };
  row("tri");
  row("plain");  // no outline here
  s.scene.Fill([&] { doc.SetDouble(2.0, A_SHOT, 0, SHOT_ASPECT); });
  struct Case {
    const char* point;
    int32_t normal, inverted;  // x = 2u, y = v against the triangle x + y <= 0
  };
  const Case cases[] = {
      {"Point(-0.1, -0.2)", 1, 0},     // (-0.2, -0.2): inside
      {"Point(0.2, 0.2)", 0, 1},       // (0.4, 0.2): in the box, off the triangle
      {"Point(0.2, -0.3)", 0, 1},      // (0.4, -0.3): off the triangle only once u is stretched
      {"Point(0.2501, -0.4)", 0, 1},   // (0.5002, -0.4): just outside the box
      {"Point(0, 0.6)", 0, 1},         // above the box
  };
  for (int32_t inv : {0, 1}) {
    s.scene.Fill([&] { doc.SetInt(inv, A_SPLINE, 0, SPLINE_INVERT); });
    for (const Case& c : cases) {
      EXPECT_EQ(Run(std::string("printf(\"%d\", Shot[1].insideSpline(\"tri\", ") + c.point + "))"),
                std::to_string(inv ? c.inverted : c.normal))
          << c.point << " inverted " << inv;
      EXPECT_TRUE(host.errors.empty()) << host.errors[0];
    }
  }
  EXPECT_EQ(Run("printf(\"%d\", Shot[1].insideSpline(\"plain\", Point(0, 0)))"), "0");
  Run("x = Shot[1].insideSpline(\"Tri\", Point(0, 0))");  // names match exactly
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0], "spline name not found");
  SetBlipHooks(prev);
}

}  // namespace

namespace {

// Records the roto rescales asked for.
class RescaleLog : public ShotSetupHooks {
 public:
  void RescaleSplinesForAspect(SceneDoc&, int32_t shot, double oldAspect) override {
    calls.push_back({shot, oldAspect});
  }
  std::vector<std::pair<int32_t, double>> calls;
};

// Writing "aspect" rescales the shot's roto splines from the aspect it had.
TEST_F(ShotFiles, AspectWriteRescalesSplinesFromTheOldAspect) {
  RescaleLog log;
  ShotSetupHooks* prev = SetShotSetupHooks(&log);
  s.scene.Fill([&] { doc.SetDouble(1.5, A_SHOT, 0, SHOT_ASPECT); });
  Run("Shot[1].aspect = 2.0");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].first, 0);
  EXPECT_DOUBLE_EQ(log.calls[0].second, 1.5);
  SetShotSetupHooks(prev);
}

}  // namespace

namespace {

// The methods built over the disk cache, the hierarchy, rectification: their
// argument forms and errors, in order on one scene.
TEST_F(TrkAttrs, DiskCacheHierarchyAndRectifyEdges) {
  struct Case {
    const char* script;
    const char* printed;
    const char* error;
  };
  const Case cases[] = {
      // No disk cache behind the shot: nothing to forget, no error.
      {"Shot[1].FlushDiskCache()", "", ""},
      {"Shot[1].FlushDiskCache(1)", "", "Call, but not a function, or no member functions"},
      {"Shot[1].NewGeoH(1)", "", "Call, but not a function, or no member functions"},
      {"r = Shot[1].Rectify(\"u.exr\", \"r.exr\", \"\", 5)", "",
       "Rectify: the fourth argument must be a ZvxCancellable or null"},
      {"r = Shot[1].Rectify(\"u.exr\", \"r.exr\")", "", "Call, but not a function, or no member functions"},
      // No grid trackers: only the message.
      {"r = Shot[1].Rectify(\"u.exr\", \"r.exr\", \"\")\nprintf(\"%d %s\", #r, r[\"message\"])",
       "1 Too few trackers to calibrate.", ""},
      {"r = Shot[1].Rectify(\"u.exr\", \"r.exr\", \"\", null)\nprintf(\"%d\", #r)", "1", ""},
      // Inside a background call its object is taken.
      {"function f() r = Shot[1].Rectify(\"u.exr\", \"r.exr\", \"\", Cancellable) return r[\"message\"] end\n"
       "Scene.CancellableCall(\"f\")",
       "Too few trackers to calibrate.", ""},
      {"Shot[1].stereo.SetViaStereo(1)", "", "Call to a non-function"},
  };
  for (const Case& c : cases) {
    const std::string out = Run(c.script);
    EXPECT_EQ(out, c.printed) << c.script;
    if (*c.error) {
      ASSERT_FALSE(host.errors.empty()) << c.script;
      EXPECT_EQ(host.errors[0], c.error) << c.script;
    } else {
      EXPECT_TRUE(host.errors.empty()) << c.script << ": " << host.errors[0];
    }
  }
}

// The hue wheel new hierarchy objects take their colours from, as its
// definition gives it: hue h to 0x00BBGGRR.
int32_t WheelColor(int32_t h) {
  int32_t r, g, b;
  if (h < 192) r = 255 - h, g = h + 63, b = 63;
  else if (h < 384) r = 63, g = 255 - (h - 192), b = h - 192 + 63;
  else r = h - 384 + 63, g = 63, b = 255 - (h - 384);
  return r | g << 8 | b << 16;
}

TEST(GeoHColors, StepAlongTheWheel) {
  // The first two colours after start (hue 64): hues 305 and 546.
  EXPECT_EQ(WheelColor((64 + 241) % 576), 63 | 142 << 8 | 176 << 16);
  EXPECT_EQ(WheelColor((64 + 2 * 241) % 576), 225 | 63 << 8 | 93 << 16);
  std::vector<int32_t> hues;
  for (int32_t i = 0; i < 6; ++i) {
    const int32_t c = NextGeoHColor();
    int32_t h = -1;
    for (int32_t k = 0; k < 576 && h < 0; ++k)
      if (WheelColor(k) == c) h = k;
    ASSERT_GE(h, 0) << std::hex << c;
    hues.push_back(h);
  }
  for (size_t i = 1; i < hues.size(); ++i) EXPECT_EQ(hues[i], (hues[i - 1] + 241) % 576) << i;
}

// "NewGeoH" makes a hierarchy object in the shot at the script's frame.
TEST_F(TrkAttrs, NewGeoHMakesAHierarchyObjectInTheShot) {
  const int32_t before = doc.GetSafeCount(A_OBJECT);
  const double world = doc.GetDouble(A_OBJECT, s.scene.camera, OBJ_WLDSZ);
  EXPECT_EQ(Run("frame = 37\ng = Shot[1].NewGeoH()\nprintf(\"%d\", g.isGeo)"), "1");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  ASSERT_EQ(doc.GetSafeCount(A_OBJECT), before + 1);
  const int32_t o = before;
  EXPECT_EQ(doc.GetInt(A_OBJECT, o, OBJ_SOLVEMD), 10);
  EXPECT_EQ(GetObjShot(doc, o), s.scene.shot);
  EXPECT_EQ(GetObjParent(doc, o), s.scene.camera);
  EXPECT_EQ(doc.GetLongId(A_OBJECT, o, OBJ_PARENTRUID), 0);  // a root
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(doc.GetDouble(A_OBJECT, o, OBJ_GEOHMIN + k), -world) << k;
    EXPECT_DOUBLE_EQ(doc.GetDouble(A_OBJECT, o, OBJ_GEOHMAX + k), world) << k;
  }
  for (int32_t k = 0; k < 6; ++k) {
    ASSERT_EQ(doc.GetCount(A_OBJECT, o, OBJ_GEOHCHAN + k), 1) << k;
    GenKey key{};
    doc.GetValue(DT_GENKEY, &key, sizeof key, A_OBJECT, o, OBJ_GEOHCHAN + k, 0);
    EXPECT_EQ(key.frame, 37) << k;
    EXPECT_EQ(key.val[0], 0.0) << k;
  }
  EXPECT_EQ(FindGeoHKeyFrame(doc, o, 37), 0);
  EXPECT_EQ(FindGeoHKeyFrame(doc, o, 36), -1);
  int32_t h = -1;
  for (int32_t k = 0; k < 576 && h < 0; ++k)
    if (WheelColor(k) == doc.GetInt(A_OBJECT, o, OBJ_COLOR)) h = k;
  EXPECT_GE(h, 0);
  // One undo step takes it away again.
  doc.UndoStep();
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), before);
}

// A matched stereo pair of two 20-frame shots, each camera with a seed pose.
class StereoPair : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.Fill([&] {
      right = NewCamera(doc);
      const int32_t rs = GetObjShot(doc, right);
      doc.SetInt(20, A_SHOT, rs, SHOT_FRAMECNT);
      doc.SetInt(0, A_SHOT, rs, SHOT_START);
      doc.SetInt(19, A_SHOT, rs, SHOT_END);
      doc.SetInt(1, A_SHOT, 0, SHOT_STEREO);
      doc.SetInt(2, A_SHOT, rs, SHOT_STEREO);
      ResetStereoGeometry(doc, 0);
    });
    ASSERT_EQ(GetObjShot(doc, right), 1);
    for (int32_t f = 0; f < 20; ++f) {
      scene.SetPose(scene.camera, f, Vector(1 + 0.1 * f, -2, 3), Vector(0.2, 0.5 + 0.01 * f, -0.1));
      scene.SetPose(right, f, Vector(5, 5, 5), Vector(-0.3, 0.1, 0.4));  // anywhere
    }
  }
  void Geometry(int32_t dominance, double iod, double elevation) {
    scene.Fill([&] {
      doc.SetInt(dominance, A_SHOT, 0, SHOT_STDOMIN);
      KeyStereoValue(doc, 0, 0, 7, iod);
      KeyStereoValue(doc, 2, 0, 7, elevation);
    });
  }
  void Script(const std::string& body) {
    host.errors.clear();
    RunScript(doc, body);
  }
  TrkScene scene{20};
  SceneHost host;
  SceneDoc& doc = scene.doc;
  int32_t right = -1;
};

double At(const Vector& v, int32_t c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }

void ExpectSamePose(const Transform& a, const Transform& b, const char* what) {
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 3; ++c)
      EXPECT_NEAR(At(a.Row(r), c), At(b.Row(r), c), 1e-9) << what << " row " << r << " col " << c;
}

// The moved camera stands at the other's position plus the distance along the
// other's right axis, raised by the elevation towards its up axis, turned as
// the other (no vergence, tilt or roll); the camera that leads keeps its pose.
TEST_F(StereoPair, SetViaStereoPlacesTheFollowingCamera) {
  struct Case {
    const char* what;
    int32_t dominance;
    int32_t direction;
    double iod, elevation;
  } cases[] = {
      {"left leads, right follows", 0, 1, 0.5, 0.0},
      {"right leads, left follows", 0, -1, 0.5, 0.0},
      {"right dominant, right follows", 1, 3, 0.25, 0.0},
      {"right dominant, left follows", 1, -2, 0.25, 0.0},
      {"raised by 30 degrees", 0, 1, 0.4, 0.5235987755982988},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry(c.dominance, c.iod, c.elevation);
    const Transform L = scene.Pose(scene.camera, 7), R = scene.Pose(right, 7);
    const Transform L6 = scene.Pose(scene.camera, 6), R6 = scene.Pose(right, 6);
    Script("frame = 7\nShot[1].stereo.SetViaStereo(" + std::to_string(c.direction) + ", -1)");
    ASSERT_TRUE(host.errors.empty()) << host.errors[0];
    const bool rightFollows = c.direction > 0;
    const Transform& lead = rightFollows ? L : R;
    const double side = rightFollows ? 1 : -1;
    Transform want = lead;
    want.SetRow(3, lead.Origin() + lead.Row(0) * (side * c.iod * std::cos(c.elevation)) +
                       lead.Row(1) * (side * c.iod * std::sin(c.elevation)));
    ExpectSamePose(scene.Pose(rightFollows ? right : scene.camera, 7), want, "follower");
    ExpectSamePose(scene.Pose(rightFollows ? scene.camera : right, 7), lead, "leader");
    // Only the current frame changes.
    ExpectSamePose(scene.Pose(scene.camera, 6), L6, "left at 6");
    ExpectSamePose(scene.Pose(right, 6), R6, "right at 6");
    // The pair's relation at the frame now reads back as the geometry.
    StereoGeometry g;
    StereoFromPoses(c.dominance, scene.Pose(scene.camera, 7), scene.Pose(right, 7), g);
    EXPECT_NEAR(g.iod, c.iod, 1e-9);
    EXPECT_NEAR(g.elevation, c.elevation, 1e-9);
    EXPECT_NEAR(g.vergence, 0, 1e-9);
  }
}

// Direction 0 moves both cameras about their middle: the pose halfway between
// them (H * left, H * H their relation) stays, and the right camera sits at
// the distance along the pair's common axes.
TEST_F(StereoPair, SetViaStereoWithDirectionZeroKeepsTheMiddle) {
  Geometry(0, 0.6, 0.0);
  const Transform L = scene.Pose(scene.camera, 7), R = scene.Pose(right, 7);
  const Transform mid = StereoHalfTransform(R * Transform::Inverse(L)) * L;
  Script("frame = 7\nShot[1].stereo.SetViaStereo(0, -1)");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  const Transform nl = scene.Pose(scene.camera, 7), nr = scene.Pose(right, 7);
  const Transform nmid = StereoHalfTransform(nr * Transform::Inverse(nl)) * nl;
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_NEAR(At(nmid.Origin(), c), At(mid.Origin(), c), 1e-9) << c;
    EXPECT_NEAR(At(nl.Origin() + nl.Row(0) * 0.3, c), At(nmid.Origin(), c), 1e-9) << c;
    EXPECT_NEAR(At(nr.Origin() - nl.Row(0) * 0.3, c), At(nmid.Origin(), c), 1e-9) << c;
    for (int32_t r = 0; r < 3; ++r) {
      EXPECT_NEAR(At(nmid.Row(r), c), At(mid.Row(r), c), 1e-9);
      EXPECT_NEAR(At(nr.Row(r), c), At(nl.Row(r), c), 1e-9);
    }
  }
}

// Not a matched pair: nothing changes and there is no error.
TEST_F(StereoPair, SetViaStereoOutsideAMatchedPairChangesNothing) {
  Geometry(0, 0.5, 0.0);
  const Transform L = scene.Pose(scene.camera, 7), R = scene.Pose(right, 7);
  // The pair's object taken while it was one; the right shot then ends earlier.
  Script("frame = 7\nst = Shot[1].stereo\nShot[2].stop = 18\nst.SetViaStereo(1, -1)");
  EXPECT_EQ(doc.GetInt(A_SHOT, 1, SHOT_END), 18);
  EXPECT_TRUE(host.errors.empty()) << host.errors[0];
  ExpectSamePose(scene.Pose(scene.camera, 7), L, "left");
  ExpectSamePose(scene.Pose(right, 7), R, "right");
}

}  // namespace

namespace {

// Every pixel of an image file as oiiotool reads it, by (x, y).
std::map<std::pair<int32_t, int32_t>, std::vector<double>> FilePixels(const std::string& path) {
  std::map<std::pair<int32_t, int32_t>, std::vector<double>> out;
  FILE* p = popen(("oiiotool --dumpdata '" + path + "' 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    int x = 0, y = 0, used = 0;
    const char* at = std::strstr(line, "Pixel (");
    if (!at || std::sscanf(at, "Pixel (%d, %d):%n", &x, &y, &used) != 2) continue;
    std::istringstream in(at + used);
    std::vector<double>& v = out[{x, y}];
    for (double d; in >> d;) v.push_back(d);
  }
  pclose(p);
  return out;
}

// A flat calibration grid tracked at frame 0 (trackers "Grid<x>x<y>", cell size
// 0.1 in aspect-scaled units, centred): the maps are written at the size the
// result names, and the undistort map is affine across the grid, sending the
// output centre to the source centre.
TEST_F(ShotFiles, RectifyAFlatGridWritesAffineMaps) {
  if (std::system("oiiotool --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "no oiiotool";
  const double aspect = doc.GetDouble(A_SHOT, 0, SHOT_ASPECT);
  for (int32_t gy = -5; gy <= 5; ++gy)
    for (int32_t gx = -8; gx <= 8; ++gx) {
      const int32_t t = s.scene.AddTracker();
      s.scene.Fill([&] {
        const std::string name = "Grid" + std::to_string(gx) + "x" + std::to_string(gy);
        doc.SetString(name.c_str(), A_TRACKER, t, TRACKER_NAME);
        axs.SetTrkEnabled(t, 0, true);
        axs.SetTrkFrame(t, 0, TRK_FLAGS_TRACKED, Point(gx * 0.1 / aspect, gy * 0.1), 0.9, true);
      });
    }
  const std::string un = s.scene.dir.File("un.exr"), re = s.scene.dir.File("re.exr");
  // A fixed output size of 200 x 120 (option "$200 120;x").
  const std::string out = Run("frame = 0\nr = Shot[1].Rectify(\"" + un + "\", \"" + re +
                              "\", \"$200 120;x\")\nprintf(\"%d %d %d %g\", #r, r[\"point\"].u, r[\"point\"].v, "
                              "r[\"plateWidth\"])");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  std::istringstream in(out);
  int32_t count = 0, w = 0, h = 0;
  double plate = 0;
  in >> count >> w >> h >> plate;
  ASSERT_EQ(count, 3) << out;
  EXPECT_EQ(w, 200) << out;
  EXPECT_EQ(h, 120) << out;
  EXPECT_GT(plate, 0) << out;
  EXPECT_EQ(Run("r = Shot[1].Rectify(\"" + un + "\", \"" + re + "\", \"z\")\nprintf(\"%d %s\", #r, r[\"message\"])"),
            "1 Bad character in argument string");
  // The files' own sizes.
  for (const std::string& f : {un, re}) ASSERT_TRUE(std::filesystem::exists(f)) << f;
  const std::string info = "oiiotool --info '" + un + "' 2>/dev/null";
  FILE* p = popen(info.c_str(), "r");
  char buf[512] = {};
  ASSERT_TRUE(p && std::fgets(buf, sizeof buf, p));
  pclose(p);
  std::string facts(buf);
  facts.erase(std::remove(facts.begin(), facts.end(), ' '), facts.end());
  EXPECT_NE(facts.find("200x120,3channel"), std::string::npos) << buf;
  // Source position of output pixels: equal steps along a row and a column.
  auto px = FilePixels(un);
  // Samples near the centre, where the 2 x 2 source covers the output (blue 0).
  const int32_t cx = w / 2, cy = h / 2, d = w / 20, e = h / 20;
  const std::vector<double> c = px[{cx, cy}], r1 = px[{cx + d, cy}], r2 = px[{cx + 2 * d, cy}];
  const std::vector<double> c1 = px[{cx, cy + e}], c2 = px[{cx, cy + 2 * e}];
  for (const auto* v : {&c, &r1, &r2, &c1, &c2}) {
    ASSERT_EQ(v->size(), 3u);
    EXPECT_EQ((*v)[2], 0.0);
  }
  EXPECT_NEAR(r2[0] - r1[0], r1[0] - c[0], 1e-4);
  EXPECT_GT(r1[0], c[0]);
  EXPECT_NEAR(r1[1], c[1], 1e-4);
  EXPECT_NEAR(c2[1] - c1[1], c1[1] - c[1], 1e-4);
  EXPECT_LT(c1[1], c[1]);  // lower rows see lower source rows (values 1 - y / height)
  EXPECT_NEAR(c1[0], c[0], 1e-4);
  // The output's centre pixel sees the source's centre (map values are
  // x / width and 1 - y / height), within a pixel.
  const double halfOut = 0.5 * (r1[0] - c[0]) / d;  // half an output pixel in map units
  EXPECT_NEAR(c[0], 0.5, 1e-3 + std::fabs(halfOut));
  EXPECT_NEAR(c[1], 0.5, 1e-3 + 0.5 * std::fabs((c1[1] - c[1]) / e));
}

}  // namespace

namespace {

// A shot read through the disk cache: "FlushDiskCache" forgets its stored
// frames; an image of the frame held meanwhile keeps its pixels, and the frame
// is stored again when next read.
TEST_F(ShotFiles, FlushDiskCacheForgetsTheStoredFrames) {
  ScopedPrefs prefs;
  const std::string cache = File("cache");
  ASSERT_TRUE(std::filesystem::create_directory(cache));
  ++AppPrefs->suppress;
  AppPrefs->SetString(cache.c_str(), PREF_FOLDER, PREF_FOLDER_DISKCACHE);
  SetPrefDouble(PREF_mincacheshot, 0);
  --AppPrefs->suppress;
  Run("Shot[1].Flush()");  // reopened behind the disk cache
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  ShotCacheTable& table = DocShotCacheTable(doc);
  ShotCacheRef rec = table.At(0);
  ASSERT_TRUE(rec && rec->reader);
  ASSERT_EQ(rec->reader->ReaderKind(), RDR_VOZU);
  auto* v = static_cast<VOZUReader*>(rec->reader);
  ImgBuffer* held = FetchShotFrameAt(table, 0, 3);
  ASSERT_NE(held, nullptr);
  uint16_t before[8] = {}, after[8] = {};
  held->GetRow16(0, 0, 2, before);
  EXPECT_TRUE(v->IsStored(3));
  Run("Shot[1].FlushDiskCache()");
  EXPECT_TRUE(host.errors.empty()) << host.errors[0];
  for (int32_t f = 0; f < 50; ++f) EXPECT_FALSE(v->IsStored(f)) << f;
  held->GetRow16(0, 0, 2, after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  held->Release();
  // Read again past the fetcher's memory: stored again.
  Str err;
  ReadOptions o;
  ImgBuffer* again = rec->reader->ReadFrame(3, &o, &err);
  ASSERT_NE(again, nullptr);
  again->Release();
  EXPECT_TRUE(v->IsStored(3));
  rec.reset();
  Run("Shot[1].Flush()");
}

}  // namespace
