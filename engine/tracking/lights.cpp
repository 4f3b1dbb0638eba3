/*
 * Works out where a light is from its rays, as a position or, for a far light, a direction, and
 * gives access to the light rows. CollectLightConstraints turns rays and solved trackers into
 * line, distance, plane and direction records, and SolveLightPos turns these into matrix rows over
 * three unknowns. LiteAxs supplies the ray lists to the collector, and its GetLightPos in turn
 * calls the solver. Solutions are not stored, so a position request may solve again.
 */
#include "tracking/lights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mesh/meshaxs.h"
#include "numeric/matrix.h"
#include "numeric/vec3.h"
#include "scene/doc.h"
#include "scene/lights.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

int32_t ListInt(const SceneDoc& doc, int32_t l, int32_t a, int32_t r, int32_t dflt) {
  if (doc.GetSafeType(A_LITE, l, a) != DT_LIS || r < 0 || r >= doc.GetCount(A_LITE, l, a)) return dflt;
  return doc.GetInt(A_LITE, l, a, r);
}

Vector Pos(const SceneDoc& doc, int32_t l) {
  Vector p;
  if (doc.GetSafeType(A_LITE, l, LITE_POS) == DT_VEC) doc.GetValue(DT_VEC, &p, sizeof p, A_LITE, l, LITE_POS);
  return p;
}

bool Solved(const SceneDoc& doc, int32_t t) {
  return TrackerRow(doc, t).SolvedState() != 0;
}

// u and w across the line direction e (zero stays zero).
void Across(const Vector& e, Vector& u, Vector& w) {
  u = Cross(e, Vector(1, 0, 0));
  // A line along x has no cross product with x, so y is taken instead. For e = (0, 0, 2), u is (0,
  // 1, 0) and w is (-1, 0, 0).
  if (u.Length() == 0) u = Vector(0, 1, 0);
  u = Vec3Unit(u);
  w = Vec3Unit(Cross(e, u));
}

// The highlight step: the camera ray at the tracker reflected where it meets
// the nearest mesh.
void AddHighlight(SceneDoc& doc, TrkAxs& axs, int32_t k, int32_t f, double d, int32_t ray,
                  std::vector<LightRayConstraint>& out) {
  const int32_t o = axs.GetTrkObj(k);
  if (o < 0 || o >= TableRows(doc, A_OBJECT)) return;
  const int32_t c = GetObjRoot(doc, o);
  KeyedTransform pose;
  GetObjTransform(doc, c, f, pose, 2);
  if (!pose.valid) return;
  const int32_t s = ObjectRow(doc, c).Int(OBJ_SHOT, -1);
  if (s < 0 || s >= TableRows(doc, A_SHOT)) return;
  if (f < ShotRow(doc, s).Start() || f > ShotRow(doc, s).End()) return;
  Vector O, r;
  if (!axs.TrkRay(k, f, false, O, r)) return;  // valid 2-D position, field of view, undistorted
  r = Vec3Unit(r);
  // The smallest hit distance along the ray wins. A hit without a face is passed over, since the
  // normal below is looked up by face.
  double h = 1e10;
  int32_t hitMesh = -1, hitFace = -1;
  for (int32_t m = 0; m < TableRows(doc, A_MESH); ++m) {
    int32_t face = -1;
    const double t = zv::IntersectMesh(doc, m, f, c, O, r, nullptr, &face);
    if (t >= 0 && t < h && face >= 0) h = t, hitMesh = m, hitFace = face;
  }
  if (hitMesh < 0) return;
  const Vector H = O + r * h;
  const Vector N = Vec3Unit(zv::MeshIntersectDetails(doc, hitMesh, hitFace, f, H, nullptr));
  // Mirror reflection. N enters twice, so its sign does not matter and a normal facing away from
  // the camera gives the same R.
  const Vector R = r - N * (2 * Dot(r, N));
  // A lies a hundredth of H's length along the reflection, just to give the line a direction. The
  // tracker fields stay -1, so the plane search never joins a highlight to another ray.
  LightRayConstraint rec;
  rec.A = H + R * (0.01 * H.Length());
  rec.B = H;
  rec.kind = 1, rec.frame = f, rec.ray = ray;
  out.push_back(rec);
  if (d != 0) {
    rec.kind = 2, rec.distance = d;
    out.push_back(rec);
  }
}

