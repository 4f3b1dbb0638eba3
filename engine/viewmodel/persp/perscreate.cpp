/*
 * Turns mouse positions in a perspective view into points on its grid plane and hands them to the
 * creation calls. One ray and plane intersection serves placement, point and scale alike. A new
 * creator is built for each press and move, so the modes keep nothing between events; the document
 * passed to the calls is what links them.
 */
#include "viewmodel/persp/perscreate.h"

#include <cmath>

#include "scene/doc.h"
#include "viewmodel/persp/persdrag.h"
#include "viewmodel/base/uistate.h"

bool CreaCreator::GridPoint(int32_t x, int32_t y, Transform& out) const {
  // Filled before any test can fail, so that PlaceAt still gets a usable placement on false.
  v_.GridXform(out);
  const Vector O = v_.viewXform.Origin();
  const Vector d = PerspMouseRay(v_, x, y);
  const Vector N = out.Row(2);
  const double dn = Dot(d, N);
  if (!(std::fabs(dn) > 1e-12)) return false;
  const double t = Dot(out.Origin() - O, N) / dn;
  if (!(t > 0) || !std::isfinite(t)) return false;
  out.SetRow(3, O + d * t);
  return true;
}

Transform CreaCreator::PlaceAt(int32_t x, int32_t y) {
  Transform t;
  GridPoint(x, y, t);  // off the plane: the grid's own placement
  return t;
}

bool CreaCreator::PointAt(int32_t x, int32_t y, Vector& out) {
  Transform t;
  if (!GridPoint(x, y, t)) return false;
  out = t.Origin();
  return true;
}

double CreaCreator::ScaleAt(int32_t x, int32_t y) {
  Vector p;
  if (!PointAt(x, y, p)) return 0;
  const double r = (p - v_.viewXform.Origin()).Length();
  const double t = std::tan(v_.fov / 2);
  if (!(r > 0) || !(t > 0)) return 0;
  // With width 1000, a 90 degree fov and r = 10 this is 1000 / 20 = 50 pixels per unit.
  return v_.width / (2 * r * t);
}

int32_t CreatePMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc || UiState(*v.doc).create_type < 0) return 0;
  CreaCreator creator(v);
  CreateAtPress(*v.doc, creator, x, y);
  return 1;
}

int32_t CreatePMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc) return 0;
  CreaCreator creator(v);
  CreateDrag(*v.doc, creator, x, y);
  return 2;
}

int32_t CreatePMode::ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc) return 0;
  // 1 reports a finished item, -1 one that stays open.
  return CreateRelease(*v.doc, x, y) ? 1 : -1;
}

void CreatePMode::Cancel(Perspect& v) {
  if (v.doc) CreateEnd(*v.doc);
}
