// The primitive-mesh builders. Each builds its lists in memory and installs
// them whole; grid cells are two triangles sharing a hidden diagonal, fans
// around poles and centres show every edge, faces wind counter-clockwise
// seen from outside.
#include "mesh/meshprim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/meshint.h"
#include "numeric/xform.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A texture rectangle of the box rule.
struct Rect {
  double uLo, uHi, vLo, vHi;
  // Selects the turn BoxTex applies: 0 runs u along the columns and v along the rows, 2 reverses
  // both, and 1 and 3 swap the axes so that u follows the rows.
  int32_t orient;
};

// Maps the grid vertex in row i of R and column j of C into the rectangle. C and R are divisors,
// which is why MeshBuilderSegments raises counts to at least 1. With orient 1, vertex (0, 0) lands
// on (uHi, vLo); a higher row lowers u towards uLo and a higher column raises v.
Point BoxTex(const Rect& r, int32_t i, int32_t j, int32_t C, int32_t R) {
  const double du = r.uHi - r.uLo, dv = r.vHi - r.vLo;
  switch (r.orient) {
    case 1: return Point(r.uLo + (R - i) * du / R, r.vLo + j * dv / C);
    case 2: return Point(r.uLo + (C - j) * du / C, r.vLo + (R - i) * dv / R);
    case 3: return Point(r.uLo + i * du / R, r.vLo + (C - j) * dv / C);
    default: return Point(r.uLo + j * du / C, r.vLo + i * dv / R);
  }
}

// A zero vector comes back unchanged, which avoids a division by zero.
Vector Unit(const Vector& v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? v * (1.0 / l) : v;
}

// Collects one mesh in memory. The three vertex lists run in parallel, one entry each per vertex,
// and faces name vertices by index into them, so a vertex must be added or removed in all three at
// once.
class Builder {
 public:
  int32_t Add(const Vector& p, const Vector& n, const Point& t) {
    vtx.push_back(p), nrm.push_back(n), tex.push_back(t);
    return static_cast<int32_t>(vtx.size()) - 1;
  }
  int32_t Count() const { return static_cast<int32_t>(vtx.size()); }
  // Removes vertex k from the vertex lists (faces are numbered by the caller).
  void Delete(int32_t k) {
    // Later vertices move down by one while stored faces keep their numbers. A builder therefore
    // has to call this before it adds faces that name vertex k or anything after it.
    vtx.erase(vtx.begin() + k), nrm.erase(nrm.begin() + k), tex.erase(tex.begin() + k);
  }
  // Bit k of flg marks the edge from corner k to the next corner as shown, the reading
  // GetMeshEdgeTable uses. 7 shows all three edges, 3 hides the one from c back to a, and 5 hides
  // the one from b to c.
  void Face(int32_t flg, int32_t a, int32_t b, int32_t c) { faces.push_back(MeshFace{flg, {a, b, c}}); }
  // The two triangles of the cell whose row corners are p00, p01 and whose
  // next row's are p10, p11.
  void Cell(int32_t p00, int32_t p01, int32_t p10, int32_t p11) {
    // Flags 5 and 3 both leave out the edge between p01 and p10, so the cell appears as a quad
    // with no diagonal.
    Face(5, p00, p01, p10);
    Face(3, p01, p11, p10);
  }
  // A grid of C x R cells, vertex (i, j) at origin + (j/C) U + (i/R) V.
  void Grid(const Vector& o, const Vector& U, const Vector& V, int32_t C, int32_t R, const Vector& n, const Rect& r) {
    // Numbers start at the current count, so several grids can share one Builder. The winding
    // follows U x V, so callers must choose U and V with that product pointing along n, or the
    // faces turn away from their normal.
    const int32_t base = Count();
    for (int32_t i = 0; i <= R; ++i)
      for (int32_t j = 0; j <= C; ++j)
        Add(o + U * (static_cast<double>(j) / C) + V * (static_cast<double>(i) / R), n, BoxTex(r, i, j, C, R));
    for (int32_t i = 0; i < R; ++i)
      for (int32_t j = 0; j < C; ++j) {
        // A row holds C + 1 vertices. With C = 2 and base = 0, the first cell uses 0, 1, 3 and 4.
        const int32_t p00 = base + i * (C + 1) + j;
        Cell(p00, p00 + 1, p00 + C + 1, p00 + C + 2);
      }
  }
  // Bands between consecutive rings from..to (each of c + 1 vertices, ring r
  // starting at start(r)).
  template <typename F>
  void Bands(int32_t from, int32_t to, int32_t c, F start) {
    // Columns do not wrap: a ring's last vertex repeats the first at the seam with its own texture
    // coordinate, so t + 1 stays within the ring. The range is empty when from equals to, as for a
    // hemisphere with one row.
    for (int32_t r = from; r < to; ++r) {
      const int32_t lo = start(r), up = start(r + 1);
      for (int32_t t = 0; t < c; ++t) {
        // Both triangles hide the edge from lo + t to up + t + 1. The order gives outward faces
        // when ring r + 1 lies above ring r and columns turn counter-clockwise seen from above.
        Face(3, up + t + 1, up + t, lo + t);
        Face(3, lo + t, lo + t + 1, up + t + 1);
      }
    }
  }

