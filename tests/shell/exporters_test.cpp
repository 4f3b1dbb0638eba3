// The shipped exporter scripts run as the program runs them (no windows, the
// settings from the remembered dialog values): the FBX file read by Blender and
// assimp, the Alembic archive read by our reader and by an independent numpy
// reader, all against the generated solved scene; a failed export says why
// and leaves no file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "alembic/abcarchive.h"
#include "alembic/testkit.h"
#include "foundation/scriptscan.h"
#include "foundation/uihooks.h"
#include "mesh/meshaxs.h"
#include "scene/objpath.h"
#include "scenedb/pathkey.h"
#include "scripting/scriptrun.h"
#include "scripting/zvxscene.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scripting/testkit.h"
#include "shell/batch.h"
#include "support/testpaths.h"
#include "support/trkscene.h"
#include "tracking/trkaxs.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Both ends are inclusive: 47 - 0 + 1 = 48 frames, the count that the camera samples of each
// export are checked against.
constexpr int32_t kFirst = 0, kLast = 47;
constexpr double kPlate = 36.0, kAspect = 16.0 / 9.0;

// Angles are in radians: ang holds tilt, pan and roll in x, y and z, and fov is the horizontal
// field of view.
struct Truth {
  Vector pos, ang;
  double fov;
};
// s runs from 0 at the first frame to 1 at the last, divided as a double so that it doesn't
// truncate to 0. Frame 0 gives position (-3, -8, 1.6) and fov 0.7, frame 47 gives fov 1.05. The
// fov grows with the square of s, so a lens keyed only at its two ends would miss the frames
// between.
Truth PathAt(int32_t f) {
  const double s = f / double(kLast);
  return {Vector(-3 + 6 * s, 1.5 * std::sin(2 * s) - 8, 1.2 + 0.4 * std::cos(3 * s)),
          Vector(1.1 + 0.2 * std::sin(2 * s), 0.5 * s - 0.25, 0.1 * std::cos(4 * s)), 0.7 + 0.35 * s * s};
}

// The recorded message boxes.
class Boxes : public UiHooks {
 public:
  // Installs itself for its own lifetime and puts the former hooks back at the end, so nested
  // instances must end in reverse order, as locals do.
  Boxes() { prev_ = SetUiHooks(this); }
  ~Boxes() override { SetUiHooks(prev_); }
  int32_t MessageBox(const char* title, const char* text, int32_t) override {
    // Null becomes an empty string, since std::string can't be built from null. The "title: text"
    // form is what the tests compare with.
    seen.push_back(std::string(title ? title : "") + ": " + (text ? text : ""));
    // Answers at once as if OK had been pressed, so a message can't hold up the run.
    return UIA_OK;
  }
  std::vector<std::string> seen;

 private:
  UiHooks* prev_ = nullptr;
};

