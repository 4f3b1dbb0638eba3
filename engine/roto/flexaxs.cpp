/*
 * Edits flexes and their 2-D curves as rows of the scene database and evaluates them as splines.
 * Evaluation copies the points out of the database first, so a spline stays valid while the rows
 * it came from are rewritten. Re-sampling a flex relies on this: it builds the spline, tabulates
 * its length, computes the new points and only then replaces the way points. Curve edits set keys
 * on a control point's track and then interpolate the frames between them. Curves name their flex
 * by row number and share their own row number with A_CURVEAUX, so deletions must renumber the
 * first and keep the second in step.
 */
#include "roto/flexaxs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "foundation/str.h"
#include "numeric/cuspline.h"
#include "roto/curverows.h"
#include "roto/rowcopy.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "scenedb/binkeys.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

// Shared by the whole program and not adjusted when rows are deleted here, so a reader must check
// it against the table, as MoveCurveCPs does.
int32_t CurrentCurve = -1;
int32_t CurrentCurveCP = -1;

namespace {

// A row without a string in that attribute yields an empty name, which can never equal a candidate
// name because those end in a number.
std::string NameOf(const SceneDb& db, int32_t table, int32_t row, int32_t attr) {
  if (db.GetSafeType(table, row, attr) != DT_STR) return std::string();
  Str s;
  db.GetString(s, table, row, attr);  // whole, however long
  return s.Text();
}

// Compares byte by byte. The cast to unsigned char is required because tolower is undefined for
// negative char values.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Chord-length parameters, normalised to 0 .. 1 (all 0 without length).
template <class P, class D>
std::vector<double> ChordParams(const std::vector<P>& pts, D dist) {
  // For the points (0,0), (3,4), (3,9) the chords are 5 and 5, the running sums 0, 5, 10, and the
  // result 0, 0.5, 1.
  std::vector<double> u(pts.size(), 0.0);
  double total = 0.0;
  for (size_t i = 1; i < pts.size(); ++i) u[i] = total += dist(pts[i - 1], pts[i]);
  // Written as a test for a positive total, so that coinciding points do not divide by zero and a
  // NaN distance also ends in all zeros.
  if (total > 0)
    for (double& v : u) v /= total;
  else
    std::fill(u.begin(), u.end(), 0.0);
  return u;
}

double Dist3(const Vector& a, const Vector& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}
double Dist2(const Point& a, const Point& b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

// ---------------------------------------------------------------- names

std::string FreeDefaultName(const SceneDb& db, int32_t table, int32_t attr, const char* stem) {
  const int32_t n = db.GetSafeCount(table);
  std::vector<std::string> names;
  for (int32_t r = 0; r < n; ++r) names.push_back(NameOf(db, table, r, attr));
  // The loop needs no upper bound: n rows can block at most n numbers, so a free one turns up by k
  // = n + 1. Rows named "flex1" and "Flex3" give "Flex2".
  for (int32_t k = 1;; ++k) {
    const std::string c = std::string(stem) + std::to_string(k);
    if (std::none_of(names.begin(), names.end(), [&](const std::string& x) { return SameIgnoringCase(x, c); }))
      return c;
  }
}

// "Flex_12" becomes "Flex" and then "Flex_1" if that is free, so copies of copies do not pile up
// suffixes. "Flex12" has no underscore before its digits and stays whole, giving "Flex12_1".
std::string FreeCopyName(const SceneDb& db, int32_t table, int32_t attr, const std::string& source) {
  std::string base = source;
  size_t end = base.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(base[end - 1]))) --end;
  // A name made only of digits leaves end at 0 and is kept as it is. A bare trailing underscore is
  // dropped even when no digits follow it.
  if (end > 0 && base[end - 1] == '_') base.resize(end - 1);
  const int32_t n = db.GetSafeCount(table);
  std::vector<std::string> names;
  for (int32_t r = 0; r < n; ++r) names.push_back(NameOf(db, table, r, attr));
  for (int32_t k = 1;; ++k) {
    const std::string c = base + "_" + std::to_string(k);
    if (std::find(names.begin(), names.end(), c) == names.end()) return c;
  }
}

// ---------------------------------------------------------------- splines

