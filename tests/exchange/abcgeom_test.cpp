// Trackers, chisel markers and meshes of the Alembic export, read back by our
// reader and by the independent one, against the scene's values by formula:
// tracker world positions, mesh world vertices from the mesh transform and
// scale, faces reversed, texture coordinates under the orientation codes.
#include "exchange/abcgeom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alembic/abcvtx.h"
#include "abcsamples.h"
#include "alembic/testkit.h"
#include "exchange/abcexport.h"
#include "meshkit.h"
#include "scene/objaxs.h"
#include "scene/scnattr.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

using namespace exporttest;
using namespace zv::abc;
using namespace abctest;

// Every sample of the listed properties of every object, as doubles, by
// (object path, property name), with the property's time sampling.
struct Read {
  IArchive a;
  std::vector<std::string> objects;
  struct Prop {
    uint32_t ts = 0;
    std::vector<std::vector<double>> samples;
  };
  std::map<std::pair<std::string, std::string>, Prop> props;
  explicit Read(const std::string& path) {
    if (a.OpenFile(path)) Walk(a.Top(), "");
  }
  void Walk(const IObject& o, const std::string& path) {
    for (size_t i = 0; i < o.Children(); ++i) {
      IObject c = o.Child(i);
      const std::string p = path + "/" + c.Name();
      objects.push_back(p);
      for (const char* title : {".xform", ".geom"}) {
        ICompound g = c.Properties().Compound(title);
        if (!g.Valid()) continue;
        for (const PropHeader& h : g.Headers()) {
          if (h.kind == kCompound) continue;
          Prop& e = props[{p, h.name}];
          e.ts = h.timeSampling;
          for (uint32_t k = 0; k < h.samples; ++k) {
            const uint8_t* b;
            uint64_t n;
            std::vector<double> v;
            if (g.Sample(h, k, b, n)) {
              AppendSampleValues(h.pod, b, n * h.extent, v);
            }
            e.samples.push_back(v);
          }
        }
      }
      Walk(c, p);
    }
  }
  bool Has(const std::string& path) const {
    for (const auto& o : objects)
      if (o == path) return true;
    return false;
  }
  const Prop& At(const std::string& path, const char* prop) const {
    static const Prop none;
    auto it = props.find({path, prop});
    return it == props.end() ? none : it->second;
  }
};

// The same archive through the independent reader; its samples must equal ours.
void AgreeWithPeer(const Read& ours, const std::string& path, const std::string& report) {
  if (!HavePeer()) {
    ADD_FAILURE() << "no python3 with numpy: the independent reader did not run";
    return;
  }
  const PeerReport r = ReadWithPeer(path, report);
  ASSERT_TRUE(r.ok);
  std::vector<std::string> paths;
  for (const auto& o : r.objects) paths.push_back(o.first);
  EXPECT_EQ(paths, ours.objects);
  for (const auto& [key, s] : r.samples) {
    const Read::Prop& mine = ours.At(key.first, key.second.c_str());
    EXPECT_EQ(s.ts, mine.ts) << key.first << " " << key.second;
    ASSERT_EQ(s.values.size(), mine.samples.size()) << key.first << " " << key.second;
    for (size_t k = 0; k < s.values.size(); ++k) EXPECT_EQ(s.values[k], mine.samples[k]) << key.first << key.second << k;
  }
}

Vector At3(const std::vector<double>& v, size_t i) { return Vector(v[3 * i], v[3 * i + 1], v[3 * i + 2]); }
double Gap(const Vector& a, const Vector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
Transform FromRows16(const std::vector<double>& v) {
  Transform t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) t.m[r][c] = v[size_t(4 * r + c)];
  return t;
}

// A 24 frames-per-second shot of frames 10 to 20, a moving camera 15 units
// behind the trackers, and a moving object.
struct TrkScene {
  Scene sc;
  int32_t shot, cam, obj;
  TrkScene() {
    shot = sc.Shot(24, 10, 20);
    cam = sc.Object(shot, "Cam");
    obj = sc.Object(shot, "Obj", cam);
    sc.Active(cam);
    sc.s.Edit([&] {
      for (int32_t k = 0; k <= SCENE_PORBDIS - SCENE_PNEAR; ++k) sc.doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR + k);
    });
    // The camera looks down its -Z axis: placed along +Z it sees the trackers.
    sc.Pose(cam, 10, Vector(), Vector());
    const Vector back = sc.PoseOf(cam, 10).Row(2);
    for (int32_t f = 10; f <= 20; ++f) {
      sc.Pose(cam, f, Vector(1.5, 2, 1) + back * (15.0 + 0.2 * f), Vector(0, 0, 0.01 * f));
      sc.Fov(cam, f, 50 * kDeg);
      sc.Pose(obj, f, Vector(1 + 0.1 * f, 2, 0.5), Vector(0.1, 0.02 * f, 0.3));
    }
  }
};