bool Frame(const SceneDoc& doc, int32_t& first, int32_t& last) {
  const int32_t s = doc.activeShot;
  if (s < 0 || s >= TableRows(doc, A_SHOT)) return false;
  first = ShotRow(doc, s).Start();
  last = ShotRow(doc, s).End();
  return true;
}

double WorldSize(const SceneDoc& doc) {
  const int32_t o = doc.activeObject;
  if (o < 0 || o >= TableRows(doc, A_OBJECT) || !ObjectRow(doc, o).HasWorldSize()) return 1.0;
  return ObjectRow(doc, o).Dbl(OBJ_WLDSZ, 0.0);
}

}  // namespace

std::vector<LightRayConstraint> CollectLightConstraints(SceneDoc& doc, int32_t light, int32_t frame) {
  std::vector<LightRayConstraint> out;
  if (light < 0 || light >= doc.GetSafeCount(A_LITE) || doc.GetSafeType(A_LITE, light) != DT_NOD) return out;
  int32_t first = frame, last = frame;
  // A frame of 0 or more is used as given; a negative one takes the active shot's range, and
  // without an active shot the result is empty.
  if (frame < 0 && !Frame(doc, first, last)) return out;
  const bool far = LiteRow(doc, light).Int(LITE_KIND, 0) == 1;
  LiteAxs lites(doc);
  TrkAxs axs(doc);
  const int32_t trackers = TableRows(doc, A_TRACKER);
  const int32_t rays = lites.RayCount(light);
  for (int32_t f = first; f <= last; ++f) {
    for (int32_t i = 0; i < rays; ++i) {
      const int32_t s = lites.RaySource(light, i), t = lites.RayTarget(light, i);
      // A direction has no distance along it, so a far light ignores the stored ray distances.
      const double d = far ? 0.0 : lites.RayDistance(light, i);
      // Rays naming trackers that are not there (a file, a deletion) add nothing.
      if (s < 0 || s >= trackers || t >= trackers) continue;
      // A ray without a target counts just for a far light, and its source must be a far tracker
      // that is solved.
      if (t < 0) {
        if (far && axs.IsTrkFar(s) && Solved(doc, s)) {
          LightRayConstraint rec;
          rec.A = TrackerRow(doc, s).SolvedPos();
          rec.a = s, rec.kind = 4, rec.frame = f, rec.ray = i;
          out.push_back(rec);
        }
        continue;
      }
      if (s == t) {
        AddHighlight(doc, axs, s, f, d, i, out);
        continue;
      }
      if (!Solved(doc, s) || !Solved(doc, t)) continue;
      Vector P, Q;
      if (!axs.GetTrkSolvedWorld(s, f, P) || !axs.GetTrkSolvedWorld(t, f, Q)) continue;
      // A plane: an earlier line of this frame from another ray sharing a tracker.
      LightRayConstraint* r = nullptr;
      // Records already turned into planes are skipped, so a plane takes in exactly two rays. r
      // points into out and must be done with before the next push_back, which may move the
      // records.
      for (LightRayConstraint& e : out)
        if (e.shared == -1 && e.frame == f && e.ray != i && e.ray >= 0 &&
            (e.a == s || e.a == t || e.b == s || e.b == t)) {
          r = &e;
          break;
        }
      if (!r) {
        LightRayConstraint rec;
        rec.A = P, rec.B = Q, rec.a = s, rec.b = t, rec.kind = 1, rec.frame = f, rec.ray = i;
        out.push_back(rec);
      } else {
        r->kind = 3;
        if (s == r->a)
          r->shared = s, r->S = P, r->a = t, r->A = Q;
        else if (s == r->b)
          r->shared = s, r->S = P, r->b = t, r->B = Q;
        else if (t == r->a)
          r->shared = t, r->S = Q, r->a = s, r->A = P;
        else
          r->shared = t, r->S = Q, r->b = s, r->B = P;
      }
      if (d != 0) {
        // The tracker fields are left at -1, so no plane is built on a distance record.
        LightRayConstraint rec;
        rec.A = P, rec.B = Q, rec.distance = d, rec.kind = 2, rec.frame = f, rec.ray = i;
        out.push_back(rec);
      }
    }
  }
  return out;
}

