/*
 * Turns script access to flexes, curves and control points into reads and writes of the scene
 * tables and calls to FlexAxs. The objects hold row numbers rather than data, so each access goes
 * back to the document. A flex hands out its way, seed and curve lists, a curve its control-point
 * list, and a control point its position at the current script frame. Flex points are converted
 * between internal and user axes on the way in and out, apart from the result of Interpolate;
 * control points are passed through as they are. Moving or unkeying a control point is followed by
 * interpolating it again.
 */
#include "scripting/zvxflex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "roto/curverows.h"
#include "roto/flexaxs.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "scripting/zvxargs.h"

using namespace zvxargs;

namespace zvx {
const ZvxClass FlexWayList{"ZvxFlexWayList", "ZvxFlexWayList", VK_LIST, ZVX_CMP_INDEXES, A_FLEX, ZVX_DEL_NONE};
const ZvxClass FlexSeedList{"ZvxFlexSeedList", "ZvxFlexSeedList", VK_LIST, ZVX_CMP_INDEXES, A_FLEX, ZVX_DEL_NONE};
const ZvxClass FlexCurveList{"ZvxFlexCurveList", "ZvxFlexCurveList", VK_LIST, ZVX_CMP_INDEXES, A_FLEX, ZVX_DEL_NONE};
const ZvxClass CurveCPList{"ZvxCurveCPList", "ZvxCurveCPList", VK_LIST, ZVX_CMP_INDEXES, A_CURVE, ZVX_DEL_NONE};
// The two numbers are the curve's row and the point's position in it.
const ZvxClass CurveCP{"ZvxCurveCP", "ZvxCurveCP %d.%d", VK_OBJECT, ZVX_CMP_INDEXES, A_CURVE, ZVX_DEL_NONE};
}  // namespace zvx

namespace {

// A flex whose colour equals this value follows the preference colour; see "netcolor".
constexpr int32_t kPrefFlexColor = 0x818283;

const char kNoAttr[] = "No such attribute";

// Gives a default Vector when the attribute or element is not stored as a vector, so callers need
// no check of their own.
Vector VecAt(SceneDoc& doc, int32_t table, int32_t row, int32_t attr, int32_t elem = -1) {
  Vector v;
  if (doc.GetSafeType(table, row, attr, elem) == DT_VEC) doc.GetValue(DT_VEC, &v, sizeof v, table, row, attr, elem);
  return v;
}

// A point in internal axes as a vector in the user's.
KdvRef* UserVector(KdvInterp* in, const Vector& v, int32_t ln) {
  const double c[3] = {v.x, v.y, v.z};
  return VectorAttr(in, c, "vec", 2, nullptr, ln);
}

// The id is given as text because a double holds whole numbers exactly only up to 2^53, less than
// a 64-bit id can reach. An id that is not stored reads as "0". The longest value takes 20
// characters, so 32 bytes are enough.
KdvRef* IdText(KdvInterp* in, SceneDoc& doc, int32_t table, int32_t row, int32_t attr, int32_t ln) {
  char t[32];
  std::snprintf(t, sizeof t, "%lld",
                static_cast<long long>(doc.GetSafeType(table, row, attr) == DT_LONGID ? doc.GetLongId(table, row, attr) : 0));
  return NewStringThing(in, t, ln);
}

// Accepts strings as well as numbers; on failure out keeps its old value.
bool Number(KdvRef* v, double& out) {
  if (!v || (v->Kind() != VK_NUMBER && v->Kind() != VK_STRING)) return false;
  out = v->ToDouble();
  return true;
}

}  // namespace

KdvRef* ZvxMakeFlex(KdvInterp* in, int32_t row, int32_t ln) { return new ZvxFlexThing(in, row, ln); }
KdvRef* ZvxMakeCurve(KdvInterp* in, int32_t row, int32_t ln) { return new ZvxCurveThing(in, row, ln); }

// ---- flexes

ZvxFlexThing::ZvxFlexThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, zvx::Flex, 1, row) {}

