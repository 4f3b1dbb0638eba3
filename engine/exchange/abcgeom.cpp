// Alembic trackers with their chisel markers, and meshes as polygon meshes
// with texture coordinates, normals and per-frame samples of meshes whose
// points change over the shot.
#include "exchange/abcgeom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "exchange/abcexport.h"
#include "exchange/exgeom.h"
#include "exchange/exmotion.h"
#include "foundation/errlog.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "mesh/meshtopo.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

using namespace zv::abc;

namespace {

// A scene name with "/", the archive's path separator, made "_".
std::string NameOf(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr) {
  // An attribute that is not text gives an empty name instead of being read as a string.
  if (doc.GetSafeType(table, row, attr) != DT_STR) return std::string();
  Str s;
  doc.GetString(s, table, row, attr);
  std::string name = s.Text() ? s.Text() : "";
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}
// A camera is an object whose OBJ_PARENT is its own row. The range check comes first, so a row of
// -1 is simply no camera.
bool IsCamera(const SceneDoc& doc, int32_t o) {
  return o >= 0 && o < TableRows(doc, A_OBJECT) && ObjectRow(doc, o).Int(OBJ_PARENT, 0) == o;
}
Transform PoseAt(const SceneDoc& doc, int32_t o, int32_t f) {
  KeyedTransform kt;
  GetObjTransform(doc, o, f, kt, 2);
  return kt.xf;
}
// Checks the range of q before looking up its state, since q is -1 when the scene has no main
// camera.
bool AnaDistOn(AbcExportJob& job, int32_t q) {
  return job.fixAD != 0 && q >= 0 && q < TableRows(*job.scene, A_OBJECT) && ObjAnaDistState(*job.scene, q) != 0;
}
// The sample matrix of a transform: its rows with the origin scaled.
void MatrixOf(const Transform& t, double scaling, double v[16]) {
  // The origin is row 3, so it lands in v[12] to v[14], and v[15] is 1. Only that row is scaled:
  // with scaling 2 an origin of (1, 2, 3) becomes (2, 4, 6) while the axes keep their length.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) v[4 * r + c] = t.m[r][c] * (r == 3 ? scaling : 1.0);
    v[4 * r + 3] = r == 3 ? 1.0 : 0.0;
  }
}

}  // namespace

// ---------------------------------------------------------------- trackers

void AbcWriteTrackers(AbcExportJob& job, int32_t o, OObject& parent, int32_t q) {
  SceneDoc& doc = *job.scene;
  const int32_t n = ObjectRow(doc, o).ListCount(OBJ_TRACKERS);
  if (n == 0) return;
  std::string groupName = NameOf(doc, A_OBJECT, o, OBJ_NAME) + "Trackers";
  AbcUniqueName(job, groupName);
  OXform group(parent, groupName, 0);
  const bool adj = AnaDistOn(job, q);
  const bool onCamera = IsCamera(doc, o);
  const int32_t nTrk = TableRows(doc, A_TRACKER);
  TrkAxs& trk = Trk(doc);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = ObjectRow(doc, o).Tracker(i);
    if (t < 0 || t >= nTrk) continue;
    if (!TrackerRow(doc, t).Exportable() || TrackerRow(doc, t).SolvedState() == 0)
      continue;
    // Only a camera's trackers are tested. The test compares world positions, and for a moving
    // object's trackers those include the object's own motion, which is divided out below.
    const bool moving = onCamera && TrkPosAnimated(doc, t) != 0;
    const bool far = trk.IsTrkFar(t);
    // On a camera, far trackers are left uncompensated; on a moving object being far makes no
    // difference.
    const bool compensated = adj && (!onCamera || !far);
    std::string name = NameOf(doc, A_TRACKER, t, TRACKER_NAME);
    AbcUniqueName(job, name);
    OXform xform(group.Object(), name, moving || compensated ? job.timeSampling : 0, XformOp::Translate);
    Vector P;  // a frame without a solved position keeps the one before
    for (int32_t f = job.start; f <= job.end; ++f) {
      trk.GetTrkSolvedWorld(t, f, P);
      // Work on a copy: P must stay the uncompensated world position, because a later frame
      // without a solved position uses it again.
      Vector p = P;
      if (onCamera) {
        if (compensated) ApplyObjAnaDist(doc, p, q, f, P);
      } else {
        const Transform T = PoseAt(doc, o, f);
        if (adj) {
          const Vector w = p;
          ApplyObjAnaDist(doc, p, q, f, w);
        }
        // World to object coordinates, with row vectors. This has to follow the compensation,
        // which works on the world position.
        p = p * Transform::Inverse(T);
      }
      const Vector e = (p * job.toExport) * job.scaling;
      const double v[3] = {e.x, e.y, e.z};
      xform.Set3(v);
    }
    if (job.markers) AbcWriteChisel(job, name.c_str(), xform.Object());
  }
}