// A solved scene: one camera zooming along a known path on a 48-frame shot,
// eight solved trackers on known points and one mesh.
class Solved {
 public:
  // The scene takes a count of frames, not the last index, hence the + 1.
  Solved() : scene(kLast + 1) {
    SceneDoc& doc = scene.doc;
    scene.Fill([&] {
      doc.SetDouble(kAspect, A_SHOT, scene.shot, SHOT_ASPECT);
      doc.SetDouble(kPlate, A_SHOT, scene.shot, SHOT_PLATEW);
      doc.SetDouble(0.0, A_SHOT, scene.shot, SHOT_PREPADL);
      doc.SetDouble(0.0, A_SHOT, scene.shot, SHOT_PREPADR);
      doc.SetDouble(1.0, A_SHOT, scene.shot, SHOT_SQEZ);
      doc.SetDouble(24.0, A_SHOT, scene.shot, SHOT_RATE);
      doc.SetString("Camera01", A_OBJECT, scene.camera, OBJ_NAME);
    });
    Trk(doc).enable_zwt_calc = 0;
    for (int32_t f = kFirst; f <= kLast; ++f) {
      const Truth t = PathAt(f);
      // Zeroed first, so that fields not set below hold no stray values.
      HexKey k{};
      k.x = t.pos.x, k.y = t.pos.y, k.z = t.pos.z;
      k.tilt = t.ang.x, k.pan = t.ang.y, k.roll = t.ang.z;
      k.valid = 1;
      scene.Fill([&] {
        // Position and field of view get a key on each frame, so the reference doesn't depend on
        // interpolation between keys.
        SetObjPathKey(doc, scene.camera, f, k, 0);
        SetObjFovHist(doc, scene.camera, f, t.fov, 1);
      });
    }
    for (int32_t i = 0; i < 8; ++i) {
      // Runs from (-2, 3, -0.5) to about (2.2, 3.33, 1.6). The sine bends the row, and no two
      // points coincide, so swapped trackers show up as an error.
      const Vector X(-2 + 0.6 * i, 3 + 0.5 * std::sin(i), 0.3 * i - 0.5);
      // The order matters: points[i] belongs to the tracker named "Tracker" + (i + 1), and the
      // tests find it again by that name.
      points.push_back(X);
      const int32_t t = scene.AddTracker();
      scene.Fill([&] {
        doc.SetString(("Tracker" + std::to_string(i + 1)).c_str(), A_TRACKER, t, TRACKER_NAME);
        // The point is written straight in as solved; no solver runs, so the expected position is
        // exact.
        scene.axs().SetTrkSolved(t, X, 1);
      });
    }
    scene.Fill([&] {
      const int32_t m = zv::NewMesh(doc);
      doc.SetString("Ground", A_MESH, m, MESH_NAME);
      // A 4 by 4 square on the z = 0 plane, cut along the diagonal from vertex 0 to vertex 2 into
      // two triangles wound the same way round.
      const Vector v[4] = {Vector(-2, 2, 0), Vector(2, 2, 0), Vector(2, 6, 0), Vector(-2, 6, 0)};
      for (int32_t i = 0; i < 4; ++i) zv::SetMeshVtx(doc, m, i, v[i]);
      MeshFace a, b;
      a.flg = 3, a.v[0] = 0, a.v[1] = 1, a.v[2] = 2;
      b.flg = 3, b.v[0] = 2, b.v[1] = 3, b.v[2] = 0;
      zv::SetMeshFace(doc, m, 0, a);
      zv::SetMeshFace(doc, m, 1, b);
    });
    doc.activeObject = scene.camera;
    // Position errors are divided by this, so the 1e-5 limits in the tests are relative to the
    // scene's size and not in scene units.
    worldSize = doc.GetDouble(A_OBJECT, scene.camera, OBJ_WLDSZ);
  }
  // The reference for position and rotation is the scene's own pose, while the lens is checked
  // against PathAt directly.
  Transform Pose(int32_t f) { return scene.Pose(scene.camera, f); }

  TrkScene scene;
  std::vector<Vector> points;
  double worldSize = 0;
};

// A file that can't be opened reads as an empty string, so this can be used in failure messages
// without checking first. Binary mode keeps the bytes as they are.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The remembered values of a script dialog, as its last OK left them.
void Remember(const char* dialog, const std::vector<std::pair<std::string, std::string>>& texts,
              const std::vector<std::pair<std::string, double>>& numbers) {
  const std::string folder = std::string(UserFolder) + "/sticky";
  std::filesystem::create_directories(folder);
  // Opening truncates the file, so a call replaces all the values remembered earlier for that
  // dialog.
  std::ofstream out(folder + "/" + dialog + ".txt");
  for (const auto& t : texts) {
    out << "s " << t.first << " ";
    // Text goes out as two hex digits a byte with a closing 00: units "m" becomes the line "s
    // units 6d00". The unsigned char keeps bytes above 7f from being sign-extended to more digits.
    for (unsigned char c : t.second) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", c);
      out << h;
    }
    out << "00\n";
  }
  for (const auto& n : numbers) out << "d " << n.first << " " << n.second << "\n";
}

// The shipped exporters as the program's script scan finds them.
int32_t Exporter(const char* title) {
  // The setting points at the source tree only during the scan and is emptied afterwards; the list
  // filled by the scan is what the search below uses. The three steps run in order.
  ScriptsFolderSetting.Assign((SourceDir() + "/gui/app/data/scripts").c_str());
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  ScriptsFolderSetting.Assign("");
  for (int32_t i = 0; i < ExporterScriptList.Count(); ++i)
    if (std::strcmp(ExporterScriptList[i]->title, title) == 0) return i;
  // No script of that title. Otherwise the result is an index into the list as just scanned, so a
  // later scan may make it stale.
  return -1;
}