Vector FlexSpline::At(double t) const {
  // Without points the vectors are empty and there is nothing to evaluate, so this test has to
  // come before the data pointers are used.
  if (n <= 0) return Vector();
  return CuSplineEval3(u.data(), pts.data(), y2.data(), n, t);
}

Point CurveSpline::At(double t) const {
  if (n <= 0) return Point();
  return CuSplineEval2(u.data(), pts.data(), y2.data(), n, t);
}

// The spline owns copies of the points. y2 holds the second derivatives at the points, one
// component per coordinate, and u is shared by all three coordinates.
FlexSpline MakeFlexSpline(const std::vector<Vector>& pts) {
  FlexSpline s;
  s.pts = pts;
  s.n = static_cast<int32_t>(pts.size());
  s.u = ChordParams(pts, Dist3);
  s.y2.assign(pts.size(), Vector());
  // With fewer than three points, or no length, y2 stays zero. A cubic piece with zero second
  // derivatives is a straight line, so two points give a plain segment.
  if (s.n >= 3 && s.u.back() > 0) {
    std::vector<double> c(pts.size()), c2(pts.size());
    // The setup works on one scalar coordinate at a time, so each is copied into c, solved, and
    // its result scattered back into the matching component of y2.
    for (int32_t k = 0; k < 3; ++k) {
      for (size_t i = 0; i < pts.size(); ++i) c[i] = k == 0 ? pts[i].x : k == 1 ? pts[i].y : pts[i].z;
      CuSplineSetupPieces(s.u.data(), c.data(), s.n, c2.data());
      for (size_t i = 0; i < pts.size(); ++i) (k == 0 ? s.y2[i].x : k == 1 ? s.y2[i].y : s.y2[i].z) = c2[i];
    }
  }
  return s;
}

CurveSpline MakeCurveSpline(const std::vector<Point>& pts) {
  CurveSpline s;
  s.pts = pts;
  s.n = static_cast<int32_t>(pts.size());
  s.u = ChordParams(pts, Dist2);
  s.y2.assign(pts.size(), Point());
  // Same rule as for the 3-D spline: too few points or zero length keep the zero second
  // derivatives.
  if (s.n >= 3 && s.u.back() > 0) {
    std::vector<double> c(pts.size()), c2(pts.size());
    for (int32_t k = 0; k < 2; ++k) {
      for (size_t i = 0; i < pts.size(); ++i) c[i] = k == 0 ? pts[i].x : pts[i].y;
      CuSplineSetupPieces(s.u.data(), c.data(), s.n, c2.data());
      for (size_t i = 0; i < pts.size(); ++i) (k == 0 ? s.y2[i].x : s.y2[i].y) = c2[i];
    }
  }
  return s;
}

// Measures the spline by summing short chords, then fits the inverse relation, parameter against
// length. A result of 0 means the table is not usable, and callers must test for it before
// sampling.
double FlexArcTable::Build(const SceneDb& db, int32_t flex) {
  // Clearing first means that an early return leaves s empty, which ParamAt answers with 0,
  // instead of leaving the table of an earlier flex.
  Free();
  std::vector<Vector> pts;
  const int32_t attr = db.GetSafeCount(A_FLEX, flex, FLEX_WAY) > 0 ? FLEX_WAY : FLEX_SEED;
  const int32_t n = db.GetSafeCount(A_FLEX, flex, attr);
  for (int32_t i = 0; i < n; ++i) {
    Vector v;
    db.GetValue(DT_VEC, &v, 24, A_FLEX, flex, attr, i);
    pts.push_back(v);
  }
  if (pts.size() < 2) return 0.0;
  spline = MakeFlexSpline(pts);
  // At least 1000 intervals, more from 42 points on: 10 points give 1000, 50 points give 1200.
  // Each interval is measured with 24 chords, so even a short flex costs 24000 evaluations.
  const int32_t a = std::max<int32_t>(1000, 24 * static_cast<int32_t>(pts.size()));
  std::vector<double> L(static_cast<size_t>(a) + 1, 0.0);
  Vector prev = spline.At(0.0);
  for (int32_t i = 1; i <= a; ++i) {
    double piece = 0.0;
    for (int32_t j = 1; j <= 24; ++j) {
      // Interval i starts at (i - 1) / a and j walks its 24 parts. prev carries over from one
      // interval to the next, so the chords join without gaps.
      const Vector q = spline.At((i - 1.0) / a + j * (1.0 / a) / 24.0);
      piece += Dist3(prev, q);
      prev = q;
    }
    L[i] = L[i - 1] + piece;
  }
  length = L[a];
  // Also true for a NaN length, so bad coordinates end here before the division below.
  if (!(length > 0)) return 0.0;
  s.resize(L.size()), u.resize(L.size()), u2.resize(L.size());
  // Length takes the place of the abscissa and the parameter becomes the value. Dividing by the
  // last sum makes the final s exactly 1, matching u = 1.
  for (size_t i = 0; i < L.size(); ++i) s[i] = L[i] / length, u[i] = static_cast<double>(i) / a;
  CuSplineSetupPieces(s.data(), u.data(), static_cast<int32_t>(s.size()), u2.data());
  return length;
}