TEST(AbcTrackers, SamplesFollowTheSolvedWorldPositions) {
  TrkScene ts;
  const int32_t still = AddTracker(ts.sc, ts.cam, "Still", Vector(1, 2, 3));
  const int32_t path = AddTracker(ts.sc, ts.cam, "Path", Vector(0, 0, 0));
  const int32_t onObj = AddTracker(ts.sc, ts.obj, "OnObj", Vector(-0.5, 0.25, 1));
  AddTracker(ts.sc, ts.cam, "Unsolved", Vector(0, 0, 0));
  const int32_t hidden = AddTracker(ts.sc, ts.cam, "NotExported", Vector(0, 0, 0));
  ts.sc.s.Edit([&] {
    TrkAxs& trk = Trk(ts.sc.doc);
    ts.sc.doc.SetInt(2, A_TRACKER, path, TRACKER_ISSOLVED);
    for (int32_t f = 10; f <= 20; ++f) trk.SetTrkIndPath(path, f, Vector(0.5 * f, 1, 2 - 0.1 * f), 1);
    ts.sc.doc.SetInt(0, A_TRACKER, path + 2, TRACKER_ISSOLVED);
    ts.sc.doc.SetInt(0, A_TRACKER, hidden, TRACKER_EXPORTABLE);
  });
  TempDir dir;
  const std::string file = dir.File("t.abc");
  ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), "$0.5;s"), 1);
  Read r(file);
  ASSERT_TRUE(r.a.Valid()) << r.a.Error();
  EXPECT_EQ(r.objects, (std::vector<std::string>{"/Cam", "/Cam/CamData", "/CamTrackers", "/CamTrackers/Still",
                                                 "/CamTrackers/Path", "/Obj", "/Obj/ObjTrackers",
                                                 "/Obj/ObjTrackers/OnObj"}));
  AgreeWithPeer(r, file, dir.File("report.txt"));
  // The group has no samples of its own.
  EXPECT_TRUE(r.At("/CamTrackers", ".vals").samples.empty());
  TrkAxs& trk = Trk(ts.sc.doc);
  const struct {
    const char* path;
    int32_t t;
    uint32_t ts;
    bool object;
  } cases[] = {{"/CamTrackers/Still", still, 0, false},  // still: index 0, a sample per frame
               {"/CamTrackers/Path", path, 1, false},
               {"/Obj/ObjTrackers/OnObj", onObj, 0, true}};
  for (const auto& c : cases) {
    const Read::Prop& v = r.At(c.path, ".vals");
    EXPECT_EQ(v.ts, c.ts) << c.path;
    ASSERT_EQ(v.samples.size(), 11u) << c.path;
    EXPECT_EQ(r.At(c.path, ".ops").samples[0], std::vector<double>{0x10}) << c.path;  // one translation
    for (int32_t f = 10; f <= 20; ++f) {
      Vector w;
      ASSERT_TRUE(trk.GetTrkSolvedWorld(c.t, f, w));
      if (c.object) w = w * Transform::Inverse(ts.sc.PoseOf(ts.obj, f));
      const Vector want = (w * ToExport()) * 0.5;
      EXPECT_LT(Gap(At3(v.samples[size_t(f - 10)], 0), want), 1e-12 * 100) << c.path << " " << f;
    }
  }
}

