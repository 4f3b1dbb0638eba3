#include "scene/rowcheck.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "prefs/prefdesc.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

bool IntAt(const SceneDb& d, int32_t t, int32_t r, int32_t a, int32_t& v) {
  if (d.GetSafeType(t, r, a) != DT_INT || d.GetLen(t, r, a) != 4) return false;
  v = d.GetInt(t, r, a);
  return true;
}

// Element count of a list of the given element type and length; -1 when the
// slot holds no such list.
int32_t ListOf(const SceneDb& d, int32_t t, int32_t r, int32_t a, int32_t ty, int32_t len) {
  if (d.GetSafeType(t, r, a) != DT_LIS) return -1;
  const NodeHdr* n = d.GetNode(t, r, a);
  const auto* l = static_cast<const ListHdr*>(n);
  if (!n || l->Elem_Type() != ty || l->Elem_Len() != len) return -1;
  return d.GetCount(t, r, a);
}

// A shot's range ends at its last frame: the frame count (images, two
// fields each for an interlaced shot) bounds it.
void CheckShot(SceneDoc& d, int32_t s, std::vector<std::string>& notes) {
  int32_t images = 0, end = 0, start = 0, il = 0;
  if (!IntAt(d, A_SHOT, s, SHOT_FRAMECNT, images) || images <= 0) return;
  IntAt(d, A_SHOT, s, SHOT_INTLC, il);
  const int64_t frames = static_cast<int64_t>(images) * ((il == 1 || il == 2) ? 2 : 1);
  const int32_t last = static_cast<int32_t>(std::min<int64_t>(frames - 1, INT_MAX));
  Str line;
  if (IntAt(d, A_SHOT, s, SHOT_END, end) && end > last) {
    line.Format("Shot row %d: its range ends at frame %d but it has %lld frames; the range now ends at frame %d.", s,
                end, static_cast<long long>(frames), last);
    notes.emplace_back(line.Text());
    ShotEdit(d, s).SetEnd(last);
    end = last;
  }
  if (IntAt(d, A_SHOT, s, SHOT_START, start) && (start < 0 || start > last)) {
    const int32_t to = std::clamp(start, 0, std::max(std::min(end, last), 0));
    line.Format("Shot row %d: its range starts at frame %d outside its %lld frames; it now starts at frame %d.", s,
                start, static_cast<long long>(frames), to);
    notes.emplace_back(line.Text());
    ShotEdit(d, s).SetStart(to);
  }
}

// Faces name vertices of their mesh and vertices are finite; a texture shot
// the scene lacks becomes none; a normal or texture-coordinate list shorter
// than the vertices is emptied, as a mesh read without them has.
std::string CheckMesh(SceneDoc& d, int32_t m, std::vector<std::string>& notes) {
  const int32_t nv = ListOf(d, A_MESH, m, MESH_VTX, DT_VEC, 24);
  Str why;
  const MeshRow row(d, m);
  for (int32_t i = 0; i < nv; ++i) {
    const Vector v = row.Vertex(i);
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
      why.Format("vertex %d of mesh row %d is not a finite position (%g, %g, %g)", i, m, v.x, v.y, v.z);
      return why.Text();
    }
  }
  const int32_t nf = ListOf(d, A_MESH, m, MESH_FACE, DT_FACE, 16);
  for (int32_t f = 0; f < nf; ++f) {
    const MeshFace face = row.Face(f);
    for (int32_t v : face.v)
      if (v < 0 || v >= std::max(nv, 0)) {
        why.Format("face %d of mesh row %d names vertex %d, but the mesh has %d vertices", f, m, v, std::max(nv, 0));
        return why.Text();
      }
  }
  // A texture shot the scene lacks (-1 is none).
  const int32_t shots = std::max(TableRows(d, A_SHOT), 0);
  int32_t tex = -1;
  if (IntAt(d, A_MESH, m, MESH_TXTR_SHOT, tex) && (tex < -1 || tex >= shots)) {
    Str line;
    line.Format("Mesh row %d: its texture shot %d is not a shot of the scene, which has %d; it now has none.", m, tex,
                shots);
    notes.emplace_back(line.Text());
    MeshEdit(d, m).SetTextureShot(-1);
  }
  const struct {
    int32_t a, ty, len;
    const char* what;
  } lists[] = {{MESH_NORMAL, DT_VEC, 24, "normals"}, {MESH_TEXC, DT_POINT, 16, "texture coordinates"}};
  for (const auto& l : lists) {
    const int32_t n = ListOf(d, A_MESH, m, l.a, l.ty, l.len);
    if (n <= 0 || n >= nv) continue;
    Str line;
    line.Format("Mesh row %d: it has %d %s for %d vertices; they are dropped.", m, n, l.what, nv);
    notes.emplace_back(line.Text());
    MeshEdit(d, m).RemoveListElements(l.a, 0, n);
  }
  return std::string();
}

