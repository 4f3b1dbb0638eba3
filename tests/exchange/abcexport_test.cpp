// The Alembic export: cameras and moving objects written per frame, read back
// by our reader and by the independent one, against the scene's values by
// formula; names, time bases, camera choice and the option text.
#include "exchange/abcexport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alembic/testkit.h"
#include "exportkit.h"
#include "mesh/meshaxs.h"
#include "scenedb/rowattr.h"
#include "scene/scnattr.h"
#include "support/tempdir.h"

namespace {

using namespace exporttest;
using namespace zv::abc;
using namespace abctest;

// A solved camera (pan, tilt change, travel, zoom) and a moving object in a
// 24 frames-per-second shot of frames 10 to 49 on a 36 mm plate.
struct Solved {
  Scene sc;
  int32_t shot, cam, obj;
  // With zoom false the field of view stays at 40 degrees, and with moving false the camera holds
  // one pose. The object moves in both cases, so its samples do not depend on the flags.
  explicit Solved(bool zoom = true, bool moving = true) {
    shot = sc.Shot(24, 10, 49);
    sc.s.Edit([&] {
      // The plate width sets the expected lens: half of 36 mm is the 18 in the focal length 18 /
      // tan(fov / 2).
      sc.doc.SetDouble(36.0, A_SHOT, shot, SHOT_PLATEW);
      sc.doc.SetDouble(1.0, A_SHOT, shot, SHOT_SQEZ);
    });
    cam = sc.Object(shot, "Camera01");
    obj = sc.Object(shot, "Object01", cam);
    // The export takes its main camera from the active object, so without this line the job would
    // have none.
    sc.Active(cam);
    for (int32_t f = 10; f <= 49; ++f) {
      // m multiplies the camera's motion terms. When moving, the second angle runs from 120
      // degrees at frame 10 through 180 at frame 30 to 237 at frame 49, so a half turn is crossed.
      const double m = moving ? 1.0 : 0.0;
      sc.Pose(cam, f, Vector(2 + 0.25 * f * m, -5 + 0.02 * f * f * m, 1.6 + 0.01 * f * m),
              Vector(0.2 + 0.015 * f * m, (120 + 3.0 * (f - 10) * m) * kDeg, 0.1 - 0.004 * f * m));
      // With zoom, 40 degrees at frame 10 grows by half a degree a frame to 59.5 at frame 49.
      sc.Fov(cam, f, (40 + (zoom ? 0.5 * (f - 10) : 0.0)) * kDeg);
      sc.Pose(obj, f, Vector(1, 2 + 0.1 * f, 0), Vector(0, 0, 0.05 * f));
    }
  }
};

// The 16 matrix values the file holds for a transform (rows X, Y, Z, origin).
std::vector<double> Rows16(const Transform& t, double scale = 1.0) {
  // Row by row, with zeros in the fourth column but for the closing 1. The scale reaches row 3
  // alone: an origin x of 2 with scale 0.01 gives v[12] = 0.02 and leaves the axes as they are.
  std::vector<double> v(16, 0.0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) v[size_t(4 * r + c)] = t.m[r][c] * (r == 3 ? scale : 1.0);
  v[15] = 1.0;
  return v;
}

double MaxGap(const std::vector<double>& a, const std::vector<double>& b) {
  // Lists of different length give a gap that no tolerance here accepts, so a missing value fails
  // the comparison and the loop never reads past the shorter list.
  if (a.size() != b.size()) return 1e300;
  double g = 0;
  for (size_t i = 0; i < a.size(); ++i) g = std::max(g, std::fabs(a[i] - b[i]));
  return g;
}

// Our reader's samples of a transform's .vals or a camera's .core, by object path.
struct Ours {
  // Kept beside the copied samples because the tests also ask it for Valid, Error, Info and
  // TimeSamplings.
  IArchive a;
  std::vector<std::pair<std::string, std::string>> objects;
  // Maps an object path to the index of its time sampling and to its samples, 16 doubles apiece.
  std::map<std::string, std::pair<uint32_t, std::vector<std::vector<double>>>> samples;
  explicit Ours(const std::string& path) {
    // A file that does not open leaves both containers empty; the caller learns of it through
    // a.Valid().
    if (!a.OpenFile(path)) return;
    Walk(a.Top(), "");
  }
  // Goes depth first and records a parent before its children, so the object list has a fixed
  // order and can be compared as a whole.
  void Walk(const IObject& o, const std::string& path) {
    for (size_t i = 0; i < o.Children(); ++i) {
      IObject c = o.Child(i);
      const std::string p = path + "/" + c.Name();
      const std::string schema = c.Meta().Get("schema");
      objects.emplace_back(p, schema.empty() ? "-" : schema);
      // The four pairs of title and name are all tried. A transform is found by .xform with .vals
      // and a camera by .geom with .core; a compound that is not valid is skipped before Find.
      for (const char* title : {".xform", ".geom"}) {
        ICompound g = c.Properties().Compound(title);
        for (const char* name : {".vals", ".core"})
          if (const PropHeader* h = g.Valid() ? g.Find(name) : nullptr) {
            auto& e = samples[p];
            e.first = h->timeSampling;
            for (uint32_t k = 0; k < h->samples; ++k) {
              const uint8_t* b;
              uint64_t n;
              // Sixteen zeros stay in place when a sample cannot be read or is not a single
              // element. The sample count is then still right, but the comparison of values fails.
              std::vector<double> v(16);
              if (g.Sample(*h, k, b, n) && n == 1) std::memcpy(v.data(), b, 16 * 8);
              e.second.push_back(v);
            }
          }
      }
      Walk(c, p);
    }
  }
};

TEST(AbcExport, CameraAndObjectSamplesMatchTheSceneInBothReaders) {
  Solved s;
  TempDir dir;
  const std::string path = dir.File("scene.abc");
  ASSERT_EQ(ExportABC(s.sc.doc, path.c_str(), ""), 1);
  Ours ours(path);
  ASSERT_TRUE(ours.a.Valid()) << ours.a.Error();
  const bool peer = HavePeer();
  PeerReport r;
  if (peer) {
    r = ReadWithPeer(path, dir.File("report.txt"));
    ASSERT_TRUE(r.ok);
  } else {
    // ADD_FAILURE marks the test failed without returning, so the checks with our own reader still
    // run.
    ADD_FAILURE() << "no python3 with numpy: the independent reader did not run";
  }
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"/Camera01", kXformSchema}, {"/Camera01/Camera01Data", kCameraSchema}, {"/Object01", kXformSchema}};
  EXPECT_EQ(ours.objects, objects);
  if (peer) EXPECT_EQ(r.objects, objects);

  // Archive information and the shot's time sampling: 1/24 s a sample from
  // frame 10 (a movie: frame base userStart 0).
  EXPECT_EQ(ours.a.Info().Get("_ai_Application"), "Zentrovue 2310");
  EXPECT_EQ(ours.a.Info().Get("_ai_Description"), "Exported from: (unnamed)");
  // Index 0 is the default sampling of an Alembic archive, which values with a single sample use
  // here; index 1 is the shot's.
  ASSERT_EQ(ours.a.TimeSamplings().size(), 2u);
  EXPECT_EQ(ours.a.TimeSamplings()[1].timePerCycle, 1.0 / 24);
  EXPECT_EQ(ours.a.TimeSamplings()[1].times[0], 10.0 / 24);
  EXPECT_EQ(ours.a.TimeSamplings()[1].maxSamples, 40u);
  if (peer) {
    EXPECT_EQ(r.info.at("_ai_Application"), "Zentrovue 2310");
    EXPECT_EQ(r.info.at("_ai_Description"), "Exported from: (unnamed)");
    EXPECT_FALSE(r.info.at("_ai_DateWritten").empty());
    ASSERT_EQ(r.samplings.size(), 2u);
    EXPECT_EQ(r.samplings[1].timePerCycle, 1.0 / 24);
    EXPECT_EQ(r.samplings[1].times, std::vector<double>{10.0 / 24});
  }

  // Gives null for an absent property, where at() would throw. The check on the three pointers has
  // to come before the loop, which dereferences them.
  auto peerSamples = [&](const std::string& p, const char* prop) -> const PeerReport::Samples* {
    auto it = r.samples.find({p, prop});
    return it == r.samples.end() ? nullptr : &it->second;
  };
  const auto& camVals = ours.samples.at("/Camera01");
  const auto& objVals = ours.samples.at("/Object01");
  const auto& core = ours.samples.at("/Camera01/Camera01Data");
  EXPECT_EQ(camVals.first, 1u);
  EXPECT_EQ(core.first, 1u);
  ASSERT_EQ(camVals.second.size(), 40u);
  ASSERT_EQ(objVals.second.size(), 40u);
  ASSERT_EQ(core.second.size(), 40u);
  const auto* pCam = peer ? peerSamples("/Camera01", ".vals") : nullptr;
  const auto* pObj = peer ? peerSamples("/Object01", ".vals") : nullptr;
  const auto* pCore = peer ? peerSamples("/Camera01/Camera01Data", ".core") : nullptr;
  if (peer) ASSERT_TRUE(pCam && pObj && pCore && pCam->values.size() == 40 && pCore->values.size() == 40);
  for (int32_t f = 10; f <= 49; ++f) {
    // Samples count from the shot's first frame: sample 0 is frame 10 and sample 39 is frame 49.
    const size_t k = size_t(f - 10);
    // A camera keeps its own axes; only its placement goes to Y-up: pose × (x, z, -y).
    const std::vector<double> cam = Rows16(s.sc.PoseOf(s.cam, f) * ToExport());
    // A moving object's own axes are converted like the world's.
    const std::vector<double> obj = Rows16(ToInternal() * s.sc.PoseOf(s.obj, f) * ToExport());
    EXPECT_LT(MaxGap(camVals.second[k], cam), 1e-12) << f;
    EXPECT_LT(MaxGap(objVals.second[k], obj), 1e-12) << f;
    double fov = 0;
    GetObjFovHistKey(s.sc.doc, s.cam, f, fov);
    // Alembic's camera order: focal length in millimetres, horizontal aperture in centimetres and
    // its offset, vertical aperture and its offset, squeeze, four overscans, f-stop, focus
    // distance, shutter open and close, near and far planes. At frame 10, 40 degrees give 18 /
    // tan(20 degrees), about 49.45; the 16:9 shape makes the vertical aperture 3.6 / 1.7778 =
    // 2.025.
    const std::vector<double> want = {18.0 / std::tan(fov / 2), 3.6, 0, 3.6 / (16.0 / 9.0), 0, 1, 0, 0, 0, 0,
                                      5.6, 5.0, -0.25, 0.25, 0.1, 100000};
    EXPECT_LT(MaxGap(core.second[k], want), 1e-12) << f;
    if (peer) {
      EXPECT_LT(MaxGap(pCam->values[k], cam), 1e-12) << f;
      EXPECT_LT(MaxGap(pObj->values[k], obj), 1e-12) << f;
      EXPECT_LT(MaxGap(pCore->values[k], want), 1e-12) << f;
    }
  }
}