  std::vector<Vector> vtx, nrm;
  std::vector<Point> tex;
  std::vector<MeshFace> faces;
};

// Replaces one mesh list with the vector's contents. Element type, default and length come from
// the attribute's schema entry, so T must have that same layout. The new header is passed to
// ReplaceList and not freed here.
template <typename T>
void PutList(SceneDoc& doc, int32_t mesh, int32_t attr, const std::vector<T>& v) {
  const MeshAttrDefault& d = MeshDefault(attr);
  auto* l = new ListHdr(d.elemType, d.def, d.elemLen);
  l->AssignElems(v.data(), static_cast<int32_t>(v.size()));
  MeshEdit(doc, mesh).ReplaceList(attr, l);
}

// Writes a finished Builder to the mesh. With attrs false the normals and texture coordinates
// gathered in the Builder are not written, and the texture update is skipped with them.
void Install(SceneDoc& doc, int32_t mesh, const Builder& b, bool attrs) {
  PutList(doc, mesh, MESH_VTX, b.vtx);
  PutList(doc, mesh, MESH_FACE, b.faces);
  if (attrs) {
    PutList(doc, mesh, MESH_NORMAL, b.nrm);
    PutList(doc, mesh, MESH_TEXC, b.tex);
  }
  UpdateVtxs(doc, mesh);
  if (attrs) UpdateTexCos(doc, mesh);
  // The scratch caches are matched by counts alone, so a rebuild that moves vertices but keeps the
  // counts could otherwise be answered from old maps.
  DropMeshScratch(doc, mesh);
}

// Ring vertex angle: column c is the seam at angle 0 exactly.
double Angle(int32_t k, int32_t c) { return k == c ? 0.0 : k * 2 * kPi / c; }

// A unit square centred on the origin and facing up, with the whole texture spread over it once.
void BuildPlane(Builder& b, int32_t nx, int32_t ny) {
  b.Grid(Vector(-0.5, -0.5, 0), Vector(1, 0, 0), Vector(0, 1, 0), nx, ny, Vector(0, 0, 1), Rect{0, 1, 0, 1, 0});
}