double FlexArcTable::ParamAt(double sn) const {
  if (s.empty()) return 0.0;
  return CuSplineEval(s.data(), u.data(), u2.data(), static_cast<int32_t>(s.size()), sn);
}

void FlexArcTable::Free() {
  spline = FlexSpline();
  length = 0.0;
  std::vector<double>().swap(s);
  std::vector<double>().swap(u);
  std::vector<double>().swap(u2);
}

// ---------------------------------------------------------------- flexes

int32_t FlexAxs::FlexCount() const { return doc_.GetSafeCount(A_FLEX); }

int32_t FlexAxs::NewFlex() {
  if (doc_.GetSafeType(A_FLEX) != DT_NOD) doc_.MakeNode(A_FLEX);
  // The count before the insertion is the new row's index. The name is chosen while the row does
  // not exist yet, so only the other rows are compared.
  const int32_t f = FlexCount();
  const std::string name = FreeDefaultName(doc_, A_FLEX, FLEX_NAME, "Flex");
  doc_.MakeNode(A_FLEX, f);
  doc_.SetLongId(NewRuid(), A_FLEX, f, FLEX_RUID);
  doc_.SetString(name.c_str(), A_FLEX, f, FLEX_NAME);
  doc_.SetInt(1, A_FLEX, f, FLEX_SHOW);
  doc_.SetInt(-1, A_FLEX, f, FLEX_OBJ);
  const Vector zero;
  // Both lists start empty; zero is only their default element. 24 is the byte size of a vector's
  // three doubles.
  doc_.MakeList(DT_VEC, &zero, 24, A_FLEX, f, FLEX_SEED);
  doc_.MakeList(DT_VEC, &zero, 24, A_FLEX, f, FLEX_WAY);
  doc_.SetVector(zero, A_FLEX, f, FLEX_START);
  doc_.SetInt(0, A_FLEX, f, FLEX_HASSTART);
  doc_.SetInt(1, A_FLEX, f, FLEX_STARTMD);
  doc_.SetVector(zero, A_FLEX, f, FLEX_END);
  doc_.SetInt(0, A_FLEX, f, FLEX_HASEND);
  doc_.SetInt(1, A_FLEX, f, FLEX_ENDMD);
  doc_.SetDouble(0.0, A_FLEX, f, FLEX_ERR);
  doc_.SetInt(32, A_FLEX, f, FLEX_COUNT);
  doc_.SetDouble(1.0, A_FLEX, f, FLEX_STIFF);
  doc_.SetDouble(1.0, A_FLEX, f, FLEX_STRETCH);
  doc_.SetDouble(1.0, A_FLEX, f, FLEX_ENDINESS);
  doc_.SetInt(0x818283, A_FLEX, f, FLEX_COLOR);
  doc_.SetInt(1, A_FLEX, f, FLEX_EXPORT);
  doc_.SetInt(0, A_FLEX, f, FLEX_LOCK);
  return f;
}

