// The hierarchy view's mouse decisions: the hit test, left presses on the
// expander, the toggle columns and the names, the click release, renaming,
// dragging and dropping items onto a new owner. Each action is one undo group.
#include <algorithm>
#include <memory>
#include <optional>

#include "commands/ctlcmd.h"
#include "foundation/errlog.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "mesh/geohswap.h"
#include "mesh/meshaxs.h"
#include "roto/flexaxs.h"
#include "roto/rotoaxs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scene/shotstereo.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "viewmodel/graph/hiertree.h"
#include "viewmodel/base/thingrows.h"

using namespace thingrows;
using namespace zv;

namespace {

// Turns mouse positions and key bits into document edits, by way of the flat row list that Rebuild
// makes. A press on a name opens an undo group and either finishes it through Done or leaves it
// open as a drag; Click or DropAt then closes it, with DragTo probing targets in between. DropAt
// hands the target to HierRow::Drop, which takes the dragged things from the document's selection
// and passes a DropCall on to the step for their kind. Rebuild frees the rows and their items, so
// a thing that must outlive it is held as a clone and looked up again with Find.
constexpr int32_t kShift = 4, kControl = 8;

bool IsObject(const SceneDoc& doc, int32_t o) { return RowExists(doc, A_OBJECT, o); }
// A camera is stored as an object that is its own parent.
bool IsCamera(const SceneDoc& doc, int32_t o) { return IsObject(doc, o) && ObjectRow(doc, o).Parent() == o; }
// The row isn't checked here, so o has to be an existing object.
bool IsGeoH(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).SolveMode() == SOLVE_GEOHTRACK; }
int32_t ShotOf(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Shot(); }
int32_t Active(const SceneDoc& doc) { return SceneRow(doc).Int(SCENE_ACTOBJ, doc.activeObject); }

// A null thing gives -1, the same value the drops use for the top level.
int32_t ObjectOf(const Thing* t) {
  int32_t o = -1;
  return t ? *t->ObjectIndex(&o) : -1;
}
int32_t OwnerOf(const Thing* t) {
  int32_t o = -1;
  return t ? *t->OwnerObject(&o) : -1;
}

// The object's pose at the frame; the identity for none.
Transform Pose(const SceneDoc& doc, int32_t o, int32_t frame) {
  KeyedTransform k;
  // No object means the top level, where local and world coordinates are the same; DropFlex relies
  // on this when T is -1.
  if (!IsObject(doc, o)) return Transform();
  GetObjTransform(doc, o, frame, k, 2);
  return k.xf;
}

std::vector<int32_t> SelectedMeshes(const SceneDoc& doc) {
  // The result is a copy, so callers can select, clear or clone while they walk it.
  std::vector<int32_t> out;
  for (int32_t i = 0; i < NMeshSelected(doc); ++i) out.push_back(NthSelectedMesh(doc, i));
  return out;
}
// The active object's selected trackers.
std::vector<int32_t> ActiveSelectedTrackers(SceneDoc& doc) {
  std::vector<int32_t> out;
  Trk(doc).GetObjSelTrk(Active(doc), out);
  return out;
}

// Switches the active object, putting the play range back when the new shot
// is the old one, has the same range, or is its stereo partner.
void SwitchActive(SceneDoc& doc, int32_t o) {
  // These are read before SetActiveObject, which may change the active shot and the play range.
  const int32_t oldShot = doc.activeShot, first = doc.playFirst, last = doc.playLast;
  const int32_t s0 = ShotRow(doc, oldShot).Start(), e0 = ShotRow(doc, oldShot).End();
  SetActiveObject(doc, o);
  const int32_t shot = doc.activeShot;
  // Example: going from a shot with frames 1 to 100 to another with 1 to 100 keeps a play range of
  // 20 to 40. Going to one with 1 to 50 leaves what SetActiveObject set, unless that shot is the
  // stereo partner.
  if (shot == oldShot || (ShotRow(doc, shot).Start() == s0 && ShotRow(doc, shot).End() == e0) ||
      StereoOtherShot(doc, oldShot) == shot) {
    doc.playFirst = first;
    doc.playLast = last;
  }
}

// The position of value in an int list attribute, -1 when absent.
int32_t ListPos(const SceneDoc& doc, int32_t shot, int32_t value) {
  const ShotRow row(doc, shot);
  for (int32_t i = 0; i < row.SplineCount(); ++i)
    if (row.SplineAt(i) == value) return i;
  return -1;
}
void ListInsert(SceneDoc& doc, int32_t shot, int32_t at, int32_t value) {
  // With 3 splines, position 3 appends, and a larger one is brought back to 3.
  ShotEdit(doc, shot).InsertSpline(std::clamp(at, 0, ShotRow(doc, shot).SplineCount()), value);
}
void MoveSplineToShot(SceneDoc& doc, int32_t s, int32_t shot) {
  // A spline already in the shot is left untouched, with no write and no retargeting.
  if (TableRow(doc, A_SPLINE, s).Int(SPLINE_SHOT, -1) == shot) return;
  doc.SetInt(shot, A_SPLINE, s, SPLINE_SHOT);
  RotoAxs(doc).RetargetSplineObject(s);
}