// What a tracker's list holds, for the repair lines.
const char* TrackerListName(int32_t a) {
  switch (a) {
    case TRACKER_ENA: return "enable keys";
    case TRACKER_KEY: return "position keys";
    case TRACKER_HIST: return "tracked frames";
    case TRACKER_SIZE: return "size keys";
    case TRACKER_XSRCH: return "search keys";
    case TRACKER_WEIGHT: return "weight keys";
    case TRACKER_INDPATH: return "path samples";
    case TRACKER_OFFSET: return "offset keys";
    case TRACKER_HASOFF: return "offset enable keys";
    case TRACKER_HANDANIM: return "hand animation keys";
    case TRACKER_PLNMASKPTS:
    case TRACKER_PLNMASKFLG: return "planar mask points and flags";
    case TRACKER_XHAIR:
    case TRACKER_XHAIR + 1: return "crosshair keys";
    default: break;
  }
  if (a >= TRACKER_PLNTRACK && a < TRACKER_PLNTRACK + 4) return "planar corner track";
  if (a >= TRACKER_ILLUM && a < TRACKER_ILLUM + 3) return "illumination keys";
  return "planar keys";
}

double PrefNumberOr0(int32_t id) {
  const PrefDef* def = FindPrefDef(id);
  const double v = def && def->type == DT_INT ? PrefInt(id) : PrefDouble(id);
  return std::isfinite(v) ? v : 0.0;
}

// The list a new tracker is made with, empty, in slot a.
void NewTrackerList(SceneDoc& d, int32_t t, int32_t a) {
  TrackerEdit e(d, t);
  const auto channel = [](double u, double v) { return GenKey{{u, v, 0}, -1, kBreakKey}; };
  switch (a) {
    case TRACKER_ENA:
    case TRACKER_HASOFF:
    case TRACKER_HANDANIM: e.NewEnableKeys(a, -1); return;
    case TRACKER_KEY: e.NewKeys(TrackerKey{-1, 0, 0}); return;
    case TRACKER_HIST: e.NewHistory(TrackerHist{}); return;
    case TRACKER_INDPATH: e.NewPath(IndividKey{}); return;
    case TRACKER_SIZE: e.NewChannel(a, channel(kTrkSizeU, kTrkSizeV)); return;
    case TRACKER_XSRCH: e.NewChannel(a, channel(kTrkSearchU, kTrkSearchV)); return;
    case TRACKER_WEIGHT: e.NewChannel(a, channel(1, 0)); return;
    case TRACKER_XHAIR: e.NewChannel(a, channel(PrefNumberOr0(PREF_crossHairWid), 0)); return;
    case TRACKER_XHAIR + 1: e.NewChannel(a, channel(0, PrefNumberOr0(PREF_crossHairHei))); return;
    case TRACKER_PLNMASKPTS:
    case TRACKER_PLNMASKFLG: e.NewPlanarMask(Point(0, 0), 0); return;
    default: break;
  }
  if (a >= TRACKER_PLNTRACK && a < TRACKER_PLNTRACK + 4)
    e.NewPlanarTrack(a - TRACKER_PLNTRACK, Vector(0, 0, 0));
  else
    e.NewChannel(a, channel(a >= TRACKER_ILLUM && a < TRACKER_ILLUM + 3 ? 1 : 0, 0));
}

// A tracker's lists are of the kinds the program makes: a list that is
// missing or of another element kind, or a value that is no list, is made
// new and empty, as a new tracker has it (the tracker code would write its
// own kind into it). A table in a list's place refuses the scene.
std::string CheckTracker(SceneDoc& d, int32_t t, std::vector<std::string>& notes) {
  const TrackerRow r(d, t);
  Str line;
  for (int32_t a = 0; a <= TRACKER_HANDANIM; ++a) {
    int32_t type = DT_NUL, len = 0;
    if (!TrackerEdit::ListKind(a, type, len)) continue;
    const int32_t held = r.Type(a);
    if (held == DT_NOD) {
      line.Format("the %s of tracker row %d are a table in attribute %d, where a list belongs", TrackerListName(a), t,
                  a);
      return line.Text();
    }
    if (held == DT_LIS && r.List(a, type, static_cast<size_t>(len))) continue;
    const std::string name = r.Name();
    if (held == DT_NUL)
      line.Format("Tracker row %d (%s): its %s were missing; they are now an empty list.", t, name.c_str(),
                  TrackerListName(a));
    else
      line.Format("Tracker row %d (%s): its %s were %s, which cannot be read; they are dropped.", t, name.c_str(),
                  TrackerListName(a), held == DT_LIS ? "a list of another kind" : "a value that is no list");
    notes.emplace_back(line.Text());
    NewTrackerList(d, t, a);
  }
  return std::string();
}