// A partial solve: the frames the solve left unsolved are not written as if
// solved; the camera and its lens are sampled at the solved frames only, an
// object solved once has one sample, and the note counts what was left out.
TEST(AbcExport, UnsolvedFramesAreLeftOutAndCounted) {
  Solved s;
  // Gets a solved pose at frame 20 alone, hence one sample in the file and 39 frames in the note.
  const int32_t once = s.sc.Object(s.shot, "Once01", s.cam);
  // Six frames, with gaps at the start, in the middle and at the end, leave 34 solved. The first
  // sample is therefore frame 12 at 0.5 s and not the shot's first frame.
  const std::vector<int32_t> unsolved = {10, 11, 30, 31, 32, 49};
  for (int32_t f = 10; f <= 49; ++f) {
    const bool off = std::find(unsolved.begin(), unsolved.end(), f) != unsolved.end();
    if (off) {
      // The last argument 0 marks the frame unsolved. The pose lies far from the camera's path, so
      // one written by mistake could not pass the 1e-12 comparison.
      s.sc.Pose(s.cam, f, Vector(0, -100, 10), Vector(0, 0, 0), 0);
      s.sc.Fov(s.cam, f, 45 * kDeg, 0);
    }
    s.sc.Pose(once, f, Vector(f, 0, 0), Vector(0, 0, 0.01 * f), f == 20 ? 1 : 0);
  }
  TempDir dir;
  const std::string path = dir.File("partial.abc");
  std::string note;
  ASSERT_EQ(ExportABC(s.sc.doc, path.c_str(), "", &note), 1) << note;
  EXPECT_EQ(note, "unsolved frames left out: Camera01 6 frames, Once01 39 frames");
  Ours ours(path);
  ASSERT_TRUE(ours.a.Valid()) << ours.a.Error();
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"/Camera01", kXformSchema}, {"/Camera01/Camera01Data", kCameraSchema}, {"/Object01", kXformSchema},
      {"/Once01", kXformSchema}};
  EXPECT_EQ(ours.objects, objects);
  EXPECT_EQ(ours.samples.at("/Once01").second.size(), 1u);
  std::vector<int32_t> solved;
  std::vector<double> times;
  for (int32_t f = 10; f <= 49; ++f)
    if (std::find(unsolved.begin(), unsolved.end(), f) == unsolved.end()) {
      solved.push_back(f);
      // The times are compared exactly, so they are formed by one division; adding up steps of
      // 1/24 would gather rounding errors.
      times.push_back(f / 24.0);
    }
  const auto& cam = ours.samples.at("/Camera01");
  const auto& core = ours.samples.at("/Camera01/Camera01Data");
  // The index comes from the file, so it is checked before it is used.
  ASSERT_LT(cam.first, ours.a.TimeSamplings().size());
  const TimeSampling& ts = ours.a.TimeSamplings()[cam.first];
  // The gaps rule out a uniform step, so the sampling is acyclic and lists all 34 times.
  EXPECT_EQ(ts.timePerCycle, kAcyclicTimePerCycle);
  EXPECT_EQ(ts.times, times);
  EXPECT_EQ(core.first, cam.first);
  ASSERT_EQ(cam.second.size(), solved.size());
  ASSERT_EQ(core.second.size(), solved.size());
  // k counts samples and solved[k] names the frame: k = 17 is frame 29, and k = 18 is frame 33,
  // after the middle gap.
  for (size_t k = 0; k < solved.size(); ++k)
    EXPECT_LT(MaxGap(cam.second[k], Rows16(s.sc.PoseOf(s.cam, solved[k]) * ToExport())), 1e-12) << solved[k];
  // The object solved on every frame keeps the shot's own sampling.
  EXPECT_EQ(ours.samples.at("/Object01").second.size(), 40u);
  // The second reader is optional in this test; without it the checks above stand alone.
  if (HavePeer()) {
    const PeerReport r = ReadWithPeer(path, dir.File("report.txt"));
    ASSERT_TRUE(r.ok);
    const auto it = r.samples.find({"/Camera01", ".vals"});
    ASSERT_NE(it, r.samples.end());
    ASSERT_LT(it->second.ts, r.samplings.size());
    EXPECT_EQ(r.samplings[it->second.ts].times, times);
    EXPECT_EQ(it->second.values.size(), solved.size());
  }
}