// With an anamorphic distance on the main camera: a camera's tracker and
// both of a moving object's are compensated, a far tracker of the camera is not.
TEST(AbcTrackers, AnamorphicCompensation) {
  MeshHooksScope hooks;
  TrkScene ts;
  const int32_t near = AddTracker(ts.sc, ts.cam, "Near", Vector(1, 2, 3));
  const int32_t far = AddTracker(ts.sc, ts.cam, "Far", Vector(0.2, 0.9, 0.1));
  const int32_t objNear = AddTracker(ts.sc, ts.obj, "ObjNear", Vector(-0.5, 0.25, 1));
  const int32_t objFar = AddTracker(ts.sc, ts.obj, "ObjFar", Vector(0.3, -0.2, 0.4));
  ts.sc.s.Edit([&] {
    ts.sc.doc.SetInt(1, A_TRACKER, far, TRACKER_GOTFAR);
    ts.sc.doc.SetInt(1, A_TRACKER, objFar, TRACKER_GOTFAR);
    InitObjAnaDistKeys(ts.sc.doc, ts.cam);
    for (int32_t f = 10; f <= 20; ++f) KeyObjAnaDist(ts.sc.doc, ts.cam, f, 0.2 + 0.05 * (f - 10));
  });
  TempDir dir;
  const std::string file = dir.File("a.abc");
  for (const char* options : {"", "$0;D"}) {
    const bool fix = *options == 0;
    std::string why;
    ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), options, &why), 1) << why;
    Read r(file);
    TrkAxs& trk = Trk(ts.sc.doc);
    // A far tracker of the camera moves with it: the export's time sampling.
    const struct {
      const char* path;
      int32_t t;
      bool object, compensated;
      uint32_t ts;
    } cases[] = {{"/CamTrackers/Near", near, false, fix, fix ? 1u : 0u},
                 {"/CamTrackers/Far", far, false, false, 1u},
                 {"/Obj/ObjTrackers/ObjNear", objNear, true, fix, fix ? 1u : 0u},
                 {"/Obj/ObjTrackers/ObjFar", objFar, true, fix, fix ? 1u : 0u}};
    for (const auto& c : cases) {
      const Read::Prop& v = r.At(c.path, ".vals");
      ASSERT_EQ(v.samples.size(), 11u) << c.path;
      EXPECT_EQ(v.ts, c.ts) << c.path << options;
      for (int32_t f = 10; f <= 20; ++f) {
        Vector w, shifted;
        ASSERT_TRUE(trk.GetTrkSolvedWorld(c.t, f, w));
        ApplyObjAnaDist(ts.sc.doc, shifted, ts.cam, f, w);
        if (c.compensated) EXPECT_GT(Gap(shifted, w), 1e-3) << c.path << f;  // the warp shows
        Vector p = c.compensated ? shifted : w;
        if (c.object) p = p * Transform::Inverse(ts.sc.PoseOf(ts.obj, f));
        EXPECT_LT(Gap(At3(v.samples[size_t(f - 10)], 0), p * ToExport()), 1e-10) << c.path << " " << f << options;
      }
    }
  }
}