// Runs the exporter as "export again" does: the file named in the scene, no dialog.
void Export(SceneDoc& doc, const char* title, const std::string& file) {
  const int32_t k = Exporter(title);
  // A fatal assertion leaves only this helper; the calling test carries on to its own checks.
  ASSERT_GE(k, 0) << title;
  Unrecorded(doc, [&] {
    doc.SetString(title, A_SCENE, SCENE_EXPTYPE);
    doc.SetString(file.c_str(), A_SCENE, SCENE_EXPFIL);
  });
  RunExporter(doc, file.c_str(), k, 1);
}

// Directory order is unspecified, so comparing the result with a fixed list is sound only for one
// entry or none, as the tests do.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

double Gap(const Vector& a, const Vector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The angle of the rotation between a's and b's axes (rows X, Y, Z), from the
// distance of the matrices: well conditioned for small angles.
double AngleBetween(const Transform& a, const Transform& b) {
  double d = 0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) d += (a.m[i][k] - b.m[i][k]) * (a.m[i][k] - b.m[i][k]);
  // Two rotations an angle t apart have matrices 2 * sqrt(2) * sin(t / 2) apart. For t = 0.01 the
  // distance is about 0.01414, the quotient 0.005 and the result 0.01 again. The min keeps
  // rounding near half a turn from pushing asin out of its domain.
  return 2 * std::asin(std::min(1.0, std::sqrt(d) / (2 * std::sqrt(2.0))));
}

TEST(ExporterScripts, FbxSceneReadByBlenderAndAssimpEqualsTheScene) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  Solved s;
  SceneHost host;
  Boxes boxes;
  // Metres, so that Blender's importer keeps the positions; the lens as a
  // focal length, the form Blender's importer animates; trackers on.
  Remember("fbxscene", {{"units", "m"}, {"fov", "2"}}, {{"exportTrackers", 1}});
  const std::string out = s.scene.dir.File("solved.fbx"), rep = s.scene.dir.File("blender.txt");
  Export(s.scene.doc, "FBX Scene", out);
  // The streamed message is evaluated only when the assertion fails, so errors[0] exists whenever
  // it is read.
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  ASSERT_TRUE(boxes.seen.empty()) << boxes.seen[0];
  ASSERT_TRUE(std::filesystem::exists(out));
  Str status;
  CurrentZvxSceneHooks().GetStatusText(status);
  EXPECT_EQ(std::string(status.Text()), "FBX Scene export wrote " + out);

  // Factory startup keeps the user's own Blender settings out of the result. Arguments after the
  // bare -- are left for the script: the FBX to read and the report to write.
  const std::string cmd = "blender -b --factory-startup --python '" + SourceDir() +
                          "/tests/scripting/data/blender_fbxscene.py' -- '" + out + "' '" + rep + "' >" +
                          s.scene.dir.File("blender.log") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(s.scene.dir.File("blender.log"));
  std::istringstream in(Slurp(rep));
  int32_t cams = 0, offset = 0;
  double worstPos = 0, worstAngle = 0, worstLens = 0, worstPoint = 0;
  std::map<std::string, Vector> objects;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string kind, name;
    w >> kind;
    if (kind == "keys") {
      int32_t a = 0, b = 0;
      w >> name >> a >> b;
      if (name == "Camera01") {
        // The importer may start the keys at another frame: with keys from 1 to 48 the offset is
        // 1, and Blender's frame 1 is compared with the scene's frame 0. The keys line must
        // therefore come before the cam lines in the report.
        offset = a - kFirst;
        EXPECT_EQ(b - a, kLast - kFirst);
      }
    } else if (kind == "cam") {
      int32_t f = 0;
      double m[16], lens = 0, sensor = 0;
      w >> f >> name;
      for (double& v : m) w >> v;
      w >> lens >> sensor;
      ASSERT_EQ(name, "Camera01");
      const int32_t frame = f - offset;
      const Transform p = s.Pose(frame);
      // Blender's matrix_world has the pose's rows as its columns (Z up, as ours).
      Transform got;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) got.m[c][r] = m[4 * r + c];
      // The translation is the last column of the row-by-row matrix, elements 3, 7 and 11, and
      // becomes row 3 of the pose.
      for (int r = 0; r < 3; ++r) got.m[3][r] = m[4 * r + 3];
      worstPos = std::max(worstPos, Gap(got.Row(3), p.Row(3)) / s.worldSize);
      worstAngle = std::max(worstAngle, AngleBetween(got, p));
      // The horizontal field of view through Blender's sensor and lens.
      const double want = sensor / (2 * std::tan(PathAt(frame).fov / 2));
      worstLens = std::max(worstLens, std::fabs(lens - want) / want);
      ++cams;
    } else if (kind == "obj") {
      std::string type;
      Vector p;
      w >> name >> type >> p.x >> p.y >> p.z;
      objects[name] = p;
    }
  }
  // The worst errors start at zero, so an empty report would pass the limits below; this count is
  // what catches it.
  EXPECT_EQ(cams, kLast - kFirst + 1);
  EXPECT_LT(worstPos, 1e-5);
  EXPECT_LT(worstAngle, 1e-4);
  EXPECT_LT(worstLens, 1e-4);
  for (size_t i = 0; i < s.points.size(); ++i) {
    const std::string name = "Tracker" + std::to_string(i + 1);
    // Checked before the lookup, because operator[] would add a missing name at the origin.
    ASSERT_EQ(objects.count(name), 1u) << name << "\n" << Slurp(rep);
    worstPoint = std::max(worstPoint, Gap(objects[name], s.points[i]) / s.worldSize);
  }
  EXPECT_LT(worstPoint, 1e-5);
  EXPECT_EQ(objects.count("Ground"), 1u);
  std::printf("blender: %d camera frames, worst position %.3g x world size, angle %.3g rad, lens %.3g relative, "
              "point %.3g x world size\n", cams, worstPos, worstAngle, worstLens, worstPoint);

  if (Have("assimp")) {
    const std::string info = s.scene.dir.File("assimp.txt");
    ASSERT_EQ(std::system(("assimp info '" + out + "' >'" + info + "' 2>&1").c_str()), 0) << Slurp(info);
    const std::string text = Slurp(info);
    EXPECT_NE(text.find("Cameras:"), std::string::npos) << text;
    EXPECT_NE(text.find("Camera01"), std::string::npos) << text;
    EXPECT_NE(text.find("Tracker8"), std::string::npos) << text;
    EXPECT_NE(text.find("Ground"), std::string::npos) << text;
  } else {
    // Marks the test as failed without ending it; unlike Blender, a missing assimp is not a reason
    // to skip.
    ADD_FAILURE() << "no assimp";
  }
}

