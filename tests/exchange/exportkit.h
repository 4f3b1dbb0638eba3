// Generated solved scenes for the export tests: shots with a rate and range,
// cameras and moving objects with known poses and fields of view, and the
// export read back with our own FBX reader.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "fbx/fbxscene.h"
#include "numeric/xform.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "shots/testkit.h"

namespace exporttest {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

struct Scene {
  ShotDocScope s;
  SceneDoc& doc = s.doc;

  int32_t Shot(double rate, int32_t start, int32_t end, const char* name = "", double aspect = 16.0 / 9.0) {
    const int32_t shot = s.AddShot(name);
    s.Edit([&] {
      doc.SetDouble(rate, A_SHOT, shot, SHOT_RATE);
      doc.SetInt(start, A_SHOT, shot, SHOT_START);
      doc.SetInt(end, A_SHOT, shot, SHOT_END);
      doc.SetDouble(aspect, A_SHOT, shot, SHOT_ASPECT);
    });
    return shot;
  }
  // A camera (parent -1) or a moving object of camera parent.
  int32_t Object(int32_t shot, const char* name, int32_t parent = -1) {
    int32_t o = -1;
    s.Edit([&] {
      o = doc.GetCount(A_OBJECT);
      doc.MakeNode(A_OBJECT, o);
      WriteObjDefaults(doc, o);
      doc.SetInt(shot, A_OBJECT, o, OBJ_SHOT);
      doc.SetInt(parent < 0 ? o : parent, A_OBJECT, o, OBJ_PARENT);
      doc.SetString(name, A_OBJECT, o, OBJ_NAME);
    });
    return o;
  }
  // Solved path sample from a position and angles (radians), stored as given.
  void Pose(int32_t o, int32_t f, const Vector& p, const Vector& a, int32_t valid = 1) {
    HexKey k;
    k.x = p.x, k.y = p.y, k.z = p.z, k.tilt = a.x, k.pan = a.y, k.roll = a.z;
    k.valid = valid;
    k.keytypes = 0;
    s.Edit([&] { SetObjPathKey(doc, o, f, k, 0); });
  }
  void Fov(int32_t o, int32_t f, double rad, int32_t valid = 1) {
    s.Edit([&] { SetObjFovHist(doc, o, f, rad, valid); });
  }
  void Active(int32_t o) { doc.activeObject = o; }
  Transform PoseOf(int32_t o, int32_t f) const {
    KeyedTransform kt;
    GetObjTransform(doc, o, f, kt, 2);
    return kt.xf;
  }
};

// The export read back.
struct ReadBack {
  zv::fbx::FbxScene* scene = nullptr;
  explicit ReadBack(const std::string& path) {
    using namespace zv::fbx;
    FbxManager* m = FbxManager::Create();
    scene = FbxScene::Create(m, "read");
    FbxImporter* imp = FbxImporter::Create(m, "");
    ok = imp->Initialize(path.c_str()) && imp->Import(scene);
    imp->Destroy();
  }
  ~ReadBack() { scene->Destroy(); }
  zv::fbx::FbxNode* Node(const char* name) const { return scene->GetRootNode()->FindChild(name, true); }
  bool ok = false;
};

// The matrix rows of the file's convention as a Transform (rows X, Y, Z, origin).
inline Transform FromFbx(const zv::fbx::FbxAMatrix& a) {
  Transform t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) t.m[r][c] = a.Get(r, c);
  return t;
}

// Rotation angle (degrees) between the rotation parts of two transforms, from
// the Frobenius distance |Ra - Rb| = 2 sqrt(2) sin(angle / 2), which stays
// accurate for small angles.
inline double AngleBetween(const Transform& a, const Transform& b) {
  double d = 0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) d += (a.m[i][k] - b.m[i][k]) * (a.m[i][k] - b.m[i][k]);
  const double s = std::min(1.0, std::sqrt(d) / (2 * std::sqrt(2.0)));
  return 2 * std::asin(s) / kDeg;
}

inline double OriginGap(const Transform& a, const Transform& b) {
  return std::sqrt(std::pow(a.m[3][0] - b.m[3][0], 2) + std::pow(a.m[3][1] - b.m[3][1], 2) +
                   std::pow(a.m[3][2] - b.m[3][2], 2));
}

// Internal to Y-up export coordinates and the camera correction, as literal rows.
inline Transform Rows(const Vector& a, const Vector& b, const Vector& c) {
  Transform t;
  t.SetRow(0, a), t.SetRow(1, b), t.SetRow(2, c);
  return t;
}
inline Transform ToExport() { return Rows(Vector(1, 0, 0), Vector(0, 0, -1), Vector(0, 1, 0)); }
inline Transform ToInternal() { return Rows(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)); }
inline Transform C0() { return Rows(Vector(0, -1, 0), Vector(0, 0, -1), Vector(1, 0, 0)); }

}  // namespace exporttest