int32_t FlexAxs::CloneFlex(int32_t flex) {
  if (flex < 0 || flex >= FlexCount()) return -1;
  const int32_t f = FlexCount();
  const std::string name = FreeCopyName(doc_, A_FLEX, FLEX_NAME, NameOf(doc_, A_FLEX, flex, FLEX_NAME));
  doc_.CopyNodesFrom(1, doc_, A_FLEX, f, -1, A_FLEX, flex, -1);
  // The copied row brings along the source's id and name, so both are overwritten at once to keep
  // them distinct between the two flexes.
  doc_.SetLongId(NewRuid(), A_FLEX, f, FLEX_RUID);
  doc_.SetString(name.c_str(), A_FLEX, f, FLEX_NAME);
  return f;
}

void FlexAxs::DeleteFlex(int32_t flex) {
  if (flex < 0 || flex >= FlexCount()) return;
  doc_.DeleteItems(1, A_FLEX, flex);
  // The flex row is already gone, but the curves still hold the old numbering, so they are
  // compared with the old index. After deleting flex 2, curves of flex 2 go, those of flex 3 now
  // say 2, and those of flex 1 or -1 stay.
  for (int32_t c = 0; c < CurveCount();) {
    const int32_t of = RowRead(doc_, A_CURVE, c).Int(CURVE_FLEX, -1);
    if (of == flex) {
      doc_.DeleteItems(1, A_CURVE, c);
      // The parallel row goes with the curve, otherwise every later curve would show its
      // neighbour's control points. The test covers an A_CURVEAUX table shorter than A_CURVE.
      if (c < doc_.GetSafeCount(A_CURVEAUX)) doc_.DeleteItems(1, A_CURVEAUX, c);
      // The next curve has moved into row c, so c must not advance after a deletion.
      continue;
    }
    if (of > flex) doc_.SetInt(of - 1, A_CURVE, c, CURVE_FLEX);
    ++c;
  }
}

int32_t FlexAxs::CountCurvesOfFlex(int32_t flex) const {
  int32_t n = 0;
  for (int32_t c = 0; c < CurveCount(); ++c) n += RowRead(doc_, A_CURVE, c).Int(CURVE_FLEX, -1) == flex;
  return n;
}

int32_t FlexAxs::NthCurveOfFlex(int32_t flex, int32_t n) const {
  // n is counted down only on curves of this flex, because the short-circuit skips n-- for the
  // others. A negative n never meets 0 and gives -1.
  for (int32_t c = 0; c < CurveCount(); ++c)
    if (RowRead(doc_, A_CURVE, c).Int(CURVE_FLEX, -1) == flex && n-- == 0) return c;
  return -1;
}

std::vector<Vector> FlexAxs::FlexPoints(int32_t flex, int32_t attr) const {
  std::vector<Vector> out;
  // An attribute that is not a list counts as having no points, which lets callers fall back from
  // way to seed points.
  if (flex < 0 || flex >= FlexCount() || doc_.GetSafeType(A_FLEX, flex, attr) != DT_LIS) return out;
  const int32_t n = doc_.GetCount(A_FLEX, flex, attr);
  out.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) doc_.GetValue(DT_VEC, &out[i], 24, A_FLEX, flex, attr, i);
  return out;
}

namespace {
// The plain mean of the points, not weighted by the length between them; zero for an empty list.
Vector Centroid(const std::vector<Vector>& p) {
  Vector c;
  for (const Vector& v : p) c.x += v.x, c.y += v.y, c.z += v.z;
  if (!p.empty()) c.x /= p.size(), c.y /= p.size(), c.z /= p.size();
  return c;
}
}  // namespace

Vector FlexAxs::FlexSeedCentroid(int32_t flex) const { return Centroid(FlexPoints(flex, FLEX_SEED)); }
Vector FlexAxs::FlexWayCentroid(int32_t flex) const { return Centroid(FlexPoints(flex, FLEX_WAY)); }

FlexSpline FlexAxs::NewFlexSpline(int32_t flex) const {
  std::vector<Vector> way = FlexPoints(flex, FLEX_WAY);
  return MakeFlexSpline(way.empty() ? FlexPoints(flex, FLEX_SEED) : way);
}

Vector FlexAxs::FlexPointAt(int32_t flex, double u) const { return NewFlexSpline(flex).At(u); }