// Our reader's transform and camera samples of every object, by path.
std::map<std::string, std::vector<std::vector<double>>> OurSamples(zv::abc::IArchive& a) {
  std::map<std::string, std::vector<std::vector<double>>> out;
  // A std::function, since a plain lambda can't call itself by name.
  std::function<void(const zv::abc::IObject&, const std::string&)> walk = [&](const zv::abc::IObject& o,
                                                                            const std::string& path) {
    for (size_t i = 0; i < o.Children(); ++i) {
      zv::abc::IObject c = o.Child(i);
      const std::string p = path + "/" + c.Name();
      for (const char* title : {".xform", ".geom"}) {
        zv::abc::ICompound g = c.Properties().Compound(title);
        // Both names are tried in both compounds, and those absent are passed over: transforms
        // keep their samples in .vals, cameras in .core.
        for (const char* name : {".vals", ".core"})
          if (const zv::abc::PropHeader* h = g.Valid() ? g.Find(name) : nullptr)
            for (uint32_t k = 0; k < h->samples; ++k) {
              const uint8_t* b;
              uint64_t n;
              std::vector<double> v;
              if (g.Sample(*h, k, b, n) && h->pod == zv::abc::Pod::F64) {
                // The number of doubles is elements times extent, with an extent of 0 counted as
                // 1, and at most 16 are kept: a whole matrix or the camera's core values.
                v.resize(size_t(std::min<uint64_t>(16, n * std::max<uint32_t>(1, h->extent))));
                std::memcpy(v.data(), b, v.size() * 8);
              }
              // A sample that can't be read as doubles is still added, empty, so that the index in
              // the list stays the sample's number.
              out[p].push_back(v);
            }
      }
      walk(c, p);
    }
  };
  walk(a.Top(), "");
  return out;
}