// Without an active object there is no main camera: the camera's anamorphic
// distance compensates nothing (still trackers keep one sample under index 0,
// a mesh one point sample), and a single-mesh export, which takes its time
// base from the main camera, answers 0 and leaves the earlier file. The
// cameras are taken by "which" 3: 1 and 2 compare with the main camera's
// shot, so without one they take no camera and only the free meshes remain.
TEST(AbcTrackers, NoActiveObjectCompensatesNothing) {
  MeshHooksScope hooks;
  TrkScene ts;
  const int32_t near = AddTracker(ts.sc, ts.cam, "Near", Vector(1, 2, 3));
  const int32_t onObj = AddTracker(ts.sc, ts.obj, "OnObj", Vector(-0.5, 0.25, 1));
  Grid g;
  const int32_t m = AddGrid(ts.sc, "Grid", g, false, false, Vector(1, 1, 1));
  ts.sc.s.Edit([&] {
    InitObjAnaDistKeys(ts.sc.doc, ts.cam);
    for (int32_t f = 10; f <= 20; ++f) KeyObjAnaDist(ts.sc.doc, ts.cam, f, 0.5 + 0.1 * (f - 10));
  });
  TempDir dir;
  const std::string file = dir.File("n.abc");
  TrkAxs& trk = Trk(ts.sc.doc);
  for (bool active : {true, false}) {
    ts.sc.Active(active ? ts.cam : -1);
    AbcExportJob job(ts.sc.doc);
    EXPECT_EQ(job.mainCamera, active ? ts.cam : -1);
    std::string why;
    if (!active) {
      ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), "", &why), 1) << why;
      EXPECT_EQ(Read(file).objects, (std::vector<std::string>{"/Grid", "/Grid/GridShape"}));
    }
    ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), "$3;w", &why), 1) << why;
    Read r(file);
    ASSERT_TRUE(r.Has("/Grid/GridShape")) << active;
    AgreeWithPeer(r, file, dir.File("report.txt"));
    const struct {
      const char* path;
      int32_t t;
      bool object;
    } cases[] = {{"/CamTrackers/Near", near, false}, {"/Obj/ObjTrackers/OnObj", onObj, true}};
    for (const auto& c : cases) {
      const Read::Prop& v = r.At(c.path, ".vals");
      EXPECT_EQ(v.ts, active ? 1u : 0u) << c.path << active;
      ASSERT_EQ(v.samples.size(), 11u) << c.path;
      for (int32_t f = 10; f <= 20; ++f) {
        Vector w, shifted;
        ASSERT_TRUE(trk.GetTrkSolvedWorld(c.t, f, w));
        ApplyObjAnaDist(ts.sc.doc, shifted, ts.cam, f, w);
        ASSERT_GT(Gap(shifted, w), 1e-3) << c.path << f;  // compensation would show
        Vector p = active ? shifted : w;
        if (c.object) p = p * Transform::Inverse(ts.sc.PoseOf(ts.obj, f));
        EXPECT_LT(Gap(At3(v.samples[size_t(f - 10)], 0), p * ToExport()), 1e-10) << c.path << " " << f << active;
      }
    }
    const Read::Prop& P = r.At("/Grid/GridShape", "P");
    ASSERT_EQ(P.samples.size(), active ? 11u : 1u);
    EXPECT_EQ(P.ts, active ? 1u : 0u);
    if (!active)
      for (int v = 0; v < g.Count(); ++v)
        EXPECT_LT(Gap(At3(P.samples[0], size_t(v)), Grid::Pos(v % g.cols, v / g.cols) * ToExport()), 2e-6) << v;
  }
  const std::vector<uint8_t> before = ReadAll(file);
  const std::string one = "$" + std::to_string(ts.sc.doc.GetLongId(A_MESH, m, MESH_RUID)) + ";M";
  std::string why;
  EXPECT_EQ(ExportABC(ts.sc.doc, file.c_str(), one.c_str(), &why), 0);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"n.abc", "report.txt", "report.txt.err"}));
}

// The chisel: 5 points and 6 triangles of the table, half-width world size
// times 0.002 (0.4 wide, 0.6 tall at world size 100) or the given size.
TEST(AbcTrackers, ChiselMarkers) {
  const struct {
    const char* options;
    double a, scale;
    bool yUp;
  } cases[] = {{"m", 0.2, 1, true}, {"m$0.5;z$2;s", 0.5, 2, true}, {"mZ", 0.2, 1, false}};
  for (const auto& c : cases) {
    TrkScene ts;
    AddTracker(ts.sc, ts.cam, "Tracker1", Vector(1, 2, 3));
    AddTracker(ts.sc, ts.obj, "Tracker1", Vector(0, 0, 1));
    TempDir dir;
    const std::string file = dir.File("c.abc");
    ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), c.options), 1);
    Read r(file);
    // Names unique archive-wide; each chisel takes its tracker's final name.
    ASSERT_TRUE(r.Has("/CamTrackers/Tracker1/Tracker1Chisel")) << c.options;
    ASSERT_TRUE(r.Has("/Obj/ObjTrackers/Tracker1_0001/Tracker1_0001Chisel")) << c.options;
    AgreeWithPeer(r, file, dir.File("report.txt"));
    const std::string mesh = "/CamTrackers/Tracker1/Tracker1Chisel";
    const Read::Prop& P = r.At(mesh, "P");
    EXPECT_EQ(P.ts, 1u);
    ASSERT_EQ(P.samples.size(), 1u);
    ASSERT_EQ(P.samples[0].size(), 15u);
    const double a = c.a;
    const Vector corners[5] = {Vector(0, 0, 0), Vector(-a, -a, 3 * a), Vector(-a, a, 3 * a), Vector(a, a, 3 * a),
                               Vector(a, -a, 3 * a)};
    for (int k = 0; k < 5; ++k) {
      const Vector want = (c.yUp ? corners[k] * ToExport() : corners[k]) * c.scale;
      EXPECT_LT(Gap(At3(P.samples[0], size_t(k)), want), 1e-7) << c.options << " " << k;
    }
    if (c.yUp && c.scale == 1) {
      double lo = 1e9, hi = -1e9, top = 0;
      for (int k = 0; k < 5; ++k) lo = std::min(lo, P.samples[0][3 * k]), hi = std::max(hi, P.samples[0][3 * k]);
      for (int k = 1; k < 5; ++k) top = P.samples[0][3 * k + 1];
      EXPECT_NEAR(hi - lo, 0.4, 1e-7);
      EXPECT_NEAR(top, 0.6, 1e-7);
    }
    EXPECT_EQ(r.At(mesh, ".faceIndices").samples[0],
              (std::vector<double>{2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 0, 3, 1, 2, 1, 3, 4}));
    EXPECT_EQ(r.At(mesh, ".faceCounts").samples[0], (std::vector<double>(6, 3)));
    EXPECT_TRUE(r.At(mesh, "uv").samples.empty());
    EXPECT_TRUE(r.At(mesh, "N").samples.empty());
  }
}