Transform FlexAxs::GetFlexTrans(int32_t flex, int32_t frame) const {
  const int32_t o = flex >= 0 && flex < FlexCount() ? RowRead(doc_, A_FLEX, flex).Int(FLEX_OBJ, -1) : -1;
  if (o < 0 || o >= TableRows(doc_, A_OBJECT) || frame < 0) return Transform();
  const int32_t shot = ObjectRow(doc_, o).Shot();
  const int32_t intlc = ShotRow(doc_, shot).Int(SHOT_INTLC, 0);
  // Interlace modes 1 and 2 count two fields per frame: a shot of 100 frames then accepts 0 to
  // 199. The 64-bit product cannot overflow when doubled.
  const int64_t frames = int64_t{ShotRow(doc_, shot).FrameCount()} * (intlc == 1 || intlc == 2 ? 2 : 1);
  if (frame >= frames) return Transform();
  KeyedTransform kt;
  GetObjTransform(doc_, o, frame, kt, 2);
  return kt.valid ? kt.xf : Transform();
}

FlexSpline FlexAxs::NewFlexPoints(int32_t flex, int32_t frame) const {
  std::vector<Vector> pts = FlexPoints(flex, FLEX_WAY);
  if (pts.empty()) pts = FlexPoints(flex, FLEX_SEED);
  const Transform t = GetFlexTrans(flex, frame);
  // The points are transformed before the spline is built, so the chord-length parameters are
  // measured in world space at this frame.
  for (Vector& v : pts) v = v * t;
  return MakeFlexSpline(pts);
}

// Deletes the old way points before writing, so the caller must have finished reading them. An
// empty pts leaves an empty list, after which the splines use the seed points again.
void FlexAxs::SetFlexWayPoints(int32_t flex, const std::vector<Vector>& pts) {
  const int32_t n = doc_.GetSafeCount(A_FLEX, flex, FLEX_WAY);
  if (doc_.GetSafeType(A_FLEX, flex, FLEX_WAY) != DT_LIS) {
    const Vector zero;
    doc_.MakeList(DT_VEC, &zero, 24, A_FLEX, flex, FLEX_WAY);
  } else if (n > 0) {
    doc_.DeleteItems(n, A_FLEX, flex, FLEX_WAY, 0);
  }
  for (size_t i = 0; i < pts.size(); ++i)
    doc_.SetValue(DT_VEC, &pts[i], 24, A_FLEX, flex, FLEX_WAY, static_cast<int32_t>(i));
}

void FlexAxs::EquiSpaceFlex(int32_t flex, int32_t n) {
  if (n < 2 || flex < 0 || flex >= FlexCount()) return;
  FlexArcTable t;
  if (!(t.Build(doc_, flex) > 0)) return;
  std::vector<Vector> pts;
  // With n = 5 the normalised lengths are 0, 0.25, 0.5, 0.75 and 1. ParamAt turns each into a
  // spline parameter, since equal steps in the parameter would not give equal lengths.
  for (int32_t i = 0; i < n; ++i) pts.push_back(t.spline.At(t.ParamAt(static_cast<double>(i) / (n - 1))));
  SetFlexWayPoints(flex, pts);
}

void FlexAxs::EquiStepFlex(int32_t flex, double step) {
  if (!(step > 0) || flex < 0 || flex >= FlexCount()) return;
  FlexArcTable t;
  const double L = t.Build(doc_, flex);
  if (!(L > 0)) return;
  // The number of whole steps that fit. For L = 10 and step = 3, m is 3 and the loop places points
  // at 0, 3, 6 and 9.
  const int64_t m = static_cast<int64_t>(std::floor(L / step));
  std::vector<Vector> pts;
  for (int64_t i = 0; i <= m; ++i) pts.push_back(t.spline.At(t.ParamAt(i * step / L)));
  const Vector end = t.spline.At(t.ParamAt(1.0));
  // A remainder of at least a hundredth of a step gets its own end point: at L = 10 the rest of 1
  // adds a fifth point. At L = 9.02 the rest of 0.02 is below 0.03, so the point at 9 is moved to
  // the end and no tiny last segment appears.
  if (L - m * step >= 0.01 * step)
    pts.push_back(end);
  else
    pts.back() = end;
  SetFlexWayPoints(flex, pts);
}

// ---------------------------------------------------------------- curves

int32_t FlexAxs::CurveCount() const { return doc_.GetSafeCount(A_CURVE); }