TEST(ExporterScripts, AlembicSceneReadByBothReadersEqualsTheScene) {
  Solved s;
  SceneHost host;
  Boxes boxes;
  const std::string out = s.scene.dir.File("solved.abc");
  Export(s.scene.doc, "Alembic Scene", out);
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  ASSERT_TRUE(boxes.seen.empty()) << boxes.seen[0];
  zv::abc::IArchive a;
  ASSERT_TRUE(a.OpenFile(out)) << a.Error();
  const auto ours = OurSamples(a);
  ASSERT_TRUE(abctest::HavePeer()) << "no python3 with numpy";
  const abctest::PeerReport r = abctest::ReadWithPeer(out, s.scene.dir.File("peer.txt"));
  ASSERT_TRUE(r.ok);
  // Y-up placement of a camera: pose rows times (x, z, -y).
  auto yUp = [](const Vector& v) { return Vector(v.x, v.z, -v.y); };
  ASSERT_EQ(ours.count("/Camera01"), 1u);
  const auto* peerCam = &r.samples.at({"/Camera01", ".vals"}).values;
  const auto* peerCore = &r.samples.at({"/Camera01/Camera01Data", ".core"}).values;
  const auto& cam = ours.at("/Camera01");
  const auto& core = ours.at("/Camera01/Camera01Data");
  // The loop below indexes samples by frame, so a wrong count has to end the test here.
  ASSERT_EQ(cam.size(), size_t(kLast - kFirst + 1));
  ASSERT_EQ(peerCam->size(), cam.size());
  ASSERT_EQ(core.size(), cam.size());
  double worstPos = 0, worstAngle = 0, worstLens = 0, worstPoint = 0;
  for (int32_t f = kFirst; f <= kLast; ++f) {
    const Transform p = s.Pose(f);
    // Our reader's sample and the peer's go through the same checks, so an error shared by our
    // writer and reader still shows in the peer's.
    for (const auto* src : {&cam[size_t(f)], &(*peerCam)[size_t(f)]}) {
      const std::vector<double>& m = *src;
      Transform got, want;
      for (int r4 = 0; r4 < 4; ++r4) {
        // The turn to Y up applies to the three axes and the position alike: the scene's up, (0,
        // 0, 1), becomes (0, 1, 0).
        const Vector row = yUp(p.Row(r4));
        want.m[r4][0] = row.x, want.m[r4][1] = row.y, want.m[r4][2] = row.z;
        for (int c = 0; c < 3; ++c) got.m[r4][c] = m[size_t(4 * r4 + c)];
      }
      worstPos = std::max(worstPos, Gap(got.Row(3), want.Row(3)) / s.worldSize);
      worstAngle = std::max(worstAngle, AngleBetween(got, want));
    }
    // Focal length and horizontal aperture (cm) give the field of view.
    for (const auto* src : {&core[size_t(f)], &(*peerCore)[size_t(f)]}) {
      // The aperture is in centimetres and the focal length in millimetres, hence the 10: 3.6 cm
      // and 49.3 mm give 2 * atan(18 / 49.3), about 0.7 rad.
      const double hfov = 2 * std::atan((*src)[1] * 10 / 2 / (*src)[0]);
      worstLens = std::max(worstLens, std::fabs(std::tan(hfov / 2) - std::tan(PathAt(f).fov / 2)) /
                                          std::tan(PathAt(f).fov / 2));
    }
  }
  EXPECT_LT(worstPos, 1e-5);
  EXPECT_LT(worstAngle, 1e-4);
  EXPECT_LT(worstLens, 1e-4);
  // Every solved tracker is a transform at its point, in both readers.
  int32_t found = 0;
  for (size_t i = 0; i < s.points.size(); ++i) {
    const std::string name = "Tracker" + std::to_string(i + 1);
    for (const auto& e : ours) {
      // Matches the last part of the path, whatever the parents are. The slash keeps
      // "/OldTracker1" from passing for "Tracker1", and the length test comes first because the
      // unsigned subtraction would wrap on a shorter path.
      if (e.first.size() < name.size() + 1 || e.first.compare(e.first.size() - name.size() - 1, std::string::npos,
                                                             "/" + name) != 0)
        continue;
      const auto& v = e.second.at(0);
      const auto& pv = r.samples.at({e.first, ".vals"}).values.at(0);
      // A translation alone, or a whole matrix.
      auto at = [](const std::vector<double>& m) {
        // Elements 12 to 14 are the translation of a row-by-row matrix. Any other size gives a
        // point far away, so the distance check fails instead of the sample being passed over.
        return m.size() == 16 ? Vector(m[12], m[13], m[14]) : m.size() == 3 ? Vector(m[0], m[1], m[2]) : Vector(1e9, 0, 0);
      };
      worstPoint = std::max(worstPoint, Gap(at(v), yUp(s.points[i])) / s.worldSize);
      worstPoint = std::max(worstPoint, Gap(at(pv), yUp(s.points[i])) / s.worldSize);
      ++found;
    }
  }
  // A tracker that matches no path adds nothing to worstPoint, so only this count reveals it.
  EXPECT_EQ(found, int32_t(s.points.size()));
  EXPECT_LT(worstPoint, 1e-5);
  std::printf("alembic: %zu camera samples, worst position %.3g x world size, angle %.3g rad, lens %.3g relative, "
              "point %.3g x world size\n", cam.size(), worstPos, worstAngle, worstLens, worstPoint);
}

