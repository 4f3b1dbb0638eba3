/*
 * Finds the scene item under a client point and words the tooltip and the selection line that name
 * it. CamPick tries one kind of item after another and returns the first hit as a new Thing, so
 * the order of its blocks decides what wins where items overlap. Trackers are tested by the camtrk
 * functions and extra points here, while the other overlays are asked through the installed
 * CamPickHooks table. CamHoverText checks the note first, then runs CamPick, and turns to splines
 * and blip trails only when that finds nothing. DescribeSelection works from the current item and
 * the selection instead of a point.
 */
#include "viewmodel/camera/campick.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdesc.h"
#include "viewmodel/base/pick.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

CamPickHooks g_defaultHooks;
// Never null: SetCamPickHooks puts the default table back when it is given null. The table is not
// owned, so an installed one must stay alive until it is replaced.
CamPickHooks* g_hooks = &g_defaultHooks;

bool ObjExists(const SceneDoc& doc, int32_t o) {
  return RowExists(doc, A_OBJECT, o);
}

std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...) {
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

std::string NameOf(const Thing& t) {
  Str s;
  t.GetName(s);
  return s.Text();
}

// The root of the object's parent chain (a camera is its own parent).
int32_t RootObject(const SceneDoc& doc, int32_t o) {
  // The step limit ends the walk if the parents form a loop. An o that names no object comes back
  // unchanged.
  for (int32_t steps = 0; steps < 64 && ObjExists(doc, o); ++steps) {
    const int32_t p = ObjectRow(doc, o).Int(OBJ_PARENT, o);
    if (p == o || !ObjExists(doc, p)) return o;
    o = p;
  }
  return o;
}

}  // namespace

CamPickHooks* SetCamPickHooks(CamPickHooks* hooks) {
  // The default table is reported as null, so a caller can hand the returned value back later and
  // restore exactly what was there before.
  CamPickHooks* prev = g_hooks == &g_defaultHooks ? nullptr : g_hooks;
  g_hooks = hooks ? hooks : &g_defaultHooks;
  return prev;
}

CamPickHooks& CurrentCamPickHooks() { return *g_hooks; }

int32_t CamPickExtraPoint(SceneDoc& doc, Map3DCamView& mapper, int32_t highDpi, int32_t x, int32_t y) {
  const int32_t n = TableRows(doc, A_EXTRA);
  // Half size of the cross: 4 pixels, or 8 at high DPI. For a projection at (100, 100) and r = 4
  // the tested diagonals run from (96, 96) to (105, 105) and from (104, 96) to (95, 105).
  const int32_t r = 4 << (highDpi ? 1 : 0);
  for (int32_t e = 0; e < n; ++e) {
    if (RowRead(doc, A_EXTRA, e).Int(EXTRA_SHOW, 1) == 0) continue;
    if (doc.GetSafeType(A_EXTRA, e, EXTRA_POS) != DT_VEC) continue;
    Vector p;
    doc.GetValue(DT_VEC, &p, sizeof p, A_EXTRA, e, EXTRA_POS);
    Pixel px;
    if (!mapper.Project(p, px)) continue;
    const PickPoint c{x, y};
    if (PickNearSegment({px.x - r, px.y - r}, {px.x + r + 1, px.y + r + 1}, c) ||
        PickNearSegment({px.x + r, px.y - r}, {px.x - r - 1, px.y + r + 1}, c))
      return e;
  }
  return -1;
}

