/*
 * Gives scripts roto splines to list, create, edit and delete, down to single tracks. Each wrapper
 * holds row and track numbers rather than spline data, so its calls fetch the document anew and do
 * most of their work through a short-lived RotoAxs. Control runs from a shot's list to a spline,
 * from its vtx attribute to the track list, and from there to one track. Because a track is held
 * by number, the track code checks that number before using it. Writes that stop at a locked
 * spline warn the user and still report the write as handled.
 */
#include "scripting/zvxspline.h"

#include <cstdio>

#include "commands/lockwarn.h"
#include "roto/outline.h"
#include "roto/rotoaxs.h"
#include "roto/splinerows.h"
#include "scene/doc.h"
#include "scene/kdvattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxwrap.h"

using namespace zvxargs;

namespace {

// The table named in each class is the one its first index points into: a list carries its owner's
// row, so the shot's list names the shot table and the track list names the spline table. A track
// needs two numbers, spline and track, hence its two %d.
const ZvxClass kShotSplineList{"ZvxShotSplineList", "ZvxShotSplineList %d", VK_LIST, ZVX_CMP_NEVER, A_SHOT,
                               ZVX_DEL_NONE};
const ZvxClass kSpline{"ZvxSpline", "ZvxSpline %d", VK_OBJECT, ZVX_CMP_INDEXES, A_SPLINE, ZVX_DEL_SPLINES};
const ZvxClass kVtxList{"ZvxSplineVtxList", "ZvxSplineVtxList %d", VK_LIST, ZVX_CMP_NEVER, A_SPLINE, ZVX_DEL_NONE};
const ZvxClass kVtx{"ZvxSplineVtx", "ZvxSplineVtx %d %d", VK_OBJECT, ZVX_CMP_INDEXES, A_SPLINE, ZVX_DEL_NONE};

// Plain fields, looked up last by ReadAttr and WriteAttr, after the specially handled names and
// the user attributes. The null name ends the table, so new entries go before it.
const AttrDesc kSplineAttrs[] = {
    {"nm", 0, SPLINE_NAME, -1, -1},     {"uniqueID", ATTR_READONLY, SPLINE_RUID, -1, -1},
    {"show", 0, SPLINE_SHOW, -1, -1},   {"invert", 0, SPLINE_INVERT, -1, -1},
    {"ignore", 0, SPLINE_IGNORE, -1, -1}, {"isDone", 0, SPLINE_LOCK, -1, -1},
    {"color", 0, SPLINE_COLOR, -1, -1}, {nullptr, 0, 0, -1, -1},
};

bool IsNumber(KdvRef* v) { return v && v->Kind() == VK_NUMBER; }

// The type name is checked as well as the C++ class, because any wrapper has a row and a row of
// another table would pass for a valid number. Null or a wrong type gives -1.
int32_t RowOf(KdvRef* v, const char* type) {
  auto* w = dynamic_cast<ZvxThing*>(v);
  return w && Is(v->TypeName(), type) ? w->Row() : -1;
}

// A shot point as scripts see it, and back.
KdvRef* ScriptPoint(KdvInterp* in, const Point& p, double aspect, int32_t ln) {
  // With an aspect of 1.5, a shot x of 0.75 reaches the script as 0.5; y is unchanged. ShotPoint
  // multiplies by the same aspect, so a point that is read and written back keeps its place.
  return new PointThing(in, Point(p.x / aspect, p.y), ln);
}

// Leaves out untouched when it returns false, so callers must test the result before using the
// point.
bool ShotPoint(KdvRef* v, double aspect, Point& out) {
  double u = 0, w = 0;
  if (!v || v->Kind() != VK_POINT || !KdvPointOf(v, u, w)) return false;
  out = Point(u * aspect, w);
  return true;
}

}  // namespace

KdvRef* ZvxMakeSpline(KdvInterp* in, int32_t spline, int32_t ln) { return new ZvxSplineThing(in, spline, ln); }

// ---------------------------------------------------------------- shot list