int32_t FlexAxs::NewCurve(int32_t flex) {
  if (doc_.GetSafeType(A_CURVE) != DT_NOD) doc_.MakeNode(A_CURVE);
  if (doc_.GetSafeType(A_CURVEAUX) != DT_NOD) doc_.MakeNode(A_CURVEAUX);
  const int32_t c = CurveCount();
  const std::string name = FreeDefaultName(doc_, A_CURVE, CURVE_NAME, "Curve");
  doc_.MakeNode(A_CURVE, c);
  // Made at the same index as the curve's row to keep the tables parallel. It has no children yet,
  // so the curve starts without control points.
  doc_.MakeNode(A_CURVEAUX, c);
  doc_.SetLongId(NewRuid(), A_CURVE, c, CURVE_RUID);
  doc_.SetInt(flex, A_CURVE, c, CURVE_FLEX);
  doc_.SetInt(1, A_CURVE, c, CURVE_SHOW);
  doc_.SetInt(-1, A_CURVE, c, CURVE_CAMERA);
  doc_.SetString(name.c_str(), A_CURVE, c, CURVE_NAME);
  // One key at frame 0 switches the curve on from the start. With no key at all, SetCurveEnable
  // would take the state as off.
  const int32_t dflt = -1, on = EnaKey(0, true);
  doc_.MakeList(DT_ENAKEY, &dflt, 4, A_CURVE, c, CURVE_ENA);
  doc_.SetValue(DT_ENAKEY, &on, 4, A_CURVE, c, CURVE_ENA, 0);
  doc_.SetDouble(kCurveFilterSize, A_CURVE, c, CURVE_FILTSIZE);
  doc_.SetInt(kCurveSearchWidth, A_CURVE, c, CURVE_SRCHWID);
  doc_.SetDouble(kCurveSharpness, A_CURVE, c, CURVE_SHARP);
  doc_.SetDouble(kCurveRejection, A_CURVE, c, CURVE_REJECT);
  return c;
}

int32_t FlexAxs::CloneCurve(int32_t curve) {
  if (curve < 0 || curve >= CurveCount()) return -1;
  const int32_t c = CurveCount();
  const std::string name = FreeCopyName(doc_, A_CURVE, CURVE_NAME, NameOf(doc_, A_CURVE, curve, CURVE_NAME));
  // The copy keeps the source's control points.
  CopyRowPair(doc_, A_CURVE, A_CURVEAUX, curve, c, CURVE_RUID, CURVE_NAME, name);
  return c;
}

bool FlexAxs::IsCurveEnabled(int32_t curve, int32_t frame) const { return ::IsCurveEnabled(doc_, curve, frame); }

// The list holds changes of state sorted by frame, and a key is kept only where it differs from
// the state before it. The new state lasts until the next key, which is left alone.
void FlexAxs::SetCurveEnable(int32_t curve, int32_t frame, bool on) {
  if (curve < 0 || curve >= CurveCount() || frame < 0) return;
  if (doc_.GetSafeType(A_CURVE, curve, CURVE_ENA) != DT_LIS) {
    const int32_t dflt = -1;
    doc_.MakeList(DT_ENAKEY, &dflt, 4, A_CURVE, curve, CURVE_ENA);
  }
  const int32_t n = doc_.GetCount(A_CURVE, curve, CURVE_ENA);
  auto key = [&](int32_t i) {
    int32_t k = 0;
    doc_.GetValue(DT_ENAKEY, &k, 4, A_CURVE, curve, CURVE_ENA, i);
    return k;
  };
  int32_t i = 0;
  while (i < n && EnaFrame(key(i)) < frame) ++i;
  // The state just before the frame, taken from the preceding key, or off when there is none.
  const bool before = i > 0 && EnaValue(key(i - 1));
  const int32_t want = EnaKey(frame, on);
  if (i < n && EnaFrame(key(i)) == frame) {
    // With a key "on" at 0 and "off" at 10, switching on at 10 finds the state already on before
    // it, so the key at 10 is deleted instead of being rewritten.
    if (before == on)
      doc_.DeleteItems(1, A_CURVE, curve, CURVE_ENA, i);
    else if (EnaValue(key(i)) != on)
      doc_.SetValue(DT_ENAKEY, &want, 4, A_CURVE, curve, CURVE_ENA, i);
    return;
  }
  if (before == on) return;
  // Inserting at i, in front of the first later key, keeps the list sorted, which the search above
  // depends on.
  doc_.InsertItem5(A_CURVE, curve, CURVE_ENA, i, -1);
  doc_.SetValue(DT_ENAKEY, &want, 4, A_CURVE, curve, CURVE_ENA, i);
}