// The marker sits below the tracker's transform, so its points are built around the origin and one
// sample serves for all frames.
void AbcWriteChisel(AbcExportJob& job, const char* base, OObject& trackerXform) {
  std::string name = std::string(base ? base : "") + "Chisel";
  AbcUniqueName(job, name);
  OPolyMesh mesh(trackerXform, name, job.timeSampling);
  // A size of 0 means a fraction of the world size: with 100 the half-width is 0.2, so before
  // scaling the chisel is 0.4 wide and 0.6 high.
  const double a = job.trksiz != 0 ? job.trksiz : job.jobWorldSize * 0.002;
  Vector q[5];
  ChiselCorners(a, q);
  float points[15];
  for (int k = 0; k < 5; ++k) {
    const Vector p = (q[k] * job.toExport) * job.scaling;
    points[3 * k] = float(p.x), points[3 * k + 1] = float(p.y), points[3 * k + 2] = float(p.z);
  }
  // The faces reversed, as every exported face is.
  int32_t indices[18];
  // Each triple is read backwards, so the first triangle 0, 1, 2 is written as 2, 1, 0.
  for (int f = 0; f < 6; ++f)
    for (int k = 0; k < 3; ++k) indices[3 * f + k] = kChiselTris[3 * f + 2 - k];
  const int32_t counts[6] = {3, 3, 3, 3, 3, 3};
  PolyMeshSample s;
  s.points = points, s.pointCount = 5;
  s.faceIndices = indices, s.indexCount = 18;
  s.faceCounts = counts, s.faceCount = 6;
  mesh.Set(s);
}

// ---------------------------------------------------------------- meshes

int32_t AbcWriteMesh(AbcExportJob& job, int32_t m, OObject& parent, int32_t q) {
  SceneDoc& doc = *job.scene;
  // A row outside the table and a mesh not marked for export also return 1, so the result does not
  // tell whether anything was written.
  if (m < 0 || m >= TableRows(doc, A_MESH)) return 1;
  // The mesh picked by option goes out even when it is not marked for export. The default of -1
  // matches no mesh, as m is known to be at least 0 here.
  const bool single = m == job.singleMesh;
  if (!MeshRow(doc, m).Exported() && !single) return 1;
  const int32_t p = MeshRow(doc, m).Parent();
  const bool animated = IsCamera(doc, p) && MeshRow(doc, m).Far();
  std::string name = NameOf(doc, A_MESH, m, MESH_NAME);
  AbcUniqueName(job, name);
  OXform xform(parent, name, animated ? job.timeSampling : 0);
  // The picked mesh gets its transform object but no matrix, so its placement is not written.
  if (!single) {
    double v[16];
    if (animated) {
      for (int32_t f = job.start; f <= job.end; ++f) {
        const Transform G = zv::GetMeshWTrans(doc, m, f);
        const Transform C = PoseAt(doc, p, f);
        // The shape's points are already in export axes, so toInternal first undoes that, G places
        // the mesh in the world, and toExport turns the result back. The inverse then takes out
        // the camera's pose in export axes, leaving a matrix relative to the camera.
        const Transform L = (job.toInternal * G * job.toExport) * Transform::Inverse(C * job.toExport);
        MatrixOf(L, job.scaling, v);
        xform.Set(v);
      }
    } else {
      // The same change of axes around the mesh's own transform, which takes no frame, so one
      // sample is enough.
      MatrixOf(job.toInternal * zv::GetMeshTrans(doc, m) * job.toExport, job.scaling, v);
      xform.Set(v);
    }
  }
  AbcWriteMeshShape(job, m, xform.Object(), q);
  return 1;
}