ZvxShotSplineListThing::ZvxShotSplineListThing(KdvInterp* in, int32_t shot, int32_t ln)
    : ZvxThing(in, ln, kShotSplineList, 1, shot) {}

int32_t ZvxShotSplineListThing::Elements() { return ShotRow(*Doc(), Row()).SplineCount(); }

// Turns a position in the shot's list into a row of the spline table, which is the number MakeItem
// expects; the two differ as soon as a shot's splines are not the table's first rows.
int32_t ZvxShotSplineListThing::ElementRow(int32_t i) { return ShotRow(*Doc(), Row()).SplineAt(i); }

KdvRef* ZvxShotSplineListThing::MakeItem(int32_t row, int32_t ln) { return ZvxMakeSpline(interp, row, ln); }

KdvRef* ZvxShotSplineListThing::Create() {
  RotoAxs roto(*Doc());
  return ZvxMakeSpline(interp, roto.NewSpline(Row(), kSplineEmpty, Point(), Point()), line);
}

// User attribute methods called on the list act on the spline table, although the list's own row
// is a shot.
KdvRef* ZvxShotSplineListThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  KdvHold out;
  if (KdvUserAttrMethod(*interp, name, A_SPLINE, SPLINE_UATTR, args, out, ln)) return out.Detach();
  return ZvxThing::Invoke(name, args, ln);
}

// ---------------------------------------------------------------- spline

ZvxSplineThing::ZvxSplineThing(KdvInterp* in, int32_t spline, int32_t ln) : ZvxThing(in, ln, kSpline, 1, spline) {}

// The order of the tests sets precedence: the names handled here come first, then user attributes,
// then the plain table. A new special name therefore hides a user attribute of the same name.
KdvRef* ZvxSplineThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  RotoAxs roto(doc);
  const int32_t s = Row(), f = interp->ScriptFrame();
  if (Is(name, "shot")) {
    const int32_t shot = roto.SplineShot(s);
    return shot >= 0 ? ZvxMakeItem(interp, A_SHOT, shot, ln) : nullptr;
  }
  if (Is(name, "obj")) {
    // The field's type is checked before it is read as an integer; a field of another type counts
    // as no object. The range test that follows also turns a row outside the object table into a
    // null result.
    const int32_t o = doc.GetSafeType(A_SPLINE, s, SPLINE_OBJ) == DT_INT ? doc.GetInt(A_SPLINE, s, SPLINE_OBJ) : -1;
    return o >= 0 && o < TableRows(doc, A_OBJECT) ? ZvxMakeItem(interp, A_OBJECT, o, ln) : nullptr;
  }
  if (Is(name, "vtx")) return new ZvxSplineVtxListThing(interp, s, ln);
  if (Is(name, "isEnabled")) return Num(interp, roto.IsSplineEnabled(s, f) ? 1 : 0, ln);
  if (Is(name, "isEnableKeyed")) return Num(interp, roto.FindSplineEnableKey(s, f) >= 0 ? 1 : 0, ln);
  if (Is(name, "willDelete")) return Num(interp, Queued() ? 1 : 0, ln);
  KdvHold user;
  if (KdvGetUserAttr(*interp, name, A_SPLINE, s, SPLINE_UATTR, user)) return user.Detach();
  return KdvGetTableAttr(*interp, name, kSplineAttrs, ln, A_SPLINE, s);
}