// The box's six texture rectangles (front, back, left, right, top, bottom)
// for segment counts X, Y, Z.
void BoxRects(double X, double Y, double Z, Rect out[6]) {
  // Each entry is the larger of the width and height, in segments, of one way to unfold the box.
  // For counts 8, 4, 6 the six values are 20, 20, 28, 28, 24, 24.
  const double size[6] = {std::max(X + 2 * Y, 2 * (Y + Z)), std::max(X + 2 * Z, 2 * (Y + Z)),
                          std::max(2 * (X + Z), Y + 2 * X), std::max(2 * (X + Z), Y + 2 * Z),
                          std::max(2 * (X + Y), Z + 2 * X), std::max(2 * (X + Y), Z + 2 * Y)};
  // The smallest wins; of equal sizes the last in this order.
  const int32_t order[6] = {4, 5, 2, 3, 1, 0};
  int32_t L = order[0];
  // With 8, 4, 6 the choice moves from 4 to 5, then to 1 and finally to 0, because an equal size
  // also takes over.
  for (int32_t k : order)
    if (size[k] <= size[L]) L = k;
  Rect& front = out[0];
  Rect& back = out[1];
  Rect& left = out[2];
  Rect& right = out[3];
  Rect& top = out[4];
  Rect& bottom = out[5];
  // A column of bottom, front, top and back, with the left and right faces beside the front (0) or
  // beside the top (1). Width and height are scaled separately to fill 0..1. For 8, 4, 6 the
  // column spans u 0.25..0.75 and v breaks at 0.2, 0.5 and 0.7.
  if (L == 0 || L == 1) {
    const double S = L == 0 ? Y : Z, h = X + 2 * S, H = 2 * (Y + Z);
    const double u0 = S / h, u1 = (X + S) / h;
    bottom = {u0, u1, 0, Y / H, 0};
    front = {u0, u1, Y / H, 0.5, 0};
    top = {u0, u1, 0.5, (Z + 2 * Y) / H, 0};
    back = {u0, u1, (Z + 2 * Y) / H, 1, 2};
    if (L == 0) {
      left = {0, Y / h, Y / H, 0.5, 0};
      right = {(X + Y) / h, 1, Y / H, 0.5, 0};
    } else {
      // Beside the top these faces are Z wide and Y high, so their rows, which climb in z, must
      // run along u; hence the turned orients.
      left = {0, Z / h, 0.5, (Z + 2 * Y) / H, 3};
      right = {(X + Z) / h, 1, 0.5, (Z + 2 * Y) / H, 1};
    }
  } else if (L == 2 || L == 3) {
    // A row of left, top, right and bottom, each Y segments high. The front and back sit below and
    // above the right face, turned a quarter (2), or below and above the top face (3).
    const double w = 2 * (X + Z), Q = L == 2 ? X : Z, R = Y + 2 * Q;
    left = {0, Z / w, Q / R, (Y + Q) / R, 3};
    top = {Z / w, 0.5, Q / R, (Y + Q) / R, 0};
    right = {0.5, (X + 2 * Z) / w, Q / R, (Y + Q) / R, 1};
    bottom = {(X + 2 * Z) / w, 1, Q / R, (Y + Q) / R, 2};
    if (L == 2) {
      front = {0.5, (X + 2 * Z) / w, 0, X / R, 1};
      back = {0.5, (X + 2 * Z) / w, (X + Y) / R, 1, 1};
    } else {
      front = {Z / w, 0.5, 0, Z / R, 0};
      back = {Z / w, 0.5, (Y + Z) / R, 1, 2};
    }
  } else {
    // A row of the four upright faces, each Z segments high. The bottom and top sit below and
    // above the right face, turned a quarter (4), or below and above the front face (5).
    const double w = 2 * (X + Y), P = L == 4 ? X : Y, Q = Z + 2 * P;
    left = {0, Y / w, P / Q, (Z + P) / Q, 0};
    front = {Y / w, 0.5, P / Q, (Z + P) / Q, 0};
    right = {0.5, (X + 2 * Y) / w, P / Q, (Z + P) / Q, 0};
    back = {(X + 2 * Y) / w, 1, P / Q, (Z + P) / Q, 0};
    if (L == 4) {
      bottom = {0.5, (X + 2 * Y) / w, 0, X / Q, 1};
      top = {0.5, (X + 2 * Y) / w, (X + Z) / Q, 1, 3};
    } else {
      bottom = {Y / w, 0.5, 0, Y / Q, 0};
      top = {Y / w, 0.5, (Y + Z) / Q, 1, 0};
    }
  }
}