Thing* CamPick(SceneDoc& doc, const CamPickView& view, Map3DCamView& mapper, int32_t f, int32_t x, int32_t y) {
  const int32_t obj = view.trk.obj;
  CamPickHooks& h = CurrentCamPickHooks();
  // The view's own trackers, the shown selection first.
  const int32_t own = CamPickTracker(doc, view.trk, view.shownSel, f, mapper, x, y);
  // The caller gets the whole tracker even when only its seed was hit; a SeedThing is made for
  // other objects' trackers alone.
  if (own >= 0) return new TrackerThing(doc, own);
  // The other objects' trackers, their seeds included.
  if (!(view.trk.viewFlags & CAMVU_ONLY_THIS_OBJECT) && !(view.trk.taffyFlags & CAMVU_ONLY_SELECTED)) {
    TrkAxs& axs = Trk(doc);
    const int32_t n = axs.TNTracker();
    for (int32_t t = 0; t < n; ++t) {
      if (axs.GetTrkObj(t) == obj) continue;
      const uint32_t bits = CamHitTracker(doc, view.trk, t, f, mapper, x, y);
      // Body and solved point outrank the seed: when the point touches both, the tracker is
      // returned, and the seed item only when the seed alone was hit.
      if (bits & (CAMTRK_BODY | CAMTRK_SOLVED)) return new TrackerThing(doc, t);
      if (bits & CAMTRK_SEED) return new SeedThing(doc, t);
    }
  }
  if (doc.currentPanel == CAMPICK_LENS_PANEL) {
    const int32_t code = h.PickCheckLine(doc, obj, mapper, view.highDpi, x, y);
    if (code >= 0)
      if (Thing* c = ChecklineThing::Make(doc, obj, code >> 2, (code & 3) - 1)) return c;
  }
  for (int32_t l = 0; l < TableRows(doc, A_LITE); ++l) {
    const int32_t hit = h.PickLight(doc, l, mapper, view.highDpi, x, y);
    if (hit < 0) continue;
    // The hook's 0xFFFF becomes -1, while a ray index passes through as it is. If Make returns
    // null the loop goes on to the next light.
    if (Thing* t = LightThing::Make(doc, l, hit == 0xFFFF ? -1 : hit)) return t;
  }
  const int32_t e = CamPickExtraPoint(doc, mapper, view.highDpi, x, y);
  if (e >= 0) return new ExtraThing(doc, e);
  if (view.trk.viewFlags & CAMVU_SHOW_MESHES) {
    for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o)
      if (ObjExists(doc, o) && ObjectRow(doc, o).Int(OBJ_SHOW, 0) != 0 &&
          h.PickObjectMarker(doc, o, mapper, f, x, y))
        return new ObjThing(doc, o);
    const int32_t m = h.HitTestMeshes(doc, mapper, f, x, y);
    if (m >= 0) return new MeshThing(doc, m);
  }
  // Curves are looked up by the root of the parent chain, so viewing a child object still asks for
  // the curves of its root.
  const int32_t root = RootObject(doc, obj);
  if (Thing* c = h.PickCurve(doc, root, mapper, view.highDpi, f, x, y)) return c;
  return h.PickFlex(doc, mapper, view.highDpi, f, x, y);
}

// ---------------------------------------------------------------- hover texts

std::string CamNoteTip(SceneDoc& doc, int32_t note, int32_t viewShot) {
  int64_t id = 0;
  if (doc.GetSafeType(A_NOTE, note, NOTE_SHOT) == DT_LONGID)
    doc.GetValue(DT_LONGID, &id, sizeof id, A_NOTE, note, NOTE_SHOT);
  // An id of 0, or one that matches no shot row, leaves shot at -1 and keeps the text for all
  // cameras.
  const int32_t shot = id != 0 ? FindRowByRuid(doc, static_cast<RUID>(id), A_SHOT, SHOT_RUID) : -1;
  std::string camera = "all cameras";
  int32_t offsetShot = viewShot >= 0 ? viewShot : doc.activeShot;
  if (shot >= 0) {
    const int32_t cam = ShotCameraObject(doc, shot);
    Str name;
    if (cam >= 0) GetObjName(doc, cam, name);
    camera = name.Text();
    offsetShot = shot;
  }
  // The offset turns the stored frames into displayed numbers. With NOTE_BEGIN 5, NOTE_END 20 and
  // a first frame number of 101 the tip reads frames 106 to 121. Without a usable shot the offset
  // is 0.
  const int32_t offset = offsetShot >= 0 && offsetShot < TableRows(doc, A_SHOT)
                             ? ShotFirstFrameNumber(DocShotCacheTable(doc), offsetShot)
                             : 0;
  const std::string label = Printf("Note%d", RowRead(doc, A_NOTE, note).Int(NOTE_NUMBER, 0));
  return Printf("%s, frames %d to %d, %s", label.c_str(), RowRead(doc, A_NOTE, note).Int(NOTE_BEGIN, 0) + offset,
                RowRead(doc, A_NOTE, note).Int(NOTE_END, 0) + offset, camera.c_str());
}