int32_t ZvxSplineThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  SceneDoc& doc = *Doc();
  RotoAxs roto(doc);
  const int32_t s = Row(), f = interp->ScriptFrame();
  if (Is(name, "willDelete") && IsNumber(value)) {
    Queue(RoundInt(value->ToDouble()) != 0);
    return 1;
  }
  if (Is(name, "shot")) {
    const int32_t n = RowOf(value, "ZvxShot");
    if (n < 0 || n >= TableRows(doc, A_SHOT)) return 0;
    const int32_t o = roto.SplineShot(s);
    // Writing the shot the spline already has leaves the list alone, which keeps the spline's
    // place in it and avoids a second entry. A real move changes three things together: the old
    // shot's list, the spline's shot field and the new shot's list.
    if (n != o) {
      if (o >= 0)
        for (int32_t i = 0; i < ShotRow(doc, o).SplineCount(); ++i)
          if (ShotRow(doc, o).SplineAt(i) == s) {
            // Removal shifts the later entries, so the loop stops here instead of going on with a
            // stale index.
            ShotEdit(doc, o).RemoveSplineAt(i);
            break;
          }
      doc.SetInt(n, A_SPLINE, s, SPLINE_SHOT);
      ShotEdit(doc, n).AppendSpline(s);
    }
    roto.MarkSplinesChanged(1);
    // The object link is dropped on every accepted shot write, even when the shot stays the same.
    // A script that sets both must set shot first and obj second.
    doc.SetInt(-1, A_SPLINE, s, SPLINE_OBJ);
    return 1;
  }
  if (Is(name, "obj")) {
    const int32_t o = RowOf(value, "ZvxObj");
    roto.MarkSplinesChanged(1);
    // A value that is not an object wrapper, or whose row is out of range, stores -1, so writing
    // null unlinks the spline.
    doc.SetInt(o >= 0 && o < TableRows(doc, A_OBJECT) ? o : -1, A_SPLINE, s, SPLINE_OBJ);
    return 1;
  }
  if (Is(name, "isEnabled") && IsNumber(value)) {
    roto.SetSplineEnable(s, f, RoundInt(value->ToDouble()) != 0);
    return 1;
  }
  if (Is(name, "isEnableKeyed") && IsNumber(value)) {
    // Only a zero acts, and only if a key exists at the script frame; a nonzero value is accepted
    // without adding a key. Keys are made by writing isEnabled.
    if (RoundInt(value->ToDouble()) == 0 && roto.FindSplineEnableKey(s, f) >= 0) {
      if (IsSplineLocked(doc, s))
        ComplainLocked(doc);
      else
        roto.RemoveSplineEnableKeys(s, f, 0);
    }
    return 1;
  }
  if (KdvSetUserAttr(*interp, name, value, A_SPLINE, s, SPLINE_UATTR)) return 1;
  return KdvSetTableAttr(*interp, value, name, kSplineAttrs, A_SPLINE, s);
}

KdvRef* ZvxSplineThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  SceneDoc& doc = *Doc();
  RotoAxs roto(doc);
  const int32_t s = Row();
  const bool perimeter = Is(name, "PerimeterUV");
  if ((perimeter || Is(name, "CPFracUV")) && args.Count() == 1 && IsNumber(args[0])) {
    const double x = args[0]->ToDouble(), aspect = roto.GetSplineShotAspect(s);
    // Two tracks mean just the origin and handle, so there is no outline to evaluate and the
    // answer is the zero point.
    if (roto.SplineTrackCount(s) <= 2) return new PointThing(interp, Point(0, 0), ln);
    SplineOutline o;
    EvalSplineOutline(o, doc, s, interp->ScriptFrame(), kSplineOutlineTolerance);
    // PerimeterUV takes a fraction of the whole length: 0.25 on a perimeter of 8 looks up the
    // point 2 along it. CPFracUV counts from 0 in scripts but from 1 in the outline, so 2.5
    // becomes 3.5. The point is copied out before the shape is freed.
    const Point p = o.UVAtCPFrac(perimeter ? o.CPFracAtPerimeter(x * o.perimeter) : x + 1);
    FreeSplineShape(o);
    return ScriptPoint(interp, p, aspect, ln);
  }
  if (Is(name, "Clone") && args.Count() == 0) {
    const int32_t c = roto.DuplicateSpline(s);
    return c >= 0 ? ZvxMakeSpline(interp, c, line) : nullptr;
  }
  return ZvxThing::Invoke(name, args, ln);
}

// ---------------------------------------------------------------- tracks