TEST(AbcExport, StaticCameraAndConstantFieldOfViewWriteOneSampleAtIndexZero) {
  struct Case {
    bool zoom, moving;
    // The Ts values are indices into the archive's samplings: 0 with one sample for a value that
    // stays constant, 1 with 40 samples for one that changes. Transform and lens are judged apart,
    // so they can differ within one camera.
    uint32_t camTs, camSamples, coreTs, coreSamples;
  };
  const Case cases[] = {
      {false, false, 0, 1, 0, 1},   // static camera, constant field of view
      {false, true, 1, 40, 0, 1},   // constant field of view on a moving camera
      {true, false, 0, 1, 1, 40},   // zoom on a static camera
  };
  for (const Case& c : cases) {
    Solved s(c.zoom, c.moving);
    TempDir dir;
    const std::string path = dir.File("scene.abc");
    ASSERT_EQ(ExportABC(s.sc.doc, path.c_str(), ""), 1);
    Ours ours(path);
    const auto& cam = ours.samples.at("/Camera01");
    const auto& core = ours.samples.at("/Camera01/Camera01Data");
    EXPECT_EQ(cam.first, c.camTs) << c.zoom << c.moving;
    EXPECT_EQ(cam.second.size(), c.camSamples) << c.zoom << c.moving;
    EXPECT_EQ(core.first, c.coreTs) << c.zoom << c.moving;
    EXPECT_EQ(core.second.size(), c.coreSamples) << c.zoom << c.moving;
    // The one sample is the state at the shot's first frame.
    EXPECT_LT(MaxGap(cam.second[0], Rows16(s.sc.PoseOf(s.cam, 10) * ToExport())), 1e-12);
    // Frame 10 has 40 degrees with and without zoom, so one expected value serves all three cases.
    EXPECT_NEAR(core.second[0][0], 18.0 / std::tan(40 * kDeg / 2), 1e-12);
  }
}