RUID PhaseRuid(const SceneDb& d, int32_t r) {
  return d.GetSafeType(A_PHASE, r, PHASE_RUID) == DT_LONGID ? d.GetLongId(A_PHASE, r, PHASE_RUID) : 0;
}

int32_t PinCount(const SceneDb& d, int32_t r) {
  return d.GetSafeType(A_PHASE, r, PHASE_INPUTS) == DT_NOD ? d.GetCount(A_PHASE, r, PHASE_INPUTS) : 0;
}

RUID PinRuid(const SceneDb& d, int32_t r, int32_t pin) {
  return d.GetSafeType(A_PHASE, r, PHASE_INPUTS, pin) == DT_LONGID ? d.GetLongId(A_PHASE, r, PHASE_INPUTS, pin) : 0;
}

// Phase inputs that close a cycle (a phase fed by itself, or through others)
// are unconnected, the first one met on a depth-first walk from each row in
// order; the walk keeps its own stack, so a long chain cannot exhaust the
// thread's.
void CheckPhases(SceneDoc& d, std::vector<std::string>& notes) {
  if (d.GetSafeType(A_PHASE) != DT_NOD) return;
  const int32_t rows = d.GetCount(A_PHASE);
  std::vector<RUID> ids(static_cast<size_t>(rows), 0);
  for (int32_t r = 0; r < rows; ++r)
    if (d.GetSafeType(A_PHASE, r) == DT_NOD) ids[static_cast<size_t>(r)] = PhaseRuid(d, r);
  const auto rowOf = [&](RUID id) {
    if (id == 0) return -1;
    for (int32_t r = 0; r < rows; ++r)
      if (ids[static_cast<size_t>(r)] == id) return r;
    return -1;
  };
  // 0 unvisited, 1 on the walk's path, 2 done.
  std::vector<uint8_t> state(static_cast<size_t>(rows), 0);
  struct Step {
    int32_t row, pin;
  };
  std::vector<Step> stack;
  for (int32_t root = 0; root < rows; ++root) {
    if (state[static_cast<size_t>(root)] || ids[static_cast<size_t>(root)] == 0) continue;
    stack.push_back({root, 0});
    state[static_cast<size_t>(root)] = 1;
    while (!stack.empty()) {
      Step& top = stack.back();
      if (top.pin >= PinCount(d, top.row)) {
        state[static_cast<size_t>(top.row)] = 2;
        stack.pop_back();
        continue;
      }
      const int32_t pin = top.pin++;
      const int32_t in = rowOf(PinRuid(d, top.row, pin));
      if (in < 0 || state[static_cast<size_t>(in)] == 2) continue;
      if (state[static_cast<size_t>(in)] == 1) {
        Str line;
        if (in == top.row)
          line.Format("Phase row %d: input %d is fed by the phase itself; left unconnected.", top.row, pin);
        else
          line.Format("Phase row %d: input %d, from phase row %d, closes a cycle; left unconnected.", top.row, pin, in);
        notes.emplace_back(line.Text());
        d.SetLongId(0, A_PHASE, top.row, PHASE_INPUTS, pin);
        d.SetInt(0, A_PHASE, top.row, PHASE_SOLVED);
        continue;
      }
      state[static_cast<size_t>(in)] = 1;
      stack.push_back({in, 0});
    }
  }
}

}  // namespace

std::string CheckSceneRows(SceneDoc& d, std::vector<std::string>& notes) {
  for (int32_t m = 0; m < TableRows(d, A_MESH); ++m)
    if (RowExists(d, A_MESH, m)) {
      std::string why = CheckMesh(d, m, notes);
      if (!why.empty()) return why;
    }
  for (int32_t s = 0; s < TableRows(d, A_SHOT); ++s)
    if (RowExists(d, A_SHOT, s)) CheckShot(d, s, notes);
  for (int32_t t = 0; t < TableRows(d, A_TRACKER); ++t)
    if (TrackerRow(d, t).Valid()) {
      std::string why = CheckTracker(d, t, notes);
      if (!why.empty()) return why;
    }
  CheckPhases(d, notes);
  return std::string();
}