bool SolveLightPos(SceneDoc& doc, int32_t light, int32_t frame, Vector& out) {
  const std::vector<LightRayConstraint> recs = CollectLightConstraints(doc, light, frame);
  if (recs.empty()) return false;
  const bool far = LiteRow(doc, light).Int(LITE_KIND, 0) == 1;
  std::vector<Vector> g;
  std::vector<double> h;
  // The planes that bound a far light's direction pass through the origin, so their right sides
  // are 0.
  auto row = [&](const Vector& v, double rhs) { g.push_back(v), h.push_back(far ? 0.0 : rhs); };
  for (const LightRayConstraint& c : recs) {
    Vector u, w;
    switch (c.kind) {
      case 1:
        // Two planes that cross in the line hold L to it. These two rows are enough for a far
        // light, but a near one needs a third, such as a distance.
        Across(c.A - c.B, u, w);
        row(u, Dot(u, c.B));
        row(w, Dot(w, c.B));
        break;
      case 2: {
        const Vector e = Vec3Unit(c.A - c.B);
        // The plane across the line at the given distance from B: with B = (0, 0, 0), A = (0, 0,
        // 4) and a distance of 2 it demands z = 2.
        row(e, Dot(e, c.B) + c.distance);
        break;
      }
      case 3: {
        // Two different lines through S meet nowhere else and would pull the light onto that
        // tracker; the plane they span leaves it free to lie elsewhere.
        const Vector n = Vec3Unit(Cross(c.A - c.S, c.B - c.S));
        row(n, Dot(n, c.S));
        break;
      }
      case 4:
        Across(c.A, u, w);
        row(u, 0);
        row(w, 0);
        break;
      default: break;
    }
  }
  const size_t need = far ? 2 : 3;
  if (g.size() < need) return false;
  // A zero row adds no condition and brings the matrix up to three rows for the three unknowns.
  if (far && g.size() == 2) row(Vector(), 0);
  Matrix A(static_cast<int64_t>(g.size()), 3);
  for (size_t i = 0; i < g.size(); ++i) {
    A(static_cast<int64_t>(i), 0) = g[i].x;
    A(static_cast<int64_t>(i), 1) = g[i].y;
    A(static_cast<int64_t>(i), 2) = g[i].z;
  }
  Vector L;
  if (!far) {
    Matrix b(static_cast<int64_t>(g.size()), 1), x(3, 1);
    for (size_t i = 0; i < h.size(); ++i) b(static_cast<int64_t>(i), 0) = h[i];
    if (A.SolveLeastSquares(x, b, -1e-6) < 0) return false;
    L = Vector(x[0], x[1], x[2]);
  } else {
    Matrix x(3, 1);
    if (Matrix::SolveHomogeneous(A, x) < 0) return false;
    L = Vector(x[0], x[1], x[2]) * WorldSize(doc);
    // The homogeneous solution is fixed only up to its sign. The first line or direction record
    // settles it by turning L to the A side; with planes alone the sign stays as solved.
    for (const LightRayConstraint& c : recs) {
      if (c.kind == 1) {
        if (Dot(Vec3Unit(c.A - c.B), L) < 0) L = -L;
        break;
      }
      if (c.kind == 4) {
        if (Dot(c.A, L) < 0) L = -L;
        break;
      }
    }
  }
  if (!std::isfinite(L.x) || !std::isfinite(L.y) || !std::isfinite(L.z)) return false;
  out = L;
  return true;
}