KdvRef* ZvxFlexThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t x = Row();
  if (Is(name, "obj")) {
    const int32_t o = RowRead(doc, A_FLEX, x).Int(FLEX_OBJ, -1);
    // The link is a plain row number, so it is checked against the table: -1 or a row past the end
    // gives null.
    return o >= 0 && o < TableRows(doc, A_OBJECT) ? ZvxMakeItem(interp, A_OBJECT, o, ln) : nullptr;
  }
  if (Is(name, "curve")) return new ZvxCurveListThing(interp, ln, x);
  if (Is(name, "nm")) {
    Str t;
    if (doc.GetSafeType(A_FLEX, x, FLEX_NAME) == DT_STR) doc.GetString(t, A_FLEX, x, FLEX_NAME);
    return NewStringThing(interp, t.Text(), ln);
  }
  if (Is(name, "uniqueID")) return IdText(interp, doc, A_FLEX, x, FLEX_RUID, ln);
  if (Is(name, "isVisible")) return Num(interp, RowRead(doc, A_FLEX, x).Int(FLEX_SHOW, 0), ln);
  if (Is(name, "way") || Is(name, "seed")) return new ZvxFlexPointListThing(interp, ln, x, Is(name, "seed"));
  if (Is(name, "err"))
    return Num(interp, doc.GetSafeType(A_FLEX, x, FLEX_ERR) == DT_DBL ? doc.GetDouble(A_FLEX, x, FLEX_ERR) : 0, ln);
  if (Is(name, "start")) return UserVector(interp, VecAt(doc, A_FLEX, x, FLEX_START), ln);
  if (Is(name, "ending")) return UserVector(interp, VecAt(doc, A_FLEX, x, FLEX_END), ln);
  const char* const ints[] = {"startMode", "endingMode", "color", "isExported", "lock"};
  const int32_t attrs[] = {FLEX_STARTMD, FLEX_ENDMD, FLEX_COLOR, FLEX_EXPORT, FLEX_LOCK};
  // The name and attribute arrays run in parallel, so entry k of one belongs to entry k of the
  // other, and the loop bound must equal their length.
  for (int32_t k = 0; k < 5; ++k)
    if (Is(name, ints[k])) return Num(interp, RowRead(doc, A_FLEX, x).Int(attrs[k], 0), ln);
  // "color" gives the stored value, marker included; "netcolor" gives the preference colour in
  // place of the marker.
  if (Is(name, "netcolor")) {
    const int32_t c = RowRead(doc, A_FLEX, x).Int(FLEX_COLOR, 0);
    return Num(interp, c == kPrefFlexColor ? PrefColor(PREFCOLOR_FLEX_3D_CURVE, c) : c, ln);
  }
  KdvRuntimeError(interp, ln, kNoAttr);
  return nullptr;
}

int32_t ZvxFlexThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  SceneDoc& doc = *Doc();
  // Errors are reported at the target's line if there is a target, otherwise at this object's own.
  const int32_t x = Row(), ln = target ? target->Line() : line;
  double num = 0;
  Vector v;
  if (Is(name, "nm") && value) return doc.SetString(ValueText(value).c_str(), A_FLEX, x, FLEX_NAME), 1;
  if (Is(name, "obj") && (!value || Is(value->TypeName(), "ZvxObj"))) {
    // A null value gives a null wrapper, which stores -1 and so detaches the flex from its object.
    auto* w = dynamic_cast<ZvxThing*>(value);
    doc.SetInt(w ? w->Row() : -1, A_FLEX, x, FLEX_OBJ);
    return 1;
  }
  if ((Is(name, "start") || Is(name, "ending")) && VectorOf(value, v)) {
    interp->VectorFromUser(v, 0);
    doc.SetVector(v, A_FLEX, x, Is(name, "start") ? FLEX_START : FLEX_END);
    return 1;
  }
  const char* const ints[] = {"isVisible", "startMode", "endingMode", "color", "isExported", "lock"};
  const int32_t attrs[] = {FLEX_SHOW, FLEX_STARTMD, FLEX_ENDMD, FLEX_COLOR, FLEX_EXPORT, FLEX_LOCK};
  // A known name with a value that is no number also falls through to the error below, so giving
  // startMode a vector reports "No such attribute".
  for (int32_t k = 0; k < 6; ++k)
    if (Is(name, ints[k]) && Number(value, num)) return doc.SetInt(RoundInt(num), A_FLEX, x, attrs[k]), 1;
  KdvRuntimeError(interp, ln, kNoAttr);
  return 0;
}