TEST(AbcExport, NamesAreUniqueArchiveWideWithOneCounter) {
  Scene sc;
  // Both shots have the same rate, so the empty option text exports the two cameras into one
  // archive.
  const int32_t a = sc.Shot(24, 0, 4), b = sc.Shot(24, 0, 4);
  const int32_t c1 = sc.Object(a, "Camera01"), c2 = sc.Object(b, "Camera01");
  sc.Object(b, "Rig/Arm", c2);  // "/" separates archive paths
  sc.Active(c1);
  TempDir dir;
  const std::string path = dir.File("names.abc");
  ASSERT_EQ(ExportABC(sc.doc, path.c_str(), ""), 1);
  Ours ours(path);
  // The counter is not restarted for each base name: the second Camera01 takes 1 and its data
  // object takes 2. Rig_Arm is still free and gets no suffix.
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"/Camera01", kXformSchema},
      {"/Camera01/Camera01Data", kCameraSchema},
      {"/Camera01_0001", kXformSchema},
      {"/Camera01_0001/Camera01Data_0002", kCameraSchema},
      {"/Rig_Arm", kXformSchema}};
  EXPECT_EQ(ours.objects, objects);

  // A new job starts with no used names and a counter of 0, whatever the export above handed out.
  AbcExportJob job(sc.doc);
  const struct {
    const char* in;
    const char* out;
    int32_t free, counter;
  } names[] = {{"A", "A", 1, 0}, {"A", "A_0001", 0, 1}, {"B", "B", 1, 1}, {"A_0001", "A_0001_0002", 0, 2},
               {"A", "A_0003", 0, 3}, {"\xc3\xa9", "\xc3\xa9", 1, 3}, {"a", "a", 1, 3}};
  // The rows depend on their order, since the job keeps names and counter between them. The second
  // row handed out A_0001, so asking for it in the fourth gives A_0001_0002. Case counts: "a" is
  // free although "A" is taken.
  for (const auto& n : names) {
    std::string name = n.in;
    EXPECT_EQ(AbcUniqueName(job, name), n.free) << n.in;
    EXPECT_EQ(name, n.out);
    EXPECT_EQ(job.nameCounter, n.counter);
  }
  // Sorted as unsigned bytes.
  EXPECT_EQ(job.usedNames, (std::vector<std::string>{"A", "A_0001", "A_0001_0002", "A_0003", "B", "a", "\xc3\xa9"}));
}