int32_t FlexAxs::CurvePointCount(int32_t curve) const { return ::CurvePointCount(doc_, curve); }

void FlexAxs::DeleteCurveCP(int32_t curve, int32_t cp) {
  if (curve < 0 || curve >= CurveCount() || doc_.GetSafeType(A_CURVEAUX, curve) != DT_NOD) return;
  if (cp >= 0 && cp < doc_.GetSafeCount(A_CURVEAUX, curve)) doc_.DeleteItems(1, A_CURVEAUX, curve, cp);
}

int32_t FlexAxs::AddCurveCP(int32_t curve, int32_t j) {
  if (curve < 0 || curve >= CurveCount() || j < 0 || j > CurvePointCount(curve)) return -1;
  if (doc_.GetSafeType(A_CURVEAUX, curve) != DT_NOD) doc_.MakeNode(A_CURVEAUX, curve);
  // Makes room in front of an existing point. At j equal to the count there is nothing to shift,
  // and the list made below becomes the last item.
  if (j < CurvePointCount(curve)) doc_.InsertItem5(A_CURVEAUX, curve, j, -1, -1);
  const RotoKey none;
  doc_.MakeList(DT_ROTOKEY, &none, 12, A_CURVEAUX, curve, j);
  return j;
}

// Every position is sampled before the new track is added, because NewCurvePoints runs through all
// control points and an empty track would bend the spline.
int32_t FlexAxs::InsertCurveCPAt(int32_t curve, int32_t frame, double u) {
  if (curve < 0 || curve >= CurveCount() || frame < 0 || !std::isfinite(u)) return -1;
  const CurveSpline now = NewCurvePoints(curve, frame);
  int32_t at = 0;
  if (now.n > 0) {
    at = now.n;
    // Finds the first point whose parameter is not below u. With parameters 0, 0.4, 1, a u of 0.5
    // inserts at 2. A u of 0 or less still inserts at 1, after the first point, and a u above 1
    // appends.
    for (int32_t i = 1; i < now.n; ++i)
      if (u <= now.u[i]) {
        at = i;
        break;
      }
  }
  // The neighbour's keyed frames, with the curve's point at u there.
  struct Keyed {
    int32_t frame;
    Point p;
  };
  std::vector<Keyed> keyed;
  if (now.n > 0) {
    // The neighbour is the point that will follow the new one, or the last point when the new one
    // is appended.
    const int32_t e = std::min(at, now.n - 1);
    const int32_t len = doc_.GetSafeCount(A_CURVEAUX, curve, e);
    for (int32_t k = 0; k < len; ++k)
      if (IsCurveKey(curve, e, k)) keyed.push_back({k, NewCurvePoints(curve, k).At(u)});
  }
  const Point p = now.At(u);
  if (AddCurveCP(curve, at) < 0) return -1;
  auto key = [&](int32_t f, const Point& q) {
    RotoKey k;
    k.flag = 1;
    k.x = static_cast<float>(q.x);
    k.y = static_cast<float>(q.y);
    SetCurveKey(doc_, curve, at, f, k);
  };
  for (const Keyed& k : keyed) key(k.frame, k.p);
  key(frame, p);
  // Runs once after all keys are set, since setting a key leaves the frames between keys unfilled.
  InterpolateCurveCP(curve, at);
  return at;
}

int32_t FlexAxs::CurveObject(int32_t curve) const { return ::CurveObject(doc_, curve); }

int32_t FlexAxs::CurveTrackLength(int32_t curve, int32_t cp) const {
  if (cp < 0 || cp >= CurvePointCount(curve) || doc_.GetSafeType(A_CURVEAUX, curve, cp) != DT_LIS) return 0;
  return doc_.GetSafeCount(A_CURVEAUX, curve, cp);
}