KdvRef* ZvxFlexThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  FlexAxs flex(*Doc());
  const int32_t x = Row();
  const bool one = args.Count() == 1 && args[0] && args[0]->Kind() == VK_NUMBER;
  const double a = one ? args[0]->ToDouble() : 0;
  // Pt and Interpolate evaluate the same point: Pt converts it to the user's axes, Interpolate
  // wraps it unconverted.
  if (one && Is(name, "Pt")) return UserVector(interp, flex.FlexPointAt(x, a), ln);
  if (one && Is(name, "Interpolate")) return new VectorThing(interp, flex.FlexPointAt(x, a), ln);
  // The comma runs the operation and then returns null, as these calls have no result. EquiSpace
  // takes a whole number, EquiStep the value as given.
  if (one && Is(name, "EquiSpace")) return flex.EquiSpaceFlex(x, RoundInt(a)), nullptr;
  if (one && Is(name, "EquiStep")) return flex.EquiStepFlex(x, a), nullptr;
  if (args.Count() == 0 && Is(name, "EquiLength")) {
    // The arc table is built only for its total length, which is copied out before the table is
    // freed.
    FlexArcTable t;
    const double length = t.Build(*Doc(), x);
    t.Free();
    return Num(interp, length, ln);
  }
  if (args.Count() == 0 && Is(name, "Clone")) {
    const int32_t c = flex.CloneFlex(x);
    return c >= 0 ? ZvxMakeFlex(interp, c, ln) : nullptr;
  }
  return ZvxThing::Invoke(name, args, ln);
}

ZvxFlexListThing::ZvxFlexListThing(KdvInterp* in, int32_t ln)
    : ZvxTableListThing(in, ln, zvx::FlexList, A_FLEX, FLEX_NAME, -1) {}

KdvRef* ZvxFlexListThing::Create() {
  // A negative row means that no flex was made, and the script gets null.
  const int32_t x = FlexAxs(*Doc()).NewFlex();
  return x >= 0 ? ZvxMakeFlex(interp, x, line) : nullptr;
}

// ---- way and seed points

ZvxFlexPointListThing::ZvxFlexPointListThing(KdvInterp* in, int32_t ln, int32_t flex, bool seed)
    : ZvxThing(in, ln, seed ? zvx::FlexSeedList : zvx::FlexWayList, 1, flex), seed_(seed) {}

// One class serves both lists; seed_ picks the attribute here and in every other method that
// touches the points.
int32_t ZvxFlexPointListThing::Elements() { return Doc()->GetSafeCount(A_FLEX, Row(), seed_ ? FLEX_SEED : FLEX_WAY); }

KdvRef* ZvxFlexPointListThing::MakeItem(int32_t i, int32_t ln) {
  return UserVector(interp, VecAt(*Doc(), A_FLEX, Row(), seed_ ? FLEX_SEED : FLEX_WAY, i), ln);
}

int32_t ZvxFlexPointListThing::SetElem(int32_t i, KdvRef* value, KdvRef* target) {
  (void)target;
  if (!CheckRow(line)) return 0;
  SceneDoc& doc = *Doc();
  // Subscripts start at 1 and may go one past the end to append: with three points 1 to 4 are
  // accepted, and 4 is stored as element 3.
  if (i < 1 || i > Elements() + 1) {
    KdvRuntimeError(interp, line, "object index out of range");
    return 0;
  }
  Vector v;
  if (!VectorOf(value, v)) {
    KdvRuntimeError(interp, line, "trying to assign non-vector to vertex");
    return 0;
  }
  // The lock is checked for seed points only. A locked flex complains and returns 1 like a stored
  // write, though nothing is stored.
  if (seed_ && RowRead(doc, A_FLEX, Row()).Int(FLEX_LOCK, 0) != 0) return ComplainLocked(), 1;
  // Converted only after all checks have passed, as the table holds internal axes.
  interp->VectorFromUser(v, 0);
  doc.SetVector(v, A_FLEX, Row(), seed_ ? FLEX_SEED : FLEX_WAY, i - 1);
  return 1;
}

KdvRef* ZvxFlexPointListThing::Create() {
  // For way points nothing is stored here; the script gets a new element object instead.
  if (!seed_) return KdvRef::NewElem();
  SceneDoc& doc = *Doc();
  const int32_t n = Elements();
  if (RowRead(doc, A_FLEX, Row()).Int(FLEX_LOCK, 0) != 0) {
    ComplainLocked();
    return nullptr;
  }
  // Appends a default vector and returns its position counted from 0: with two seed points the
  // result is 2 and the list then has three.
  doc.SetVector(Vector(), A_FLEX, Row(), FLEX_SEED, n);
  return Num(interp, n, line);
}

KdvRef* ZvxFlexPointListThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  if (args.Count() == 0 && Is(name, "Clear")) {
    const int32_t n = Elements();
    // Deletes all n elements starting at the first; an empty list is left alone.
    if (n > 0) Doc()->DeleteItems(n, A_FLEX, Row(), seed_ ? FLEX_SEED : FLEX_WAY, 0);
    return nullptr;
  }
  return ZvxThing::Invoke(name, args, ln);
}

// ---- curves