// ---------------------------------------------------------------- LiteAxs

int32_t LiteAxs::NLight() const { return doc.GetSafeCount(A_LITE); }

bool LiteAxs::IsLight(int32_t l) const { return l >= 0 && l < NLight() && doc.GetSafeType(A_LITE, l) == DT_NOD; }

int32_t LiteAxs::NewLight() { return ::NewLight(doc); }

void LiteAxs::DeleteLight(int32_t l) {
  if (IsLight(l)) doc.DeleteItems(1, A_LITE, l);
}

void LiteAxs::SetLightShown(int32_t l, int32_t on) { doc.SetInt(on, A_LITE, l, LITE_SHOWN); }
void LiteAxs::SetLightExportable(int32_t l, int32_t on) { doc.SetInt(on, A_LITE, l, LITE_EXPORTABLE); }
void LiteAxs::SetLightShadows(int32_t l, int32_t on) { doc.SetInt(on, A_LITE, l, LITE_SHADOWS); }
void LiteAxs::SetLightStaticColor(int32_t l, int32_t packed) { doc.SetInt(packed, A_LITE, l, LITE_COLOR); }

Vector LiteAxs::GetLightColor(int32_t l, int32_t frame) {
  // A channel without a key list stays 1, so a light with no illumination data reads as white.
  double c[3] = {1, 1, 1};
  for (int32_t k = 0; k < 3; ++k) {
    if (doc.GetSafeType(A_LITE, l, LITE_ILLUMR + k) != DT_LIS) continue;
    GenKeyCurve g(&doc, 1, A_LITE, l, LITE_ILLUMR + k);
    c[k] = std::max(0.0, g.Eval1(frame));
  }
  return Vector(c[0], c[1], c[2]);
}

void LiteAxs::SetLightColor(int32_t l, int32_t frame, const Vector& rgb) {
  const double v[3] = {rgb.x, rgb.y, rgb.z};
  for (int32_t k = 0; k < 3; ++k) {
    GenKeyCurve g(&doc, 1, A_LITE, l, LITE_ILLUMR + k);
    g.SetKey1(frame, v[k]);
  }
}

int32_t LiteAxs::GetLightColorRGB(int32_t l, int32_t frame) {
  const Vector c = GetLightColor(l, frame);
  const double v[3] = {c.x, c.y, c.z};
  // Red goes to the low byte. (1, 0.5, 0) gives 255, 128 and 0, hence 0x000080FF; 127.5 goes to
  // the even neighbour in the default rounding mode.
  int32_t out = 0;
  for (int32_t k = 0; k < 3; ++k)
    out |= static_cast<int32_t>(std::nearbyint(std::clamp(v[k], 0.0, 1.0) * 255.0)) << (8 * k);
  return out;
}

void LiteAxs::SetLightColorRGB(int32_t l, int32_t frame, int32_t packed) {
  // 1/255, the inverse of the packing above; the top byte of packed is ignored.
  const double s = 0.00392156862745098;
  SetLightColor(l, frame, Vector((packed & 0xFF) * s, ((packed >> 8) & 0xFF) * s, ((packed >> 16) & 0xFF) * s));
}

bool LiteAxs::IsLightColorAnimated(int32_t l) const {
  for (int32_t k = 0; k < 3; ++k)
    if (doc.GetSafeType(A_LITE, l, LITE_ILLUMR + k) == DT_LIS && doc.GetCount(A_LITE, l, LITE_ILLUMR + k) > 0)
      return true;
  return false;
}

int32_t LiteAxs::GetLightShownColor(int32_t l, int32_t frame) {
  return IsLightColorAnimated(l) ? GetLightColorRGB(l, frame) : LiteRow(doc, l).Int(LITE_COLOR, 0xFFFFFF);
}