std::string CamPlanarPartTip(const std::string& name, int32_t code, int32_t index, int32_t spline) {
  static const char* const kCorners[4] = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
  const char* corner = index >= 0 && index < 4 ? kCorners[index] : "";
  const char* n = name.c_str();
  switch (code) {
    case PLN_PART_SEARCH: return Printf("%s Search Area", n);
    case PLN_PART_SEARCH_CORNER: return Printf("%s Search %s", n, corner);
    case PLN_PART_CORNER: return Printf("%s %s", n, corner);
    case PLN_PART_CENTRE: return Printf("%s Center Point", n);
    case PLN_PART_SPLINE: return Printf("%s Spline %d", n, spline + 1);
    case PLN_PART_SPLINE_CP: return Printf("%s Spline %d CP #%d", n, spline + 1, index + 1);
    case PLN_PART_APEX: return Printf("%s 3D Orientation Apex", n);
    case PLN_PART_ROTATE: return Printf("%s Rotation handle", n);
    case PLN_PART_SEARCH_ROTATE: return Printf("%s Search Rotation handle", n);
    default: return name;
  }
}

std::string CamSplineTip(SceneDoc& doc, int32_t spline, int32_t part) {
  Str name;
  if (doc.GetSafeType(A_SPLINE, spline, SPLINE_NAME) == DT_STR) doc.GetString(name, A_SPLINE, spline, SPLINE_NAME);
  const char* n = name.Text();
  // Part 2 is the first control point, so part - 1 counts from one: part 4 reads Point 3. A
  // negative part, the outline, gives the bare name.
  std::string out = part == 0   ? Printf("%s Origin", n)
                    : part == 1 ? Printf("%s Scale/Rotate", n)
                    : part >= 2 ? Printf("%s Point %d", n, part - 1)
                                : Printf("%s", n);
  const int32_t o = RowRead(doc, A_SPLINE, spline).Int(SPLINE_OBJ, -1);
  if (o < 0) {
    out += " (Garbage)";
  } else {
    Str on;
    if (ObjExists(doc, o)) GetObjName(doc, o, on);
    out += " (";
    out += on.Text();
    out += ")";
  }
  if (part == 0) out += ". Click to deselect all control points.";
  return out;
}