TEST(AbcTrackers, GroupWithoutExportableTrackersStaysEmpty) {
  TrkScene ts;
  const int32_t t = AddTracker(ts.sc, ts.cam, "T", Vector(1, 2, 3));
  ts.sc.s.Edit([&] { ts.sc.doc.SetInt(0, A_TRACKER, t, TRACKER_EXPORTABLE); });
  TempDir dir;
  const std::string file = dir.File("e.abc");
  ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), "m"), 1);
  Read r(file);
  EXPECT_EQ(r.objects, (std::vector<std::string>{"/Cam", "/Cam/CamData", "/CamTrackers", "/Obj"}));
}

// ---------------------------------------------------------------- meshes

// The texture coordinates of orientation code c by the flip table.
Point Flipped(const Point& uv, int c) {
  static const int kBits[8] = {0, 6, 3, 5, 1, 4, 2, 7};
  const int b = c >= 0 && c < 8 ? kBits[c] : 0;
  double p = uv.x, q = uv.y;
  if (b & 4) std::swap(p, q);
  if (b & 1) p = 1 - p;
  if (b & 2) q = 1 - q;
  return Point(p, q);
}

TEST(AbcMeshes, StaticMeshPointsFacesTextureCoordinatesAndNormals) {
  const struct {
    const char* options;
    int flip;
    bool quads, normals;
    double scale;
  } cases[] = {{"", 0, false, true, 1}, {"q", 1, true, true, 1}, {"$0;n", 4, false, false, 1},
               {"$0.01;s", 2, false, true, 0.01}, {"", 3, false, true, 1}, {"", 5, false, true, 1},
               {"", 6, false, true, 1}, {"", 7, false, true, 1}, {"", 9, false, true, 1}};
  for (const auto& c : cases) {
    TrkScene ts;
    Grid g;
    const Vector S(1, 2, 3);
    const int32_t m = AddGrid(ts.sc, "Grid", g, true, true, S);
    ts.sc.s.Edit([&] { ts.sc.doc.SetInt(c.flip, A_MESH, m, MESH_TXTR_FLIP); });
    TempDir dir;
    const std::string file = dir.File("m.abc");
    ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), c.options), 1);
    Read r(file);
    ASSERT_TRUE(r.Has("/Grid/GridShape")) << c.options;
    AgreeWithPeer(r, file, dir.File("report.txt"));
    const Read::Prop& X = r.At("/Grid", ".vals");
    const Read::Prop& P = r.At("/Grid/GridShape", "P");
    ASSERT_EQ(X.samples.size(), 1u);
    ASSERT_EQ(P.samples.size(), 1u);
    EXPECT_EQ(X.ts, 0u);
    EXPECT_EQ(P.ts, 0u);
    // World vertices: point × sample matrix = internal world vertex in export axes.
    const Transform L = FromRows16(X.samples[0]);
    for (int v = 0; v < g.Count(); ++v) {
      const Vector want = GridWorld(g, v, S) * ToExport() * c.scale;
      EXPECT_LT(Gap(At3(P.samples[0], size_t(v)) * L, want), 2e-6) << c.options << " " << v;
    }
    // Faces c, b, a; with quads each cell's pair as one face of four.
    std::vector<double> idx, cnt;
    for (const MeshFace& f : g.Faces()) {
      if (c.quads) break;
      idx.insert(idx.end(), {double(f.v[2]), double(f.v[1]), double(f.v[0])});
      cnt.push_back(3);
    }
    const auto& counts = r.At("/Grid/GridShape", ".faceCounts").samples[0];
    const auto& indices = r.At("/Grid/GridShape", ".faceIndices").samples[0];
    if (c.quads) {
      ASSERT_EQ(counts, std::vector<double>(6, 4)) << c.options;
      // Each quad: the cell's four corners once each, turning the reverse way of the scene's faces.
      for (int q = 0; q < 6; ++q) {
        const int i = q % 3, j = q / 3;
        const int p00 = i + g.cols * j, p10 = p00 + 1, p01 = p00 + g.cols, p11 = p01 + 1;
        std::vector<int> got(indices.begin() + 4 * q, indices.begin() + 4 * q + 4);
        const std::vector<int> cycle = {p01, p11, p10, p00};  // reverse of p00, p10, p11, p01
        bool match = false;
        for (int k = 0; k < 4; ++k) {
          std::vector<int> rot = {cycle[k], cycle[(k + 1) % 4], cycle[(k + 2) % 4], cycle[(k + 3) % 4]};
          match = match || rot == got;
        }
        EXPECT_TRUE(match) << q;
      }
    } else {
      EXPECT_EQ(counts, cnt) << c.options;
      EXPECT_EQ(indices, idx) << c.options;
    }
    const auto& uv = r.At("/Grid/GridShape", "uv").samples;
    ASSERT_EQ(uv.size(), 1u);
    for (int v = 0; v < g.Count(); ++v) {
      const Point want = Flipped(Grid::Uv(v % g.cols, v / g.cols), c.flip);
      EXPECT_NEAR(uv[0][2 * v], want.x, 1e-7) << c.flip << " " << v;
      EXPECT_NEAR(uv[0][2 * v + 1], want.y, 1e-7) << c.flip << " " << v;
    }
    const auto& N = r.At("/Grid/GridShape", "N").samples;
    ASSERT_EQ(N.size(), c.normals ? 1u : 0u) << c.options;
    if (c.normals)
      for (int v = 0; v < g.Count(); ++v) {
        const Vector s = Grid::Nrm(v % g.cols, v / g.cols);
        Vector n(S.y * S.z * s.x, S.z * S.x * s.y, S.x * S.y * s.z);
        const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = Vector(n.x / l, n.y / l, n.z / l) * ToExport();
        EXPECT_LT(Gap(At3(N[0], size_t(v)), n), 1e-6) << v;
      }
  }
}