// Six separate grids that share no vertices, so each face keeps its own flat normal and texture
// rectangle. The box spans -0.5..0.5 in x and y and 0..1 in z. Counts 8, 4, 6 give 286 vertices
// and 416 triangles.
void BuildBox(Builder& b, int32_t X, int32_t Y, int32_t Z) {
  Rect r[6];
  BoxRects(X, Y, Z, r);
  b.Grid(Vector(-0.5, -0.5, 0), Vector(1, 0, 0), Vector(0, 0, 1), X, Z, Vector(0, -1, 0), r[0]);
  b.Grid(Vector(0.5, 0.5, 0), Vector(-1, 0, 0), Vector(0, 0, 1), X, Z, Vector(0, 1, 0), r[1]);
  b.Grid(Vector(-0.5, 0.5, 0), Vector(0, -1, 0), Vector(0, 0, 1), Y, Z, Vector(-1, 0, 0), r[2]);
  b.Grid(Vector(0.5, -0.5, 0), Vector(0, 1, 0), Vector(0, 0, 1), Y, Z, Vector(1, 0, 0), r[3]);
  b.Grid(Vector(-0.5, -0.5, 1), Vector(1, 0, 0), Vector(0, 1, 0), X, Y, Vector(0, 0, 1), r[4]);
  // Starts at y = 0.5 and runs towards -y so that U x V points down.
  b.Grid(Vector(-0.5, 0.5, 0), Vector(1, 0, 0), Vector(0, -1, 0), X, Y, Vector(0, 0, -1), r[5]);
}

void BuildPyramid(Builder& b, int32_t X, int32_t Y, int32_t Z) {
  // The texture is a cross with the base in the middle and a side on each arm. For 8, 4, 6 the
  // base covers u 0.3..0.7 and v 0.375..0.625. It is centred on 0.5 in both directions, which the
  // narrowing of the sides below depends on.
  const double e = double(Z) / (X + 2 * Z), h = double(X + Z) / (X + 2 * Z);
  const double f = double(Z) / (Y + 2 * Z), l = double(Y + Z) / (Y + 2 * Z);
  const Vector apex(0, 0, 1);
  struct Side {
    Vector origin, U, normal;
    int32_t C;
    Rect r;
  };
  const Side sides[4] = {
      {Vector(-0.5, -0.5, 0), Vector(1, 0, 0), Vector(0, -1, 0.5), X, Rect{e, h, l, 1, 0}},
      {Vector(0.5, 0.5, 0), Vector(-1, 0, 0), Vector(0, 1, 0.5), X, Rect{e, h, 0, f, 2}},
      {Vector(-0.5, 0.5, 0), Vector(0, -1, 0), Vector(-1, 0, 0.5), Y, Rect{0, e, f, l, 1}},
      {Vector(0.5, -0.5, 0), Vector(0, 1, 0), Vector(1, 0, 0.5), Y, Rect{h, 1, f, l, 3}},
  };
  for (const Side& s : sides) {
    const int32_t C = s.C, base = b.Count();
    const Vector n = Unit(s.normal);
    for (int32_t i = 0; i <= Z; ++i) {
      // The row's remaining width: 1 at the base and 0 at the apex. The same factor shrinks
      // positions towards the apex and texture coordinates towards the centre line.
      const double k = static_cast<double>(Z - i) / Z;
      for (int32_t j = 0; j <= C; ++j) {
        const Vector P = s.origin + s.U * (static_cast<double>(j) / C);
        Point t = BoxTex(s.r, i, j, C, Z);
        // Columns run along u for orients 0 and 2 and along v for 1 and 3; only the column
        // direction is narrowed, so the arm becomes a triangle pointing away from the base.
        if (s.r.orient == 0 || s.r.orient == 2)
          t.x = 0.5 + k * (t.x - 0.5);
        else
          t.y = 0.5 + k * (t.y - 0.5);
        b.Add(apex + (P - apex) * k, n, t);
      }
    }
    // Stops one row short of the apex, where cells would have a side of zero length; single
    // triangles close that row instead. With Z = 1 there are no cells here.
    for (int32_t i = 0; i + 1 < Z; ++i)
      for (int32_t j = 0; j < C; ++j) {
        const int32_t p00 = base + i * (C + 1) + j;
        b.Cell(p00, p00 + 1, p00 + C + 1, p00 + C + 2);
      }
    const int32_t apexRow = base + Z * (C + 1), lastRow = base + (Z - 1) * (C + 1);
    // The apex row has C + 1 vertices but only C triangles, so one is dropped. It has to go before
    // the next side takes its base from Count().
    b.Delete(apexRow);
    for (int32_t s2 = 0; s2 < C; ++s2) b.Face(7, lastRow + s2, lastRow + s2 + 1, apexRow + s2);
  }
  b.Grid(Vector(-0.5, 0.5, 0), Vector(1, 0, 0), Vector(0, -1, 0), X, Y, Vector(0, 0, -1), Rect{e, h, f, l, 0});
}