ZvxCurveListThing::ZvxCurveListThing(KdvInterp* in, int32_t ln, int32_t flex)
    : ZvxThing(in, ln, flex >= 0 ? zvx::FlexCurveList : zvx::CurveList, flex >= 0 ? 1 : 0, flex), flex_(flex) {}

// A flex_ of 0 or more limits the list to that flex, and -1 covers the whole curve table.
int32_t ZvxCurveListThing::Elements() {
  FlexAxs flex(*Doc());
  return flex_ >= 0 ? flex.CountCurvesOfFlex(flex_) : flex.CurveCount();
}

// Positions in a flex's list are not table rows and must be looked up; in the full list the
// position is the row.
int32_t ZvxCurveListThing::ElementRow(int32_t i) { return flex_ >= 0 ? FlexAxs(*Doc()).NthCurveOfFlex(flex_, i) : i; }

KdvRef* ZvxCurveListThing::MakeItem(int32_t row, int32_t ln) { return ZvxMakeCurve(interp, row, ln); }

// A missing row counts as success with out left as it was, so only a real row has its name read.
bool ZvxCurveListThing::ElementName(int32_t row, Str& out) {
  return row < 0 || ZvxRowName(Doc(), A_CURVE, row, CURVE_NAME, out);
}

KdvRef* ZvxCurveListThing::Create() {
  // Passes flex_ on, which is -1 when the curve is made from the full list.
  const int32_t c = FlexAxs(*Doc()).NewCurve(flex_);
  return c >= 0 ? ZvxMakeCurve(interp, c, line) : nullptr;
}

ZvxCurveThing::ZvxCurveThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, zvx::Curve, 1, row) {}

KdvRef* ZvxCurveThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t c = Row();
  if (Is(name, "obj") || Is(name, "flex")) {
    const bool obj = Is(name, "obj");
    // "obj" is the curve's camera. Both links are row numbers with -1 for none, checked against
    // their own table before use.
    const int32_t r = RowRead(doc, A_CURVE, c).Int(obj ? CURVE_CAMERA : CURVE_FLEX, -1);
    const int32_t table = obj ? A_OBJECT : A_FLEX;
    return r >= 0 && r < doc.GetSafeCount(table) ? ZvxMakeItem(interp, table, r, ln) : nullptr;
  }
  if (Is(name, "nm")) {
    Str t;
    if (doc.GetSafeType(A_CURVE, c, CURVE_NAME) == DT_STR) doc.GetString(t, A_CURVE, c, CURVE_NAME);
    return NewStringThing(interp, t.Text(), ln);
  }
  if (Is(name, "uniqueID")) return IdText(interp, doc, A_CURVE, c, CURVE_RUID, ln);
  if (Is(name, "isVisible")) return Num(interp, RowRead(doc, A_CURVE, c).Int(CURVE_SHOW, 0), ln);
  // Enabling is asked for at the script frame, while isVisible is one value for the whole curve.
  if (Is(name, "isEnabled")) return Num(interp, FlexAxs(doc).IsCurveEnabled(c, interp->ScriptFrame()) ? 1 : 0, ln);
  if (Is(name, "cp")) return new ZvxCurveCPListThing(interp, ln, c);
  KdvRuntimeError(interp, ln, kNoAttr);
  return nullptr;
}

int32_t ZvxCurveThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  SceneDoc& doc = *Doc();
  const int32_t c = Row(), ln = target ? target->Line() : line;
  double num = 0;
  if (Is(name, "nm") && value) return doc.SetString(ValueText(value).c_str(), A_CURVE, c, CURVE_NAME), 1;
  if (Is(name, "isVisible") && Number(value, num)) return doc.SetInt(RoundInt(num), A_CURVE, c, CURVE_SHOW), 1;
  if (Is(name, "isEnabled") && Number(value, num)) {
    const int32_t f = interp->ScriptFrame();
    // Enabling needs a frame, so a negative script frame is refused without an error.
    if (f < 0) return 0;
    FlexAxs(doc).SetCurveEnable(c, f, RoundInt(num) != 0);
    return 1;
  }
  // Null detaches the curve from its flex by storing -1. "obj" has no branch here, so writing it
  // ends in the error below.
  if (Is(name, "flex") && (!value || Is(value->TypeName(), "ZvxFlex"))) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    doc.SetInt(w ? w->Row() : -1, A_CURVE, c, CURVE_FLEX);
    return 1;
  }
  KdvRuntimeError(interp, ln, kNoAttr);
  return 0;
}