TEST(AbcMeshes, DeformedAndCompensatedMeshesGetASamplePerFrame) {
  MeshHooksScope hooks;
  for (int kind = 0; kind < 3; ++kind) {  // deformed, compensated, far (never compensated)
    TrkScene ts;
    Grid g;
    const Vector S(1, 1, 1);
    const int32_t m = AddGrid(ts.sc, "Grid", g, false, false, S, kind == 2 ? ts.cam : -1);
    ts.sc.s.Edit([&] {
      if (kind == 0) ts.sc.doc.SetString("drive.pc2", A_MESH, m, MESH_VCFILE);
      if (kind == 2) ts.sc.doc.SetInt(1, A_MESH, m, MESH_ISFAR);
      if (kind >= 1) {
        InitObjAnaDistKeys(ts.sc.doc, ts.cam);
        for (int32_t f = 10; f <= 20; ++f) KeyObjAnaDist(ts.sc.doc, ts.cam, f, 1 + 0.2 * (f - 10));
      }
    });
    TempDir dir;
    const std::string file = dir.File("d.abc");
    std::string why;
    ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), "", &why), 1) << why;
    Read r(file);
    const std::string xf = kind == 2 ? "/Cam/Grid" : "/Grid";
    ASSERT_TRUE(r.Has(xf + "/GridShape")) << kind;
    AgreeWithPeer(r, file, dir.File("report.txt"));
    const Read::Prop& P = r.At(xf + "/GridShape", "P");
    const Read::Prop& X = r.At(xf, ".vals");
    EXPECT_EQ(P.samples.size(), kind == 2 ? 1u : 11u) << kind;
    EXPECT_EQ(P.ts, kind == 2 ? 0u : 1u) << kind;
    // Faces and counts repeat in every sample.
    EXPECT_EQ(r.At(xf + "/GridShape", ".faceCounts").samples.size(), P.samples.size());
    EXPECT_EQ(X.samples.size(), kind == 2 ? 11u : 1u) << kind;
    const Read::Prop& cam = r.At("/Cam", ".vals");
    for (size_t k = 0; k < P.samples.size(); ++k) {
      const int32_t f = 10 + int32_t(k);
      double shift = 0;
      for (int v = 0; v < g.Count(); ++v) {
        const Vector local = Grid::Pos(v % g.cols, v / g.cols);
        Vector want = local * ToExport();
        if (kind == 1) {
          // The warped world vertex, back in the mesh's own coordinates.
          const Transform G = zv::GetMeshWTrans(ts.sc.doc, m, f);
          Vector w;
          ApplyObjAnaDist(ts.sc.doc, w, ts.cam, f, local * G);
          shift = std::max(shift, Gap(w, local * G));
          want = (w * Transform::Inverse(G)) * ToExport();
        }
        EXPECT_LT(Gap(At3(P.samples[k], size_t(v)), want), 2e-6) << kind << " " << k << " " << v;
      }
      if (kind == 1) EXPECT_GT(shift, 5e-4) << f;  // the warp shows
    }
    if (kind == 2) {
      // A far mesh's transform is relative to its camera: mesh sample × camera
      // sample = the mesh's world transform in export axes.
      ASSERT_EQ(cam.samples.size(), 11u);
      for (int32_t f = 10; f <= 20; ++f) {
        const Transform got = FromRows16(X.samples[size_t(f - 10)]) * FromRows16(cam.samples[size_t(f - 10)]);
        const Transform want = ToInternal() * zv::GetMeshWTrans(ts.sc.doc, m, f) * ToExport();
        for (int i = 0; i < 4; ++i) EXPECT_LT(Gap(got.Row(i), want.Row(i)), 1e-10) << f << " " << i;
      }
    }
  }
}

