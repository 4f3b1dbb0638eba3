// The hierarchy view's row list, row operations and row layout.
#include "viewmodel/graph/hiertree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

#include "commands/ctlcmd.h"
#include "mesh/meshaxs.h"
#include "roto/rotoaxs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"
#include "viewmodel/base/thingrows.h"
#include "viewmodel/base/trkcmds.h"

using namespace thingrows;
using zv::IsMeshSelected;
using zv::SelectMesh;

namespace {

// Plans, builds and paints the list of rows from the document. Plan walks the cameras and then the
// objects they don't reach, noting in a Forest what goes under what; Rebuild turns that into one
// flat run of rows below a root without an item, with depth carrying the nesting. Layout rebuilds,
// then reads text, colours and states off the rows in view. Expansion is kept in scratch values of
// the document, so it outlasts the rows, which the next Rebuild frees. CountPlannedObject repeats
// the row arithmetic of AddPlannedObject without making rows, so the two must change together.
bool IsObject(const SceneDoc& doc, int32_t o) { return RowExists(doc, A_OBJECT, o); }
bool IsCamera(const SceneDoc& doc, int32_t o) {
  return IsObject(doc, o) && ObjectRow(doc, o).Parent() == o;
}
bool IsGeoH(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).SolveMode() == SOLVE_GEOHTRACK; }
// The GeoH parent's id, a separate link from the Parent() that IsCamera reads; PlaceChildren looks
// at both.
RUID ParentRuid(const SceneDoc& doc, int32_t o) {
  return ObjectRow(doc, o).LongId(OBJ_PARENTRUID);
}

// The RUIDs of a list attribute of an object.
std::vector<RUID> RuidList(const SceneDoc& doc, int32_t o, int32_t attr) {
  std::vector<RUID> out;
  const ObjectRow r(doc, o);
  const int32_t n = r.ListCount(attr);
  for (int32_t i = 0; i < n; ++i) out.push_back(r.ListElem<int64_t>(attr, DT_LONGID, i, 0));
  return out;
}

// The object whose OBJ_RUID is id, -1 when none (0 names none).
int32_t ObjectByRuid(const SceneDoc& doc, RUID id) {
  return id == 0 ? -1 : FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID);
}

int32_t ShotOf(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Shot(); }