KdvRef* ZvxCurveThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  FlexAxs flex(*Doc());
  if (args.Count() == 1 && args[0] && args[0]->Kind() == VK_NUMBER && Is(name, "Pt")) {
    // The spline is built anew on each call from the curve's points at the script frame, so the
    // same argument can give another point on another frame.
    const CurveSpline s = flex.NewCurvePoints(Row(), interp->ScriptFrame());
    return new PointThing(interp, s.At(args[0]->ToDouble()), ln);
  }
  if (args.Count() == 0 && Is(name, "Clone")) {
    const int32_t c = flex.CloneCurve(Row());
    return c >= 0 ? ZvxMakeCurve(interp, c, ln) : nullptr;
  }
  return ZvxThing::Invoke(name, args, ln);
}

// ---- control points

ZvxCurveCPListThing::ZvxCurveCPListThing(KdvInterp* in, int32_t ln, int32_t curve)
    : ZvxThing(in, ln, zvx::CurveCPList, 1, curve) {}

int32_t ZvxCurveCPListThing::Elements() { return FlexAxs(*Doc()).CurvePointCount(Row()); }

KdvRef* ZvxCurveCPListThing::MakeItem(int32_t i, int32_t ln) { return new ZvxCurveCPThing(interp, Row(), i, ln); }

KdvRef* ZvxCurveCPListThing::Create() {
  // Asks for the point at the end of the curve, but wraps the index that comes back; a negative
  // one gives null.
  const int32_t j = FlexAxs(*Doc()).AddCurveCP(Row(), Elements());
  return j >= 0 ? new ZvxCurveCPThing(interp, Row(), j, line) : nullptr;
}

ZvxCurveCPThing::ZvxCurveCPThing(KdvInterp* in, int32_t curve, int32_t point, int32_t ln)
    : ZvxThing(in, ln, zvx::CurveCP, 2, curve, point) {}

KdvRef* ZvxCurveCPThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t c = Row(), p = Index(1), f = interp->ScriptFrame();
  // The object holds only the curve and the point number, and points may have been removed since
  // it was made, so the range is checked before each read.
  if (p < 0 || p >= CurvePointCount(doc, c)) {
    KdvRuntimeError(interp, ln, "object no longer exists");
    return nullptr;
  }
  if (Is(name, "curve")) return ZvxMakeCurve(interp, c, ln);
  // A negative script frame counts as not keyed.
  if (Is(name, "isKeyed")) return Num(interp, f >= 0 && FlexAxs(doc).IsCurveKey(c, p, f) ? 1 : 0, ln);
  if (Is(name, "pt")) {
    // A negative frame has no element: (0, 0).
    return new PointThing(interp, f >= 0 ? FlexAxs(doc).GetCurvePoint(c, p, f) : Point(), ln);
  }
  KdvRuntimeError(interp, ln, kNoAttr);
  return nullptr;
}

int32_t ZvxCurveCPThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  SceneDoc& doc = *Doc();
  const int32_t c = Row(), p = Index(1), f = interp->ScriptFrame(), ln = target ? target->Line() : line;
  if (p < 0 || p >= CurvePointCount(doc, c)) {
    KdvRuntimeError(interp, ln, "object no longer exists");
    return 0;
  }
  if (Is(name, "isKeyed")) {
    double num = 0;
    // Only a value that rounds to 0 has an effect: it removes the key at the script frame. Other
    // values change nothing and still return 1; a key is made by writing "pt".
    if (f >= 0 && Number(value, num) && RoundInt(num) == 0) {
      FlexAxs flex(doc);
      flex.UnkeyCurveCP(c, p, f);
      // Must follow the unkeying, so that the point is interpolated from the keys that remain.
      flex.InterpolateCurveCP(c, p);
    }
    return 1;
  }
  if (Is(name, "pt")) {
    double u = 0, v = 0;
    // The value is checked before the frame, so a non-point raises an error at any frame, while a
    // point at a negative frame is refused quietly.
    if (!KdvPointOf(value, u, v)) {
      KdvRuntimeError(interp, ln, "trying to assign non-point to CP");
      return 0;
    }
    if (f < 0) return 0;  // no element before the first frame
    RotoKey k;
    k.flag = 1;
    k.x = static_cast<float>(u);
    k.y = static_cast<float>(v);
    // Writing a position keys the point at the script frame. The key is stored first, so the
    // interpolation that follows takes it into account.
    SetCurveKey(doc, c, p, f, k);
    FlexAxs(doc).InterpolateCurveCP(c, p);
    return 1;
  }
  KdvRuntimeError(interp, ln, kNoAttr);
  return 0;
}