// One mesh alone, not exportable: its transform without samples, its shape;
// read back as a vertex cache it gives the internal (scaled) vertices.
TEST(AbcMeshes, SingleMeshExportReadsBackAsAVertexCache) {
  TrkScene ts;
  Grid g;
  const Vector S(1, 2, 0.5);
  const int32_t m = AddGrid(ts.sc, "Box", g, true, true, S);
  AddGrid(ts.sc, "Other", g, true, true, S);
  ts.sc.s.Edit([&] { ts.sc.doc.SetInt(0, A_MESH, m, MESH_ISEXPORTED); });
  const std::string opt = "$" + std::to_string(ts.sc.doc.GetLongId(A_MESH, m, MESH_RUID)) + ";M";
  TempDir dir;
  const std::string file = dir.File("one.abc");
  ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), opt.c_str()), 1);
  Read r(file);
  EXPECT_EQ(r.objects, (std::vector<std::string>{"/Box", "/Box/BoxShape"}));
  EXPECT_TRUE(r.At("/Box", ".vals").samples.empty());
  ASSERT_EQ(r.At("/Box/BoxShape", "P").samples.size(), 1u);
  AbcVtxCache cache;
  cache.path = file;
  AbcVtxOpen(cache);
  ASSERT_EQ(cache.frames, 1) << cache.error;
  std::vector<double> out(size_t(g.Count()) * 3);
  ASSERT_TRUE(AbcVtxReadFrameD(cache, 10, "Box", g.Count(), out.data(), nullptr, Vector(1, 1, 1), true));
  for (int v = 0; v < g.Count(); ++v)
    EXPECT_LT(Gap(At3(out, size_t(v)), CompMul(Grid::Pos(v % g.cols, v / g.cols), S)), 1e-6) << v;
  // Not exportable and not the single mesh: nothing.
  ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), ""), 1);
  Read all(file);
  EXPECT_FALSE(all.Has("/Box"));
  EXPECT_TRUE(all.Has("/Other/OtherShape"));
}