std::vector<int32_t> ShotSplines(const SceneDoc& doc, int32_t shot) {
  std::vector<int32_t> out;
  if (!RowExists(doc, A_SHOT, shot)) return out;
  const int32_t n = ShotRow(doc, shot).ListCount(SHOT_SPLINES);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = ListInt(doc, A_SHOT, shot, SHOT_SPLINES, i, -1);
    // Entries whose spline is gone and repeated ones are dropped. The list order is kept, because
    // the view shows it.
    if (RowExists(doc, A_SPLINE, s) && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

// Sorts handles by name and index; the handles are owned by the caller.
void SortByName(std::vector<Thing*>& list) {
  // Equal names are settled by kind and index in CompareThingNames, so rows don't swap places from
  // one rebuild to the next.
  std::sort(list.begin(), list.end(), [](const Thing* a, const Thing* b) { return CompareThingNames(a, b) < 0; });
}

// Scratch node of a row's item: (table, row, attribute).
struct NodeAddr {
  // attr -1 addresses the row itself and not one of its attributes; id picks the scratch slot.
  int32_t table = -1, row = -1, attr = -1, id = HIER_COLLAPSED_ID;
};
// Finds where an item's collapsed state is kept; false means the kind has no such place. Lights
// and flexes have index functions of their own.
bool ExpansionNode(const Thing& item, NodeAddr& a) {
  switch (static_cast<int32_t>(item.Kind())) {
    case TK_TRACKER: a.table = A_TRACKER, a.row = item.Index(); break;
    case TK_EXTRA: a.table = A_EXTRA, a.row = item.Index(); break;
    case TK_MESH: a.table = A_MESH, a.row = item.Index(); break;
    case TK_CAMERA:
    case TK_MOVOBJ: a.table = A_OBJECT, a.row = item.Index(); break;
    case TK_LIGHT: a.table = A_LITE, a.row = item.LightIndex(); break;
    case TK_FLEX: a.table = A_FLEX, a.row = item.FlexIndex(); break;
    case TK_SPLINE: a.table = A_SPLINE, a.row = item.Index(); break;
    // Both groups share the object's row, so something has to tell them from the object and from
    // each other: the tracker group adds the OBJ_TRACKERS attribute, the spline group a scratch id
    // of its own.
    case TK_TRACKERS_GROUP: a.table = A_OBJECT, a.row = item.Index(), a.attr = OBJ_TRACKERS; break;
    case TK_SPLINES_GROUP: a.table = A_OBJECT, a.row = item.Index(), a.id = HIER_SPLINES_COLLAPSED_ID; break;
    default: return false;
  }
  return a.row >= 0;
}

bool Collapsed(const SceneDoc& doc, const Thing& item) {
  NodeAddr a;
  // An item without a place for the state counts as expanded.
  if (!ExpansionNode(item, a) || !RowExists(doc, a.table, a.row)) return false;
  // If the attribute holds no list, the group counts as expanded. SetExpanded makes the same test
  // before it writes.
  if (a.attr >= 0 && doc.GetSafeType(a.table, a.row, a.attr) != DT_LIS) return false;
  return doc.GetScratchValue(a.id, a.table, a.row, a.attr) != 0;
}

bool Locked(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr) { return TableRow(doc, table, row).Int(attr, 0) != 0; }

// Whether any (all) of the rows has the int attribute non-zero; an empty
// list has none (all).
bool AnySet(const SceneDoc& doc, int32_t table, const std::vector<int32_t>& rows, int32_t attr, int32_t dflt) {
  // dflt stands in for a missing attribute: with TRACKER_SHOWN and 1, a tracker without it counts
  // as shown.
  for (int32_t r : rows)
    if (TableRow(doc, table, r).Int(attr, dflt) != 0) return true;
  return false;
}
bool AllSet(const SceneDoc& doc, int32_t table, const std::vector<int32_t>& rows, int32_t attr) {
  for (int32_t r : rows)
    if (TableRow(doc, table, r).Int(attr, 0) == 0) return false;
  return true;
}

void SetFlag(SceneDoc& doc, int32_t table, int32_t row, int32_t attr, bool on) {
  // A row that no longer exists is passed over.
  if (RowExists(doc, table, row)) doc.SetInt(on ? 1 : 0, table, row, attr);
}

// The object and its GeoH descendants through OBJ_CHILDREN, each once.
std::vector<int32_t> WithDescendants(const SceneDoc& doc, int32_t o) {
  std::vector<int32_t> out;
  // seen makes the walk end on loops, and keeps an object named by two parents from being listed
  // twice.
  std::vector<char> seen(static_cast<size_t>(std::max(TableRows(doc, A_OBJECT), 0)), 0);
  std::vector<int32_t> todo = {o};
  while (!todo.empty()) {
    const int32_t k = todo.back();
    todo.pop_back();
    if (!IsObject(doc, k) || seen[static_cast<size_t>(k)]) continue;
    seen[static_cast<size_t>(k)] = 1;
    out.push_back(k);
    // An id without an object comes back as -1 and is dropped by the IsObject test above.
    for (RUID id : RuidList(doc, k, OBJ_CHILDREN)) todo.push_back(ObjectByRuid(doc, id));
  }
  return out;
}

int32_t MeshRows(const SceneDoc& doc) { return TableRows(doc, A_MESH); }

}  // namespace

// ---------------------------------------------------------------- group items

std::vector<int32_t> HierTrackersThing::Trackers() const {
  std::vector<int32_t> out;
  if (!IsObject(*doc_, word_)) return out;
  const int32_t n = ObjectRow(*doc_, word_).ListCount(OBJ_TRACKERS);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = ListInt(*doc_, A_OBJECT, word_, OBJ_TRACKERS, i, -1);
    if (RowExists(*doc_, A_TRACKER, t) && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

// One shown tracker among ten hidden ones makes the group count as shown, so a press on its column
// hides the lot.
bool HierTrackersThing::IsHidden() const { return !AnySet(*doc_, A_TRACKER, Trackers(), TRACKER_SHOWN, 1); }
void HierTrackersThing::SetHidden(bool hidden) {
  for (int32_t t : Trackers()) TrackerThing(*doc_, t).SetHidden(hidden);
}
bool HierTrackersThing::IsExportable() const {
  // One exportable tracker is enough, so a press on a mixed group turns export off for the whole
  // group.
  return AnySet(*doc_, A_TRACKER, Trackers(), TRACKER_EXPORTABLE, 1);
}
void HierTrackersThing::SetExportable(bool on) {
  for (int32_t t : Trackers()) TrackerThing(*doc_, t).SetExportable(on);
}

std::vector<int32_t> HierSplinesThing::Splines() const {
  // These are the splines of the object's shot, not a list held by the object.
  return IsObject(*doc_, word_) ? ShotSplines(*doc_, ShotOf(*doc_, word_)) : std::vector<int32_t>();
}
bool HierSplinesThing::IsHidden() const { return !AnySet(*doc_, A_SPLINE, Splines(), SPLINE_SHOW, 1); }
void HierSplinesThing::SetHidden(bool hidden) {
  for (int32_t s : Splines()) SplineThing(*doc_, s).SetHidden(hidden);
}

int CompareThingNames(const Thing* a, const Thing* b) {
  Str na, nb;
  a->GetName(na);
  b->GetName(nb);
  // Case is ignored at first and then breaks ties, so "Cam" and "cam" are neighbours with "Cam"
  // ahead. Kind and index decide between identical names.
  const int c = strcasecmp(na.Text(), nb.Text());
  if (c != 0) return c;
  const int d = std::strcmp(na.Text(), nb.Text());
  if (d != 0) return d;
  if (a->Kind() != b->Kind()) return a->Kind() < b->Kind() ? -1 : 1;
  return a->Index() < b->Index() ? -1 : a->Index() > b->Index() ? 1 : 0;
}

const char* HierSolveModeName(int32_t mode) {
  static const char* const kNames[] = {"Auto",      "Refine",     "Tripod",   "Ref.Tripod", "Seed Points", "Seed Path",
                                       "Indirectly", "Disabled", "Stereo", "Mocap",      "GeoH"};
  // The table covers 0 to 10. For other modes RowText gets the null and adds no suffix.
  return mode >= 0 && mode <= 10 ? kNames[mode] : nullptr;
}

// ---------------------------------------------------------------- rows

HierRow::~HierRow() {
  // A row owns its children and its item, so deleting the root frees the whole list.
  for (int32_t i = 0; i < children.Count(); ++i) delete children[i];
  children.Clear();
  delete item;
}

// Compares with SameAs and not by address, so a clone from before a Rebuild finds the matching new
// row. The pointer is good until the next Rebuild.
HierRow* HierRow::Find(const Thing* thing) {
  if (!thing) return nullptr;
  if (item && item->SameAs(*thing)) return this;
  for (int32_t i = 0; i < children.Count(); ++i)
    if (HierRow* r = children[i]->Find(thing)) return r;
  return nullptr;
}

int32_t HierRow::Columns() const {
  if (!item) return 0;
  int32_t c = 0;
  // childCount is filled in for collapsed rows too, so they keep the expander that opens them.
  if (childCount != 0) c |= HR_EXPAND;
  const int32_t k = item->Kind();
  if (k != TK_TRACKERS_GROUP && k != TK_SPLINES_GROUP) c |= HR_NAME;
  if (item->Can(TA_HIDE)) c |= HR_VISIBLE;
  if (item->Can(TA_COLOR)) c |= HR_COLOR;
  if (item->Can(TA_EXPORT)) c |= HR_EXPORT;
  switch (k) {
    case TK_TRACKER: case TK_EXTRA: case TK_MESH: case TK_FLEX: case TK_SPLINE:
    case TK_TRACKERS_GROUP: case TK_SPLINES_GROUP:
      c |= HR_LOCK;
      break;
    case TK_CAMERA: case TK_MOVOBJ:
      // Without GeoH solving, a camera or moving object has no lock to show, and IsLocked answers
      // false for it.
      if (IsGeoH(*doc, item->Index())) c |= HR_LOCK;
      break;
    default:
      break;
  }
  return c;
}

bool HierRow::IsExpanded() const { return !item || !Collapsed(*doc, *item); }

void HierRow::SetExpanded(bool expanded) {
  NodeAddr a;
  if (!item || !ExpansionNode(*item, a) || !RowExists(*doc, a.table, a.row)) return;
  if (a.attr >= 0 && doc->GetSafeType(a.table, a.row, a.attr) != DT_LIS) return;
  // The rows already listed stay as they are; the change shows after the next Rebuild.
  doc->SetScratchValue(a.id, expanded ? 0 : 1, a.table, a.row, a.attr);
}

bool HierRow::IsSelected() const {
  if (!item) return false;
  SceneDoc& d = *doc;
  switch (static_cast<int32_t>(item->Kind())) {
    case TK_TRACKER: return TrackerRow(d, item->Index()).Selected();
    case TK_MESH: return IsMeshSelected(d, item->Index());
    case TK_SPLINE: return RotoAxs(d).GetSelectedSpline() == item->Index();
    case TK_TRACKERS_GROUP: {
      // The group of an inactive object isn't selected, whatever the flags of its trackers. For a
      // group item, Index() is the object's number.
      if (SceneRow(d).Int(SCENE_ACTOBJ, d.activeObject) != item->Index()) return false;
      for (int32_t t : static_cast<const HierTrackersThing*>(item)->Trackers())
        if (!TrackerRow(d, t).Selected()) return false;
      return true;
    }
    case TK_SPLINES_GROUP: return false;
    default: {
      // The remaining kinds are selected by being the current thing, so no two of them are
      // selected together.
      std::unique_ptr<Thing> cur(CurrentThing(d));
      return cur && cur->SameAs(*item);
    }
  }
}

void HierRow::SetSelected(bool on) {
  if (!item) return;
  SceneDoc& d = *doc;
  switch (static_cast<int32_t>(item->Kind())) {
    case TK_TRACKER: Trk(d).SetTrkSelected(item->Index(), on); break;
    case TK_MESH: SelectMesh(d, item->Index(), on); break;
    // The document has one selected spline, so deselecting sets it to -1.
    case TK_SPLINE: RotoAxs(d).SetSelectedSpline(on ? item->Index() : -1); break;
    case TK_TRACKERS_GROUP:
      for (int32_t t : static_cast<const HierTrackersThing*>(item)->Trackers()) Trk(d).SetTrkSelected(t, on);
      break;
    case TK_SPLINES_GROUP: break;
    default:
      // Turning off doesn't look at item: it clears the selection as a whole.
      if (on)
        SetCurrentThing(d, item);
      else
        Trk(d).ClearTrkSelection();
      break;
  }
}

bool HierRow::IsLocked() const {
  if (!item) return false;
  const SceneDoc& d = *doc;
  const int32_t i = item->Index();
  switch (static_cast<int32_t>(item->Kind())) {
    // For a tracker, TRACKER_DONE serves as the lock.
    case TK_TRACKER: return Locked(d, A_TRACKER, i, TRACKER_DONE);
    case TK_EXTRA: return Locked(d, A_EXTRA, i, EXTRA_LOCK);
    case TK_MESH: return Locked(d, A_MESH, i, MESH_LOCK);
    case TK_CAMERA:
    case TK_MOVOBJ: return IsGeoH(d, i) && Locked(d, A_OBJECT, i, OBJ_GEOHLOCK);
    case TK_FLEX: return Locked(d, A_FLEX, item->FlexIndex(), FLEX_LOCK);
    case TK_SPLINE: return Locked(d, A_SPLINE, i, SPLINE_LOCK);
    case TK_TRACKERS_GROUP:
      // A group is locked when its members all are, so a press on a partly locked group locks the
      // rest, and the next press unlocks them together.
      return AllSet(d, A_TRACKER, static_cast<const HierTrackersThing*>(item)->Trackers(), TRACKER_DONE);
    case TK_SPLINES_GROUP:
      return AllSet(d, A_SPLINE, static_cast<const HierSplinesThing*>(item)->Splines(), SPLINE_LOCK);
    default: return false;
  }
}

void HierRow::SetLocked(bool locked, bool recursive) {
  if (!item) return;
  SceneDoc& d = *doc;
  const int32_t i = item->Index();
  switch (static_cast<int32_t>(item->Kind())) {
    case TK_TRACKER:
      // Trackers go through SetTrkLocked, here and in the group below, and not through the plain
      // attribute write the other kinds use.
      if (RowExists(d, A_TRACKER, i)) SetTrkLocked(Trk(d), i, locked);
      break;
    case TK_EXTRA: SetFlag(d, A_EXTRA, i, EXTRA_LOCK, locked); break;
    case TK_MESH: SetFlag(d, A_MESH, i, MESH_LOCK, locked); break;
    case TK_FLEX: SetFlag(d, A_FLEX, item->FlexIndex(), FLEX_LOCK, locked); break;
    case TK_SPLINE: SetFlag(d, A_SPLINE, i, SPLINE_LOCK, locked); break;
    case TK_MOVOBJ:
      // Press sets recursive for Control or a collapsed row. The flag then goes to the object and
      // its descendants alike.
      if (recursive) {
        for (int32_t o : WithDescendants(d, i)) SetFlag(d, A_OBJECT, o, OBJ_GEOHLOCK, locked);
      } else {
        SetFlag(d, A_OBJECT, i, OBJ_GEOHLOCK, locked);
      }
      break;
    case TK_TRACKERS_GROUP:
      for (int32_t t : static_cast<const HierTrackersThing*>(item)->Trackers()) SetTrkLocked(Trk(d), t, locked);
      break;
    case TK_SPLINES_GROUP:
      for (int32_t s : static_cast<const HierSplinesThing*>(item)->Splines()) SetFlag(d, A_SPLINE, s, SPLINE_LOCK, locked);
      break;
    default: break;
  }
}

void HierRow::SetVisible(bool visible, bool recursive) {
  if (!item) return;
  // The subtree is written straight to OBJ_SHOW. For other kinds recursive makes no difference,
  // and a group's SetHidden reaches its members anyway.
  if (recursive && item->Kind() == TK_MOVOBJ) {
    for (int32_t o : WithDescendants(*doc, item->Index())) SetFlag(*doc, A_OBJECT, o, OBJ_SHOW, visible);
    return;
  }
  item->SetHidden(!visible);
}

void HierIconCell(HierIcon icon, int32_t& column, int32_t& row) {
  // Cells are {column, row}, indexed by the icon's value: 2 gives column 6, row 0. A value out of
  // range falls back to the first cell.
  static const int32_t kCells[][2] = {{0, 0}, {1, 0}, {6, 0}, {7, 0}, {0, 1}, {1, 1}};
  const int32_t i = icon < 0 || icon > HI_UNLOCKED ? 0 : icon;
  column = kCells[i][0];
  row = kCells[i][1];
}

// ---------------------------------------------------------------- the list

// Who is listed where, planned once per rebuild or count, independent of the
// expansion state: every object, mesh, tracker and spline appears once.
// Objects unreachable from a camera (dangling parents, cycles) are placed at
// the top level after the cameras.
struct HierView::Forest {
  std::vector<int32_t> roots;                  // cameras, then unreachable objects
  // This and the next four are indexed by object number and sized to the object table by Plan, so
  // a deleted object just has empty lists.
  std::vector<std::vector<int32_t>> children;  // sorted child objects
  std::vector<std::vector<int32_t>> meshes;    // sorted meshes
  std::vector<std::vector<int32_t>> flexes;    // sorted flexes
  std::vector<std::vector<int32_t>> trackers;  // in list order (sorted when shown)
  std::vector<std::vector<int32_t>> splines;   // a camera's shot's splines, list order
  std::vector<int32_t> freeMeshes, freeFlexes;  // sorted
};

namespace {

void SortObjects(SceneDoc& d, std::vector<int32_t>& list) {
  // own keeps the handles alive while SortByName reorders the bare pointers.
  std::vector<std::unique_ptr<Thing>> own;
  std::vector<Thing*> things;
  for (int32_t o : list) own.emplace_back(new ObjThing(d, o)), things.push_back(own.back().get());
  SortByName(things);
  for (size_t i = 0; i < list.size(); ++i) list[i] = things[i]->Index();
}

// Sorts the rows by the names of the handles make gives them.
template <class Make>
void SortHandles(std::vector<int32_t>& list, Make make) {
  std::vector<std::unique_ptr<Thing>> own;
  std::vector<Thing*> things;
  for (int32_t i : list) own.emplace_back(make(i)), things.push_back(own.back().get());
  SortByName(things);
  std::vector<int32_t> out;
  // own[i] was made from list[i], so matching addresses leads each sorted handle back to its
  // number without relying on what Index() returns for the kind.
  for (Thing* t : things)
    for (size_t i = 0; i < list.size(); ++i)
      if (own[i].get() == t) out.push_back(list[i]);
  list = out;
}

}  // namespace

// Plan's state: what has been placed, and the depth-first stack.
struct HierView::Planner {
  SceneDoc& d;
  Forest& f;
  int32_t nObj, nMesh;
  // One flag per row of the object, mesh, tracker and shot tables. Whoever comes first takes the
  // thing, so the order of placing decides where a shared one appears.
  std::vector<char> placed, meshTaken, trkTaken, shotTaken;
  std::vector<int32_t> stack;

  // Depth first from a root; each object once.
  void Place(int32_t root) {
    stack.assign(1, root);
    placed[static_cast<size_t>(root)] = 1;
    while (!stack.empty()) {
      const int32_t o = stack.back();
      // placed was set when o was stacked, not now. An object listed by two parents is therefore
      // stacked once, under the first of them.
      stack.pop_back();
      PlaceChildren(o);
      PlaceContents(o);
    }
  }
  void PlaceChildren(int32_t o);
  void PlaceContents(int32_t o);
};

// The object's children not yet placed, sorted, and stacked to be placed next.
void HierView::Planner::PlaceChildren(int32_t o) {
  const size_t so = static_cast<size_t>(o);
  std::vector<int32_t> kids;
  const std::vector<RUID> listed = RuidList(d, o, OBJ_CHILDREN);
  // An object's own child list decides if it has one. A camera without a list gets the objects
  // that name it as Parent() and have no GeoH parent; those with a GeoH parent are left to that
  // parent's list.
  if (!listed.empty()) {
    for (RUID id : listed) kids.push_back(ObjectByRuid(d, id));
  } else if (IsCamera(d, o)) {
    for (int32_t k = 0; k < nObj; ++k)
      if (k != o && IsObject(d, k) && ObjectRow(d, k).Parent() == o && ObjectByRuid(d, ParentRuid(d, k)) < 0)
        kids.push_back(k);
  }
  for (int32_t k : kids)
    if (IsObject(d, k) && !placed[static_cast<size_t>(k)]) {
      placed[static_cast<size_t>(k)] = 1;
      f.children[so].push_back(k);
    }
  SortObjects(d, f.children[so]);
  // Pushed in reverse, so the first by name comes off first: for A, B and C the stack gets C, B,
  // A, and A is placed next with its whole subtree before B.
  for (auto it = f.children[so].rbegin(); it != f.children[so].rend(); ++it) stack.push_back(*it);
}

// The object's meshes, trackers and (a camera's) splines.
void HierView::Planner::PlaceContents(int32_t o) {
  const size_t so = static_cast<size_t>(o);
  // Meshes listed by the object, each once.
  for (RUID id : RuidList(d, o, OBJ_MESHES)) {
    const int32_t m = FindRowByRuid(d, id, A_MESH, MESH_RUID);
    if (m >= 0 && m < nMesh && !meshTaken[static_cast<size_t>(m)]) {
      meshTaken[static_cast<size_t>(m)] = 1;
      f.meshes[so].push_back(m);
    }
  }
  SortHandles(f.meshes[so], [&](int32_t m) -> Thing* { return new MeshThing(d, m); });
  // Trackers listed by the object, each once.
  const int32_t nt = ObjectRow(d, o).ListCount(OBJ_TRACKERS);
  // Kept in list order; AddPlannedObject sorts a copy when the group is open.
  for (int32_t i = 0; i < nt; ++i) {
    const int32_t t = ListInt(d, A_OBJECT, o, OBJ_TRACKERS, i, -1);
    if (RowExists(d, A_TRACKER, t) && !trkTaken[static_cast<size_t>(t)]) {
      trkTaken[static_cast<size_t>(t)] = 1;
      f.trackers[so].push_back(t);
    }
  }
  // A camera's splines, unless its shot's one spline is the full frame.
  const int32_t shot = ShotOf(d, o);
  // Splines belong to the shot, so when two cameras share one, the camera placed first shows them.
  if (IsCamera(d, o) && RowExists(d, A_SHOT, shot) && !shotTaken[static_cast<size_t>(shot)]) {
    shotTaken[static_cast<size_t>(shot)] = 1;
    if (!RotoAxs(d).IsFullFrameSpline(shot)) f.splines[so] = ShotSplines(d, shot);
  }
}

void HierView::Plan(Forest& f) const {
  SceneDoc& d = *doc;
  const int32_t nObj = TableRows(d, A_OBJECT), nMesh = MeshRows(d), nFlex = TableRows(d, A_FLEX), nTrk = TableRows(d, A_TRACKER);
  const size_t no = static_cast<size_t>(std::max(nObj, 0));
  f.children.assign(no, {});
  f.meshes.assign(no, {});
  f.flexes.assign(no, {});
  f.trackers.assign(no, {});
  f.splines.assign(no, {});
  // The values follow the order in which Planner declares its fields. Swapping two of the flag
  // vectors would still compile, but they would then have the wrong lengths for their tables.
  Planner p{d, f, nObj, nMesh, std::vector<char>(no, 0), std::vector<char>(static_cast<size_t>(std::max(nMesh, 0)), 0),
            std::vector<char>(static_cast<size_t>(std::max(nTrk, 0)), 0),
            std::vector<char>(static_cast<size_t>(std::max(TableRows(d, A_SHOT), 0)), 0), {}};
  auto flexHandle = [&](int32_t x) -> Thing* { return FlexThing::Make(d, x, -1); };
  for (int32_t o = 0; o < nObj; ++o)
    if (IsCamera(d, o)) f.roots.push_back(o);
  SortObjects(d, f.roots);
  for (int32_t o : std::vector<int32_t>(f.roots)) p.Place(o);
  std::vector<int32_t> lost;
  // Collects what no camera led to. If A and B form a loop, both are lost; A comes first by name,
  // becomes a root and takes B below it.
  for (int32_t o = 0; o < nObj; ++o)
    if (IsObject(d, o) && !p.placed[static_cast<size_t>(o)]) lost.push_back(o);
  SortObjects(d, lost);
  for (int32_t o : lost)
    if (!p.placed[static_cast<size_t>(o)]) {
      f.roots.push_back(o);
      p.Place(o);
    }
  // Flexes under their object, else at the top level.
  for (int32_t x = 0; x < nFlex; ++x) {
    if (!RowExists(d, A_FLEX, x)) continue;
    // A flex stores its owner, so no walk is needed; one whose object is gone goes to the top
    // level.
    const int32_t o = TableRow(d, A_FLEX, x).Int(FLEX_OBJ, -1);
    if (IsObject(d, o))
      f.flexes[static_cast<size_t>(o)].push_back(x);
    else
      f.freeFlexes.push_back(x);
  }
  for (auto& list : f.flexes) SortHandles(list, flexHandle);
  SortHandles(f.freeFlexes, flexHandle);
  // Meshes no object lists.
  for (int32_t m = 0; m < nMesh; ++m)
    if (RowExists(d, A_MESH, m) && !p.meshTaken[static_cast<size_t>(m)]) f.freeMeshes.push_back(m);
  SortHandles(f.freeMeshes, [&](int32_t m) -> Thing* { return new MeshThing(d, m); });
}

HierView::HierView(SceneDoc& d) : HierView(d, CurrentDocHooks(), CurrentControlPlayHooks()) {}
HierView::~HierView() { delete rows; }

void HierView::SetDpiShift(int32_t shift) {
  dpiShift = shift;
  // Row height, indent and column width are kept equal: 16 for shift 0, 32 for shift 1.
  rowHeight = indent = colWidth = 16 << shift;
}

// Clones item, so callers can pass a handle on the stack. Whatever its depth, the row is appended
// to the root, and index is its place there, which ShiftSelect starts from.
HierRow* HierView::AddRow(const Thing* item, int32_t depth) {
  auto* row = new HierRow(*doc, item ? item->Clone() : nullptr, rows);
  row->index = rows->children.Count();
  row->depth = depth;
  rows->children.Append(row);
  return row;
}

HierRow* HierView::AddObjectRows(const Thing* object, int32_t depth) {
  // While a Rebuild runs, its plan is used. Otherwise a plan is made for this call, and forest_
  // has to be cleared before returning because it points to a local.
  if (forest_) return AddPlannedObject(*forest_, object->Index(), depth);
  Forest f;
  Plan(f);
  forest_ = &f;
  HierRow* r = AddPlannedObject(f, object->Index(), depth);
  forest_ = nullptr;
  return r;
}

HierRow* HierView::AddPlannedObject(const Forest& f, int32_t o, int32_t depth) {
  SceneDoc& d = *doc;
  const size_t so = static_cast<size_t>(o);
  HierRow* row = nullptr;
  {
    ObjThing t(d, o);
    row = AddRow(&t, depth);
  }
  // Collapsed contents get no rows, but count still goes up for them below, since Columns offers
  // an expander just when childCount isn't zero.
  const bool expanded = row->IsExpanded();
  int32_t count = 0;
  // Splines: three or fewer directly, else under a group row; last first.
  const std::vector<int32_t>& spl = f.splines[so];
  const int32_t n = static_cast<int32_t>(spl.size());
  if (n > 0) {
    if (expanded) {
      int32_t at = depth + 1;
      bool list = true;
      // Example: 3 splines add three children right under the object, 4 add one group row with the
      // splines a level deeper.
      if (n >= 4) {
        HierSplinesThing g(d, o);
        HierRow* gr = AddRow(&g, depth + 1);
        gr->childCount = n;
        list = gr->IsExpanded();
        at = depth + 2;
      }
      if (list)
        for (auto it = spl.rbegin(); it != spl.rend(); ++it) {
          SplineThing s(d, *it);
          AddRow(&s, at);
        }
    }
    count += n < 4 ? n : 1;
  }
  for (int32_t m : f.meshes[so])
    if (expanded) {
      MeshThing t(d, m);
      AddRow(&t, depth + 1);
    }
  count += static_cast<int32_t>(f.meshes[so].size());
  for (int32_t x : f.flexes[so])
    if (expanded)
      if (std::unique_ptr<FlexThing> t(FlexThing::Make(d, x, -1)); t) AddRow(t.get(), depth + 1);
  count += static_cast<int32_t>(f.flexes[so].size());
  if (!f.trackers[so].empty()) {
    ++count;
    if (expanded) {
      HierTrackersThing g(d, o);
      HierRow* gr = AddRow(&g, depth + 1);
      gr->childCount = static_cast<int32_t>(f.trackers[so].size());
      if (gr->IsExpanded()) {
        // A copy is sorted, so the plan keeps the order in which the object lists its trackers.
        std::vector<int32_t> list = f.trackers[so];
        int32_t obj = o;
        SortTrkList(d, list, obj, TrkListOrderOf(d), TRKLIST_GIVEN);
        for (int32_t t : list) {
          TrackerThing tt(d, t);
          AddRow(&tt, depth + 2);
        }
      }
    }
  }
  // The recursion lists a child's whole open subtree before the next sibling, which is what gives
  // the flat list its tree order.
  for (int32_t k : f.children[so])
    if (expanded) AddPlannedObject(f, k, depth + 1);
  count += static_cast<int32_t>(f.children[so].size());
  row->childCount = count;
  return row;
}

HierRow* HierView::Rebuild() {
  // Pointers to rows and to their items are dead after this.
  delete rows;
  rows = new HierRow(*doc, nullptr, nullptr);
  SceneDoc& d = *doc;
  Forest f;
  Plan(f);
  forest_ = &f;
  // The top level runs in this order: planned objects, free meshes, free flexes, extra points,
  // lights.
  for (int32_t o : f.roots) AddPlannedObject(f, o, 0);
  for (int32_t m : f.freeMeshes) {
    MeshThing t(d, m);
    AddRow(&t, 0);
  }
  for (int32_t x : f.freeFlexes)
    if (std::unique_ptr<FlexThing> t(FlexThing::Make(d, x, -1)); t) AddRow(t.get(), 0);
  std::vector<std::unique_ptr<Thing>> own;
  std::vector<Thing*> list;
  for (int32_t e = 0; e < TableRows(d, A_EXTRA); ++e)
    if (RowExists(d, A_EXTRA, e)) own.emplace_back(new ExtraThing(d, e)), list.push_back(own.back().get());
  SortByName(list);
  for (Thing* t : list) AddRow(t, 0);
  // AddRow has cloned the handles, so own can be emptied and used again for the lights.
  own.clear();
  list.clear();
  for (int32_t l = 0; l < TableRows(d, A_LITE); ++l)
    if (RowExists(d, A_LITE, l))
      if (LightThing* t = LightThing::Make(d, l, -1)) own.emplace_back(t), list.push_back(t);
  SortByName(list);
  for (Thing* t : list) AddRow(t, 0);
  // f ends with this function, so the pointer to it must not stay.
  forest_ = nullptr;
  // HitTest uses rowCount as the bound when it indexes children.
  rowCount = rows->children.Count();
  return rows;
}

int32_t HierView::CountPlannedObject(const Forest& f, int32_t o) const {
  const size_t so = static_cast<size_t>(o);
  ObjThing t(*doc, o);
  // A collapsed object takes one row, whatever lies below it.
  if (Collapsed(*doc, t)) return 1;
  int32_t c = 1;
  const int32_t n = static_cast<int32_t>(f.splines[so].size());
  // Example: an expanded object with 5 splines in a collapsed group, 2 meshes, no flexes and 3
  // trackers in an open group has 1 + 1 + 2 + 1 + 3 = 8 rows, before its child objects.
  if (n > 0 && n < 4) c += n;
  if (n >= 4) {
    c += 1;
    HierSplinesThing g(*doc, o);
    if (!Collapsed(*doc, g)) c += n;
  }
  c += static_cast<int32_t>(f.meshes[so].size() + f.flexes[so].size());
  if (!f.trackers[so].empty()) {
    c += 1;
    HierTrackersThing g(*doc, o);
    if (!Collapsed(*doc, g)) c += static_cast<int32_t>(f.trackers[so].size());
  }
  for (int32_t k : f.children[so]) c += CountPlannedObject(f, k);
  return c;
}

int32_t HierView::CountObjectRows(int32_t object) {
  // A number that names no object counts as zero rows, which also keeps it from indexing the
  // plan's lists.
  if (!IsObject(*doc, object)) return 0;
  if (forest_) return CountPlannedObject(*forest_, object);
  Forest f;
  Plan(f);
  return CountPlannedObject(f, object);
}

int32_t HierView::CountRows() {
  SceneDoc& d = *doc;
  Forest f;
  Plan(f);
  int32_t c = 0;
  for (int32_t o : f.roots) c += CountPlannedObject(f, o);
  c += static_cast<int32_t>(f.freeMeshes.size() + f.freeFlexes.size());
  // Extra points and lights sit at the top level without children, so an existing one counts as
  // one row.
  for (int32_t e = 0; e < TableRows(d, A_EXTRA); ++e) c += RowExists(d, A_EXTRA, e) ? 1 : 0;
  for (int32_t l = 0; l < TableRows(d, A_LITE); ++l) c += RowExists(d, A_LITE, l) ? 1 : 0;
  return c;
}

void HierView::SelectByColor(HierRow* row, int32_t keyFlags) {
  if (!row || !row->item) return;
  constexpr int32_t kShift = 4, kControl = 8;
  bool on;
  // Shift turns the matches on. Control alone flips the pressed row's state and gives the result
  // to the others of its colour: on a selected red tracker it deselects the red ones. With neither
  // key nothing happens.
  if (keyFlags & kShift)
    on = true;
  else if (keyFlags & kControl)
    on = !row->IsSelected();
  else
    return;
  SceneDoc& d = *doc;
  const uint32_t c = row->item->GetColor();
  if (row->item->Kind() == TK_MESH) {
    // Meshes are matched throughout the document, trackers just within the active object, which is
    // why PressColumn makes the pressed tracker's object active first.
    for (int32_t m = 0; m < MeshRows(d); ++m)
      if (RowExists(d, A_MESH, m) && static_cast<uint32_t>(MeshRow(d, m).Color()) == c) SelectMesh(d, m, on);
  } else if (row->item->Kind() == TK_TRACKER) {
    HierTrackersThing all(d, SceneRow(d).Int(SCENE_ACTOBJ, d.activeObject));
    TrkAxs& axs = Trk(d);
    for (int32_t t : all.Trackers())
      if (static_cast<uint32_t>(axs.GetTrkColor(t)) == c) axs.SetTrkSelected(t, on);
  }
}

// ---------------------------------------------------------------- layout

std::string HierView::RowText(const HierRow& row) const {
  if (!row.item) return "(root)";
  SceneDoc& d = *doc;
  Str name;
  row.item->GetName(name);
  std::string text = name.Text();
  const int32_t k = row.item->Kind();
  if (k == TK_TRACKER) {
    const size_t at = text.find("Tracker");
    // Example: "Tracker12" reads "#12". The 7 is the length of the word replaced, and a name
    // without it stays as it is.
    if (at != std::string::npos) text.replace(at, 7, "#");
  } else if ((k == TK_CAMERA || k == TK_MOVOBJ) && !compact) {
    if (const char* mode = HierSolveModeName(ObjectRow(d, row.item->Index()).SolveMode()))
      text += std::string("   (") + mode + ")";
  } else if (k == TK_SPLINE && !compact) {
    const int32_t s = row.item->Index();
    const int32_t o = TableRow(d, A_SPLINE, s).Int(SPLINE_OBJ, -1);
    Str owner;
    if (IsObject(d, o))
      GetObjName(d, o, owner);
    else
      owner.Assign("Garbage");
    // Ignored is tested before inverted, so a spline with both gets "o ".
    const char* mark = TableRow(d, A_SPLINE, s).Int(SPLINE_IGNORE, 0) ? "o " : TableRow(d, A_SPLINE, s).Int(SPLINE_INVERT, 0) ? "- " : "+ ";
    text += std::string("    ") + mark + owner.Text();
    // The parentheses go on last, so for a hidden spline they enclose the mark and the owner as
    // well as the name.
    if (TableRow(d, A_SPLINE, s).Int(SPLINE_SHOW, 1) == 0) text = "(" + text + ")";
  }
  return text;
}

int32_t HierView::ColumnsRight(int32_t width, int32_t height) const {
  // Width 300 with a scroll bar at shift 0 gives 288. HitTest and Layout both take the edge from
  // here, so clicks land on the columns as painted.
  return width - (ScrollBarShown(height) ? 12 << dpiShift : 0);
}

HierPaintList HierView::Layout(int32_t width, int32_t height) {
  HierPaintList out;
  Rebuild();
  // If the list has shrunk so far that it would lie wholly above the view, it goes back to the
  // top: panY -200 with 10 rows of 16 gives -40, so panY becomes 0.
  if (panY + rowCount * rowHeight < 0) panY = 0;
  out.scrollBar = ScrollBarShown(height);
  out.right = ColumnsRight(width, height);
  SceneDoc& d = *doc;
  const int32_t active = SceneRow(d).Int(SCENE_ACTOBJ, d.activeObject);
  if (IsObject(d, active)) {
    ObjThing a(d, active);
    // An active object inside a collapsed parent has no row, and activeRow then keeps its default.
    if (HierRow* r = rows->Find(&a)) out.activeRow = r->index;
  }
  const int32_t R = out.right, cw = colWidth;
  for (int32_t i = 0; i < rows->children.Count(); ++i) {
    const HierRow& row = *rows->children[i];
    const int32_t y = panY + i * rowHeight;
    // Rows partly in view are kept: with height 100 and rows of 16, one starting at 96 is painted
    // and one at 112 is not.
    if (y + rowHeight <= 0 || y >= height) continue;
    HierPaintRow p;
    p.index = i;
    p.top = y;
    const bool selected = row.IsSelected();
    // The drop target outranks the active row, which outranks plain selection. With none of these
    // the background keeps its default.
    if (i == dropRow)
      p.background = PREFCOLOR_HIER_REPARENT_OK;
    else if (i == out.activeRow)
      p.background = selected ? PREFCOLOR_HIER_SELECTED_ACTIVE : PREFCOLOR_HIER_ACTIVE;
    else if (selected)
      p.background = PREFCOLOR_AXCTL_SELECTED;
    p.text = RowText(row);
    const bool mesh = row.item && row.item->Kind() == TK_MESH;
    p.italic = mesh;
    if (i == out.activeRow) {
      p.textColor = PREFCOLOR_UI_HIGHLIGHT_TEXT;
      p.bold = true;
    }
    p.expanderX = panX + row.depth * indent;
    // The text starts one column in even without an expander, so names at the same depth line up.
    // HitTest counts that empty slot as part of the name.
    p.textLeft = p.expanderX + cw;
    p.textRight = R - 4 * cw;
    const int32_t cols = row.Columns();
    // Fields for columns the row lacks keep their defaults. Past these tests row.item can't be
    // null, because Columns gives 0 for a row without an item.
    if (cols & HR_EXPAND) p.expander = row.IsExpanded() ? HI_EXPANDED : HI_COLLAPSED;
    if (cols & HR_VISIBLE) p.visibility = row.item->IsHidden() ? HI_HIDDEN : HI_SHOWN;
    if (cols & HR_COLOR) p.swatch = true, p.color = row.item->GetColor();
    if (cols & HR_EXPORT) p.exportMark = row.item->IsExportable() ? 1 : 0;
    if (cols & HR_LOCK) p.lock = row.IsLocked() ? HI_LOCKED : HI_UNLOCKED;
    out.rows.push_back(std::move(p));
  }
  return out;
}