void LiteAxs::SetLightShot(int32_t l, int32_t shot) {
  // Stores the shot's id and not its index; an index outside the table stores 0.
  doc.SetLongId(shot >= 0 && shot < TableRows(doc, A_SHOT) ? ShotRow(doc, shot).Ruid() : 0, A_LITE, l,
                LITE_ILLUMSHOT);
}

Vector LiteAxs::GetLightPos(int32_t l, int32_t frame) {
  const int32_t m = LiteRow(doc, l).Int(LITE_TIMODE, 0);
  if (m == 2) return Pos(doc, l);
  Vector p;
  // A failed solve falls back to the stored position. -1 asks the collector for every frame of the
  // active shot, so a negative frame in mode 0 has the same effect.
  return SolveLightPos(doc, l, m == 0 ? frame : -1, p) ? p : Pos(doc, l);
}

Transform LiteAxs::GetLightXform(int32_t l, int32_t frame) {
  const Vector p = GetLightPos(l, frame);
  Transform t;
  t.SetRow(3, p);
  if (LiteRow(doc, l).Int(LITE_KIND, 0) == 0) return t;
  // z follows the light's direction and x is kept level. For p = (0, -5, 0), z is (0, -1, 0), x is
  // (1, 0, 0) and y is (0, 0, 1). A direction straight up or down gives no cross product, so a
  // fixed x is used.
  const Vector z = Vec3Unit(p);
  Vector x = Cross(Vector(0, 0, 1), z);
  x = x.Length() == 0 ? Vector(1, 0, 0) : Vec3Unit(x);
  const Vector y = Vec3Unit(Cross(z, x));
  t.SetRow(0, x);
  t.SetRow(1, y);
  t.SetRow(2, z);
  return t;
}

int32_t LiteAxs::RayCount(int32_t l) const {
  // The source list alone decides the count; where the target or distance list is shorter, the
  // readers below give -1 or 0.
  return doc.GetSafeType(A_LITE, l, LITE_RAYSRC) == DT_LIS ? doc.GetCount(A_LITE, l, LITE_RAYSRC) : 0;
}
int32_t LiteAxs::RaySource(int32_t l, int32_t r) const { return ListInt(doc, l, LITE_RAYSRC, r, -1); }
int32_t LiteAxs::RayTarget(int32_t l, int32_t r) const { return ListInt(doc, l, LITE_RAYDST, r, -1); }
double LiteAxs::RayDistance(int32_t l, int32_t r) const {
  if (doc.GetSafeType(A_LITE, l, LITE_RAYDIST) != DT_LIS || r < 0 || r >= doc.GetCount(A_LITE, l, LITE_RAYDIST))
    return 0;
  return doc.GetDouble(A_LITE, l, LITE_RAYDIST, r);
}

void LiteAxs::InsertRay(int32_t l, int32_t r) {
  // The lists are parallel, so an insertion must use the same index in each, or later rays would
  // mix their parts. DeleteRay keeps to the same rule.
  for (int32_t a : {LITE_RAYSRC, LITE_RAYDST, LITE_RAYDIST}) doc.InsertItems(1, A_LITE, l, a, r);
}
void LiteAxs::DeleteRay(int32_t l, int32_t r) {
  for (int32_t a : {LITE_RAYSRC, LITE_RAYDST, LITE_RAYDIST}) doc.DeleteItems(1, A_LITE, l, a, r);
}
void LiteAxs::SetRaySource(int32_t l, int32_t r, int32_t t) { doc.SetInt(t, A_LITE, l, LITE_RAYSRC, r); }
void LiteAxs::SetRayTarget(int32_t l, int32_t r, int32_t t) { doc.SetInt(t, A_LITE, l, LITE_RAYDST, r); }
void LiteAxs::SetRayDistance(int32_t l, int32_t r, double d) { doc.SetDouble(d, A_LITE, l, LITE_RAYDIST, r); }