bool CamHoverText(SceneDoc& doc, const CamHoverInputs& in, Map3DCamView& mapper, std::string& out, int32_t& topic) {
  out.clear();
  topic = CAMTIP_TOPIC;
  if (in.note >= 0) {
    out = CamNoteTip(doc, in.note, in.view.trk.shot);
    return true;
  }
  CamPickHooks& h = CurrentCamPickHooks();
  if (Thing* item = CamPick(doc, in.view, mapper, in.frame, in.x, in.y)) {
    // Everything needed is copied out before the delete, since CamPick hands over ownership.
    const std::string name = NameOf(*item);
    const ThingKind kind = item->Kind();
    const int32_t t = item->Index();
    delete item;
    if (kind != TK_TRACKER) {
      out = name;
      // An item that was hit but has no name ends the search here with no tip; splines and trails
      // under the point are not tried.
      return !out.empty();
    }
    TrkAxs& axs = Trk(doc);
    topic = TrackerRow(doc, t).Blip() >= 0 ? CAMTIP_TOPIC_AUTO : CAMTIP_TOPIC_SUPERVISED;
    // While tracking one tracker from the panel its tip would hide the work.
    if (in.trackerPanelOpen && PrefInt(PREF_noTTipTracking) != 0 && axs.NSelected() == 1 && axs.NthSelected(0) == t &&
        TrackerRow(doc, t).Selected() && !TrackerRow(doc, t).Locked())
      return false;
    if (axs.GetTrkType(t) != TRK_TYPE_PLANAR) {
      Str d;
      DescribeTrk(axs, t, in.frame, d);
      out = d.Text();
    } else {
      int32_t index = -1, spline = -1;
      const int32_t code = h.PickPlanarPart(doc, in.view.trk, t, mapper, in.frame, in.x, in.y, index, spline);
      out = CamPlanarPartTip(name, code, index, spline);
    }
    return !out.empty();
  }
  const int32_t obj = in.view.trk.obj;
  if (obj == doc.activeObject && doc.currentPanel == CAMPICK_ROTO_PANEL && (in.view.trk.viewFlags & CAMVU_SHOW_SPLINES)) {
    int32_t part = -1;
    const int32_t s = h.PickSpline(doc, in.view.trk.shot, mapper, in.view.highDpi, in.frame, in.x, in.y, part);
    if (s >= 0) {
      out = CamSplineTip(doc, s, part);
      return true;
    }
  }
  if (UiState(doc).peel_mode) {
    const int32_t len = h.BlipTrailAt(doc, in.view.trk.shot, in.frame, mapper, in.view.highDpi, in.x, in.y);
    if (len >= 0) {
      out = Printf("Trail of %d frames", len);
      return true;
    }
  }
  return false;
}

void DescribeSelection(SceneDoc& doc, Str& out) {
  out.Clear();
  if (Thing* cur = CurrentThing(doc)) {
    cur->GetName(out);
    delete cur;
    return;
  }
  TrkAxs& axs = Trk(doc);
  // Brings the selection cache up to date before NSelected and NthSelected read from it.
  axs.RebuildSelCache();
  const int32_t t = axs.NSelected();
  if (t == 2) {
    const int32_t a = axs.NthSelected(0), b = axs.NthSelected(1);
    // A solved tracker uses its solved point alone: if that lookup fails, its seed is not tried
    // and the pair is shown as a count.
    auto position = [&](int32_t k, Vector& p) {
      if (TrackerRow(doc, k).SolvedState() != 0) return axs.GetTrkSolvedWorld(k, doc.currentFrame, p);
      if (TrackerRow(doc, k).IsSeed()) return axs.GetTrkSeedWorld(k, doc.currentFrame, p) != 0;
      return false;
    };
    Vector pa, pb;
    if (position(a, pa) && position(b, pb)) {
      Str na, nb;
      TrackerThing(doc, a).GetName(na);
      TrackerThing(doc, b).GetName(nb);
      out.AppendStr(na);
      out.Append("/");
      out.AppendStr(nb);
      out.Append(" = ");
      const double dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
      out.AppendDouble(std::sqrt(dx * dx + dy * dy + dz * dz));
    } else {
      out.Append("(");
      out.AppendInt(2);
      out.Append(" trackers)");
    }
    return;
  }
  // Selected meshes outrank the tracker count here, but a selection of exactly two trackers has
  // already returned above.
  const int32_t m = doc.GetSafeType(A_SCENE, SCENE_SELMESH) == DT_LIS ? doc.GetCount(A_SCENE, SCENE_SELMESH) : 0;
  if (m > 0) {
    out.Append("(");
    out.AppendInt(m);
    out.Append(" meshes)");
  } else if (t > 0) {
    out.Append("(");
    out.AppendInt(t);
    out.Append(" trackers)");
  } else {
    out.Append("(none)");
  }
}