// Rings run from the bottom pole to the top, c + 1 vertices each. Normals are taken from the
// centred position, while the stored one is raised by 0.5 so that the sphere rests on z = 0.
// Counts 24 and 12 give 323 vertices and 528 triangles.
void BuildSphere(Builder& b, int32_t c, int32_t n) {
  for (int32_t j = 0; j <= n; ++j) {
    double h = -0.5 * std::cos(j * kPi / n), r = 0.5 * std::sin(j * kPi / n);
    if (j == 0) r = 0;
    // sin(kPi) is not exactly zero in floating point. Setting the radius to 0 makes all copies of
    // the pole coincide exactly, as the vertex maps need to join them.
    if (j == n) h = 0.5, r = 0;
    for (int32_t k = 0; k <= c; ++k) {
      const double a = Angle(k, c);
      const Vector p(r * std::cos(a), r * std::sin(a), h);
      b.Add(Vector(p.x, p.y, h + 0.5), Unit(p), Point(static_cast<double>(k) / c, static_cast<double>(j) / n));
    }
  }
  // Leaves c copies of the bottom pole, one for each fan triangle. Later rings all move down by
  // one, which is the - 1 in ring().
  b.Delete(c);
  auto ring = [c](int32_t j) { return j == 0 ? 0 : j * (c + 1) - 1; };
  for (int32_t i = 0; i < c; ++i) b.Face(7, i, ring(1) + i + 1, ring(1) + i);
  b.Bands(1, n - 1, c, ring);
  const int32_t top = ring(n);
  // Drops the first top pole copy, so triangle s uses the copy made for column s + 1. The bands
  // already added name only lower vertices and stay valid.
  b.Delete(top);
  for (int32_t s = 0; s < c; ++s) b.Face(7, ring(n - 1) + s, ring(n - 1) + s + 1, top + s);
}

// The upper half only, from the rim at z = 0 to the pole at z = 0.5, with no base cap. No vertex
// is removed at the start, so ring j begins at j * (c + 1) without a shift.
void BuildHemisphere(Builder& b, int32_t c, int32_t n) {
  for (int32_t j = 0; j <= n; ++j) {
    double r = 0.5 * std::cos(j * kPi / (2 * n)), z = 0.5 * std::sin(j * kPi / (2 * n));
    if (j == n) r = 0, z = 0.5;
    for (int32_t k = 0; k <= c; ++k) {
      const double a = Angle(k, c);
      const Vector p(r * std::cos(a), r * std::sin(a), z);
      b.Add(p, Unit(p), Point(static_cast<double>(k) / c, static_cast<double>(j) / n));
    }
  }
  auto ring = [c](int32_t j) { return j * (c + 1); };
  b.Bands(0, n - 1, c, ring);
  const int32_t top = ring(n);
  b.Delete(top);
  for (int32_t s = 0; s < c; ++s) b.Face(7, ring(n - 1) + s, ring(n - 1) + s + 1, top + s);
}