// True when o lies below ancestor in the GeoH hierarchy (or is it).
bool GeoHBelow(const SceneDoc& doc, int32_t o, int32_t ancestor) {
  // seen ends the walk if the parent links form a loop; without it, a loop that doesn't contain
  // ancestor would run forever.
  std::vector<char> seen(static_cast<size_t>(std::max(TableRows(doc, A_OBJECT), 0)), 0);
  // The walk starts at o itself, which lets DropObject refuse a drop of an object on itself with
  // the same test.
  for (int32_t k = o; IsObject(doc, k) && !seen[static_cast<size_t>(k)]; k = GetGeoHParent(doc, k)) {
    if (k == ancestor) return true;
    seen[static_cast<size_t>(k)] = 1;
  }
  return false;
}
// The camera an object hangs under (following OBJ_PARENT), -1 when none.
int32_t CameraOf(const SceneDoc& doc, int32_t o) {
  std::vector<char> seen(static_cast<size_t>(std::max(TableRows(doc, A_OBJECT), 0)), 0);
  for (int32_t k = o; IsObject(doc, k) && !seen[static_cast<size_t>(k)]; k = ObjectRow(doc, k).Parent()) {
    // Tested before the step to the parent: a camera's parent link leads back to the camera and
    // would get the walk no further.
    if (IsCamera(doc, k)) return k;
    seen[static_cast<size_t>(k)] = 1;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- hit test

HierRow* HierView::HitTest(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight, int32_t* code) {
  // *code collects the zones under x: 1 for the expander, 16 for the name area and the HR_ bit of
  // a column. It is zeroed before the early returns, so a miss leaves a defined value. A caller
  // that needs just the row passes null.
  if (code) *code = 0;
  if (!rows) return nullptr;
  // Example: with rowHeight 16 and panY -32, y 40 gives d 72 and row 4.
  const int32_t d = y - panY;
  const int32_t i = d / rowHeight;
  // d is tested as well as i, because integer division rounds toward zero: a d of -5 gives row 0,
  // not -1.
  if (d < 0 || i >= rowCount) return nullptr;
  HierRow* row = rows->children[i];
  if (!code) return row;
  const int32_t cols = row->Columns(), R = ColumnsRight(clientWidth, clientHeight), cw = colWidth;
  // The name area starts after the expander if the row has one, else at the indent. At depth 2
  // with indent and cw 16 and panX 0, e is 32 and n is 48 or 32.
  const int32_t e = panX + row->depth * indent, n = (cols & HR_EXPAND) ? e + cw : e;
  int32_t c = 0;
  if ((cols & HR_EXPAND) && x >= e && x < e + cw) c += 1;
  if (x >= n && x < R - 4 * cw) c += 16;
  // The slots are counted back from R, so a column the row lacks leaves a gap and doesn't move its
  // neighbours. With R 300 and cw 16 they start at 236, 252, 268 and 284.
  const struct {
    int32_t bit, left;
  } columns[] = {{HR_VISIBLE, R - 4 * cw}, {HR_COLOR, R - 3 * cw}, {HR_EXPORT, R - 2 * cw}, {HR_LOCK, R - cw}};
  for (const auto& k : columns)
    if ((cols & k.bit) && x >= k.left && x < k.left + cw) c += k.bit;
  *code = c;
  return row;
}

// ---------------------------------------------------------------- presses

HierPress HierView::Done(const char* label) {
  // The caller must have opened the group with BeginUndo; this closes it.
  doc->AcceptUndo(label);
  lastLabel = label;
  return HP_DONE;
}

// A press on a row's visibility, export, colour or lock column: the selected
// meshes or trackers change with a selected row, else the row (its subtree
// when recursive).
HierPress HierView::PressColumn(HierRow* row, int32_t code, int32_t keys, bool recursive) {
  SceneDoc& doc = *this->doc;
  Thing* item = row->item;
  const int32_t kind = item->Kind();
  if (code & HR_VISIBLE) {
    // v is the new visibility, so a hidden item gets shown. SetHidden takes the opposite sense,
    // hence the !v below.
    const bool v = item->IsHidden();
    doc.BeginUndo();
    const std::vector<int32_t> meshes = SelectedMeshes(doc), trackers = ActiveSelectedTrackers(doc);
    // With a selected row, the selected meshes and trackers both change, whichever kind was
    // pressed. The new state comes from the pressed row, so a mixed selection ends up uniform.
    if (row->IsSelected() && (!meshes.empty() || !trackers.empty())) {
      for (int32_t m : meshes) MeshThing(doc, m).SetHidden(!v);
      for (int32_t t : trackers) TrackerThing(doc, t).SetHidden(!v);
    } else {
      row->SetVisible(v, recursive);
    }
    return Done("Set visibility");
  }
  if (code & HR_EXPORT) {
    const bool v = !item->IsExportable();
    doc.BeginUndo();
    const std::vector<int32_t> meshes = SelectedMeshes(doc), trackers = ActiveSelectedTrackers(doc);
    if (row->IsSelected() && (!meshes.empty() || !trackers.empty())) {
      for (int32_t m : meshes) MeshThing(doc, m).SetExportable(v);
      for (int32_t t : trackers) TrackerThing(doc, t).SetExportable(v);
    } else {
      // Unlike visibility and locking, export takes no notice of recursive.
      item->SetExportable(v);
    }
    return Done("Set exportable");
  }
  if (code & HR_COLOR) {
    if (keys & (kShift | kControl)) {
      doc.BeginUndo();
      // SelectByColor looks at the active object's trackers, so for a tracker of another object
      // that object has to become active first.
      const int32_t o = kind == TK_TRACKER ? TrackerRow(doc, item->Index()).Obj() : -1;
      if (o >= 0 && o != Active(doc) && IsObject(doc, o)) {
        // Rebuild frees row and item, so the clone is what finds the same tracker in the new list.
        // SelectByColor accepts the null that Find gives if it is gone.
        std::unique_ptr<Thing> keep(item->Clone());
        SwitchActive(doc, o);
        Trk(doc).ClearTrkSelection();
        Rebuild();
        SelectByColor(rows->Find(keep.get()), keys);
        docHooks->UpdateWindowTitle(doc);
        return Done("Switch and select by color");
      }
      SelectByColor(row, keys);
      return Done("Select by color");
    }
    // A plain press opens no undo group: the colour arrives later through ApplyColor, which opens
    // its own. pending is a clone because the list may be rebuilt before then.
    pending.reset(item->Clone());
    pendingColor = item->GetColor();
    return HP_PICK_COLOR;
  }
  if (code & HR_LOCK) {
    const bool v = !row->IsLocked();
    doc.BeginUndo();
    const std::vector<int32_t> trackers = ActiveSelectedTrackers(doc), meshes = SelectedMeshes(doc);
    // Here the pressed row's kind decides: a tracker row changes the selected trackers and a mesh
    // row the selected meshes, not both at once as above.
    if (kind == TK_TRACKER && row->IsSelected() && !trackers.empty()) {
      for (int32_t t : trackers) SetTrkLocked(Trk(doc), t, v);
    } else if (kind == TK_MESH && row->IsSelected() && !meshes.empty()) {
      for (int32_t m : meshes) MeshEdit(doc, m).SetLocked(v);
    } else {
      row->SetLocked(v, recursive);
    }
    return Done("Set locked");
  }
  return HP_NONE;
}

// Shift on a tracker or mesh name: the rows of its kind to the nearest selected one.
HierPress HierView::ShiftSelect(HierRow* row, int32_t kind) {
  SceneDoc& doc = *this->doc;
  if (kind != TK_TRACKER && kind != TK_MESH) {
    doc.AcceptUndo("Multi-select");  // nothing recorded: no step
    return HP_NONE;
  }
  const int32_t at = row->index;
  // The rows are neighbours in the flat list, so a row of another kind between two trackers ends
  // the search.
  auto same = [&](int32_t i) { return rows->children[i]->item->Kind() == kind; };
  int32_t up = -1, down = -1;
  // The search includes the pressed row. If that is already selected, up equals at and no other
  // row changes.
  for (int32_t i = at; i >= 0 && same(i); --i)
    if (rows->children[i]->IsSelected()) {
      up = i;
      break;
    }
  for (int32_t i = at; i < rowCount && same(i); ++i)
    if (rows->children[i]->IsSelected()) {
      down = i;
      break;
    }
  // A selected row above takes precedence over one below, whatever the distances. Example:
  // pressing row 8 with row 5 selected, and trackers in between, selects 5 to 8.
  if (up >= 0) {
    for (int32_t i = at; i >= up; --i) rows->children[i]->SetSelected(true);
  } else if (down >= 0) {
    for (int32_t i = at; i < down; ++i) rows->children[i]->SetSelected(true);
  }
  return Done("Multi-select");
}

HierPress HierView::Press(int32_t x, int32_t y, int32_t keys, int32_t w, int32_t h) {
  SceneDoc& doc = *this->doc;
  // Leftovers of an earlier press go first: its label, and a colour choice that was not applied.
  lastLabel.clear();
  pending.reset();
  // A drag in progress still holds an open undo group, so a second press must not open another.
  if (dragState != 0) return HP_NONE;
  // The rebuild comes before the hit test, so that the row found matches the document as it is
  // now.
  Rebuild();
  int32_t code = 0;
  HierRow* row = HitTest(x, y, w, h, &code);
  if (!row) {
    doc.BeginUndo();
    Trk(doc).ClearTrkSelection();
    return Done("Clear selection");
  }
  // Pressing a column of a collapsed row asks for its subtree even without Control, since the rows
  // below it are out of sight.
  const bool recursive = (keys & kControl) || !row->IsExpanded();
  Thing* item = row->item;
  const int32_t kind = item->Kind();
  if (code & HR_EXPAND) {
    // This opens no undo group; the state goes into a scratch value of the document, where it
    // outlasts the rows.
    row->SetExpanded(!row->IsExpanded());
    return HP_EXPANDED;
  }
  if (code & (HR_VISIBLE | HR_EXPORT | HR_COLOR | HR_LOCK)) return PressColumn(row, code, keys, recursive);
  // The name area.
  int32_t owner = -1;
  // owner stays -1 for other kinds, so a press on a camera or object name doesn't switch here;
  // Click does that on release.
  if (kind == TK_TRACKER) owner = TrackerRow(doc, item->Index()).Obj();
  if (kind == TK_SPLINE) owner = OwnerOf(item);
  if (kind == TK_TRACKERS_GROUP || kind == TK_SPLINES_GROUP) owner = ObjectOf(item);
  // The group is open from here on. The HP_DRAG return leaves it so, and Click or DropAt has to
  // close it.
  doc.BeginUndo();
  if (owner >= 0 && owner != Active(doc) && IsObject(doc, owner)) {
    // The clone finds the pressed row again after Rebuild has freed it. This path ends in HP_DONE
    // without setting dragState, so a press that switches objects starts no drag.
    std::unique_ptr<Thing> keep(item->Clone());
    SwitchActive(doc, owner);
    Trk(doc).ClearTrkSelection();
    Rebuild();
    if (HierRow* again = rows->Find(keep.get())) again->SetSelected(true);
    docHooks->UpdateWindowTitle(doc);
    return Done("Switch and Select");
  }
  if (keys & kShift) return ShiftSelect(row, kind);
  if (keys & kControl) {
    row->SetSelected(!row->IsSelected());
    Trk(doc).RebuildSelCache();
    return Done("Toggle selection");
  }
  // A row that is already selected keeps the whole selection, so that several items can be dragged
  // together.
  if (!row->IsSelected()) {
    Trk(doc).ClearTrkSelection();
    row->SetSelected(true);
  }
  dropSeen = 0;
  dragState = 1;
  return HP_DRAG;
}

bool HierView::ApplyColor(uint32_t color) {
  if (!pending) return false;
  SceneDoc& doc = *this->doc;
  // Taking the item out of pending means that one choice is applied at most once.
  std::unique_ptr<Thing> item = std::move(pending);
  doc.BeginUndo();
  Rebuild();
  HierRow* row = rows->Find(item.get());
  // If the item was deleted while the colour was being chosen, the group closes with no colour set
  // and the result is false.
  if (row) {
    const std::vector<int32_t> meshes = SelectedMeshes(doc), trackers = ActiveSelectedTrackers(doc);
    if (row->IsSelected() && (!meshes.empty() || !trackers.empty())) {
      for (int32_t m : meshes) MeshThing(doc, m).SetColor(color);
      for (int32_t t : trackers) Trk(doc).SetTrkColor(t, static_cast<int32_t>(color));
    } else {
      row->item->SetColor(color);
    }
  }
  doc.AcceptUndo("Set color");
  lastLabel = "Set color";
  return row != nullptr;
}

bool HierView::Rename(const Thing& item, const char* text) {
  SceneDoc& doc = *this->doc;
  doc.BeginUndo();
  // item must not belong to a row of this view, because Rebuild frees those before Find reads it.
  // NameTarget hands out a clone, which meets this.
  Rebuild();
  HierRow* row = rows->Find(&item);
  // Group rows lack HR_NAME and refuse a name.
  const bool ok = row && (row->Columns() & HR_NAME);
  if (ok) row->item->SetName(text);
  doc.AcceptUndo("Change name");
  lastLabel = "Change name";
  return ok;
}

Thing* HierView::NameTarget(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rebuild();
  int32_t code = 0;
  HierRow* row = HitTest(x, y, w, h, &code);
  if (!row || !(code & 16) || !(row->Columns() & HR_NAME)) return nullptr;
  // The caller owns the clone.
  return row->item->Clone();
}

void HierView::Click(int32_t x, int32_t y, int32_t w, int32_t h) {
  SceneDoc& doc = *this->doc;
  // Ends a press that did not become a drop. Both paths below close the undo group through
  // AcceptSelectionUndo.
  dragState = 0;
  Rebuild();
  HierRow* row = HitTest(x, y, w, h, nullptr);
  int32_t o = -1;
  if (row) {
    const int32_t k = row->item->Kind();
    if (k == TK_CAMERA || k == TK_MOVOBJ) o = ObjectOf(row->item);
    if (k == TK_SPLINE) o = OwnerOf(row->item);
  }
  if (o >= 0 && o != Active(doc) && IsObject(doc, o)) {
    std::vector<int32_t> noted;
    // The tracker selection crosses the switch by way of noted, so the two transfer calls have to
    // stay on their own sides of SetActiveObject.
    Trk(doc).TransferTrkSelection(noted, 0);
    const int32_t oldShot = doc.activeShot;
    const int32_t s0 = ShotRow(doc, oldShot).Start(), e0 = ShotRow(doc, oldShot).End();
    const int32_t first = doc.playFirst, last = doc.playLast;
    SetActiveObject(doc, o);
    Trk(doc).TransferTrkSelection(noted, 1);
    doc.AcceptSelectionUndo();
    const int32_t shot = doc.activeShot;
    // Unlike SwitchActive, this compares just the frame ranges: 1 to 100 against 1 to 100 keeps
    // the play range, while a stereo partner with another range gets the time bar fitted again.
    if (ShotRow(doc, shot).Start() != s0 || ShotRow(doc, shot).End() != e0) {
      playHooks->FitTimeBar(doc);
    } else {
      doc.playFirst = first;
      doc.playLast = last;
    }
    docHooks->UpdateWindowTitle(doc);
  } else {
    doc.AcceptSelectionUndo();
  }
  lastLabel = "Change selection";
  dropRow = -1;
}

// ---------------------------------------------------------------- dragging

void HierView::DragTo(int32_t x, int32_t y, int32_t keys, int32_t w, int32_t h) {
  Rebuild();
  if (y < 0) {
    // The list scrolls by one row per call and stops with the first row at the top.
    panY = std::min(panY + rowHeight, 0);
    return;
  }
  if (y >= h) {
    // The limit leaves the last row at the top edge: 10 rows of 16 pixels stop at -144.
    panY = std::max(panY - rowHeight, (1 - rowCount) * rowHeight);
    return;
  }
  // Left of the view or off the rows, the target is the root, which stands for the top level.
  HierRow* target = x < 0 ? rows : HitTest(x, y, w, h, nullptr);
  if (!target) target = rows;
  dropRow = -1;
  // A selected row is part of what is being dragged, so it is no target.
  if (target != rows && target->IsSelected()) return;
  if (target->Drop(true, keys)) {
    // dropSeen stays 1 for the rest of the drag once a target has accepted; Press resets it.
    // dropRow is the row Layout highlights, and the root has none.
    dropSeen = 1;
    dropRow = target == rows ? -1 : target->index;
  }
}

bool HierView::DropAt(int32_t x, int32_t y, int32_t keys, int32_t w, int32_t h) {
  SceneDoc& doc = *this->doc;
  dragState = 0;
  Rebuild();
  HierRow* target = x >= 0 ? HitTest(x, y, w, h, nullptr) : nullptr;
  // The thing that decides which object is active after the drop.
  std::unique_ptr<Thing> followed;
  bool moved = false;
  if (target) {
    if (!target->IsSelected()) {
      // Over a spline row, the dragged spline is noted before the drop. For other targets the
      // current thing is read afterwards, because Drop may have made a copy the current one.
      if (target->item->Kind() == TK_SPLINE) {
        const int32_t s = RotoAxs(doc).GetSelectedSpline();
        if (s >= 0) followed.reset(new SplineThing(doc, s));
      } else {
        followed.reset(CurrentThing(doc));
      }
      moved = target->Drop(false, keys);
      if (target->item->Kind() != TK_SPLINE) followed.reset(CurrentThing(doc));
    }
  } else {
    moved = rows->Drop(false, keys);
    followed.reset(CurrentThing(doc));
  }
  docHooks->FlushMeshCaches(doc);
  int32_t o = -1;
  if (followed) {
    // A camera or moving object becomes active itself, a spline brings its owner, and other kinds
    // leave the active object alone.
    const int32_t k = followed->Kind();
    if (k == TK_CAMERA || k == TK_MOVOBJ) o = ObjectOf(followed.get());
    if (k == TK_SPLINE) o = OwnerOf(followed.get());
  }
  if (o >= 0 && o != Active(doc) && IsObject(doc, o)) SwitchActive(doc, o);
  // This closes the group from Press, whether or not something moved.
  doc.AcceptUndo("Change ownership");
  lastLabel = "Change ownership";
  docHooks->RefreshPlayBar(doc);
  dropRow = -1;
  return moved;
}

// ---------------------------------------------------------------- drops

namespace {

// A drop as its steps take it: Control clones, Shift keeps the local pose;
// the target row's kind and object.
struct DropCall {
  SceneDoc& doc;
  // With test set, a step tells whether it would take the drop and returns before it edits.
  bool test, clone, relative;
  // t is the target's kind, 0 for the top level; T is its object, -1 when it has none.
  int32_t t, T, frame;
  bool ownerTarget;
  // Belongs to the target row, so the list must not be rebuilt while a drop runs. Null for the
  // root.
  const Thing* item;
};

// The selected meshes onto an object (a hierarchy's mesh replaced, once asked).
bool DropMeshes(const DropCall& c, const std::vector<int32_t>& meshes) {
  SceneDoc& doc = c.doc;
  const bool test = c.test, clone = c.clone, relative = c.relative;
  const int32_t T = c.T, frame = c.frame;
  if (!c.ownerTarget) return false;
  // Mesh locks and the replace question are left to the real drop, so hovering raises no dialog
  // here.
  if (test) return true;
  if (!clone && !relative && T >= 0 && meshes.size() == 1 && IsGeoH(doc, T) &&
      ObjectRow(doc, T).ListCount(OBJ_MESHES) == 1) {
    const int32_t attached = FindRowByRuid(doc, ObjectRow(doc, T).Mesh(0), A_MESH, MESH_RUID);
    // Dropping the mesh that is already attached replaces nothing and goes on as an ordinary drop.
    if (attached >= 0 && attached != meshes[0]) {
      if (MeshRow(doc, attached).Locked() || MeshRow(doc, meshes[0]).Locked()) {
        ComplainLocked();
        return false;
      }
      // Replacing the mesh keeps the hierarchy's vertex weights; No parents it as any drop.
      Str have, obj, dragged, question;
      have = MeshRow(doc, attached).Name();
      obj.Assign(ObjectRow(doc, T).Name().c_str());
      dragged = MeshRow(doc, meshes[0]).Name();
      question.Format(
          "Replace existing mesh %s on %s with dragged mesh %s? This will avoid clobbering vertex weights on %s and "
          "all its children.",
          have.Text(), obj.Text(), dragged.Text(), obj.Text());
      const int32_t answer = UiMessageBox("Zentrovue", question.Text(), UIB_YESNOCANCEL);
      // Yes ends the drop here, No falls through to the parenting below, and the remaining answers
      // leave the meshes as they were.
      if (answer == UIA_YES) return ReplaceGeoHMesh(doc, attached, meshes[0], 0.0);
      if (answer != UIA_NO) return false;
    }
  }
  // The selection is cleared first, so that the copies selected in the loop become the new one.
  if (clone) Trk(doc).ClearTrkSelection();
  for (int32_t m : meshes) {
    // A locked mesh is skipped and the loop goes on with the rest.
    if (MeshRow(doc, m).Locked()) {
      ComplainLocked();
      continue;
    }
    if (clone) {
      m = CloneMesh(doc, m);
      SelectMesh(doc, m, true);
    }
    if (relative) {
      SetMeshParent(doc, m, T);
    } else {
      // The world transform has to be read before the parent changes and written after it, or the
      // mesh would jump along with its new owner.
      const Transform world = GetMeshWTrans(doc, m, frame);
      SetMeshParent(doc, m, T);
      SetMeshWTrans(doc, m, frame, world);
    }
  }
  return true;
}

// The active object's selected trackers onto another object, their locked
// seeds and solved positions kept in the world unless Shift.
bool DropTrackers(const DropCall& c, std::vector<int32_t> trackers) {
  SceneDoc& doc = c.doc;
  const bool test = c.test, clone = c.clone, relative = c.relative;
  const int32_t t = c.t, T = c.T, frame = c.frame;
  if (t != TK_CAMERA && t != TK_MOVOBJ && t != TK_TRACKERS_GROUP) return false;
  if (test) return true;
  TrkAxs& axs = Trk(doc);
  const int32_t active = Active(doc);
  // S takes points from the old object to the world. It is the identity for Shift and for a
  // camera. active is read first, because SetActiveObject below changes the answer.
  const Transform S = relative || IsCamera(doc, active) ? Transform() : Pose(doc, active, frame);
  // World positions gathered before the move. They share the tracker's index, so they still match
  // once a clone has replaced the number in trackers.
  struct Kept {
    bool seed = false, solve = false;
    Vector worldSeed, worldSolve;
  };
  std::vector<Kept> kept(trackers.size());
  for (size_t i = 0; i < trackers.size(); ++i) {
    const int32_t tr = trackers[i];
    const int32_t lock = TrackerRow(doc, tr).AxisLocks();
    if ((lock & 7) == 7 && TrackerRow(doc, tr).Link() < 0 &&
        !TrackerRow(doc, tr).WantFar()) {
      // With bit 8 set, the lock becomes a plain one at the object's origin: 0x1F turns into 0x17
      // and the seed into zero. This comes first, so that the zero seed is what gets taken to the
      // world.
      if (lock & 8) {
        axs.SetTrkAxisLock(tr, (lock & ~0xF) | 7);
        TrackerEdit(doc, tr).SetSeedPos(Vector(0, 0, 0));
      }
      kept[i].seed = true;
      kept[i].worldSeed = TrackerRow(doc, tr).SeedPos() * S;
    }
    if (TrackerRow(doc, tr).SolvedState() == 1) {
      kept[i].solve = true;
      kept[i].worldSolve = TrackerRow(doc, tr).SolvedPos() * S;
    }
  }
  axs.ClearTrkSelection();
  SetActiveObject(doc, T);
  // tr is a reference: once a clone succeeds, the list names the copy, and the steps below leave
  // the original alone.
  for (int32_t& tr : trackers) {
    if (clone) {
      int32_t copy = -1;
      axs.CloneTrk(copy, tr, "_1", true);
      if (copy >= 0) tr = copy;
    }
    TrackerEdit(doc, tr).SetObject(T);
  }
  axs.RebuildObjTrkLists();
  const Transform P = relative || IsCamera(doc, T) ? Transform() : Pose(doc, T, frame);
  // A point goes through local * S to the world and through world * inv to the new object. With
  // poses that just move by 10 and by 4 along x, a seed at 1 goes to 11 and then to 7.
  const Transform inv = Transform::Inverse(P);
  for (size_t i = 0; i < trackers.size(); ++i) {
    const int32_t tr = trackers[i];
    axs.SetTrkSelected(tr, true);
    if (kept[i].seed) TrackerEdit(doc, tr).SetSeedPos(kept[i].worldSeed * inv);
    if (kept[i].solve) {
      TrackerEdit(doc, tr).SetSolvedPos(kept[i].worldSolve * inv);
      TrackerEdit(doc, tr).SetSolvedState(1);
    }
  }
  CurrentDocTrackHooks().RaiseSelectionChangeCount();
  axs.MarkSelectionStale();
  doc.PutUndo(new ReloadSelectionUndo(&doc));
  axs.RebuildTrkCache();
  return true;
}

// The current moving object: under another hierarchy, to the top, or to a
// camera's shot; nothing for other targets.
std::optional<bool> DropObject(const DropCall& c, int32_t d) {
  // An empty result means this step doesn't apply, and HierRow::Drop goes on to the next kind;
  // false means it applies but is refused.
  SceneDoc& doc = c.doc;
  const bool test = c.test, clone = c.clone, relative = c.relative;
  const int32_t t = c.t, T = c.T, frame = c.frame;
  const bool geoh = IsGeoH(doc, d);
  if (geoh && ObjectRow(doc, d).Int(OBJ_GEOHLOCK, 0)) {
    ComplainLocked();
    return false;
  }
  auto finish = [&](int32_t obj) {
    ObjThing now(doc, obj);
    SetCurrentThing(doc, &now);
    return true;
  };
  if (geoh && t == TK_MOVOBJ) {
    // Placing an object under itself or a descendant would close a loop in the hierarchy. This
    // comes before the test return, so such a target isn't highlighted.
    if (!clone && GeoHBelow(doc, T, d)) return false;
    if (test) return true;
    // N is the shot to move to, or -1 when both objects are in the same one.
    const int32_t N = ShotOf(doc, T) != ShotOf(doc, d) ? ShotOf(doc, T) : -1;
    if (clone) d = CloneObject(doc, d, true);
    // A copy is never an ancestor of the target; the original may not go below itself.
    if (GeoHBelow(doc, T, d)) return false;
    if (relative) {
      SetGeoHParent(doc, d, T);
      if (N >= 0) MoveObjectToShot(doc, d, N);
    } else {
      ReparentGeoHKeepWorld(doc, d, frame, T, N);
    }
    return finish(d);
  }
  if (geoh && t == 0) {
    if (test) return true;
    if (clone) d = CloneObject(doc, d, true);
    if (relative)
      SetGeoHParent(doc, d, -1);
    else
      ReparentGeoHKeepWorld(doc, d, frame, -1, -1);
    return finish(d);
  }
  if (t == TK_CAMERA) {
    // An object already below this camera is refused, but a copy of it may go there.
    if (!clone && CameraOf(doc, d) == T) return false;
    if (test) return true;
    const int32_t N = ShotOf(doc, T);
    if (clone) d = CloneObject(doc, d, true);
    // A hierarchy object is taken off its GeoH parent before it changes shots.
    if (geoh) {
      if (relative)
        SetGeoHParent(doc, d, -1);
      else
        ReparentGeoHKeepWorld(doc, d, frame, -1, -1);
    }
    MoveObjectToShot(doc, d, N);
    // Two objects that name each other in OBJ_OTHER are a pair. If the new shot has a stereo
    // partner, the second object goes to that shot; a one-sided link is left alone.
    const int32_t p = ObjectRow(doc, d).Int(OBJ_OTHER, -1);
    const int32_t other = StereoOtherShot(doc, N);
    if (IsObject(doc, p) && ObjectRow(doc, p).Int(OBJ_OTHER, -1) == d && other >= 0) MoveObjectToShot(doc, p, other);
    return finish(d);
  }
  return std::nullopt;
}

// The current flex onto an object, its seed points kept in the world unless Shift.
bool DropFlex(const DropCall& c, const Thing& cur) {
  SceneDoc& doc = c.doc;
  const bool test = c.test, clone = c.clone, relative = c.relative;
  const int32_t T = c.T, frame = c.frame;
  int32_t f = cur.FlexIndex();
  const int32_t H = OwnerOf(&cur);
  if (!clone && H == T) return false;
  if (test) return true;
  if (clone) f = FlexAxs(doc).CloneFlex(f);
  if (f < 0) return false;
  doc.SetInt(T, A_FLEX, f, FLEX_OBJ);
  if (!relative) {
    // A leads from the old owner to the world and B from the world to the new owner.
    const Transform A = Pose(doc, H, frame), B = Transform::Inverse(Pose(doc, T, frame));
    const int32_t lock = TableRow(doc, A_FLEX, f).Int(FLEX_LOCK, 0);
    // The lock is off while the seeds are written and gets its old value back afterwards.
    doc.SetInt(0, A_FLEX, f, FLEX_LOCK);
    const int32_t n = TableRow(doc, A_FLEX, f).ListCount(FLEX_SEED);
    for (int32_t i = 0; i < n; ++i) {
      Vector p;
      doc.GetValue(DT_VEC, &p, sizeof p, A_FLEX, f, FLEX_SEED, i);
      doc.SetVector(p * A * B, A_FLEX, f, FLEX_SEED, i);
    }
    doc.SetInt(lock, A_FLEX, f, FLEX_LOCK);
  }
  std::unique_ptr<FlexThing> now(FlexThing::Make(doc, f, -1));
  if (now) SetCurrentThing(doc, now.get());
  return true;
}

// The selected spline onto a camera or the splines group, or after another spline.
std::optional<bool> DropSpline(const DropCall& c, RotoAxs& roto, int32_t s) {
  SceneDoc& doc = c.doc;
  const bool test = c.test, clone = c.clone;
  const int32_t t = c.t, T = c.T;
  if (t == TK_CAMERA || t == TK_SPLINES_GROUP) {
    const int32_t U = ShotOf(doc, T), V = TableRow(doc, A_SPLINE, s).Int(SPLINE_SHOT, -1);
    if (!RowExists(doc, A_SHOT, U)) return false;
    if (test) return true;
    if (clone) s = roto.DuplicateSpline(s);
    if (s < 0) return false;
    // This also runs when U equals V: the spline moves to the end of the list, which is the top on
    // screen, because splines are shown last first.
    const int32_t j = ListPos(doc, V, s);
    if (j >= 0) {
      ShotEdit(doc, V).RemoveSplineAt(j);
      ShotEdit(doc, U).AppendSpline(s);
    }
    if (U != V) MoveSplineToShot(doc, s, U);
    if (clone) roto.SetSelectedSpline(s);
    roto.MarkSplinesChanged(1);
    return true;
  }
  if (t == TK_SPLINE) {
    const int32_t r = c.item->Index();
    const int32_t U = TableRow(doc, A_SPLINE, r).Int(SPLINE_SHOT, -1), V = TableRow(doc, A_SPLINE, s).Int(SPLINE_SHOT, -1);
    if (test) return true;
    if (clone) s = roto.DuplicateSpline(s);
    // Looked up after the duplication, which may have changed the lists.
    const int32_t j = ListPos(doc, V, s), i = ListPos(doc, U, r);
    if (s < 0 || j < 0 || i < 0) return false;
    ShotEdit(doc, V).RemoveSplineAt(j);
    // Taking s out moves later entries down by one. In [a, b, c, d], moving a after c has j 0 and
    // i 2, so inserting at 2 gives [b, c, a, d]. Moving d after b has j 3 and i 1, so it also goes
    // to 2 and gives [a, b, d, c]. Between two shots nothing shifts and i + 1 holds.
    ListInsert(doc, U, U == V && j <= i ? i : i + 1, s);
    if (U != V) MoveSplineToShot(doc, s, U);
    if (clone) roto.SetSelectedSpline(s);
    roto.MarkSplinesChanged(1);
    return true;
  }
  return std::nullopt;
}

}  // namespace

bool HierRow::Drop(bool test, int32_t keys) {
  SceneDoc& doc = *this->doc;
  const bool clone = keys & kControl, relative = keys & kShift;
  const int32_t t = item ? static_cast<int32_t>(item->Kind()) : 0;
  const int32_t T = item ? ObjectOf(item) : -1;
  const bool ownerTarget = t == 0 || t == TK_CAMERA || t == TK_MOVOBJ;
  // A target row whose object went meanwhile takes nothing.
  if (T >= 0 && !IsObject(doc, T)) return false;
  const DropCall c{doc, test, clone, relative, t, T, doc.currentFrame, ownerTarget, item};
  // First the selected meshes, then the selected trackers, then the current item.
  const std::vector<int32_t> meshes = SelectedMeshes(doc);
  // The first kind found selected decides the whole drop: with meshes selected, trackers stay put
  // even if the mesh drop is refused.
  if (!meshes.empty()) return DropMeshes(c, meshes);
  std::vector<int32_t> trackers = ActiveSelectedTrackers(doc);
  if (!trackers.empty()) return DropTrackers(c, std::move(trackers));
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  const int32_t k = cur ? static_cast<int32_t>(cur->Kind()) : 0;
  if (k == TK_MOVOBJ)
    if (const std::optional<bool> done = DropObject(c, cur->Index())) return *done;
  if (k == TK_FLEX && ownerTarget) return DropFlex(c, *cur);
  RotoAxs roto(doc);
  if (const int32_t s = roto.GetSelectedSpline(); s >= 0)
    if (const std::optional<bool> done = DropSpline(c, roto, s)) return *done;
  // An extra point is handled in one case, a copy dropped at the top level.
  if (k == TK_EXTRA && clone && t == 0) {
    if (test) return true;
    const int32_t e = DuplicateExtraPoint(doc, cur->Index());
    if (e < 0) return false;
    ExtraThing now(doc, e);
    SetCurrentThing(doc, &now);
    return true;
  }
  return false;
}