ZvxSplineVtxListThing::ZvxSplineVtxListThing(KdvInterp* in, int32_t spline, int32_t ln)
    : ZvxThing(in, ln, kVtxList, 1, spline) {}

// The count includes the origin and handle, so a spline with four control points has six elements
// and its first control point is element 2.
int32_t ZvxSplineVtxListThing::Elements() { return RotoAxs(*Doc()).SplineTrackCount(Row()); }

KdvRef* ZvxSplineVtxListThing::MakeItem(int32_t k, int32_t ln) { return new ZvxSplineVtxThing(interp, Row(), k, ln); }

KdvRef* ZvxSplineVtxListThing::Create() {
  SceneDoc& doc = *Doc();
  const int32_t s = Row();
  if (IsSplineLocked(doc, s)) {
    ComplainLocked(doc);
    return nullptr;
  }
  RotoAxs roto(doc);
  // The count before the addition is the new track's index: with six tracks, 0 to 5, the new one
  // is 6. It is read once, so the flags, the key list and the returned item all agree.
  const int32_t n = roto.SplineTrackCount(s);
  // A smooth, unselected control point after the last track, with no key yet.
  for (const int32_t attr : {SPLINE_CORNER, SPLINE_CPSEL}) {
    // A flag list may not exist yet and is made on first need. The new entry is then set to 0
    // explicitly, so the corner list's default of -1 does not decide the new point's flag.
    if (doc.GetSafeType(A_SPLINE, s, attr) != DT_LIS) {
      const int32_t dflt = attr == SPLINE_CORNER ? -1 : 0;
      doc.MakeList(DT_INT, &dflt, 4, A_SPLINE, s, attr);
    }
    const int32_t zero = 0;
    doc.SetValue(DT_INT, &zero, 4, A_SPLINE, s, attr, n);
  }
  const int32_t none[3] = {0, 0, 0};
  doc.MakeList(DT_ROTOKEY, none, 12, A_SPLINK, s, n);
  // Interpolation needs the track's list to exist, so it follows MakeList.
  roto.InterpolateSplineTrack(s, n);
  roto.MarkSplinesChanged(1);
  return new ZvxSplineVtxThing(interp, s, n, line);
}

ZvxSplineVtxThing::ZvxSplineVtxThing(KdvInterp* in, int32_t spline, int32_t track, int32_t ln)
    : ZvxThing(in, ln, kVtx, 2, spline, track) {}

// Deleting tracks can leave an item's number past the end: an item for track 5 fails once the
// spline has five tracks. Such a call raises a script error instead of reading beyond the tracks.
bool ZvxSplineVtxThing::TrackOk(int32_t ln) {
  if (Index(1) >= 0 && Index(1) < RotoAxs(*Doc()).SplineTrackCount(Row())) return true;
  KdvRuntimeError(interp, ln, "object no longer exists");
  return false;
}

int32_t ZvxSplineVtxThing::Delete() {
  // The row is checked first, since TrackOk reads the spline's track count through it.
  if (!CheckRow(line) || !TrackOk(line)) return 0;
  RotoAxs(*Doc()).DeleteSplineCP(Row(), Index(1));
  return 1;
}

KdvRef* ZvxSplineVtxThing::ReadAttr(const char* name, int32_t ln) {
  if (!TrackOk(ln)) return nullptr;
  SceneDoc& doc = *Doc();
  RotoAxs roto(doc);
  const int32_t s = Row(), k = Index(1), f = interp->ScriptFrame();
  const double aspect = roto.GetSplineShotAspect(s);
  if (Is(name, "spline")) return ZvxMakeSpline(interp, s, ln);
  // A missing list, or one shorter than the track number, reads as 0, so flag lists need not cover
  // every track.
  auto flag = [&](int32_t attr) {
    return doc.GetSafeType(A_SPLINE, s, attr) == DT_LIS && k < doc.GetCount(A_SPLINE, s, attr)
               ? doc.GetInt(A_SPLINE, s, attr, k)
               : 0;
  };
  if (Is(name, "isCorner")) return Num(interp, flag(SPLINE_CORNER), ln);
  if (Is(name, "isSelected")) return Num(interp, flag(SPLINE_CPSEL), ln);
  // The NoCalc names read the same as their plain forms; they differ only when written.
  if (Is(name, "isKeyed") || Is(name, "isKeyedNoCalc")) return Num(interp, roto.IsSplineTrackKey(s, k, f) ? 1 : 0, ln);
  if (Is(name, "uv") || Is(name, "uvNoCalc")) return ScriptPoint(interp, roto.GetSplineTrackPos(s, k, f), aspect, ln);
  if (Is(name, "uvRaw") || Is(name, "uvRawNoCalc"))
    return ScriptPoint(interp, roto.GetSplineTrackPos(s, k, f, true), aspect, ln);
  return nullptr;
}