// An exported mesh whose points change per frame (compensated for the
// anamorphic distance) read back as a vertex cache with the axis flag: frame f
// of the shot is sample f - 10 of the time sampling starting at 10 / 24 s, and
// gives the warped vertices in the mesh's own internal coordinates within
// single precision; frames outside the shot read the end samples.
TEST(AbcMeshes, PerFrameMeshReadsBackAsAVertexCache) {
  MeshHooksScope hooks;
  TrkScene ts;
  Grid g;
  const Vector S(1, 2, 0.5);
  const int32_t m = AddGrid(ts.sc, "Grid", g, false, false, S);
  ts.sc.s.Edit([&] {
    InitObjAnaDistKeys(ts.sc.doc, ts.cam);
    for (int32_t f = 10; f <= 20; ++f) KeyObjAnaDist(ts.sc.doc, ts.cam, f, 1 + 0.2 * (f - 10));
  });
  TempDir dir;
  const std::string file = dir.File("v.abc");
  std::string why;
  ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), "", &why), 1) << why;
  AbcVtxCache cache;
  cache.path = file;
  AbcVtxOpen(cache);
  ASSERT_EQ(cache.frames, 1) << cache.error;
  const int n = g.Count();
  // The mesh's own (scaled) vertices in its coordinates, warped at frame f.
  auto want = [&](int32_t f, int v) {
    const Vector local = CompMul(Grid::Pos(v % g.cols, v / g.cols), S);
    const Transform G = zv::GetMeshWTrans(ts.sc.doc, m, f);
    Vector w;
    ApplyObjAnaDist(ts.sc.doc, w, ts.cam, f, local * G);
    return w * Transform::Inverse(G);
  };
  double moved = 0;
  for (int32_t frame = 7; frame <= 23; ++frame) {
    const int32_t f = std::clamp(frame, 10, 20);
    std::vector<float> fl(size_t(n) * 3);
    std::vector<double> db(size_t(n) * 3);
    ASSERT_TRUE(AbcVtxReadFrameF(cache, frame, "Grid", n, fl.data(), nullptr, Vector(1, 1, 1), true)) << frame;
    ASSERT_TRUE(AbcVtxReadFrameD(cache, frame, "Grid", n, db.data(), nullptr, Vector(1, 1, 1), true)) << frame;
    for (int v = 0; v < n; ++v) {
      const Vector w = want(f, v), local = CompMul(Grid::Pos(v % g.cols, v / g.cols), S);
      moved = std::max(moved, Gap(w, local));
      const double e[3] = {w.x, w.y, w.z};
      for (int i = 0; i < 3; ++i) {
        // Two single-precision roundings: the mesh cache's vertex (its error
        // carried through the warp, which barely scales it) and the stored point.
        const double tol = (2 * Gap(local, Vector()) + std::fabs(e[i])) * 0x1p-24;
        EXPECT_NEAR(fl[3 * size_t(v) + size_t(i)], e[i], tol) << frame << " " << v << " " << i;
        EXPECT_NEAR(db[3 * size_t(v) + size_t(i)], e[i], tol) << frame << " " << v << " " << i;
      }
    }
  }
  EXPECT_GT(moved, 5e-4);  // the warp shows
}

TEST(AbcMeshes, FacesOutsideTheVertexListAreSkipped) {
  TrkScene ts;
  Grid g;
  const int32_t m = AddGrid(ts.sc, "Grid", g, false, false, Vector(1, 1, 1));
  ts.sc.s.Edit([&] {
    MeshFace bad;
    bad.flg = 3, bad.v[0] = 0, bad.v[1] = 99, bad.v[2] = 1;
    zv::SetMeshFace(ts.sc.doc, m, int32_t(g.Faces().size()), bad);
    bad.v[1] = -4;
    zv::SetMeshFace(ts.sc.doc, m, int32_t(g.Faces().size()) + 1, bad);
  });
  TempDir dir;
  const std::string file = dir.File("h.abc");
  for (const char* options : {"", "q"}) {
    LogCapture log;
    ASSERT_EQ(ExportABC(ts.sc.doc, file.c_str(), options), 1);
    Read r(file);
    const auto& counts = r.At("/Grid/GridShape", ".faceCounts").samples.at(0);
    EXPECT_EQ(counts.size(), *options ? 6u : g.Faces().size()) << options;
    for (double i : r.At("/Grid/GridShape", ".faceIndices").samples.at(0)) {
      EXPECT_GE(i, 0);
      EXPECT_LT(i, g.Count());
    }
    // One line for the mesh, naming it and the two faces left out.
    ASSERT_EQ(log.Lines().size(), 1u) << options;
    const std::string& line = log.Lines()[0];
    EXPECT_NE(line.find("\"Grid\""), std::string::npos) << line;
    EXPECT_NE(line.find(" 2 faces "), std::string::npos) << line;
  }
  // A mesh whose faces are all inside its vertex list logs nothing.
  Grid clean;
  TrkScene other;
  AddGrid(other.sc, "Clean", clean, false, false, Vector(1, 1, 1));
  LogCapture log;
  ASSERT_EQ(ExportABC(other.sc.doc, file.c_str(), ""), 1);
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