TEST(AbcExport, WhichChoosesTheCameras) {
  Scene sc;
  // Measured against A's shot, B has the same rate and frames, C the same rate but a longer range,
  // and D another rate.
  const int32_t sa = sc.Shot(24, 0, 9), sb = sc.Shot(24, 0, 9), sc2 = sc.Shot(24, 0, 19), sd = sc.Shot(25, 0, 9);
  const int32_t ca = sc.Object(sa, "A");
  sc.Object(sb, "B");
  sc.Object(sc2, "C");
  sc.Object(sd, "D");
  sc.Active(ca);
  sc.doc.activeShot = sa;
  // 0 takes the active shot, 1 the shots of the same rate, 2 those that also share the frame
  // range, and 3 takes them all. Empty text acts as 1. With 5 no camera is written, yet the export
  // still returns 1.
  const struct {
    const char* options;
    std::set<std::string> cameras;
  } cases[] = {
      {"$0;w", {"/A"}},
      {"$1;w", {"/A", "/B", "/C"}},
      {"", {"/A", "/B", "/C"}},
      {"$2;w", {"/A", "/B"}},
      {"$3;w", {"/A", "/B", "/C", "/D"}},
      {"$5;w", {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.File("which.abc");
    ASSERT_EQ(ExportABC(sc.doc, path.c_str(), c.options), 1) << c.options;
    Ours ours(path);
    std::set<std::string> got;
    // A second slash marks an object below the top level, such as a camera's data object;
    // searching from index 1 steps over the leading slash.
    for (const auto& o : ours.objects)
      if (o.first.find('/', 1) == std::string::npos) got.insert(o.first);
    EXPECT_EQ(got, c.cameras) << c.options;
  }
}

TEST(AbcExport, WorkAreaPlacesTheShotInTime) {
  Solved s;
  const struct {
    const char* options;
    // With userStart 24, frame 10 is placed at (10 + 24) / 24, about 1.417 s. With work area 0
    // userStart takes the place of the first frame, which gives 1 s.
    double first;  // seconds of the first sample: (start + frame base) / rate
  } cases[] = {
      {"", 10.0 / 24},                // 2 on a movie: userStart 0
      {"$24;o", (10.0 + 24) / 24},    // 2 on a movie: userStart
      {"$24;o$1;W", (10.0 + 24) / 24},
      {"$24;o$0;W", 24.0 / 24},       // the range starts at userStart
      {"$24;o$5;W", 24.0 / 24},       // any other value behaves as 0
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.File("t.abc");
    ASSERT_EQ(ExportABC(s.sc.doc, path.c_str(), c.options), 1) << c.options;
    IArchive a;
    ASSERT_TRUE(a.OpenFile(path));
    ASSERT_EQ(a.TimeSamplings().size(), 2u) << c.options;
    EXPECT_DOUBLE_EQ(a.TimeSamplings()[1].times[0], c.first) << c.options;
    // The options move the first time and leave the step at 1/24 s.
    EXPECT_EQ(a.TimeSamplings()[1].timePerCycle, 1.0 / 24);
  }
}

TEST(AbcExport, ZKeepsInternalMatricesAndScalingMovesOrigins) {
  Solved s;
  s.sc.s.Edit([&] {
    s.sc.doc.SetDouble(0.25, A_SCENE, SCENE_PNEAR);
    s.sc.doc.SetDouble(900.0, A_SCENE, SCENE_PFAR);
  });
  TempDir dir;
  const std::string z = dir.File("z.abc"), scaled = dir.File("s.abc"), planes = dir.File("c.abc");
  ASSERT_EQ(ExportABC(s.sc.doc, z.c_str(), "Z"), 1);
  ASSERT_EQ(ExportABC(s.sc.doc, scaled.c_str(), "$0.01;s"), 1);
  ASSERT_EQ(ExportABC(s.sc.doc, planes.c_str(), "$0.5;sC"), 1);
  Ours oz(z), os(scaled), oc(planes);
  // Frames 10, 23, 36 and 49, so both ends of the shot are compared.
  for (int32_t f = 10; f <= 49; f += 13) {
    const size_t k = size_t(f - 10);
    EXPECT_LT(MaxGap(oz.samples.at("/Camera01").second[k], Rows16(s.sc.PoseOf(s.cam, f))), 1e-12) << f;
    EXPECT_LT(MaxGap(oz.samples.at("/Object01").second[k], Rows16(s.sc.PoseOf(s.obj, f))), 1e-12) << f;
    // The expected matrix has row 3 scaled and the axes untouched, so an export that scaled the
    // rotation too would fail here.
    EXPECT_LT(MaxGap(os.samples.at("/Camera01").second[k], Rows16(s.sc.PoseOf(s.cam, f) * ToExport(), 0.01)), 1e-12);
  }
  // The scene's clipping distances, scaled, in place of 0.1 and 100000.
  const auto& core = oc.samples.at("/Camera01/Camera01Data").second[0];
  // 0.125 and 450 are exact in binary, so plain equality can be asked for.
  EXPECT_EQ(core[14], 0.25 * 0.5);
  EXPECT_EQ(core[15], 900.0 * 0.5);
}

TEST(AbcExport, DescriptionNamesTheSceneFileUnlessItHoldsSeparators) {
  Scene sc;
  EXPECT_EQ(AbcDescriptionText(sc.doc), "Exported from: (unnamed)");
  sc.doc.file_name.Assign("/shots/take 3.zvj");
  EXPECT_EQ(AbcDescriptionText(sc.doc), "Exported from: /shots/take 3.zvj");
  // Alembic metadata is a text of key=value pairs joined by semicolons. A name holding either
  // character would break up the pairs, so the whole description is left empty.
  sc.doc.file_name.Assign("/shots/a;b.zvj");
  EXPECT_EQ(AbcDescriptionText(sc.doc), "");
  sc.doc.file_name.Assign("/shots/a=b.zvj");
  EXPECT_EQ(AbcDescriptionText(sc.doc), "");
}

TEST(AbcExport, OptionTextTable) {
  Solved s;
  AbcExportJob job(s.sc.doc);
  EXPECT_EQ(job.mainCamera, s.cam);
  // "$" opens a text, ";" closes it, and the letter that follows reads it as a number: "$24;o"
  // sets userStart and "$0.01;s" sets scaling.
  AbcApplyOptions(job, "$24;o$1;wmq$0.01;s");
  EXPECT_EQ(job.userStart, 24);
  EXPECT_EQ(job.which, 1);
  EXPECT_EQ(job.markers, 1);
  EXPECT_EQ(job.doQuad, 1);
  EXPECT_EQ(job.scaling, 0.01);
  EXPECT_EQ(job.workArea, 2);  // untouched

  // A null option text is accepted and leaves the defaults, which are listed here.
  AbcExportJob d(s.sc.doc);
  AbcApplyOptions(d, nullptr);
  EXPECT_EQ(d.workArea, 2);
  EXPECT_EQ(d.which, 1);
  EXPECT_EQ(d.scaling, 1.0);
  EXPECT_EQ(d.vgrid, 10);
  EXPECT_EQ(d.singleMesh, -1);
  // A tolerance of 1e-300 amounts to asking for equal matrices.
  EXPECT_LT(MaxGap(Rows16(d.toExport), Rows16(ToExport())), 0.0 + 1e-300);

  AbcExportJob q(s.sc.doc);
  // Letters act from left to right on one job. Two q count up to 2, the Z between "$2;" and v does
  // not use up the 2, and one "$3.5;" serves both z and c.
  AbcApplyOptions(q, "qqSx7$5;W$2;ZvnD$abc;g$3.5;zcC");
  EXPECT_EQ(q.doQuad, 2);
  EXPECT_EQ(q.doScreen, 1);
  EXPECT_EQ(q.workArea, 5);
  EXPECT_EQ(q.vgrid, 2);  // "Z" leaves the pending text
  EXPECT_EQ(q.normals, 2);
  EXPECT_EQ(q.fixAD, 2);
  EXPECT_EQ(q.usePreprocessor, 0);  // no digits
  EXPECT_EQ(q.trksiz, 3.5);
  EXPECT_EQ(q.scnovr, 3.5);
  EXPECT_EQ(q.setPlanes, 1);
  // Z sets both conversions to the identity, which is how an export with Z keeps the scene's own
  // matrices.
  EXPECT_EQ(MaxGap(Rows16(q.toExport), Rows16(Transform())), 0.0);
  EXPECT_EQ(MaxGap(Rows16(q.toInternal), Rows16(Transform())), 0.0);

  AbcExportJob m(s.sc.doc);
  AbcApplyOptions(m, "$-12;M");
  EXPECT_EQ(m.singleMesh, -1);  // no mesh has that RUID
}

TEST(AbcExport, FailedExportLeavesTheEarlierFile) {
  const struct {
    // Zero, negative, not a number and infinite: none of them gives a usable time per frame.
    double rate;
  } cases[] = {{0.0}, {-24.0}, {std::nan("")}, {1.0 / 0.0}};
  for (const auto& c : cases) {
    Solved s;
    s.sc.s.Edit([&] { s.sc.doc.SetDouble(c.rate, A_SHOT, s.shot, SHOT_RATE); });
    TempDir dir;
    const std::string path = dir.File("scene.abc");
    // Plays the part of an earlier export under the same name, which must survive byte for byte.
    WriteAll(path, {'o', 'l', 'd'});
    std::string why;
    // Choice 3 takes cameras whatever their rate, so the shot with the bad rate is not dropped
    // before the rate is judged.
    EXPECT_EQ(ExportABC(s.sc.doc, path.c_str(), "$3;w", &why), 0) << c.rate;
    EXPECT_NE(why.find("frame rate"), std::string::npos) << why;
    EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.rate;
    // The folder listing shows that the failed export leaves no partial file beside the old one.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"scene.abc"}) << c.rate;
  }
  Solved s;
  std::string why;
  EXPECT_EQ(ExportABC(s.sc.doc, "/nonexistent-folder/x.abc", "", &why), 0);
  EXPECT_NE(why.find("cannot create"), std::string::npos) << why;
}

}  // namespace

namespace {

TEST(AbcExport, HierarchyChildIsWrittenOnceUnderItsParentRelativeToIt) {
  Solved s;
  // Passing s.cam does not make the camera the parent: Object01 is created the same way and is
  // written at the top level. The parent comes from the links set below, which hold RUID values
  // and not row numbers.
  const int32_t child = s.sc.Object(s.shot, "Arm", s.cam);
  const int64_t parentId = s.sc.doc.GetLongId(A_OBJECT, s.obj, OBJ_RUID);
  const int64_t childId = s.sc.doc.GetLongId(A_OBJECT, child, OBJ_RUID);
  ASSERT_NE(parentId, childId);
  s.sc.s.Edit([&] {
    // The link is set in both directions: the child names its parent here, and the parent's list
    // names the child below.
    s.sc.doc.SetLongId(parentId, A_OBJECT, child, OBJ_PARENTRUID);
    const int64_t zero = 0;
    // A list is made if the cell does not hold one yet; InsertItems then makes room for the two
    // entries.
    if (s.sc.doc.GetSafeType(A_OBJECT, s.obj, OBJ_CHILDREN) != DT_LIS)
      s.sc.doc.MakeList(DT_LONGID, &zero, 8, A_OBJECT, s.obj, OBJ_CHILDREN);
    s.sc.doc.InsertItems(2, A_OBJECT, s.obj, OBJ_CHILDREN, 0);
    s.sc.doc.SetLongId(childId, A_OBJECT, s.obj, OBJ_CHILDREN, 0);
    s.sc.doc.SetLongId(987654321, A_OBJECT, s.obj, OBJ_CHILDREN, 1);  // names no row: skipped
  });
  // A damaged list that also names the parent under its child: written once.
  s.sc.s.Edit([&] {
    const int64_t zero = 0;
    // Object01 and Arm now name each other as children, so a walk that followed the lists without
    // remembering what it had written would not end.
    s.sc.doc.MakeList(DT_LONGID, &zero, 8, A_OBJECT, child, OBJ_CHILDREN);
    s.sc.doc.SetLongId(parentId, A_OBJECT, child, OBJ_CHILDREN, 0);
  });
  for (int32_t f = 10; f <= 49; ++f) s.sc.Pose(child, f, Vector(1.5, 2 + 0.1 * f, 0.3 * f), Vector(0.01 * f, 0.2, 0));
  TempDir dir;
  const std::string path = dir.File("rig.abc");
  ASSERT_EQ(ExportABC(s.sc.doc, path.c_str(), ""), 1);
  Ours ours(path);
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"/Camera01", kXformSchema}, {"/Camera01/Camera01Data", kCameraSchema},
      {"/Object01", kXformSchema}, {"/Object01/Arm", kXformSchema}};
  EXPECT_EQ(ours.objects, objects);
  const auto& arm = ours.samples.at("/Object01/Arm");
  ASSERT_EQ(arm.second.size(), 40u);
  // The origin sits in the last row, so points multiply from the left: the child's pose comes
  // first and the parent's inverse after it.
  for (int32_t f = 10; f <= 49; f += 7) {
    // Local to the parent: the child's pose times the inverse of the parent's,
    // with both axis conversions.
    const Transform rel = s.sc.PoseOf(child, f) * Transform::Inverse(s.sc.PoseOf(s.obj, f));
    EXPECT_LT(MaxGap(arm.second[size_t(f - 10)], Rows16(ToInternal() * rel * ToExport())), 1e-12) << f;
  }
}

}  // namespace

