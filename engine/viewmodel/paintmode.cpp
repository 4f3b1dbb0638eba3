/*
 * Holds the shared brush values and maps a screen pixel to a texture coordinate on a mesh. The
 * pixel's ray is intersected with the mesh at the view frame, the hit is expressed as weights of
 * the face's three corners, and those weights mix the corners' texture coordinates. The output is
 * written only once every test has passed, so a miss leaves it untouched.
 */
#include "viewmodel/paintmode.h"

#include <cmath>

#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "viewmodel/perspview.h"

double paintSize = 0.02, paintDensity = -0.7, paintSharpness = 0.75;
int32_t strokeEditing = 0;

bool PaintRayHit(Perspect& v, int32_t mesh, int32_t x, int32_t y, PaintHit& out) {
  if (!v.doc || mesh < 0 || mesh >= v.doc->GetSafeCount(A_MESH)) return false;
  SceneDoc& d = *v.doc;
  const int32_t frame = v.ViewFrame();
  const Point c = v.PixelRay(x, y);
  const Transform& X = v.viewXform;
  // The view looks along its negative third axis. The direction is not normalised, so t has to be
  // applied to this same vector to get P.
  const Vector O = X.Origin(), dir = X.Row(0) * c.x + X.Row(1) * c.y - X.Row(2);
  Vector normal;
  int32_t face = -1;
  const double t = zv::IntersectMesh(d, mesh, frame, -1, O, dir, &normal, &face);
  if (!(t > 0) || face < 0) return false;
  const int32_t nv = zv::NMeshVtx(d, mesh);
  // Counts 0 when the mesh has no texture list, which makes the corner check below refuse the
  // face.
  const int32_t nt = d.GetSafeType(A_MESH, mesh, MESH_TEXC) == DT_LIS ? d.GetCount(A_MESH, mesh, MESH_TEXC) : 0;
  const MeshFace f = zv::GetMeshFace(d, mesh, face);
  for (const int32_t k : f.v)
    if (k < 0 || k >= nv || k >= nt) return false;
  const Vector P = O + dir * t;
  const Vector A = zv::GetMeshVtxWorld(d, mesh, f.v[0], frame), B = zv::GetMeshVtxWorld(d, mesh, f.v[1], frame),
               C = zv::GetMeshVtxWorld(d, mesh, f.v[2], frame);
  const Vector e0 = B - A, e1 = C - A, e2 = P - A;
  const double d00 = Dot(e0, e0), d01 = Dot(e0, e1), d11 = Dot(e1, e1), d20 = Dot(e2, e0), d21 = Dot(e2, e1);
  const double den = d00 * d11 - d01 * d01;
  // A face without area has no weights: no hit rather than a stroke of NaNs.
  if (!(den > 1e-24 * d00 * d11) || !std::isfinite(den)) return false;
  // For A (0,0), B (2,0), C (0,2) and P (1,0.5), den is 16, b is 8/16 = 0.5, cc is 4/16 = 0.25 and
  // a is the remaining 0.25.
  const double b = (d11 * d20 - d01 * d21) / den, cc = (d00 * d21 - d01 * d20) / den, a = 1 - b - cc;
  if (a < 0 || b < 0 || cc < 0) return false;
  const Point ta = zv::GetMeshTexCo(d, mesh, f.v[0]), tb = zv::GetMeshTexCo(d, mesh, f.v[1]),
              tc = zv::GetMeshTexCo(d, mesh, f.v[2]);
  out.uv = Point(a * ta.x + b * tb.x + cc * tc.x, a * ta.y + b * tb.y + cc * tc.y);
  out.P = P, out.normal = normal, out.face = face;
  return true;
}