void FlexAxs::KeyCurveCP(int32_t curve, int32_t cp, int32_t frame, Point p) {
  if (cp < 0 || cp >= CurvePointCount(curve) || frame < 0) return;
  RotoKey k;
  k.flag = 1;
  k.x = static_cast<float>(p.x), k.y = static_cast<float>(p.y);
  SetCurveKey(doc_, curve, cp, frame, k);
}

Point FlexAxs::GetCurvePoint(int32_t curve, int32_t cp, int32_t frame) const {
  double x = 0, y = 0;
  // Negative frames read frame 0. A failed read answers (0,0), which a caller cannot tell from a
  // point stored there.
  if (!::GetCurvePoint(doc_, curve, cp, std::max(0, frame), x, y)) return Point();
  return Point(x, y);
}

bool FlexAxs::IsCurveKey(int32_t curve, int32_t cp, int32_t frame) const {
  // A negative cp asks whether any control point of the curve has a key at the frame.
  if (cp < 0) return IsCurveKeyAny(curve, frame);
  if (frame < 0 || cp >= CurvePointCount(curve) || frame >= doc_.GetSafeCount(A_CURVEAUX, curve, cp)) return false;
  RotoKey k;
  doc_.GetValue(DT_ROTOKEY, &k, 12, A_CURVEAUX, curve, cp, frame);
  return k.flag != 0;
}

bool FlexAxs::IsCurveKeyAny(int32_t curve, int32_t frame) const { return CurveHasKeyAt(doc_, curve, frame); }

void FlexAxs::UnkeyCurveCP(int32_t curve, int32_t cp, int32_t frame) {
  if (!IsCurveKey(curve, cp, frame)) {
    // The frame holds no key but lies inside the track, so the interpolated frames are still
    // refreshed.
    if (cp >= 0 && cp < CurvePointCount(curve) && frame >= 0 && frame < doc_.GetSafeCount(A_CURVEAUX, curve, cp))
      InterpolateCurveCP(curve, cp);
    return;
  }
  RotoKey k;
  doc_.GetValue(DT_ROTOKEY, &k, 12, A_CURVEAUX, curve, cp, frame);
  // Only the flag is cleared and the track keeps its length. The interpolation that follows then
  // treats the frame as one between keys.
  k.flag = 0;
  doc_.SetValue(DT_ROTOKEY, &k, 12, A_CURVEAUX, curve, cp, frame);
  InterpolateCurveCP(curve, cp);
}

void FlexAxs::InterpolateCurveCP(int32_t curve, int32_t cp) {
  if (curve >= 0 && curve < CurveCount()) ::InterpolateCurveCP(doc_, curve, cp);
}

// Rotates about the origin of the curve coordinates, not the curve's centre, then scales, then
// moves; angle is in radians. With a quarter turn, scale 2 and offset (0.5, 0), the point (1, 0)
// goes to (0, 1), (0, 2) and finally (0.5, 2).
void FlexAxs::MoveCurveCPs(int32_t frame, Point offset, double scale, double angle) {
  const int32_t c = CurrentCurve;
  if (c < 0 || c >= CurveCount() || frame < 0) return;
  const double cs = std::cos(angle), sn = std::sin(angle);
  for (int32_t j = 0; j < CurvePointCount(c); ++j) {
    const Point p = GetCurvePoint(c, j, frame);
    RotoKey k;
    k.flag = 1;
    k.x = static_cast<float>((cs * p.x - sn * p.y) * scale + offset.x);
    k.y = static_cast<float>((sn * p.x + cs * p.y) * scale + offset.y);
    SetCurveKey(doc_, c, j, frame, k);
    // Each track is independent of the others, so it can be interpolated right after its own key
    // is set.
    InterpolateCurveCP(c, j);
  }
}

// Built anew on every call from the points at this frame, so a parameter u can mark a different
// place along the curve from one frame to the next.
CurveSpline FlexAxs::NewCurvePoints(int32_t curve, int32_t frame) const {
  std::vector<Point> pts;
  for (int32_t j = 0; j < CurvePointCount(curve); ++j) pts.push_back(GetCurvePoint(curve, j, frame));
  return MakeCurveSpline(pts);
}