int32_t AbcWriteMeshShape(AbcExportJob& job, int32_t m, OObject& meshXform, int32_t q) {
  SceneDoc& doc = *job.scene;
  const bool adj = !MeshRow(doc, m).Far() && AnaDistOn(job, q);
  const int32_t n = MeshRow(doc, m).VertexCount();
  // Compensation differs by frame, so it forces a sample per frame even for a mesh that is not
  // deformed itself. Otherwise last equals the start frame and the loop below runs once.
  const bool animated = adj || zv::IsMeshDeformed(doc, m);  // a point sample per frame
  const int32_t last = animated ? job.end : job.start;
  const std::string meshName = NameOf(doc, A_MESH, m, MESH_NAME);
  std::string name = meshName + "Shape";
  AbcUniqueName(job, name);
  OPolyMesh shape(meshXform, name, animated ? job.timeSampling : 0);

  // Faces, reversed; faces naming vertices outside the list are left out.
  std::vector<MeshFace> faces;
  if (job.doQuad) {
    zv::Quads(doc, m, faces);
  } else {
    const int32_t nf = MeshRow(doc, m).FaceCount();
    faces.reserve(size_t(nf));
    for (int32_t f = 0; f < nf; ++f) faces.push_back(zv::GetMeshFace(doc, m, f));
  }
  std::vector<int32_t> indices, counts;
  int32_t skipped = 0;
  for (const MeshFace& f : faces) {
    // A negative flg marks a quad and holds the complement of its fourth vertex: -8 means vertex
    // 7.
    const bool quad = job.doQuad && f.flg < 0;
    // The corners in reverse order with the fourth in front. For v = 4, 5, 6 and flg = -8 the quad
    // is 7, 6, 5, 4; a triangle starts one entry later and gives 6, 5, 4.
    const int32_t corners[4] = {quad ? ~f.flg : -1, f.v[2], f.v[1], f.v[0]};
    const int32_t* first = quad ? corners : corners + 1;
    const int32_t k = quad ? 4 : 3;
    bool ok = true;
    for (int32_t j = 0; j < k; ++j) ok = ok && first[j] >= 0 && first[j] < n;
    if (!ok) {
      ++skipped;
      continue;
    }
    // Indices and counts grow together and only after the check, so the counts always add up to
    // the number of indices.
    indices.insert(indices.end(), first, first + k);
    counts.push_back(k);
  }
  if (skipped > 0) {
    char line[512];
    // One message per mesh with the total. The name is cut at 200 characters so that the whole
    // text fits the buffer.
    std::snprintf(line, sizeof line, "Alembic export of mesh \"%.200s\": %d faces name vertices outside the mesh; they are left out",
                  meshName.c_str(), int(skipped));
    LogAndShowError(line);
  }

  std::vector<float> uvs;
  // One coordinate per vertex, not per face corner. A mesh without texture coordinates leaves uvs
  // empty, and the samples then carry none.
  if (MeshRow(doc, m).TexCoordCount() > 0) {
    const int32_t bits = TexFlipBits(MeshRow(doc, m).Int(MESH_TXTR_FLIP, 0));
    uvs.reserve(size_t(n) * 2);
    for (int32_t i = 0; i < n; ++i) {
      const Point uv = zv::GetMeshTexCo(doc, m, i);  // past the end: the list's default
      double u = uv.x, v = uv.y;
      ApplyTexFlip(bits, u, v);
      uvs.push_back(float(u)), uvs.push_back(float(v));
    }
  }
  const bool withNormals = job.normals != 0 && MeshRow(doc, m).NormalCount() > 0;

  std::vector<float> points(size_t(n) * 3), normals(withNormals ? size_t(n) * 3 : 0);
  for (int32_t f = job.start; f <= last; ++f) {
    GMCache gm(doc, m, f);
    // Normals are requested from the cache only when they will be written.
    const bool have = gm.Usable() && gm.Update(withNormals);
    AnaDistWarp W;
    if (adj) MakeAnaDistWarp(W, doc, q, m, nullptr, f, false);
    for (int32_t i = 0; i < n; ++i) {
      // The point count must stay n because the faces were checked against it. Vertices the cache
      // cannot supply therefore get a default position, and the normal (0, 0, 1), instead of being
      // dropped.
      Vector pos = have && i < gm.vertexCount ? gm.GetVertex(i) : Vector();
      // The warp is made for this frame and acts on internal coordinates, so it goes before the
      // change of axes and the scaling.
      if (W.active) W.Apply(pos, pos);
      const Vector e = (pos * job.toExport) * job.scaling;
      points[3 * size_t(i)] = float(e.x), points[3 * size_t(i) + 1] = float(e.y), points[3 * size_t(i) + 2] = float(e.z);
      if (withNormals) {
        // Normals take the change of axes but not the scaling, which would alter their length.
        const Vector nr = (have && i < gm.vertexCount ? gm.GetNormal(i) : Vector(0, 0, 1)) * job.toExport;
        normals[3 * size_t(i)] = float(nr.x), normals[3 * size_t(i) + 1] = float(nr.y),
                           normals[3 * size_t(i) + 2] = float(nr.z);
      }
    }
    // The sample points into the buffers above, which are refilled in place for the next frame and
    // must outlive the call to Set.
    PolyMeshSample s;
    s.points = points.data(), s.pointCount = size_t(n);
    s.faceIndices = indices.data(), s.indexCount = indices.size();
    s.faceCounts = counts.data(), s.faceCount = counts.size();
    if (!uvs.empty()) s.uvs = uvs.data();
    if (withNormals) s.normals = normals.data();
    shape.Set(s);
  }
  return 1;
}