// Rings of c + 1 vertices: centre, rim, side rings given by (radius, z,
// normal before scaling), top rim and centre; v runs over the rings.
void BuildCylinder(Builder& b, int32_t c, int32_t rows) {
  // Rings are numbered 0 for the bottom centre, 1 for its rim, 2 to rows + 2 for the side, rows +
  // 3 for the top rim and rows + 4 for the top centre. Rims are stored twice with the same
  // position and v, once with the cap's normal and once with the side's, which keeps the edge
  // sharp.
  const int32_t last = rows + 4;
  for (int32_t i = 0; i <= last; ++i) {
    for (int32_t k = 0; k <= c; ++k) {
      const double a = Angle(k, c), ca = std::cos(a), sa = std::sin(a), u = static_cast<double>(k) / c;
      if (i == 0)
        b.Add(Vector(0, 0, 0), Vector(0, 0, -1), Point(u, 0));
      else if (i == 1)
        b.Add(Vector(0.5 * ca, 0.5 * sa, 0), Vector(0, 0, -1), Point(u, 1.0 / (rows + 2)));
      else if (i <= rows + 2)
        b.Add(Vector(0.5 * ca, 0.5 * sa, (1.0 / rows) * (i - 2)), Vector(ca, sa, 0),
              Point(u, static_cast<double>(i - 1) / (rows + 2)));
      else if (i == rows + 3)
        b.Add(Vector(0.5 * ca, 0.5 * sa, (1.0 / rows) * rows), Vector(0, 0, 1),
              Point(u, static_cast<double>(rows + 1) / (rows + 2)));
      else
        b.Add(Vector(0, 0, 1), Vector(0, 0, 1), Point(u, 1));
    }
  }
  b.Delete(c);
  auto ring = [c](int32_t j) { return j == 0 ? 0 : j * (c + 1) - 1; };
  for (int32_t i = 0; i < c; ++i) b.Face(7, i, ring(1) + i + 1, ring(1) + i);
  // Covers the side rings only. Rings 1 and 2, and likewise rows + 2 and rows + 3, coincide, so a
  // band between them would have no area.
  b.Bands(2, rows + 2, c, ring);
  const int32_t top = ring(last);
  b.Delete(top);
  for (int32_t s = 0; s < c; ++s) b.Face(7, ring(rows + 3) + s, ring(rows + 3) + s + 1, top + s);
}

void BuildCone(Builder& b, int32_t c, int32_t rows) {
  // Ring 0 is the base centre, ring 1 its rim, and rings 2 to rows + 2 climb the side, the last
  // having radius 0.
  const int32_t last = rows + 2;
  for (int32_t i = 0; i <= last; ++i) {
    for (int32_t k = 0; k <= c; ++k) {
      const double a = Angle(k, c), ca = std::cos(a), sa = std::sin(a), u = static_cast<double>(k) / c;
      if (i == 0) {
        b.Add(Vector(0, 0, 0), Vector(0, 0, -1), Point(u, 0));
      } else if (i == 1) {
        b.Add(Vector(0.5 * ca, 0.5 * sa, 0), Vector(0, 0, -1), Point(u, 1.0 / (rows + 1)));
      } else {
        const double r = 0.5 * (1 - static_cast<double>(i - 2) / rows);
        // The side rises 1 while the radius falls 0.5, so (ca, sa, 0.5) is perpendicular to the
        // slope at any height.
        b.Add(Vector(r * ca, r * sa, (i - 2) * (1.0 / rows)), Unit(Vector(ca, sa, 0.5)),
              Point(u, static_cast<double>(i - 1) / (rows + 1)));
      }
    }
  }
  b.Delete(c);
  auto ring = [c](int32_t j) { return j == 0 ? 0 : j * (c + 1) - 1; };
  for (int32_t i = 0; i < c; ++i) b.Face(7, i, ring(1) + i + 1, ring(1) + i);
  // Ends one ring below the apex; the fan closes the rest. The apex copies share a position but
  // keep the normal of their own column.
  b.Bands(2, rows + 1, c, ring);
  const int32_t apex = ring(last);
  b.Delete(apex);
  for (int32_t s = 0; s < c; ++s) b.Face(7, ring(rows + 1) + s, ring(rows + 1) + s + 1, apex + s);
}

// One shared centre vertex and rings of exactly c vertices with no seam copy, since texture
// coordinates are just the position plus 0.5 and have no jump. Counts 24 and 12 give 289 vertices.
void BuildDisk(Builder& b, int32_t c, int32_t n) {
  b.Add(Vector(0, 0, 0), Vector(0, 0, 1), Point(0.5, 0.5));
  for (int32_t i = 1; i <= n; ++i) {
    const double r = (0.5 / n) * i;
    for (int32_t j = 0; j < c; ++j) {
      const double a = j * 2 * kPi / c;
      const double x = r * std::cos(a), y = r * std::sin(a);
      b.Add(Vector(x, y, 0), Vector(0, 0, 1), Point(x + 0.5, y + 0.5));
    }
  }
  // The last triangle wraps back to vertex 1, the start of the first ring.
  for (int32_t i = 1; i <= c; ++i) b.Face(7, i, i < c ? i + 1 : 1, 0);
  for (int32_t ring = 1; ring < n; ++ring) {
    // Ring r starts at 1 + (r - 1) * c; s is the inner ring and o the outer one.
    const int32_t s = 1 + (ring - 1) * c, o = s + c;
    for (int32_t k = 0; k < c; ++k) {
      const int32_t k1 = (k + 1) % c;
      b.Face(5, o + k, o + k1, s + k);
      b.Face(5, s + k1, s + k, o + k1);
    }
  }
}

