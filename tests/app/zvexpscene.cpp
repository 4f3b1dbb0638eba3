// Native helper of the exporter-scripts test, built against the engine library.
//   zvexpscene scene SRC SCENE TRUTH
// writes 48 PNG frames into SRC and a solved scene SCENE on them: a camera
// zooming along a known path, eight solved trackers and one mesh; TRUTH gets
// the camera's pose rows and field of view at every frame, the points and the
// world size ("pose F r00 r01 r02 r10 .. r32 FOV", "point NAME X Y Z",
// "world SIZE").
//   zvexpscene abc ARCHIVE REPORT
// reads ARCHIVE with our own archive reader and writes every transform and
// camera sample as "sample PATH PROPERTY TS K V0 .. V15".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alembic/abcarchive.h"
#include "imageio/movout.h"
#include "imaging/image.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/objpath.h"
#include "scene/shotprep.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"

namespace {

// Dividing by kFrames - 1 below needs at least two frames.
constexpr int kFrames = 48, kW = 64, kH = 36;

// Works in the order plates, scene, truth, and returns 1 at the first write that fails, leaving
// the files already written in place.
int WriteScene(const char* src, const char* scene, const char* truth) {
  // Plate numbers start at 1 and scene frames at 0, so scene frame 0 shows plate.0001.png and
  // frame 47 shows plate.0048.png.
  for (int f = 1; f <= kFrames; ++f) {
    ImgBuffer* img = NewGeneric24(kW, kH);
    std::vector<uint8_t> row(3 * kW);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // The cast wraps modulo 256: x = 63 in plate 48 gives 189 + 240 = 429, stored as 173. The
        // f term makes the same pixel differ from one plate to the next.
        row[3 * x] = uint8_t(x * 3 + f * 5);
        row[3 * x + 1] = uint8_t(y * 4 + f * 3);
        row[3 * x + 2] = uint8_t((x ^ y) * 2 + f);
      }
      img->PutRow8(0, y, kW, row.data());
    }
    char name[4096];
    std::snprintf(name, sizeof name, "%s/plate.%04d.png", src, f);
    const bool ok = SaveImageFile(name, img, "", 1.0);
    // Released before the result is tested, so a failed save gives the buffer back too.
    img->Release();
    if (!ok) return 1;
  }
  // Static, so the address handed over stays valid after this function returns.
  static PrepShotHooks shotHooks;
  SetShotHooks(&shotHooks);
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  // Paired with the decrement after the last mesh edit; a return added in between would leave the
  // count raised.
  ++doc.suppress;
  const std::string first = std::string(src) + "/plate.0001.png";
  doc.SetString(first.c_str(), A_SHOT, 0, SHOT_NAME);
  doc.SetInt(kW, A_SHOT, 0, SHOT_IMGWIDTH);
  doc.SetInt(kH, A_SHOT, 0, SHOT_IMGHEIGHT);
  doc.SetInt(kFrames, A_SHOT, 0, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, 0, SHOT_START);
  doc.SetInt(kFrames - 1, A_SHOT, 0, SHOT_END);
  doc.SetDouble(24.0, A_SHOT, 0, SHOT_RATE);
  // The cast avoids integer division, which would turn 64 / 36 into 1 instead of 1.777...
  doc.SetDouble(double(kW) / kH, A_SHOT, 0, SHOT_ASPECT);
  doc.SetDouble(36.0, A_SHOT, 0, SHOT_PLATEW);
  doc.SetDouble(0.0, A_SHOT, 0, SHOT_PREPADL);
  doc.SetDouble(0.0, A_SHOT, 0, SHOT_PREPADR);
  doc.SetDouble(1.0, A_SHOT, 0, SHOT_SQEZ);
  doc.SetString("Camera01", A_OBJECT, cam, OBJ_NAME);
  for (int f = 0; f < kFrames; ++f) {
    // s runs from 0 at frame 0 to exactly 1 at frame 47, so x goes from -3 to 3.
    const double s = f / double(kFrames - 1);
    HexKey k{};
    k.x = -3 + 6 * s, k.y = 1.5 * std::sin(2 * s) - 8, k.z = 1.2 + 0.4 * std::cos(3 * s);
    k.tilt = 1.1 + 0.2 * std::sin(2 * s), k.pan = 0.5 * s - 0.25, k.roll = 0.1 * std::cos(4 * s);
    k.valid = 1;
    SetObjPathKey(doc, cam, f, k, 0);
    // The field of view grows with the square of s, from 0.7 to 1.05. At s = 0.5 it is 0.7875,
    // where a straight line between the ends would give 0.875.
    SetObjFovHist(doc, cam, f, 0.7 + 0.35 * s * s, 1);
  }
  std::vector<Vector> points;
  for (int i = 0; i < 8; ++i) {
    const Vector X(-2 + 0.6 * i, 3 + 0.5 * std::sin(i), 0.3 * i - 0.5);
    points.push_back(X);
    int32_t t = -1;
    Trk(doc).CreateTrk(t, cam);
    doc.SetString(("Tracker" + std::to_string(i + 1)).c_str(), A_TRACKER, t, TRACKER_NAME);
    // The position is stored directly and flagged as solved; no solver runs here.
    doc.SetValue(DT_VEC, &X, sizeof X, A_TRACKER, t, TRACKER_SOLVE);
    doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
    doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
  }
  const int32_t m = zv::NewMesh(doc);
  doc.SetString("Ground", A_MESH, m, MESH_NAME);
  const Vector v[4] = {Vector(-2, 2, 0), Vector(2, 2, 0), Vector(2, 6, 0), Vector(-2, 6, 0)};
  for (int32_t i = 0; i < 4; ++i) zv::SetMeshVtx(doc, m, i, v[i]);
  // The two triangles share the edge between corners 0 and 2 and wind the same way,
  // counter-clockwise seen from +Z.
  MeshFace a, b;
  a.flg = 3, a.v[0] = 0, a.v[1] = 1, a.v[2] = 2;
  b.flg = 3, b.v[0] = 2, b.v[1] = 3, b.v[2] = 0;
  zv::SetMeshFace(doc, m, 0, a);
  zv::SetMeshFace(doc, m, 1, b);
  --doc.suppress;
  doc.activeObject = cam;
  // The leading :: selects the global two-argument function rather than this one.
  if (!::WriteScene(doc, scene)) return 1;

  FILE* out = std::fopen(truth, "w");
  if (!out) return 1;
  for (int f = 0; f < kFrames; ++f) {
    KeyedTransform kt;
    // Pose and field of view are read back from the document instead of recomputed from the
    // formulas above, so the truth holds what the scene evaluates to.
    GetObjTransform(doc, cam, f, kt, 2);
    double fov = 0;
    GetObjFovHistKey(doc, cam, f, fov);
    std::fprintf(out, "pose %d", f);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) std::fprintf(out, " %.17g", kt.xf.m[r][c]);
    std::fprintf(out, " %.17g\n", fov);
  }
  for (size_t i = 0; i < points.size(); ++i)
    std::fprintf(out, "point Tracker%zu %.17g %.17g %.17g\n", i + 1, points[i].x, points[i].y, points[i].z);
  std::fprintf(out, "world %.17g\n", doc.GetDouble(A_OBJECT, cam, OBJ_WLDSZ));
  // Buffered output may fail only when flushed, so the result of closing counts as well.
  return std::fclose(out) == 0 ? 0 : 1;
}

