// A generated shot for hierarchy tracking: a camera at the origin and a
// root object driving a plane at kDepth over the middle of the frame, whose
// texture moves by the generator's shift; only the x and y channels are free.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "geoh/jeosolve.h"
#include "imageio/rdrpool.h"
#include "mesh/meshaxs.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "shots/fetcher.h"
#include "shots/shotcache.h"
#include "support/meshforms.h"
#include "support/seqgen.h"
#include "support/trkscene.h"

namespace geohshot {

constexpr double kDepth = 9.0;

// A shot of the generator's frames, a camera at the origin and a root
// object driving a plane at kDepth that covers the middle of the frame;
// only its x and y channels are free.
struct PlaneShot {
  explicit PlaneShot(const SeqParams& p) : sp(p), gen(p), scene(p.frames) {
    InstallMeshForms();
    const std::string first = gen.WriteTiffs(scene.dir.Path());
    FetcherSettings fs;
    fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
    scene.doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(scene.doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, sp.frames)});
    obj = AddRoot();
  }
  ~PlaneShot() {
    FlushReaderPool();
    UninstallMeshForms();
  }

  int32_t AddRoot(int32_t parent = -1) {
    int32_t o = -1;
    scene.Fill([&] {
      o = CreateGeoHObj(scene.doc, scene.shot, 0, parent, -1, false);
      for (int32_t path = 0; path < 2; ++path) {  // seed and solved
        SetObjTransform(scene.doc, scene.camera, path, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
        SetObjTransform(scene.doc, o, path, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
      }
      for (int32_t c = 0; c < 6; ++c) SetGeoHChannelLocked(scene.doc, o, c, 0, c >= 2);
    });
    GeoHNode n(scene.doc, o, nullptr);
    n.SetupCamera(0, false);
    projX = n.projX, projY = n.projY;
    // A 6 x 6 grid over the middle 60 % of the frame, facing the camera.
    const double X = 0.6 * kDepth / projX, Y = 0.6 * kDepth / std::abs(projY);
    std::vector<Vector> v;
    for (int j = 0; j <= 5; ++j)
      for (int i = 0; i <= 5; ++i) v.emplace_back(-X + 2 * X * i / 5, -Y + 2 * Y * j / 5, -kDepth);
    int32_t m = -1;
    scene.Fill([&] {
      m = zv::NewMesh(scene.doc);
      for (size_t i = 0; i < v.size(); ++i) zv::SetMeshVtx(scene.doc, m, static_cast<int32_t>(i), v[i]);
      int32_t f = 0;
      for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
          const int32_t a = j * 6 + i, b = a + 1, c = a + 6, d = c + 1;
          zv::SetMeshFace(scene.doc, m, f++, MeshFace{0, {a, b, d}});
          zv::SetMeshFace(scene.doc, m, f++, MeshFace{0, {a, d, c}});
        }
      zv::UpdateVtxs(scene.doc, m);
      scene.doc.SetInt(o, A_MESH, m, MESH_PARENT);
      scene.doc.SetInt(1, A_MESH, m, MESH_SHOW);
      AddGeoHMesh(scene.doc, o, scene.doc.GetLongId(A_MESH, m, MESH_RUID));
      const std::vector<uint8_t> all(v.size(), 1);
      const std::vector<float> ones(v.size(), 1.0f);
      InitGeoHWeights(scene.doc, o, m, all.data(), ones.data());
    });
    return o;
  }
  // Where the plane is at frame f: the shift in pixels at kDepth.
  double TrueX(int32_t f) const { return sp.dtx * f / (sp.width / 2.0) * kDepth / projX; }
  double TrueY(int32_t f) const { return sp.dty * f / (sp.height / 2.0) * kDepth / projY; }
  Vector At(int32_t f) { return scene.Pose(obj, f).Row(3); }
  float Error(int32_t f) {
    float e = -1;
    if (scene.doc.GetSafeType(A_OBJECT, obj, OBJ_GEOHERR) == DT_LIS && f < scene.doc.GetCount(A_OBJECT, obj, OBJ_GEOHERR))
      scene.doc.GetValue(DT_FLOAT, &e, 4, A_OBJECT, obj, OBJ_GEOHERR, f);
    return e;
  }
  int Track(int32_t f, int32_t dir = 0) {
    int r = -1;
    scene.Fill([&] { r = GeoHTrackFrame(scene.doc, obj, f, dir, true); });
    return r;
  }

  SeqParams sp;
  SeqGen gen;
  TrkScene scene;
  int32_t obj = -1;
  double projX = 1, projY = -1;
};

}  // namespace geohshot