// Places a small octahedron at each point of an X x Y x Z lattice spanning the unit box. Defaults
// of 10 each give 6000 vertices and 8000 triangles.
void BuildLattice(SceneDoc& doc, int32_t mesh, Builder& b, int32_t X, int32_t Y, int32_t Z) {
  const double s = PrefDouble(PREF_matrixMult) / std::max({X, Y, Z});
  const Vector S = GetMeshScale(doc, mesh);
  const double len = std::sqrt(S.x * S.x + S.y * S.y + S.z * S.z);
  // A zero scale component keeps the plain half size on that axis.
  auto half = [&](double c) { return c != 0 ? s * len / std::fabs(c) : s; };
  // Dividing by the mesh scale cancels it when the mesh is drawn. With scale (2, 1, 2) the length
  // is 3, so hx is 1.5 s and hy is 3 s, and both come to 3 s once scaled.
  const double hx = half(S.x), hy = half(S.y), hz = 1.41 * half(S.z);
  for (int32_t k = 0; k < X; ++k)
    for (int32_t j = 0; j < Y; ++j)
      for (int32_t i = 0; i < Z; ++i) {
        // The counts less one are divisors, so each must be at least 2; MeshBuilderSegments sees
        // to that for this type.
        const Vector c(static_cast<double>(k) / (X - 1) - 0.5, static_cast<double>(j) / (Y - 1) - 0.5,
                       static_cast<double>(i) / (Z - 1));
        const int32_t tb = b.Count();
        const Point t0(0, 0);
        // Fillers that keep the Builder's lists parallel; RegenerateMesh installs this type
        // without normals or texture coordinates.
        const Vector n0(0, 0, 1);
        b.Add(c + Vector(0, 0, -hz), n0, t0);
        b.Add(c + Vector(-hx, -hy, 0), n0, t0);
        b.Add(c + Vector(hx, -hy, 0), n0, t0);
        b.Add(c + Vector(-hx, hy, 0), n0, t0);
        b.Add(c + Vector(hx, hy, 0), n0, t0);
        b.Add(c + Vector(0, 0, hz), n0, t0);
        const int32_t B = tb + 1, D = tb + 2, E = tb + 3, F = tb + 4, T = tb + 5;
        b.Face(7, tb, D, B), b.Face(7, tb, F, D), b.Face(7, tb, E, F), b.Face(7, tb, B, E);
        b.Face(7, T, B, D), b.Face(7, T, D, F), b.Face(7, T, F, E), b.Face(7, T, E, B);
      }
}

}  // namespace

// Must agree with DefaultMeshSegments and the switch in RegenerateMesh. A type accepted here but
// unknown to DefaultMeshSegments would have unset segment counts stored.
bool HasMeshBuilder(int32_t type) {
  switch (type) {
    case PRIM_BOX: case PRIM_PYRAMID: case PRIM_PLANE: case PRIM_SPHERE: case PRIM_CYLINDER: case PRIM_CONE:
    case PRIM_MATRIX: case PRIM_DISK: case PRIM_HEMISPHERE:
      return true;
    default:
      return false;
  }
}

// On false, seg is left untouched.
bool DefaultMeshSegments(int32_t type, double seg[3]) {
  auto set = [&](double x, double y, double z) { seg[0] = x, seg[1] = y, seg[2] = z; };
  switch (type) {
    case PRIM_BOX: case PRIM_PYRAMID: set(8, 4, 6); return true;
    case PRIM_PLANE: set(12, 12, 0); return true;
    case PRIM_SPHERE: case PRIM_CYLINDER: case PRIM_CONE: case PRIM_DISK: set(24, 12, 0); return true;
    case PRIM_MATRIX: set(10, 10, 10); return true;
    case PRIM_HEMISPHERE: set(24, 6, 0); return true;
    default: return false;
  }
}