namespace {

// RecordMesh appends to both lists and never clears them, so a list has to be cleared before an
// export whose entries are checked.
std::vector<int32_t> gMeshesWritten;
std::vector<std::string> gMeshParents;

// Takes the place of the mesh writer and adds nothing to the archive, which is why the reader
// finds no objects after an export that did visit a mesh.
void RecordMesh(AbcExportJob&, int32_t mesh, OObject& parent, int32_t) {
  gMeshesWritten.push_back(mesh);
  gMeshParents.push_back(parent.Name());
}

TEST(AbcExport, MeshesWithoutParentGoToTheTopAndSingleMeshNeedsTheMainCamera) {
  Solved s;
  int32_t m0 = -1, m1 = -1;
  s.sc.s.Edit([&] {
    m0 = zv::NewMesh(s.sc.doc);
    m1 = zv::NewMesh(s.sc.doc);
    // Parent -1 makes m0 a free mesh, while m1 belongs to the camera.
    s.sc.doc.SetInt(-1, A_MESH, m0, MESH_PARENT);
    s.sc.doc.SetInt(s.cam, A_MESH, m1, MESH_PARENT);
  });
  const int64_t ruid1 = s.sc.doc.GetLongId(A_MESH, m1, MESH_RUID);
  // The writer table outlives a single export, so this copy is needed to put the former mesh
  // writer back at the end.
  AbcExportWriters saved = AbcWriters();
  AbcWriters().mesh = RecordMesh;
  TempDir dir;
  const std::string path = dir.File("m.abc");
  // "which" 0 with an active shot of no camera: no camera, but the free meshes.
  s.sc.doc.activeShot = 99;
  gMeshesWritten.clear(), gMeshParents.clear();
  EXPECT_EQ(ExportABC(s.sc.doc, path.c_str(), "$0;w"), 1);
  // m1 is absent because its parent camera was not chosen. m0 is handed the archive's top object,
  // which is named "ABC".
  EXPECT_EQ(gMeshesWritten, std::vector<int32_t>{m0});
  EXPECT_EQ(gMeshParents, std::vector<std::string>{"ABC"});
  EXPECT_TRUE(Ours(path).objects.empty());
  // One mesh: only that one, with the main camera's time sampling.
  gMeshesWritten.clear(), gMeshParents.clear();
  // M looks the mesh up by RUID. The active shot is still 99, yet this export succeeds, because
  // the main camera comes from the active object.
  const std::string one = "$" + std::to_string(ruid1) + ";M";
  EXPECT_EQ(ExportABC(s.sc.doc, path.c_str(), one.c_str()), 1);
  EXPECT_EQ(gMeshesWritten, std::vector<int32_t>{m1});
  IArchive a;
  ASSERT_TRUE(a.OpenFile(path));
  ASSERT_EQ(a.TimeSamplings().size(), 2u);
  EXPECT_EQ(a.TimeSamplings()[1].times[0], 10.0 / 24);
  // Without an active object there is no main camera: the single-mesh export fails.
  s.sc.doc.activeObject = -1;
  // The list still holds m1 from the export above; emptied, it shows that the failing export stops
  // before it reaches the mesh writer.
  gMeshesWritten.clear();
  std::string why;
  EXPECT_EQ(ExportABC(s.sc.doc, path.c_str(), one.c_str(), &why), 0);
  EXPECT_TRUE(gMeshesWritten.empty());
  EXPECT_FALSE(why.empty());
  AbcWriters() = saved;
}

}  // namespace