int ReadArchive(const char* archive, const char* report) {
  using namespace zv::abc;
  IArchive a;
  if (!a.OpenFile(archive)) {
    std::fprintf(stderr, "%s\n", a.Error().c_str());
    return 1;
  }
  FILE* out = std::fopen(report, "w");
  if (!out) return 1;
  // A std::function lets the lambda call itself through its captured reference. Each object's
  // samples are written before those of its children.
  std::function<void(const IObject&, const std::string&)> walk = [&](const IObject& o, const std::string& path) {
    for (size_t i = 0; i < o.Children(); ++i) {
      IObject c = o.Child(i);
      const std::string p = path + "/" + c.Name();
      for (const char* title : {".xform", ".geom"}) {
        ICompound g = c.Properties().Compound(title);
        for (const char* name : {".vals", ".core"})
          if (const PropHeader* h = g.Valid() ? g.Find(name) : nullptr)
            for (uint32_t k = 0; k < h->samples; ++k) {
              const uint8_t* bytes;
              uint64_t n;
              // bytes and n start uninitialised, so the result of Sample is tested before either
              // is used.
              if (!g.Sample(*h, k, bytes, n) || h->pod != Pod::F64) continue;
              // An extent of 0 counts as 1, and at most 16 values are printed: n = 1 with extent
              // 16 and n = 16 with extent 1 both give 16.
              const uint64_t count = std::min<uint64_t>(16, n * (h->extent ? h->extent : 1));
              std::fprintf(out, "sample %s %s %u %u", p.c_str(), name, h->timeSampling, k);
              for (uint64_t i = 0; i < count; ++i) {
                double x;
                // Copying avoids reading a double through a pointer that may not be aligned for
                // it.
                std::memcpy(&x, bytes + 8 * i, 8);
                std::fprintf(out, " %.17g", x);
              }
              std::fprintf(out, "\n");
            }
      }
      walk(c, p);
    }
  };
  // The top object gets no line itself; the empty path makes its children start as "/NAME".
  walk(a.Top(), "");
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "scene") == 0) return WriteScene(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "abc") == 0) return ReadArchive(argv[2], argv[3]);
  std::fprintf(stderr, "usage: zvexpscene scene SRC SCENE TRUTH | abc ARCHIVE REPORT\n");
  return 2;
}