void MeshBuilderSegments(int32_t type, const double stored[3], int32_t out[3]) {
  for (int k = 0; k < 3; ++k) {
    // Clamping comes before the cast because converting an out-of-range double to int32_t is
    // undefined. 2.6 becomes 3, 1e9 becomes 100000, and infinities and NaN become 0, which the
    // minimums below raise.
    const double v = stored[k];
    // NaN and huge counts are held to the builders' range.
    out[k] = std::isfinite(v) ? static_cast<int32_t>(std::clamp(std::round(v), -1.0, 100000.0)) : 0;
  }
  int32_t mn[3] = {1, 1, 1};
  switch (type) {
    // Two rows are the least that leave a ring between the poles; with one, both fans would join
    // pole to pole.
    case PRIM_SPHERE: mn[1] = 2; break;
    case PRIM_MATRIX: mn[0] = mn[1] = mn[2] = 2; break;
    default: break;
  }
  for (int k = 0; k < 3; ++k) out[k] = std::max(out[k], mn[k]);
}

int32_t RegenerateMesh(SceneDoc& doc, int32_t mesh, int32_t type, bool isNew) {
  // Tested before anything is written, so an unknown type leaves the mesh as it was.
  if (!HasMeshBuilder(type)) return 0;
  if (isNew) {
    double d[3];
    DefaultMeshSegments(type, d);
    MeshEdit(doc, mesh).SetSegments(Vector(d[0], d[1], d[2]));
  }
  ClearMeshGeometry(doc, mesh);
  MeshEdit(doc, mesh).SetTypeNumber(type);
  Vector sv;
  // Read back from the row, so new and existing meshes take the same path. The adjusted counts are
  // used for building only and are not stored.
  sv = MeshRow(doc, mesh).Vec(MESH_SEGMENTS);
  const double st[3] = {sv.x, sv.y, sv.z};
  int32_t s[3];
  MeshBuilderSegments(type, st, s);
  Builder b;
  switch (type) {
    case PRIM_BOX: BuildBox(b, s[0], s[1], s[2]); break;
    case PRIM_PYRAMID: BuildPyramid(b, s[0], s[1], s[2]); break;
    case PRIM_PLANE: BuildPlane(b, s[0], s[1]); break;
    case PRIM_SPHERE: BuildSphere(b, s[0], s[1]); break;
    case PRIM_CYLINDER: BuildCylinder(b, s[0], s[1]); break;
    case PRIM_CONE: BuildCone(b, s[0], s[1]); break;
    case PRIM_DISK: BuildDisk(b, s[0], s[1]); break;
    case PRIM_HEMISPHERE: BuildHemisphere(b, s[0], s[1]); break;
    case PRIM_MATRIX: BuildLattice(doc, mesh, b, s[0], s[1], s[2]); break;
    default: break;
  }
  Install(doc, mesh, b, type != PRIM_MATRIX);
  return 1;
}

// Copies a shape's table into the mesh, widening the floats to doubles. Only the vertex and face
// lists are written here; an unknown type returns before any change.
bool LoadBuiltinMesh(SceneDoc& doc, int32_t mesh, int32_t type) {
  BuiltinShape sh;
  if (!GetBuiltinShape(type, sh)) return false;
  std::vector<Vector> v(static_cast<size_t>(sh.nVtx));
  for (int32_t i = 0; i < sh.nVtx; ++i) v[static_cast<size_t>(i)] = Vector(sh.vtx[3 * i], sh.vtx[3 * i + 1], sh.vtx[3 * i + 2]);
  std::vector<MeshFace> f(static_cast<size_t>(sh.nFace));
  for (int32_t i = 0; i < sh.nFace; ++i)
    f[static_cast<size_t>(i)] = MeshFace{sh.face[4 * i], {sh.face[4 * i + 1], sh.face[4 * i + 2], sh.face[4 * i + 3]}};
  PutList(doc, mesh, MESH_VTX, v);
  PutList(doc, mesh, MESH_FACE, f);
  UpdateVtxs(doc, mesh);
  DropMeshScratch(doc, mesh);
  return true;
}

}  // namespace zv