int32_t ZvxSplineVtxThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  if (!TrackOk(line)) return 0;
  SceneDoc& doc = *Doc();
  RotoAxs roto(doc);
  const int32_t s = Row(), k = Index(1), f = interp->ScriptFrame();
  const double aspect = roto.GetSplineShotAspect(s);
  auto refuse = [&] {
    KdvRuntimeError(interp, line, "No such attribute");
    return 0;
  };
  const bool number = IsNumber(value);
  const int32_t n = number ? RoundInt(value->ToDouble()) : 0;
  if (Is(name, "isCorner") && number) {
    roto.SetSplineCorner(s, k, n != 0);
    return 1;
  }
  if (Is(name, "isSelected") && number) {
    if (doc.GetSafeType(A_SPLINE, s, SPLINE_CPSEL) != DT_LIS) {
      const int32_t zero = 0;
      doc.MakeList(DT_INT, &zero, 4, A_SPLINE, s, SPLINE_CPSEL);
    }
    doc.SetValue(DT_INT, &n, 4, A_SPLINE, s, SPLINE_CPSEL, k);
    return 1;
  }
  // Plain names recompute the track after the change; the NoCalc names skip that, so a script can
  // write many keys and then call ReCalc once.
  const bool calc = !Is(name, "isKeyedNoCalc") && !Is(name, "uvNoCalc") && !Is(name, "uvRawNoCalc");
  if ((Is(name, "isKeyed") || Is(name, "isKeyedNoCalc")) && number) {
    if (n == 0) {
      roto.UnkeySplineTrack(s, k, f);
      if (calc) roto.InterpolateSplineTrack(s, k);
    } else if (IsSplineLocked(doc, s)) {
      ComplainLocked(doc);
    } else {
      // The element there, interpolated or not, becomes a key where it lies.
      roto.SetSplineTrackKey(s, k, f, roto.GetSplineTrackPos(s, k, f, true), calc, true);
    }
    return 1;
  }
  const bool raw = Is(name, "uvRaw") || Is(name, "uvRawNoCalc");
  if (raw || Is(name, "uv") || Is(name, "uvNoCalc")) {
    Point p;
    // The value is checked before the lock, so a value that is not a point raises an error even on
    // a locked spline.
    if (!ShotPoint(value, aspect, p)) return refuse();
    if (IsSplineLocked(doc, s)) {
      ComplainLocked(doc);
      return 1;
    }
    roto.SetSplineTrackKey(s, k, f, p, calc, raw);
    return 1;
  }
  return refuse();
}

KdvRef* ZvxSplineVtxThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  // Both methods return null whether or not they changed anything. Kill on track 0 or 1 does
  // nothing, which protects the origin and handle.
  if (args.Count() == 0 && (Is(name, "ReCalc") || Is(name, "Kill"))) {
    if (!TrackOk(ln)) return nullptr;
    RotoAxs roto(*Doc());
    if (Is(name, "ReCalc"))
      roto.InterpolateSplineTrack(Row(), Index(1));
    else if (Index(1) >= 2)
      roto.DeleteSplineCP(Row(), Index(1));
    return nullptr;
  }
  return ZvxThing::Invoke(name, args, ln);
}