// A failing export reports why in words and leaves nothing: the writer
// refusing its settings after the file was opened, and a folder that cannot
// be written.
TEST(ExporterScripts, AFailedExportSaysWhyAndLeavesNoFile) {
  Solved s;
  SceneHost host;
  Boxes boxes;
  const std::string folder = s.scene.dir.File("out");
  std::filesystem::create_directories(folder);
  // An earlier export of that name stays as it was.
  const std::string out = folder + "/solved.fbx";
  { std::ofstream(out) << "earlier"; }
  Remember("fbxscene", {{"fbxRotOrder", "9"}}, {});
  Export(s.scene.doc, "FBX Scene", out);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0], "Zentrovue: The FBX Scene export failed: " + out +
                               " was not written.\nFBX export: rotation order 9 is not one of 0 to 3");
  EXPECT_EQ(Slurp(out), "earlier");
  // The refused export must leave neither a partial file nor a temporary one beside the earlier
  // export.
  EXPECT_EQ(Leftovers(folder), std::vector<std::string>{"solved.fbx"});

  // A folder nobody may write in (immutable, so that it holds for root too).
  std::filesystem::remove(out);
  // Setting the flag needs the right privileges and a file system that has it; without them the
  // rest is skipped, after the first half has already been checked. The earlier file is removed
  // before this, since nothing can be deleted from an immutable folder.
  if (std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no chattr";
  boxes.seen.clear();
  for (const char* title : {"FBX Scene", "Alembic Scene"}) {
    const std::string file = folder + (std::strcmp(title, "FBX Scene") == 0 ? "/solved.fbx" : "/solved.abc");
    Export(s.scene.doc, title, file);
  }
  // Cleared before any assertion, since a fatal one would return with the folder still locked and
  // impossible to clean up.
  std::system(("chattr -i '" + folder + "'").c_str());
  ASSERT_EQ(boxes.seen.size(), 2u);
  // The refused rotation order is still remembered here, yet the message is about opening: the
  // export fails there before the setting is looked at.
  EXPECT_EQ(boxes.seen[0], folder + "/solved.fbx: Couldn't open output file");
  EXPECT_EQ(boxes.seen[1], folder + "/solved.abc: Couldn't open output file");
  EXPECT_TRUE(Leftovers(folder).empty());
}

// Batch mode's export step runs the exporter the job names, into the export
// folder, without a dialog.
TEST(ExporterScripts, BatchExportStepWritesTheJobsExporterIntoTheExportFolder) {
  Solved s;
  SceneHost host;
  Boxes boxes;
  const std::string folder = s.scene.dir.File("exports");
  std::filesystem::create_directories(folder);
  // A counter, so the raise and the lowering must stay paired around the change.
  ++AppPrefs->suppress;
  AppPrefs->SetString(folder.c_str(), PREF_FOLDER, PREF_FOLDER_EXPORT);
  --AppPrefs->suppress;
  // Called for its scan as much as for the check: it fills the exporter list, and the index itself
  // isn't needed.
  ASSERT_GE(Exporter("Alembic Scene"), 0);
  SceneDoc& doc = s.scene.doc;
  Unrecorded(doc, [&] { doc.SetString("Alembic Scene", A_SCENE, SCENE_EXPTYPE); });
  // The scene names an exporter but no output file here, so the name comes from the job's:
  // job7.zvj gives job7.abc in the export folder.
  doc.file_name.Assign(s.scene.dir.File("job7.zvj").c_str());
  doc.batch_job = 1;
  TrackingBatchHooks batch;
  Str message;
  batch.Export(doc, message);
  // Reset before the checks, so the document is in batch mode only while the step runs.
  doc.batch_job = 0;
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0];
  EXPECT_EQ(std::string(message.Text()), "Exported Alembic Scene: " + folder + "/job7.abc");
  zv::abc::IArchive a;
  EXPECT_TRUE(a.OpenFile(folder + "/job7.abc")) << a.Error();
  EXPECT_EQ(Leftovers(folder), std::vector<std::string>{"job7.abc"});
}

}  // namespace
